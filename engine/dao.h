// The database engine interface.
//
// The operations that the data layer relies on: databases, table and query
// definitions, fields, indexes, recordsets and the engine's error list. Two
// backends implement it: the embedded engine over database files
// (engine/local), and, behind the linked tables and saved pass-through queries
// of a file, SQL Server (engine/odbc, or the in-process T-SQL test server).
//
// Objects are shared: whoever holds a pointer keeps the object alive. Objects
// taken from an open database are "attached": setting a property changes the
// database (setting a field's name renames the column). Objects made alone
// (`NovoCampo`, `CreateTableDef`, `CreateIndex`) are "detached" until they are
// appended to a collection.
//
// Failures raise plataforma::Erro with the engine's numbers; the engine's error
// list (`Motor::Errors`) then holds the failure, and after a server failure
// (3146) the server's own errors come first.
//
// Flags are int16_t, -1 true and 0 false. Names are compared without regard
// to case. `Eof` and `Bof` stand for the recordset's EOF and BOF properties
// (EOF is a C macro).
//
// Threads. The engine is for one thread at a time: a Database, and every
// object taken from it (definitions, collections, fields, recordsets), is
// used by one thread at a time, with no synchronisation of its own; two
// threads may use two databases opened apart, but the engine's error list
// (`Motor::Errors`) is one for the process, so a program that uses the engine
// from two threads gives each failure's list no meaning. `DBEngine()` is made
// on its first call (safe from any thread) and lives to the end of the
// process. The embedded engine runs a thread of its own (the checkpoints of
// a database's write-ahead log, engine/arquivo/ponto_controle.h) over a
// connection of its own; it touches none of these objects and ends when the
// database closes. The server registry and pool of engine/servidor.h take a
// lock and may be used from any thread.
//
// Lifetimes. A returned shared pointer keeps its object (not its database
// open) for as long as it is held. A returned reference (`TableDefs()`, `Fields()`, `Indexes()`,
// `Errors()`) is valid for as long as the object that returned it lives; the
// collections of a database are the same objects for the whole life of the
// Database. Texts and values are returned by value. A recordset's field
// reads the current record: after a move, Value() gives the new record's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/erros_motor.h"
#include "engine/valor.h"
#include "platform/erro.h"

