// The structural checks of a SQLite file, for the engine's databases and for
// the copies it makes of them.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

namespace dao::local {

// Runs SQLite's quick check (with `completa`, its integrity check) on the
// main file of `db`. Returns when it answers
// "ok"; raises 3343 "Unrecognized database format '<arquivo>'." when it finds
// damage (or cannot read a damaged page), and the engine error of any other
// failure (a lock held too long, an I/O error).
void VerificarIntegridadeSqlite(sqlite3* db, const std::string& arquivo, bool completa = false);

// The quick check, then every index of the tables `tabelas` (all the file's
// tables when empty) compared with its table: the indexed values and row id
// of each row the index should hold, summed over the table and over the
// index. That finds what the quick check misses (an entry missing, extra or
// changed in an index, a value changed in a row) in about the time of one
// read of the tables and their indexes, where SQLite's integrity check looks
// every row up in every index. A table that is not in the file (a link) is
// skipped; an index this cannot compare (on an expression) is left to
// SQLite's integrity check of its table. Raises as VerificarIntegridadeSqlite.
void VerificarIndicesSqlite(sqlite3* db, const std::string& arquivo,
                            const std::vector<std::string>& tabelas);

}  // namespace dao::local
