// The T-SQL test server: statements as this system sends them to SQL Server,
// their results and SQL Server's error numbers and texts.
#include "tests/support/servidor_tsql.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/dao.h"
#include "engine/servidor.h"
#include "platform/erro.h"

namespace dao {
std::vector<ErroDoMotor>& ListaDeErrosDoMotor();
}

namespace {

using dao::servidor::Resultado;

class ServidorTSQL : public ::testing::Test {
 protected:
  void SetUp() override {
    teste::RegistrarServidorTSQL();
    base_ = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(getpid());
    conexao_ = teste::ConexaoServidorTeste(base_);
  }
  void TearDown() override {
    dao::servidor::FecharConexoes();
    teste::ApagarBaseServidor(base_);
  }

  Resultado Rodar(const std::string& lote, const std::vector<dao::Valor>& p = {}) {
    try {
      return dao::servidor::Conectar(conexao_)->Executar(lote, p);
    } catch (const plataforma::Erro&) {
      std::string m;
      for (const auto& e : dao::ListaDeErrosDoMotor())
        m += std::to_string(e.Number) + " " + e.Description + "\n";
      ADD_FAILURE() << "batch failed: " << lote << "\n" << m;
      throw;
    }
  }
  // The errors of a batch that must fail: the engine's list without its 3146.
  std::vector<dao::ErroDoMotor> Erros(const std::string& lote) {
    try {
      dao::servidor::Conectar(conexao_)->Executar(lote);
    } catch (const plataforma::Erro& e) {
      EXPECT_EQ(e.Numero, dao::kErroODBC);
      std::vector<dao::ErroDoMotor> l = dao::ListaDeErrosDoMotor();
      EXPECT_FALSE(l.empty());
      if (!l.empty()) {
        EXPECT_EQ(l.back().Number, dao::kErroODBC);
        l.pop_back();
      }
      return l;
    }
    ADD_FAILURE() << "no failure: " << lote;
    return {};
  }
  std::string Valor(const std::string& sql) {
    Resultado r = Rodar(sql);
    if (r.linhas.empty()) return "<no row>";
    return r.linhas[0][0].TextoOuVazio();
  }

