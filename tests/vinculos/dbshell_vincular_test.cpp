// dbshell --vincular, run as a program: a front-end made from a server reached
// through unixODBC (the SQLite ODBC driver stands in for the server), the
// server password taken from the environment only, and SQL run on the links.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/dao.h"
#include "engine/servidor.h"
#include "tests/support/pasta_temporaria.h"

namespace {

// The tests set up a small SQLite database as the server, run dbshell in a child process and judge
// it from outside: by its exit code, its two output streams and the front-end file, which the
// first test also reopens through the engine. SetUp prepares the server and the connection string,
// and Rodar is how both tests start the program. The first test links the same front-end twice, so
// its second half depends on the file the first half left behind.
struct Saida {
  int codigo = -1;
  std::string saida, erros;
};

// Reads in binary because the database file is searched byte for byte as well as the text outputs.
// A file that cannot be opened reads as an empty string.
std::string Ler(const std::string& caminho) {
  std::ifstream f(caminho, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class DbshellVincular : public ::testing::Test {
 protected:
  void SetUp() override {
    servidorDb = pasta.Arquivo("servidor.db");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(servidorDb.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE TABELA_CONFIG (MINHA_UN INTEGER, Versao VARCHAR(10));"
                           "INSERT INTO TABELA_CONFIG VALUES (4, '9.1');"
                           "CREATE TABLE TABELA_PRO (CODIGO INTEGER PRIMARY KEY, NOME VARCHAR(50));"
                           "INSERT INTO TABELA_PRO VALUES (1, 'UM'), (2, 'DOIS');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Closed before dbshell opens the same file from another process.
    sqlite3_close(db);
    // Carries no PWD=, since dbshell refuses one on the command line; the password travels in
    // CONVERTE_SQL_SENHA.
    conexao = "ODBC;DRIVER=SQLite3;Database=" + servidorDb + ";UID=sa";
    frente = pasta.Arquivo("Brisvel.mdb");
  }
  // gtest calls this even when an ASSERT has ended the test early.
  void TearDown() override { dao::servidor::FecharConexoes(); }

  // The child gets its own standard streams and environment through fork, so the test process
  // keeps its own unchanged. A code of -1 means the child did not exit normally, and 127 that
  // execv failed.
  Saida Rodar(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env) {
    std::string out = pasta.Arquivo("out.txt"), err = pasta.Arquivo("err.txt");
    pid_t pid = fork();
    if (pid == 0) {
      int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      // Without SQL arguments dbshell reads a script from standard input; /dev/null ends it at
      // once instead of leaving the test waiting.
      int fi = open("/dev/null", O_RDONLY);
      dup2(fi, 0);
      dup2(fo, 1);
      dup2(fe, 2);
      // Passwords set in the developer's shell must not leak in: a case sees just the ones listed
      // in `env`.
      unsetenv("CONVERTE_SENHA");
      unsetenv("CONVERTE_SQL_SENHA");
      for (const auto& [nome, valor] : env) setenv(nome.c_str(), valor.c_str(), 1);
      const char* bin = std::getenv("CONVERTE_BIN_DIR");
      std::string prog = std::string(bin && *bin ? bin : CONVERTE_BIN_DIR) + "/dbshell";
      // execv wants writable char pointers, so they point into this copy, which must not change
      // once they are taken.
      std::vector<std::string> copia = args;
      std::vector<char*> argv{prog.data()};
      for (std::string& a : copia) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(prog.c_str(), argv.data());
      _exit(127);
    }
    int estado = 0;
    waitpid(pid, &estado, 0);
    return {WIFEXITED(estado) ? WEXITSTATUS(estado) : -1, Ler(out), Ler(err)};
  }

  teste::PastaTemporaria pasta;
  std::string servidorDb, conexao, frente;
};

TEST_F(DbshellVincular, FazOFrontEndComASenhaDoAmbienteSelada) {
  // The ";" and "}" would break a plain PWD= value, so this password forces the quoting checked
  // below.
  const std::string senha = "s3gr;edo}X";
  Saida r = Rodar({"--criar", "--vincular", conexao, frente, "SELECT NOME FROM TABELA_PRO WHERE CODIGO = 2"},
                  {{"CONVERTE_SENHA", "frente"}, {"CONVERTE_SQL_SENHA", senha}});
  ASSERT_EQ(r.codigo, 0) << r.erros;
  EXPECT_EQ(r.saida, "vinculada\tTABELA_CONFIG\nvinculada\tTABELA_PRO\nNOME\nDOIS\n");
  EXPECT_EQ(Ler(frente).find(senha), std::string::npos);
  // The stored connection doubles the "}", so a search for the whole password would miss it there;
  // this prefix would still be found.
  EXPECT_EQ(Ler(frente).find("s3gr"), std::string::npos);

  dao::DatabasePtr db = dao::DBEngine().OpenDatabase(frente, 0, 0, ";pwd=frente");
  dao::TableDefPtr t = db->TableDefs().Item("TABELA_PRO");
  // Braces enclose the value and its inner "}" is doubled: s3gr;edo}X becomes {s3gr;edo}}X}.
  EXPECT_EQ(t->Connect(), conexao + ";PWD={s3gr;edo}}X}");
  EXPECT_EQ(dao::servidor::ParametroConexao(t->Connect(), "PWD"), senha);
  EXPECT_EQ(t->SourceTableName(), "TABELA_PRO");
  EXPECT_EQ(t->Attributes(), dao::dbAttachSavePWD);
  EXPECT_EQ(t->Fields().Count(), 2);
  db->Close();

  // SQL through dbshell on the front-end changes the server's rows; linking
  // again re-points the links instead of failing on them.
  r = Rodar({"--vincular", conexao, frente, "UPDATE TABELA_PRO SET NOME = UCASE(NOME) WHERE CODIGO = 1"},
            {{"CONVERTE_SENHA", "frente"}});
  ASSERT_EQ(r.codigo, 0) << r.erros;
  EXPECT_EQ(r.saida, "vinculada\tTABELA_CONFIG\nvinculada\tTABELA_PRO\n1 linha(s) afetada(s)\n");
  db = dao::DBEngine().OpenDatabase(frente, 0, 0, ";pwd=frente");
  EXPECT_EQ(db->TableDefs().Count(), 2);
  // The second run had no server password, so the stored connection losing its PWD= shows that the
  // link was rewritten.
  EXPECT_EQ(db->TableDefs().Item("TABELA_CONFIG")->Connect(), conexao);
  db->Close();
}

TEST_F(DbshellVincular, ConexaoRecusadaNaLinhaDeComando) {
  struct {
    const char* caso;
    std::string conexao;
  } casos[] = {
      {"senha na linha de comando", conexao + ";PWD=segredo"},
      {"senha vazia na linha de comando", conexao + ";pwd="},
      {"sem ODBC;", "DRIVER=SQLite3;Database=" + servidorDb},
  };
  for (const auto& c : casos) {
    Saida r = Rodar({"--criar", "--vincular", c.conexao, frente}, {});
    // Code 2 is the usage error, given while the arguments are read and so before --criar can make
    // the file.
    EXPECT_EQ(r.codigo, 2) << c.caso;
    EXPECT_EQ(r.erros.find("segredo"), std::string::npos) << c.caso;
    EXPECT_FALSE(std::ifstream(frente).good()) << c.caso;
  }
}

}  // namespace
