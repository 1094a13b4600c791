// An Access front-end whose tables are ODBC links, as the user's ERP folder
// has it: converte-lote runs the whole job on the T-SQL test server through
// FreeTDS from it, the private copy in the profile is a file of ours holding
// the links, and the Access file's bytes never change.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "camada/camada_basedados.h"
#include "engine/dao.h"
#include "engine/importacao.h"
#include "platform/erro.h"
#include "tests/jet/apoio_jet.h"
#include "tests/support/ajudas.h"
#include "tests/support/pasta_temporaria.h"
#include "tests/support/roteirizada.h"
#include "tests/support/servidor_tsql.h"
#include "tests/support/tds_servidor.h"

namespace {

namespace fs = std::filesystem;
using teste_jet::PastaMaterial;

constexpr const char* kSenha = "Senha.de.teste-1";
// What the material front-ends' links hold.
constexpr const char* kBase = "erp";
constexpr const char* kSenhaServidor = "Srv.Senha-1";
// The DSN ERP as a Linux machine's odbc.ini gives it for FreeTDS: a DSN
// names its driver's settings itself (the engine adds them only to strings
// that name the FreeTDS driver).
const std::string kDsn =
    "[ERP]\nDriver=FreeTDS\nClientCharset=UTF-8\nTDS_Version=7.4\nServer=127.0.0.1\nPort=";

std::string TabelasServidor() {
  std::string tsql, linha;
  std::istringstream arquivo(teste::Ler(std::string(CONVERTE_SOURCE_DIR) + "/docs/tabelas.sql"));
  while (std::getline(arquivo, linha)) {
    if (linha.rfind("--", 0) == 0 || linha == "go") continue;
    tsql += linha + "\n";
  }
  return tsql +
         "INSERT INTO TABELA_PRO (Codigo, descricao, NCM, CEST, qt_estoque, Preco_Venda, "
         "Preco_Compra, Custo_Medio, Cod_Beneficio_Fiscal, CfopVendaNoEstado) VALUES\n"
         "  ('000001', N'Açúcar', '85171231', '2105301', 2, 10, 6, 6.5, N'Isenção', '5.405'),\n"
         "  ('000002', N'Maçã', '22021000', '9999999', 1, 1, 1, 1, N'é', '5.405');\n";
}

std::set<std::string> Arquivos(const std::string& pasta) {
  std::set<std::string> r;
  for (const auto& e : fs::recursive_directory_iterator(pasta))
    if (e.is_regular_file()) r.insert(fs::relative(e.path(), pasta).string());
  return r;
}

class FrenteJet : public ::testing::Test {
 protected:
  void SetUp() override {
    if (PastaMaterial().empty()) GTEST_SKIP() << "sem a pasta de arquivos Jet (CONVERTE_JET)";
  }
  void TearDown() override { teste::ApagarBaseServidor(kBase); }

  // The front-end `relativo` of the material as Brisvel.mdb of the program
  // folder, the server listening at `porta` (0: any) and the DSN ERP of
  // this test's odbc.ini pointing at it.
  // With `conexao`, each link's Connect cell of the copy is `conexao`.
  void Preparar(const std::string& relativo, uint16_t porta, const std::string& conexao = "") {
    teste::ApagarBaseServidor(kBase);
    teste::ExecutarNoServidor(kBase, TabelasServidor());
    teste::OpcoesTDS opcoes;
    opcoes.porta = porta;
    opcoes.senha = kSenhaServidor;
    opcoes.banco = kBase;
    servidor_ = std::make_unique<teste::ServidorTDS>(opcoes);
    odbc_ = pasta_.Arquivo("odbc");
    fs::create_directories(odbc_);
    fs::create_directories(pasta_.Arquivo("perfil"));
    teste::Escrever(odbc_ + "/odbcinst.ini",
                    std::string("[FreeTDS]\nDriver=") + teste::kDriverFreeTDS + "\n");
    teste::Escrever(odbc_ + "/odbc.ini", kDsn + std::to_string(servidor_->Porta()) + "\n");
    fs::create_directories(pasta_.Arquivo("erp"));
    teste_jet::CopiarArquivo(PastaMaterial() + "/" + relativo, Frente());
    fs::permissions(Frente(), fs::perms::owner_read | fs::perms::owner_write);
    if (conexao.empty()) return;
    // The links' Connect cells are UCS-2 inside MSysObjects' rows: one of
    // the same length takes their place byte for byte (the writer takes no
    // system table).
    auto ucs2 = [](const std::string& a) {
      std::string r;
      for (char ch : a) r += {ch, '\0'};
      return r;
    };
    const std::string antiga = ucs2("ODBC;DSN=ERP;DATABASE=erp;UID=sa;PWD=Srv.Senha-1");
    ASSERT_EQ(conexao.size() * 2, antiga.size());
    std::string bytes = teste_jet::LerArquivo(Frente());
    int trocas = 0;
    for (size_t p; (p = bytes.find(antiga)) != std::string::npos; ++trocas)
      bytes.replace(p, antiga.size(), ucs2(conexao));
    ASSERT_EQ(trocas, 2);
    teste::Escrever(Frente(), bytes);
  }
  std::string Frente() const { return pasta_.Arquivo("erp/Brisvel.mdb"); }