  std::string base_, conexao_;
};

const char* kCrLf = "\r\n";

// One table with every column type that this system creates.
const char* kTabelaTipos =
    "CREATE TABLE TABELA_TIPOS(CODIGO INT IDENTITY(1,1) NOT NULL,NOME NVARCHAR(50),"
    "OBS NVARCHAR(MAX),QTD SMALLINT,NIVEL TINYINT,ATIVO BIT,PRECO MONEY,PESO REAL,"
    "FATOR FLOAT,DATA DATETIME,NUMERO INT)";

TEST_F(ServidorTSQL, MoldurasDaCamadaDeDados) {
  Rodar(kTabelaTipos);
  Rodar(
      "INSERT INTO TABELA_TIPOS (NOME, QTD) VALUES ('a', 1)\r\n"
      "INSERT INTO TABELA_TIPOS (NOME, QTD) VALUES ('b', 1)\r\n"
      "INSERT INTO TABELA_TIPOS (NOME, QTD) VALUES ('c', 2)");

  // Read-only query.
  Resultado r = Rodar(std::string(" SET LANGUAGE 'English' ") + kCrLf +
                      "SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED" + kCrLf +
                      "SELECT NOME FROM TABELA_TIPOS WHERE QTD = 1 ORDER BY NOME");
  ASSERT_EQ(r.linhas.size(), 2u);
  EXPECT_EQ(r.linhas[1][0], dao::Valor("b"));

  // Command: the count of the statement before the final SELECT.
  for (bool idioma : {true, false}) {
    std::string lote = std::string(idioma ? " SET LANGUAGE 'English' \r\n" : "") +
                       " SET NOCOUNT ON " + kCrLf +
                       "UPDATE TABELA_TIPOS SET NIVEL = 3 WHERE QTD = 1" + kCrLf +
                       " SELECT @@RowCount AS RegistroAfetados ";
    r = Rodar(lote);
    ASSERT_EQ(r.linhas.size(), 1u) << idioma;
    EXPECT_EQ(r.colunas[0].nome, "RegistroAfetados");
    EXPECT_EQ(r.linhas[0][0].ComoInteiro(), 2) << idioma;
  }
  r = Rodar(
      " SET NOCOUNT ON \r\nUPDATE TABELA_TIPOS SET NIVEL = 3 WHERE QTD = 9\r\n"
      " SELECT @@RowCount AS RegistroAfetados ");
  EXPECT_EQ(r.linhas[0][0].ComoInteiro(), 0) << "no row changed";

  // INSERT with an explicit identity value. As on SQL Server, SET resets
  // @@ROWCOUNT, so the count after the frame is 0.
  r = Rodar(
      " SET LANGUAGE 'English' \r\n SET NOCOUNT ON \r\n"
      "SET IDENTITY_INSERT TABELA_TIPOS ON\r\n"
      "INSERT INTO TABELA_TIPOS (CODIGO, NOME) VALUES (100, 'z')\r\n"
      "SET IDENTITY_INSERT TABELA_TIPOS OFF\r\n SELECT @@RowCount AS RegistroAfetados ");
  EXPECT_EQ(r.linhas[0][0].ComoInteiro(), 0);
  EXPECT_EQ(Valor("SELECT NOME FROM TABELA_TIPOS WHERE CODIGO = 100"), "z");
  // The identity goes on after the highest value given.
  Rodar("INSERT INTO TABELA_TIPOS (NOME) VALUES ('depois')");
  EXPECT_EQ(Valor("SELECT CODIGO FROM TABELA_TIPOS WHERE NOME = 'depois'"), "101");
  // Without the frame the explicit value is refused, and IDENTITY_INSERT was
  // left OFF by the frame.
  auto e = Erros("INSERT INTO TABELA_TIPOS (CODIGO, NOME) VALUES (200, 'w')");
  ASSERT_FALSE(e.empty());
  EXPECT_EQ(e[0].Number, 544);
  EXPECT_EQ(e[0].Description,
            "Cannot insert explicit value for identity column in table 'TABELA_TIPOS' when "
            "IDENTITY_INSERT is set to OFF.");
}

TEST_F(ServidorTSQL, OUltimoConjuntoComColunasEOResultado) {
  Resultado r = Rodar("SELECT 1 AS A\r\nSELECT 'x' AS B, 2 AS C; SET NOCOUNT OFF");
  ASSERT_EQ(r.colunas.size(), 2u);
  EXPECT_EQ(r.colunas[0].nome, "B");
  EXPECT_EQ(r.linhas[0][1].ComoInteiro(), 2);
  r = Rodar("SET NOCOUNT ON");
  EXPECT_FALSE(r.TemColunas());
  Rodar("CREATE TABLE T (A INT)");
  r = Rodar("SET NOCOUNT OFF\r\nINSERT INTO T (A) VALUES (1)\r\nINSERT INTO T VALUES (2), (3)");
  EXPECT_EQ(r.linhasAfetadas, 2);
  r = Rodar("SET NOCOUNT ON\r\nDELETE FROM T WHERE A > 1");
  EXPECT_EQ(r.linhasAfetadas, -1) << "NOCOUNT keeps the count to itself";
  EXPECT_EQ(Valor("SELECT COUNT(*) FROM T"), "1");
}

struct CasoErro {
  const char* caso;
  const char* preparo;
  const char* lote;
  int32_t numero;
  const char* texto;
};

TEST_F(ServidorTSQL, NumerosETextosDosErrosDoServidor) {
  const CasoErro casos[] = {
      {"table exists", "CREATE TABLE T (A INT)", "CREATE TABLE T(B INT)", 2714,
       "There is already an object named 'T' in the database."},
      {"column twice", "", "CREATE TABLE T(A INT,a NVARCHAR(5))", 2705,
       "Column names in each table must be unique. Column name 'a' in table 'T' is specified "
       "more than once."},
      {"added column exists", "CREATE TABLE T (A INT)", "ALTER TABLE T ADD A INT", 2705,
       "Column names in each table must be unique. Column name 'A' in table 'T' is specified "
       "more than once."},
      {"unknown type", "", "CREATE TABLE T(A INT,B LONG)", 2715,
       "Column, parameter, or variable #2: Cannot find data type LONG."},
      {"unknown type altered", "CREATE TABLE T (A INT)", "ALTER TABLE T ALTER COLUMN A MEMO", 2715,
       "Column, parameter, or variable #1: Cannot find data type MEMO."},
      {"identity twice", "", "CREATE TABLE T(A INT IDENTITY(1,1),B INT IDENTITY)", 2744,
       "Multiple identity columns specified for table 'T'. Only one identity column per table is "
       "allowed."},
      {"drop missing table", "", "DROP TABLE TABELA_X", 3701,
       "Cannot drop the table 'TABELA_X', because it does not exist or you do not have "
       "permission."},
      {"drop missing constraint", "CREATE TABLE T (A INT)",
       "ALTER TABLE T DROP CONSTRAINT [VP_T_A]", 3728, "'VP_T_A' is not a constraint."},
      {"alter missing column", "CREATE TABLE T (A INT)", "ALTER TABLE T ALTER COLUMN B NVARCHAR(9)",
       4924, "ALTER TABLE ALTER COLUMN failed because column 'B' does not exist in table 'T'."},
      {"drop missing column", "CREATE TABLE T (A INT)", "ALTER TABLE T DROP COLUMN B", 4924,
       "ALTER TABLE DROP COLUMN failed because column 'B' does not exist in table 'T'."},
      {"alter missing table", "", "ALTER TABLE TABELA_X DROP COLUMN B", 4902,
       "Cannot find the object \"TABELA_X\" because it does not exist or you do not have "
       "permissions."},
      {"index exists", "CREATE TABLE T (A INT, B INT)\r\nCREATE INDEX I ON T (A)",
       "CREATE UNIQUE INDEX I ON T (B)", 1913,
       "The operation failed because an index or statistics with name 'I' already exists on "
       "table 'T'."},
      {"second clustered", "CREATE TABLE T (A INT, B INT)\r\nCREATE CLUSTERED INDEX I ON T (A)",
       "CREATE  UNIQUE  CLUSTERED  INDEX J ON T (B) ON [PRIMARY]", 1902,
       "Cannot create more than one clustered index on table 'T'. Drop the existing clustered "
       "index 'I' before creating another."},
      {"duplicate key",
       "CREATE TABLE T (A INT, B NVARCHAR(5))\r\nCREATE UNIQUE INDEX I ON T (A, B)\r\n"
       "INSERT INTO T VALUES (1, 'x')",
       "INSERT INTO T VALUES (1, 'X')", 2601,
       "Cannot insert duplicate key row in object 'dbo.T' with unique index 'I'. The duplicate "
       "key value is (1, X)."},
      {"duplicate null key",
       "CREATE TABLE T (A INT)\r\nCREATE UNIQUE INDEX I ON T (A)\r\n"
       "INSERT INTO T VALUES (NULL)",
       "INSERT INTO T VALUES (NULL)", 2601,
       "Cannot insert duplicate key row in object 'dbo.T' with unique index 'I'. The duplicate "
       "key value is (<NULL>)."},
      {"primary key",
       "CREATE TABLE T (A INT CONSTRAINT PK_T PRIMARY KEY)\r\nINSERT INTO T VALUES (1)",
       "UPDATE T SET A = 1\r\nINSERT INTO T VALUES (1)", 2627,
       "Violation of PRIMARY KEY constraint 'PK_T'. Cannot insert duplicate key in object "
       "'dbo.T'. The duplicate key value is (1)."},
      {"rename to existing", "CREATE TABLE T (A INT)\r\nCREATE TABLE U (A INT)",
       "EXEC SP_RENAME 'T', 'U'", 15335,
       "Error: The new name 'U' is already in use as a object name and would cause a duplicate "
       "that is not permitted."},
      {"rename missing table", "", "EXEC SP_RENAME 'TABELA_X', 'TABELA_Y'", 15225,
       "No item by the name of 'TABELA_X' could be found in the current database '$BASE', given "
       "that @itemtype was input as '(null)'."},
      {"rename missing column", "CREATE TABLE T (A INT)", "EXEC SP_RENAME 'T.[B]', 'C', 'COLUMN'",
       15248,
       "Either the parameter @objname is ambiguous or the claimed @objtype (COLUMN) is wrong."},
      {"rename column to existing", "CREATE TABLE T (A INT, B INT)",
       "EXEC SP_RENAME 'T.[A]', 'b', 'COLUMN'", 15335,
       "Error: The new name 'b' is already in use as a COLUMN name and would cause a duplicate "
       "that is not permitted."},
      {"rename missing index", "CREATE TABLE T (A INT)", "EXEC SP_RENAME 'T.[I]', 'J', 'INDEX'",
       15248,
       "Either the parameter @objname is ambiguous or the claimed @objtype (INDEX) is wrong."},
      {"missing table", "", "SELECT * FROM TABELA_X", 208, "Invalid object name 'TABELA_X'."},
      {"missing column", "CREATE TABLE T (A INT)", "SELECT B FROM T WHERE A = 1", 207,
       "Invalid column name 'B'."},
      {"missing column in UPDATE", "CREATE TABLE T (A INT)", "UPDATE T SET B = 1", 207,
       "Invalid column name 'B'."},
      {"syntax", "", "SELEC 1", 102, "Incorrect syntax near 'SELEC'."},
      {"Access form of ADD", "CREATE TABLE T (A INT)", "ALTER TABLE T ADD COLUMN B INT", 156,
       "Incorrect syntax near the keyword 'COLUMN'."},
      {"Access function", "CREATE TABLE T (A NVARCHAR(5))", "SELECT UCASE(A) FROM T", 195,
       "'ucase' is not a recognized built-in function name."},
      {"identity insert on a table without identity", "CREATE TABLE T (A INT)",
       "SET IDENTITY_INSERT T ON", 8106,
       "Table 'T' does not have the identity property. Cannot perform SET operation."},
      {"column with a default",
       "CREATE TABLE T (A INT, B INT)\r\n"
       "ALTER TABLE T ADD CONSTRAINT [VP_T_B] DEFAULT 0 FOR B",
       "ALTER TABLE T DROP COLUMN B", 5074, "The object 'VP_T_B' is dependent on column 'B'."},
      {"identity column left out while IDENTITY_INSERT is ON",
       "CREATE TABLE T (ID INT IDENTITY(1,1) NOT NULL, A INT)",
       "SET IDENTITY_INSERT T ON\r\nINSERT INTO T (A) VALUES (1)", 545,
       "Explicit value must be specified for identity column in table 'T' either when "
       "IDENTITY_INSERT is set to ON or when a replication user is inserting into a NOT FOR "
       "REPLICATION identity column."},
      {"IDENTITY_INSERT already ON for another table",
       "CREATE TABLE T (ID INT IDENTITY(1,1) NOT NULL)\r\nCREATE TABLE U (ID INT IDENTITY(1,1) NOT "
       "NULL)",
       "SET IDENTITY_INSERT T ON\r\nSET IDENTITY_INSERT U ON", 8107,
       "IDENTITY_INSERT is already ON for table '$BASE.dbo.T'. Cannot perform SET operation for "
       "table 'U'."},
      {"unique index over duplicate rows",
       "CREATE TABLE T (A INT)\r\nINSERT INTO T VALUES (1), (1)", "CREATE UNIQUE INDEX I ON T (A)",
       1505,
       "The CREATE UNIQUE INDEX statement terminated because a duplicate key was found for the "
       "object name 'dbo.T' and the index name 'I'. The duplicate key value is (1)."},
      {"fewer values than columns", "CREATE TABLE T (A INT, B INT)",
       "INSERT INTO T (A, B) VALUES (1)", 109,
       "There are more columns in the INSERT statement than values specified in the VALUES clause. "
       "The number of values in the VALUES clause must match the number of columns specified in "
       "the INSERT statement."},
      {"null into NOT NULL", "CREATE TABLE T (A INT NOT NULL)", "INSERT INTO T (A) VALUES (NULL)",
       515,
       "Cannot insert the value NULL into column 'A', table '$BASE.dbo.T'; column does not allow "
       "nulls. INSERT fails."},
      {"text too long", "CREATE TABLE T (A NVARCHAR(3))", "INSERT INTO T (A) VALUES ('abcd')", 8152,
       "String or binary data would be truncated."},
      {"year first without SET LANGUAGE", "CREATE TABLE T (D DATETIME)",
       "INSERT INTO T (D) VALUES ('2024/07/15')", 242,
       "The conversion of a varchar data type to a datetime data type resulted in an "
       "out-of-range value."},
      {"not a date", "", "SELECT CONVERT(DATETIME, 'amanhã')", 241,
       "Conversion failed when converting date and/or time from character string."},
      {"text into int", "CREATE TABLE T (A INT)", "INSERT INTO T (A) VALUES ('x1')", 245,
       "Conversion failed when converting the varchar value 'x1' to data type int."},
  };
  for (const CasoErro& c : casos) {
    dao::servidor::FecharConexoes();
    teste::ApagarBaseServidor(base_);
    conexao_ = teste::ConexaoServidorTeste(base_);
    if (*c.preparo) teste::ExecutarNoServidor(base_, c.preparo);
    std::vector<dao::ErroDoMotor> e = Erros(c.lote);
    ASSERT_FALSE(e.empty()) << c.caso;
    EXPECT_EQ(e[0].Number, c.numero) << c.caso << ": " << e[0].Description;
    std::string texto = c.texto;
    if (size_t p = texto.find("$BASE"); p != std::string::npos) texto.replace(p, 5, base_);
    EXPECT_EQ(e[0].Description, texto) << c.caso;
  }
}

TEST_F(ServidorTSQL, MensagensDeIdiomaNaoSaoErrosEOLoteSegueAposErroDeComando) {
  Rodar(" SET LANGUAGE 'English' ");  // 5703 is informational
  Rodar("CREATE TABLE T (A INT)\r\nCREATE UNIQUE INDEX I ON T (A)\r\nINSERT INTO T VALUES (1)");
  std::vector<dao::ErroDoMotor> e =
      Erros(" SET LANGUAGE 'English' \r\nINSERT INTO T VALUES (1)\r\nINSERT INTO T VALUES (2)");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].Number, 2601);
  EXPECT_EQ(Valor("SELECT COUNT(*) FROM T"), "2") << "the statement after the failure ran";
  // A missing constraint reports 3728 and then 3727; the default is added all the same.
  e = Erros(
      "ALTER TABLE T DROP CONSTRAINT [VP_T_A]\r\n"
      "ALTER TABLE T ADD CONSTRAINT [VP_T_A] DEFAULT 7 FOR A");
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].Number, 3728);
  EXPECT_EQ(e[1].Number, 3727);
  EXPECT_EQ(Valor("SELECT COLUMN_DEFAULT FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = 't'"),
            "(7)");
  // A compile error ends the batch.
  e = Erros("SELECT * FROM NADA\r\nINSERT INTO T VALUES (3)");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(Valor("SELECT COUNT(*) FROM T WHERE A = 3"), "0");
}

