// A writer of a database file killed mid-transaction, and the sum by which
// the tests of what it leaves behind see which of its changes survived.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "engine/dao.h"
#include "engine/local/banco.h"

namespace teste {

// In a child process: opens `caminho` through the engine (taken for a file
// of a network share, which gets the rollback journal, when `rede`), runs
// `antes` on its SQLite handle, runs `sql` inside a transaction (committed
// when `commitar`) and is killed with SIGKILL before it closes.
inline void MorrerNoMeio(const std::string& caminho, const std::string& senha, bool rede,
                         const char* antes, const std::string& sql, bool commitar) {
  const pid_t filho = fork();
  ASSERT_GE(filho, 0);
  if (filho == 0) {
    try {
      if (rede) dao::local::DefinirTesteDeRede([](const std::string&) { return true; });
      dao::DatabasePtr db = dao::DBEngine().OpenDatabase(caminho, 0, 0, senha);
      sqlite3* s = std::dynamic_pointer_cast<dao::local::BancoLocal>(db)->Sqlite();
      if (sqlite3_exec(s, antes, nullptr, nullptr, nullptr) != SQLITE_OK) _exit(3);
      db->BeginTrans();
      db->Execute(sql);
      if (commitar) db->CommitTrans();
      ::kill(::getpid(), SIGKILL);  // with the database still open
    } catch (...) {
      _exit(4);
    }
    _exit(5);
  }
  int estado = 0;
  ASSERT_EQ(::waitpid(filho, &estado, 0), filho);
  ASSERT_TRUE(WIFSIGNALED(estado)) << "child exit " << WEXITSTATUS(estado);
}

// SUM(A) of the table T.
inline int64_t SomaDeT(const dao::DatabasePtr& db) {
  dao::RecordsetPtr rs = db->OpenRecordset("SELECT SUM(A) AS S FROM T", dao::dbOpenSnapshot);
  return rs->Fields().Item(0)->Value().ComoInteiro();
}

}  // namespace teste
