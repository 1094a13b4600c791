// The server connection through unixODBC, exercised for real with the SQLite
// ODBC driver ("SQLite3"), and the driver registry and pool in front of it.
#include "engine/odbc/conexao_odbc.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include "engine/dao.h"
#include "engine/odbc/odbc.h"
#include "engine/servidor.h"
#include "platform/erro.h"
#include "tests/support/ajudas.h"
#include "tests/support/pasta_temporaria.h"

namespace dao {
std::vector<ErroDoMotor>& ListaDeErrosDoMotor();
}

namespace {

using dao::servidor::Conectar;
using dao::servidor::Resultado;

class ConexaoODBC : public ::testing::Test {
 protected:
  void SetUp() override { conexao_ = "ODBC;DRIVER=SQLite3;Database=" + pasta_.Arquivo("base.db"); }
  void TearDown() override { dao::servidor::FecharConexoes(); }

  Resultado Rodar(const std::string& lote, const std::vector<dao::Valor>& p = {}) {
    return Conectar(conexao_)->Executar(lote, p, 5);
  }
  // The engine's error list after a batch that must fail.
  std::vector<dao::ErroDoMotor> Erros(const std::string& lote) {
    try {
      Rodar(lote);
    } catch (const plataforma::Erro& e) {
      EXPECT_EQ(e.Numero, dao::kErroODBC);
      return dao::ListaDeErrosDoMotor();
    }
    ADD_FAILURE() << "no failure: " << lote;
    return {};
  }

  teste::PastaTemporaria pasta_;
  std::string conexao_;
};

TEST_F(ConexaoODBC, RodaComandosELeOResultado) {
  Rodar("CREATE TABLE TABELA_PRO (CODIGO INT, NCM NVARCHAR(10), PRECO FLOAT, OBS TEXT)");
  Rodar("INSERT INTO TABELA_PRO VALUES (1, '8517', 12.5, NULL)");
  Rodar("INSERT INTO TABELA_PRO VALUES (2, 'Ação', 3, 'x')");
  Resultado r = Rodar("UPDATE TABELA_PRO SET PRECO = PRECO * 2");
  EXPECT_EQ(r.linhasAfetadas, 2);
  EXPECT_FALSE(r.TemColunas());
  r = Rodar("UPDATE TABELA_PRO SET PRECO = 0 WHERE CODIGO = 99");
  EXPECT_EQ(r.linhasAfetadas, 0) << "no row changed is no failure";

  r = Rodar("SELECT CODIGO, NCM, PRECO, OBS FROM TABELA_PRO ORDER BY CODIGO");
  ASSERT_EQ(r.colunas.size(), 4u);
  EXPECT_EQ(r.colunas[0].nome, "CODIGO");
  EXPECT_EQ(r.colunas[0].tipo, dao::dbLong);
  EXPECT_EQ(r.colunas[1].tipo, dao::dbText);
  EXPECT_EQ(r.colunas[1].tamanho, 10);
  EXPECT_EQ(r.colunas[2].tipo, dao::dbDouble);
  EXPECT_EQ(r.colunas[3].tipo, dao::dbMemo);
  ASSERT_EQ(r.linhas.size(), 2u);
  EXPECT_EQ(r.linhas[0][0], dao::Valor(1));
  EXPECT_EQ(r.linhas[0][1], dao::Valor("8517"));
  EXPECT_EQ(r.linhas[0][2], dao::Valor(25.0));
  EXPECT_TRUE(r.linhas[0][3].EhNulo());
  EXPECT_EQ(r.linhas[1][1], dao::Valor("Ação")) << "UTF-8 both ways";
}

TEST_F(ConexaoODBC, ParametrosLigadosEmOrdem) {
  Rodar("CREATE TABLE T (A INT, B NVARCHAR(20), C FLOAT, D INT)");
  Rodar("INSERT INTO T (A, B, C, D) VALUES (?, ?, ?, ?)",
        {dao::Valor(7), dao::Valor("O'Brien; DROP TABLE T"), dao::Valor(1.25), dao::Valor()});
  Resultado r = Rodar("SELECT B, C, D FROM T WHERE A = ?", {dao::Valor(7)});
  ASSERT_EQ(r.linhas.size(), 1u);
  EXPECT_EQ(r.linhas[0][0], dao::Valor("O'Brien; DROP TABLE T"));
  EXPECT_EQ(r.linhas[0][1], dao::Valor(1.25));
  EXPECT_TRUE(r.linhas[0][2].EhNulo());
}

TEST_F(ConexaoODBC, FalhasTrazemPrimeiroOErroNativoDoDriver) {
  std::vector<dao::ErroDoMotor> e = Erros("SELECT * FROM TABELA_X");
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].Number, 1);  // SQLITE_ERROR, the driver's native code
  EXPECT_EQ(e[0].Description, "no such table: TABELA_X (1)");
  EXPECT_EQ(e[1].Number, dao::kErroODBC);
  EXPECT_EQ(e[1].Description, "Falha na chamada ODBC.");

  // This driver refuses a batch of several statements as a whole: nothing of
  // it runs, and the refusal is the error.
  Rodar("CREATE TABLE T (A INT)");
  e = Erros("INSERT INTO T VALUES (1); INSERT INTO T VALUES (2)");
  ASSERT_FALSE(e.empty());
  EXPECT_EQ(e[0].Description, "only one SQL statement allowed");
  EXPECT_TRUE(Rodar("SELECT * FROM T").linhas.empty());
}

