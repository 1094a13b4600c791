// The online copy of a local database file (Database::CopiarPara), over
// SQLite's backup API.
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "engine/local/banco.h"
#include "platform/erro.h"

namespace dao {

namespace {

// The temporary file of a copy in progress, removed at the end.
class ArquivoTemporario {
 public:
  explicit ArquivoTemporario(std::string caminho) : caminho_(std::move(caminho)) {}
  ~ArquivoTemporario() {
    if (caminho_.empty()) return;
    std::error_code ignorado;
    std::filesystem::remove(caminho_, ignorado);
    std::filesystem::remove(caminho_ + "-journal", ignorado);
  }
  ArquivoTemporario(const ArquivoTemporario&) = delete;
  ArquivoTemporario& operator=(const ArquivoTemporario&) = delete;
  const std::string& Caminho() const { return caminho_; }

 private:
  std::string caminho_;
};

class Conexao {
 public:
  ~Conexao() { sqlite3_close_v2(db_); }
  sqlite3* db_ = nullptr;
};

[[noreturn]] void FalhaDaCopia() { plataforma::LevantarErroPadrao(plataforma::kErroAcessoCaminho); }

}  // namespace

void local::BancoLocal::CopiarPara(const std::string& destino) {
  sqlite3* origem = Sqlite();

  std::error_code erro;
  if (std::filesystem::exists(destino, erro) || erro)
    plataforma::LevantarErroPadrao(plataforma::kArquivoJaExiste);

  ArquivoTemporario temporario(destino + ".copia-" + std::to_string(getpid()));
  {
    Conexao copia;
    if (sqlite3_open_v2(temporario.Caminho().c_str(), &copia.db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE,
                        nullptr) != SQLITE_OK) {
      FalhaDaCopia();
    }
    sqlite3_busy_timeout(copia.db_, 5000);
    sqlite3_backup* backup = sqlite3_backup_init(copia.db_, "main", origem, "main");
    if (!backup) FalhaDaCopia();
    // One step over every page: the source stays read-locked for the whole
    // copy, so the snapshot is consistent; a writer holding the file makes
    // the step wait, not copy half a change.
    int rc;
    int tentativas = 0;
    while ((rc = sqlite3_backup_step(backup, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) {
      if (++tentativas > 100) break;
      sqlite3_sleep(50);
    }
    const int fim = sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE || fim != SQLITE_OK) FalhaDaCopia();
  }
  // A hard link puts the finished copy in place without ever replacing a file
  // that appeared meanwhile; the temporary name then goes.
  if (::link(temporario.Caminho().c_str(), destino.c_str()) != 0) {
    if (errno == EEXIST) plataforma::LevantarErroPadrao(plataforma::kArquivoJaExiste);
    // A file system without hard links: a rename, after one more look.
    if (std::filesystem::exists(destino, erro) || erro)
      plataforma::LevantarErroPadrao(plataforma::kArquivoJaExiste);
    std::filesystem::rename(temporario.Caminho(), destino, erro);
    if (erro) FalhaDaCopia();
  }
}

}  // namespace dao
