#include "engine/arquivo/ponto_controle.h"

#include <chrono>

#include "platform/pulso.h"

namespace dao::local {

PontoDeControle::PontoDeControle(sqlite3* db, std::string caminho, int paginas)
    : db_(db), caminho_(std::move(caminho)), paginas_(paginas) {
  sqlite3_wal_hook(db_, Gancho, this);
}

PontoDeControle::~PontoDeControle() {
  if (trabalhador_.joinable()) {
    {
      std::lock_guard<std::mutex> trava(mutex_);
      parar_ = true;
    }
    sinal_.notify_all();
    trabalhador_.join();
  }
  if (conexao_) sqlite3_close_v2(conexao_);
  // Back to SQLite's own automatic checkpoint (which replaces the hook).
  sqlite3_wal_autocheckpoint(db_, paginas_);
}

int PontoDeControle::Gancho(void* eu, sqlite3*, const char*, int paginas) {
  static_cast<PontoDeControle*>(eu)->AposCommit(paginas);
  return SQLITE_OK;
}

void PontoDeControle::AposCommit(int paginas) {
  if (paginas < paginas_) return;
  if (!trabalhador_.joinable() && !IniciarTrabalhador()) {
    // No thread: SQLite's own automatic checkpoint takes over (it replaces
    // this hook) and runs at the next commit.
    sqlite3_wal_autocheckpoint(db_, paginas_);
    return;
  }
  std::unique_lock<std::mutex> trava(mutex_);
  if (paginas < 2 * paginas_) {
    if (!ocupado_) {
      pedido_ = true;
      sinal_.notify_all();
    }
    return;
  }
  // At twice the limit the commit waits for the pass under way, then for one
  // that starts after it: no frame comes meanwhile, so that one copies the log
  // to its end and the next write starts it over. The display lives in the
  // meantime (platform/pulso.h); only this thread calls Pulso.
  const auto esperar = [&] {
    while (!sinal_.wait_for(trava, std::chrono::milliseconds(20),
                            [this] { return !ocupado_ && !pedido_; })) {
      trava.unlock();
      plataforma::Pulso();
      trava.lock();
    }
  };
  esperar();
  pedido_ = true;
  sinal_.notify_all();
  esperar();
}

bool PontoDeControle::IniciarTrabalhador() {
  sqlite3_vfs* vfs = nullptr;
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_VFS_POINTER, &vfs) != SQLITE_OK || !vfs)
    return false;
  if (sqlite3_open_v2(caminho_.c_str(), &conexao_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                      vfs->zName) != SQLITE_OK) {
    sqlite3_close_v2(conexao_);
    conexao_ = nullptr;
    return false;
  }
  // A first read puts the connection in log mode; the checkpoints sync as
  // the program's own connection does.
  if (sqlite3_exec(conexao_, "PRAGMA synchronous = NORMAL; SELECT 1 FROM sqlite_master LIMIT 1",
                   nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(conexao_);
    conexao_ = nullptr;
    return false;
  }
  try {
    trabalhador_ = std::thread([this] { Trabalhar(); });
  } catch (const std::system_error&) {
    sqlite3_close_v2(conexao_);
    conexao_ = nullptr;
    return false;
  }
  return true;
}

void PontoDeControle::Trabalhar() {
  std::unique_lock<std::mutex> trava(mutex_);
  for (;;) {
    sinal_.wait(trava, [this] { return pedido_ || parar_; });
    if (parar_) return;
    pedido_ = false;
    ocupado_ = true;
    trava.unlock();
    sqlite3_wal_checkpoint_v2(conexao_, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    trava.lock();
    ocupado_ = false;
    sinal_.notify_all();
  }
}

}  // namespace dao::local
