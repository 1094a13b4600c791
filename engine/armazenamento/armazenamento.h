// The storage under the embedded engine: what a kind of database file gives
// the engine that is shared by every kind.
//
// The engine (engine/local's BancoLocal, with the lexer and rewrite of
// engine/sql, the functions of engine/funcoes and the recordsets) runs every
// statement on one SQLite connection. A storage is what stands behind that
// connection: it opens the file, says what the file's catalogue is, checks
// and changes its password, checks its structure, copies it, and decides how
// the file is shared with other programs. The shared parts never ask which
// kind of file they are on; they ask the storage (Pode(), below) what it can
// do.
//
// Two kinds are meant to implement it:
//
//   our own file (engine/local/armazenamento_sqlite.h)
//     The connection is the file itself, a SQLite database with the
//     engine's reserved tables (_cv_banco, _cv_campos, ...). Everything is
//     allowed; transactions are SQLite's; the lock file is
//     engine/arquivo/trava.h.
//
//   the Access (Jet 4) file (engine/jet)
//     The connection is an in-memory SQLite database on which each table of
//     the file is a virtual table (sqlite3_create_module): its xBestIndex
//     and xFilter/xNext/xColumn read the file's pages (an index when one
//     serves the constraint), its xUpdate with a rowid changes a row in
//     place through the Jet writer and refuses an insert or a delete
//     (sqlite3_vtab's zErrMsg as "NUMBER|Description", the form the engine
//     turns into an engine error, see engine/funcoes/funcoes.h). The
//     catalogue comes from the file's table definitions and MSysObjects;
//     Pode() says no to definitions, inserts and deletes, so the engine
//     refuses them before any SQL reaches the connection.
//
// The contract, method by method, is on the class. What every kind shares:
//
// - Opening. A storage is opened by its kind's `abrir` (TipoArmazenamento)
//   with the path, the modes and the connect string's password, and raises
//   the engine's errors of an open (3024, 3031, 3044, 3051, 3343, 3356). The
//   engine picks the kind by the file's first bytes (TipoDoArquivo); a file
//   no registered kind recognises is opened as our own file, which refuses
//   (3343) anything that is not one.
// - The connection. ConexaoSqlite() is valid from the open until Fechar(). The
//   engine registers the dialect's functions and collations on it and sets
//   its options (extended result codes, busy time-out, progress handler);
//   the storage creates its tables (or virtual tables) before returning from
//   the open, and makes no other use of the connection behind the engine's
//   back. Text columns are declared in the collation kColacaoTexto
//   (engine/funcoes/funcoes.h), as the dialect compares text without regard
//   to case; SQLite wants a collation registered before a table names it, so
//   a storage that declares its own tables calls RegistrarFuncoesLocais on
//   the connection first (the engine's second registration replaces the
//   first with the same functions).
// - Transactions. BeginTrans/CommitTrans/Rollback and the engine's
//   savepoints are SQLite's, on ConexaoSqlite(). A storage of virtual tables takes
//   part through the module's xBegin/xSync/xCommit/xRollback and
//   xSavepoint/xRelease/xRollbackTo: its journal (before-images synced before
//   a page is overwritten) is written by xSync and removed by xCommit, so
//   that a kill leaves each transaction whole or untouched.
// - Writing and sharing. PrepararEscrita() runs before the first change of a
//   transaction, outside it (autocommit), and may refuse (3356/3045 when
//   another program holds the file, 3027 when it is read-only).
// - Threads. A storage is used by the thread that uses its database; a
//   thread of its own (checkpoints) must work on a connection of its own.
//
// Private to engine/: the engine's storages implement it; the layers above
// see only engine/dao.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/dao.h"
#include "platform/erro.h"
#include "platform/segredo.h"

struct sqlite3;

namespace dao::local {

// --- The catalogue, as a storage describes it -------------------------------
//
// Aggregates, to be written with designated initializers:
//   CampoInfo{.nome = "NCM", .tipo = dbText, .tamanho = 10, .obrigatorio = true}
// Flags are booleans here; engine/dao.h's -1/0 are only for the objects the
// layers above see (and our own file's reserved tables), written by Bandeira.

inline int16_t Bandeira(bool b) { return b ? -1 : 0; }

struct CampoInfo {
  std::string nome;
  int16_t tipo = dbText;
  int32_t tamanho = 255;
  std::string padrao;
  int32_t atributos = dbVariableField;
  bool zero = false;         // AllowZeroLength
  bool obrigatorio = false;  // Required
};

struct IndiceInfo {
  std::string nome;
  std::string nomeSqlite;
  bool primario = false;
  bool unico = false;
  bool ignoraNulos = false;
  bool obrigatorio = false;
  std::vector<std::string> campos;
};

// An automatic hidden index (engine/sql/indices_automaticos.h): in no
// collection, kept by SQLite like any index.
struct IndiceOculto {
  std::string nomeSqlite;
  std::string campo;
};

struct TabelaInfo {
  std::string nome;
  std::vector<CampoInfo> campos;
  std::vector<IndiceInfo> indices;
  std::vector<IndiceOculto> ocultos;
  bool vinculo = false;
  std::string origem;
  plataforma::TextoSensivel conexao;  // in the clear, in memory only; wiped when it goes
  int32_t atributos = 0;