TEST_F(ServidorTSQL, MudancasDeTabelasEColunas) {
  Rodar(
      "CREATE TABLE TABELA_A(CODIGO INT,NOME NVARCHAR(10))\r\n"
      "INSERT INTO TABELA_A (CODIGO, NOME) VALUES (1, 'Ana')");
  // Default constraint, then a row that takes it, then the UPDATE of nulls.
  Rodar("ALTER TABLE TABELA_A ADD UF NVARCHAR(2)");
  Rodar("ALTER TABLE TABELA_A ADD CONSTRAINT [VP_TABELA_A_UF] DEFAULT 'SP' FOR UF");
  Rodar("INSERT INTO TABELA_A (CODIGO) VALUES (2)");
  Rodar("UPDATE TABELA_A SET UF = 'SP' WHERE UF IS NULL");
  EXPECT_EQ(Valor("SELECT COUNT(*) FROM TABELA_A WHERE UF = 'sp'"), "2");
  // Size change keeps the data.
  Rodar("ALTER TABLE TABELA_A ALTER COLUMN NOME NVARCHAR(80)");
  auto colunas = dao::servidor::Conectar(conexao_)->Colunas("TABELA_A");
  ASSERT_EQ(colunas.size(), 3u);
  EXPECT_EQ(colunas[1].tamanho, 80);
  EXPECT_EQ(Valor("SELECT NOME FROM TABELA_A WHERE CODIGO = 1"), "Ana");
  // Shrinking below the data fails and changes nothing.
  EXPECT_EQ(Erros("ALTER TABLE TABELA_A ALTER COLUMN NOME NVARCHAR(2)")[0].Number, 8152);
  EXPECT_EQ(dao::servidor::Conectar(conexao_)->Colunas("TABELA_A")[1].tamanho, 80);
  // Renames: column, index, table.
  Rodar("EXEC SP_RENAME 'TABELA_A.[NOME]', 'NOME_COMPLETO', 'COLUMN'");
  Rodar("CREATE INDEX IX_A ON TABELA_A (NOME_COMPLETO)");
  Rodar("EXEC SP_RENAME 'TABELA_A.[IX_A]', 'IX_B', 'INDEX'");
  Rodar("EXEC SP_RENAME 'TABELA_A', 'TABELA_B'");
  EXPECT_EQ(Valor("SELECT NOME_COMPLETO FROM TABELA_B WHERE CODIGO = 1"), "Ana");
  auto indices = dao::servidor::Conectar(conexao_)->Indices("TABELA_B");
  ASSERT_EQ(indices.size(), 1u);
  EXPECT_EQ(indices[0].nome, "IX_B");
  // Dropping a field as the data layer does: the constraint first.
  Rodar("ALTER TABLE TABELA_B DROP CONSTRAINT [VP_TABELA_A_UF]");
  Rodar("ALTER TABLE TABELA_B DROP COLUMN UF");
  Rodar("DROP INDEX IX_B ON TABELA_B");
  EXPECT_TRUE(dao::servidor::Conectar(conexao_)->Indices("TABELA_B").empty());
  Rodar("DROP TABLE TABELA_B");
  EXPECT_TRUE(dao::servidor::Conectar(conexao_)->Tabelas().empty());
}

