// The TDS endpoint as FreeTDS's ODBC driver sees it, through unixODBC over a
// real socket: login, batches, types, parameters, the catalogue calls,
// attention, sessions and the fault hooks.
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/ajudas.h"
#include "tests/support/servidor_tsql.h"
#include "tests/support/tds_servidor.h"

namespace {

constexpr const char* kSenha = "s3nh@Rede";
constexpr const char* kNulo = "<NULL>";

// One ODBC connection with the few calls the tests need; failures are kept
// as "native:text" lines.
class Odbc {
 public:
  Odbc() {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
  }
  ~Odbc() {
    if (st_) SQLFreeHandle(SQL_HANDLE_STMT, st_);
    if (conectado_) SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }

  bool Conectar(const std::string& conexao, int timeoutLogin = 5) {
    SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(timeoutLogin)), 0);
    std::string c = conexao.rfind("ODBC;", 0) == 0 ? conexao.substr(5) : conexao;
    SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(c.data()), SQL_NTS,
                                    nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    Diag(SQL_HANDLE_DBC, dbc_);
    conectado_ = SQL_SUCCEEDED(rc);
    if (conectado_) SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st_);
    return conectado_;
  }

  SQLHSTMT st() { return st_; }

  // Runs `sql`; false on SQL_ERROR. The diagnostics are in Erros().
  bool Exec(const std::string& sql) {
    SQLFreeStmt(st_, SQL_CLOSE);
    SQLRETURN rc =
        SQLExecDirect(st_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
    Diag(SQL_HANDLE_STMT, st_);
    return rc != SQL_ERROR;
  }

  // The rows of the current result set, every column as text.
  std::vector<std::vector<std::string>> Linhas() {
    std::vector<std::vector<std::string>> r;
    SQLSMALLINT n = 0;
    SQLNumResultCols(st_, &n);
    while (SQL_SUCCEEDED(SQLFetch(st_))) {
      std::vector<std::string> linha;
      for (SQLUSMALLINT c = 1; c <= n; ++c) linha.push_back(Texto(c));
      r.push_back(linha);
    }
    return r;
  }

  std::string Texto(SQLUSMALLINT c) {
    std::string s;
    char buf[512];
    SQLLEN ind = 0;
    for (;;) {
      SQLRETURN rc = SQLGetData(st_, c, SQL_C_CHAR, buf, sizeof buf, &ind);
      if (rc == SQL_NO_DATA) break;
      if (!SQL_SUCCEEDED(rc)) return "<erro>";
      if (ind == SQL_NULL_DATA) return kNulo;
      s += std::string(buf, ind == SQL_NO_TOTAL || ind >= static_cast<SQLLEN>(sizeof buf)
                                ? sizeof buf - 1
                                : static_cast<size_t>(ind));
      if (rc == SQL_SUCCESS) break;
    }
    return s;
  }

  int64_t Contagem() {
    SQLLEN n = -2;
    SQLRowCount(st_, &n);
    return n;
  }
  bool Mais() {
    SQLRETURN rc = SQLMoreResults(st_);
    Diag(SQL_HANDLE_STMT, st_);
    return rc != SQL_NO_DATA;
  }
  SQLSMALLINT Colunas() {
    SQLSMALLINT n = 0;
    SQLNumResultCols(st_, &n);
    return n;
  }

  const std::vector<std::string>& Erros() const { return erros_; }
  // The SQLSTATEs of the diagnostics, blank between.
  std::string Estado() const { return estado_; }

 private:
  void Diag(SQLSMALLINT tipo, SQLHANDLE h) {
    erros_.clear();
    estado_.clear();
    for (SQLSMALLINT i = 1;; ++i) {
      SQLCHAR estado[6], msg[1024];
      SQLINTEGER nativo = 0;
      SQLSMALLINT n = 0;
      if (!SQL_SUCCEEDED(SQLGetDiagRec(tipo, h, i, estado, &nativo, msg, sizeof msg, &n))) break;
      estado_ += (estado_.empty() ? "" : " ") + std::string(reinterpret_cast<char*>(estado));
      std::string texto = reinterpret_cast<char*>(msg);
      // FreeTDS prefixes its texts with "[FreeTDS][SQL Server]".
      size_t p = texto.rfind(']');
      if (p != std::string::npos) texto = texto.substr(p + 1);
      erros_.push_back(std::to_string(nativo) + ":" + texto);
    }
  }

  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  SQLHSTMT st_ = SQL_NULL_HSTMT;
  bool conectado_ = false;
  std::vector<std::string> erros_;
  std::string estado_;
};

class TdsOdbc : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = std::string("tds_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    teste::ApagarBaseServidor(base_);
    teste::OpcoesTDS o;
    o.senha = kSenha;
    o.banco = base_;
    servidor_ = std::make_unique<teste::ServidorTDS>(o);
  }
  void TearDown() override {
    servidor_.reset();
    teste::ApagarBaseServidor(base_);
  }

  std::string Conexao() const { return servidor_->ConexaoODBC(teste::kDriverFreeTDS, base_); }

  std::unique_ptr<Odbc> Ligar() {
    auto c = std::make_unique<Odbc>();
    EXPECT_TRUE(c->Conectar(Conexao())) << ::testing::PrintToString(c->Erros());
    return c;
  }

  std::string base_;
  std::unique_ptr<teste::ServidorTDS> servidor_;
};

