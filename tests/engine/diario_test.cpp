// The journal of an open database file: the write-ahead log on a local disk,
// the rollback journal on a network share, a plain file once closed, and
// what a killed writer leaves.
#include "engine/arquivo/diario.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "engine/dao.h"
#include "tests/support/ajudas.h"
#include "tests/support/pasta_temporaria.h"

namespace {

using namespace dao;
namespace fs = std::filesystem;

TEST(Diario, SistemasDeRede) {
  struct {
    long tipo;
    bool rede;
    const char* nome;
  } casos[] = {
      {0x6969, true, "nfs"},        {0x517B, true, "smb"},      {0xFF534D42, true, "cifs"},
      {0xFE534D42, true, "smb2"},   {0x65735546, true, "fuse"}, {0xEF53, false, "ext4"},
      {0x01021994, false, "tmpfs"}, {0x58465342, false, "xfs"}, {0x9123683E, false, "btrfs"},
  };
  for (const auto& c : casos) EXPECT_EQ(local::SistemaDeRede(c.tipo), c.rede) << c.nome;
}

// Bytes 18 and 19 of the header: 2 in log mode, 1 with the rollback journal.
int Modo(const std::string& caminho) { return static_cast<unsigned char>(teste::Ler(caminho)[18]); }

class DiarioTeste : public ::testing::Test {
 protected:
  void SetUp() override {
    caminho = pasta.Arquivo("Dados.mdb");
    DatabasePtr db = DBEngine().CreateDatabase(caminho);
    db->Execute("CREATE TABLE T (A LONG, B TEXT(20))", dbFailOnError);
    db->Close();
  }
  void TearDown() override { local::DefinirTesteDeRede(nullptr); }
  bool Ao(const char* sufixo) { return fs::exists(caminho + sufixo); }
  int Linhas(Database& db) {
    RecordsetPtr rs = db.OpenRecordset("SELECT COUNT(*) FROM T", dbOpenSnapshot);
    return static_cast<int>(rs->Fields().Item(0)->Value().ComoInteiro());
  }
  teste::PastaTemporaria pasta;
  std::string caminho;
};

TEST_F(DiarioTeste, LogEnquantoAbertoArquivoSimplesDepois) {
  EXPECT_EQ(Modo(caminho), 1);
  DatabasePtr a = DBEngine().OpenDatabase(caminho);
  a->Execute("INSERT INTO T VALUES (1, 'x')", dbFailOnError);
  EXPECT_TRUE(Ao("-wal"));
  DatabasePtr b = DBEngine().OpenDatabase(caminho);
  EXPECT_EQ(Linhas(*b), 1);
  // The first to close leaves the log to the other.
  a->Close();
  b->Execute("INSERT INTO T VALUES (2, 'y')", dbFailOnError);
  b->Close();
  EXPECT_EQ(Modo(caminho), 1);
  EXPECT_FALSE(Ao("-wal"));
  EXPECT_FALSE(Ao("-shm"));
  DatabasePtr c = DBEngine().OpenDatabase(caminho, -1);  // exclusive: the log in memory
  EXPECT_EQ(Linhas(*c), 2);
  c->Execute("INSERT INTO T VALUES (3, 'z')", dbFailOnError);
  c->Close();
  EXPECT_EQ(Modo(caminho), 1);
  EXPECT_FALSE(Ao("-wal"));
}

TEST_F(DiarioTeste, CompartilhamentoDeRedeFicaComODiario) {
  local::DefinirTesteDeRede([](const std::string&) { return true; });
  DatabasePtr a = DBEngine().OpenDatabase(caminho);
  a->Execute("INSERT INTO T VALUES (1, 'x')", dbFailOnError);
  EXPECT_EQ(Modo(caminho), 1);
  EXPECT_FALSE(Ao("-wal"));
  a->BeginTrans();
  a->Execute("INSERT INTO T VALUES (2, 'y')", dbFailOnError);
  EXPECT_TRUE(Ao("-journal"));
  a->CommitTrans();
  a->Close();
}

// The safety copy of a database in log mode is a plain file.
TEST_F(DiarioTeste, CopiaEhArquivoSimples) {
  DatabasePtr a = DBEngine().OpenDatabase(caminho);
  a->Execute("INSERT INTO T VALUES (1, 'x')", dbFailOnError);
  const std::string copia = pasta.Arquivo("Copia.mdb");
  a->CopiarPara(copia);
  EXPECT_EQ(Modo(copia), 1);
  EXPECT_FALSE(fs::exists(copia + "-wal"));
  DatabasePtr c = DBEngine().OpenDatabase(copia, 0, -1);
  EXPECT_EQ(Linhas(*c), 1);
  c->Close();
  a->Close();
}

// A writer killed with a commit in its log and a transaction open: the next
// open has the commit, not the transaction, and closes to a plain file.
TEST_F(DiarioTeste, EscritorMortoComLogBeirando) {
  pid_t filho = fork();
  ASSERT_GE(filho, 0);
  if (filho == 0) {
    DatabasePtr a = DBEngine().OpenDatabase(caminho);
    a->BeginTrans();
    for (int i = 0; i < 500; ++i)
      a->Execute("INSERT INTO T VALUES (" + std::to_string(i) + ", 'gravado')", dbFailOnError);
    a->CommitTrans();
    a->BeginTrans();
    for (int i = 0; i < 500; ++i)
      a->Execute("INSERT INTO T VALUES (" + std::to_string(i) + ", 'perdido')", dbFailOnError);
    ::kill(::getpid(), SIGKILL);
  }
  int estado = 0;
  ASSERT_EQ(waitpid(filho, &estado, 0), filho);
  ASSERT_TRUE(WIFSIGNALED(estado));
  EXPECT_TRUE(Ao("-wal"));
  DatabasePtr b = DBEngine().OpenDatabase(caminho);
  EXPECT_EQ(Linhas(*b), 500);
  b->VerificarIntegridade(true);
  b->Close();
  EXPECT_EQ(Modo(caminho), 1);
  EXPECT_FALSE(Ao("-wal"));
}

// Checkpoints on their thread, with a log limit of a few pages: a second
// connection sees each commit as soon as it returns, the log stays within
// twice the limit and a statement's pages, and the file closes plain and whole.
TEST_F(DiarioTeste, PontoDeControleNoFioLogLimitado) {
  local::DefinirLimiteDoLog(64 << 10);
  DatabasePtr a = DBEngine().OpenDatabase(caminho);
  a->Execute("INSERT INTO T VALUES (0, 'x')", dbFailOnError);
  DatabasePtr b = DBEngine().OpenDatabase(caminho);
  uintmax_t maior = 0;
  for (int i = 1; i <= 400; ++i) {
    a->Execute("INSERT INTO T VALUES (" + std::to_string(i) + ", '" + std::string(20, 'a') + "')",
               dbFailOnError);
    if (i % 50 == 0) a->Execute("UPDATE T SET B = 'b" + std::to_string(i) + "'", dbFailOnError);
    ASSERT_EQ(Linhas(*b), i + 1);
    maior = std::max(maior, fs::file_size(caminho + "-wal"));
  }
  EXPECT_LT(maior, 2u * (64 << 10) + (64 << 10));
  b->Close();
  a->Close();
  local::DefinirLimiteDoLog(0);
  EXPECT_EQ(Modo(caminho), 1);
  EXPECT_FALSE(Ao("-wal"));
  DatabasePtr c = DBEngine().OpenDatabase(caminho);
  EXPECT_EQ(Linhas(*c), 401);
  c->VerificarIntegridade(true);
}

// A writer killed while its checkpoints run on their thread keeps every
// commit that returned: the child reports each one through a pipe.
TEST_F(DiarioTeste, EscritorMortoComPontoDeControleNoFio) {
  int canal[2];
  ASSERT_EQ(pipe(canal), 0);
  pid_t filho = fork();
  ASSERT_GE(filho, 0);
  if (filho == 0) {
    ::close(canal[0]);
    local::DefinirLimiteDoLog(32 << 10);
    DatabasePtr a = DBEngine().OpenDatabase(caminho);
    for (int i = 1;; ++i) {
      a->Execute("INSERT INTO T VALUES (" + std::to_string(i) + ", '" + std::string(20, 'k') + "')",
                 dbFailOnError);
      if (::write(canal[1], &i, sizeof i) != sizeof i) ::_exit(3);
    }
  }
  ::close(canal[1]);
  int ultimo = 0, lido;
  while (ultimo < 3000 && ::read(canal[0], &lido, sizeof lido) == sizeof lido) ultimo = lido;
  ::kill(filho, SIGKILL);
  int estado = 0;
  ASSERT_EQ(waitpid(filho, &estado, 0), filho);
  ASSERT_TRUE(WIFSIGNALED(estado));
  while (::read(canal[0], &lido, sizeof lido) == sizeof lido) ultimo = lido;
  ::close(canal[0]);
  DatabasePtr b = DBEngine().OpenDatabase(caminho);
  b->VerificarIntegridade(true);
  EXPECT_GE(Linhas(*b), ultimo);
  EXPECT_LE(Linhas(*b), ultimo + 1);
}

}  // namespace
