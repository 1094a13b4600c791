// The gathered writes of the write-ahead log (engine/arquivo/vfs_diario.h): a
// commit that returned is in the file for another process and for a killed
// writer, and a failing write of the log is the error it always was.
#include "engine/arquivo/vfs_diario.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "engine/dao.h"
#include "platform/erro.h"
#include "tests/support/pasta_temporaria.h"
#include "tests/support/vfs_falhas.h"

namespace {

using namespace dao;
namespace fs = std::filesystem;

// Rows of about 200 bytes: an UPDATE of all of them changes some hundred
// pages, several times what one write of gathered bytes holds.
constexpr int kLinhas = 2000;
constexpr int kCommits = 6;

class LogAgrupado : public ::testing::Test {
 protected:
  void SetUp() override {
    caminho = pasta.Arquivo("Dados.mdb");
    DatabasePtr db = DBEngine().CreateDatabase(caminho);
    db->Execute("CREATE TABLE T (A LONG, B TEXT(255))", dbFailOnError);
    db->BeginTrans();
    for (int i = 0; i < kLinhas; ++i)
      db->Execute("INSERT INTO T VALUES (0, '" + std::string(200, 'a' + i % 26) + "')",
                  dbFailOnError);
    db->CommitTrans();
    db->Close();
  }

  // Rows whose A is `a`.
  static int Com(Database& db, int a) {
    RecordsetPtr rs =
        db.OpenRecordset("SELECT COUNT(*) FROM T WHERE A = " + std::to_string(a), dbOpenSnapshot);
    return static_cast<int>(rs->Fields().Item(0)->Value().ComoInteiro());
  }

  // In a child process: kCommits autocommitted UPDATEs of every row, each
  // followed by `depois(i)` once it returned; then SIGKILL, with the database
  // still open.
  pid_t Escritor(const std::function<void(int)>& depois) {
    pid_t filho = fork();
    if (filho != 0) return filho;
    try {
      DatabasePtr db = DBEngine().OpenDatabase(caminho);
      for (int i = 1; i <= kCommits; ++i) {
        db->Execute("UPDATE T SET A = " + std::to_string(i), dbFailOnError);
        depois(i);
      }
      ::kill(::getpid(), SIGKILL);
    } catch (...) {
    }
    _exit(1);
  }

  static void EsperarMorto(pid_t filho) {
    int estado = 0;
    ASSERT_EQ(waitpid(filho, &estado, 0), filho);
    ASSERT_TRUE(WIFSIGNALED(estado)) << "the writer failed: exit " << WEXITSTATUS(estado);
  }

  teste::PastaTemporaria pasta;
  std::string caminho;
};

TEST_F(LogAgrupado, OutroProcessoVeCadaCommitAssimQueRetorna) {
  int feito[2], seguir[2];
  ASSERT_EQ(pipe(feito), 0);
  ASSERT_EQ(pipe(seguir), 0);
  // The writer tells each commit as it returns and waits for the reader
  // before the next; it goes on writing with the file open throughout. (The
  // reader opens after the fork: a child must not inherit SQLite's state of
  // an open file.)
  pid_t filho = Escritor([&](int i) {
    if (i == 1) {
      // The reader's ends: a reader gone is the end of the pipe.
      close(feito[0]);
      close(seguir[1]);
    }
    char c = 0;
    if (write(feito[1], &i, sizeof i) != sizeof i || read(seguir[0], &c, 1) != 1) _exit(3);
  });
  ASSERT_GE(filho, 0);
  close(feito[1]);
  DatabasePtr leitor = DBEngine().OpenDatabase(caminho);
  for (int i = 1; i <= kCommits; ++i) {
    int n = 0;
    ASSERT_EQ(read(feito[0], &n, sizeof n), static_cast<ssize_t>(sizeof n)) << "commit " << i;
    ASSERT_EQ(n, i);
    EXPECT_EQ(Com(*leitor, i), kLinhas) << "commit " << i;
    const char c = 1;
    ASSERT_EQ(write(seguir[1], &c, 1), 1);
  }
  EsperarMorto(filho);
  close(feito[0]);
  close(seguir[0]);
  close(seguir[1]);
  EXPECT_EQ(Com(*leitor, kCommits), kLinhas);
  leitor->VerificarIntegridade(true);
  leitor->Close();
}

TEST_F(LogAgrupado, EscritorMortoLogoAposOCommitNaoPerdeNada) {
  pid_t filho = Escritor([](int) {});
  ASSERT_GE(filho, 0);
  EsperarMorto(filho);
  ASSERT_TRUE(fs::exists(caminho + "-wal"));
  DatabasePtr db = DBEngine().OpenDatabase(caminho);
  EXPECT_EQ(Com(*db, kCommits), kLinhas);
  db->VerificarIntegridade(true);
  db->Close();
}

// The fault-injecting VFS sits under the gathering: its failing write is the
// write of gathered frames, the first of the statement's or its commit's.
TEST_F(LogAgrupado, FalhaAoGravarOLogDaOErroDeSempre) {
  struct {
    int codigo;
    bool ultima;
    int32_t erro;
  } casos[] = {
      {SQLITE_FULL, false, plataforma::kDiscoCheio},
      {SQLITE_FULL, true, plataforma::kDiscoCheio},
      {SQLITE_IOERR, false, 3043},
      {SQLITE_IOERR, true, 3043},
  };
  teste::VfsComFalhas vfs;
  for (const auto& c : casos) {
    const std::string caso =
        teste::NomeCodigo(c.codigo) + (c.ultima ? " at the commit" : " at the first write");
    DatabasePtr db = DBEngine().OpenDatabase(caminho);
    db->Execute("UPDATE T SET A = 0", dbFailOnError);  // the log is on from here
    vfs.Desarmar();
    db->Execute("UPDATE T SET A = 1", dbFailOnError);
    const int gravacoes = vfs.Contagem(teste::Operacao::Gravar, teste::ArquivoSqlite::Diario);
    ASSERT_GT(gravacoes, 2) << caso;
    vfs.Armar({teste::Operacao::Gravar, teste::ArquivoSqlite::Diario, c.ultima ? gravacoes : 1,
               c.codigo, false});
    try {
      db->Execute("UPDATE T SET A = 2", dbFailOnError);
      ADD_FAILURE() << caso << ": no error";
    } catch (const plataforma::Erro& e) {
      EXPECT_EQ(e.Numero, c.erro) << caso << ": " << e.Descricao;
      if (c.codigo == SQLITE_FULL) {
        EXPECT_NE(e.Descricao.find(caminho), std::string::npos) << caso << ": " << e.Descricao;
      }
    }
    EXPECT_TRUE(vfs.Disparou()) << caso;
    vfs.Desarmar();
    EXPECT_EQ(Com(*db, 1), kLinhas) << caso;
    // The frames that were not written are written again by the next commit.
    db->Execute("UPDATE T SET A = 3", dbFailOnError);
    db->Close();
    DatabasePtr outro = DBEngine().OpenDatabase(caminho);
    EXPECT_EQ(Com(*outro, 3), kLinhas) << caso;
    outro->VerificarIntegridade(true);
    outro->Close();
  }
}

}  // namespace