  teste::Execucao Lote(std::vector<std::string> args) {
    args.insert(args.begin(), {"--pasta", pasta_.Arquivo("erp")});
    return teste::Rodar(teste::Programa("converte-lote"), args, pasta_.Caminho(), nullptr,
                        {"CONVERTE_SQL_SENHA", "TDSDUMP"},
                        {{"CONVERTE_SENHA", kSenha},
                         {"XDG_CONFIG_HOME", pasta_.Arquivo("config")},
                         {"USERPROFILE", pasta_.Arquivo("perfil")},
                         {"ODBCSYSINI", odbc_},
                         {"ODBCINI", odbc_ + "/odbc.ini"}});
  }

  std::string Linhas() {
    std::string r;
    dao::servidor::Resultado res = teste::ExecutarNoServidor(
        kBase,
        "SELECT Codigo, Cod_Beneficio_Fiscal, CfopVendaNoEstado FROM TABELA_PRO ORDER BY "
        "Codigo");
    for (const auto& linha : res.linhas) {
      for (const dao::Valor& v : linha) r += (v.EhNulo() ? "<nulo>" : v.ComoTexto()) + "|";
      r += "\n";
    }
    return r;
  }

  teste::PastaTemporaria pasta_;
  std::unique_ptr<teste::ServidorTDS> servidor_;
  std::string odbc_;
};

TEST_F(FrenteJet, TrabalhoNoServidorSemTocarOFrenteDoAccess) {
  struct Caso {
    const char* frente;
    uint16_t porta;  // the driver front-end's link names its port
    const char* conexao;
  } casos[] = {
      {"frente-odbc-dsn/Brisvel.mdb", 0, ""},
      {"frente-odbc-driver/Brisvel.mdb", 14330, ""},
      // As Access stores a link: no "ODBC;", and the items it adds.
      {"frente-odbc-dsn/Brisvel.mdb", 0, "DSN=ERP;APP=Acc;WSID=CX01;UID=sa;PWD=Srv.Senha-1"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.frente) + " " + c.conexao);
    try {
      Preparar(c.frente, c.porta, c.conexao);
    } catch (const plataforma::Erro&) {
      throw;
    } catch (const std::runtime_error& e) {
      ADD_FAILURE() << "a porta " << c.porta << " não pôde ser usada: " << e.what();
      continue;
    }
    const std::string soma = teste_jet::Soma(Frente());
    const std::set<std::string> antes = Arquivos(pasta_.Arquivo("erp"));

    const teste::Execucao previa = Lote({"--previa"});
    ASSERT_EQ(previa.codigo, 0) << previa.saida << previa.erros;
    EXPECT_NE(previa.saida.find("85171231 - 2105301"), std::string::npos) << previa.saida;
    const teste::Execucao r = Lote({"--sim"});
    ASSERT_EQ(r.codigo, 0) << r.saida << r.erros;
    EXPECT_NE(r.saida.find("2 produtos foram alterados."), std::string::npos) << r.saida;
    EXPECT_EQ(Linhas(), "000001||5.102|\n000002|é|5.405|\n");

    // The Access front-end is as it was, with nothing beside it but the run's files.
    EXPECT_EQ(teste_jet::Soma(Frente()), soma);
    std::set<std::string> depois = Arquivos(pasta_.Arquivo("erp"));
    for (const char* f : {"Estoque de ST.csv", "Estoque de ST - valores anteriores.csv"})
      EXPECT_EQ(depois.erase(f), 1u) << f;
    EXPECT_EQ(depois, antes);

    // The private copy is a file of ours holding the links, their
    // passwords sealed, and the saved pass-through query.
    std::string copia;
    for (const std::string& f : Arquivos(pasta_.Arquivo("perfil")))
      if (f.size() > 4 && f.compare(f.size() - 4, 4, ".mdb") == 0) copia = f;
    ASSERT_FALSE(copia.empty());
    copia = pasta_.Arquivo("perfil") + "/" + copia;
    EXPECT_FALSE(dao::ArquivoDoAccess(copia));
    EXPECT_EQ(teste::Ler(copia).find(kSenhaServidor), std::string::npos);
    dao::DatabasePtr db = dao::DBEngine().OpenDatabase(copia, 0, -1, std::string(";pwd=") + kSenha);
    for (const char* t : {"TABELA_PRO", "TABELA_CONFIG"}) {
      dao::TableDefPtr td = db->TableDefs().Item(t);
      EXPECT_NE(td->Connect().find(std::string("PWD=") + kSenhaServidor), std::string::npos);
      EXPECT_EQ(td->SourceTableName(), std::string("dbo.") + t);
    }
    EXPECT_GT(db->QueryDefs().Count(), 0);
    db->Close();

    // Undone from the same front-end.
    const teste::Execucao u =
        Lote({"--desfazer", pasta_.Arquivo("erp/Estoque de ST - valores anteriores.csv")});
    ASSERT_EQ(u.codigo, 0) << u.saida << u.erros;
    EXPECT_EQ(Linhas(), "000001|Isenção|5.405|\n000002|é|5.405|\n");
    EXPECT_EQ(teste_jet::Soma(Frente()), soma);

    servidor_.reset();
    fs::remove_all(pasta_.Arquivo("erp"));
    fs::remove_all(pasta_.Arquivo("perfil"));
  }
}

