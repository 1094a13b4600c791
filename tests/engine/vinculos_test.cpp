// A front-end file whose TABELA_CONFIG and TABELA_PRO link to the T-SQL test
// server, reached as a user reaches SQL Server: through unixODBC and FreeTDS
// over TDS on the loopback address. Pass-through queries and commands,
// statements over the links, a dynaset written back, link refresh, time-outs,
// server failures and the sealed password.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "engine/dao.h"
#include "engine/local/tabelas_vinculadas.h"
#include "engine/servidor.h"
#include "tests/support/ajudas.h"
#include "tests/support/base_servidor.h"
#include "tests/support/pasta_temporaria.h"
#include "tests/support/servidor_tsql.h"
#include "tests/support/tds_servidor.h"

namespace {

using namespace dao;

const std::string kCRLF = "\r\n";
const char* kSenhaServidor = "Srv#Segredo42";

using teste::NumeroDoErro;

class FrenteServidor : public ::testing::Test {
 protected:
  FrenteServidor() {
    teste::BaseServidor b = teste::NovaBaseServidor("vinc_", kSenhaServidor);
    nomeBase = b.nome;
    servidor = std::move(b.servidor);
    conexao = b.conexao;
    for (const char* sql : {
             "CREATE TABLE TABELA_CONFIG (MINHA_UN INT NULL, Versao NVARCHAR(10) NULL)",
             "INSERT INTO TABELA_CONFIG (MINHA_UN, Versao) VALUES (4, '9.1')",
             "CREATE TABLE TABELA_PRO (CODIGO INT NOT NULL PRIMARY KEY, NOME NVARCHAR(50) NULL, "
             "CEST NVARCHAR(7) NULL, PRECO MONEY NULL, DATA_ALT DATETIME NULL)",
             "INSERT INTO TABELA_PRO (CODIGO, NOME, CEST) VALUES (1, 'UM', '0100100')",
             "INSERT INTO TABELA_PRO (CODIGO, NOME, CEST) VALUES (2, 'DOIS', NULL)",
             "INSERT INTO TABELA_PRO (CODIGO, NOME, CEST) VALUES (3, 'tres', '0100100')",
         })
      teste::ExecutarNoServidor(nomeBase, sql);
    arquivo = pasta.Arquivo("Brisvel.mdb");
    teste::CriarFrente(arquivo, "frontsenha", conexao);
    db = DBEngine().OpenDatabase(arquivo, 0, 0, ";pwd=frontsenha");
    teste::LimparLotes(nomeBase);
  }
  ~FrenteServidor() override {
    if (db) db->Close();
    servidor::FecharConexoes();
    teste::ApagarBaseServidor(nomeBase);
  }

  QueryDefPtr Passagem(const std::string& nome, const std::string& sql, int32_t tempo = 270) {
    QueryDefPtr q = db->CreateQueryDef(nome, "SELECT VERSAO FROM TABELA_CONFIG");
    q->SetConnect(db->TableDefs().Item("TABELA_CONFIG")->Connect());
    q->SetReturnsRecords(-1);
    q->SetSQL(sql);
    q->SetODBCTimeout(tempo);
    return q;
  }

  Valor NoServidor(const std::string& sql) {
    servidor::Resultado r = teste::ExecutarNoServidor(nomeBase, sql);
    return r.linhas.empty() ? Valor() : r.linhas[0][0];
  }

  std::vector<std::string> Lotes() { return teste::LotesRecebidos(nomeBase); }