namespace dao {

// Field type codes.
enum TipoCampo : int16_t {
  dbBoolean = 1,
  dbByte = 2,
  dbInteger = 3,
  dbLong = 4,
  dbCurrency = 5,
  dbSingle = 6,
  dbDouble = 7,
  dbDate = 8,
  dbBinary = 9,
  dbText = 10,
  dbLongBinary = 11,
  dbMemo = 12,
  dbGUID = 15,
  dbBigInt = 16,
  dbDecimal = 20,
  dbTime = 22,
};

// Recordset types and options.
enum : int32_t {
  dbOpenTable = 1,
  dbOpenDynaset = 2,
  dbOpenSnapshot = 4,
  dbOpenForwardOnly = 8,
  dbFailOnError = 128,
  dbSeeChanges = 512,
};

// Field attributes, table definition attributes and edit modes.
enum : int32_t {
  dbFixedField = 1,
  dbVariableField = 2,
  dbAutoIncrField = 16,
  dbUpdatableField = 32,
  dbAttachSavePWD = 131072,
  dbAttachedODBC = 536870912,
  dbEditNone = 0,
  dbEditInProgress = 1,
  dbEditAdd = 2,
};

// Engine options of `Motor::SetOption`. dbIndicesAutomaticos is our own: 0
// keeps the embedded engine from building and using automatic hidden indexes
// in the databases opened afterwards (the plans of the file's own indexes
// only); -1, the default, lets it.
enum : int32_t { dbMaxBufferSize = 8, dbMaxLocksPerFile = 62, dbIndicesAutomaticos = 1001 };

// One entry of the engine's error list.
struct ErroDoMotor {
  int32_t Number = 0;
  std::string Description;
};

class Field;
class Index;
class TableDef;
class QueryDef;
class Recordset;
class Database;
using FieldPtr = std::shared_ptr<Field>;
using IndexPtr = std::shared_ptr<Index>;
using TableDefPtr = std::shared_ptr<TableDef>;
using QueryDefPtr = std::shared_ptr<QueryDef>;
using RecordsetPtr = std::shared_ptr<Recordset>;
using DatabasePtr = std::shared_ptr<Database>;

// An ordered collection. Items by position count from 0; a missing name or a
// position out of range raises 3265 "Item not found in this collection.".
template <class T>
class Colecao {
 public:
  virtual ~Colecao() = default;
  virtual int32_t Count() = 0;
  virtual std::shared_ptr<T> Item(int32_t posicao) = 0;
  virtual std::shared_ptr<T> Item(const std::string& nome) = 0;
  // Appends a detached object: for TableDefs this creates the table (or the
  // link), for Fields of an attached table definition it adds the column, for
  // Indexes it creates the index.
  virtual void Append(std::shared_ptr<T> objeto) = 0;
  virtual void Delete(const std::string& nome) = 0;
  virtual void Refresh() = 0;
};

class Field {
 public:
  virtual ~Field() = default;
  virtual std::string Name() = 0;
  virtual void SetName(const std::string& nome) = 0;
  virtual int16_t Type() = 0;
  virtual void SetType(int16_t tipo) = 0;
  virtual int32_t Size() = 0;
  virtual void SetSize(int32_t tamanho) = 0;
  // The value of the current record (recordset fields only; 3265 elsewhere).
  virtual Valor Value() = 0;
  virtual void SetValue(const Valor& valor) = 0;
  // The default value expression, as text ("0", "'N'", "Date()").
  virtual std::string DefaultValue() = 0;
  virtual void SetDefaultValue(const std::string& valor) = 0;
  virtual int32_t Attributes() = 0;
  virtual void SetAttributes(int32_t atributos) = 0;
  virtual int16_t AllowZeroLength() = 0;
  virtual void SetAllowZeroLength(int16_t permite) = 0;
  virtual int16_t Required() = 0;
  virtual void SetRequired(int16_t obrigatorio) = 0;
};

// A detached field, to be appended to a table definition's Fields.
FieldPtr NovoCampo(const std::string& nome = "", int16_t tipo = 0, int32_t tamanho = 0);

class Index {
 public:
  virtual ~Index() = default;
  virtual std::string Name() = 0;
  virtual void SetName(const std::string& nome) = 0;
  virtual int16_t Primary() = 0;
  virtual void SetPrimary(int16_t primario) = 0;
  virtual int16_t Unique() = 0;
  virtual void SetUnique(int16_t unico) = 0;
  virtual int16_t IgnoreNulls() = 0;
  virtual void SetIgnoreNulls(int16_t ignora) = 0;
  // The indexed field names, in key order.
  virtual std::vector<std::string> Fields() = 0;
  virtual void SetFields(const std::vector<std::string>& campos) = 0;
};

class TableDef {
 public:
  virtual ~TableDef() = default;
  virtual std::string Name() = 0;
  virtual void SetName(const std::string& nome) = 0;  // renames an attached table
  // Empty for a local table; "ODBC;DRIVER=...;SERVER=...;..." for a link.
  virtual std::string Connect() = 0;
  virtual void SetConnect(const std::string& conexao) = 0;
  virtual std::string SourceTableName() = 0;
  virtual void SetSourceTableName(const std::string& nome) = 0;
  virtual int32_t Attributes() = 0;
  virtual void SetAttributes(int32_t atributos) = 0;
  // Re-reads a link's fields and indexes from the server; 3011 when the server
  // table is gone.
  virtual void RefreshLink() = 0;
  virtual Colecao<Field>& Fields() = 0;
  virtual Colecao<Index>& Indexes() = 0;
  virtual IndexPtr CreateIndex(const std::string& nome = "") = 0;
  virtual FieldPtr CreateField(const std::string& nome = "", int16_t tipo = 0,
                               int32_t tamanho = 0) = 0;
};

class Recordset {
 public:
  virtual ~Recordset() = default;
  virtual std::string Name() = 0;
  virtual int32_t Type() = 0;
  virtual int16_t Eof() = 0;
  virtual int16_t Bof() = 0;
  // The number of records visited so far (all of them after MoveLast).
  virtual int32_t RecordCount() = 0;
  virtual void MoveFirst() = 0;
  virtual void MoveLast(int32_t opcoes = 0) = 0;
  virtual void MoveNext() = 0;
  virtual void MovePrevious() = 0;
  virtual Colecao<Field>& Fields() = 0;
  virtual void Close() = 0;
  // Table-type recordsets: the current index and Seek on 1 to 5 key values.
  virtual std::string Index() = 0;
  virtual void SetIndex(const std::string& nome) = 0;
  virtual void Seek(const std::string& comparacao, const std::vector<Valor>& chaves) = 0;
  virtual int16_t NoMatch() = 0;
  // Editing (table-type and dynaset recordsets; 3027 on a read-only one).
  virtual void AddNew() = 0;
  virtual void Edit() = 0;
  virtual void Update() = 0;
  virtual void CancelUpdate() = 0;
  virtual void Delete() = 0;
  virtual int16_t EditMode() = 0;