  CampoInfo* Campo(const std::string& nome);
  const CampoInfo* Campo(const std::string& nome) const;
  IndiceInfo* Indice(const std::string& nome);
  const IndiceInfo* Indice(const std::string& nome) const;
  IndiceInfo* Primario();
  // Whether an index of the catalogue has `campo` as its first field.
  bool Indexado(const std::string& campo) const;
  const IndiceOculto* Oculto(const std::string& campo) const;
};

struct ConsultaInfo {
  std::string nome;
  std::string sql;
  plataforma::TextoSensivel conexao;
  bool retorna = true;   // ReturnsRecords
  int32_t timeout = 60;  // ODBCTimeout, seconds
};

// What a storage reads as its catalogue: the tables of the file (each with
// its fields in order and its indexes), its links to server tables (vinculo,
// origem, conexao in the clear) and its saved queries. Order does not
// matter: the engine sorts by name.
struct CatalogoLido {
  std::vector<std::shared_ptr<TabelaInfo>> tabelas;
  std::vector<ConsultaInfo> consultas;
};

// --- The storage ------------------------------------------------------------

// What the engine may do on a storage. Each "false" makes the engine refuse
// the operation with an engine error before it touches the connection.
struct Capacidades {
  bool definicoes = true;      // DDL, TableDefs/Fields/Indexes Append/Delete/renames, saved queries
  bool insercoes = true;       // INSERT, AddNew
  bool exclusoes = true;       // DELETE, Recordset::Delete
  bool indicesOcultos = true;  // the engine's automatic hidden indexes (SQLite indexes)
};

// How a storage is opened.
struct Abertura {
  std::string caminho;
  bool exclusivo = false;
  bool somenteLeitura = false;
  plataforma::TextoSensivel senha;  // the connect string's ";pwd=", bare; wiped when it goes
  bool conferirSenha = true;        // false only right after the engine created the file
};

class Armazenamento {
 public:
  virtual ~Armazenamento() = default;

  // The path it was opened with, and whether it was opened read-only.
  virtual const std::string& Caminho() const = 0;
  virtual bool SomenteLeitura() const = 0;
  virtual Capacidades Pode() const = 0;

  // The connection statements run on (see above); valid until Fechar().
  virtual sqlite3* ConexaoSqlite() = 0;

  // The catalogue as the file has it now. Raises the engine error of a
  // failed read (3343 for definitions it cannot make sense of).
  virtual CatalogoLido LerCatalogo() = 0;
  // A number that changes whenever another connection changed the file's
  // catalogue, so that the engine reads it again; the same number means the
  // catalogue read last is still right. Cheap: the engine asks before
  // statements.
  virtual int64_t VersaoCatalogo() = 0;

  // Before the first change of a transaction (see above).
  virtual void PrepararEscrita() = 0;

  // The check of Database::VerificarIntegridade: returns when the file is
  // sound, raises 3343 naming the file when it is damaged.
  virtual void VerificarIntegridade(bool completa) = 0;

  // Database::NewPassword: `antiga` must be the password the file has (3031
  // otherwise); needs an exclusive open (3356 otherwise).
  virtual void TrocarSenha(const std::string& antiga, const std::string& nova) = 0;

  // Database::CopiarPara (its whole contract: a consistent snapshot under a
  // temporary name beside `destino`, checked, then renamed; 58 when
  // `destino` exists; the same kind of file, openable with the same password).
  virtual void CopiarPara(const std::string& destino) = 0;

  // Closes the connection, lets the file go for other programs and wipes
  // what it kept of the password. Never raises; a second call does nothing.
  virtual void Fechar() noexcept = 0;

  // What a kind may do beyond the above; each default says what a kind that
  // has nothing of its own for it does.

  // Database::VerificarIndices: each index of `tabelas` (all when empty)
  // against its table, raising as VerificarIntegridade. By default the full
  // check, which compares indexes too.
  virtual void VerificarIndices(const std::vector<std::string>& tabelas);
  // Database::Avisos: what the open reported. None by default.
  virtual std::vector<std::string> Avisos() const { return {}; }
  // Before a transaction begins and before the close: raises (3043) when the
  // file was replaced or rewritten behind the engine's back since the open.
  // Nothing by default.
  virtual void ConferirArquivo() {}
  // After the failure `e` of a read of the catalogue: raises the error of a
  // file replaced underneath when it was, else returns (the caller rethrows).
  virtual void ConferirDepoisDaFalha(const plataforma::Erro&) {}
  // A connect string with a password as the file keeps it, sealed with a key
  // of the file's password. A kind that keeps no links of its own refuses
  // (3219).
  virtual std::vector<uint8_t> Selar(const std::string& texto);
};

// A kind of storage: `reconhece` tells its files by their first bytes (as
// many as the file has, up to kBytesDeCabecalho); `abrir` opens one.
inline constexpr size_t kBytesDeCabecalho = 4096;
struct TipoArmazenamento {
  std::string nome;
  std::function<bool(const std::vector<uint8_t>& cabecalho)> reconhece;
  std::function<std::unique_ptr<Armazenamento>(const Abertura&)> abrir;
};

// Registers a kind (replacing one of the same name). Our own file is the
// default and is not registered; another kind is registered by the engine's
// factory (engine/fabrica), as the server driver is.
void RegistrarArmazenamento(TipoArmazenamento tipo);

// The registered kind that recognises the file `caminho` by its first bytes,
// in the order registered; null when none does, when none is registered (the
// file is then not read) or when the file cannot be read.
const TipoArmazenamento* TipoDoArquivo(const std::string& caminho);

}  // namespace dao::local