  std::unique_ptr<teste::ServidorTDS> servidor;
  teste::PastaTemporaria pasta;
  std::string nomeBase, conexao, arquivo;
  DatabasePtr db;
};

TEST_F(FrenteServidor, ConsultaDePassagemEnviaOTextoSemMudancaEDaUmInstantaneo) {
  const std::string sql =
      " SET LANGUAGE 'English' " + kCRLF + "SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED" +
      kCRLF + "SELECT CODIGO, NOME FROM TABELA_PRO WHERE ISNULL(CEST, '') <> '' ORDER BY CODIGO";
  Passagem("ConsultaPadraoconverte", sql);
  RecordsetPtr rs = db->OpenRecordset("ConsultaPadraoconverte", dbOpenSnapshot);
  EXPECT_EQ(Lotes(), std::vector<std::string>{sql});
  EXPECT_EQ(rs->Name(), "ConsultaPadraoconverte");
  EXPECT_EQ(rs->Type(), dbOpenSnapshot);
  EXPECT_EQ(rs->RecordCount(), 1);
  ASSERT_EQ(rs->Fields().Count(), 2);
  EXPECT_EQ(rs->Fields().Item(1)->Name(), "NOME");
  EXPECT_EQ(rs->Fields().Item("codigo")->Type(), dbLong);
  EXPECT_EQ((*rs)["NOME"], Valor("UM"));
  rs->MoveLast();
  EXPECT_EQ(rs->RecordCount(), 2);
  EXPECT_EQ((*rs)["CODIGO"].ComoLong(), 3);
  rs->MoveNext();
  EXPECT_EQ(rs->Eof(), -1);
  EXPECT_EQ(NumeroDoErro([&] { rs->MoveNext(); }), 3021);
  rs->MoveFirst();
  EXPECT_EQ((*rs)["CODIGO"].ComoLong(), 1);
  EXPECT_EQ(NumeroDoErro([&] { rs->Edit(); }), 3027);
  rs->Close();

  // The same through the query definition; an empty result is at its end.
  QueryDefPtr q = db->QueryDefs().Item("ConsultaPadraoconverte");
  q->SetSQL("SELECT NOME FROM TABELA_PRO WHERE CODIGO = 99");
  rs = q->OpenRecordset(dbOpenSnapshot);
  EXPECT_EQ(rs->Eof(), -1);
  EXPECT_EQ(rs->Bof(), -1);
  EXPECT_EQ(rs->RecordCount(), 0);
}

TEST_F(FrenteServidor, ConsultaDePassagemQueNaoDaRegistros) {
  struct {
    const char* caso;
    int16_t retorna;
    int erro;
    size_t lotes;
  } casos[] = {
      {"ReturnsRecords verdadeiro sem resultado", -1, 3325, 1},
      {"ReturnsRecords falso nao se abre nem chega ao servidor", 0, kErroOperacaoInvalida, 0},
  };
  for (const auto& c : casos) {
    teste::LimparLotes(nomeBase);
    QueryDefPtr q = Passagem(std::string("Acao") + std::to_string(c.retorna),
                             "UPDATE TABELA_PRO SET NOME = NOME");
    q->SetReturnsRecords(c.retorna);
    EXPECT_EQ(NumeroDoErro([&] { q->OpenRecordset(dbOpenSnapshot); }), c.erro) << c.caso;
    EXPECT_EQ(Lotes().size(), c.lotes) << c.caso;
  }
}

TEST_F(FrenteServidor, ComandoDePassagemEmolduradoDevolveAContagemDoServidor) {
  const std::string lote = " SET LANGUAGE 'English' " + kCRLF + " SET NOCOUNT ON " + kCRLF +
                           "UPDATE TABELA_PRO SET CEST = '0300300' WHERE CEST = '0100100'" + kCRLF +
                           " SELECT @@RowCount AS RegistroAfetados ";
  Passagem("ConsultaExecutarconverte", lote);
  RecordsetPtr rs = db->OpenRecordset("ConsultaExecutarconverte");
  ASSERT_EQ(rs->Eof(), 0);
  EXPECT_EQ(rs->Fields().Item("RegistroAfetados")->Value().ComoLong(), 2);
  rs->Close();
  EXPECT_EQ(Lotes(), std::vector<std::string>{lote});
  EXPECT_EQ(NoServidor("SELECT COUNT(*) FROM TABELA_PRO WHERE CEST = '0300300'").ComoLong(), 2);

  // Execute runs the batch; a batch whose last statement counts rows gives it.
  QueryDefPtr q = Passagem("Acao", "UPDATE TABELA_PRO SET NOME = 'X' WHERE CODIGO < 3", 30);
  q->Execute();
  EXPECT_EQ(db->RecordsAffected(), 2);
  db->Execute("Acao", dbFailOnError);
  EXPECT_EQ(db->RecordsAffected(), 2);
}

// ODBCTimeout reaches the driver: a server slower than it makes the query or
// command fail with the driver's time-out (the batch cancelled), and the
// same connection serves the next one.
TEST_F(FrenteServidor, ODBCTimeoutChegaAoDriver) {
  QueryDefPtr consulta = Passagem("Lenta", "SELECT NOME FROM TABELA_PRO WHERE CODIGO = 1", 1);
  QueryDefPtr comando = Passagem("LentoComando", "UPDATE TABELA_PRO SET NOME = 'Z'", 1);
  comando->SetReturnsRecords(0);
  servidor->Atraso(1500);
  struct {
    const char* caso;
    std::function<void()> f;
  } casos[] = {
      {"consulta", [&] { db->OpenRecordset("Lenta", dbOpenSnapshot); }},
      {"comando", [&] { comando->Execute(); }},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(NumeroDoErro(c.f), kErroODBC) << c.caso;
    ASSERT_FALSE(DBEngine().Errors().empty()) << c.caso;
    EXPECT_EQ(DBEngine().Errors()[0].Number, 0) << c.caso;
    EXPECT_EQ(DBEngine().Errors()[0].Description, "Query timeout expired") << c.caso;
  }
  EXPECT_EQ(NoServidor("SELECT COUNT(*) FROM TABELA_PRO WHERE NOME = 'Z'").ComoLong(), 0)
      << "the cancelled command changed nothing";
  servidor->Atraso(0);
  consulta->SetODBCTimeout(5);
  RecordsetPtr rs = db->OpenRecordset("Lenta", dbOpenSnapshot);
  EXPECT_EQ((*rs)["NOME"], Valor("UM"));
}

TEST_F(FrenteServidor, CamposRespondemComoNosRegistrosLocais) {
  db->Execute("CREATE TABLE LOCAL_PRO (CODIGO LONG, NOME TEXT(50))");
  db->Execute("INSERT INTO LOCAL_PRO (CODIGO, NOME) VALUES (1, 'UM')");
  struct Caso {
    const char* sql;  // over the link (runs on the server) or over a local table
  } casos[] = {
      {"SELECT CODIGO, NOME FROM TABELA_PRO WHERE CODIGO = 1"},
      {"SELECT CODIGO, NOME FROM LOCAL_PRO WHERE CODIGO = 1"},
  };
  for (const Caso& c : casos) {
    RecordsetPtr rs = db->OpenRecordset(c.sql, dbOpenSnapshot);
    EXPECT_EQ(rs->Fields().Item("T.NOME")->Value(), Valor("UM")) << c.sql;
    EXPECT_EQ(rs->Fields().Item("nome")->Name(), "NOME") << c.sql;
    EXPECT_EQ(NumeroDoErro([&] { rs->Fields().Item("T.NADA"); }), 3265) << c.sql;
    EXPECT_EQ(NumeroDoErro([&] { rs->Fields().Item(2); }), 3265) << c.sql;
    EXPECT_EQ(NumeroDoErro([&] { rs->Fields().Item(0)->SetName("X"); }), 3219) << c.sql;
    EXPECT_EQ(NumeroDoErro([&] { rs->Fields().Delete("NOME"); }), 3219) << c.sql;
  }
}

TEST_F(FrenteServidor, CamposEIndicesDoVinculoSaoOsDoServidor) {
  TableDefPtr t = db->TableDefs().Item("TABELA_PRO");
  EXPECT_EQ(t->SourceTableName(), "TABELA_PRO");
  EXPECT_EQ(t->Attributes() & dbAttachSavePWD, dbAttachSavePWD);
  struct {
    const char* campo;
    int16_t tipo;
    int32_t tamanho;
    int16_t obrigatorio;
  } casos[] = {
      {"CODIGO", dbLong, 4, -1},   {"NOME", dbText, 50, 0},    {"CEST", dbText, 7, 0},
      {"PRECO", dbCurrency, 8, 0}, {"DATA_ALT", dbDate, 8, 0},
  };
  ASSERT_EQ(t->Fields().Count(), 5);
  for (const auto& c : casos) {
    FieldPtr f = t->Fields().Item(c.campo);
    EXPECT_EQ(f->Type(), c.tipo) << c.campo;
    EXPECT_EQ(f->Size(), c.tamanho) << c.campo;
    EXPECT_EQ(f->Required(), c.obrigatorio) << c.campo;
  }
  ASSERT_EQ(t->Indexes().Count(), 1);
  IndexPtr i = t->Indexes().Item(0);
  EXPECT_EQ(i->Primary(), -1);
  EXPECT_EQ(i->Unique(), -1);
  EXPECT_EQ(i->Fields(), std::vector<std::string>{"CODIGO"});

  // RefreshLink learns a new column; a dropped table fails with 3011.
  teste::ExecutarNoServidor(nomeBase, "ALTER TABLE TABELA_PRO ADD NCM NVARCHAR(10) NULL");
  t->RefreshLink();
  EXPECT_EQ(t->Fields().Item("NCM")->Size(), 10);
  teste::ExecutarNoServidor(nomeBase, "DROP TABLE TABELA_CONFIG");
  TableDefPtr config = db->TableDefs().Item("TABELA_CONFIG");
  try {
    config->RefreshLink();
    FAIL() << "sem erro";
  } catch (const plataforma::Erro& e) {
    EXPECT_EQ(e.Numero, kErroObjetoNaoEncontrado);
    EXPECT_EQ(
        e.Descricao,
        "O mecanismo de banco de dados não encontrou o objeto 'TABELA_CONFIG'. Verifique se o "
        "objeto existe e se o seu nome e o seu caminho estão escritos corretamente.");
  }
  // The link stays until it is deleted, and a new link to a missing table is refused.
  db->TableDefs().Delete("TABELA_CONFIG");
  EXPECT_EQ(NumeroDoErro([&] {
              db->TableDefs().Append(
                  db->CreateTableDef("TABELA_SUMIU", dbAttachSavePWD, "TABELA_SUMIU", conexao));
            }),
            kErroObjetoNaoEncontrado);
}

TEST_F(FrenteServidor, DynasetDeUmVinculoGravaNoServidorPelaChave) {
  RecordsetPtr rs =
      db->OpenRecordset("SELECT * FROM TABELA_PRO WHERE CODIGO = 2", dbOpenDynaset, dbSeeChanges);
  EXPECT_EQ(rs->Type(), dbOpenDynaset);
  EXPECT_EQ((*rs)["NOME"], Valor("DOIS"));
  EXPECT_EQ(Lotes(), std::vector<std::string>{"SELECT * FROM TABELA_PRO WHERE CODIGO = 2"});
  teste::LimparLotes(nomeBase);

  rs->Edit();
  rs->Fields().Item("NOME")->SetValue(Valor("O'Brien; DROP TABLE TABELA_PRO"));
  rs->Fields().Item("DATA_ALT")->SetValue(Valor("15/07/2026"));
  rs->Update();
  EXPECT_EQ(Lotes(), std::vector<std::string>{
                         "UPDATE TABELA_PRO SET [NOME] = ?, [DATA_ALT] = ? WHERE [CODIGO] = ?"});
  EXPECT_EQ(NoServidor("SELECT NOME FROM TABELA_PRO WHERE CODIGO = 2"),
            Valor("O'Brien; DROP TABLE TABELA_PRO"));
  EXPECT_EQ(
      NoServidor("SELECT CONVERT(VARCHAR(10), DATA_ALT, 111) FROM TABELA_PRO WHERE CODIGO = 2"),
      Valor("2026/07/15"));
  EXPECT_EQ((*rs)["NOME"], Valor("O'Brien; DROP TABLE TABELA_PRO"));

  rs->AddNew();
  rs->Fields().Item("CODIGO")->SetValue(Valor(10));
  rs->Fields().Item("NOME")->SetValue(Valor("DEZ"));
  rs->Update();
  EXPECT_EQ(NoServidor("SELECT NOME FROM TABELA_PRO WHERE CODIGO = 10"), Valor("DEZ"));
  EXPECT_EQ((*rs)["CODIGO"].ComoLong(), 2) << "the current record stays where it was";

  rs->Delete();
  EXPECT_EQ(NoServidor("SELECT COUNT(*) FROM TABELA_PRO WHERE CODIGO = 2").ComoLong(), 0);
  EXPECT_EQ(NumeroDoErro([&] { (void)(*rs)["NOME"]; }), 3167);

  // A row gone from the server is a conflict, not a silent success.
  RecordsetPtr todos = db->OpenRecordset("TABELA_PRO", dbOpenDynaset);
  teste::ExecutarNoServidor(nomeBase, "DELETE FROM TABELA_PRO WHERE CODIGO = 1");
  todos->Edit();
  todos->Fields().Item("NOME")->SetValue(Valor("X"));
  EXPECT_EQ(NumeroDoErro([&] { todos->Update(); }), 3197);
}

// Accents both ways through the driver: a description written by a dynaset
// (a bound parameter) and by a statement of the local dialect reads back the
// same from the server and through the link, in nvarchar and varchar alike;
// in nvarchar also letters that Windows-1252 has not (Ω ő), which a
// parameter sent as varchar made the driver refuse.
TEST_F(FrenteServidor, AcentosIdaEVoltaPeloDynasetEPeloComando) {
  teste::ExecutarNoServidor(nomeBase, "ALTER TABLE TABELA_PRO ADD OBS VARCHAR(60) NULL");
  db->TableDefs().Item("TABELA_PRO")->RefreshLink();
  const std::string nome = "Ação º1 € é ç – “ã” Ω ő";
  const std::string obs = "Pão de ló nº 2 € ª";
  RecordsetPtr rs =
      db->OpenRecordset("SELECT * FROM TABELA_PRO WHERE CODIGO = 1", dbOpenDynaset, dbSeeChanges);
  rs->Edit();
  rs->Fields().Item("NOME")->SetValue(Valor(nome));
  rs->Fields().Item("OBS")->SetValue(Valor(obs));
  rs->Update();
  rs->Close();
  db->Execute("UPDATE TABELA_PRO SET NOME = 'Maçã º € – ' & NOME, OBS = 'é€' WHERE CODIGO = 3",
              dbFailOnError);
  struct {
    int codigo;
    std::string nome, obs;
  } casos[] = {{1, nome, obs}, {3, "Maçã º € – tres", "é€"}};
  for (const auto& c : casos) {
    const std::string onde = " FROM TABELA_PRO WHERE CODIGO = " + std::to_string(c.codigo);
    EXPECT_EQ(NoServidor("SELECT NOME" + onde), Valor(c.nome)) << c.codigo;
    EXPECT_EQ(NoServidor("SELECT OBS" + onde), Valor(c.obs)) << c.codigo;
    rs = db->OpenRecordset("SELECT NOME, OBS" + onde, dbOpenSnapshot);
    EXPECT_EQ((*rs)["NOME"], Valor(c.nome)) << c.codigo;
    EXPECT_EQ((*rs)["OBS"], Valor(c.obs)) << c.codigo;
    rs->Close();
  }
}

TEST_F(FrenteServidor, SemChaveUnicaODynasetESomenteLeitura) {
  struct {
    const char* caso;
    const char* sql;
  } casos[] = {
      {"tabela sem indice", "SELECT * FROM TABELA_CONFIG"},
      {"agrupamento", "SELECT CEST, COUNT(*) AS N FROM TABELA_PRO GROUP BY CEST"},
      {"chave fora do resultado", "SELECT NOME FROM TABELA_PRO"},
  };
  for (const auto& c : casos) {
    RecordsetPtr rs = db->OpenRecordset(c.sql, dbOpenDynaset, dbSeeChanges);
    EXPECT_EQ(NumeroDoErro([&] { rs->Edit(); }), 3027) << c.caso;
    EXPECT_EQ(NumeroDoErro([&] { rs->AddNew(); }), 3027) << c.caso;
  }
}

TEST_F(FrenteServidor, ConsultaSalvaSobreOVinculoVaiAoServidorComoSubconsulta) {
  // SQL Server takes an ORDER BY in a derived table only beside a TOP.
  db->CreateQueryDef("ComCest",
                     "SELECT CODIGO, NOME FROM TABELA_PRO\r\nWHERE CEST = '0100100'\r\nORDER BY "
                     "NOME;\r\n");
  db->CreateQueryDef("Ultimo", "SELECT TOP 1 CODIGO FROM TABELA_PRO ORDER BY CODIGO DESC");
  db->CreateQueryDef("SobreComCest", "SELECT NOME FROM ComCest ORDER BY CODIGO");
  RecordsetPtr rs =
      db->OpenRecordset("SELECT C.NOME FROM ComCest AS C WHERE C.CODIGO > 1", dbOpenSnapshot);
  EXPECT_EQ((*rs)["NOME"], Valor("tres"));
  EXPECT_EQ(Lotes().back(),
            "SELECT C.NOME FROM (SELECT CODIGO, NOME FROM TABELA_PRO\r\nWHERE CEST = '0100100') "
            "AS C WHERE C.CODIGO > 1");
  rs = db->OpenRecordset("SELECT NOME FROM TABELA_PRO WHERE CODIGO IN (SELECT * FROM Ultimo)",
                         dbOpenSnapshot);
  EXPECT_EQ((*rs)["NOME"], Valor("tres"));
  EXPECT_EQ(Lotes().back(),
            "SELECT NOME FROM TABELA_PRO WHERE CODIGO IN (SELECT * FROM (SELECT TOP 1 CODIGO FROM "
            "TABELA_PRO ORDER BY CODIGO DESC) AS [Ultimo])");
  rs = db->OpenRecordset("SobreComCest", dbOpenDynaset, dbSeeChanges);
  EXPECT_EQ((*rs)["NOME"], Valor("UM"));
  EXPECT_EQ(NumeroDoErro([&] { rs->Edit(); }), 3027);
  rs->Close();
  db->Execute("UPDATE TABELA_PRO SET NOME = 'x' WHERE CODIGO IN (SELECT CODIGO FROM [ComCest])",
              dbFailOnError);
  EXPECT_EQ(db->RecordsAffected(), 2);
  EXPECT_EQ(NoServidor("SELECT COUNT(*) FROM TABELA_PRO WHERE NOME = 'x'").ComoLong(), 2);
}

TEST_F(FrenteServidor, ComandoDoDialetoLocalRodaNoServidorTraduzido) {
  db->Execute(
      "UPDATE TABELA_PRO SET NOME = UCASE(TRIM(NOME)) & '*', DATA_ALT = #07/15/2026# "
      "WHERE ISNULL(CEST) OR CEST = '0100100' AND MID(NOME, 1, 1) = 't'",
      dbFailOnError);
  EXPECT_EQ(db->RecordsAffected(), 2);
  std::vector<std::string> lotes = Lotes();
  ASSERT_FALSE(lotes.empty());
  EXPECT_EQ(lotes.back(),
            "UPDATE TABELA_PRO SET NOME = UPPER(LTRIM(RTRIM(NOME))) + '*', DATA_ALT = '2026/07/15' "
            "WHERE (CEST IS NULL) OR CEST = '0100100' AND SUBSTRING(NOME, 1, 1) = 't'");
  EXPECT_EQ(NoServidor("SELECT NOME FROM TABELA_PRO WHERE CODIGO = 3"), Valor("TRES*"));
  EXPECT_EQ(
      NoServidor("SELECT CONVERT(VARCHAR(10), DATA_ALT, 111) FROM TABELA_PRO WHERE CODIGO = 2"),
      Valor("2026/07/15"));

  // The count is the server's even after a batch left NOCOUNT on in the session.
  Passagem("SemContagem", " SET NOCOUNT ON " + kCRLF + " SELECT 1 AS X ");
  db->OpenRecordset("SemContagem")->Close();
  db->Execute("DELETE * FROM TABELA_PRO WHERE CODIGO > 1", dbFailOnError);
  EXPECT_EQ(db->RecordsAffected(), 2);
  EXPECT_EQ(NoServidor("SELECT COUNT(*) FROM TABELA_PRO").ComoLong(), 1);
}

TEST_F(FrenteServidor, FalhaDoServidorChegaComo3146ComONumeroDoServidorPrimeiro) {
  std::function<void()> casos[] = {
      [&] {
        db->Execute("INSERT INTO TABELA_PRO (CODIGO, NOME) VALUES (1, 'REPETIDO')", dbFailOnError);
      },
      [&] {
        Passagem("Repetida", "INSERT INTO TABELA_PRO (CODIGO, NOME) VALUES (1, 'REPETIDO')");
        db->QueryDefs().Item("Repetida")->Execute();
      },
  };
  for (auto& c : casos) {
    EXPECT_EQ(NumeroDoErro(c), kErroODBC);
    const std::vector<ErroDoMotor>& erros = DBEngine().Errors();
    ASSERT_GE(erros.size(), 2u);
    EXPECT_EQ(erros[0].Number, 2627);
    EXPECT_EQ(erros.back().Number, kErroODBC);
    EXPECT_EQ(erros.back().Description, "Falha na chamada ODBC.");
  }
}

TEST_F(FrenteServidor, FalhasNaoMostramAConexao) {
  // A second server database whose login the stored password does not open.
  const std::string outraBase = nomeBase + "_outra";
  teste::ApagarBaseServidor(outraBase);
  teste::ExecutarNoServidor(outraBase, "CREATE TABLE TABELA_NF (CODIGO INT NOT NULL)");
  teste::OpcoesTDS opcoes;
  opcoes.senha = "Outra#Senha77";
  teste::ServidorTDS outroServidor(opcoes);
  std::string outra = outroServidor.ConexaoODBC(teste::kDriverFreeTDS, outraBase);
  db->TableDefs().Append(db->CreateTableDef("TABELA_NF", dbAttachSavePWD, "TABELA_NF", outra));
  std::string errada = outra;
  errada.replace(errada.find("Outra#Senha77"), 13, "Errada#Senha1");
  db->TableDefs().Item("TABELA_NF")->SetConnect(errada);
  struct {
    const char* caso;
    std::function<void()> f;
    int32_t primeiro;
  } casos[] = {
      {"login recusado", [&] { db->OpenRecordset("TABELA_NF"); }, 18456},
      {"vinculos de dois servidores",
       [&] { db->OpenRecordset("SELECT * FROM TABELA_PRO, TABELA_NF", dbOpenSnapshot); },
       kErroODBC},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(NumeroDoErro(c.f), kErroODBC) << c.caso;
    ASSERT_FALSE(DBEngine().Errors().empty()) << c.caso;
    EXPECT_EQ(DBEngine().Errors()[0].Number, c.primeiro) << c.caso;
    for (const ErroDoMotor& e : DBEngine().Errors())
      for (const char* segredo : {kSenhaServidor, "Errada#Senha1", "Outra#Senha77", "DRIVER="})
        EXPECT_EQ(e.Description.find(segredo), std::string::npos)
            << c.caso << ": " << e.Description;
  }
  teste::ApagarBaseServidor(outraBase);
}

TEST_F(FrenteServidor, ASenhaDoServidorNaoFicaEmClaroNoArquivo) {
  Passagem("ConsultaPadraoconverte", "SELECT 1 AS X");
  EXPECT_EQ(db->TableDefs().Item("TABELA_PRO")->Connect(), conexao);
  db->Close();
  db.reset();
  auto semSenha = [&](const std::string& caso) {
    std::ifstream f(arquivo, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty()) << caso;
    EXPECT_EQ(bytes.find(kSenhaServidor), std::string::npos) << caso;
  };
  semSenha("depois da criacao");

  // A new database password re-seals it: the links still reach the server.
  db = DBEngine().OpenDatabase(arquivo, -1, 0, ";pwd=frontsenha");
  db->NewPassword("frontsenha", "outrasenha");
  db->Close();
  semSenha("depois da troca de senha");
  db = DBEngine().OpenDatabase(arquivo, 0, 0, ";pwd=outrasenha");
  EXPECT_EQ(db->QueryDefs().Item("ConsultaPadraoconverte")->Connect(), conexao);
  RecordsetPtr rs =
      db->OpenRecordset("SELECT NOME FROM TABELA_PRO WHERE CODIGO = 1", dbOpenSnapshot);
  EXPECT_EQ((*rs)["NOME"], Valor("UM"));
}

}  // namespace
