// A database file left behind by a writer killed mid-transaction (a hot
// rollback journal, or a write-ahead log) opens as if nothing happened; a
// file that is damaged or foreign is refused without anything left beside
// it; opening waits for another process's commit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "engine/arquivo/diario.h"
#include "engine/arquivo/trava.h"
#include "engine/dao.h"
#include "engine/local/banco.h"
#include "tests/engine/morte_no_meio.h"
#include "tests/support/ajudas.h"
#include "tests/support/pasta_temporaria.h"

namespace {

using namespace dao;
namespace fs = std::filesystem;

using teste::NumeroDoErro;

constexpr int kLinhas = 400;

// The engine's integrity check as SQLite gives it ("ok" when intact).
std::string Integridade(const std::string& caminho) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(caminho.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
  std::string r = sqlite3_step(st) == SQLITE_ROW
                      ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0))
                      : sqlite3_errmsg(db);
  sqlite3_finalize(st);
  sqlite3_close_v2(db);
  return r;
}

class Recuperacao : public ::testing::Test {
 protected:
  void SetUp() override {
    caminho = pasta.Arquivo("Brisvel.mdb");
    DatabasePtr db = DBEngine().CreateDatabase(caminho, ";pwd=Rec#1");
    db->Execute("CREATE TABLE T (A LONG, B MEMO)");
    db->BeginTrans();
    for (int i = 0; i < kLinhas; ++i)
      db->Execute("INSERT INTO T VALUES (1, '" + std::string(900, 'x') + "')");
    db->CommitTrans();
    db->Close();
  }

  // In a child process: opens the file through the engine, runs `antes` on
  // its SQLite handle, changes every row inside a transaction (committed when
  // `commitar`) and is killed with SIGKILL before it closes.
  void MorrerNoMeio(const char* antes, bool commitar) {
    // The rollback journal unless the case asks for the log: the one a
    // network share gets.
    teste::MorrerNoMeio(caminho, ";pwd=Rec#1", !std::strstr(antes, "WAL"), antes,
                        "UPDATE T SET A = A + 1, B = B & 'y'", commitar);
  }

  teste::PastaTemporaria pasta;
  std::string caminho;
};

TEST_F(Recuperacao, ArquivoDeUmEscritorMortoAbreComoSeNadaHouvesse) {
  struct Caso {
    const char* nome;
    const char* antes;  // on the child's connection
    bool commitar;
    const char* sobra;  // the file the kill leaves beside the database
    int64_t soma;       // SUM(A) once opened again
  } casos[] = {
      // A cache of one page spills the changed pages into the file before
      // the commit: the journal is hot and the file half written.
      {"rollback journal, killed before the commit", "PRAGMA cache_size = 1", false, "-journal",
       kLinhas},
      {"write-ahead log, killed before the commit",
       "PRAGMA journal_mode = WAL; PRAGMA cache_size = 1", false, "-wal", kLinhas},
      {"write-ahead log, killed after the commit", "PRAGMA journal_mode = WAL", true, "-wal",
       2 * kLinhas},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(pasta.Caminho());
    fs::create_directory(pasta.Caminho());
    SetUp();
    MorrerNoMeio(c.antes, c.commitar);
    ASSERT_TRUE(fs::exists(caminho + c.sobra));
    ASSERT_TRUE(fs::exists(local::CaminhoTrava(caminho)))
        << "the killed open's line stays in the lock file";
    {
      // Exclusive: the dead process's line in the lock file blocks nothing.
      DatabasePtr db = DBEngine().OpenDatabase(caminho, -1, 0, ";pwd=Rec#1");
      EXPECT_EQ(teste::SomaDeT(db), c.soma);
      db->Execute("UPDATE T SET A = 1");
      db->Close();
    }
    EXPECT_EQ(Integridade(caminho), "ok");
    DatabasePtr db = DBEngine().OpenDatabase(caminho, 0, 0, ";pwd=Rec#1");
    EXPECT_EQ(teste::SomaDeT(db), kLinhas);
    db->Close();
  }
}

TEST_F(Recuperacao, RecuperarNaoDispensaASenha) {
  // Recovery comes before the password check, never instead of it.
  MorrerNoMeio("PRAGMA cache_size = 1", false);
  EXPECT_EQ(NumeroDoErro([&] { DBEngine().OpenDatabase(caminho, 0, 0, ";pwd=errada"); }), 3031);
  EXPECT_FALSE(fs::exists(caminho + "-journal")) << "rolled back under the lock protocol";
  EXPECT_EQ(Integridade(caminho), "ok");
}

