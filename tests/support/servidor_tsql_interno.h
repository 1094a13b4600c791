// Private parts of the T-SQL test server: its catalogue, sessions, errors and
// the pieces the files servidor_tsql_*.cpp share.
//
// Storage: each server database is one in-memory SQLite database. A user
// table is a SQLite table of the same name whose columns are declared with
// their T-SQL type text ("NVARCHAR(50) COLLATE TSQL", "INT", "DATETIME"), so
// the declared type of a result column tells its server type. Values:
//   text types      TEXT, compared through the collation TSQL (without regard
//                   to case, trailing blanks ignored, as SQL Server compares)
//   integer types   INTEGER; bit as 0/1
//   money, real, float, decimal   REAL (or INTEGER when whole)
//   datetime        REAL day serial (days since 30 December 1899)
// The catalogue (tables, columns, identity, defaults, indexes) is kept here in
// C++ and mirrored into "sysobjects" and "INFORMATION_SCHEMA.COLUMNS".
// Uniqueness is checked by the server itself after each statement, so that
// NULL keys count as equal and the duplicate value can be named, as SQL
// Server does; SQLite's indexes are plain ones, and the check looks up only
// the keys an INSERT added or an UPDATE assigned, through them.
#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/dao.h"
#include "engine/servidor.h"
#include "tests/support/servidor_tsql_lexico.h"

namespace teste::tsql {

// A server error. `lote` true ends the batch (compile errors, missing
// objects); otherwise only the statement fails and the batch goes on.
struct ErroTSQL {
  int32_t numero;
  std::string texto;
  bool lote = false;
};
[[noreturn]] void Falhar(int32_t numero, const std::string& texto, bool lote = false);
// 102 "Incorrect syntax near 'X'." or 156 for a reserved word.
[[noreturn]] void FalharSintaxe(const Token& t);

// A T-SQL type: base name in lower case, size for character types (-1 = MAX).
struct TipoTSQL {
  std::string base;  // "nvarchar", "int", "datetime", ...
  int32_t tamanho = 0;
  int32_t precisao = 0;
  int32_t escala = 0;

  bool EhTexto() const;
  bool EhInteiro() const;  // bit included
  bool EhNumero() const;
  bool EhData() const;
  // "nvarchar(50)", "nvarchar(max)", "int", "decimal(12,2)".
  std::string Texto() const;
  // The SQLite column declaration ("NVARCHAR(50) COLLATE TSQL").
  std::string Declaracao() const;
};
// Reads "NVARCHAR(50)", "int", "DECIMAL(12, 2)" ...; nothing when not a type.
std::optional<TipoTSQL> LerTipo(const std::string& texto);
// Reads a type from tokens at `i` (advancing it); nothing when not a type.
std::optional<TipoTSQL> LerTipo(const std::vector<Token>& t, size_t& i);

// The engine's view of a server type (dao::TipoCampo and size).
dao::servidor::Coluna ColunaDoMotor(const std::string& nome, const TipoTSQL& tipo);

struct ColunaTSQL {
  std::string nome;
  TipoTSQL tipo;
  bool anulavel = true;
  bool identidade = false;
  int64_t semente = 1, incremento = 1;
  std::string padrao;      // default expression as written (T-SQL), empty when none
  std::string nomePadrao;  // its constraint name
};

struct IndiceTSQL {
  std::string nome;
  std::vector<std::string> colunas;
  bool unico = false;
  bool clusterizado = false;
  bool chavePrimaria = false;  // a PRIMARY KEY constraint (2627), else 2601
  bool restricao = false;      // PRIMARY KEY or UNIQUE constraint (an object by itself)
};

struct TabelaTSQL {
  std::string nome;
  int64_t id = 0;
  std::vector<ColunaTSQL> colunas;
  std::vector<IndiceTSQL> indices;
  int64_t identidadeAtual = 0;  // last identity value given
  bool identidadeUsada = false;