TEST_F(ServidorTSQL, VisoesDoCatalogo) {
  Rodar("CREATE TABLE TABELA_PRO(CODIGO INT,NCM NVARCHAR(10),OBS NVARCHAR(MAX),PRECO MONEY)");
  Rodar("CREATE TABLE TABELA_CONFIG(MINHA_UN INT)");
  Resultado r = Rodar("SELECT * FROM sysobjects WHERE xtype='U' ORDER BY NAME");
  ASSERT_EQ(r.linhas.size(), 2u);
  EXPECT_EQ(r.colunas[0].nome, "name");
  EXPECT_EQ(r.linhas[0][0], dao::Valor("TABELA_CONFIG"));
  EXPECT_EQ(r.linhas[1][0], dao::Valor("TABELA_PRO"));
  const std::string tamanho =
      "SELECT CHARACTER_MAXIMUM_LENGTH FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = "
      "'TABELA_PRO' AND COLUMN_NAME = '";
  EXPECT_EQ(Valor(tamanho + "NCM'"), "10");
  EXPECT_EQ(Valor(tamanho + "obs'"), "-1");
  EXPECT_EQ(Valor(tamanho + "PRECO'"), "");
  EXPECT_EQ(Valor(tamanho + "NADA'"), "<no row>");
  EXPECT_EQ(Valor("SELECT DATA_TYPE FROM INFORMATION_SCHEMA.COLUMNS WHERE COLUMN_NAME = 'PRECO'"),
            "money");
}

