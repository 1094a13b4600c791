// The T-SQL test server: server databases, connections and the batch runner.
//
// A batch is cut into statements that run in order, each inside a SQLite
// savepoint: a failing statement changes nothing. As on SQL Server, an error
// of a statement (a duplicate key, a missing constraint) ends only that
// statement and the batch goes on; a compile error (syntax, a missing object
// or column) ends the batch. The errors of a batch are raised together at its
// end through dao::LevantarErroServidor; informational messages (5701, 5703)
// are not errors and are not raised.
#include "tests/support/servidor_tsql.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>

#include "engine/dao.h"
#include "platform/texto.h"
#include "tests/support/servidor_tsql_decimal.h"
#include "tests/support/servidor_tsql_interno.h"
#include "tests/support/servidor_tsql_sessao.h"

namespace teste {

namespace tsql {

// ---- the catalogue -------------------------------------------------------

ColunaTSQL* TabelaTSQL::Coluna(const std::string& n) {
  // Names are compared through Chave on both sides. The pointer aims into the vector `colunas`, so
  // it is good only until that vector is changed or the table is replaced, as when Rodar puts an
  // old catalogue back.
  for (ColunaTSQL& c : colunas)
    if (Chave(c.nome) == Chave(n)) return &c;
  return nullptr;
}

IndiceTSQL* TabelaTSQL::Indice(const std::string& n) {
  for (IndiceTSQL& i : indices)
    if (Chave(i.nome) == Chave(n)) return &i;
  return nullptr;
}

// The first identity column found, or null for a table without one; Set and Dml use the null
// answer to tell such tables apart.
const ColunaTSQL* TabelaTSQL::Identidade() const {
  for (const ColunaTSQL& c : colunas)
    if (c.identidade) return &c;
  return nullptr;
}

Base::Base(const std::string& n) : nome(n) {
  sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // With double-quoted strings off, a quoted name that matches no column is an error instead of
  // quietly becoming a text literal. ErroSQLite depends on this to turn an unknown column into
  // error 207.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  // The tables below name the collation TSQL, which SQLite does not have by itself, so the
  // registration has to come before them.
  RegistrarFuncoes(db, this);
  // An attached database gives SQLite a schema name, so a query on INFORMATION_SCHEMA.TABLES
  // resolves as it is written. The rows are copies of `tabelas`, made by AtualizarCatalogo.
  Sql("ATTACH ':memory:' AS INFORMATION_SCHEMA");
  Sql("ATTACH ':memory:' AS tsql_sys");
  Sql("CREATE TABLE tsql_sys.sysobjects (name NVARCHAR(128) COLLATE TSQL, id INT, "
      "xtype NCHAR(2) COLLATE TSQL, uid SMALLINT, parent_obj INT, crdate DATETIME, "
      "type NCHAR(2) COLLATE TSQL)");
  Sql("CREATE TABLE INFORMATION_SCHEMA.COLUMNS (TABLE_CATALOG NVARCHAR(128) COLLATE TSQL, "
      "TABLE_SCHEMA NVARCHAR(128) COLLATE TSQL, TABLE_NAME NVARCHAR(128) COLLATE TSQL, "
      "COLUMN_NAME NVARCHAR(128) COLLATE TSQL, ORDINAL_POSITION INT, "
      "COLUMN_DEFAULT NVARCHAR(4000) COLLATE TSQL, IS_NULLABLE VARCHAR(3) COLLATE TSQL, "
      "DATA_TYPE NVARCHAR(128) COLLATE TSQL, CHARACTER_MAXIMUM_LENGTH INT, "
      "CHARACTER_OCTET_LENGTH INT, NUMERIC_PRECISION TINYINT, NUMERIC_SCALE INT, "
      "DATETIME_PRECISION SMALLINT)");
  Sql("CREATE TABLE INFORMATION_SCHEMA.TABLES (TABLE_CATALOG NVARCHAR(128) COLLATE TSQL, "
      "TABLE_SCHEMA NVARCHAR(128) COLLATE TSQL, TABLE_NAME NVARCHAR(128) COLLATE TSQL, "
      "TABLE_TYPE VARCHAR(10) COLLATE TSQL)");
}

// Closing the handle drops the memory database and the attached ones. sqlite3_close refuses while
// a prepared statement is still alive, so each path that prepares one has to finalize it.
Base::~Base() { sqlite3_close(db); }

TabelaTSQL* Base::Tabela(const std::string& n) {
  auto p = tabelas.find(Chave(n));
  return p == tabelas.end() ? nullptr : &p->second;
}

// Tables, default constraints and key constraints share one set of names here. A plain index is
// left out, because its name need not differ from those of other objects.
bool Base::ExisteObjeto(const std::string& n) {
  if (Tabela(n)) return true;
  for (auto& [k, t] : tabelas) {
    for (const ColunaTSQL& c : t.colunas)
      if (!c.padrao.empty() && Chave(c.nomePadrao) == Chave(n)) return true;
    for (const IndiceTSQL& i : t.indices)
      if (i.restricao && Chave(i.nome) == Chave(n)) return true;
  }
  return false;
}

void Base::Sql(const std::string& sql) {
  char* msg = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg);
  // The text can be freed before the error is built: ErroSQLite reads the message again from the
  // handle, so no other call on `db` may come between the failure and the throw.
  sqlite3_free(msg);
  if (rc != SQLITE_OK) throw ErroSQLite(*this, rc);
}

// Empties the catalogue tables and fills them again from `tabelas`, so it has to run after a
// change or a restore of that map. Tables keep their own id, but defaults and constraints draw a
// new one from `proximoId` on each run; their ids must not be remembered between two calls.
void Base::AtualizarCatalogo() {
  Sql("DELETE FROM tsql_sys.sysobjects");
  Sql("DELETE FROM INFORMATION_SCHEMA.COLUMNS");
  Sql("DELETE FROM INFORMATION_SCHEMA.TABLES");
  for (auto& [k, t] : tabelas) {
    std::string id = std::to_string(t.id);
    Sql("INSERT INTO tsql_sys.sysobjects VALUES (" + Literal(t.nome) + ", " + id +
        ", 'U', 1, 0, 45000, 'U')");
    Sql("INSERT INTO INFORMATION_SCHEMA.TABLES VALUES (" + Literal(nome) + ", 'dbo', " +
        Literal(t.nome) + ", 'BASE TABLE')");
    // ORDINAL_POSITION counts from 1 in the order of `colunas`.
    int pos = 0;
    for (const ColunaTSQL& c : t.colunas) {
      ++pos;
      const TipoTSQL& tp = c.tipo;
      std::string maximo = "NULL", octetos = "NULL", precisao = "NULL", escala = "NULL",
                  dataPrec = "NULL";
      if (tp.EhTexto()) {
        int64_t n = tp.base == "ntext" ? 1073741823 : tp.base == "text" ? 2147483647 : tp.tamanho;
        maximo = std::to_string(n);
        // Octets are twice the length for the n-types: nvarchar(50) gives 50 and 100, varchar(50)
        // gives 50 and 50. A negative length has no size to double and gives -1.
        octetos = std::to_string(n < 0 ? -1 : (tp.base[0] == 'n' && n < 1073741823 ? n * 2 : n));
      }
      if (tp.base == "int") precisao = "10", escala = "0";
      if (tp.base == "smallint") precisao = "5", escala = "0";
      if (tp.base == "tinyint") precisao = "3", escala = "0";
      if (tp.base == "bigint") precisao = "19", escala = "0";
      if (tp.base == "money") precisao = "19", escala = "4";
      if (tp.base == "real") precisao = "24";
      if (tp.base == "float") precisao = "53";
      if (tp.base == "decimal" || tp.base == "numeric")
        precisao = std::to_string(tp.precisao), escala = std::to_string(tp.escala);
      if (tp.EhData()) dataPrec = "3";
      // A default is shown in parentheses, so a default of 0 reads as (0); a column without one
      // gets NULL.
      Sql("INSERT INTO INFORMATION_SCHEMA.COLUMNS VALUES (" + Literal(nome) + ", 'dbo', " +
          Literal(t.nome) + ", " + Literal(c.nome) + ", " + std::to_string(pos) + ", " +
          (c.padrao.empty() ? std::string("NULL") : Literal("(" + c.padrao + ")")) + ", " +
          (c.anulavel ? "'YES'" : "'NO'") + ", " + Literal(tp.base) + ", " + maximo + ", " +
          octetos + ", " + precisao + ", " + escala + ", " + dataPrec + ")");
    }
    // The rows of defaults and constraints carry the table's id in parent_obj, which is how a
    // query finds the constraints of a table.
    for (const ColunaTSQL& c : t.colunas)
      if (!c.padrao.empty())
        Sql("INSERT INTO tsql_sys.sysobjects VALUES (" + Literal(c.nomePadrao) + ", " +
            std::to_string(proximoId++) + ", 'D', 1, " + id + ", 45000, 'D')");
    for (const IndiceTSQL& i : t.indices)
      if (i.restricao) {
        const char* x = i.chavePrimaria ? "'PK'" : "'UQ'";
        Sql("INSERT INTO tsql_sys.sysobjects VALUES (" + Literal(i.nome) + ", " +
            std::to_string(proximoId++) + ", " + x + ", 1, " + id + ", 45000, " + x + ")");
      }
  }
}

namespace {

// Asks SQLite itself and not `tabelas`, since Reconstruir is called with a table that may be in
// the catalogue and not yet in the database. The name is compared exactly, so it must be spelled
// as it was created.
bool ExisteNoSQLite(Base& b, const std::string& tabela) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(b.db, "SELECT 1 FROM main.sqlite_master WHERE type = 'table' AND name = ?", -1,
                     &st, nullptr);
  sqlite3_bind_text(st, 1, tabela.c_str(), -1, SQLITE_TRANSIENT);
  bool existe = sqlite3_step(st) == SQLITE_ROW;
  sqlite3_finalize(st);
  return existe;
}

// The declared T-SQL types of a SQLite table's columns, by upper-case name.
std::map<std::string, std::string> TiposNoSQLite(Base& b, const std::string& tabela) {
  std::map<std::string, std::string> r;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(b.db, ("PRAGMA main.table_info(" + Q(tabela) + ")").c_str(), -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) {
    // In the rows of table_info, column 1 is the name and column 2 the declared type. The type
    // goes through LerTipo and back to text; one that cannot be read becomes an empty string.
    std::string n = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    std::string t = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
    std::optional<TipoTSQL> tipo = LerTipo(t);
    r[Chave(n)] = tipo ? tipo->Texto() : "";
  }
  sqlite3_finalize(st);
  return r;
}

// Writes one key value for the duplicate key messages of VerificarUnicos, where NULL appears as
// <NULL>.
std::string TextoChave(sqlite3_stmt* st, int col, const std::string& tipo) {
  switch (sqlite3_column_type(st, col)) {
    case SQLITE_NULL:
      return "<NULL>";
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: {
      // Dates are stored as plain numbers, so the declared type has to be asked before the value
      // is printed as a number. With an empty or unknown type the number is printed as it is.
      std::optional<TipoTSQL> t = LerTipo(tipo);
      if (t && t->EhData()) return TextoDeData(sqlite3_column_double(st, col), 121);
      if (sqlite3_column_type(st, col) == SQLITE_INTEGER)
        return std::to_string(sqlite3_column_int64(st, col));
      char b[40];
      // Fifteen digits hide the binary rounding of a double: 0.1 prints as 0.1 and not as
      // 0.10000000000000001.
      std::snprintf(b, sizeof b, "%.15g", sqlite3_column_double(st, col));
      return b;
    }
    default:
      return reinterpret_cast<const char*>(sqlite3_column_text(st, col));
  }
}

}  // namespace