  // Convenience: the value of the current record's field `nome`.
  Valor operator[](const std::string& nome) { return Fields().Item(nome)->Value(); }
};

class QueryDef {
 public:
  virtual ~QueryDef() = default;
  virtual std::string Name() = 0;
  virtual std::string SQL() = 0;
  virtual void SetSQL(const std::string& sql) = 0;
  // Non-empty: the SQL goes unchanged to that server when the query runs.
  virtual std::string Connect() = 0;
  virtual void SetConnect(const std::string& conexao) = 0;
  virtual int16_t ReturnsRecords() = 0;
  virtual void SetReturnsRecords(int16_t retorna) = 0;
  virtual int32_t ODBCTimeout() = 0;
  virtual void SetODBCTimeout(int32_t segundos) = 0;
  virtual RecordsetPtr OpenRecordset(int32_t tipo = 0, int32_t opcoes = 0) = 0;
  virtual void Execute(int32_t opcoes = 0) = 0;
};

class Database {
 public:
  virtual ~Database() = default;
  virtual std::string Name() = 0;  // the path it was opened with
  virtual void Close() = 0;
  // Changes the database password; both bare (no ";pwd="). Needs an exclusive open.
  virtual void NewPassword(const std::string& antiga, const std::string& nova) = 0;
  // Runs an action or DDL statement of the local dialect. With dbFailOnError a
  // failing statement changes nothing.
  virtual void Execute(const std::string& sql, int32_t opcoes = 0) = 0;
  virtual int32_t RecordsAffected() = 0;
  // `origem`: a table name, a saved query name, or SQL. Type 0 lets the engine
  // choose: table-type for a local table name, dynaset otherwise.
  virtual RecordsetPtr OpenRecordset(const std::string& origem, int32_t tipo = 0,
                                     int32_t opcoes = 0) = 0;
  virtual Colecao<TableDef>& TableDefs() = 0;
  virtual Colecao<QueryDef>& QueryDefs() = 0;
  // With a name the query is saved at once; without, it is a temporary query.
  virtual QueryDefPtr CreateQueryDef(const std::string& nome = "", const std::string& sql = "") = 0;
  virtual TableDefPtr CreateTableDef(const std::string& nome = "", int32_t atributos = 0,
                                     const std::string& origem = "",
                                     const std::string& conexao = "") = 0;
  virtual void BeginTrans() = 0;
  virtual void CommitTrans() = 0;
  virtual void Rollback() = 0;
  // Copies the whole database to the new file `destino`, as one consistent
  // snapshot, while this and other connections keep the file open. The copy
  // is the same kind of file: it keeps the password verifier, the definitions
  // and the saved queries, and opens with the same password. It is written
  // under a temporary name beside `destino`, checked as VerificarIndices
  // does for every table and then given its name, so `destino` never holds a partial or
  // damaged copy. Raises plataforma::Erro: 58 when `destino` exists (it is
  // never replaced), 3420 when the database is closed, 61 "Disk full:
  // '<destino>'" on a full disk, 57 naming `destino` on an I/O error, 3343
  // when the written copy fails its check, 75 when the copy cannot be made
  // otherwise; 3251 from an engine that cannot copy its databases (the
  // default). The platform's fault switch (platform/arquivos.h) is asked once
  // for the copy as a whole and for the link or rename.
  virtual void CopiarPara(const std::string& destino);
  // A check of the file's structure, taking a read lock for its length. The
  // quick one reads every page, b-tree and the free list, but not the
  // contents of indexes against their tables; `completa` does that too and
  // takes longer. Returns when the file is sound; raises 3343 naming the file
  // when it is damaged. The default raises 3251: not every database has a
  // file of its own to check.
  virtual void VerificarIntegridade(bool completa = false);
  // The quick check, then each index of the tables `tabelas` (every table
  // when empty) compared with its table, row by row: the index damage the
  // quick check misses, found in a fraction of the full check's time. Tables
  // that the file does not hold (links) are skipped. Raises as
  // VerificarIntegridade; the default raises 3251.
  virtual void VerificarIndices(const std::vector<std::string>& tabelas);
  // Table and field of each automatic hidden index of the embedded engine,
  // which no collection shows; empty for other databases.
  virtual std::vector<std::pair<std::string, std::string>> IndicesAutomaticos() { return {}; }
  // What the open did that the caller may want to show, one text each (a
  // journal of another database put aside, for instance); empty for most.
  virtual std::vector<std::string> Avisos() { return {}; }
};

// Closes `objeto` (a RecordsetPtr or a DatabasePtr, or anything else with
// Close() and reset()) and lets it go; a failure of the close is dropped, so
// that it never takes the place of an error already on its way. Nothing to
// do when `objeto` is null.
template <class Ptr>
void FecharSemErro(Ptr& objeto) noexcept {
  if (!objeto) return;
  try {
    objeto->Close();
  } catch (...) {
  }
  objeto.reset();
}

// The guard of an open recordset or database on every way out of a scope:
// when the scope is left with the guard still armed (an error, an early
// return), the object is closed by FecharSemErro. On the normal path, Fechar()
// closes it and raises what Close raises, as a plain Close() would.
//
//   dao::RecordsetPtr rs = db->OpenRecordset(sql);
//   dao::FecharAoSair fechar(rs);
//   ... work that may raise ...
//   fechar.Fechar();
//
// The guard holds `objeto` by reference: the pointer must outlive it.
template <class Ptr>
class FecharAoSair {
 public:
  explicit FecharAoSair(Ptr& objeto) : objeto_(&objeto) {}
  ~FecharAoSair() {
    if (objeto_) FecharSemErro(*objeto_);
  }
  FecharAoSair(const FecharAoSair&) = delete;
  FecharAoSair& operator=(const FecharAoSair&) = delete;

