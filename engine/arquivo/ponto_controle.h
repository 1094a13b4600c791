// Checkpoints of the write-ahead log on a thread of their own. Private to
// engine/.
//
// A commit appends the pages it changed to the log; a checkpoint copies the
// log back into the file and syncs both. Run by the commit that takes the log
// past its limit (SQLite's automatic checkpoint), it holds the program for as
// long as it takes: with many commits of scattered rows, about a third of
// their time. Here that commit wakes a thread that checkpoints through a
// connection of its own while the program goes on. The log stays bounded: the
// commit that finds it at twice the limit waits (the display living, see
// platform/pulso.h) while the thread copies what is left, so that the next
// write starts the log over, as after an automatic checkpoint.
//
// A checkpoint is SQLite's own, whichever connection runs it: a crash in the
// middle of one is recovered like any other, and readers and the online copy
// keep the pages they see. The thread starts only when a log first passes the
// limit, so that programs that write little never have it. A failed checkpoint
// of the thread is left for the next one, as SQLite leaves a failed automatic
// checkpoint.
#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace dao::local {

class PontoDeControle {
 public:
  // Takes over the automatic checkpoints of `db` (in log mode, on the file
  // `caminho`) at `paginas` pages of log.
  PontoDeControle(sqlite3* db, std::string caminho, int paginas);
  // Stops the thread and gives the checkpoints back to SQLite; before the
  // connection closes.
  ~PontoDeControle();
  PontoDeControle(const PontoDeControle&) = delete;
  PontoDeControle& operator=(const PontoDeControle&) = delete;

 private:
  static int Gancho(void* eu, sqlite3* db, const char* banco, int paginas);
  void AposCommit(int paginas);
  bool IniciarTrabalhador();
  void Trabalhar();

  sqlite3* db_;
  std::string caminho_;
  int paginas_;
  sqlite3* conexao_ = nullptr;  // the thread's own
  std::thread trabalhador_;

  std::mutex mutex_;
  std::condition_variable sinal_;
  bool pedido_ = false, ocupado_ = false, parar_ = false;
};

}  // namespace dao::local