// Brings the SQLite table into line with the catalogue entry `t` by building a new table, copying
// the rows and swapping the names. `origem` maps a column's new name to the name it has in the old
// table; a column missing from it is new. The steps are several SQL statements, so a failure
// halfway is undone by the savepoint of the running statement.
void Base::Reconstruir(TabelaTSQL& t, const std::map<std::string, std::string>& origem) {
  std::string defs;
  // Translating a default needs a session. When no batch is running, a fresh one stands in for it,
  // and the former pointer is put back before the SQL is run.
  Sessao semSessao;
  Sessao* anterior = sessao;
  if (!sessao) sessao = &semSessao;
  for (const ColunaTSQL& c : t.colunas) {
    defs += (defs.empty() ? "" : ", ") + Q(c.nome) + " " + c.tipo.Declaracao();
    if (!c.anulavel) defs += " NOT NULL";
    if (!c.padrao.empty()) {
      std::vector<Token> tk = Tokenizar(c.padrao);
      // The default is wrapped in tsql_atrib with the column's type and name, the same function
      // that converts the copied rows below, so a default is treated as an assignment to the
      // column.
      defs += " DEFAULT (tsql_atrib((" + TraduzirExpressao(*this, *sessao, tk, 0, tk.size() - 1) +
              "), " + Literal(c.tipo.Texto()) + ", " + Literal(c.nome) + ", ''))";
    }
  }
  sessao = anterior;
  // A table that SQLite does not have yet has no rows to carry over, so creating it ends the work.
  if (!ExisteNoSQLite(*this, t.nome)) {
    Sql("CREATE TABLE " + Q(t.nome) + " (" + defs + ")");
    return;
  }
  // Has to be read while the old table still exists: the copy tells tsql_atrib from which type
  // each old value comes.
  std::map<std::string, std::string> tiposVelhos = TiposNoSQLite(*this, t.nome);
  std::string nova = "tsql_reconstrucao";
  Sql("DROP TABLE IF EXISTS " + Q(nova));
  Sql("CREATE TABLE " + Q(nova) + " (" + defs + ")");
  std::string destino, valores;
  for (const ColunaTSQL& c : t.colunas) {
    // Finds the old column for `c`; `o` stays at the end when the column is new, and the cases
    // below then choose what the existing rows receive.
    auto o = origem.end();
    for (auto p = origem.begin(); p != origem.end(); ++p)
      if (Chave(p->first) == Chave(c.nome)) o = p;
    std::string v;
    if (o != origem.end()) {
      v = "tsql_atrib(" + Q(o->second) + ", " + Literal(c.tipo.Texto()) + ", " + Literal(c.nome) +
          ", " + Literal(tiposVelhos[Chave(o->second)]) + ")";
    } else if (c.identidade) {
      // Existing rows are given numbers as they are copied. The copy reads them by rowid, so the
      // oldest row gets the first number.
      v = "tsql_identidade(" + Literal(t.nome) + ")";
    } else if (c.anulavel) {
      v = "NULL";  // a new nullable column starts empty, its default or not
    } else {
      continue;  // a new NOT NULL column takes its default
    }
    destino += (destino.empty() ? "" : ", ") + Q(c.nome);
    valores += (valores.empty() ? "" : ", ") + v;
  }
  // With no column to fill, the INSERT would have an empty column list, which is not valid SQL.
  // The ORDER BY keeps the rows in their old order under new rowids, and VerificarUnicos takes the
  // highest rowid for the newest row.
  if (!destino.empty())
    Sql("INSERT INTO " + Q(nova) + " (" + destino + ") SELECT " + valores + " FROM " + Q(t.nome) +
        " ORDER BY rowid");
  // Dropping the old table frees its name for the rename and takes its indexes with it, so they
  // are made again below.
  Sql("DROP TABLE " + Q(t.nome));
  Sql("ALTER TABLE " + Q(nova) + " RENAME TO " + Q(t.nome));
  for (const IndiceTSQL& i : t.indices) {
    std::string cols;
    for (const std::string& c : i.colunas) cols += (cols.empty() ? "" : ", ") + Q(c);
    // The index is deliberately not UNIQUE in SQLite: uniqueness is checked by VerificarUnicos
    // once the whole statement has run, with NULL keys equal. SQLite keeps index names per
    // database and not per table, hence the table id in the name: index IX_A of table 7 becomes
    // tsql_7_IX_A.
    Sql("CREATE INDEX " + Q("tsql_" + std::to_string(t.id) + "_" + i.nome) + " ON " + Q(t.nome) +
        " (" + cols + ")");
  }
}

// Looks for a duplicate key and raises the error SQL Server would give. `so` limits the check to
// one index, null means those of the table in order. With `desde` at 0 or more, only rows with a
// larger rowid are looked up; a negative value checks the whole table. The first duplicate found
// throws, so the caller must be ready to roll back rows already written.
void Base::VerificarUnicos(TabelaTSQL& t, const IndiceTSQL* so, int32_t numero, int64_t desde) {
  // One loop serves both cases: with `so` it runs once, otherwise the pointer walks the vector
  // `indices` and becomes null after the last element. An empty vector gives no round.
  for (const IndiceTSQL* i = so ? so : (t.indices.empty() ? nullptr : &t.indices[0]); i;
       i = so ? nullptr : (i + 1 < t.indices.data() + t.indices.size() ? i + 1 : nullptr)) {
    if (!i->unico) continue;
    // For a key of A and B, quoting aside, `cols` becomes "A, B", `novos` becomes "n.A, n.B" and
    // `iguais` becomes " AND o.A IS n.A AND o.B IS n.B". The whole-table query uses GROUP BY,
    // which also puts NULL keys in one group, so both queries agree on what is equal.
    std::string cols, novos, iguais;
    for (const std::string& c : i->colunas) {
      cols += (cols.empty() ? "" : ", ") + Q(c);
      novos += (novos.empty() ? "" : ", ") + ("n." + Q(c));
      // IS: two NULL keys are equal, as in SQL Server's unique indexes.
      iguais += " AND o." + Q(c) + " IS n." + Q(c);
    }
    // With max(), SQLite takes the other columns from the row that has it: the
    // key of the newest row is the one that SQL Server names. Only the rows
    // a statement added are looked up, each through the key's own index.
    std::string sql =
        desde >= 0 ? "SELECT " + novos + " FROM " + Q(t.nome) + " n WHERE n.rowid > " +
                         std::to_string(desde) + " AND EXISTS (SELECT 1 FROM " + Q(t.nome) +
                         " o WHERE o.rowid <> n.rowid" + iguais + ") ORDER BY n.rowid DESC LIMIT 1"
                   : "SELECT " + cols + ", MAX(rowid) FROM " + Q(t.nome) + " GROUP BY " + cols +
                         " HAVING COUNT(*) > 1 LIMIT 1";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      sqlite3_finalize(st);
      throw ErroSQLite(*this, SQLITE_ERROR);
    }
    std::string valor;
    bool duplicado = sqlite3_step(st) == SQLITE_ROW;
    if (duplicado)
      for (size_t c = 0; c < i->colunas.size(); ++c) {
        // The key columns come first in both queries, so result column c belongs to key column c.
        // The declared type is needed to print a date as a date.
        ColunaTSQL* col = t.Coluna(i->colunas[c]);
        valor += (c ? ", " : "") +
                 TextoChave(st, static_cast<int>(c), col ? col->tipo.Texto() : std::string());
      }
    sqlite3_finalize(st);
    if (!duplicado) continue;
    // 1505 is passed when an index is being created over rows that exist. Otherwise the index
    // itself decides: a constraint gives 2627 with its kind, a plain unique index gives 2601.
    if (numero == 1505)
      Falhar(1505,
             "The CREATE UNIQUE INDEX statement terminated because a duplicate key was "
             "found for the object name 'dbo." +
                 t.nome + "' and the index name '" + i->nome + "'. The duplicate key value is (" +
                 valor + ").");
    if (i->restricao)
      Falhar(2627, std::string("Violation of ") +
                       (i->chavePrimaria ? "PRIMARY KEY" : "UNIQUE KEY") + " constraint '" +
                       i->nome + "'. Cannot insert duplicate key in object 'dbo." + t.nome +
                       "'. The duplicate key value is (" + valor + ").");
    Falhar(2601, "Cannot insert duplicate key row in object 'dbo." + t.nome +
                     "' with unique index '" + i->nome + "'. The duplicate key value is (" + valor +
                     ").");
  }
}

