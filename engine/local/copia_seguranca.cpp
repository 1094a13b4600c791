// The online copy of a local database file (Database::CopiarPara), over
// SQLite's backup API.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <system_error>

#include "engine/arquivo/identidade.h"
#include "engine/funcoes/funcoes.h"
#include "engine/local/armazenamento_sqlite.h"
#include "engine/local/banco.h"
#include "engine/local/integridade.h"
#include "platform/arquivos.h"
#include "platform/erro.h"
#include "platform/pulso.h"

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
    for (const char* s : {"-journal", "-wal", "-shm"})
      std::filesystem::remove(caminho_ + s, ignorado);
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

constexpr int kPaginasPorPasso = 1024;

// A read transaction on the source for the life of the object, unless one is
// open already (then the copy reads inside it). It only reads, so its end
// changes nothing.
class LeituraContinua {
 public:
  explicit LeituraContinua(sqlite3* db) : db_(db) {
    if (!sqlite3_get_autocommit(db_)) return;
    if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return;
    aberta_ = true;
    // BEGIN takes no lock until something is read.
    sqlite3_exec(db_, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr);
  }
  ~LeituraContinua() {
    if (aberta_) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  }
  LeituraContinua(const LeituraContinua&) = delete;
  LeituraContinua& operator=(const LeituraContinua&) = delete;

 private:
  sqlite3* db_;
  bool aberta_ = false;
};

[[noreturn]] void FalhaDaCopia() { plataforma::LevantarErroPadrao(plataforma::kErroAcessoCaminho); }

// The failure of a copy whose writing failed with SQLite's code `rc`.
[[noreturn]] void FalhaAoGravar(int rc, const std::string& destino) {
  const int base = rc & 0xFF;
  if (base == SQLITE_FULL)
    plataforma::LevantarFalhaArquivo(plataforma::OperacaoArquivo::Copiar, ENOSPC, destino);
  if (base == SQLITE_IOERR)
    plataforma::LevantarFalhaArquivo(plataforma::OperacaoArquivo::Copiar, EIO, destino);
  if (base == SQLITE_BUSY || base == SQLITE_LOCKED) {
    local::FalhaSqlite f;
    f.codigo = rc;
    f.arquivo = destino;
    local::LevantarFalhaSqlite(f);
  }
  FalhaDaCopia();
}

// The copy is another database: a journal or log of the source must never
// pass for its own (engine/arquivo/identidade.h), so it gets a mark of its own.
void DarIdentidadePropria(const std::string& copia, const std::string& destino) {
  const int fd = ::open(copia.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) FalhaDaCopia();
  unsigned char id[local::kTamanhoIdentidade];
  bool ok = ::pread(fd, id, sizeof id, local::kInicioIdentidade) == static_cast<ssize_t>(sizeof id);
  if (ok && local::TemIdentidade(id)) {
    local::NovaIdentidade(id);
    ok = ::pwrite(fd, id, sizeof id, local::kInicioIdentidade) == static_cast<ssize_t>(sizeof id) &&
         ::fsync(fd) == 0;
  }
  const int erro = errno;
  ::close(fd);
  if (!ok) plataforma::LevantarFalhaArquivo(plataforma::OperacaoArquivo::Copiar, erro, destino);
}

}  // namespace

void local::ArmazenamentoSqlite::CopiarPara(const std::string& destino) {
  sqlite3* origem = Sqlite();

  std::error_code erro;
  if (std::filesystem::exists(destino, erro) || erro)
    plataforma::LevantarErroPadrao(plataforma::kArquivoJaExiste);

  plataforma::ConferirFalhaInjetada(plataforma::OperacaoArquivo::Copiar, destino);
  // The temporary is a new file of ours with the database's permission bits
  // (platform/arquivos.h); SQLite then opens it without following a symlink
  // put there meanwhile, and keeps those bits on its journal.
  const std::string nomeTemporario = destino + kMarcaCopiaTemporaria + std::to_string(getpid());
  ::close(plataforma::CriarArquivoNovo(nomeTemporario, plataforma::ModoDoBanco(caminho_)));
  ArquivoTemporario temporario(nomeTemporario);
  {
    Conexao copia;
    const int aberta = sqlite3_open_v2(temporario.Caminho().c_str(), &copia.db_,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (aberta != SQLITE_OK) FalhaAoGravar(aberta, destino);
    sqlite3_busy_timeout(copia.db_, 5000);
    // The check below reads the indexes, whose text columns use the engine's collation.
    local::RegistrarFuncoesLocais(copia.db_);
    sqlite3_backup* backup = sqlite3_backup_init(copia.db_, "main", origem, "main");
    if (!backup) FalhaDaCopia();
    // The source stays in one read transaction for the whole copy, so the
    // snapshot is consistent across the steps: a writer holding the file
    // makes the copy wait, never copy half a change. Between steps of a few
    // megabytes the display lives (platform/pulso.h).
    LeituraContinua leitura(origem);
    int rc;
    int tentativas = 0;
    while ((rc = sqlite3_backup_step(backup, kPaginasPorPasso)) == SQLITE_OK || rc == SQLITE_BUSY ||
           rc == SQLITE_LOCKED) {
      if (rc != SQLITE_OK) {
        if (++tentativas > 100) break;
        sqlite3_sleep(50);
      }
      plataforma::Pulso();
    }
    const int fim = sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) FalhaAoGravar(rc, destino);
    if (fim != SQLITE_OK) FalhaAoGravar(fim, destino);
    // A source in log mode gives its mode to the copy's header: the copy goes
    // back to the rollback journal, a plain file on its own.
    int modo = sqlite3_exec(copia.db_, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
    if (modo != SQLITE_OK) FalhaAoGravar(modo, destino);
    // What was written is read back, every index against its table, before
    // the copy takes its name. The check reads the whole file with no point
    // inside where the display could be let live: it runs on a thread of its
    // own, on the copy's connection that nothing else uses meanwhile, while
    // this thread pulses (platform/pulso.h) until it ends.
    std::future<void> verificacao = std::async(std::launch::async, [&copia, &destino] {
      local::VerificarIndicesSqlite(copia.db_, destino, {});
    });
    while (verificacao.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
      plataforma::Pulso();
    verificacao.get();
  }
  DarIdentidadePropria(temporario.Caminho(), destino);
  // A hard link puts the finished copy in place without ever replacing a file
  // that appeared meanwhile; the temporary name then goes.
  const int vinculo = plataforma::Vincular(temporario.Caminho(), destino);
  if (vinculo == EEXIST) plataforma::LevantarErroPadrao(plataforma::kArquivoJaExiste);
  if (vinculo != 0) {
    // A file system without hard links: a rename, after one more look.
    if (std::filesystem::exists(destino, erro) || erro)
      plataforma::LevantarErroPadrao(plataforma::kArquivoJaExiste);
    plataforma::Renomear(temporario.Caminho(), destino);
  }
}

}  // namespace dao