TEST_F(ServidorTSQL, TiposDeColunaComoOMotorOsVe) {
  Rodar(kTabelaTipos);
  struct {
    const char* nome;
    int16_t tipo;
    int32_t tamanho;
  } esperados[] = {
      {"CODIGO", dao::dbLong, 4},    {"NOME", dao::dbText, 50},  {"OBS", dao::dbMemo, 0},
      {"QTD", dao::dbInteger, 2},    {"NIVEL", dao::dbByte, 1},  {"ATIVO", dao::dbBoolean, 1},
      {"PRECO", dao::dbCurrency, 8}, {"PESO", dao::dbSingle, 4}, {"FATOR", dao::dbDouble, 8},
      {"DATA", dao::dbDate, 8},      {"NUMERO", dao::dbLong, 4}};
  auto colunas = dao::servidor::Conectar(conexao_)->Colunas("TABELA_TIPOS");
  Resultado r = Rodar("SELECT * FROM TABELA_TIPOS");
  ASSERT_EQ(colunas.size(), std::size(esperados));
  ASSERT_EQ(r.colunas.size(), std::size(esperados));
  for (size_t i = 0; i < colunas.size(); ++i) {
    for (const auto& c : {colunas[i], r.colunas[i]}) {
      EXPECT_EQ(c.nome, esperados[i].nome);
      EXPECT_EQ(c.tipo, esperados[i].tipo) << esperados[i].nome;
      EXPECT_EQ(c.tamanho, esperados[i].tamanho) << esperados[i].nome;
    }
  }
  EXPECT_TRUE(colunas[0].identidade);
  EXPECT_FALSE(colunas[0].anulavel);
  // Values come back in the engine's kinds.
  Rodar(
      " SET LANGUAGE 'English' \r\nINSERT INTO TABELA_TIPOS (NOME, ATIVO, PRECO, DATA) "
      "VALUES (N'Ação', 1, 12.5, '2024/07/15 14:30:00')");
  r = Rodar("SELECT CODIGO, NOME, ATIVO, PRECO, DATA, OBS FROM TABELA_TIPOS");
  ASSERT_EQ(r.linhas.size(), 1u);
  EXPECT_EQ(r.linhas[0][0], dao::Valor(1));
  EXPECT_EQ(r.linhas[0][1], dao::Valor("Ação"));
  EXPECT_EQ(r.linhas[0][2], dao::Valor::Flag(true));
  EXPECT_EQ(r.linhas[0][3], dao::Valor::Moeda(12.5));
  EXPECT_EQ(r.linhas[0][4].Tipo(), dao::TipoValor::Data);
  EXPECT_EQ(r.linhas[0][4].ComoTexto(), "15/07/2024 14:30:00");
  EXPECT_TRUE(r.linhas[0][5].EhNulo());
  auto ind = dao::servidor::Conectar(conexao_)->Indices("TABELA_TIPOS");
  EXPECT_TRUE(ind.empty());
  Rodar("CREATE  UNIQUE  CLUSTERED  INDEX PK_TIPOS ON TABELA_TIPOS (CODIGO) ON [PRIMARY]");
  ind = dao::servidor::Conectar(conexao_)->Indices("TABELA_TIPOS");
  ASSERT_EQ(ind.size(), 1u);
  EXPECT_TRUE(ind[0].unico);
  EXPECT_TRUE(ind[0].primario);
  EXPECT_EQ(ind[0].campos, std::vector<std::string>{"CODIGO"});
}

