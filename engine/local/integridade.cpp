// The quick check of a database file of the embedded engine.
#include "engine/local/integridade.h"

#include "engine/local/armazenamento_sqlite.h"
#include "engine/local/banco.h"

namespace dao::local {

void VerificarIntegridadeSqlite(sqlite3* db, const std::string& arquivo, bool completa) {
  // One finding is enough to refuse the file; the check stops at it.
  const char* kSql = completa ? "PRAGMA main.integrity_check(1)" : "PRAGMA main.quick_check(1)";
  std::string resposta;
  int rc = SQLITE_OK;
  {
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v2(db, kSql, -1, &st, nullptr);
    if (rc == SQLITE_OK) {
      rc = sqlite3_step(st);
      if (rc == SQLITE_ROW) {
        const unsigned char* texto = sqlite3_column_text(st, 0);
        resposta = texto ? reinterpret_cast<const char*>(texto) : "";
      }
      // The step's own code stays; finalize only repeats it.
      sqlite3_finalize(st);
    }
  }
  const int base = rc & 0xFF;
  if (base == SQLITE_CORRUPT || base == SQLITE_NOTADB || (rc == SQLITE_ROW && resposta != "ok")) {
    LevantarErroMotor(kErroFormatoNaoReconhecido,
                      "Unrecognized database format '" + arquivo + "'.");
  }
  if (rc != SQLITE_ROW) ErroSqlite(db, rc, kSql);
}

void ArmazenamentoSqlite::VerificarIntegridade(bool completa) {
  VerificarIntegridadeSqlite(Sqlite(), caminho_, completa);
}

}  // namespace dao::local