TEST_F(TdsOdbc, LoginConfereUsuarioESenha) {
  struct Caso {
    const char* nome;
    std::string de, para;
    bool aceito;
    const char* erro;
  } casos[] = {
      {"good login", "", "", true, ""},
      {"user in another case", "UID=sa", "UID=SA", true, ""},
      {"wrong password", kSenha, "errada", false, "18456:Login failed for user 'sa'."},
      {"wrong user", "UID=sa", "UID=fulano", false, "18456:Login failed for user 'fulano'."},
      // SQL Server 4060: a database the server does not have is not created.
      {"unknown database", "DATABASE=" + base_, "DATABASE=nao_existe", false,
       "4060:Cannot open database \"nao_existe\" requested by the login. The login failed."},
      // No encryption is offered: a client that would use it goes on in the
      // clear, one that requires it is refused.
      {"encryption requested", "UTF-8", "UTF-8;Encryption=request", true, ""},
      {"encryption required", "UTF-8", "UTF-8;Encryption=require", false, ""},
  };
  for (const Caso& c : casos) {
    std::string s = Conexao();
    if (!c.de.empty()) s.replace(s.find(c.de), c.de.size(), c.para);
    Odbc o;
    EXPECT_EQ(o.Conectar(s), c.aceito) << c.nome;
    if (!c.aceito) {
      ASSERT_FALSE(o.Erros().empty()) << c.nome;
      if (*c.erro) {
        EXPECT_NE(std::find(o.Erros().begin(), o.Erros().end(), c.erro), o.Erros().end())
            << c.nome << ": " << ::testing::PrintToString(o.Erros());
      }
    }
  }
}

TEST_F(TdsOdbc, LoginUsaABaseQueOClienteNomeou) {
  auto c = Ligar();
  ASSERT_TRUE(c->Exec("CREATE TABLE aqui (x INT)"));
  EXPECT_EQ(teste::ExecutarNoServidor(base_, "SELECT COUNT(*) FROM aqui").linhas.size(), 1u);
  // SQL Server 911: USE of a database the server does not have.
  EXPECT_FALSE(c->Exec("USE nao_existe"));
  ASSERT_FALSE(c->Erros().empty());
  EXPECT_EQ(c->Erros()[0],
            "911:Database 'nao_existe' does not exist. Make sure that the name is entered "
            "correctly.");
  EXPECT_FALSE(teste::ExisteBaseServidor("nao_existe"));
}

TEST_F(TdsOdbc, LoteRespondeCadaComandoEmOrdem) {
  auto c = Ligar();
  ASSERT_TRUE(c->Exec("CREATE TABLE t (id INT PRIMARY KEY, nome NVARCHAR(20))"));
  ASSERT_TRUE(
      c->Exec("INSERT INTO t VALUES (1, N'um'); INSERT INTO t VALUES (2, N'dois');\n"
              "SELECT id, nome FROM t ORDER BY id;\n"
              "UPDATE t SET nome = N'x' WHERE id > 5;\n"
              "SELECT COUNT(*) AS n FROM t"))
      << ::testing::PrintToString(c->Erros());
  EXPECT_EQ(c->Colunas(), 0);
  EXPECT_EQ(c->Contagem(), 1);
  ASSERT_TRUE(c->Mais());
  EXPECT_EQ(c->Contagem(), 1);
  ASSERT_TRUE(c->Mais());
  EXPECT_EQ(c->Linhas(), (std::vector<std::vector<std::string>>{{"1", "um"}, {"2", "dois"}}));
  ASSERT_TRUE(c->Mais());
  EXPECT_EQ(c->Contagem(), 0);
  ASSERT_TRUE(c->Mais());
  EXPECT_EQ(c->Linhas(), (std::vector<std::vector<std::string>>{{"2"}}));
  EXPECT_FALSE(c->Mais());
}

TEST_F(TdsOdbc, ErrosTrazemNumeroETextoEOLoteSegueAposErroDeComando) {
  auto c = Ligar();
  ASSERT_TRUE(c->Exec("CREATE TABLE t (id INT CONSTRAINT PK_t PRIMARY KEY)"));
  // A duplicate key ends its statement only: the batch goes on. The driver
  // gives the first row count, then the error as the next result.
  EXPECT_TRUE(
      c->Exec("INSERT INTO t VALUES (1)\nINSERT INTO t VALUES (1)\nINSERT INTO t VALUES (2)"));
  EXPECT_EQ(c->Contagem(), 1);
  EXPECT_FALSE(c->Mais() && c->Erros().empty());
  ASSERT_FALSE(c->Erros().empty());
  EXPECT_EQ(
      c->Erros()[0],
      "2627:Violation of PRIMARY KEY constraint 'PK_t'. Cannot insert duplicate key in object "
      "'dbo.t'. The duplicate key value is (1).");
  while (c->Mais()) {
  }
  EXPECT_EQ(teste::ExecutarNoServidor(base_, "SELECT COUNT(*) FROM t").linhas[0][0].ComoTexto(),
            "2");
  EXPECT_FALSE(c->Exec("SELECT * FROM nada"));
  EXPECT_EQ(c->Erros(), std::vector<std::string>{"208:Invalid object name 'nada'."});
  EXPECT_EQ(c->Estado(), "42S02");
  EXPECT_FALSE(c->Exec("SELEC 1"));
  ASSERT_FALSE(c->Erros().empty());
  EXPECT_EQ(c->Erros()[0], "102:Incorrect syntax near 'SELEC'.");
}

TEST_F(TdsOdbc, TodoTipoVaiEVoltaComNulos) {
  auto c = Ligar();
  ASSERT_TRUE(c->Exec("SET LANGUAGE us_english"));
  ASSERT_TRUE(
      c->Exec("CREATE TABLE tipos (i INT, si SMALLINT, ti TINYINT, bi BIGINT, b BIT, fl FLOAT, "
              "r REAL, m MONEY, d DECIMAL(12,3), n NUMERIC(5,0), dt DATETIME, sd SMALLDATETIME, "
              "dd DATE, vc VARCHAR(30), nv NVARCHAR(30), c CHAR(4), nc NCHAR(3), tx TEXT, "
              "ntx NTEXT, vb VARBINARY(10), vm NVARCHAR(MAX), g UNIQUEIDENTIFIER)"))
      << ::testing::PrintToString(c->Erros());
  ASSERT_TRUE(c->Exec(
      "INSERT INTO tipos VALUES (-2147483648, -32768, 255, 1234567890123, 1, -1234.5, "
      "2.5, -922337203685477.5808, -123456789.125, 99999, '2024-02-29 23:59:59.997', "
      "'2024-03-01 10:31', '1899-12-30', 'ação é º €', N'ação é º € 中', 'ab', N'çã', "
      "'texto ç€', N'ntexto ç€ 中', NULL, N'grande ção', '6F9619FF-8B86-D011-B42D-00C04FC964FF')"))
      << ::testing::PrintToString(c->Erros());
  ASSERT_TRUE(c->Exec("INSERT INTO tipos (i) VALUES (NULL)"));
  ASSERT_TRUE(c->Exec("SELECT * FROM tipos ORDER BY si"));
  auto linhas = c->Linhas();
  ASSERT_EQ(linhas.size(), 2u);
  std::vector<std::string> esperado = {"-2147483648",
                                       "-32768",
                                       "255",
                                       "1234567890123",
                                       "1",
                                       "-1234.5",
                                       "2.5",
                                       "-922337203685477.5808",
                                       "-123456789.125",
                                       "99999",
                                       "2024-02-29 23:59:59.997",
                                       "2024-03-01 10:31:00",
                                       "1899-12-30",
                                       "ação é º €",
                                       "ação é º € 中",
                                       "ab  ",
                                       "çã ",
                                       "texto ç€",
                                       "ntexto ç€ 中",
                                       kNulo,  // varbinary: see the parameters' test
                                       "grande ção",
                                       "6F9619FF-8B86-D011-B42D-00C04FC964FF"};
  ASSERT_EQ(linhas[1].size(), esperado.size());
  for (size_t i = 0; i < esperado.size(); ++i) {
    EXPECT_EQ(linhas[1][i], esperado[i]) << "column " << i;
    EXPECT_EQ(linhas[0][i], kNulo) << "column " << i;
  }
}