struct CasoExpressao {
  const char* expressao;
  const char* esperado;  // the value's text (regional form)
};

TEST_F(ServidorTSQL, FuncoesELiterais) {
  Rodar("CREATE TABLE T (D DATETIME, N NVARCHAR(20), V MONEY, C INT)");
  Rodar(
      " SET LANGUAGE 'English' \r\n"
      "INSERT INTO T (D, N, V, C) VALUES ('2024/07/15 14:30:05', ' O''Brien  ', 1234.5, 42)");
  const CasoExpressao casos[] = {
      {"CONVERT(VARCHAR,D, 103)", "15/07/2024"},
      {"CONVERT(VARCHAR,D, 111)", "2024/07/15"},
      {"CONVERT(VARCHAR,D, 112)", "20240715"},
      {"CONVERT(VARCHAR,D, 08)", "14:30:05"},
      {"CONVERT(VARCHAR(7),D, 111)", "2024/07"},
      {"RIGHT(CONVERT(VARCHAR,D, 103),7)", "07/2024"},
      {"CONVERT(VARCHAR,D, 103) + ' ' + CONVERT(VARCHAR,D, 08)", "15/07/2024 14:30:05"},
      {"DATEPART(DAY,D)", "15"},
      {"DATEPART(WEEKDAY,D)", "2"},
      {"DATEPART(QUARTER,D)", "3"},
      {"DATEPART(WEEK,D)", "29"},
      {"DATEPART(HOUR,D)", "14"},
      {"CONVERT(VARCHAR,DATENAME(MONTH,D) + '/' + DATENAME(YEAR,D))", "July/2024"},
      {"CONVERT(VARCHAR,DATEADD(MONTH,1,D), 103)", "15/08/2024"},
      {"CONVERT(VARCHAR,DATEADD(DAY,20,D), 103)", "04/08/2024"},
      {"DATEDIFF(DAY,D,'2024/08/01')", "17"},
      {"DATEDIFF(YEAR,'2020/12/31',D)", "4"},
      {"CAST(D AS DATE)", "15/07/2024"},
      {"CHARINDEX('bri',N)", "4"},
      {"CHARINDEX('b',N,5)", "0"},
      {"SUBSTRING(N,2,4)", "O'Br"},
      {"LEFT(N,3)", " O'"},
      {"LEN(N)", "8"},
      {"LTrim(RTrim(N))", "O'Brien"},
      {"UPPER(N)", " O'BRIEN  "},
      {"ASCII('A')", "65"},
      {"Str(C)", "        42"},
      {"ISNULL(NULL, 'x')", "x"},
      {"ISNUMERIC('12.5')", "1"},
      {"ISNUMERIC('12a')", "0"},
      {"ISDATE('2024/02/30')", "0"},
      {"ISDATE('2024/02/29')", "1"},
      {"PATINDEX('%[^0-9]%', '123a5')", "4"},
      {"CONVERT(INT, LEFT('12AB',PATINDEX('%[^0-9]%','12AB'+' ')-1))", "12"},
      {"CONVERT(INT, LEFT('77',PATINDEX('%[^0-9]%','77'+' ')-1))", "77"},
      {"REPLACE('a.b.c', '.', '')", "abc"},
      {"REPLACE(CAST( CAST(REPLACE('1.234', '.', '') AS MONEY)/100 AS NUMERIC(10, 2)), '.', ',')",
       "12,34"},
      {"SUBSTRING(CONVERT(VARCHAR,'100000' + C),2,5)", "00042"},
      {"CONVERT(MONEY,V)", "1234,5"},
      {"CONVERT(VARCHAR,V)", "1234.50"},
      {"CONVERT(INT,(V), 1)", "1234"},
      {"CAST (V AS NUMERIC(12,2) )", "1234,5"},
      {"(CASE WHEN C > 40 THEN 'alto' ELSE 'baixo' END)", "alto"},
      {"CASE CONVERT(VARCHAR,DATEPART(MONTH,D)) WHEN 1 THEN 1 WHEN 7 THEN 4 END", "4"},
      {"(CASE WHEN CONVERT(VARCHAR,DATEPART(QUARTER,D)) <= 2 THEN '1' ELSE '2' END)", "2"},
      {"(CASE WHEN '10' > 9 THEN 'numbers' ELSE 'texts' END)", "numbers"},
      {"N'ação' + 'x'", "açãox"},
      {"'a' + NULL", ""},
      {"C + 1", "43"},
      {"~ 1", "0"},
      {"@@ROWCOUNT", "1"},  // the rows of the session's previous SELECT
  };
  for (const CasoExpressao& c : casos) {
    std::string sql = std::string("SELECT ") + c.expressao + " FROM T";
    std::string obtido;
    try {
      obtido = Valor(sql);
    } catch (const plataforma::Erro&) {
      obtido = "<error>";
    }
    EXPECT_EQ(obtido, c.esperado) << c.expressao;
  }
  // Text compares without regard to case; dates written year first are read
  // once the language is English.
  EXPECT_EQ(Valor("SELECT COUNT(*) FROM T WHERE N = ' o''BRIEN'"), "1");
  EXPECT_EQ(Valor("SELECT COUNT(*) FROM T WHERE N LIKE '%brien%'"), "1");
  EXPECT_EQ(Valor(" SET LANGUAGE 'English' \r\nSELECT COUNT(*) FROM T WHERE D > '2024/07/01'"),
            "1");
  EXPECT_EQ(Valor("SELECT COUNT(*) FROM T WHERE D BETWEEN '2024/07/15' AND '2024/07/16'"), "1");
  EXPECT_EQ(Valor("SELECT TOP 1 [N] FROM [dbo].[T]"), " O'Brien  ");
  EXPECT_EQ(Valor("SELECT DATEPART(YEAR, GETDATE())").size(), 4u);
}

