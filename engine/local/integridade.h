// The quick structural check of a SQLite file, for the engine's databases and
// for the copies it makes of them.
#pragma once

#include <sqlite3.h>

#include <string>

namespace dao::local {

// Runs SQLite's quick check (with `completa`, its integrity check) on the
// main file of `db`. Returns when it answers
// "ok"; raises 3343 "Unrecognized database format '<arquivo>'." when it finds
// damage (or cannot read a damaged page), and the engine error of any other
// failure (a lock held too long, an I/O error).
void VerificarIntegridadeSqlite(sqlite3* db, const std::string& arquivo, bool completa = false);

}  // namespace dao::local