TEST_F(TdsOdbc, ParametrosLigadosChegamComTipoEExatos) {
  auto c = Ligar();
  ASSERT_TRUE(
      c->Exec("CREATE TABLE p (i INT, f FLOAT, t NVARCHAR(40), v VARCHAR(40), "
              "d DATETIME, n INT, b VARBINARY(8))"));
  SQLHSTMT st = c->st();
  SQLBIGINT i = 42;
  double f = -0.125;
  std::string t = "ação ç º € 中", v = "é€º";
  SQL_TIMESTAMP_STRUCT d{2024, 12, 31, 23, 58, 7, 0};
  SQLLEN lt = static_cast<SQLLEN>(t.size()), lv = static_cast<SQLLEN>(v.size()),
         nulo = SQL_NULL_DATA;
  SQLINTEGER qualquer = 0;
  unsigned char bytes[3] = {0x00, 0xFF, 0x41};
  SQLLEN lb = 3;
  SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 19, 0, &i, 0, nullptr);
  SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &f, 0, nullptr);
  SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_WVARCHAR, 40, 0, t.data(), lt, &lt);
  SQLBindParameter(st, 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, v.data(), lv, &lv);
  SQLBindParameter(st, 5, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &d,
                   sizeof d, nullptr);
  SQLBindParameter(st, 6, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &qualquer, 0, &nulo);
  SQLBindParameter(st, 7, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 8, 0, bytes, 3, &lb);
  // Executed directly (sp_executesql), then prepared and executed twice.
  ASSERT_TRUE(c->Exec("INSERT INTO p VALUES (?, ?, ?, ?, ?, ?, ?)"))
      << ::testing::PrintToString(c->Erros());
  std::string sql = "INSERT INTO p VALUES (?, ?, ?, ?, ?, ?, ?)";
  ASSERT_TRUE(SQL_SUCCEEDED(SQLPrepare(st, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS)));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(st)));
  i = 43;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(st)));
  SQLFreeStmt(st, SQL_RESET_PARAMS);
  ASSERT_TRUE(c->Exec("SELECT i, f, t, v, CONVERT(VARCHAR(30), d, 121), n, b FROM p ORDER BY i"));
  auto linhas = c->Linhas();
  ASSERT_EQ(linhas.size(), 3u);
  for (size_t k = 0; k < 3; ++k)
    EXPECT_EQ(linhas[k], (std::vector<std::string>{k < 2 ? "42" : "43", "-0.125", t, v,
                                                   "2024-12-31 23:58:07.000", kNulo, "00ff41"}))
        << "row " << k;
}

TEST_F(TdsOdbc, ComandoComParametrosQueFalhaTrazOErroDoServidor) {
  auto c = Ligar();
  ASSERT_TRUE(c->Exec("CREATE TABLE k (id INT CONSTRAINT pk_k PRIMARY KEY, nome NVARCHAR(5))"));
  SQLINTEGER id = 1;
  SQLBindParameter(c->st(), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &id, 0, nullptr);
  ASSERT_TRUE(c->Exec("INSERT INTO k (id) VALUES (?)")) << ::testing::PrintToString(c->Erros());
  EXPECT_FALSE(c->Exec("INSERT INTO k (id) VALUES (?)"));
  EXPECT_EQ(c->Erros(),
            std::vector<std::string>{"2627:Violation of PRIMARY KEY constraint 'pk_k'. Cannot "
                                     "insert duplicate key in object 'dbo.k'. The duplicate key "
                                     "value is (1)."});
  EXPECT_EQ(c->Estado().substr(0, 5), "23000");
  // A parameter the statement names but the call leaves out.
  SQLFreeStmt(c->st(), SQL_RESET_PARAMS);
  EXPECT_FALSE(c->Exec("EXEC sp_executesql N'SELECT @a', N'@a INT'"));
  ASSERT_FALSE(c->Erros().empty());
  EXPECT_EQ(c->Erros()[0].substr(0, 5), "8178:");
}