// The update run of the window, as the data layer frames it on SQL Server.
TEST_F(ServidorTSQL, AExecucaoDeAtualizacaoDaJanela) {
  teste::ExecutarNoServidor(
      base_,
      "CREATE TABLE TABELA_PRO(CODIGO NVARCHAR(14),DESCRICAO NVARCHAR(60),NCM NVARCHAR(10),"
      "CEST NVARCHAR(7),ALIQUOTA FLOAT,CST NVARCHAR(3),DATA_ATUALIZADO DATETIME,"
      "qt_estoque FLOAT,Preco_Venda MONEY)\r\n"
      "INSERT INTO TABELA_PRO VALUES ('1', 'Fone', '85171231', '2105301', 0, '000', NULL, 2, "
      "10)\r\n"
      "INSERT INTO TABELA_PRO VALUES ('2', 'Cabo', '85176277', '2111000', 0, '000', NULL, 1, 5)\r\n"
      "INSERT INTO TABELA_PRO VALUES ('3', 'Sem', '85176277', '', 0, '000', NULL, 1, 5)\r\n"
      "INSERT INTO TABELA_PRO VALUES ('4', 'Nulo', '85176277', NULL, 0, '000', NULL, 1, 5)");
  Resultado r = Rodar(
      " SET LANGUAGE 'English' \r\nSET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED\r\n"
      "SELECT NCM, CEST, COUNT(CODIGO) AS QUANTOS FROM TABELA_PRO WHERE  CEST IS  NOT  NULL  AND "
      "CEST <> '' GROUP BY NCM, CEST");
  ASSERT_EQ(r.linhas.size(), 2u);
  EXPECT_EQ(r.colunas[2].nome, "QUANTOS");
  r = Rodar(
      " SET LANGUAGE 'English' \r\n SET NOCOUNT ON \r\n"
      "UPDATE TABELA_PRO SET CST = '060', ALIQUOTA = (18.5), DATA_ATUALIZADO =  '2026/12/18'  "
      "WHERE LEFT(NCM,4) = '8517' AND CEST = '2111000'\r\n"
      " SELECT @@RowCount AS RegistroAfetados ");
  EXPECT_EQ(r.linhas[0][0].ComoInteiro(), 1);
  r = Rodar(
      " SET LANGUAGE 'English' \r\nSET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED\r\n"
      "SELECT * FROM TABELA_PRO WHERE LEFT(NCM,4) = '8517' AND CEST = '2111000'");
  ASSERT_EQ(r.linhas.size(), 1u);
  EXPECT_EQ(r.linhas[0][5], dao::Valor("060"));
  EXPECT_EQ(r.linhas[0][4], dao::Valor(18.5));
  EXPECT_EQ(r.linhas[0][6].ComoTexto(), "18/12/2026");
  EXPECT_EQ(r.linhas[0][8], dao::Valor::Moeda(5));
  // The keyed lookup of the data layer and the configuration read.
  EXPECT_EQ(Valor("SELECT * FROM TABELA_PRO WHERE  CEST IS  NULL  AND CODIGO = '4'"), "4");
  EXPECT_EQ(Valor("SELECT COUNT(*) FROM TABELA_PRO WHERE CODIGO = 2"), "1");
}

