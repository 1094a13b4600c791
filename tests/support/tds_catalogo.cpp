// The catalogue procedures of the TDS endpoint, which ODBC drivers call for
// SQLTables, SQLColumns, SQLPrimaryKeys, SQLStatistics and
// SQLSpecialColumns. Their result sets have SQL Server's columns, in order:
//
//   sp_tables       TABLE_QUALIFIER TABLE_OWNER TABLE_NAME TABLE_TYPE REMARKS
//   sp_columns      TABLE_QUALIFIER TABLE_OWNER TABLE_NAME COLUMN_NAME DATA_TYPE
//                   TYPE_NAME PRECISION LENGTH SCALE RADIX NULLABLE REMARKS
//                   COLUMN_DEF SQL_DATA_TYPE SQL_DATETIME_SUB CHAR_OCTET_LENGTH
//                   ORDINAL_POSITION IS_NULLABLE SS_DATA_TYPE
//   sp_pkeys        TABLE_QUALIFIER TABLE_OWNER TABLE_NAME COLUMN_NAME KEY_SEQ PK_NAME
//   sp_statistics   TABLE_QUALIFIER TABLE_OWNER TABLE_NAME NON_UNIQUE
//                   INDEX_QUALIFIER INDEX_NAME TYPE SEQ_IN_INDEX COLUMN_NAME
//                   COLLATION CARDINALITY PAGES FILTER_CONDITION
//   sp_special_columns  SCOPE COLUMN_NAME DATA_TYPE TYPE_NAME PRECISION LENGTH
//                   SCALE PSEUDO_COLUMN
//
// Every table is owned by "dbo"; the qualifier is the database's name.
// DATA_TYPE is the ODBC 2 code, as SQL Server gives it (the driver turns
// date codes into ODBC 3 ones for its callers).
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "platform/texto.h"
#include "tests/support/servidor_tsql_interno.h"
#include "tests/support/tds_interno.h"