TEST_F(TdsOdbc, ChamadasDeCatalogoListamTabelasColunasChavesEIndices) {
  auto c = Ligar();
  ASSERT_TRUE(
      c->Exec("CREATE TABLE cat_produto (id INT IDENTITY(1,1) NOT NULL, "
              "descr NVARCHAR(50) NOT NULL, preco MONEY DEFAULT 0, cod VARCHAR(8), "
              "CONSTRAINT pk_produto PRIMARY KEY (id))"));
  ASSERT_TRUE(c->Exec("CREATE UNIQUE INDEX ix_descr ON cat_produto (descr, cod)"));
  ASSERT_TRUE(c->Exec("CREATE TABLE cat_outra (x INT)"));
  SQLHSTMT st = c->st();
  SQLCHAR tabela[] = "TABLE";
  SQLFreeStmt(st, SQL_CLOSE);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLTables(st, nullptr, 0, nullptr, 0, nullptr, 0, tabela, SQL_NTS)));
  auto t = c->Linhas();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0], (std::vector<std::string>{base_, "dbo", "cat_outra", "TABLE", kNulo}));
  EXPECT_EQ(t[1][2], "cat_produto");

  SQLCHAR nome[] = "cat_produto";
  SQLFreeStmt(st, SQL_CLOSE);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLColumns(st, nullptr, 0, nullptr, 0, nome, SQL_NTS, nullptr, 0)));
  auto cols = c->Linhas();
  ASSERT_EQ(cols.size(), 4u);
  struct Coluna {
    const char* nome;
    const char* tipoOdbc;
    const char* nomeTipo;
    const char* tamanho;
    const char* anulavel;
  } esperadas[] = {
      {"id", "4", "int identity", "10", "0"},
      {"descr", "-9", "nvarchar", "50", "0"},
      {"preco", "3", "money", "19", "1"},
      {"cod", "12", "varchar", "8", "1"},
  };
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(cols[k][3], esperadas[k].nome) << k;
    EXPECT_EQ(cols[k][4], esperadas[k].tipoOdbc) << esperadas[k].nome;
    EXPECT_EQ(cols[k][5], esperadas[k].nomeTipo) << esperadas[k].nome;
    EXPECT_EQ(cols[k][6], esperadas[k].tamanho) << esperadas[k].nome;
    EXPECT_EQ(cols[k][10], esperadas[k].anulavel) << esperadas[k].nome;
  }

  SQLFreeStmt(st, SQL_CLOSE);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLPrimaryKeys(st, nullptr, 0, nullptr, 0, nome, SQL_NTS)));
  auto pk = c->Linhas();
  ASSERT_EQ(pk.size(), 1u);
  EXPECT_EQ(pk[0][3], "id");
  EXPECT_EQ(pk[0][5], "pk_produto");

  SQLFreeStmt(st, SQL_CLOSE);
  ASSERT_TRUE(SQL_SUCCEEDED(
      SQLStatistics(st, nullptr, 0, nullptr, 0, nome, SQL_NTS, SQL_INDEX_ALL, SQL_QUICK)));
  std::vector<std::string> indices;
  for (auto& l : c->Linhas()) indices.push_back(l[5] + "/" + l[7] + "/" + l[8] + "/" + l[3]);
  EXPECT_EQ(indices, (std::vector<std::string>{
                         std::string(kNulo) + "/" + kNulo + "/" + kNulo + "/" + kNulo,
                         "pk_produto/1/id/0", "ix_descr/1/descr/0", "ix_descr/2/cod/0"}));
}