TEST_F(ConexaoODBC, CatalogoDeTabelasColunasEIndices) {
  Rodar(
      "CREATE TABLE TABELA_A (CODIGO INTEGER PRIMARY KEY, NOME NVARCHAR(30) NOT NULL, "
      "UF NVARCHAR(2))");
  Rodar("CREATE UNIQUE INDEX IX_NOME ON TABELA_A (NOME, UF)");
  Rodar("CREATE TABLE TABELA_B (X INT)");
  auto c = Conectar(conexao_);
  EXPECT_EQ(c->Tabelas(), (std::vector<std::string>{"TABELA_A", "TABELA_B"}));
  auto colunas = c->Colunas("TABELA_A");
  ASSERT_EQ(colunas.size(), 3u);
  EXPECT_EQ(colunas[1].nome, "NOME");
  EXPECT_EQ(colunas[1].tipo, dao::dbText);
  EXPECT_EQ(colunas[1].tamanho, 30);
  EXPECT_FALSE(colunas[1].anulavel);
  EXPECT_TRUE(colunas[2].anulavel);
  EXPECT_TRUE(c->Colunas("TABELA_NADA").empty());
  bool achou = false;
  for (const auto& i : c->Indices("TABELA_A")) {
    if (i.nome != "IX_NOME") continue;
    achou = true;
    EXPECT_TRUE(i.unico);
    EXPECT_EQ(i.campos, (std::vector<std::string>{"NOME", "UF"}));
  }
  EXPECT_TRUE(achou);
}

TEST_F(ConexaoODBC, PoolDaUmaConexaoPorCadeiaDeConexao) {
  auto a = Conectar(conexao_);
  EXPECT_EQ(a, Conectar(conexao_));
  EXPECT_EQ(a, Conectar(conexao_.substr(5))) << "the leading ODBC; is not part of the key";
  EXPECT_NE(a, Conectar(conexao_ + ";Timeout=1000"));
  dao::servidor::FecharConexoes();
  EXPECT_NE(a, Conectar(conexao_));
}

TEST_F(ConexaoODBC, FalhasAoConectarNaoMostramACadeiaDeConexao) {
  // A DSN that does not exist, and the default FreeTDS driver towards a port
  // where nothing listens.
  for (std::string s : {std::string("ODBC;DSN=ConverteNaoExiste;UID=sa;PWD=segredo123"),
                        std::string("ODBC;SERVER=127.0.0.1;PORT=1;UID=sa;PWD=segredo123;"
                                    "DATABASE=X;LoginTimeout=2")}) {
    try {
      Conectar(s);
      ADD_FAILURE() << "connected: " << dao::servidor::SemSenha(s);
    } catch (const plataforma::Erro& e) {
      EXPECT_EQ(e.Numero, dao::kErroODBC);
      const auto& lista = dao::ListaDeErrosDoMotor();
      ASSERT_GE(lista.size(), 2u);
      for (const auto& x : lista) EXPECT_EQ(x.Description.find("segredo123"), std::string::npos);
    }
  }
}

