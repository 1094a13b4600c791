// The SQLite VFS of the engine's connections to database files: every call
// goes to the default VFS unchanged, but the writes of the write-ahead log
// ("-wal", opened with SQLITE_OPEN_WAL) are gathered and written as one
// call per run of consecutive bytes.
//
// SQLite writes each frame of the log as two calls, its 24-byte header and
// its page, so a commit of a few hundred scattered pages costs twice as many
// system calls; gathered, it costs a few. The log's frames:
//
//   offset  size  field
//   0       4     page number
//   4       4     pages of the database after the commit; 0 but in the
//                 last frame of a transaction (the commit frame)
//   8       16    salts and checksums
//   24      page  the page
//
// What is gathered reaches the file (the kernel, not the disk: the sync
// level decides that) before anything could observe it:
//   - when the commit frame's page is written, before SQLite publishes the
//     commit in the shared memory that other connections and processes read,
//     so a commit that returned is in the file for them and for a process
//     killed right after;
//   - before any read, sync, truncation, size query, lock, file control or
//     close of the log, and before a write that does not follow the gathered
//     bytes;
//   - when 128 KiB is gathered, the most the unix VFS writes in one call.
// A failed write of gathered bytes is the failure of the log write that
// caused it, with the code the default VFS gave; those bytes are dropped
// (SQLite writes the frames of an unfinished transaction again).
//
// It also keeps the marks that tie a database to its log and journal
// (engine/arquivo/identidade.h): a write of the database's first page keeps
// the mark the file holds, the log's header puts its salts into it, the
// journal's header gets the database's identity.
//
// The default VFS is looked up at each open, so a VFS installed as default
// later (the tests' fault-injecting one) sits under the gathering and sees
// the writes as they reach the file.
#pragma once

#include <string>

namespace dao::local {

// The file whose write, truncation or sync through this VFS last failed on
// this thread with a full disk or an I/O error, and forgets it: the
// database's own file or its "-wal" or "-journal", for the message that names
// the file that could not grow. Empty when none failed since the last call.
std::string ArquivoQueFalhou();

// The VFS's name for sqlite3_open_v2, registered (not as default) at the
// first call; safe from any thread.
const char* VfsDoDiario();

// The file control (sqlite3_file_control on "main") that makes the VFS refuse,
// from then on, every write and truncation of the connection's database
// file with SQLITE_IOERR_WRITE: for a file replaced underneath, which a
// rollback or the checkpoint of the close would otherwise write the old
// file's pages into.
inline constexpr int kControleRecusarEscrita = 0x43560001;

// Whether a connection of this process has the database file `caminho` open
// through the VFS (the same file on disk, by whatever path).
bool AbertoPeloVfs(const std::string& caminho);

}  // namespace dao::local
