// dbshell --vincular, run as a program: a front-end made from the T-SQL test
// server reached through unixODBC and FreeTDS over TDS, the server password
// taken from the environment only, and SQL run on the links.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/dao.h"
#include "engine/servidor.h"
#include "tests/support/ajudas.h"
#include "tests/support/pasta_temporaria.h"
#include "tests/support/servidor_tsql.h"
#include "tests/support/tds_servidor.h"

namespace {

// The server's password: a "}" that the stored connect string carries between
// braces, doubled, and an accent, both of which FreeTDS must get its own way.
constexpr const char* kSenhaServidor = "s3gr}edo=ç";

using Saida = teste::Execucao;
using teste::Ler;

class DbshellVincular : public ::testing::Test {
 protected:
  void SetUp() override {
    base =
        std::string("dbshell_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    teste::ApagarBaseServidor(base);
    teste::ExecutarNoServidor(
        base,
        "CREATE TABLE TABELA_CONFIG (MINHA_UN INT NULL, Versao VARCHAR(10) NULL)\n"
        "INSERT INTO TABELA_CONFIG VALUES (4, '9.1')\n"
        "CREATE TABLE TABELA_PRO (CODIGO INT NOT NULL PRIMARY KEY, NOME "
        "VARCHAR(50) NULL)\n"
        "INSERT INTO TABELA_PRO VALUES (1, 'UM')\n"
        "INSERT INTO TABELA_PRO VALUES (2, 'DOIS')");
    teste::OpcoesTDS opcoes;
    opcoes.senha = kSenhaServidor;
    opcoes.banco = base;
    servidor = std::make_unique<teste::ServidorTDS>(opcoes);
    conexao = std::string("ODBC;DRIVER=") + teste::kDriverFreeTDS +
              ";SERVER=127.0.0.1;PORT=" + std::to_string(servidor->Porta()) + ";DATABASE=" + base +
              ";UID=sa";
    frente = pasta.Arquivo("Brisvel.mdb");
  }
  void TearDown() override {
    dao::servidor::FecharConexoes();
    servidor.reset();
    teste::ApagarBaseServidor(base);
  }

  Saida Rodar(const std::vector<std::string>& args,
              const std::vector<std::pair<std::string, std::string>>& env) {
    return teste::Rodar(teste::Programa("dbshell"), args, pasta.Caminho(), nullptr,
                        {"CONVERTE_SENHA", "CONVERTE_SQL_SENHA"}, env);
  }

  std::unique_ptr<teste::ServidorTDS> servidor;
  teste::PastaTemporaria pasta;
  std::string base, conexao, frente;
};

// An unreachable server: the driver's failure within the login time-out, and
// the file that --criar made is gone.
TEST_F(DbshellVincular, ServidorInalcancavelNaoDeixaArquivo) {
  const std::string inalcancavel =
      std::string("ODBC;DRIVER=") + teste::kDriverFreeTDS +
      ";SERVER=127.0.0.1;PORT=" + std::to_string(teste::PortaFechada()) + ";DATABASE=erp;UID=sa";
  Saida r = Rodar({"--criar", "--vincular", inalcancavel, frente},
                  {{"CONVERTE_SENHA", "frente"}, {"CONVERTE_SQL_SENHA", "x"}});
  EXPECT_EQ(r.codigo, 1) << r.erros;
  EXPECT_EQ(r.erros.rfind("erro 10054: Unable to connect: Adaptive Server is unavailable or does "
                          "not exist\n",
                          0),
            0u)
      << r.erros;
  EXPECT_NE(r.erros.find("\nerro 3146: Falha na chamada ODBC.\n"), std::string::npos) << r.erros;
  EXPECT_FALSE(std::filesystem::exists(frente));
  EXPECT_FALSE(std::filesystem::exists(pasta.Arquivo("BRISVEL.LDB")));

  // An existing file is kept when its links cannot be made.
  ASSERT_EQ(
      Rodar({"--criar", frente, "CREATE TABLE LOCAL (X INTEGER)"}, {{"CONVERTE_SENHA", "frente"}})
          .codigo,
      0);
  r = Rodar({"--vincular", inalcancavel, frente}, {{"CONVERTE_SENHA", "frente"}});
  EXPECT_EQ(r.codigo, 1) << r.erros;
  EXPECT_TRUE(std::filesystem::exists(frente));
}

// A link step that makes no link is a failure that names the database: a
// mistyped DATABASE= (the server's 4060), and a database without tables.
TEST_F(DbshellVincular, NenhumaTabelaVinculadaEFalha) {
  teste::ApagarBaseServidor("dbshell_vazia");
  teste::ExecutarNoServidor("dbshell_vazia", "SELECT 1");
  struct {
    std::string banco, erro;
  } casos[] = {
      {"dbshell_errada",
       "erro 4060: Cannot open database \"dbshell_errada\" requested by the login. The login "
       "failed.\n"},
      {"dbshell_vazia",
       "dbshell: nenhuma tabela vinculada: o banco 'dbshell_vazia' do servidor não tem tabelas de "
       "usuário a vincular\n"},
  };
  for (const auto& c : casos) {
    std::string outra = conexao;
    outra.replace(outra.find("DATABASE=" + base), 9 + base.size(), "DATABASE=" + c.banco);
    Saida r = Rodar({"--criar", "--vincular", outra, frente},
                    {{"CONVERTE_SENHA", "frente"}, {"CONVERTE_SQL_SENHA", kSenhaServidor}});
    EXPECT_EQ(r.codigo, 1) << c.banco << ": " << r.erros;
    EXPECT_NE(r.erros.find(c.erro), std::string::npos) << c.banco << ": " << r.erros;
    EXPECT_EQ(r.saida, "") << c.banco;
    EXPECT_FALSE(std::filesystem::exists(frente)) << c.banco;
  }
  teste::ApagarBaseServidor("dbshell_vazia");
}

TEST_F(DbshellVincular, FazAFrenteComASenhaDoAmbienteSelada) {
  const std::string senha = kSenhaServidor;
  Saida r = Rodar(
      {"--criar", "--vincular", conexao, frente, "SELECT NOME FROM TABELA_PRO WHERE CODIGO = 2"},
      {{"CONVERTE_SENHA", "frente"}, {"CONVERTE_SQL_SENHA", senha}});
  ASSERT_EQ(r.codigo, 0) << r.erros;
  EXPECT_EQ(r.saida, "vinculada\tTABELA_CONFIG\nvinculada\tTABELA_PRO\nNOME\nDOIS\n");
  EXPECT_EQ(Ler(frente).find(senha), std::string::npos);
  EXPECT_EQ(Ler(frente).find("s3gr"), std::string::npos);

  dao::DatabasePtr db = dao::DBEngine().OpenDatabase(frente, 0, 0, ";pwd=frente");
  dao::TableDefPtr t = db->TableDefs().Item("TABELA_PRO");
  EXPECT_EQ(t->Connect(), conexao + ";PWD={s3gr}}edo=ç}");
  EXPECT_EQ(dao::servidor::ParametroConexao(t->Connect(), "PWD"), senha);
  EXPECT_EQ(t->SourceTableName(), "TABELA_PRO");
  EXPECT_EQ(t->Attributes(), dao::dbAttachSavePWD);
  EXPECT_EQ(t->Fields().Count(), 2);
  db->Close();

  // SQL through dbshell on the front-end changes the server's rows; linking
  // again re-points the links instead of failing on them.
  r = Rodar(
      {"--vincular", conexao, frente, "UPDATE TABELA_PRO SET NOME = UCASE(NOME) WHERE CODIGO = 1"},
      {{"CONVERTE_SENHA", "frente"}, {"CONVERTE_SQL_SENHA", senha}});
  ASSERT_EQ(r.codigo, 0) << r.erros;
  EXPECT_EQ(r.saida, "vinculada\tTABELA_CONFIG\nvinculada\tTABELA_PRO\n1 linha(s) afetada(s)\n");
  EXPECT_EQ(teste::ExecutarNoServidor(base, "SELECT NOME FROM TABELA_PRO WHERE CODIGO = 1")
                .linhas[0][0]
                .ComoTexto(),
            "UM");
  db = dao::DBEngine().OpenDatabase(frente, 0, 0, ";pwd=frente");
  EXPECT_EQ(db->TableDefs().Count(), 2);
  EXPECT_EQ(db->TableDefs().Item("TABELA_CONFIG")->Connect(), conexao + ";PWD={s3gr}}edo=ç}");
  db->Close();

  // A wrong server password is the server's refusal, and nothing changes.
  r = Rodar({"--vincular", conexao, frente},
            {{"CONVERTE_SENHA", "frente"}, {"CONVERTE_SQL_SENHA", "s3gr"}});
  EXPECT_EQ(r.codigo, 1);
  EXPECT_EQ(r.erros.rfind("erro 18456: Login failed for user 'sa'.", 0), 0u) << r.erros;
  EXPECT_TRUE(r.erros.ends_with("\nerro 3146: Falha na chamada ODBC.\n")) << r.erros;

  // A statement the server refuses: the server's own error, then 3146, one
  // line each.
  r = Rodar({frente, "SELECT * FROM TABELA_PRO WHERE NAO_HA = 1"}, {{"CONVERTE_SENHA", "frente"}});
  EXPECT_EQ(r.codigo, 1);
  EXPECT_EQ(r.erros.rfind("erro 207: ", 0), 0u) << r.erros;
  EXPECT_TRUE(r.erros.ends_with("\nerro 3146: Falha na chamada ODBC.\n")) << r.erros;
}

TEST_F(DbshellVincular, ConexaoRecusadaNaLinhaDeComando) {
  struct {
    const char* caso;
    std::string conexao;
  } casos[] = {
      {"senha na linha de comando", conexao + ";PWD=segredo"},
      {"senha vazia na linha de comando", conexao + ";pwd="},
      {"chave com brancos", conexao + ";PWD =segredo"},
      {"chave entre chaves", conexao + ";{PWD}=segredo"},
      {"chave PASSWORD", conexao + ";Password=segredo"},
      {"sem ODBC;", conexao.substr(5)},
  };
  for (const auto& c : casos) {
    Saida r = Rodar({"--criar", "--vincular", c.conexao, frente}, {});
    EXPECT_EQ(r.codigo, 2) << c.caso;
    EXPECT_EQ(r.erros.find("segredo"), std::string::npos) << c.caso;
    EXPECT_FALSE(std::ifstream(frente).good()) << c.caso;
  }
}

TEST_F(DbshellVincular, SemSenhaDoArquivoASenhaDoServidorNaoEGuardada) {
  // A new file without a password: refused before anything is created.
  Saida r =
      Rodar({"--criar", "--vincular", conexao, frente}, {{"CONVERTE_SQL_SENHA", kSenhaServidor}});
  EXPECT_EQ(r.codigo, 2);
  EXPECT_NE(r.erros.find("CONVERTE_SENHA"), std::string::npos) << r.erros;
  EXPECT_FALSE(std::ifstream(frente).good());

  // An existing file without a password (which opens with any): the engine
  // refuses to seal under no password, and nothing is linked.
  ASSERT_EQ(Rodar({"--criar", frente}, {}).codigo, 0);
  r = Rodar({"--vincular", conexao, frente},
            {{"CONVERTE_SENHA", "qualquer"}, {"CONVERTE_SQL_SENHA", kSenhaServidor}});
  EXPECT_EQ(r.codigo, 1);
  EXPECT_NE(r.erros.find("erro 3219"), std::string::npos) << r.erros;
  EXPECT_EQ(Ler(frente).find("s3gr"), std::string::npos);
  dao::DatabasePtr db = dao::DBEngine().OpenDatabase(frente, 0, 0, "");
  EXPECT_EQ(db->TableDefs().Count(), 0);
}

}  // namespace