TEST(TextoDeConexao, FreeTDSEODriverPadraoEmUTF8ETDS74) {
  struct {
    const char* entrada;
    const char* esperado;
  } casos[] = {
      {"SERVER=s;UID=u;PWD=p;DATABASE=d",
       "DRIVER={FreeTDS};SERVER=s;UID=u;PWD=p;DATABASE=d;ClientCharset=UTF-8;TDS_Version=7.4"},
      {"DRIVER={FreeTDS};SERVER=s",
       "DRIVER={FreeTDS};SERVER=s;ClientCharset=UTF-8;TDS_Version=7.4"},
      {"DRIVER=freetds;SERVER=s;ClientCharset=ISO-8859-1;tds_version=7.1",
       "DRIVER=freetds;SERVER=s;ClientCharset=ISO-8859-1;tds_version=7.1"},
      {"DRIVER=/usr/lib/odbc/libtdsodbc.so;SERVER=s;",
       "DRIVER=/usr/lib/odbc/libtdsodbc.so;SERVER=s;ClientCharset=UTF-8;TDS_Version=7.4"},
      {"DRIVER={FreeTDS};SERVER=s;PWD={a}}b};ClientCharset=UTF-8;TDS_Version=7.4",
       "DRIVER={FreeTDS};SERVER=s;PWD=a}b;ClientCharset=UTF-8;TDS_Version=7.4"},
      {"DRIVER={FreeTDS};PWD={a;b};ClientCharset=UTF-8;TDS_Version=7.4",
       "DRIVER={FreeTDS};PWD={a;b};ClientCharset=UTF-8;TDS_Version=7.4"},
      {"DRIVER={FreeTDS};PWD=Seña;ClientCharset=UTF-8;TDS_Version=7.4",
       "DRIVER={FreeTDS};PWD=Se\xF1"
       "a;ClientCharset=UTF-8;TDS_Version=7.4"},
      {"DRIVER={FreeTDS};PWD=S€;ClientCharset=UTF-8;TDS_Version=7.4",
       "DRIVER={FreeTDS};PWD=S€;ClientCharset=UTF-8;TDS_Version=7.4"},
      {"DSN=erp;UID=u", "DSN=erp;UID=u"},
      {"DRIVER=SQLite3;Database=x", "DRIVER=SQLite3;Database=x"},
  };
  for (const auto& c : casos)
    EXPECT_EQ(dao::servidor::TextoDeConexao(c.entrada), c.esperado) << c.entrada;
}

TEST(ErroDoDiagnostico, MensagensInformativasFicamDeForaETempoEsgotadoTemNome) {
  struct {
    const char* estado;
    int32_t nativo;
    const char* texto;
    std::optional<dao::ErroDoMotor> esperado;
  } casos[] = {
      {"01000", 5701, "[FreeTDS][SQL Server]Changed database context to 'erp'.", std::nullopt},
      {"01000", 5703, "[FreeTDS][SQL Server]Changed language setting to us_english.", std::nullopt},
      {"01004", 0, "String data, right truncated", std::nullopt},
      {"42S02", 208, "[FreeTDS][SQL Server]Invalid object name 'TABELA_X'.",
       dao::ErroDoMotor{208, "Invalid object name 'TABELA_X'."}},
      {"23000", 2601, "[FreeTDS][SQL Server]Cannot insert duplicate key row",
       dao::ErroDoMotor{2601, "Cannot insert duplicate key row"}},
      {"HYT00", 0, "[FreeTDS][SQL Server]Timeout expired",
       dao::ErroDoMotor{0, "Query timeout expired"}},
      {"08S01", 20004, "[FreeTDS][SQL Server]Read from the server failed",
       dao::ErroDoMotor{10054, "Read from the server failed"}},
      // FreeTDS reports a socket that died under a batch as information.
      {"01000", 20017, "[FreeTDS][SQL Server]Unexpected EOF from the server",
       dao::ErroDoMotor{10054, "Unexpected EOF from the server"}},
  };
  for (const auto& c : casos) {
    auto r = dao::servidor::ErroDoDiagnostico(c.estado, c.nativo, c.texto);
    ASSERT_EQ(r.has_value(), c.esperado.has_value()) << c.estado << " " << c.nativo;
    if (!r) continue;
    EXPECT_EQ(r->Number, c.esperado->Number) << c.texto;
    EXPECT_EQ(r->Description, c.esperado->Description) << c.texto;
  }
}