  // Closes now, raising the close's failure; the guard is done either way.
  void Fechar() {
    Ptr* p = std::exchange(objeto_, nullptr);
    if (*p) (*p)->Close();
  }

 private:
  Ptr* objeto_;
};

// `banco->CopiarPara(destino)`; 3251 when `banco` is null.
void CopiarBancoParaArquivo(const DatabasePtr& banco, const std::string& destino);

// A copy in progress is written under `destino` + kMarcaCopiaTemporaria +
// the process id (and its journal beside it) until it takes its name.
inline constexpr char kMarcaCopiaTemporaria[] = ".copia-";

// Removes from `pasta` the temporary files of copies whose process is gone
// (a copy killed midway leaves them for ever). Failures to remove are
// ignored. Returns the number of files removed.
int RemoverCopiasInterrompidas(const std::string& pasta);

class Motor {
 public:
  virtual ~Motor() = default;
  virtual void SetOption(int32_t opcao, const Valor& valor) = 0;
  // `conexao` is ";pwd=" + the password (or empty). Errors: 3024 missing file,
  // 3031 wrong password, 3343 not a database, 3356 exclusive conflict,
  // 3044/3051 path or file that cannot be opened.
  virtual DatabasePtr OpenDatabase(const std::string& caminho, int16_t exclusivo = 0,
                                   int16_t somenteLeitura = 0, const std::string& conexao = "") = 0;
  // Creates an empty database file keyed with the password of `conexao`.
  virtual DatabasePtr CreateDatabase(const std::string& caminho,
                                     const std::string& conexao = "") = 0;
  virtual const std::vector<ErroDoMotor>& Errors() = 0;
};

// The lock file that the embedded engine keeps beside an open database file,
// which the data layer also looks for: in the file's folder, its name in
// upper case (accented letters too: "Brisvél.mdb" gives "BRISVÉL.LDB") with
// every ".MDB" replaced by ".LDB", and ".LDB" appended when it has none
// ("base.db" gives "BASE.DB.LDB", never the name of another database).
std::string CaminhoTrava(const std::string& caminhoBanco);

// The one engine of the process, chosen by the engine factory
// (engine/fabrica/fabrica_motor.h).
Motor& DBEngine();

// Fills the engine's error list with one entry and raises it, with a text
// that does not come from the engine's table (engine/erros_motor.h): a
// message of SQLite or of a stand-in engine of the tests. The engine's own
// raises use the table.
[[noreturn]] void LevantarErroMotor(int32_t numero, const std::string& descricao);

// A server failure: the list holds the server's errors, then 3146 with the
// table's text; the raised error is 3146.
[[noreturn]] void LevantarErroServidor(const std::vector<ErroDoMotor>& erros);

}  // namespace dao