// Without its server the front-end's private copy cannot hold its links:
// the run fails with the server's error, and nothing is left in the profile
// or written into the front-end.
TEST_F(FrenteJet, SemServidorFalhaComOErroDoServidor) {
  Preparar("frente-odbc-dsn/Brisvel.mdb", 0);
  const std::string soma = teste_jet::Soma(Frente());
  teste::Escrever(odbc_ + "/odbc.ini", kDsn + std::to_string(teste::PortaFechada()) + "\n");
  const teste::Execucao r = Lote({"--previa"});
  EXPECT_EQ(r.codigo, 1) << r.saida << r.erros;
  EXPECT_NE((r.saida + r.erros).find("3146"), std::string::npos) << r.saida << r.erros;
  EXPECT_EQ(teste_jet::Soma(Frente()), soma);
  for (const std::string& f : Arquivos(pasta_.Arquivo("perfil")))
    EXPECT_EQ(f.find(".mdb"), std::string::npos) << f;
}

// Relinking from an Access front-end (a server table without a link yet):
// the new link goes into the private copy, which is opened again, and the
// Access file is not replaced by the copy as a front-end of ours is.
TEST_F(FrenteJet, NovoVinculoFicaNaCopiaENuncaNoFrenteDoAccess) {
  Preparar("frente-odbc-dsn/Brisvel.mdb", 0);
  const std::string soma = teste_jet::Soma(Frente());
  setenv("ODBCSYSINI", odbc_.c_str(), 1);
  setenv("ODBCINI", (odbc_ + "/odbc.ini").c_str(), 1);
  plataforma::RoteiroInstalado plataforma;
  plataforma.ambiente["USERPROFILE"] = pasta_.Arquivo("perfil");
  auto base = std::make_unique<Camada_BaseDados>();
  std::string local = Frente();
  base->BASE_Definir(local, std::string(";pwd=") + kSenha, -1, -1, 0, 0, 0, 0);
  ASSERT_EQ(base->TipoBancoDados, 1);
  teste::ExecutarNoServidor(kBase, "CREATE TABLE TABELA_JA (X INT)");

  base->Est_Tabela_AtualizarVinculos();

  EXPECT_TRUE(plataforma.mensagens.empty()) << plataforma.Textos().front();
  ASSERT_TRUE(base->BancoDados);
  EXPECT_EQ(base->TipoBancoDados, 1);
  EXPECT_NO_THROW(base->BancoDados->TableDefs().Item("TABELA_JA"));
  EXPECT_NE(base->BancoDados->Name(), Frente());
  EXPECT_EQ(teste_jet::Soma(Frente()), soma);
  base.reset();
  dao::servidor::FecharConexoes();
}

}  // namespace