// Turns the last failure on the handle into a T-SQL error by the wording of SQLite's message, so
// it must be called before anything else uses the handle. The last field of the result says
// whether the error ends the batch: it is true for compile errors and false for a NULL in a column
// that does not allow it.
ErroTSQL ErroSQLite(Base& base, int codigo) {
  // An error left in `erroPendente` carries its own number and text, so it wins over SQLite's
  // message. It is taken out here so that it is not reported again for a later failure.
  if (base.erroPendente) {
    ErroTSQL e = *base.erroPendente;
    base.erroPendente.reset();
    return e;
  }
  std::string m = sqlite3_errmsg(base.db);
  auto depois = [&](const std::string& prefixo) -> std::optional<std::string> {
    if (m.rfind(prefixo, 0) != 0) return std::nullopt;
    return m.substr(prefixo.size());
  };
  if (auto n = depois("no such table: ")) {
    std::string x = *n;
    // SQLite may name the table with its schema: "main.Clientes" is reported as Clientes.
    if (x.rfind("main.", 0) == 0) x = x.substr(5);
    return ErroTSQL{208, "Invalid object name '" + x + "'.", true};
  }
  if (auto n = depois("no such column: ")) {
    std::string x = *n;
    // Only the part after the last dot is the column: "c.Nome" becomes Nome. The ambiguous name
    // below is cut in the same way.
    size_t p = x.rfind('.');
    if (p != std::string::npos) x = x.substr(p + 1);
    return ErroTSQL{207, "Invalid column name '" + x + "'.", true};
  }
  if (auto n = depois("ambiguous column name: ")) {
    std::string x = *n;
    size_t p = x.rfind('.');
    if (p != std::string::npos) x = x.substr(p + 1);
    return ErroTSQL{209, "Ambiguous column name '" + x + "'.", true};
  }
  if (auto n = depois("NOT NULL constraint failed: ")) {
    std::string x = *n;
    // The message gives table and column joined by a dot: "Clientes.Nome" splits into table
    // Clientes and column Nome. `base.verbo`, set by Dml, supplies the statement's name at the end
    // of the text.
    size_t p = x.find('.');
    std::string tabela = p == std::string::npos ? x : x.substr(0, p);
    std::string coluna = p == std::string::npos ? x : x.substr(p + 1);
    return ErroTSQL{515,
                    "Cannot insert the value NULL into column '" + coluna + "', table '" +
                        base.nome + ".dbo." + tabela + "'; column does not allow nulls. " +
                        base.verbo + " fails.",
                    false};
  }
  if (auto n = depois("near \"")) {
    // The text up to the next quote is the token: from near "FROM": syntax error, what remains is
    // FROM.
    std::string x = n->substr(0, n->find('"'));
    return ErroTSQL{102, "Incorrect syntax near '" + x + "'.", true};
  }
  // SQLite words it this way when a WITH table's column list and its SELECT differ in length, as
  // in "table tsql_origem has 2 values for 3 columns".
  if (m.find("values for") != std::string::npos && m.find("tsql_origem") != std::string::npos)
    return ErroTSQL{120,
                    "The select list for the INSERT statement contains fewer items than the "
                    "insert list. The number of SELECT values must match the number of "
                    "INSERT columns.",
                    true};
  if (m.find("incomplete input") != std::string::npos)
    return ErroTSQL{102, "Incorrect syntax near ')'.", true};
  // AoProgredir stops a running statement by answering nonzero, and SQLite then returns this code.
  // Rodar tells a cancelled batch from one out of time afterwards.
  if (codigo == SQLITE_INTERRUPT) return ErroTSQL{0, "Query timeout expired", true};
  // A message with no rule above keeps SQLite's own text, so a test that fails on it shows what
  // happened.
  return ErroTSQL{8180, "Statement(s) could not be prepared. (" + m + ")", true};
}

}  // namespace tsql

namespace {

using namespace tsql;
using dao::servidor::Coluna;
using dao::servidor::Resultado;

// The databases of the whole process. `trava` guards the map alone; the content of a database has
// its own lock in Base. Shared pointers let a batch finish on a database that ApagarBaseServidor
// has just taken out of the map.
struct Cadastro {
  std::mutex trava;
  std::map<std::string, std::shared_ptr<Base>> bases;  // by upper-case name
};

Cadastro& OCadastro() {
  static Cadastro r;
  return r;
}

// Finds a database by name and, unless `criar` is false, makes the missing one, so merely asking
// can bring a database into being. The registry's lock is held while Base is built and is not
// recursive, so the constructor of Base must not call back here.
std::shared_ptr<Base> ABase(const std::string& nome, bool criar = true) {
  Cadastro& r = OCadastro();
  std::lock_guard<std::mutex> g(r.trava);
  auto p = r.bases.find(Chave(nome));
  if (p != r.bases.end()) return p->second;
  if (!criar) return nullptr;
  auto b = std::make_shared<Base>(nome);
  b->senha = "s3nh@Servidor";
  r.bases[Chave(nome)] = b;
  return b;
}

// SQLite gives a type to each value and not to each column, so the declared type picks the kind of
// dao::Valor and the stored type is checked against it. Text found in a number, money or date
// column is handed on as text, since reading it as a number would lose what does not parse.
dao::Valor ValorDaColuna(sqlite3_stmt* st, int c, const Coluna& col) {
  int t = sqlite3_column_type(st, c);
  if (t == SQLITE_NULL) return dao::Valor();
  auto textoCol = [&]() {
    // Built with the byte count, so text holding a zero byte is not cut there.
    return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                       sqlite3_column_bytes(st, c));
  };
  switch (col.tipo) {
    case dao::dbText:
    case dao::dbMemo:
    case dao::dbGUID:
      if (t == SQLITE_FLOAT) {
        char b[40];
        std::snprintf(b, sizeof b, "%.15g", sqlite3_column_double(st, c));
        return dao::Valor(std::string(b));
      }
      return dao::Valor(textoCol());
    case dao::dbBoolean:
      return dao::Valor::Flag(sqlite3_column_int64(st, c) != 0);
    case dao::dbByte:
    case dao::dbInteger:
    case dao::dbLong:
    case dao::dbBigInt:
      if (t == SQLITE_TEXT) return dao::Valor(textoCol());
      return dao::Valor(static_cast<int64_t>(sqlite3_column_int64(st, c)));
    case dao::dbCurrency:
      if (t == SQLITE_TEXT) return dao::Valor(textoCol());
      return dao::Valor::Moeda(sqlite3_column_double(st, c));
    case dao::dbDate:
      if (t == SQLITE_TEXT) return dao::Valor(textoCol());
      return dao::Valor::Data(sqlite3_column_double(st, c));
    case dao::dbSingle:
    case dao::dbDouble:
      if (t == SQLITE_TEXT) return dao::Valor(textoCol());
      return dao::Valor(sqlite3_column_double(st, c));
    default:
      if (t == SQLITE_INTEGER) return dao::Valor(static_cast<int64_t>(sqlite3_column_int64(st, c)));
      if (t == SQLITE_FLOAT) return dao::Valor(sqlite3_column_double(st, c));
      return dao::Valor(textoCol());
  }
}

// The counterpart of ValorDaColuna for parameters: flags travel as integers, money and dates as
// doubles, the forms in which ValorDaColuna reads them back.
void Vincular(sqlite3_stmt* st, int pos, const dao::Valor& v) {
  switch (v.Tipo()) {
    case dao::TipoValor::Nulo:
      sqlite3_bind_null(st, pos);
      break;
    case dao::TipoValor::Flag:
    case dao::TipoValor::Inteiro:
      sqlite3_bind_int64(st, pos, v.ComoInteiro());
      break;
    case dao::TipoValor::Duplo:
    case dao::TipoValor::Moeda:
    case dao::TipoValor::Data:
      sqlite3_bind_double(st, pos, v.ComoDuplo());
      break;
    case dao::TipoValor::Texto: {
      std::string s = v.ComoTexto();
      // The copy made by SQLITE_TRANSIENT is needed because `s` is gone when this function
      // returns, before the statement runs.
      sqlite3_bind_text(st, pos, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      break;
    }
  }
}

// The runner of one batch on one session.
class Execucao {
 public:
  // In this form errors are raised together at the end of Rodar. A time-out of 0 means no limit.
  // The parameters are held by reference in both forms and have to outlive the run.
  Execucao(Base& base, Sessao& sessao, const std::vector<dao::Valor>& parametros, int32_t timeout)
      : base_(base), sessao_(sessao), parametros_(parametros), timeout_(timeout) {}

  // Statement by statement: every answer goes to `passos` and no error is
  // raised; `cancelar`, asked between statements and while one runs, stops
  // the batch when it answers true.
  Execucao(Base& base, Sessao& sessao, const std::vector<dao::Valor>& parametros,
           RespostaTSQL* resposta, const std::function<bool()>* cancelar)
      : base_(base),
        sessao_(sessao),
        parametros_(parametros),
        timeout_(0),
        resposta_(resposta),
        cancelar_(cancelar) {}

  // `mudarBase` receives the name given to USE. `base_` is fixed for the whole run, so the new
  // database counts from the caller's next batch.
  Resultado Rodar(const std::string& lote, std::string* mudarBase);

 private:
  void Instrucao(const std::vector<Token>& t, const Instrucao& ins, std::string* mudarBase);
  // Waits, the batch's lock released, while another session's transaction
  // holds what statement `ins` needs (see Base::dono); 1222 when the
  // session's LOCK_TIMEOUT passes. A write inside a transaction then takes
  // the database for it.
  void Aguardar(const std::vector<Token>& t, const tsql::Instrucao& ins);
  // Sleeps `ms` milliseconds the batch's lock released (WAITFOR DELAY).
  void Dormir(int64_t ms);
  // Whether the caller's flag or the time-out stops the batch now.
  bool Interrompida();
  void Waitfor(const std::vector<Token>& t, size_t i, size_t fim);
  void Set(const std::vector<Token>& t, size_t i, size_t fim);
  void Dml(const std::vector<Token>& t, size_t i, size_t fim);

  Base& base_;
  Sessao& sessao_;
  const std::vector<dao::Valor>& parametros_;
  // Runs on through the whole batch: if the first statement has two markers, the first marker of
  // the next one takes the third parameter.
  size_t proximoParametro_ = 0;
  int32_t timeout_;
  // Holds the outcome of the latest statement of its kind: a later SELECT replaces columns and
  // rows, a later INSERT, UPDATE or DELETE replaces the count.
  Resultado resultado_;
  std::vector<dao::ErroDoMotor> erros_;
  RespostaTSQL* resposta_ = nullptr;
  const std::function<bool()>* cancelar_ = nullptr;
  PassoTSQL passo_;  // the running statement's answer
  // Points at the lock owned by Rodar. Aguardar and Dormir hand it to a condition variable, which
  // releases it while they wait.
  std::unique_lock<std::recursive_mutex>* trava_ = nullptr;
  struct Prazo* prazo_ = nullptr;
};

}  // namespace