TEST_F(Recuperacao, ArquivoEstranhoEmWalRecusadoSemNadaAoLado) {
  std::string estranho = pasta.Arquivo("estranho.mdb");
  sqlite3* db = nullptr;
  sqlite3_open(estranho.c_str(), &db);
  ASSERT_EQ(
      sqlite3_exec(db, "PRAGMA journal_mode = WAL; CREATE TABLE x (a); INSERT INTO x VALUES (1)",
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(db);
  ASSERT_FALSE(fs::exists(estranho + "-wal"));
  for (int16_t leitura : {0, -1}) {
    EXPECT_EQ(NumeroDoErro([&] { DBEngine().OpenDatabase(estranho, 0, leitura, ""); }), 3343);
    for (const char* sufixo : {"-wal", "-shm", "-journal"})
      EXPECT_FALSE(fs::exists(estranho + sufixo)) << sufixo;
    EXPECT_FALSE(fs::exists(pasta.Arquivo("ESTRANHO.LDB")));
  }
}

TEST_F(Recuperacao, CatalogoComChaveNulaE3343) {
  sqlite3* db = nullptr;
  sqlite3_open(caminho.c_str(), &db);
  ASSERT_EQ(sqlite3_exec(db, "INSERT INTO _cv_banco (chave, valor) VALUES (NULL, 'x')", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  // A std::logic_error would pass through NumeroDoErro and fail the test; the
  // sanitizer pass catches a leaked handle.
  EXPECT_EQ(NumeroDoErro([&] { DBEngine().OpenDatabase(caminho, 0, 0, ";pwd=Rec#1"); }), 3343);
}

TEST_F(Recuperacao, AberturaEsperaOCommitDeOutroProcesso) {
  int canal[2];
  ASSERT_EQ(::pipe(canal), 0);
  pid_t filho = fork();
  ASSERT_GE(filho, 0);
  if (filho == 0) {
    sqlite3* db = nullptr;
    sqlite3_open(caminho.c_str(), &db);
    int rc = sqlite3_exec(db, "BEGIN EXCLUSIVE; UPDATE T SET A = 2", nullptr, nullptr, nullptr);
    char c = rc == SQLITE_OK ? 'k' : 'e';
    if (::write(canal[1], &c, 1) != 1) _exit(2);
    ::usleep(300 * 1000);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    _exit(0);
  }
  ::close(canal[1]);
  char c = 0;
  ASSERT_EQ(::read(canal[0], &c, 1), 1);
  ::close(canal[0]);
  ASSERT_EQ(c, 'k');
  // The child holds the file's exclusive lock for a moment: the open waits
  // for its commit instead of failing with 3356.
  DatabasePtr db = DBEngine().OpenDatabase(caminho, 0, 0, ";pwd=Rec#1");
  EXPECT_EQ(teste::SomaDeT(db), 2 * kLinhas);
  db->Close();
  int estado = 0;
  ::waitpid(filho, &estado, 0);
  EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
}

TEST_F(Recuperacao, CommitRecusadoDeixaATransacaoParaDesfazer) {
  DatabasePtr db = DBEngine().OpenDatabase(caminho, 0, 0, ";pwd=Rec#1");
  sqlite3* s = std::dynamic_pointer_cast<local::BancoLocal>(db)->Sqlite();
  sqlite3_busy_timeout(s, 50);
  // With the rollback journal (with the log a reader does not hold a commit
  // back): another connection reading, the commit cannot take the file.
  db->Execute("UPDATE T SET A = A");
  ASSERT_EQ(sqlite3_exec(s, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3* leitor = nullptr;
  sqlite3_open_v2(caminho.c_str(), &leitor, SQLITE_OPEN_READONLY, nullptr);
  ASSERT_EQ(sqlite3_exec(leitor, "BEGIN; SELECT count(*) FROM T", nullptr, nullptr, nullptr),
            SQLITE_OK);
  db->BeginTrans();
  db->Execute("UPDATE T SET A = 5");
  EXPECT_EQ(NumeroDoErro([&] { db->CommitTrans(); }), 3218);
  // Still in the transaction: rolling back is what the caller can do, and
  // a statement after it is not swallowed by the unfinished one.
  EXPECT_EQ(NumeroDoErro([&] { db->Rollback(); }), 0);
  sqlite3_exec(leitor, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close_v2(leitor);
  db->Execute("UPDATE T SET A = 3");
  db->Close();
  db = DBEngine().OpenDatabase(caminho, 0, 0, ";pwd=Rec#1");
  EXPECT_EQ(teste::SomaDeT(db), 3 * kLinhas);
}

}  // namespace
