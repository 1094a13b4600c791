// The engine errors of database files and of failed SQLite calls.
#include <cerrno>
#include <cstring>

#include "engine/arquivo/vfs_diario.h"
#include "engine/erros_internos.h"
#include "engine/local/banco.h"
#include "platform/erro.h"

namespace dao::local {

[[noreturn]] void NaoEncontrado(const std::string& caminho) {
  LevantarErroMotor(kErroArquivoNaoEncontrado, {caminho});
}
[[noreturn]] void FormatoInvalido(const std::string& caminho) {
  LevantarErroMotor(kErroFormatoNaoReconhecido, {caminho});
}
[[noreturn]] void NaoPodeAbrir(const std::string& caminho) {
  LevantarErroMotor(kErroArquivoBloqueado, {caminho});
}
[[noreturn]] void CaminhoInvalido(const std::string& caminho) {
  LevantarErroMotor(kErroArquivoNaoPodeAbrir, {caminho});
}

namespace {

// The engine error of each SQLite primary result code whose text does not
// depend on the statement; the text is the engine's table's (with the
// database file for its place), or for a run-time error of our own code the
// classic text with the file after it. SQLITE_ERROR is read from SQLite's
// message (below); a code that is in neither is 3000 with SQLite's message.
//
//   SQLite code        number
struct ErroDeCodigo {
  int codigo;
  int32_t numero;
  bool padrao;      // a run-time error of our own code, not the engine's
  bool comArquivo;  // the classic text names the file
};
constexpr ErroDeCodigo kErrosSqlite[] = {
    {SQLITE_BUSY, kErroBloqueado, false, false},
    {SQLITE_LOCKED, kErroTabelaBloqueada, false, false},
    {SQLITE_READONLY, kErroSomenteLeitura, false, false},
    {SQLITE_FULL, plataforma::kDiscoCheio, true, true},
    {SQLITE_IOERR, kErroDiscoOuRede, false, false},
    {SQLITE_CORRUPT, kErroFormatoNaoReconhecido, false, false},
    {SQLITE_NOTADB, kErroFormatoNaoReconhecido, false, false},
    {SQLITE_MISMATCH, kErroTiposIncompativeis, false, false},
    {SQLITE_NOMEM, plataforma::kSemMemoria, true, false},
};

std::string TextoDoCodigo(const ErroDeCodigo& e, const std::string& arquivo) {
  if (!e.padrao) return DescricaoErroMotor(e.numero, {arquivo});
  std::string texto = plataforma::TextoErroPadrao(e.numero);
  if (e.comArquivo) texto += ": '" + arquivo + "'";
  return texto;
}

}  // namespace

ErroDoMotor ErroDeSqlite(const FalhaSqlite& f, bool* padrao) {
  if (padrao) *padrao = false;
  const int base = f.codigo & 0xff;
  const std::string& msg = f.mensagem;
  if (base == SQLITE_CONSTRAINT) {
    if (f.codigo == SQLITE_CONSTRAINT_UNIQUE || f.codigo == SQLITE_CONSTRAINT_PRIMARYKEY)
      return {kErroChaveDuplicada, DescricaoErroMotor(kErroChaveDuplicada)};
    if (f.codigo == SQLITE_CONSTRAINT_NOTNULL) {
      std::string campo = msg.substr(msg.find(':') == std::string::npos ? 0 : msg.find(':') + 2);
      return {kErroCampoObrigatorio, DescricaoErroMotor(kErroCampoObrigatorio, {campo})};
    }
    return {kErroRegraDeValidacao, DescricaoErroMotor(kErroRegraDeValidacao)};
  }
  // A write that failed for want of space is a full disk, whatever code the
  // I/O layer gave it.
  int chave = base;
  if (base == SQLITE_IOERR && (f.errnoSistema == ENOSPC || f.errnoSistema == EDQUOT))
    chave = SQLITE_FULL;
  for (const ErroDeCodigo& e : kErrosSqlite) {
    if (e.codigo != chave) continue;
    if (padrao) *padrao = e.padrao;
    return {e.numero, TextoDoCodigo(e, f.arquivo)};
  }
  auto depois = [&](const char* prefixo) {
    return msg.compare(0, std::strlen(prefixo), prefixo) == 0 ? msg.substr(std::strlen(prefixo))
                                                              : std::string();
  };
  if (msg.rfind("no such table: ", 0) == 0) {
    std::string t = depois("no such table: ");
    if (t.rfind("main.", 0) == 0) t = t.substr(5);
    return {kErroEntradaNaoEncontrada, DescricaoErroMotor(kErroEntradaNaoEncontrada, {t})};
  }
  if (msg.rfind("no such column: ", 0) == 0)
    return {kErroPoucosParametros, DescricaoErroMotor(kErroPoucosParametros)};
  if (msg.rfind("no such function: ", 0) == 0)
    return {kErroFuncaoIndefinida,
            DescricaoErroMotor(kErroFuncaoIndefinida, {depois("no such function: ")})};
  if (msg.find("syntax error") != std::string::npos ||
      msg.find("incomplete input") != std::string::npos ||
      msg.find("unrecognized token") != std::string::npos)
    return {kErroSintaxeExpressao, DescricaoErroMotor(kErroSintaxeExpressao, {f.sql})};
  if (msg.find("datatype mismatch") != std::string::npos)
    return {kErroTiposIncompativeis, DescricaoErroMotor(kErroTiposIncompativeis)};
  // A failure of a dialect function: "<number>|<text>".
  size_t barra = msg.find('|');
  if (barra != std::string::npos && barra > 0 && barra < 6 &&
      msg.find_first_not_of("0123456789") == barra)
    return {std::stoi(msg.substr(0, barra)), msg.substr(barra + 1)};
  return {kErroInterno, DescricaoErroMotor(kErroInterno, {msg})};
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
  // A full disk names the file that could not grow: the log or journal
  // beside the database when it was that one.
  const std::string falhou = ArquivoQueFalhou();
  const int base = f.codigo & 0xff;
  if (!falhou.empty() &&
      (base == SQLITE_FULL ||
       (base == SQLITE_IOERR && (f.errnoSistema == ENOSPC || f.errnoSistema == EDQUOT))))
    f.arquivo = falhou;
  LevantarFalhaSqlite(f);
}

void LevantarFalhaSqlite(const FalhaSqlite& f) {
  bool padrao = false;
  ErroDoMotor e = ErroDeSqlite(f, &padrao);
  if (padrao) plataforma::Levantar(e.Number, e.Description);
  LevantarErroMotor(e.Number, e.Description);
}

}  // namespace dao::local
