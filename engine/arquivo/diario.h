// How a database file keeps its journal, chosen when it is opened.
//
//   where the file is                 journal              sync level
//   a local disk                      write-ahead log      NORMAL
//   a network share (table below)     rollback journal     FULL (SQLite's default)
//
// With the write-ahead log a commit appends the pages it changed to the
// "-wal" file beside the database without syncing it; the log is synced and
// copied back into the file (a checkpoint) when it passes 64 MiB, on a thread
// of its own (engine/arquivo/ponto_controle.h), and when the last connection
// closes. A crashed
// program loses nothing committed; a power cut or a crash of the system may
// lose the commits since the last checkpoint, never the file's consistency.
// The log needs memory shared between the programs that have the file open,
// which a network share does not give: there the rollback journal stays.
//
// When the last connection closes, the file goes back to the rollback
// journal, so that a closed file is one plain database file, with nothing
// beside it, as every other tool expects.
#pragma once

#include <sqlite3.h>

#include <functional>
#include <string>

namespace dao::local {

// Whether the file system of statfs's f_type is a network share.
bool SistemaDeRede(long tipo);

// Whether the file (or, when it does not exist yet, its folder) is on a
// network share.
bool NaRede(const std::string& caminho);

// Replaces the test of NaRede (null: back to statfs), for tests.
void DefinirTesteDeRede(std::function<bool(const std::string&)> teste);

// Puts a writable connection in the journal mode of the table above; a
// failure to turn the log on leaves the rollback journal. The log's limit in
// pages; 0 for the rollback journal.
int EscolherDiario(sqlite3* db, const std::string& caminho);

// The log's limit in bytes for the connections that choose their journal
// after (0: back to 64 MiB), for tests.
void DefinirLimiteDoLog(long long bytes);

// Before the connection closes: back to the rollback journal when no other
// connection has the file open (never waits for one).
void DevolverDiario(sqlite3* db);

}  // namespace dao::local
