// A column has one engine type whichever way it is reached: the engine's own
// ODBC connection over FreeTDS to the endpoint reads the same fields, and the
// same result-set columns, as the in-process driver reads from the server.
#include <memory>
#include <string>

#include "engine/servidor.h"
#include "gtest/gtest.h"
#include "tests/support/servidor_tsql.h"
#include "tests/support/tds_servidor.h"

namespace {

constexpr const char* kSenha = "s3nh@Tipos";
constexpr const char* kBase = "tds_tipos";

// The in-process connection supplies the expected columns. The network connection is then asked
// twice, once for the table's fields and once for the columns of a query, and both answers are
// compared with them position by position.
TEST(TdsTipos, ARedeEODriverEmProcessoDaoAsMesmasColunasAoMotor) {
  teste::ApagarBaseServidor(kBase);
  teste::OpcoesTDS o;
  o.senha = kSenha;
  teste::ServidorTDS servidor(o);
  teste::ExecutarNoServidor(
      kBase,
      "CREATE TABLE tipos (i INT IDENTITY(1,1) NOT NULL, si SMALLINT, ti TINYINT, bi BIGINT, "
      "b BIT, fl FLOAT, r REAL, m MONEY, sm SMALLMONEY, d DECIMAL(12,3), n NUMERIC(5,0), "
      "dt DATETIME, sd SMALLDATETIME, dd DATE, d2 DATETIME2, vc VARCHAR(30), vl VARCHAR(300), "
      "vx VARCHAR(MAX), nv NVARCHAR(30) NOT NULL, nx NVARCHAR(MAX), c CHAR(4), nc NCHAR(3), "
      "tx TEXT, ntx NTEXT, vb VARBINARY(10), vbx VARBINARY(MAX), g UNIQUEIDENTIFIER)");
  auto local = dao::servidor::Conectar(teste::ConexaoServidorTeste(kBase, kSenha));
  auto rede = dao::servidor::Conectar(servidor.ConexaoODBC(teste::kDriverFreeTDS, kBase));

  std::vector<dao::servidor::Coluna> esperadas = local->Colunas("tipos");
  std::vector<dao::servidor::Coluna> campos = rede->Colunas("tipos");
  // The loop below indexes three lists with the same k, so a difference in size must stop the test
  // here.
  ASSERT_EQ(campos.size(), esperadas.size());
  // The table has no rows; only the column descriptions are under test. SELECT * returns columns
  // in table order, which keeps index k aligned.
  dao::servidor::Resultado conjunto = rede->Executar("SELECT * FROM tipos");
  ASSERT_EQ(conjunto.colunas.size(), esperadas.size());
  for (size_t k = 0; k < esperadas.size(); ++k) {
    const dao::servidor::Coluna& e = esperadas[k];
    for (const dao::servidor::Coluna* c : {&campos[k], &conjunto.colunas[k]}) {
      const char* via = c == &campos[k] ? "SQLColumns" : "result set";
      EXPECT_EQ(c->nome, e.nome) << via;
      EXPECT_EQ(c->tipo, e.tipo) << e.nome << " " << e.tipoServidor << " by " << via;
      EXPECT_EQ(c->tamanho, e.tamanho) << e.nome << " " << e.tipoServidor << " by " << via;
    }
    // Nullability is compared for the field list only, not for the result set.
    EXPECT_EQ(campos[k].anulavel, e.anulavel) << e.nome;
  }
  // Connections are closed before the database they use is deleted.
  dao::servidor::FecharConexoes();
  teste::ApagarBaseServidor(kBase);
}

}  // namespace