namespace teste::tds {

namespace {

using dao::Valor;

// One row of the types table: server type -> what the catalogue reports.
struct TipoCatalogo {
  // Lower case, because TipoDe compares it with the column's base type exactly, case included.
  const char* nome;
  int16_t odbc;      // DATA_TYPE
  int32_t precisao;  // PRECISION; 0: the column's size
  int32_t tamanho;   // LENGTH;    0: from the column's size
  int16_t escala;    // SCALE; -1 NULL, -2 the column's scale
  bool radix;        // RADIX 10
};

// The order of the rows matters: TipoDe reaches its fallback row by position, so a row added above
// nvarchar moves it. A zero in precisao or tamanho is a marker for "take it from the column", not
// a size to report.
const TipoCatalogo kTiposCatalogo[] = {
    {"int", 4, 10, 4, 0, true},
    {"smallint", 5, 5, 2, 0, true},
    {"tinyint", -6, 3, 1, 0, true},
    {"bigint", -5, 19, 8, 0, true},
    {"bit", -7, 1, 1, -1, false},
    {"float", 6, 15, 8, -1, true},
    {"real", 7, 7, 4, -1, true},
    {"money", 3, 19, 21, 4, true},
    {"smallmoney", 3, 10, 12, 4, true},
    {"decimal", 3, 0, 0, -2, true},
    {"numeric", 2, 0, 0, -2, true},
    {"datetime", 11, 23, 16, 3, false},
    {"smalldatetime", 11, 16, 16, 0, false},
    {"datetime2", 11, 27, 16, 7, false},
    {"date", 9, 10, 6, -1, false},
    {"varchar", 12, 0, 0, -1, false},
    {"char", 1, 0, 0, -1, false},
    {"nvarchar", -9, 0, 0, -1, false},
    {"nchar", -8, 0, 0, -1, false},
    {"text", -1, 2147483647, 2147483647, -1, false},
    {"ntext", -10, 1073741823, 2147483646, -1, false},
    {"varbinary", -3, 0, 0, -1, false},
    {"image", -4, 2147483647, 2147483647, -1, false},
    {"uniqueidentifier", -11, 36, 16, -1, false},
};

// Finds the row by a plain scan and returns a reference into the constant table, so the result
// stays valid for the whole run. There is no failure result: a type missing from the table is
// reported as nvarchar.
const TipoCatalogo& TipoDe(const std::string& base) {
  for (const TipoCatalogo& t : kTiposCatalogo)
    if (base == t.nome) return t;
  // Counted from zero, int being 0 and nvarchar 17; keep it in step with the table.
  return kTiposCatalogo[17];  // nvarchar
}

// Callers give a size for the character columns and leave it at 0 for the integer ones.
ColunaTSQLResultado Col(const char* nome, const char* tipo, int32_t tamanho = 0) {
  ColunaTSQLResultado c;
  c.nome = nome;
  c.tipo = tipo;
  c.tamanho = tamanho;
  return c;
}
ColunaTSQLResultado Nome(const char* nome) { return Col(nome, "nvarchar", 128); }

// Looks for the parameter by name first, without regard to case, and only then by its zero-based
// position. A parameter that is missing or NULL comes back as an empty string, which the filters
// here read as "no restriction".
std::string Arg(const std::vector<Parametro>& args, const char* nome, size_t posicao) {
  for (const Parametro& p : args)
    if (!p.nome.empty() && texto::IguaisSemCaixa(p.nome, nome))
      return p.valor.EhNulo() ? std::string() : p.valor.ComoTexto();
  // The position counts only if the parameter there has no name. With just @table_owner='dbo'
  // sent, asking for @table_name at position 0 gives an empty string and not "dbo".
  if (posicao < args.size() && args[posicao].nome.empty() && !args[posicao].valor.EhNulo())
    return args[posicao].valor.ComoTexto();
  return std::string();
}

// The owner is a pattern too, so "d%" matches as well as "dbo", and no owner at all matches.
bool DonoCasa(const std::string& dono) { return dono.empty() || Casa(dono, "dbo"); }

// The tables of `base` whose names match `padrao`, in name order.
std::vector<tsql::TabelaTSQL*> Tabelas(tsql::Base& b, const std::string& padrao) {
  // These point at the elements inside b.tabelas, so they may be used only while the database
  // stays locked and its tables unchanged. Catalogo holds the lock for the whole procedure.
  std::vector<tsql::TabelaTSQL*> r;
  for (auto& [k, t] : b.tabelas)
    if (Casa(padrao, t.nome)) r.push_back(&t);
  return r;
}

Valor Int(int64_t v) { return Valor(v); }
Valor Txt(const std::string& v) { return Valor(v); }

// Counts the rows by asking SQLite each time. If the statement can't be prepared or gives no row,
// the answer is 0 and no error is raised.
int64_t LinhasDe(tsql::Base& b, const std::string& tabela) {
  sqlite3_stmt* st = nullptr;
  int64_t n = 0;
  if (sqlite3_prepare_v2(b.db, ("SELECT COUNT(*) FROM " + tsql::Q(tabela)).c_str(), -1, &st,
                         nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    n = sqlite3_column_int64(st, 0);
  // Reached on both paths: after a failed prepare the pointer is null, and sqlite3_finalize does
  // nothing with null.
  sqlite3_finalize(st);
  return n;
}

// A catalogue procedure's result set with these columns and no rows yet.
PassoTSQL Conjunto(std::vector<ColunaTSQLResultado> colunas) {
  PassoTSQL p;
  p.temConjunto = true;
  p.comando = 0xC1;
  p.colunas = std::move(colunas);
  return p;
}

// The result set counted by the rows it holds. (A procedure that returns before
// looking for rows leaves its set uncounted.)
PassoTSQL Contado(PassoTSQL p) {
  p.contagem = static_cast<int64_t>(p.linhas.size());
  return p;
}

PassoTSQL SpTables(tsql::Base& b, const std::vector<Parametro>& args) {
  PassoTSQL p = Conjunto({Nome("TABLE_QUALIFIER"), Nome("TABLE_OWNER"), Nome("TABLE_NAME"),
                          Col("TABLE_TYPE", "varchar", 32), Col("REMARKS", "varchar", 254)});
  // The types come as a list in one string, so a substring search is enough: "'TABLE','VIEW'"
  // lists the tables, "'VIEW'" gives no rows, and an empty list means no restriction.
  std::string tipos = texto::Maiusculas(Arg(args, "@table_type", 3));
  bool tabelas = tipos.empty() || tipos.find("TABLE") != std::string::npos;
  std::string qualificador = Arg(args, "@table_qualifier", 2);
  // Must be tested before the ordinary listing: "%" also matches the database's name through Casa,
  // so the second branch would answer with tables.
  if (qualificador == "%" && Arg(args, "@table_name", 0).empty()) {
    // The list of databases.
    p.linhas.push_back({Txt(b.nome), Valor(), Valor(), Valor(), Valor()});
  } else if (tabelas && DonoCasa(Arg(args, "@table_owner", 1)) &&
             (qualificador.empty() || Casa(qualificador, b.nome))) {
    for (tsql::TabelaTSQL* t : Tabelas(b, Arg(args, "@table_name", 0)))
      p.linhas.push_back({Txt(b.nome), Txt("dbo"), Txt(t->nome), Txt("TABLE"), Valor()});
  }
  return Contado(std::move(p));
}

PassoTSQL SpColumns(tsql::Base& b, const std::vector<Parametro>& args) {
  PassoTSQL p = Conjunto({Nome("TABLE_QUALIFIER"), Nome("TABLE_OWNER"), Nome("TABLE_NAME"),
                          Nome("COLUMN_NAME"), Col("DATA_TYPE", "smallint"), Nome("TYPE_NAME"),
                          Col("PRECISION", "int"), Col("LENGTH", "int"), Col("SCALE", "smallint"),
                          Col("RADIX", "smallint"), Col("NULLABLE", "smallint"),
                          Col("REMARKS", "varchar", 254), Col("COLUMN_DEF", "nvarchar", 4000),
                          Col("SQL_DATA_TYPE", "smallint"), Col("SQL_DATETIME_SUB", "smallint"),
                          Col("CHAR_OCTET_LENGTH", "int"), Col("ORDINAL_POSITION", "int"),
                          Col("IS_NULLABLE", "varchar", 254), Col("SS_DATA_TYPE", "tinyint")});
  std::string qualificador = Arg(args, "@table_qualifier", 2);
  if (!DonoCasa(Arg(args, "@table_owner", 1)) ||
      !(qualificador.empty() || Casa(qualificador, b.nome)))
    return p;
  std::string padraoColuna = Arg(args, "@column_name", 3);
  for (tsql::TabelaTSQL* t : Tabelas(b, Arg(args, "@table_name", 0))) {
    int64_t ordem = 0;
    for (const tsql::ColunaTSQL& c : t->colunas) {
      // Counted before the name filter, so ORDINAL_POSITION is the column's place in the table:
      // asking for only the third column still reports 3.
      ++ordem;
      if (!Casa(padraoColuna, c.nome)) continue;
      const TipoCatalogo& k = TipoDe(c.tipo.base);
      const tsql::TipoTSQL& tp = c.tipo;
      // True for the types that take two bytes a character, whose LENGTH is twice their PRECISION.
      // The first letter alone won't do, since numeric begins with n as well; ntext is left out
      // because its row already has fixed sizes.
      bool largo = tp.base[0] == 'n' && tp.EhTexto() && tp.base != "ntext";
      int64_t precisao = k.precisao, tamanho = k.tamanho;
      int16_t odbc = k.odbc;
      if (tp.base == "decimal" || tp.base == "numeric") {
        precisao = tp.precisao;
        // Two more than the digits, for the sign and the decimal point: decimal(10,2) reports
        // PRECISION 10 and LENGTH 12.
        tamanho = tp.precisao + 2;
      } else if (k.precisao == 0) {
        if (tp.tamanho < 0) {
          // (max): reported as the long types are.
          precisao = largo ? 1073741823 : 2147483647;
          tamanho = largo ? 2147483646 : 2147483647;
          // The same codes as the image, ntext and text rows of the types table, so that DATA_TYPE
          // agrees with the long sizes set above.
          odbc = tp.base == "varbinary" ? -4 : largo ? -10 : -1;
        } else {
          // PRECISION is in characters and LENGTH in bytes: nvarchar(50) gives 50 and 100,
          // varchar(50) gives 50 and 50.
          precisao = tp.tamanho;
          tamanho = largo ? 2 * tp.tamanho : tp.tamanho;
        }
      }
      // A decimal(10,2) column reports its own 2, money the fixed 4 of its row, and varchar NULL.
      Valor escala = k.escala == -1 ? Valor() : k.escala == -2 ? Int(tp.escala) : Int(k.escala);
      // Date types split their code in two: SQL_DATA_TYPE is 9 for all of them and
      // SQL_DATETIME_SUB tells them apart, 1 for date and 3 for the rest. A datetime column thus
      // has DATA_TYPE 11 but SQL_DATA_TYPE 9 with 3. Other types repeat DATA_TYPE and leave the
      // subcode NULL.
      bool data = tp.EhData();
      // An identity column shows it in its type name, as in "int identity".
      std::string nomeTipo = tp.base + (c.identidade ? " identity" : "");
      // The values go by position and must follow the order of the columns given to Conjunto. A
      // default is wrapped in parentheses, so 0 is reported as (0), and a column without one gives
      // NULL.
      p.linhas.push_back({Txt(b.nome), Txt("dbo"), Txt(t->nome), Txt(c.nome), Int(odbc),
                          Txt(nomeTipo), Int(precisao), Int(tamanho), escala,
                          k.radix ? Int(10) : Valor(), Int(c.anulavel ? 1 : 0), Valor(),
                          c.padrao.empty() ? Valor() : Txt("(" + c.padrao + ")"),
                          Int(data ? 9 : odbc), data ? Int(tp.base == "date" ? 1 : 3) : Valor(),
                          tp.EhTexto() || tp.base == "varbinary" ? Int(tamanho) : Valor(),
                          Int(ordem), Txt(c.anulavel ? "YES" : "NO"), Valor()});
    }
  }
  return Contado(std::move(p));
}

PassoTSQL SpPkeys(tsql::Base& b, const std::vector<Parametro>& args) {
  PassoTSQL p = Conjunto({Nome("TABLE_QUALIFIER"), Nome("TABLE_OWNER"), Nome("TABLE_NAME"),
                          Nome("COLUMN_NAME"), Col("KEY_SEQ", "smallint"), Nome("PK_NAME")});
  std::string tabela = Arg(args, "@table_name", 0);
  // The name goes to b.Tabela for a single table instead of through the pattern matching of
  // Tabelas. An unknown table or another owner gives an empty set, still counted as 0 rows.
  if (tsql::TabelaTSQL* t = b.Tabela(tabela); t && DonoCasa(Arg(args, "@table_owner", 1)))
    for (const tsql::IndiceTSQL& i : t->indices) {
      if (!i.chavePrimaria) continue;
      int64_t seq = 0;
      // KEY_SEQ is the column's place in the key, starting at 1, so it relies on i.colunas being
      // in key order.
      for (const std::string& c : i.colunas)
        p.linhas.push_back(
            {Txt(b.nome), Txt("dbo"), Txt(t->nome), Txt(c), Int(++seq), Txt(i.nome)});
    }
  return Contado(std::move(p));
}

PassoTSQL SpStatistics(tsql::Base& b, const std::vector<Parametro>& args) {
  PassoTSQL p =
      Conjunto({Nome("TABLE_QUALIFIER"), Nome("TABLE_OWNER"), Nome("TABLE_NAME"),
                Col("NON_UNIQUE", "smallint"), Nome("INDEX_QUALIFIER"), Nome("INDEX_NAME"),
                Col("TYPE", "smallint"), Col("SEQ_IN_INDEX", "smallint"), Nome("COLUMN_NAME"),
                Col("COLLATION", "char", 1), Col("CARDINALITY", "int"), Col("PAGES", "int"),
                Col("FILTER_CONDITION", "varchar", 128)});
  std::string tabela = Arg(args, "@table_name", 0);
  std::string padraoIndice = Arg(args, "@index_name", 3);
  // Only "Y", in either case, leaves out the non-unique indexes; anything else, or nothing, keeps
  // them all.
  bool soUnicos = texto::Maiusculas(Arg(args, "@is_unique", 4)) == "Y";
  tsql::TabelaTSQL* t = b.Tabela(tabela);
  if (!t || !DonoCasa(Arg(args, "@table_owner", 1))) return p;
  // Counted once, as the same figure is the CARDINALITY of the table's row and of every index row.
  int64_t linhas = LinhasDe(b, t->nome);
  // The row for the table itself, TYPE 0, with the index columns NULL. It goes in before the
  // indexes are filtered and sorted, so it is first and is there even when no index passes the
  // filters.
  p.linhas.push_back({Txt(b.nome), Txt("dbo"), Txt(t->nome), Valor(), Valor(), Valor(), Int(0),
                      Valor(), Valor(), Valor(), Int(linhas), Int(1), Valor()});
  // Unique indexes first, then by kind and name, as SQL Server orders them.
  std::vector<const tsql::IndiceTSQL*> ordem;
  for (const tsql::IndiceTSQL& i : t->indices)
    if ((!soUnicos || i.unico) && Casa(padraoIndice, i.nome)) ordem.push_back(&i);
  // Each flag is compared only when the two differ, so returning a's flag puts the one that has it
  // first. Names are compared in upper case, and the stable sort keeps indexes that tie in the
  // table's order.
  std::stable_sort(ordem.begin(), ordem.end(), [](auto* a, auto* c) {
    if (a->unico != c->unico) return a->unico;
    if (a->clusterizado != c->clusterizado) return a->clusterizado;
    return texto::Maiusculas(a->nome) < texto::Maiusculas(c->nome);
  });
  for (const tsql::IndiceTSQL* i : ordem) {
    int64_t seq = 0;
    // One row per index column: an index over two columns gives two rows, with SEQ_IN_INDEX 1 and
    // 2.
    for (const std::string& c : i->colunas)
      p.linhas.push_back({Txt(b.nome), Txt("dbo"), Txt(t->nome), Int(i->unico ? 0 : 1),
                          Txt(t->nome), Txt(i->nome), Int(i->clusterizado ? 1 : 3), Int(++seq),
                          Txt(c), Txt("A"), Int(linhas), Int(1), Valor()});
  }
  return Contado(std::move(p));
}

PassoTSQL SpSpecialColumns(tsql::Base& b, const std::vector<Parametro>& args) {
  PassoTSQL p =
      Conjunto({Col("SCOPE", "smallint"), Nome("COLUMN_NAME"), Col("DATA_TYPE", "smallint"),
                Nome("TYPE_NAME"), Col("PRECISION", "int"), Col("LENGTH", "int"),
                Col("SCALE", "smallint"), Col("PSEUDO_COLUMN", "smallint")});
  tsql::TabelaTSQL* t = b.Tabela(Arg(args, "@table_name", 0));
  // Only the best row identifier ('R'): the primary key's columns.
  std::string tipo = texto::Maiusculas(Arg(args, "@col_type", 3));
  // Any type but "V", an empty one included, is answered as "R"; "V" gets the columns with no
  // rows.
  if (t && tipo != "V")
    for (const tsql::IndiceTSQL& i : t->indices) {
      if (!i.chavePrimaria) continue;
      for (const std::string& nome : i.colunas) {
        const tsql::ColunaTSQL* c = t->Coluna(nome);
        // A key column that the table doesn't know is skipped, since the lines below read its type
        // through the pointer.
        if (!c) continue;
        const TipoCatalogo& k = TipoDe(c->tipo.base);
        int64_t precisao = k.precisao ? k.precisao : c->tipo.tamanho;
        int64_t tamanho = k.tamanho ? k.tamanho : c->tipo.tamanho;
        p.linhas.push_back({Int(1), Txt(c->nome), Int(k.odbc), Txt(c->tipo.base), Int(precisao),
                            Int(tamanho), k.escala >= 0 ? Int(k.escala) : Valor(), Int(1)});
      }
    }
  return Contado(std::move(p));
}

using Procedimento = PassoTSQL (*)(tsql::Base&, const std::vector<Parametro>&);

// Ties a procedure's name to the function that answers it. Catalogo walks these, so a new
// procedure needs only its function and a row in the table below.
struct Entrada {
  const char* nome;
  Procedimento f;
};

// The "_100" names share the function of the plain ones, so both give the same columns and rows.
const Entrada kProcedimentos[] = {
    {"sp_tables", SpTables},
    {"sp_columns", SpColumns},
    {"sp_columns_100", SpColumns},
    {"sp_pkeys", SpPkeys},
    {"sp_statistics", SpStatistics},
    {"sp_statistics_100", SpStatistics},
    {"sp_special_columns", SpSpecialColumns},
    {"sp_special_columns_100", SpSpecialColumns},
};

}  // namespace

// Matches a name against a LIKE pattern without regard to case: % stands for any run of
// characters, even none, _ for exactly one, and [...] for one of those listed. The whole name must
// match, so "cli%" accepts "Clientes" but "cli" doesn't. An empty pattern accepts everything,
// which is how an argument left out stops filtering.
bool Casa(const std::string& padrao, const std::string& s) {
  if (padrao.empty()) return true;
  std::string p = texto::Maiusculas(padrao), t = texto::Maiusculas(s);
  // Plain backtracking over %; names are short.
  std::function<bool(size_t, size_t)> casa = [&](size_t i, size_t j) -> bool {
    if (i == p.size()) return j == t.size();
    // Handled before the check for the end of the name, so that a final % can match nothing: for
    // "CLI%" and "CLI" the loop runs once with k = 3, and the rest of the pattern is then empty
    // too.
    if (p[i] == '%') {
      for (size_t k = j; k <= t.size(); ++k)
        if (casa(i + 1, k)) return true;
      return false;
    }
    // From here on t[j] is read, so a pattern with more to match than the name has left fails
    // here.
    if (j == t.size()) return false;
    // Brackets let a wildcard be matched as itself: "A[_]B" accepts "A_B" but not "AXB". Without a
    // closing bracket the "[" is compared as an ordinary character below.
    if (p[i] == '[') {
      size_t fim = p.find(']', i);
      if (fim != std::string::npos) {
        std::string conjunto = p.substr(i + 1, fim - i - 1);
        return conjunto.find(t[j]) != std::string::npos && casa(fim + 1, j + 1);
      }
    }
    if (p[i] == '_' || p[i] == t[j]) return casa(i + 1, j + 1);
    return false;
  };
  return casa(0, 0);
}

// Runs the catalogue procedure of that name, in any case, against the database `base`. The result
// is nullopt only when the name isn't in the table; a procedure that finds nothing still returns
// its columns.
std::optional<PassoTSQL> Catalogo(const std::string& nome, const std::vector<Parametro>& args,
                                  const std::string& base) {
  for (const Entrada& e : kProcedimentos) {
    if (!texto::IguaisSemCaixa(nome, e.nome)) continue;
    // An empty step, with no database looked up or locked: the caller learns only that the name is
    // known.
    if (base.empty()) return PassoTSQL();  // only asked whether it is one
    std::shared_ptr<tsql::Base> b = tsql::ABaseServidor(base);
    // Held until the procedure has built its result, as it walks the tables through raw pointers
    // and may query SQLite. Declared after `b`, so it is released before the shared pointer lets
    // go of the database that owns the mutex.
    std::lock_guard<std::recursive_mutex> g(b->trava);
    return e.f(*b, args);
  }
  return std::nullopt;
}

}  // namespace teste::tds
