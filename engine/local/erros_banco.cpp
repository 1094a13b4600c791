// The engine errors of database files and of failed SQLite calls.
#include <cstring>

#include "engine/erros_internos.h"
#include "engine/local/banco.h"
#include "platform/erro.h"

namespace dao::local {

namespace {

constexpr const char* kTextoChaveDuplicada =
    "The changes you requested to the table were not successful because they would create "
    "duplicate values in the index, primary key, or relationship. Change the data in the field or "
    "fields that contain duplicate data, remove the index, or redefine the index to permit "
    "duplicate entries and try again.";

}  // namespace

[[noreturn]] void NaoEncontrado(const std::string& caminho) {
  LevantarErroMotor(kErroArquivoNaoEncontrado, "Could not find file '" + caminho + "'.");
}
[[noreturn]] void FormatoInvalido(const std::string& caminho) {
  LevantarErroMotor(kErroFormatoNaoReconhecido, "Unrecognized database format '" + caminho + "'.");
}
[[noreturn]] void NaoPodeAbrir(const std::string& caminho) {
  LevantarErroMotor(kErroArquivoBloqueado,
                    "Cannot open the file '" + caminho +
                        "'. It is already opened exclusively by another user, or you need "
                        "permission to view its data.");
}
[[noreturn]] void CaminhoInvalido(const std::string& caminho) {
  LevantarErroMotor(kErroArquivoNaoPodeAbrir,
                    "'" + caminho +
                        "' is not a valid path. Make sure that the path name is spelled correctly "
                        "and that you are connected to the server on which the file resides.");
}

void ErroSqlite(sqlite3* db, int rc, const std::string& sql) {
  int estendido = db ? sqlite3_extended_errcode(db) : rc;
  std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  int base = rc & 0xff;
  if (base == SQLITE_CONSTRAINT) {
    if (estendido == SQLITE_CONSTRAINT_UNIQUE || estendido == SQLITE_CONSTRAINT_PRIMARYKEY)
      LevantarErroMotor(kErroChaveDuplicada, kTextoChaveDuplicada);
    if (estendido == SQLITE_CONSTRAINT_NOTNULL) {
      std::string campo = msg.substr(msg.find(':') == std::string::npos ? 0 : msg.find(':') + 2);
      LevantarErroMotor(3314, "The field '" + campo +
                                  "' cannot contain a Null value because the Required property "
                                  "for this field is set to True. Enter a value in this field.");
    }
    LevantarErroMotor(3317,
                      "One or more values are prohibited by the validation rule set for the "
                      "table. Enter a value that the expression for this field can accept.");
  }
  if (base == SQLITE_READONLY)
    LevantarErroMotor(3027, "Cannot update. Database or object is read-only.");
  if (base == SQLITE_LOCKED)
    LevantarErroMotor(
        3211,
        "The database engine could not lock the table because it is already in use by "
        "another person or process.");
  if (base == SQLITE_BUSY) LevantarErroMotor(3218, "Could not update; currently locked.");
  if (base == SQLITE_FULL) LevantarErroMotor(3035, "System resource exceeded.");
  if (base == SQLITE_NOMEM) plataforma::LevantarErroPadrao(plataforma::kSemMemoria);
  if (base == SQLITE_CORRUPT || base == SQLITE_NOTADB)
    FormatoInvalido(db ? sqlite3_db_filename(db, "main") : "");
  if (base == SQLITE_IOERR) LevantarErroMotor(3043, "Disk or network error.");
  auto depois = [&](const char* prefixo) {
    return msg.compare(0, std::strlen(prefixo), prefixo) == 0 ? msg.substr(std::strlen(prefixo))
                                                              : std::string();
  };
  if (msg.rfind("no such table: ", 0) == 0) {
    std::string t = depois("no such table: ");
    if (t.rfind("main.", 0) == 0) t = t.substr(5);
    LevantarErroMotor(3078, "Cannot find the input table or query '" + t +
                                "'. Make sure it exists and that its name is spelled correctly.");
  }
  if (msg.rfind("no such column: ", 0) == 0)
    LevantarErroMotor(3061, "Too few parameters. Expected 1.");
  if (msg.rfind("no such function: ", 0) == 0)
    LevantarErroMotor(3085,
                      "Undefined function '" + depois("no such function: ") + "' in expression.");
  if (msg.find("syntax error") != std::string::npos ||
      msg.find("incomplete input") != std::string::npos ||
      msg.find("unrecognized token") != std::string::npos)
    LevantarErroMotor(3075, "Syntax error in query expression '" + sql + "'.");
  if (msg.find("datatype mismatch") != std::string::npos)
    LevantarErroMotor(3464, "Data type mismatch in criteria expression.");
  // A failure of a dialect function: "<number>|<text>".
  size_t barra = msg.find('|');
  if (barra != std::string::npos && barra > 0 && barra < 6 &&
      msg.find_first_not_of("0123456789") == barra)
    LevantarErroMotor(std::stoi(msg.substr(0, barra)), msg.substr(barra + 1));
  LevantarErroMotor(3000, msg);
}

}  // namespace dao::local