// Sets the language and its date order together: dates are month first for English and day first
// for the others. An unknown name returns false and leaves the session as it was. A later SET
// DATEFORMAT changes the order alone.
bool tsql::AplicarIdioma(Sessao& sessao, const std::string& nome) {
  std::string idioma = Chave(nome);
  if (idioma == "ENGLISH" || idioma == "US_ENGLISH") {
    sessao.idioma = "us_english";
    sessao.formatoData = "mdy";
  } else if (idioma == "BRAZILIAN" || idioma == "PORTUGUÊS (BRASIL)") {
    sessao.idioma = "Português (Brasil)";
    sessao.formatoData = "dmy";
  } else if (idioma == "BRITISH") {
    sessao.idioma = "British";
    sessao.formatoData = "dmy";
  } else {
    return false;
  }
  return true;
}

namespace {

// The stopping conditions of one batch, shared by the progress handler, the waits and the loop of
// Rodar. `cancelada` latches: once the caller's function has answered true, it is not asked again
// and the batch stays cancelled.
struct Prazo {
  bool comPrazo = false;
  std::chrono::steady_clock::time_point fim;
  const std::function<bool()>* cancelar = nullptr;
  bool cancelada = false;
};

// SQLite calls this while a statement runs; a nonzero answer interrupts it. Cancelling is asked
// first, so the latch is set even when the time has run out as well.
int AoProgredir(void* p) {
  Prazo* prazo = static_cast<Prazo*>(p);
  if (prazo->cancelar && (prazo->cancelada || (prazo->cancelada = (*prazo->cancelar)()))) return 1;
  return prazo->comPrazo && std::chrono::steady_clock::now() > prazo->fim ? 1 : 0;
}

// The line of the batch where position `posicao` lies.
int32_t LinhaDe(const std::string& lote, size_t posicao) {
  posicao = std::min(posicao, lote.size());
  return 1 + static_cast<int32_t>(std::count(lote.begin(), lote.begin() + posicao, '\n'));
}

MensagemTSQL Mensagem(int32_t numero, const std::string& texto, int32_t linha) {
  MensagemTSQL m;
  m.numero = numero;
  m.texto = texto;
  m.classe = ClasseDoErro(numero);
  m.linha = linha;
  return m;
}

// Runs the batch with the database's lock held, so that sessions on the same database take turns;
// another one gets in only while Aguardar or Dormir waits. The flag for an open transaction is in
// the session, so a transaction may span several batches.
Resultado Execucao::Rodar(const std::string& lote, std::string* mudarBase) {
  std::unique_lock<std::recursive_mutex> g(base_.trava);
  trava_ = &g;
  base_.sessao = &sessao_;
  Prazo prazo;
  prazo_ = &prazo;
  prazo.comPrazo = timeout_ > 0;
  prazo.fim = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_);
  prazo.cancelar = cancelar_;
  // The handler is asked about every 1000 SQLite instructions, and is set only when there is
  // something that could stop the batch.
  if (timeout_ > 0 || cancelar_) sqlite3_progress_handler(base_.db, 1000, AoProgredir, &prazo);
  auto cancelada = [&] {
    return cancelar_ && (prazo.cancelada || (prazo.cancelada = (*cancelar_)()));
  };
  try {
    // The whole text is tokenized and split before the first statement runs. An error there lands
    // in the outer catch, and nothing of the batch has been executed.
    std::vector<Token> t = Tokenizar(lote);
    for (const tsql::Instrucao& ins : DividirInstrucoes(t)) {
      if (cancelada()) {
        // `resposta_` needs no null check here: `cancelar_` is set only by the constructor that
        // also takes the answer.
        resposta_->cancelada = true;
        break;
      }
      // The savepoint undoes what SQLite holds but not the C++ catalogue, so a copy is kept to put
      // back when the statement fails.
      auto catalogo = base_.tabelas;
      passo_ = PassoTSQL();
      size_t errosAntes = erros_.size();
      bool comPonto = false;
      try {
        // Has to come before the statement's savepoint: it may open tsql_transacao, which must lie
        // outside tsql_instrucao to survive the end of the statement. If it throws, `comPonto` is
        // still false and no savepoint is rolled back.
        Aguardar(t, ins);
        base_.Sql("SAVEPOINT tsql_instrucao");
        comPonto = true;
        Instrucao(t, ins, mudarBase);
        base_.Sql("RELEASE tsql_instrucao");
        if (resposta_) resposta_->passos.push_back(std::move(passo_));
      } catch (const ErroTSQL& e) {
        base_.erroPendente.reset();
        // ROLLBACK TO undoes the work but leaves the savepoint open, hence the RELEASE after it.
        // sqlite3_exec is called directly because Base::Sql would throw out of this catch.
        if (comPonto)
          sqlite3_exec(base_.db, "ROLLBACK TO tsql_instrucao; RELEASE tsql_instrucao", nullptr,
                       nullptr, nullptr);
        base_.tabelas = catalogo;
        base_.AtualizarCatalogo();
        // Cancelling shows up as an error of the interrupted statement. It is reported through the
        // flag alone and does not enter the list of errors.
        if (cancelada()) {
          resposta_->cancelada = true;
          break;
        }
        // The destructor runs after the additions below and also on `break`, so the answer gets
        // the companion errors too. With two errors from earlier statements and a 5074, `antes` is
        // 2 and entries 2 and 3 are copied. A partly built result set is withdrawn.
        struct Passar {  // the statement's errors into its answer, however the block ends
          Execucao* e;
          size_t antes;
          int32_t linha;
          ~Passar() {
            if (!e->resposta_) return;
            PassoTSQL& p = e->passo_;
            p.erro = true;
            p.temConjunto = false;
            p.contagem = -1;
            for (size_t k = antes; k < e->erros_.size(); ++k)
              p.mensagens.push_back(Mensagem(e->erros_[k].Number, e->erros_[k].Description, linha));
            e->resposta_->passos.push_back(std::move(p));
          }
        } passar{this, errosAntes, LinhaDe(lote, t[ins.inicio].posicao)};
        erros_.push_back(dao::ErroDoMotor{e.numero, e.texto});
        // SQL Server reports some failures as a pair: 3728 is followed by 3727, and 5074 by 4922.
        if (e.numero == 3728)
          erros_.push_back(
              dao::ErroDoMotor{3727, "Could not drop constraint. See previous errors."});
        if (e.numero == 5074) {
          std::string coluna;
          for (size_t k = ins.inicio; k + 1 < ins.fim; ++k)
            if (t[k].EhPalavra("COLUMN")) coluna = t[k + 1].texto;
          // The search starts after the first token, so the ALTER of ALTER TABLE does not count.
          // "ALTER TABLE T ALTER COLUMN X INT" gives ALTER, "ALTER TABLE T DROP COLUMN X" gives
          // DROP.
          bool alter = false;
          for (size_t k = ins.inicio + 1; k + 1 < ins.fim; ++k)
            if (t[k].EhPalavra("ALTER") && t[k + 1].EhPalavra("COLUMN")) alter = true;
          erros_.push_back(dao::ErroDoMotor{
              4922, std::string("ALTER TABLE ") + (alter ? "ALTER" : "DROP") + " COLUMN " + coluna +
                        " failed because one or more objects access this column."});
        }
        // A compile error ends the batch here; after another error the loop goes on with the next
        // statement.
        if (e.lote) break;
      }
    }
  } catch (const ErroTSQL& e) {
    erros_.push_back(dao::ErroDoMotor{e.numero, e.texto});
    if (resposta_) {
      PassoTSQL p;
      p.erro = true;
      p.mensagens.push_back(Mensagem(e.numero, e.texto, 1));
      resposta_->passos.push_back(std::move(p));
    }
  }
  // `prazo` is a local of this call while the handle lives on, so the handler has to be removed
  // before returning. For the same reason `base_.sessao` is cleared.
  sqlite3_progress_handler(base_.db, 0, nullptr, nullptr);
  base_.sessao = nullptr;
  // Raised last, after the handle has been tidied, because this call leaves by exception. With
  // `resposta_` the errors are already in the steps.
  if (!erros_.empty() && !resposta_) dao::LevantarErroServidor(erros_);
  return resultado_;
}