TEST_F(TdsOdbc, TempoEsgotadoMandaAtencaoEAConexaoContinuaUtil) {
  auto c = Ligar();
  ASSERT_TRUE(
      c->Exec("CREATE TABLE n (x INT); INSERT INTO n VALUES (1); INSERT INTO n VALUES (2);"
              "INSERT INTO n SELECT a.x FROM n a, n b, n c; INSERT INTO n SELECT a.x "
              "FROM n a, n b, n c"));
  struct Caso {
    const char* nome;
    int atrasoMs;
    const char* sql;
  } casos[] = {
      {"a server slow to answer", 5000, "SELECT 1"},
      {"a statement that runs long", 0, "SELECT COUNT(*) FROM n a, n b, n c, n d"},
  };
  for (const Caso& k : casos) {
    servidor_->Atraso(k.atrasoMs);
    SQLSetStmtAttr(c->st(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0);
    auto inicio = std::chrono::steady_clock::now();
    EXPECT_FALSE(c->Exec(k.sql)) << k.nome;
    auto passou = std::chrono::steady_clock::now() - inicio;
    EXPECT_EQ(c->Estado().substr(0, 5), "HYT00") << k.nome << ::testing::PrintToString(c->Erros());
    EXPECT_LT(passou, std::chrono::seconds(4)) << k.nome;
    servidor_->Atraso(0);
    SQLSetStmtAttr(c->st(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(0), 0);
    ASSERT_TRUE(c->Exec("SELECT 7")) << k.nome << ::testing::PrintToString(c->Erros());
    EXPECT_EQ(c->Linhas(), (std::vector<std::vector<std::string>>{{"7"}})) << k.nome;
  }
}

// Transactions and isolation between connections, as SQL Server's default
// READ COMMITTED gives them: an uncommitted write is seen only by a session
// at READ UNCOMMITTED; a READ COMMITTED reader and another writer wait for
// the transaction to end (1222 "Lock request time out period exceeded." once
// SET LOCK_TIMEOUT passes), and one session's ROLLBACK undoes only its own
// work, never what another session committed.
TEST_F(TdsOdbc, TransacoesIsoladasEntreConexoes) {
  auto a = Ligar();
  ASSERT_TRUE(a->Exec("CREATE TABLE iso (id INT PRIMARY KEY, v NVARCHAR(10))"));
  ASSERT_TRUE(a->Exec("INSERT INTO iso VALUES (1, 'LIMPO'); INSERT INTO iso VALUES (2, 'DOIS')"));
  ASSERT_TRUE(a->Exec("BEGIN TRAN; UPDATE iso SET v = 'SUJO' WHERE id = 1"));
  const std::vector<std::vector<std::string>> sujo{{"SUJO"}}, limpo{{"LIMPO"}};

  auto suja = Ligar();
  ASSERT_TRUE(suja->Exec("SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED"));
  ASSERT_TRUE(suja->Exec("SELECT v FROM iso WHERE id = 1"));
  EXPECT_EQ(suja->Linhas(), sujo);

  auto impaciente = Ligar();
  ASSERT_TRUE(impaciente->Exec("SET LOCK_TIMEOUT 150"));
  for (const char* sql :
       {"SELECT v FROM iso WHERE id = 1", "UPDATE iso SET v = 'X' WHERE id = 2"}) {
    EXPECT_FALSE(impaciente->Exec(sql)) << sql;
    EXPECT_EQ(impaciente->Erros(),
              (std::vector<std::string>{"1222:Lock request time out period exceeded."}))
        << sql;
  }
  ASSERT_TRUE(impaciente->Exec("SELECT 5")) << ::testing::PrintToString(impaciente->Erros());
  EXPECT_EQ(impaciente->Linhas(), (std::vector<std::vector<std::string>>{{"5"}}));

  // A reader and a writer wait; the writer's change, committed after the
  // ROLLBACK, stays.
  auto leitor = Ligar();
  auto escritor = Ligar();
  std::vector<std::vector<std::string>> lido;
  bool escrito = false;
  std::thread tl([&] {
    if (leitor->Exec("SELECT v FROM iso WHERE id = 1")) lido = leitor->Linhas();
  });
  std::thread te([&] { escrito = escritor->Exec("UPDATE iso SET v = 'NOVO' WHERE id = 2"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(lido.empty());
  ASSERT_TRUE(a->Exec("ROLLBACK TRAN"));
  tl.join();
  te.join();
  EXPECT_EQ(lido, limpo);
  EXPECT_TRUE(escrito) << ::testing::PrintToString(escritor->Erros());
  ASSERT_TRUE(a->Exec("SELECT v FROM iso ORDER BY id"));
  EXPECT_EQ(a->Linhas(), (std::vector<std::vector<std::string>>{{"LIMPO"}, {"NOVO"}}));

  // A connection dropped inside its transaction rolls it back and frees the
  // others.
  {
    auto perdida = Ligar();
    ASSERT_TRUE(perdida->Exec("BEGIN TRAN; DELETE FROM iso"));
  }
  ASSERT_TRUE(a->Exec("SELECT COUNT(*) FROM iso"));
  EXPECT_EQ(a->Linhas(), (std::vector<std::vector<std::string>>{{"2"}}));
}

// WAITFOR DELAY waits without holding up the other connections, and an
// ODBC time-out stops it; a time text that is none is 148.
TEST_F(TdsOdbc, WaitforDelayEsperaSemPrenderOsOutros) {
  auto a = Ligar();
  auto b = Ligar();
  bool feito = false;
  auto inicio = std::chrono::steady_clock::now();
  std::thread t([&] { feito = a->Exec("WAITFOR DELAY '00:00:00.400'; SELECT 1"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(b->Exec("SELECT 2"));
  EXPECT_EQ(b->Linhas(), (std::vector<std::vector<std::string>>{{"2"}}));
  t.join();
  EXPECT_TRUE(feito) << ::testing::PrintToString(a->Erros());
  EXPECT_GE(std::chrono::steady_clock::now() - inicio, std::chrono::milliseconds(400));

  SQLSetStmtAttr(b->st(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0);
  EXPECT_FALSE(b->Exec("WAITFOR DELAY '00:01'"));
  EXPECT_EQ(b->Estado().substr(0, 5), "HYT00") << ::testing::PrintToString(b->Erros());
  SQLSetStmtAttr(b->st(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(0), 0);
  EXPECT_FALSE(b->Exec("WAITFOR DELAY '25:00'"));
  EXPECT_EQ(b->Erros(),
            (std::vector<std::string>{
                "148:Incorrect time syntax in time string '25:00' used with WAITFOR."}));
}

// Expressions as SQL Server evaluates them, each case naming the behaviour
// (and the error number and text of SQL Server's documentation) it pins.
TEST_F(TdsOdbc, ExpressoesComoOSqlServer) {
  auto c = Ligar();
  struct {
    const char* comportamento;
    const char* sql;
    std::string esperado;  // the row, columns joined by "|", or "N:text" of the error
  } casos[] = {
      {"8134 on integer division by zero", "SELECT 1/0", "8134:Divide by zero error encountered."},
      {"8134 on modulo by zero", "SELECT 5 % 0", "8134:Divide by zero error encountered."},
      {"8134 on float division by zero", "SELECT 1.5/0.0",
       "8134:Divide by zero error encountered."},
      {"whole numbers divide truncated toward zero", "SELECT 7/2, -7/2, 7 % 3, 7.0/2",
       "3|-3|1|3.5"},
      {"8115 on int overflow", "SELECT 2147483647 + 1",
       "8115:Arithmetic overflow error converting expression to data type int."},
      {"8115 on money overflow", "SELECT CONVERT(money, 1e20)",
       "8115:Arithmetic overflow error converting expression to data type money."},
      {"the smallest money goes and comes back", "SELECT CONVERT(money, -922337203685477.5808)",
       "-922337203685477.5808"},
      {"two literals compare without regard to case",
       "SELECT CASE WHEN 'abc' = 'ABC' THEN 1 ELSE 0 END", "1"},
      {"LEFT() compares without regard to case",
       "SELECT CASE WHEN LEFT('ABCD', 2) = 'ab' THEN 1 ELSE 0 END", "1"},
      {"LIKE matches without regard to case",
       "SELECT CASE WHEN N'Ação' LIKE N'aÇ%' THEN 1 ELSE 0 END", "1"},
      {"DATALENGTH: two bytes a character for nvarchar, one for varchar, the size of a number",
       "SELECT DATALENGTH(N'abc'), DATALENGTH('abc'), DATALENGTH(1), DATALENGTH(CONVERT(bigint, "
       "1)), DATALENGTH(NULL)",
       std::string("6|3|4|8|") + kNulo},
  };
  for (const auto& k : casos) {
    std::string obtido;
    if (c->Exec(k.sql)) {
      for (const auto& linha : c->Linhas())
        for (size_t i = 0; i < linha.size(); ++i) obtido += (i ? "|" : "") + linha[i];
    } else {
      obtido = c->Erros().empty() ? "?" : c->Erros()[0];
    }
    EXPECT_EQ(obtido, k.esperado) << k.comportamento << ": " << k.sql;
  }
}

// Money and decimal as SQL Server keeps them: exact to their last digit,
// rounded half away from zero when assigned, 8115 when the whole part does not
// fit, and the result types of decimal arithmetic. Each case names the
// behaviour it pins; `preparo` runs first on an empty table.
TEST_F(TdsOdbc, DecimalEMoedaExatosComoOSqlServer) {
  auto c = Ligar();
  ASSERT_TRUE(
      c->Exec("CREATE TABLE dm (d DECIMAL(18,4) NULL, m MONEY NULL, r DECIMAL(10,2) NULL)"));
  const std::string estouroMoeda =
      "8115:Arithmetic overflow error converting expression to data type money.";
  const std::string estouroDecimal =
      "8115:Arithmetic overflow error converting numeric to data type numeric.";
  struct {
    const char* comportamento;
    std::string preparo, sql, esperado;  // the rows joined by "|" and ";", or "N:text"
  } casos[] = {
      {"decimal(18,4) keeps all 18 digits", "INSERT INTO dm (d) VALUES (12345678901234.5678)",
       "SELECT d FROM dm", "12345678901234.5678"},
      {"decimal(18,4) negative, through CONVERT", "",
       "SELECT CONVERT(decimal(18,4), -99999999999999.9999)", "-99999999999999.9999"},
      {"the largest money value", "INSERT INTO dm (m) VALUES (922337203685477.5807)",
       "SELECT m FROM dm", "922337203685477.5807"},
      {"the smallest money value", "", "SELECT CAST(-922337203685477.5808 AS money)",
       "-922337203685477.5808"},
      {"one past the largest money value is 8115", "",
       "SELECT CONVERT(money, 922337203685477.5808)", estouroMoeda},
      {"one past the largest money value, assigned, is 8115", "",
       "INSERT INTO dm (m) VALUES (922337203685477.5808)", estouroMoeda},
      {"assignment rounds half away from zero, money to four places",
       "INSERT INTO dm (r, m) VALUES (2.675, 1.00005); INSERT INTO dm (r, m) VALUES (-2.675, "
       "-1.00005)",
       "SELECT r, m FROM dm ORDER BY r", "-2.68|-1.0001;2.68|1.0001"},
      {"a whole part that does not fit decimal(10,2) is 8115", "",
       "INSERT INTO dm (r) VALUES (123456789.5)", estouroDecimal},
      {"a whole part that does not fit, from text, is 8115", "",
       "SELECT CONVERT(decimal(5,2), '1000')",
       "8115:Arithmetic overflow error converting varchar to data type numeric."},
      {"a tenth is exact at any scale", "", "SELECT CONVERT(decimal(38,20), 0.1)",
       "0.10000000000000000000"},
      {"decimal(10,2) / decimal(10,2) is decimal(23,13)", "",
       "SELECT CONVERT(decimal(10,2), 1) / CONVERT(decimal(10,2), 3)", "0.3333333333333"},
      {"decimal(10,2) * decimal(10,2) is decimal(21,4)", "",
       "SELECT CONVERT(decimal(10,2), 1.25) * CONVERT(decimal(10,2), 1.25)", "1.5625"},
      {"decimal(10,2) + decimal(18,4) is decimal(19,4)", "",
       "SELECT CONVERT(decimal(10,2), 0.1) + CONVERT(decimal(18,4), 0.2)", "0.3000"},
      {"decimal(38,10) / decimal(10,2) is decimal(38,8): the scale gives way to the whole part", "",
       "SELECT CONVERT(decimal(38,10), 2) / CONVERT(decimal(10,2), 3)", "0.66666667"},
      {"decimal(38,0) / decimal(10,2) keeps six decimals", "",
       "SELECT CONVERT(decimal(38,0), 2) / CONVERT(decimal(10,2), 3)", "0.666667"},
      {"decimal(18,4) + a literal is exact past 15 digits",
       "INSERT INTO dm (d) VALUES (12345678901234.5678)",
       "SELECT d + 0.0001, d - 12345678901234, -d FROM dm",
       "12345678901234.5679|0.5678|-12345678901234.5678"},
      {"money * int and money * money are exact money",
       "INSERT INTO dm (m) VALUES (92233720368547.7580)",
       "SELECT m * 10, m * CAST(1.5 AS money) FROM dm",
       "922337203685477.5800|138350580552821.6370"},
      {"money * int past the end of money is 8115",
       "INSERT INTO dm (m) VALUES (922337203685477.5807)", "SELECT m * 2 FROM dm", estouroMoeda},
      {"decimal + decimal past the result's precision is 8115", "",
       "SELECT CONVERT(decimal(38,0), '99999999999999999999999999999999999999') + "
       "CONVERT(decimal(38,0), 1)",
       "8115:Arithmetic overflow error converting expression to data type numeric."},
      {"decimal division by zero is 8134", "INSERT INTO dm (d, r) VALUES (1, 0)",
       "SELECT d / r FROM dm", "8134:Divide by zero error encountered."},
      {"decimal(38,20) compares on its last digit", "",
       "SELECT CASE WHEN CONVERT(decimal(38,20), 0.30000000000000000001) > 0.3 THEN 1 ELSE 0 END, "
       "CASE WHEN CONVERT(decimal(38,20), 0.30000000000000000001) < 0.4 THEN 1 ELSE 0 END, "
       "CASE WHEN CONVERT(decimal(38,20), 0.30000000000000000001) = 0.3 THEN 1 ELSE 0 END",
       "1|1|0"},
      {"long values compare, sort and MIN/MAX as numbers",
       "INSERT INTO dm (d) VALUES (12345678901234.5678); INSERT INTO dm (d) VALUES (2); "
       "INSERT INTO dm (d) VALUES (-12345678901234.5678); INSERT INTO dm (d) VALUES "
       "(12345678901234.5677)",
       "SELECT d FROM dm WHERE d > 3 ORDER BY d DESC", "12345678901234.5678;12345678901234.5677"},
      {"ORDER BY over long values",
       "INSERT INTO dm (d) VALUES (12345678901234.5678); "
       "INSERT INTO dm (d) VALUES (-0.5); INSERT INTO dm (d) VALUES (-12345678901234.5678); "
       "INSERT INTO dm (d) VALUES (7); INSERT INTO dm (d) VALUES (-0.51)",
       "SELECT d FROM dm ORDER BY d",
       "-12345678901234.5678;-0.5100;-0.5000;7.0000;12345678901234.5678"},
      {"MIN and MAX of long values",
       "INSERT INTO dm (d) VALUES (12345678901234.5678); "
       "INSERT INTO dm (d) VALUES (5); INSERT INTO dm (d) VALUES (-12345678901234.5678)",
       "SELECT MIN(d), MAX(d) FROM dm", "-12345678901234.5678|12345678901234.5678"},
  };
  for (const auto& k : casos) {
    ASSERT_TRUE(c->Exec("DELETE FROM dm"));
    std::string obtido;
    if (!k.preparo.empty() && !c->Exec(k.preparo)) {
      obtido = "preparo: " + (c->Erros().empty() ? std::string("?") : c->Erros()[0]);
    } else if (c->Exec(k.sql)) {
      const auto linhas = c->Linhas();
      for (size_t l = 0; l < linhas.size(); ++l)
        for (size_t i = 0; i < linhas[l].size(); ++i)
          obtido += (l && !i ? ";" : i ? "|" : "") + linhas[l][i];
    } else {
      obtido = c->Erros().empty() ? "?" : c->Erros()[0];
    }
    EXPECT_EQ(obtido, k.esperado) << k.comportamento << ": " << k.sql;
  }

  // A sum of many money values is exact to the ten-thousandth: 20,000 rows of
  // 0.01 and of 123456789.0001, one row each, sent in batches.
  ASSERT_TRUE(c->Exec("DELETE FROM dm"));
  for (int lote = 0; lote < 20; ++lote) {
    std::string sql;
    for (int k = 0; k < 1000; ++k)
      sql += k % 2 ? "INSERT INTO dm (m) VALUES (0.01);"
                   : "INSERT INTO dm (m) VALUES (123456789.0001);";
    ASSERT_TRUE(c->Exec(sql)) << ::testing::PrintToString(c->Erros());
  }
  ASSERT_TRUE(c->Exec("SELECT SUM(m), COUNT(*) FROM dm"));
  EXPECT_EQ(c->Linhas(), (std::vector<std::vector<std::string>>{{"1234567890101.0000", "20000"}}));
}

// Unique keys as SQL Server keeps them, however the duplicate comes: an
// INSERT of one row or of many, an UPDATE that assigns the key, two NULL
// keys (equal in a unique index); an UPDATE of other columns never fails.
TEST_F(TdsOdbc, ChavesUnicasComoOSqlServer) {
  auto c = Ligar();
  ASSERT_TRUE(
      c->Exec("CREATE TABLE u (id INT CONSTRAINT PK_u PRIMARY KEY, cod NVARCHAR(5) NULL, "
              "x INT NULL)"));
  ASSERT_TRUE(c->Exec("CREATE UNIQUE INDEX ix_cod ON u (cod)"));
  ASSERT_TRUE(c->Exec("INSERT INTO u VALUES (1, 'a', 0); INSERT INTO u VALUES (2, NULL, 0)"));
  struct {
    const char* sql;
    const char* erro;  // "" when it must run
  } casos[] = {
      {"INSERT INTO u VALUES (1, 'b', 0)",
       "2627:Violation of PRIMARY KEY constraint 'PK_u'. Cannot insert duplicate key in object "
       "'dbo.u'. The duplicate key value is (1)."},
      {"INSERT INTO u VALUES (3, 'A', 0)",
       "2601:Cannot insert duplicate key row in object 'dbo.u' with unique index 'ix_cod'. The "
       "duplicate key value is (A)."},
      {"INSERT INTO u VALUES (3, NULL, 0)",
       "2601:Cannot insert duplicate key row in object 'dbo.u' with unique index 'ix_cod'. The "
       "duplicate key value is (<NULL>)."},
      {"INSERT INTO u SELECT id + 10, 'z', 0 FROM u",
       "2601:Cannot insert duplicate key row in object 'dbo.u' with unique index 'ix_cod'. The "
       "duplicate key value is (z)."},
      {"UPDATE u SET id = 1 WHERE id = 2",
       "2627:Violation of PRIMARY KEY constraint 'PK_u'. Cannot insert duplicate key in object "
       "'dbo.u'. The duplicate key value is (1)."},
      {"UPDATE u SET x = x + 1", ""},
      {"INSERT INTO u VALUES (3, 'c', 0)", ""},
  };
  for (const auto& k : casos) {
    const bool ok = c->Exec(k.sql);
    EXPECT_EQ(ok, !*k.erro) << k.sql;
    if (*k.erro) {
      EXPECT_EQ(c->Erros().empty() ? "" : c->Erros()[0], k.erro) << k.sql;
    }
  }
  ASSERT_TRUE(c->Exec("SELECT COUNT(*), SUM(x) FROM u"));
  EXPECT_EQ(c->Linhas(), (std::vector<std::vector<std::string>>{{"3", "2"}}));
}

// TDS encryption as SQL Server does it: the TLS handshake inside pre-login
// packets, then the whole session in TLS; a client that asks for it gets it,
// one that does not goes on in the clear, and a server that forces it
// encrypts even a client that only would, and refuses one that cannot.
TEST_F(TdsOdbc, CifraTlsComoOSqlServer) {
  char modelo[] = "/tmp/tds-tls-XXXXXX";
  ASSERT_NE(mkdtemp(modelo), nullptr);
  const teste::Certificado certificado = teste::CertificadoDeTeste(modelo, "localhost");
  for (const bool forcar : {false, true}) {
    SCOPED_TRACE(forcar ? "server forces encryption" : "server offers encryption");
    teste::OpcoesTDS o;
    o.senha = kSenha;
    o.banco = base_;
    o.certificado = certificado.certificado;
    o.chave = certificado.chave;
    o.forcarCifra = forcar;
    servidor_ = std::make_unique<teste::ServidorTDS>(o);
    struct {
      const char* encryption;
      bool aceita;
      int cifrados;  // logins over TLS after it
    } casos[] = {
        {"require", true, 1},
        {"request", true, forcar ? 2 : 1},
        {"off", !forcar, forcar ? 2 : 1},
    };
    for (const auto& c : casos) {
      Odbc odbc;
      const bool ligou = odbc.Conectar(Conexao() + ";Encryption=" + c.encryption);
      EXPECT_EQ(ligou, c.aceita) << c.encryption << ::testing::PrintToString(odbc.Erros());
      EXPECT_EQ(servidor_->LoginsCifrados(), c.cifrados) << c.encryption;
      if (!ligou) continue;
      // Results larger than a TLS record, and an attention, inside TLS.
      ASSERT_TRUE(
          odbc.Exec("SELECT REPLICATE('x', 8000), REPLICATE('y', 8000), "
                    "REPLICATE('z', 8000)"))
          << c.encryption;
      const auto linhas = odbc.Linhas();
      ASSERT_EQ(linhas.size(), 1u);
      EXPECT_EQ(linhas[0][0] + linhas[0][1] + linhas[0][2],
                std::string(8000, 'x') + std::string(8000, 'y') + std::string(8000, 'z'));
      SQLSetStmtAttr(odbc.st(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0);
      EXPECT_FALSE(odbc.Exec("WAITFOR DELAY '00:00:30'"));
      EXPECT_EQ(odbc.Estado().substr(0, 5), "HYT00") << ::testing::PrintToString(odbc.Erros());
      SQLSetStmtAttr(odbc.st(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(0), 0);
      ASSERT_TRUE(odbc.Exec("SELECT 7")) << ::testing::PrintToString(odbc.Erros());
      EXPECT_EQ(odbc.Linhas(), (std::vector<std::vector<std::string>>{{"7"}}));
    }
  }
  std::filesystem::remove_all(modelo);
}

TEST_F(TdsOdbc, CadaConexaoTemSuaPropriaSessao) {
  auto a = Ligar();
  auto b = Ligar();
  ASSERT_TRUE(a->Exec("CREATE TABLE s (id INT IDENTITY(1,1), x INT)"));
  ASSERT_TRUE(a->Exec("SET NOCOUNT ON"));
  ASSERT_TRUE(a->Exec("INSERT INTO s (x) VALUES (1)"));
  EXPECT_EQ(a->Contagem(), -1);
  ASSERT_TRUE(b->Exec("INSERT INTO s (x) VALUES (2)"));
  EXPECT_EQ(b->Contagem(), 1);
  ASSERT_TRUE(a->Exec("SET IDENTITY_INSERT s ON"));
  EXPECT_TRUE(a->Exec("INSERT INTO s (id, x) VALUES (10, 3)"))
      << ::testing::PrintToString(a->Erros());
  EXPECT_FALSE(b->Exec("INSERT INTO s (id, x) VALUES (11, 4)"));
  ASSERT_FALSE(b->Erros().empty());
  EXPECT_EQ(b->Erros()[0].substr(0, 4), "544:");
  // A transaction left open by a connection that goes away is rolled back.
  ASSERT_TRUE(b->Exec("BEGIN TRANSACTION; INSERT INTO s (x) VALUES (5)"));
  b.reset();
  for (int k = 0; k < 100 && servidor_->ConexoesAbertas() > 1; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(a->Exec("SELECT x FROM s ORDER BY x"));
  EXPECT_EQ(a->Linhas(), (std::vector<std::vector<std::string>>{{"1"}, {"2"}, {"3"}}));
}

TEST_F(TdsOdbc, ConexoesSimultaneasRecebemCadaUmaSuasRespostas) {
  ASSERT_TRUE(Ligar()->Exec("CREATE TABLE c (fio INT, n INT)"));
  constexpr int kFios = 4, kLinhas = 40;
  std::vector<std::string> falhas(kFios);
  std::vector<std::thread> fios;
  for (int f = 0; f < kFios; ++f)
    fios.emplace_back([&, f] {
      Odbc o;
      if (!o.Conectar(Conexao())) {
        falhas[f] = "connect";
        return;
      }
      for (int k = 0; k < kLinhas; ++k) {
        std::string sql = "INSERT INTO c VALUES (" + std::to_string(f) + ", " + std::to_string(k) +
                          "); SELECT COUNT(*) FROM c WHERE fio = " + std::to_string(f);
        if (!o.Exec(sql) || o.Contagem() != 1 || !o.Mais() ||
            o.Linhas() != std::vector<std::vector<std::string>>{{std::to_string(k + 1)}}) {
          falhas[f] = "statement " + std::to_string(k);
          return;
        }
      }
    });
  for (std::thread& t : fios) t.join();
  for (int f = 0; f < kFios; ++f) EXPECT_EQ(falhas[f], "") << "connection " << f;
  auto c = Ligar();
  ASSERT_TRUE(c->Exec("SELECT COUNT(*) FROM c"));
  EXPECT_EQ(c->Linhas(),
            (std::vector<std::vector<std::string>>{{std::to_string(kFios * kLinhas)}}));
}

TEST_F(TdsOdbc, FalhasInjetadasDerrubamOServidorComoUmClienteVe) {
  auto c = Ligar();
  servidor_->Falha(teste::FalhaTDS::CairAposLotes, 1);
  EXPECT_TRUE(c->Exec("SELECT 1"));
  EXPECT_FALSE(c->Exec("SELECT 2"));
  ASSERT_FALSE(c->Erros().empty());
  EXPECT_EQ(c->Erros()[0], "20017:Unexpected EOF from the server");
  {
    Odbc outra;  // the server stays down for new connections
    EXPECT_FALSE(outra.Conectar(Conexao(), 2));
  }
  servidor_->Falha(teste::FalhaTDS::Nenhuma);
  EXPECT_TRUE(Ligar()->Exec("SELECT 3"));

  servidor_->Falha(teste::FalhaTDS::FecharAoAceitar);
  {
    Odbc o;
    EXPECT_FALSE(o.Conectar(Conexao(), 2));
  }
  servidor_->Falha(teste::FalhaTDS::NuncaResponder);
  {
    Odbc o;
    auto inicio = std::chrono::steady_clock::now();
    EXPECT_FALSE(o.Conectar(Conexao(), 1));
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(5));
  }
  servidor_->Falha(teste::FalhaTDS::Nenhuma);
  auto d = Ligar();
  servidor_->Falha(teste::FalhaTDS::Lixo);
  EXPECT_FALSE(d->Exec("SELECT 4"));
  servidor_->Falha(teste::FalhaTDS::Nenhuma);
}

}  // namespace
