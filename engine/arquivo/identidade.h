// What ties a database file to its rollback journal and its write-ahead log,
// so that a "-journal" or "-wal" of another database placed beside it is
// never applied to it. Private to engine/.
//
// SQLite applies whatever journal or log it finds beside a file: a hot
// journal of another database is rolled back into it (and then deleted), a
// log of another database is read as the newest pages. The engine marks the
// files it writes, in bytes SQLite reserves and never reads:
//
//   database header, bytes 72..91 (20 bytes, zero in a plain SQLite file)
//     72  4  "CvId"
//     76  8  the database's random identity, made at its first write
//     84  8  the salts of its current log (the log header's bytes 16..23),
//            written there (and synced) before the log header is written
//   journal header, bytes 28..39 (zero padding of SQLite's header)
//     28  4  "CvId"
//     32  8  the database's identity
//
// The VFS of the engine (engine/arquivo/vfs_diario.h) keeps these: every write
// of the database's first page keeps the bytes the file holds, the writes of
// the log header and of the journal header fill in theirs. A database copied
// by the engine gets an identity of its own.
//
// Before a file is opened, a log or a hot journal beside it that does not
// carry its identity (its page size, its salts or its identity differ) is
// moved aside as "<file>-wal.estranho-AAAAMMDD-HHMMSS" (or "-journal.…",
// with "-2", "-3"... when that name is taken): never applied, never deleted.
// A file without the mark (made before it, or by another program) is not
// judged: what is beside it is applied as SQLite does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dao::local {

inline constexpr int kInicioIdentidade = 72;
inline constexpr int kTamanhoIdentidade = 20;
inline constexpr int kInicioSalDoLog = 84;
inline constexpr int kInicioMarcaDiario = 28;
inline constexpr int kTamanhoMarcaDiario = 12;

// Whether the 20 bytes of a database header at 72 carry the mark.
bool TemIdentidade(const unsigned char* bytes);
// A new mark: "CvId", a random identity, no salts.
void NovaIdentidade(unsigned char* bytes);

// Moves aside each log or hot journal beside `caminho` that does not belong
// to it (see above), unless a connection of this or another process has the
// file open (a live journal is that connection's). Returns one warning per
// file moved (the engine's text, naming both names). Raises 3051 with the
// reason when such a file cannot be moved aside.
std::vector<std::string> ApartarDiariosEstranhos(const std::string& caminho);

}  // namespace dao::local
