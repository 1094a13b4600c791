// A write-ahead log or a hot rollback journal of another database placed
// beside a database file is never applied to it: the open moves it aside
// under a name that says so, byte for byte, and reports it; the file opens
// as it was. The file's own journal and log still recover (recuperacao_test).
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "engine/arquivo/diario.h"
#include "engine/dao.h"
#include "engine/local/banco.h"
#include "tests/engine/morte_no_meio.h"
#include "tests/support/ajudas.h"
#include "tests/support/pasta_temporaria.h"

namespace {

using namespace dao;
namespace fs = std::filesystem;

constexpr char kSenha[] = ";pwd=Est#1";

void Criar(const std::string& caminho, int linhas, int valor) {
  DatabasePtr db = DBEngine().CreateDatabase(caminho, kSenha);
  db->Execute("CREATE TABLE T (A LONG, B MEMO)");
  db->BeginTrans();
  for (int i = 0; i < linhas; ++i)
    db->Execute("INSERT INTO T VALUES (" + std::to_string(valor) + ", '" + std::string(900, 'x') +
                "')");
  db->CommitTrans();
  db->Close();
}

// In a child: opens `caminho` through the engine with the rollback journal
// (or the log when `log`), changes every row in a transaction (committed in
// the log's case) and dies with SIGKILL holding it open.
void MorrerNoMeio(const std::string& caminho, bool log) {
  teste::MorrerNoMeio(caminho, kSenha, !log,
                      log ? "PRAGMA journal_mode = WAL" : "PRAGMA cache_size = 1",
                      "UPDATE T SET A = A + 5, B = B & 'y'", log);
}

// The files of `pasta` whose name begins with `prefixo`.
std::vector<std::string> ComPrefixo(const std::string& pasta, const std::string& prefixo) {
  std::vector<std::string> r;
  for (const auto& e : fs::directory_iterator(pasta))
    if (e.path().filename().string().starts_with(prefixo)) r.push_back(e.path().string());
  return r;
}

TEST(DiariosEstranhos, LogOuDiarioDeOutroBancoEPostoDeLadoSemSerAplicado) {
  struct Caso {
    const char* nome;
    const char* sufixo;
    bool log;
    bool daEngine;  // made by the engine (else by plain SQLite)
  } casos[] = {
      {"the log of another database of the engine", "-wal", true, true},
      {"the hot journal of another database of the engine", "-journal", false, true},
      {"the log of a plain SQLite file", "-wal", true, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    teste::PastaTemporaria pasta;
    const std::string banco = pasta.Arquivo("Brisvel.mdb");
    const std::string outro = pasta.Arquivo("outro.mdb");
    Criar(banco, 40, 1);
    if (c.daEngine) {
      Criar(outro, 300, 2);
      MorrerNoMeio(outro, c.log);
    } else {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(outro.c_str(), &db), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(db,
                             "PRAGMA journal_mode = WAL; CREATE TABLE x (a);"
                             "INSERT INTO x VALUES (randomblob(90000))",
                             nullptr, nullptr, nullptr),
                SQLITE_OK);
      // Copied while this connection keeps it, so that the log is not empty.
      fs::copy_file(outro + c.sufixo, banco + c.sufixo);
      sqlite3_close(db);
    }
    if (c.daEngine) fs::copy_file(outro + c.sufixo, banco + c.sufixo);
    const std::string conteudo = teste::Ler(banco + c.sufixo);
    ASSERT_FALSE(conteudo.empty());

    DatabasePtr db = DBEngine().OpenDatabase(banco, 0, 0, kSenha);
    EXPECT_EQ(teste::SomaDeT(db), 40);
    const std::vector<std::string> apartados =
        ComPrefixo(pasta.Caminho(), std::string("Brisvel.mdb") + c.sufixo + ".estranho-");
    ASSERT_EQ(apartados.size(), 1u);
    EXPECT_EQ(teste::Ler(apartados[0]), conteudo) << "kept byte for byte";
    ASSERT_EQ(db->Avisos().size(), 1u);
    EXPECT_EQ(db->Avisos()[0], "O arquivo '" + banco + c.sufixo +
                                   "' não pertence a este banco de dados e não foi aplicado a "
                                   "ele; foi guardado como '" +
                                   apartados[0] + "'.");
    db->Execute("UPDATE T SET A = 3");
    db->Close();
    DatabasePtr de_novo = DBEngine().OpenDatabase(banco, 0, 0, kSenha);
    de_novo->VerificarIntegridade(true);
    EXPECT_EQ(teste::SomaDeT(de_novo), 120);
    EXPECT_TRUE(de_novo->Avisos().empty());
    de_novo->Close();
  }
}

// The safety copy is a database of its own: a journal of the source is
// foreign to it, and the source's to the copy.
TEST(DiariosEstranhos, ACopiaTemIdentidadePropria) {
  teste::PastaTemporaria pasta;
  const std::string banco = pasta.Arquivo("Brisvel.mdb");
  const std::string copia = pasta.Arquivo("copia.mdb");
  Criar(banco, 40, 1);
  {
    DatabasePtr db = DBEngine().OpenDatabase(banco, 0, 0, kSenha);
    db->CopiarPara(copia);
    db->Close();
  }
  MorrerNoMeio(banco, true);
  fs::copy_file(banco + "-wal", copia + "-wal");
  DatabasePtr db = DBEngine().OpenDatabase(copia, 0, 0, kSenha);
  EXPECT_EQ(teste::SomaDeT(db), 40);
  EXPECT_EQ(db->Avisos().size(), 1u);
  db->Close();
  DatabasePtr original = DBEngine().OpenDatabase(banco, 0, 0, kSenha);
  EXPECT_EQ(teste::SomaDeT(original), 240) << "its own log, committed, is applied";
  EXPECT_TRUE(original->Avisos().empty());
  original->Close();
}

}  // namespace