TEST_F(ServidorTSQL, TransacoesDesfazemDadosEEstrutura) {
  Rodar("CREATE TABLE T (A INT)\r\nINSERT INTO T VALUES (1)");
  Rodar("BEGIN TRANSACTION\r\nINSERT INTO T VALUES (2)\r\nCREATE TABLE U (B INT)");
  EXPECT_EQ(Valor("SELECT @@TRANCOUNT"), "1");
  Rodar("ROLLBACK TRANSACTION");
  EXPECT_EQ(Valor("SELECT COUNT(*) FROM T"), "1");
  EXPECT_EQ(dao::servidor::Conectar(conexao_)->Tabelas(), std::vector<std::string>{"T"});
  Rodar("BEGIN TRAN\r\nINSERT INTO T VALUES (3)\r\nCOMMIT TRAN");
  EXPECT_EQ(Valor("SELECT COUNT(*) FROM T"), "2");
  EXPECT_EQ(Erros("COMMIT")[0].Number, 3902);
}

TEST_F(ServidorTSQL, OTempoEsgotadoEncerraOLote) {
  const std::string lenta =
      "WITH c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000000000) "
      "SELECT COUNT(*) FROM c";
  try {
    dao::servidor::Conectar(conexao_)->Executar(lenta, {}, 1);
    ADD_FAILURE() << "no time-out";
  } catch (const plataforma::Erro& e) {
    EXPECT_EQ(e.Numero, dao::kErroODBC);
    ASSERT_EQ(dao::ListaDeErrosDoMotor().size(), 2u);
    EXPECT_EQ(dao::ListaDeErrosDoMotor()[0].Number, 0);
    EXPECT_EQ(dao::ListaDeErrosDoMotor()[0].Description, "Query timeout expired");
  }
  EXPECT_EQ(Valor("WITH c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 10) "
                  "SELECT COUNT(*) FROM c"),
            "10");
}

TEST_F(ServidorTSQL, ParametrosLigadosEmOrdem) {
  Rodar("CREATE TABLE T (A INT, B NVARCHAR(5), D DATETIME)");
  Rodar("INSERT INTO T (A, B, D) VALUES (?, ?, ?)",
        {dao::Valor(7), dao::Valor("sete"), dao::Valor::Data(45488.5)});
  Resultado r = Rodar("SELECT B, D FROM T WHERE A = ?", {dao::Valor(7)});
  ASSERT_EQ(r.linhas.size(), 1u);
  EXPECT_EQ(r.linhas[0][0], dao::Valor("sete"));
  EXPECT_EQ(r.linhas[0][1], dao::Valor::Data(45488.5));
}

TEST_F(ServidorTSQL, ConexoesLotesELogin) {
  auto c = dao::servidor::Conectar(conexao_);
  EXPECT_EQ(c, dao::servidor::Conectar(conexao_)) << "pooled per connect string";
  // The driver name is matched without regard to case or braces.
  std::string outra = conexao_;
  outra.replace(outra.find("{Converte TSQL Teste}"), 21, "converte tsql teste");
  auto d = dao::servidor::Conectar(outra);
  EXPECT_NE(c, d);
  teste::LimparLotes(base_);
  c->Executar("CREATE TABLE T (A INT)");
  d->Executar(" SELECT * FROM T \r\n");
  teste::ExecutarNoServidor(base_, "INSERT INTO T VALUES (1)");
  EXPECT_EQ(teste::LotesRecebidos(base_),
            (std::vector<std::string>{"CREATE TABLE T (A INT)", " SELECT * FROM T \r\n"}));
  teste::LimparLotes(base_);
  EXPECT_TRUE(teste::LotesRecebidos(base_).empty());
  // A dropped database starts again empty, for pooled connections too.
  teste::ApagarBaseServidor(base_);
  teste::ConexaoServidorTeste(base_);
  EXPECT_TRUE(c->Tabelas().empty());
  // A wrong password is refused.
  std::string errada = conexao_;
  errada.replace(errada.find("PWD=") + 4, 1, "x");
  try {
    dao::servidor::Conectar(errada);
    ADD_FAILURE() << "connected with a wrong password";
  } catch (const plataforma::Erro& e) {
    EXPECT_EQ(e.Numero, dao::kErroODBC);
    EXPECT_EQ(dao::ListaDeErrosDoMotor()[0].Number, 18456);
  }
}

}  // namespace