// Chooses the work by the statement's first token. It runs inside the savepoint tsql_instrucao,
// and whatever branch is taken, a savepoint of that name must be open on a normal return, since
// Rodar releases it.
void Execucao::Instrucao(const std::vector<Token>& t, const tsql::Instrucao& ins,
                         std::string* mudarBase) {
  const Token& k = t[ins.inicio];
  if (k.EhPalavra("SET")) {
    Set(t, ins.inicio + 1, ins.fim);
    sessao_.rowcount = 0;
    return;
  }
  if (k.EhPalavra("SELECT") || k.EhPalavra("INSERT") || k.EhPalavra("UPDATE") ||
      k.EhPalavra("DELETE") || k.EhPalavra("WITH") || k.EhSimbolo("(")) {
    Dml(t, ins.inicio, ins.fim);
    return;
  }
  if (k.EhPalavra("USE")) {
    // USE takes exactly one name. The lookup after it passes false, because ABase would otherwise
    // create the database and error 911 could not occur.
    if (ins.fim != ins.inicio + 2 || !t[ins.inicio + 1].EhNome()) FalharSintaxe(t[ins.inicio + 1]);
    // SQL Server 911: USE of a database the server does not have.
    if (!ABase(t[ins.inicio + 1].texto, false))
      Falhar(911,
             "Database '" + t[ins.inicio + 1].texto +
                 "' does not exist. Make sure that the name is entered correctly.",
             true);
    if (mudarBase) *mudarBase = t[ins.inicio + 1].texto;
    sessao_.rowcount = 0;
    MensagemTSQL m;
    m.numero = 5701;
    m.classe = 0;
    m.texto = "Changed database context to '" + t[ins.inicio + 1].texto + "'.";
    passo_.mensagens.push_back(m);
    return;
  }
  if (k.EhPalavra("BEGIN") || k.EhPalavra("COMMIT") || k.EhPalavra("ROLLBACK")) {
    size_t i = ins.inicio + 1;
    if (i < ins.fim && (t[i].EhPalavra("TRAN") || t[i].EhPalavra("TRANSACTION"))) ++i;
    // A transaction name is accepted and then ignored; anything after it is a syntax error.
    if (i < ins.fim && t[i].EhNome()) ++i;
    if (i < ins.fim) FalharSintaxe(t[i]);
    if (k.EhPalavra("BEGIN")) {
      // The transaction's savepoint is made at its first write (Aguardar),
      // so that another session's statements never run inside it.
      sessao_.emTransacao = true;
    } else if (!sessao_.emTransacao) {
      if (k.EhPalavra("COMMIT"))
        Falhar(3902, "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.");
      Falhar(3903, "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.");
    } else {
      // A transaction that has not written has no savepoint and holds nothing, so ending it just
      // clears the flag.
      if (base_.dono == &sessao_) {
        // The statement's own savepoint lies inside the transaction's.
        base_.Sql("RELEASE tsql_instrucao");
        if (k.EhPalavra("ROLLBACK")) {
          base_.Sql("ROLLBACK TO tsql_transacao");
          // The SQLite rollback does not touch the C++ catalogue; without this line, a table
          // created in the transaction would still be listed after its data is gone.
          base_.tabelas = base_.catalogoTransacao;
          base_.AtualizarCatalogo();
        }
        base_.Sql("RELEASE tsql_transacao");
        // Rodar releases a savepoint of this name after the statement, so a new one replaces the
        // one released above.
        base_.Sql("SAVEPOINT tsql_instrucao");
        // Gives the database up and wakes the sessions waiting in Aguardar, which then test again
        // whether they may go on.
        base_.dono = nullptr;
        base_.escritas.clear();
        base_.liberada.notify_all();
      }
      sessao_.emTransacao = false;
    }
    sessao_.rowcount = 0;
    return;
  }
  if (k.EhPalavra("PRINT")) return;
  if (k.EhPalavra("WAITFOR")) {
    Waitfor(t, ins.inicio + 1, ins.fim);
    return;
  }
  // ExecutarDDL answers false for a statement it does not know, and that becomes a syntax error at
  // the first token.
  if (ExecutarDDL(base_, sessao_, t, ins.inicio, ins.fim)) {
    sessao_.rowcount = 0;
    return;
  }
  FalharSintaxe(k);
}

// The same test as AoProgredir, for the times when this session waits and SQLite is not running to
// call the handler.
bool Execucao::Interrompida() {
  if (prazo_->cancelar && (prazo_->cancelada || (prazo_->cancelada = (*prazo_->cancelar)())))
    return true;
  return prazo_->comPrazo && std::chrono::steady_clock::now() > prazo_->fim;
}

void Execucao::Aguardar(const std::vector<Token>& t, const tsql::Instrucao& ins) {
  const Token& k = t[ins.inicio];
  bool escreve = false;
  if (k.EhPalavra("SELECT") || k.EhPalavra("WITH") || k.EhSimbolo("(")) {
    for (size_t j = ins.inicio; j < ins.fim; ++j)
      if (t[j].EhPalavra("INTO") || t[j].EhPalavra("INSERT") || t[j].EhPalavra("UPDATE") ||
          t[j].EhPalavra("DELETE"))
        escreve = true;
  } else {
    // Whatever is not in this list counts as a write, DDL included. A new kind of statement is
    // therefore treated as a write until it is added here.
    escreve = !(k.EhPalavra("SET") || k.EhPalavra("USE") || k.EhPalavra("BEGIN") ||
                k.EhPalavra("COMMIT") || k.EhPalavra("ROLLBACK") || k.EhPalavra("PRINT") ||
                k.EhPalavra("WAITFOR") || k.EhPalavra("DECLARE"));
  }
  std::set<std::string> usadas;
  // Takes every name in the statement that is also a table's name, without asking what it stands
  // for. A column that shares its name with a table may cause a needless wait, but not a missed
  // one.
  for (size_t j = ins.inicio; j < ins.fim; ++j)
    if (t[j].EhNome() && base_.tabelas.count(Chave(t[j].texto))) usadas.insert(Chave(t[j].texto));
  // All sessions share one SQLite handle, so a write from another session would land inside the
  // owner's savepoint and be lost with its ROLLBACK; hence a write waits whatever its table. If
  // the owner wrote Clientes, a SELECT on Pedidos goes ahead, while a SELECT on Clientes waits
  // unless the session reads uncommitted data.
  auto bloqueada = [&] {
    if (!base_.dono || base_.dono == &sessao_) return false;
    if (escreve) return true;
    if (sessao_.leituraSuja) return false;
    for (const std::string& u : usadas)
      if (base_.escritas.count(u)) return true;
    return false;
  };
  if (bloqueada()) {
    const auto inicio = std::chrono::steady_clock::now();
    while (bloqueada()) {
      if (Interrompida()) throw ErroTSQL{0, "Query timeout expired", true};
      // A negative `tempoTrava` waits without limit. With 0 the elapsed time already satisfies the
      // test on the first round, so error 1222 comes at once.
      if (sessao_.tempoTrava >= 0 && std::chrono::steady_clock::now() - inicio >=
                                         std::chrono::milliseconds(sessao_.tempoTrava))
        Falhar(1222, "Lock request time out period exceeded.");
      // Releases the lock so that the owner can run its COMMIT or ROLLBACK. The short limit of 20
      // ms also lets the loop look at cancelling and the time-out when nobody signals.
      base_.liberada.wait_for(*trava_, std::chrono::milliseconds(20));
    }
    // Other sessions ran meanwhile on the same handle.
    base_.sessao = &sessao_;
    // Another session's Rodar removes or replaces the handler of the shared handle, so this batch
    // would otherwise go on without its time-out or cancelling.
    if (prazo_->comPrazo || prazo_->cancelar)
      sqlite3_progress_handler(base_.db, 1000, AoProgredir, prazo_);
  }
  // The first write of a transaction opens its savepoint and keeps the catalogue for a ROLLBACK.
  // From here until COMMIT, ROLLBACK or the end of the connection, other sessions' writes wait.
  if (escreve && sessao_.emTransacao && base_.dono != &sessao_) {
    base_.Sql("SAVEPOINT tsql_transacao");
    base_.catalogoTransacao = base_.tabelas;
    base_.dono = &sessao_;
  }
  // Tables that the statement merely reads are noted too: INSERT INTO A SELECT from B holds back
  // other sessions' reads of both A and B.
  if (escreve && base_.dono == &sessao_) base_.escritas.insert(usadas.begin(), usadas.end());
}

void Execucao::Dormir(int64_t ms) {
  const auto fim = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // `liberada` is also signalled when a transaction ends, so a wake-up does not mean that the time
  // is over; the clock decides. The last wait is cut to what remains.
  while (std::chrono::steady_clock::now() < fim) {
    if (Interrompida()) throw ErroTSQL{0, "Query timeout expired", true};
    base_.liberada.wait_for(
        *trava_, std::min(std::chrono::steady_clock::duration(std::chrono::milliseconds(20)),
                          fim - std::chrono::steady_clock::now()));
  }
  // Other sessions may have run on the handle during the sleep, so the current session and the
  // progress handler are set again, as in Aguardar.
  base_.sessao = &sessao_;
  if (prazo_->comPrazo || prazo_->cancelar)
    sqlite3_progress_handler(base_.db, 1000, AoProgredir, prazo_);
}

