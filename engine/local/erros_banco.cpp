// The engine errors of database files and of failed SQLite calls.
#include <cerrno>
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

namespace {

// The engine error of each SQLite primary result code whose text does not
// depend on the statement. SQLITE_ERROR is read from SQLite's message
// (below); a code that is in neither is 3000 with SQLite's message.
//
//   SQLite code        number  text
struct ErroDeCodigo {
  int codigo;
  int32_t numero;
  const char* texto;  // "%s": the database file
  bool padrao;        // a run-time error of our own code, not the engine's
};
constexpr ErroDeCodigo kErrosSqlite[] = {
    {SQLITE_BUSY, 3218, "Could not update; currently locked.", false},
    {SQLITE_LOCKED, 3211,
     "The database engine could not lock the table because it is already in use by another "
     "person or process.",
     false},
    {SQLITE_READONLY, 3027, "Cannot update. Database or object is read-only.", false},
    {SQLITE_FULL, plataforma::kDiscoCheio, "Disk full: '%s'", true},
    {SQLITE_IOERR, 3043, "Disk or network error.", false},
    {SQLITE_CORRUPT, kErroFormatoNaoReconhecido, "Unrecognized database format '%s'.", false},
    {SQLITE_NOTADB, kErroFormatoNaoReconhecido, "Unrecognized database format '%s'.", false},
    {SQLITE_MISMATCH, 3464, "Data type mismatch in criteria expression.", false},
    {SQLITE_NOMEM, plataforma::kSemMemoria, "Out of memory", true},
};

std::string ComArquivo(const char* texto, const std::string& arquivo) {
  std::string r = texto;
  size_t p = r.find("%s");
  if (p != std::string::npos) r.replace(p, 2, arquivo);
  return r;
}

}  // namespace

ErroDoMotor ErroDeSqlite(const FalhaSqlite& f, bool* padrao) {
  if (padrao) *padrao = false;
  const int base = f.codigo & 0xff;
  const std::string& msg = f.mensagem;
  if (base == SQLITE_CONSTRAINT) {
    if (f.codigo == SQLITE_CONSTRAINT_UNIQUE || f.codigo == SQLITE_CONSTRAINT_PRIMARYKEY)
      return {kErroChaveDuplicada, kTextoChaveDuplicada};
    if (f.codigo == SQLITE_CONSTRAINT_NOTNULL) {
      std::string campo = msg.substr(msg.find(':') == std::string::npos ? 0 : msg.find(':') + 2);
      return {3314, "The field '" + campo +
                        "' cannot contain a Null value because the Required property for this "
                        "field is set to True. Enter a value in this field."};
    }
    return {3317,
            "One or more values are prohibited by the validation rule set for the table. Enter a "
            "value that the expression for this field can accept."};
  }
  // A write that failed for want of space is a full disk, whatever code the
  // I/O layer gave it.
  int chave = base;
  if (base == SQLITE_IOERR && (f.errnoSistema == ENOSPC || f.errnoSistema == EDQUOT))
    chave = SQLITE_FULL;
  for (const ErroDeCodigo& e : kErrosSqlite) {
    if (e.codigo != chave) continue;
    if (padrao) *padrao = e.padrao;
    return {e.numero, ComArquivo(e.texto, f.arquivo)};
  }
  auto depois = [&](const char* prefixo) {
    return msg.compare(0, std::strlen(prefixo), prefixo) == 0 ? msg.substr(std::strlen(prefixo))
                                                              : std::string();
  };
  if (msg.rfind("no such table: ", 0) == 0) {
    std::string t = depois("no such table: ");
    if (t.rfind("main.", 0) == 0) t = t.substr(5);
    return {3078, "Cannot find the input table or query '" + t +
                      "'. Make sure it exists and that its name is spelled correctly."};
  }
  if (msg.rfind("no such column: ", 0) == 0) return {3061, "Too few parameters. Expected 1."};
  if (msg.rfind("no such function: ", 0) == 0)
    return {3085, "Undefined function '" + depois("no such function: ") + "' in expression."};
  if (msg.find("syntax error") != std::string::npos ||
      msg.find("incomplete input") != std::string::npos ||
      msg.find("unrecognized token") != std::string::npos)
    return {3075, "Syntax error in query expression '" + f.sql + "'."};
  if (msg.find("datatype mismatch") != std::string::npos)
    return {3464, "Data type mismatch in criteria expression."};
  // A failure of a dialect function: "<number>|<text>".
  size_t barra = msg.find('|');
  if (barra != std::string::npos && barra > 0 && barra < 6 &&
      msg.find_first_not_of("0123456789") == barra)
    return {std::stoi(msg.substr(0, barra)), msg.substr(barra + 1)};
  return {3000, msg};
}

void ErroSqlite(sqlite3* db, int rc, const std::string& sql) {
  FalhaSqlite f;
  f.codigo = db ? sqlite3_extended_errcode(db) : rc;
  // An extended code from the call itself is more precise than the
  // connection's last one (which a later call may have replaced).
  if ((f.codigo & 0xff) != (rc & 0xff)) f.codigo = rc;
  f.mensagem = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  const char* arquivo = db ? sqlite3_db_filename(db, "main") : nullptr;
  f.arquivo = arquivo ? arquivo : "";
  f.errnoSistema = db ? sqlite3_system_errno(db) : 0;
  f.sql = sql;
  LevantarFalhaSqlite(f);
}

void LevantarFalhaSqlite(const FalhaSqlite& f) {
  bool padrao = false;
  ErroDoMotor e = ErroDeSqlite(f, &padrao);
  if (padrao) plataforma::Levantar(e.Number, e.Description);
  LevantarErroMotor(e.Number, e.Description);
}

}  // namespace dao::local