  ColunaTSQL* Coluna(const std::string& nome);
  IndiceTSQL* Indice(const std::string& nome);
  const ColunaTSQL* Identidade() const;
};

// The settings of one connection.
struct Sessao {
  bool nocount = false;
  std::string idioma = "Português (Brasil)";
  std::string formatoData = "dmy";  // order of day, month, year in date texts
  std::string identityInsert;       // table with IDENTITY_INSERT ON, or empty
  int64_t rowcount = 0;
  std::optional<int64_t> identidade;  // @@IDENTITY
  bool emTransacao = false;
  bool leituraSuja = false;         // SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED
  int64_t tempoTrava = -1;          // SET LOCK_TIMEOUT, milliseconds; -1 waits without end
  std::string aplicativo, estacao;  // APP_NAME() and HOST_NAME(), from the login
};

// Sets the session's language by its name or alias ("us_english", "English",
// "Brazilian", "Português (Brasil)", "British"); false when unknown.
bool AplicarIdioma(Sessao& sessao, const std::string& nome);

struct Base {
  std::string nome;
  std::string senha;
  sqlite3* db = nullptr;
  std::map<std::string, TabelaTSQL> tabelas;  // by upper-case name
  int64_t proximoId = 1977058079;
  std::vector<std::string> lotes;
  std::recursive_mutex trava;
  Sessao* sessao = nullptr;                             // the session of the running batch
  std::optional<ErroTSQL> erroPendente;                 // raised inside a SQLite function
  std::string verbo = "INSERT";                         // of the running statement, for 515
  std::map<std::string, TabelaTSQL> catalogoTransacao;  // at the transaction's first write

  // Locks. A session's transaction takes the database at its first write
  // (`dono`, with the SQLite savepoint tsql_transacao) and keeps it to its
  // COMMIT or ROLLBACK: until then another session's write waits, and so does
  // its read of a table the transaction has written (`escritas`, upper-case
  // names) unless it reads uncommitted rows. A lock is a whole table where SQL
  // Server locks rows; the waits are the ones SQL Server's default READ
  // COMMITTED makes for the statements this system sends. Waiting releases
  // `trava`; `liberada` is told whenever a transaction ends.
  Sessao* dono = nullptr;
  std::set<std::string> escritas;
  std::condition_variable_any liberada;

  Base(const std::string& nome);
  ~Base();
  Base(const Base&) = delete;
  Base& operator=(const Base&) = delete;

  TabelaTSQL* Tabela(const std::string& nome);
  // Any object of that name: a table or a constraint; its table's name.
  bool ExisteObjeto(const std::string& nome);
  // Runs SQL on the SQLite database; a failure raises ErroTSQL (see ErroSQLite).
  void Sql(const std::string& sql);
  // Rewrites sysobjects and INFORMATION_SCHEMA.COLUMNS from the catalogue.
  void AtualizarCatalogo();
  // Recreates the SQLite table of `t` from the catalogue, keeping its rows
  // (`renomeadas` maps old column names to new ones; dropped columns absent).
  void Reconstruir(TabelaTSQL& t, const std::map<std::string, std::string>& origem);
  // Raises 2601/2627 when a unique index of `t` holds a duplicate key; with
  // `desde`, only keys of the rows whose rowid is past it are looked up.
  void VerificarUnicos(TabelaTSQL& t, const IndiceTSQL* so = nullptr, int32_t numero = 0,
                       int64_t desde = -1);
};

// Server database `nome`, created empty on first use.
std::shared_ptr<Base> ABaseServidor(const std::string& nome);
// Whether server database `nome` exists, without creating it.
bool BaseExiste(const std::string& nome);

// The SQLite error of `db` as a server error (208, 207, 102, 515, ...).
ErroTSQL ErroSQLite(Base& base, int codigo);

// Upper case, for keys of the catalogue.
std::string Chave(const std::string& nome);
// A name quoted for SQLite.
std::string Q(const std::string& nome);
// A text quoted as a SQL literal.
std::string Literal(const std::string& s);

// Registers the functions, the collation TSQL and LIKE on a SQLite handle.
void RegistrarFuncoes(sqlite3* db, Base* base);

// Date texts: reads one by the session's order; nothing when not a date.
std::optional<double> LerDataTSQL(const std::string& s, const std::string& formato);
// The same, raising 241 (not a date) or 242 (out of range).
double DataDeTexto(const std::string& s, const std::string& formato);
// The text of a value converted to a character type, by CONVERT style.
std::string TextoDeData(double serial, int estilo);

// DML translation. The statement tokens [inicio, fim) become SQLite SQL.
struct Traducao {
  std::string sql;
  std::vector<std::string> tiposColunas;  // guessed T-SQL type per result column ("" unknown)
};
Traducao TraduzirDML(Base& base, Sessao& sessao, const std::vector<Token>& t, size_t inicio,
                     size_t fim);
// Translates one expression of tokens [inicio, fim) (a default value).
std::string TraduzirExpressao(Base& base, Sessao& sessao, const std::vector<Token>& t,
                              size_t inicio, size_t fim);

// DDL: returns true when the statement was DDL and ran.
bool ExecutarDDL(Base& base, Sessao& sessao, const std::vector<Token>& t, size_t inicio,
                 size_t fim);

}  // namespace teste::tsql