// WAITFOR DELAY 'hh:mm[:ss[.mmm]]' (at most 24 hours, as SQL Server takes).
void Execucao::Waitfor(const std::vector<Token>& t, size_t i, size_t fim) {
  // The error points at the token after DELAY when that word is there, otherwise at the token
  // where DELAY was expected.
  if (i + 2 != fim || !t[i].EhPalavra("DELAY") || t[i + 1].tipo != TipoToken::Texto)
    FalharSintaxe(t[std::min(i + (i < fim && t[i].EhPalavra("DELAY") ? 1 : 0), fim)]);
  const std::string& s = t[i + 1].texto;
  int h = 0, m = 0, seg = 0, ms = 0, lidos = 0;
  char fracao[8] = "";
  // %n stores how many characters were read and does not count in the result, so two values mean
  // success: "01:30" leaves `lidos` at 5. Indexing at that point is valid even at the end of the
  // string, where it yields a zero character.
  const int n = std::sscanf(s.c_str(), "%d:%d%n", &h, &m, &lidos);
  bool bom = n == 2;
  if (bom && s[static_cast<size_t>(lidos)] == ':') {
    int mais = 0;
    bom = std::sscanf(s.c_str() + lidos, ":%d%n", &seg, &mais) == 1;
    lidos += mais;
    if (bom && s[static_cast<size_t>(lidos)] == '.') {
      bom = std::sscanf(s.c_str() + lidos, ".%3[0-9]%n", fracao, &mais) == 1;
      lidos += mais;
      // The fraction is filled up to three digits before it is read: ".5" becomes "500", so 500 ms
      // and not 5.
      std::string f = fracao;
      while (f.size() < 3) f += '0';
      ms = std::stoi(f);
    }
  }
  // The whole string must have been used: "00:00:05.1234" leaves a digit over and gives error 148.
  // Hours stop at 23, so the longest delay is just under a day.
  bom = bom && static_cast<size_t>(lidos) == s.size() && h >= 0 && h <= 23 && m >= 0 && m <= 59 &&
        seg >= 0 && seg <= 59;
  // SQL Server 148: "Incorrect time syntax in time string '...' used with WAITFOR."
  if (!bom) Falhar(148, "Incorrect time syntax in time string '" + s + "' used with WAITFOR.");
  // "01:02:03.5" gives ((1 * 60 + 2) * 60 + 3) = 3723 seconds, so 3723500 ms.
  Dormir(((h * 60 + m) * 60 + seg) * 1000LL + ms);
}

void Execucao::Set(const std::vector<Token>& t, size_t i, size_t fim) {
  // Reads the ON or OFF at `j`, which must be the last token of the statement; anything else is a
  // syntax error.
  auto ligado = [&](size_t j) {
    if (j + 1 != fim) FalharSintaxe(t[j < fim ? j + 1 : fim]);
    if (t[j].EhPalavra("ON")) return true;
    if (t[j].EhPalavra("OFF")) return false;
    FalharSintaxe(t[j]);
  };
  const Token& op = t[i];
  if (op.EhPalavra("LANGUAGE")) {
    if (i + 2 != fim) FalharSintaxe(t[std::min(i + 2, fim)]);
    if (!AplicarIdioma(sessao_, t[i + 1].texto))
      Falhar(15163, "'" + t[i + 1].texto + "' is not an officially supported language.");
    MensagemTSQL m;
    m.numero = 5703;
    m.classe = 0;
    m.texto = "Changed language setting to " + sessao_.idioma + ".";
    passo_.mensagens.push_back(m);
    return;
  }
  if (op.EhPalavra("NOCOUNT")) {
    sessao_.nocount = ligado(i + 1);
    return;
  }
  if (op.EhPalavra("DATEFORMAT")) {
    std::string f = texto::Minusculas(t[i + 1].texto);
    if (f != "dmy" && f != "mdy" && f != "ymd" && f != "ydm" && f != "myd" && f != "dym")
      Falhar(2741, "SET DATEFORMAT date order '" + t[i + 1].texto + "' is invalid.");
    sessao_.formatoData = f;
    return;
  }
  if (op.EhPalavra("TRANSACTION")) {
    if (!t[i + 1].EhPalavra("ISOLATION") || !t[i + 2].EhPalavra("LEVEL")) FalharSintaxe(t[i + 1]);
    std::string nivel;
    for (size_t j = i + 3; j < fim; ++j) nivel += (nivel.empty() ? "" : " ") + Chave(t[j].texto);
    // Five levels are accepted, but there are just two behaviours: READ UNCOMMITTED reads past
    // another session's open transaction, the other four wait in Aguardar.
    if (nivel != "READ UNCOMMITTED" && nivel != "READ COMMITTED" && nivel != "REPEATABLE READ" &&
        nivel != "SNAPSHOT" && nivel != "SERIALIZABLE")
      FalharSintaxe(t[std::min(i + 3, fim)]);
    // The level lasts for the session, as a SET in a batch does on SQL Server.
    sessao_.leituraSuja = nivel == "READ UNCOMMITTED";
    return;
  }
  if (op.EhPalavra("LOCK_TIMEOUT")) {
    size_t j = i + 1;
    // The minus sign is a token of its own. Any negative number is stored as -1, to wait without
    // limit; "-0" stays 0, which does not wait at all.
    bool negativo = j < fim && t[j].EhSimbolo("-");
    if (negativo) ++j;
    if (j + 1 != fim || t[j].tipo != TipoToken::Numero) FalharSintaxe(t[std::min(j, fim)]);
    const int64_t ms = std::stoll(t[j].texto);
    sessao_.tempoTrava = negativo ? (ms == 0 ? 0 : -1) : ms;
    return;
  }
  if (op.EhPalavra("IDENTITY_INSERT")) {
    size_t j = i + 1;
    std::string nome;
    while (j < fim && !t[j].EhPalavra("ON") && !t[j].EhPalavra("OFF")) {
      // The last name wins, so "dbo.Clientes" ends as Clientes.
      if (t[j].EhNome()) nome = t[j].texto;
      ++j;
    }
    if (nome.empty() || j >= fim) FalharSintaxe(t[j]);
    bool on = ligado(j);
    TabelaTSQL* tab = base_.Tabela(nome);
    if (!tab)
      Falhar(1088, "Cannot find the object \"" + nome +
                       "\" because it does not exist or you do not have permissions.");
    if (!tab->Identidade())
      Falhar(8106, "Table '" + tab->nome +
                       "' does not have the identity property. Cannot perform SET operation.");
    if (on) {
      // A session can have this option on for one table at a time. Repeating ON for the same table
      // is accepted, and OFF for a table that does not have it changes nothing.
      if (!sessao_.identityInsert.empty() && Chave(sessao_.identityInsert) != Chave(tab->nome))
        Falhar(8107, "IDENTITY_INSERT is already ON for table '" + base_.nome + ".dbo." +
                         sessao_.identityInsert + "'. Cannot perform SET operation for table '" +
                         tab->nome + "'.");
      sessao_.identityInsert = tab->nome;
    } else if (Chave(sessao_.identityInsert) == Chave(tab->nome)) {
      sessao_.identityInsert.clear();
    }
    return;
  }
  // These options are accepted so that scripts setting them can run; their values are not read and
  // change nothing here.
  static const char* aceitas[] = {"ANSI_NULLS",
                                  "QUOTED_IDENTIFIER",
                                  "XACT_ABORT",
                                  "ARITHABORT",
                                  "ANSI_WARNINGS",
                                  "ANSI_PADDING",
                                  "CONCAT_NULL_YIELDS_NULL",
                                  "ANSI_NULL_DFLT_ON",
                                  "DEADLOCK_PRIORITY",
                                  "TEXTSIZE",
                                  "IMPLICIT_TRANSACTIONS",
                                  "NUMERIC_ROUNDABORT",
                                  "DATEFIRST"};
  for (const char* a : aceitas)
    if (op.EhPalavra(a)) return;
  FalharSintaxe(op);
}

// SQL Server 8115: an expression whose value does not fit its type (int +
// int past 2^31, money past its range) is an error, never a wrapped value.
void VerificarFaixa(sqlite3_stmt* st, int c, const TipoTSQL& tipo) {
  const int tv = sqlite3_column_type(st, c);
  if (tv == SQLITE_NULL) return;
  bool fora = false;
  if (tipo.base == "int" || tipo.base == "smallint" || tipo.base == "tinyint") {
    // A sum past 64 bits comes back from SQLite as a real number.
    const double v = tv == SQLITE_INTEGER ? static_cast<double>(sqlite3_column_int64(st, c))
                                          : sqlite3_column_double(st, c);
    // Doubles hold the bounds of int exactly, so the comparison is sharp: 2147483647 passes and
    // 2147483648 raises 8115. Text is let through, as in ValorDaColuna.
    fora = tv != SQLITE_TEXT && (v < -2147483648.0 || v > 2147483647.0);
    if (fora) Falhar(8115, "Arithmetic overflow error converting expression to data type int.");
  } else if (tipo.base == "money" || tipo.base == "smallmoney") {
    // On the value's decimal digits: the largest money times 10^4 is past
    // 2^63 as a double.
    std::optional<Decimal> v =
        tv == SQLITE_TEXT
            ? Decimal::DeTexto(reinterpret_cast<const char*>(sqlite3_column_text(st, c)))
            : Decimal::DeDuplo(sqlite3_column_double(st, c));
    // Text that is not a decimal number is no overflow; it is returned to the caller as text.
    if (tv == SQLITE_TEXT && !v) return;
    if (v) v = v->NaEscala(4);
    // Money is a 64-bit count of ten-thousandths. 922337203685477.5807 is 2^63 - 1 units and
    // passes; one unit more equals the limit and fails. A value that cannot be brought to four
    // decimals counts as out of range as well.
    const __int128 limite = static_cast<__int128>(1) << 63;
    fora = !v || v->unidades < -limite || v->unidades >= limite;
    if (fora) Falhar(8115, "Arithmetic overflow error converting expression to data type money.");
  }
}

