// One server-type table: a column declared on the server has the same engine
// type and size whether it is read through the ODBC connection (by its type
// name, or by its ODBC SQL type alone), as a field of a link, or as the
// T-SQL test server describes it.
#include <gtest/gtest.h>
#include <sqlext.h>

#include "engine/dao.h"
#include "engine/odbc/conexao_odbc.h"
#include "engine/servidor.h"
#include "engine/tipos_servidor.h"
#include "tests/support/pasta_temporaria.h"
#include "tests/support/servidor_tsql.h"

namespace {

using namespace dao;

// One row of the table all three tests share. The first test reads the row by its declaration, the
// second by the name, ODBC type and size a driver gives, and the third by creating a real column
// from the declaration.
struct Caso {
  const char* declaracao;  // as written in CREATE TABLE
  const char* nomeTipo;    // the type name the server reports
  SQLSMALLINT sqlTipo;     // the ODBC SQL type a driver reports for it
  SQLULEN tamanho;         // the column size a driver reports
  // The engine type expected from each of the routes; only money read without its name departs
  // from it.
  int16_t tipo;
  // For text and binary this is the declared length, for fixed types the bytes of the engine's
  // value, and 0 for the memo and long binary types.
  int32_t tamanhoMotor;
};

// The pairs around 255 hold the limit of a text field: VARCHAR(255) stays dbText with size 255,
// while NVARCHAR(256) becomes dbMemo with size 0. A row's position also names its column in the
// third test, C0 for BIT, C1 for TINYINT and so on.
const Caso kCasos[] = {
    {"BIT", "bit", SQL_BIT, 1, dbBoolean, 1},
    {"TINYINT", "tinyint", SQL_TINYINT, 3, dbByte, 1},
    {"SMALLINT", "smallint", SQL_SMALLINT, 5, dbInteger, 2},
    {"INT", "int", SQL_INTEGER, 10, dbLong, 4},
    {"BIGINT", "bigint", SQL_BIGINT, 19, dbBigInt, 8},
    {"REAL", "real", SQL_REAL, 24, dbSingle, 4},
    {"FLOAT", "float", SQL_FLOAT, 53, dbDouble, 8},
    {"DECIMAL(12,2)", "decimal", SQL_DECIMAL, 12, dbDouble, 8},
    {"NUMERIC(18,4)", "numeric", SQL_NUMERIC, 18, dbDouble, 8},
    {"MONEY", "money", SQL_DECIMAL, 19, dbCurrency, 8},
    {"DATETIME", "datetime", SQL_TYPE_TIMESTAMP, 23, dbDate, 8},
    {"SMALLDATETIME", "smalldatetime", SQL_TYPE_TIMESTAMP, 16, dbDate, 8},
    {"DATE", "date", SQL_TYPE_DATE, 10, dbDate, 8},
    {"NVARCHAR(50)", "nvarchar", SQL_WVARCHAR, 50, dbText, 50},
    {"VARCHAR(255)", "varchar", SQL_VARCHAR, 255, dbText, 255},
    {"NCHAR(2)", "nchar", SQL_WCHAR, 2, dbText, 2},
    {"CHAR(8)", "char", SQL_CHAR, 8, dbText, 8},
    {"NVARCHAR(256)", "nvarchar", SQL_WVARCHAR, 256, dbMemo, 0},
    {"VARCHAR(4000)", "varchar", SQL_VARCHAR, 4000, dbMemo, 0},
    {"NVARCHAR(MAX)", "nvarchar", SQL_WLONGVARCHAR, 0, dbMemo, 0},
    {"NTEXT", "ntext", SQL_WLONGVARCHAR, 1073741823, dbMemo, 0},
    {"TEXT", "text", SQL_LONGVARCHAR, 2147483647, dbMemo, 0},
    {"VARBINARY(16)", "varbinary", SQL_VARBINARY, 16, dbBinary, 16},
    {"VARBINARY(MAX)", "varbinary", SQL_LONGVARBINARY, 0, dbLongBinary, 0},
    {"IMAGE", "image", SQL_LONGVARBINARY, 2147483647, dbLongBinary, 0},
    {"UNIQUEIDENTIFIER", "uniqueidentifier", SQL_GUID, 36, dbGUID, 16},
};

TEST(TabelaDeTiposDoServidor, ATabelaDaOTipoDoMotor) {
  for (const Caso& c : kCasos) {
    // The length has to come from the declaration itself, since the second argument is 0:
    // "NVARCHAR(50)" must still give 50.
    servidor::TipoMotor m = servidor::TipoDoServidor(c.declaracao, 0);
    EXPECT_EQ(m.tipo, c.tipo) << c.declaracao;
    EXPECT_EQ(m.tamanho, c.tamanhoMotor) << c.declaracao;
  }
  EXPECT_EQ(servidor::TipoDoServidor("int identity", 0).tipo, dbLong);
  // A type the table does not have still gives a usable answer, dbText of 255, whatever size is
  // passed (8016 here); only conhecido tells it from a real match.
  servidor::TipoMotor outro = servidor::TipoDoServidor("sql_variant", 8016);
  EXPECT_FALSE(outro.conhecido);
  EXPECT_EQ(outro.tipo, dbText);
  EXPECT_EQ(outro.tamanho, 255);
}

TEST(TabelaDeTiposDoServidor, AConexaoODBCPeloNomeOuSoPeloTipoSQL) {
  for (const Caso& c : kCasos) {
    // The empty name leaves only sqlTipo and tamanho to decide, so NVARCHAR(256) must become a
    // memo from SQL_WVARCHAR and 256 alone.
    for (const char* nome : {c.nomeTipo, ""}) {
      servidor::Coluna col = servidor::ColunaDe("C", nome, c.sqlTipo, c.tamanho);
      // Without its name, money is only a decimal to ODBC.
      int16_t esperado = *nome == 0 && c.tipo == dbCurrency ? int16_t{dbDouble} : c.tipo;
      EXPECT_EQ(col.tipo, esperado) << c.declaracao << " by '" << nome << "'";
      EXPECT_EQ(col.tamanho, c.tamanhoMotor) << c.declaracao << " by '" << nome << "'";
    }
  }
  // The identity mark is taken from the type name, where it follows the type as a second word.
  EXPECT_TRUE(servidor::ColunaDe("C", "int identity", SQL_INTEGER, 10).identidade);
  // With no name and an ODBC type outside the table, the column falls back to text.
  EXPECT_EQ(servidor::ColunaDe("C", "", SQL_INTERVAL_DAY, 4).tipo, dbText);
}

// Creates one table with a column per row of kCasos, then reads it twice: straight through a
// server connection, and through the link in a front-end file. Both readings must agree with the
// same row.
TEST(TabelaDeTiposDoServidor, OServidorDeTesteEOVinculoDaoOMesmoTipo) {
  teste::RegistrarServidorTSQL();
  const std::string base = "tabela_tipos";
  // Clears what an interrupted run may have left, which would make the CREATE TABLE below collide.
  teste::ApagarBaseServidor(base);
  std::string criar = "CREATE TABLE TIPOS (";
  // Builds "CREATE TABLE TIPOS (C0 BIT NULL, C1 TINYINT NULL, ..."; the closing parenthesis is
  // added when it is run.
  for (size_t i = 0; i < std::size(kCasos); ++i)
    criar += (i ? ", C" : "C") + std::to_string(i) + " " + kCasos[i].declaracao + " NULL";
  teste::ExecutarNoServidor(base, criar + ")");
  teste::ExecutarNoServidor(base, "CREATE TABLE TABELA_CONFIG (Versao NVARCHAR(10) NULL)");
  const std::string conexao = "ODBC;" + teste::ConexaoServidorTeste(base);

  std::vector<servidor::Coluna> doServidor = servidor::Conectar(conexao)->Colunas("TIPOS");
  // Fatal, because the loop below indexes doServidor by the positions of kCasos.
  ASSERT_EQ(doServidor.size(), std::size(kCasos));

  teste::PastaTemporaria pasta;
  const std::string arquivo = pasta.Arquivo("fe.mdb");
  teste::CriarFrente(arquivo, "senha", conexao);
  DatabasePtr db = DBEngine().OpenDatabase(arquivo, 0, 0, ";pwd=senha");
  TableDefPtr td = db->TableDefs().Item("TIPOS");
  for (size_t i = 0; i < std::size(kCasos); ++i) {
    const Caso& c = kCasos[i];
    EXPECT_EQ(doServidor[i].tipo, c.tipo) << c.declaracao << " on the test server";
    EXPECT_EQ(doServidor[i].tamanho, c.tamanhoMotor) << c.declaracao << " on the test server";
    // The link's field is found by name, while the server's column above is taken by position, so
    // that one also relies on Colunas keeping the order of creation.
    FieldPtr f = td->Fields().Item("C" + std::to_string(i));
    EXPECT_EQ(f->Type(), c.tipo) << c.declaracao << " as a link's field";
    EXPECT_EQ(f->Size(), c.tamanhoMotor) << c.declaracao << " as a link's field";
  }
  // Let go from the user down to what it uses: the front end, then the connections, then the
  // database under them.
  db->Close();
  servidor::FecharConexoes();
  teste::ApagarBaseServidor(base);
}

}  // namespace