// An in-process driver registered by name is found by the DRIVER= of a
// connect string without regard to case or braces, and receives the string
// without its "ODBC;".
class ConexaoNula : public dao::servidor::Conexao {
 public:
  explicit ConexaoNula(std::string s) : recebida(std::move(s)) {}
  Resultado Executar(const std::string&, const std::vector<dao::Valor>&, int32_t) override {
    return {};
  }
  std::vector<std::string> Tabelas() override { return {}; }
  std::vector<dao::servidor::Coluna> Colunas(const std::string&) override { return {}; }
  std::vector<dao::servidor::Indice> Indices(const std::string&) override { return {}; }
  std::string recebida;
};

TEST(CadastroDeDrivers, DriverNomeadoNaCadeiaAtendeAConexao) {
  int chamadas = 0;
  dao::servidor::RegistrarDriver("Driver De Teste", [&](const std::string& s) {
    ++chamadas;
    return std::make_shared<ConexaoNula>(s);
  });
  for (const char* s :
       {"ODBC;DRIVER={Driver De Teste};DATABASE=a", "odbc;driver=driver de teste;DATABASE=b",
        "DRIVER= {DRIVER DE TESTE} ;DATABASE=c"}) {
    auto c = std::dynamic_pointer_cast<ConexaoNula>(Conectar(s));
    ASSERT_TRUE(c) << s;
    EXPECT_EQ(c->recebida.rfind("ODBC;", 0), std::string::npos) << s;
    EXPECT_EQ(c->recebida.rfind("odbc;", 0), std::string::npos) << s;
  }
  EXPECT_EQ(chamadas, 3);
  Conectar("ODBC;DRIVER={Driver De Teste};DATABASE=a");
  EXPECT_EQ(chamadas, 3) << "pooled";
  dao::servidor::FecharConexoes();
}

TEST(CadastroDeDrivers, OutrosDriversVaoAoPadraoESemPadraoFalhamCom3146) {
  std::string recebida;
  dao::servidor::RegistrarDriverPadrao([&](const std::string& s) {
    recebida = s;
    return std::make_shared<ConexaoNula>(s);
  });
  EXPECT_TRUE(std::dynamic_pointer_cast<ConexaoNula>(Conectar("ODBC;DRIVER={Outro};DATABASE=p")));
  EXPECT_EQ(recebida, "DRIVER={Outro};DATABASE=p");
  dao::servidor::RegistrarDriverPadrao(nullptr);
  EXPECT_EQ(teste::NumeroDoErro([] { Conectar("ODBC;DRIVER={Outro};DATABASE=q"); }), 3146);
  dao::servidor::RegistrarOdbcComoPadrao();
  dao::servidor::FecharConexoes();
}

TEST(ParametrosDeConexao, ChavesSemDistinguirMaiusculasESenhaOculta) {
  const std::string s =
      "ODBC;DRIVER={SQL Server};SERVER=srv\\inst;uid=sa;Pwd={a;b}}c};DATABASE=erp";
  EXPECT_EQ(dao::servidor::ParametroConexao(s, "driver"), "SQL Server");
  EXPECT_EQ(dao::servidor::ParametroConexao(s, "SERVER"), "srv\\inst");
  EXPECT_EQ(dao::servidor::ParametroConexao(s, "UID"), "sa");
  EXPECT_EQ(dao::servidor::ParametroConexao(s, "PWD"), "a;b}c");
  EXPECT_EQ(dao::servidor::ParametroConexao(s, "DATABASE"), "erp");
  EXPECT_EQ(dao::servidor::ParametroConexao(s, "DSN"), "");
  EXPECT_EQ(dao::servidor::SemSenha(s),
            "ODBC;DRIVER={SQL Server};SERVER=srv\\inst;uid=sa;Pwd=***;DATABASE=erp");
  EXPECT_EQ(dao::servidor::SemSenha("ODBC;PWD=x"), "ODBC;PWD=***");
  EXPECT_EQ(dao::servidor::SemSenha("ODBC;DSN=a"), "ODBC;DSN=a");
}

}  // namespace