// Translates a SELECT or data change to SQLite, runs it, and files the outcome for the batch and
// for the step. The order matters: the state before the change is noted ahead of the first step,
// and the uniqueness check comes after the last one, when its exception still lets Rodar undo the
// statement.
void Execucao::Dml(const std::vector<Token>& t, size_t i, size_t fim) {
  base_.verbo = t[i].EhPalavra("UPDATE") ? "UPDATE" : "INSERT";
  Traducao tr = TraduzirDML(base_, sessao_, t, i, fim);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(base_.db, tr.sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    throw ErroSQLite(base_, SQLITE_ERROR);
  }
  // From here the statement is finalized on each way out, including the errors thrown below.
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guarda(st, sqlite3_finalize);
  for (int p = 1; p <= sqlite3_bind_parameter_count(st); ++p) {
    if (proximoParametro_ >= parametros_.size())
      Falhar(8178, "The parameterized query expects a parameter that was not supplied.");
    Vincular(st, p, parametros_[proximoParametro_++]);
  }
  int ncol = sqlite3_column_count(st);
  Resultado r;
  std::vector<TipoTSQL> tipos(ncol);
  // A column's type comes from the first source that knows it: the declaration SQLite reports,
  // then the type worked out by the translation, then the first value that is not NULL, and int if
  // there is none.
  for (int c = 0; c < ncol; ++c) {
    const char* decl = sqlite3_column_decltype(st, c);
    std::optional<TipoTSQL> tipo;
    if (decl) tipo = LerTipo(std::string(decl));
    if (!tipo && c < static_cast<int>(tr.tiposColunas.size()) && !tr.tiposColunas[c].empty())
      tipo = LerTipo(tr.tiposColunas[c]);
    Coluna col;
    if (tipo) {
      col = ColunaDoMotor(sqlite3_column_name(st, c), *tipo);
      tipos[c] = *tipo;
    } else {
      col.nome = sqlite3_column_name(st, c);
    }
    // SQLite gives these names for a result column that comes straight from a table; for an
    // expression they are null and the catalogue is not asked.
    const char* tabela = sqlite3_column_table_name(st, c);
    const char* origem = sqlite3_column_origin_name(st, c);
    if (tabela && origem)
      if (TabelaTSQL* tab = base_.Tabela(tabela))
        if (ColunaTSQL* cc = tab->Coluna(origem)) {
          col.anulavel = cc->anulavel;
          col.identidade = cc->identidade;
        }
    r.colunas.push_back(col);
  }
  // What the uniqueness check after the statement must look at: the rows an
  // INSERT adds (rowids past the largest before it); for an UPDATE, nothing
  // unless it assigns a column of a unique index.
  int64_t rowidAntes = -1;
  std::set<std::string> atribuidas;
  {
    size_t n = i + 1;
    if (t[n].EhPalavra("INTO") || t[n].EhPalavra("FROM")) ++n;
    if (Chave(t[n].texto) == "DBO" && t[n + 1].EhSimbolo(".")) n += 2;
    TabelaTSQL* alvo = t[i].EhPalavra("SELECT") ? nullptr : base_.Tabela(t[n].texto);
    if (alvo && t[i].EhPalavra("INSERT")) {
      sqlite3_stmt* m = nullptr;
      sqlite3_prepare_v2(base_.db, ("SELECT MAX(rowid) FROM " + Q(alvo->nome)).c_str(), -1, &m,
                         nullptr);
      // On an empty table MAX is NULL, which reads as 0, so rows from rowid 1 on count as new. It
      // has to be read before the first step: SQLite may insert the rows in that very call.
      rowidAntes = sqlite3_step(m) == SQLITE_ROW ? sqlite3_column_int64(m, 0) : 0;
      sqlite3_finalize(m);
    }
    // In "SET A = 1, B = 2 WHERE C = 3", A follows SET and B a comma, so both are noted; C follows
    // WHERE and is not. A qualified name in the WHERE may be noted as well, which costs no more
    // than a needless check.
    if (alvo && t[i].EhPalavra("UPDATE"))
      for (size_t j = i + 1; j + 1 < fim; ++j)
        if (t[j].EhNome() && t[j + 1].EhSimbolo("=") &&
            (t[j - 1].EhPalavra("SET") || t[j - 1].EhSimbolo(",") || t[j - 1].EhSimbolo(".")))
          atribuidas.insert(Chave(t[j].texto));
  }
  int64_t linhas = 0;
  for (;;) {
    int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) throw ErroSQLite(base_, rc);
    ++linhas;
    std::vector<dao::Valor> linha;
    for (int c = 0; c < ncol; ++c) {
      Coluna& col = r.colunas[c];
      // Rows before the first value hold NULL in this column and need no type, so it can be
      // settled late. Once set, `tipoServidor` is no longer empty and later rows keep the type.
      if (col.tipoServidor.empty() && sqlite3_column_type(st, c) != SQLITE_NULL) {
        // An expression without a known type: the first value decides.
        int tv = sqlite3_column_type(st, c);
        TipoTSQL tt;
        tt.base = tv == SQLITE_INTEGER ? "int" : tv == SQLITE_FLOAT ? "float" : "nvarchar";
        tt.tamanho = 4000;
        std::string nome = col.nome;
        col = ColunaDoMotor(nome, tt);
        tipos[c] = tt;
      }
      VerificarFaixa(st, c, tipos[c]);
      linha.push_back(ValorDaColuna(st, c, col));
    }
    r.linhas.push_back(std::move(linha));
  }
  // A column that is still without a type held no value but NULL, or there were no rows. It
  // becomes int, the type SQL Server gives to a bare NULL.
  for (int c = 0; c < ncol; ++c)
    if (r.colunas[c].tipoServidor.empty()) {
      tipos[c] = TipoTSQL{"int"};
      r.colunas[c] = ColunaDoMotor(r.colunas[c].nome, tipos[c]);
    }
  const Token& k = t[i];
  bool dml = k.EhPalavra("INSERT") || k.EhPalavra("UPDATE") || k.EhPalavra("DELETE");
  passo_.comando = k.EhPalavra("INSERT")   ? 0xC3
                   : k.EhPalavra("DELETE") ? 0xC4
                   : k.EhPalavra("UPDATE") ? 0xC5
                                           : 0xC1;
  if (dml) {
    // The rows stepped through are those of a result set; for a data change the count has to come
    // from SQLite.
    linhas = sqlite3_changes(base_.db);
    size_t n = i + 1;
    if (t[n].EhPalavra("INTO") || t[n].EhPalavra("FROM")) ++n;
    if (Chave(t[n].texto) == "DBO" && t[n + 1].EhSimbolo(".")) n += 2;
    if (TabelaTSQL* tab = base_.Tabela(t[n].texto)) {
      if (k.EhPalavra("INSERT") && Chave(sessao_.identityInsert) == Chave(tab->nome) &&
          tab->Identidade()) {
        sqlite3_stmt* m = nullptr;
        sqlite3_prepare_v2(
            base_.db,
            ("SELECT MAX(" + Q(tab->Identidade()->nome) + ") FROM " + Q(tab->nome)).c_str(), -1, &m,
            nullptr);
        if (sqlite3_step(m) == SQLITE_ROW && sqlite3_column_type(m, 0) != SQLITE_NULL) {
          int64_t maior = sqlite3_column_int64(m, 0);
          // Numbers inserted by hand move the identity on but not back: with the identity at 5,
          // inserting 10 sets it to 10, and inserting 3 leaves it at 5.
          if (!tab->identidadeUsada || maior > tab->identidadeAtual) {
            tab->identidadeAtual = maior;
            tab->identidadeUsada = true;
          }
        }
        sqlite3_finalize(m);
      }
      // An UPDATE that assigns no column of a unique index cannot create a duplicate, so the
      // check, which reads the whole table for an UPDATE, is skipped.
      bool chaveAtribuida = false;
      for (const IndiceTSQL& x : tab->indices)
        for (const std::string& c : x.colunas)
          if (x.unico && atribuidas.count(Chave(c))) chaveAtribuida = true;
      if (k.EhPalavra("INSERT"))
        base_.VerificarUnicos(*tab, nullptr, 0, rowidAntes);
      else if (k.EhPalavra("UPDATE") && chaveAtribuida)
        base_.VerificarUnicos(*tab);
    }
    if (!sessao_.nocount) resultado_.linhasAfetadas = linhas;
  } else {
    if (resposta_) {
      passo_.temConjunto = true;
      for (int c = 0; c < ncol; ++c) {
        ColunaTSQLResultado x;
        x.nome = r.colunas[c].nome;
        x.tipo = tipos[c].base;
        x.tamanho = tipos[c].tamanho;
        x.precisao = tipos[c].precisao;
        x.escala = tipos[c].escala;
        x.anulavel = r.colunas[c].anulavel;
        x.identidade = r.colunas[c].identidade;
        passo_.colunas.push_back(x);
      }
      // Copied here because the same rows are moved into `resultado_` just below; the two lines
      // cannot change places.
      passo_.linhas = r.linhas;
    }
    resultado_.colunas = r.colunas;
    resultado_.linhas = std::move(r.linhas);
  }
  // NOCOUNT hides the count from the answer, but the session's rowcount is set regardless.
  if (!sessao_.nocount) passo_.contagem = linhas;
  sessao_.rowcount = linhas;
}

// A connection: its session, and the server database it uses (looked up by
// name at every batch, so that a database dropped by a test starts afresh).
class ConexaoTeste : public dao::servidor::Conexao {
 public:
  ConexaoTeste(std::string base, bool registrar)
      : nomeBase_(std::move(base)), registrar_(registrar) {}
  ~ConexaoTeste() override {
    // A connection that goes away inside a transaction rolls it back.
    if (!sessao_.emTransacao) return;
    // False, so that closing a connection does not create again a database that a test has
    // removed.
    std::shared_ptr<Base> b = ABase(nomeBase_, false);
    // A database of the same name may have been made anew since. This session has no savepoint
    // there, so the object itself is compared and not the name.
    if (!b || b.get() != vista_) return;
    std::lock_guard<std::recursive_mutex> g(b->trava);
    if (b->dono != &sessao_) return;
    // No batch is running, so no statement savepoint lies inside the transaction's, and the rest
    // mirrors the ROLLBACK branch of Execucao::Instrucao.
    sqlite3_exec(b->db, "ROLLBACK TO tsql_transacao; RELEASE tsql_transacao", nullptr, nullptr,
                 nullptr);
    b->tabelas = b->catalogoTransacao;
    b->AtualizarCatalogo();
    b->dono = nullptr;
    b->escritas.clear();
    b->liberada.notify_all();
  }

  Resultado Executar(const std::string& lote, const std::vector<dao::Valor>& parametros,
                     int32_t timeoutSegundos) override {
    std::shared_ptr<Base> b = Atual();
    // Recorded before it runs, so LotesRecebidos also lists batches that fail.
    if (registrar_) {
      std::lock_guard<std::recursive_mutex> g(b->trava);
      b->lotes.push_back(lote);
    }
    std::string novaBase;
    Execucao e(*b, sessao_, parametros, timeoutSegundos);
    // Rodar may leave by exception because of a failing statement, yet a USE that worked in the
    // same batch has to count. The destructor sets the new name in both cases.
    struct Troca {
      ConexaoTeste* c;
      std::string* nova;
      ~Troca() {
        if (!nova->empty()) c->nomeBase_ = *nova;
      }
    } troca{this, &novaBase};
    return e.Rodar(lote, &novaBase);
  }

  std::vector<std::string> Tabelas() override {
    std::shared_ptr<Base> b = Atual();
    std::lock_guard<std::recursive_mutex> g(b->trava);
    std::vector<std::string> r;
    for (auto& [k, t] : b->tabelas) r.push_back(t.nome);
    return r;
  }

  std::vector<Coluna> Colunas(const std::string& tabela) override {
    std::shared_ptr<Base> b = Atual();
    std::lock_guard<std::recursive_mutex> g(b->trava);
    std::vector<Coluna> r;
    // The name may come with its schema or in brackets. An unknown table gives an empty list and
    // no error.
    TabelaTSQL* t = b->Tabela(SemDbo(tabela));
    if (!t) return r;
    for (const ColunaTSQL& c : t->colunas) {
      Coluna col = ColunaDoMotor(c.nome, c.tipo);
      col.anulavel = c.anulavel;
      col.identidade = c.identidade;
      r.push_back(col);
    }
    return r;
  }

  std::vector<dao::servidor::Indice> Indices(const std::string& tabela) override {
    std::shared_ptr<Base> b = Atual();
    std::lock_guard<std::recursive_mutex> g(b->trava);
    std::vector<dao::servidor::Indice> r;
    TabelaTSQL* t = b->Tabela(SemDbo(tabela));
    if (!t) return r;
    for (const IndiceTSQL& i : t->indices) {
      dao::servidor::Indice x;
      x.nome = i.nome;
      x.campos = i.colunas;
      x.unico = i.unico;
      x.primario = i.chavePrimaria || i.clusterizado;
      r.push_back(x);
    }
    return r;
  }

  RespostaTSQL ExecutarPassos(const std::string& lote, const std::vector<dao::Valor>& parametros,
                              const std::function<bool()>& cancelar) {
    std::shared_ptr<Base> b = Atual();
    if (registrar_) {
      std::lock_guard<std::recursive_mutex> g(b->trava);
      b->lotes.push_back(lote);
    }
    RespostaTSQL resposta;
    std::string novaBase;
    // An empty function becomes a null pointer, which the runner takes as "cannot be cancelled".
    // This form has no time-out.
    Execucao e(*b, sessao_, parametros, &resposta, cancelar ? &cancelar : nullptr);
    e.Rodar(lote, &novaBase);
    // A plain assignment is enough here, unlike in Executar, because T-SQL errors are put into the
    // answer and not raised.
    if (!novaBase.empty()) nomeBase_ = novaBase;
    return resposta;
  }

  Sessao& SessaoAtual() { return sessao_; }
  // Looks up the database now, so that settings made before the first batch
  // (a login's language) are not lost to a fresh session.
  void Abrir() { Atual(); }
  const std::string& NomeBase() const { return nomeBase_; }

 private:
  static std::string SemDbo(const std::string& n) {
    // Keeps the last name token: "dbo.Clientes" gives Clientes. Text without a name token is
    // returned unchanged.
    std::vector<Token> t = Tokenizar(n);
    std::string ultimo = n;
    for (const Token& k : t)
      if (k.EhNome()) ultimo = k.texto;
    return ultimo;
  }

  // The session belongs to one Base object. When the name leads to another one, after USE or after
  // ApagarBaseServidor, the session starts afresh with its default settings.
  std::shared_ptr<Base> Atual() {
    std::shared_ptr<Base> b = ABase(nomeBase_);
    if (b.get() != vista_) {
      sessao_ = Sessao();
      vista_ = b.get();
    }
    return b;
  }

  std::string nomeBase_;
  bool registrar_;
  Sessao sessao_;
  // Used for comparing addresses and not for access, since the database it pointed to may be gone.
  const Base* vista_ = nullptr;
};

// Makes a connection from an ODBC string. The database is created when missing, and the password
// is compared with the one stored there, which ConexaoServidorTeste sets.
std::shared_ptr<dao::servidor::Conexao> Fabrica(const std::string& conexao) {
  std::string nome = dao::servidor::ParametroConexao(conexao, "DATABASE");
  if (nome.empty()) nome = "master";
  std::shared_ptr<Base> b = ABase(nome);
  std::string senha = dao::servidor::ParametroConexao(conexao, "PWD");
  std::string usuario = dao::servidor::ParametroConexao(conexao, "UID");
  if (senha != b->senha)
    dao::LevantarErroServidor(
        {dao::ErroDoMotor{18456, "Login failed for user '" + usuario + "'."}});
  return std::make_shared<ConexaoTeste>(nome, true);
}

}  // namespace

namespace tsql {

std::shared_ptr<Base> ABaseServidor(const std::string& nome) { return ABase(nome); }
bool BaseExiste(const std::string& nome) { return ABase(nome, false) != nullptr; }

}  // namespace tsql

bool ExisteBaseServidor(const std::string& base) { return tsql::BaseExiste(base); }

namespace tsql {}  // namespace tsql

// The severity sent with an error: 14 for a failed login and duplicate keys, 15 for syntax errors,
// and 16 for the rest.
uint8_t ClasseDoErro(int32_t numero) {
  switch (numero) {
    case 18456:
    case 2601:
    case 2627:
      return 14;
    case 102:
    case 105:
    case 156:
      return 15;
    default:
      return 16;
  }
}

struct SessaoTSQL::Dados {
  ConexaoTeste conexao;
  // Opens the database at once, because the first lookup replaces the session: a language or
  // client name set before it would be lost.
  explicit Dados(const std::string& base) : conexao(base, true) { conexao.Abrir(); }
};

SessaoTSQL::SessaoTSQL(const std::string& base) : d_(std::make_unique<Dados>(base)) {}
// Defined here and not in the header because the unique_ptr needs the full type Dados to delete
// it.
SessaoTSQL::~SessaoTSQL() = default;

RespostaTSQL SessaoTSQL::Executar(const std::string& lote,
                                  const std::vector<dao::Valor>& parametros,
                                  const std::function<bool()>& cancelar) {
  return d_->conexao.ExecutarPassos(lote, parametros, cancelar);
}

std::string SessaoTSQL::Base() const { return d_->conexao.NomeBase(); }
std::string SessaoTSQL::Idioma() const { return d_->conexao.SessaoAtual().idioma; }
void SessaoTSQL::DefinirCliente(const std::string& aplicativo, const std::string& estacao) {
  d_->conexao.SessaoAtual().aplicativo = aplicativo;
  d_->conexao.SessaoAtual().estacao = estacao;
}

bool SessaoTSQL::EmTransacao() const { return d_->conexao.SessaoAtual().emTransacao; }

bool SessaoTSQL::DefinirIdioma(const std::string& idioma) {
  return AplicarIdioma(d_->conexao.SessaoAtual(), idioma);
}

void RegistrarServidorTSQL() {
  // Each call of ConexaoServidorTeste comes through here, so the driver is registered by the first
  // one alone, even with several threads.
  static std::once_flag uma;
  std::call_once(uma, [] { dao::servidor::RegistrarDriver(kDriverTeste, Fabrica); });
}

// Prepares what a connection needs, the driver and a database with this password, and returns the
// string that Fabrica reads. Calling it again for the same database changes its password for later
// connections.
std::string ConexaoServidorTeste(const std::string& base, const std::string& senha) {
  RegistrarServidorTSQL();
  std::shared_ptr<Base> b = ABase(base);
  b->senha = senha;
  return std::string("ODBC;DRIVER={") + kDriverTeste + "};SERVER=teste;UID=sa;PWD=" + senha +
         ";DATABASE=" + base;
}

void ApagarBaseServidor(const std::string& base) {
  // Declared before the lock guard on purpose: locals are destroyed in reverse order, so the
  // database is closed, if this was its last owner, after the registry's lock has been released.
  std::shared_ptr<Base> velha;
  Cadastro& r = OCadastro();
  std::lock_guard<std::mutex> g(r.trava);
  auto p = r.bases.find(Chave(base));
  if (p == r.bases.end()) return;
  velha = p->second;
  r.bases.erase(p);
}

dao::servidor::Resultado ExecutarNoServidor(const std::string& base, const std::string& tsql) {
  // A setup session: us_english, so dates are read month first, as a script
  // written for a default server expects.
  ConexaoTeste c(base, false);
  c.Executar("SET LANGUAGE us_english", {}, 0);
  return c.Executar(tsql, {}, 0);
}

std::vector<std::string> LotesRecebidos(const std::string& base) {
  std::shared_ptr<Base> b = ABase(base);
  std::lock_guard<std::recursive_mutex> g(b->trava);
  // The copy is made while the lock is held, so the caller can read it while other connections
  // keep adding batches.
  return b->lotes;
}

void LimparLotes(const std::string& base) {
  std::shared_ptr<Base> b = ABase(base);
  std::lock_guard<std::recursive_mutex> g(b->trava);
  b->lotes.clear();
}

}  // namespace teste
