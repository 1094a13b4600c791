// Translation of T-SQL statements (SELECT, INSERT, UPDATE, DELETE) into SQLite.
//
// The translator walks the tokens and copies the statement's structure (its
// keywords, comparisons, commas) as it stands, while each operand is parsed
// as an arithmetic expression and rewritten: "+" becomes tsql_mais (text
// joins text, otherwise numbers add), the functions become their tsql_*
// versions, names are quoted, "dbo." is dropped, @@ROWCOUNT becomes the
// session's count and TOP n becomes LIMIT n. A text literal compared with a
// datetime column is read as a date in the session's date order. Values
// assigned by INSERT and UPDATE are converted to the column's type.
#include <algorithm>
#include <functional>
#include <set>

#include "platform/texto.h"
#include "tests/support/servidor_tsql_decimal.h"
#include "tests/support/servidor_tsql_interno.h"

namespace teste::tsql {

namespace {

// Rewrites one T-SQL statement, or one expression, as SQLite text that calls tsql_* functions. A
// Tradutor makes one pass over a token range with a single cursor. Instrucao picks the statement
// form, Caminhar copies its structure and hands operands to Aditiva, Termo, Fator and Primario,
// which go back into Caminhar for parentheses, functions and CASE. Operands carry their SQL and a
// guessed type; that type decides between plain SQLite operators, exact decimal arithmetic and
// typed comparisons. Session values are written into the SQL as constants, so a statement must be
// translated just before it runs.
const std::set<std::string>& PalavrasDeEstrutura() {
  static const std::set<std::string> r = {
      "SELECT",   "FROM",   "WHERE",  "GROUP",  "BY",        "ORDER",  "HAVING",  "AS",
      "ON",       "JOIN",   "INNER",  "LEFT",   "RIGHT",     "OUTER",  "FULL",    "CROSS",
      "AND",      "OR",     "NOT",    "IS",     "LIKE",      "IN",     "BETWEEN", "EXISTS",
      "DISTINCT", "ALL",    "UNION",  "EXCEPT", "INTERSECT", "ASC",    "DESC",    "TOP",
      "INTO",     "VALUES", "SET",    "UPDATE", "DELETE",    "INSERT", "WHEN",    "THEN",
      "ELSE",     "END",    "ESCAPE", "WITH",   "PERCENT",   "ANY",    "SOME",    "COLLATE",
      "DEFAULT",  "APPLY"};
  return r;
}

// T-SQL functions with a direct tsql_* or SQLite counterpart.
const std::map<std::string, std::string>& FuncoesSimples() {
  // Keys are in upper case, as Funcao receives them. The functions whose arguments need their own
  // parsing (CONVERT, CAST, the DATE family, IIF and others) are handled in Funcao before this
  // lookup. A name missing from both raises error 195, so a new plain function needs an entry
  // here, and one in TipoDaFuncao if its type is fixed.
  static const std::map<std::string, std::string> r = {
      {"CHARINDEX", "tsql_charindex"},
      {"PATINDEX", "tsql_patindex"},
      {"SUBSTRING", "tsql_substring"},
      {"LEFT", "tsql_left"},
      {"RIGHT", "tsql_right"},
      {"LEN", "tsql_len"},
      {"LTRIM", "tsql_ltrim"},
      {"RTRIM", "tsql_rtrim"},
      {"UPPER", "tsql_upper"},
      {"LOWER", "tsql_lower"},
      {"ASCII", "tsql_ascii"},
      {"CHAR", "tsql_char"},
      {"NCHAR", "tsql_char"},
      {"STR", "tsql_str"},
      {"ISNUMERIC", "tsql_isnumeric"},
      {"ISDATE", "tsql_isdate"},
      {"REPLACE", "tsql_replace"},
      {"REPLICATE", "tsql_replicate"},
      {"SPACE", "tsql_space"},
      {"YEAR", "tsql_year"},
      {"MONTH", "tsql_month"},
      {"DAY", "tsql_day"},
      {"ROUND", "tsql_round"},
      {"FLOOR", "tsql_floor"},
      {"CEILING", "tsql_ceiling"},
      {"ISNULL", "ifnull"},
      {"COALESCE", "coalesce"},
      {"NULLIF", "nullif"},
      {"ABS", "abs"},
      {"COUNT", "count"},
      {"SUM", "sum"},
      {"AVG", "avg"},
      {"MIN", "min"},
      {"MAX", "max"},
      {"GETDATE", "tsql_getdate"},
      {"SIGN", "sign"},
  };
  return r;
}

// The type that a function's result has, when it is fixed.
std::string TipoDaFuncao(const std::string& f) {
  // An empty answer means that the type is not fixed; Funcao then takes the type of the first
  // argument, as for ISNULL, MAX or ABS.
  static const std::map<std::string, std::string> r = {{"CHARINDEX", "int"},
                                                       {"PATINDEX", "int"},
                                                       {"LEN", "int"},
                                                       {"ASCII", "int"},
                                                       {"ISNUMERIC", "int"},
                                                       {"ISDATE", "int"},
                                                       {"YEAR", "int"},
                                                       {"MONTH", "int"},
                                                       {"DAY", "int"},
                                                       {"DATEPART", "int"},
                                                       {"DATEDIFF", "int"},
                                                       {"COUNT", "int"},
                                                       {"GETDATE", "datetime"},
                                                       {"DATEADD", "datetime"},
                                                       {"DATENAME", "nvarchar(30)"},
                                                       {"SUBSTRING", "varchar(8000)"},
                                                       {"LEFT", "varchar(8000)"},
                                                       {"RIGHT", "varchar(8000)"},
                                                       {"LTRIM", "varchar(8000)"},
                                                       {"RTRIM", "varchar(8000)"},
                                                       {"UPPER", "varchar(8000)"},
                                                       {"LOWER", "varchar(8000)"},
                                                       {"REPLACE", "varchar(8000)"},
                                                       {"STR", "varchar(10)"},
                                                       {"CHAR", "char(1)"},
                                                       {"NCHAR", "nchar(1)"},
                                                       {"SPACE", "varchar(8000)"},
                                                       {"REPLICATE", "varchar(8000)"}};
  auto p = r.find(f);
  return p == r.end() ? "" : p->second;
}

// The type is text that LerTipo can read. When it is empty the typed rewrites are skipped, so a
// wrong guess does more harm than no guess.
struct Operando {
  std::string sql;
  std::string tipo;  // guessed T-SQL type text, "" unknown
};

// An unknown type answers false here and in the tests below, so a false result does not prove the
// opposite.
bool TipoTexto(const std::string& tipo) {
  std::optional<TipoTSQL> t = tipo.empty() ? std::nullopt : LerTipo(tipo);
  return t && t->EhTexto();
}
bool TipoNumero(const std::string& tipo) {
  std::optional<TipoTSQL> t = tipo.empty() ? std::nullopt : LerTipo(tipo);
  return t && t->EhNumero();
}
// The type of a op b when both are exact numbers (decimal, numeric, or a
// whole number as decimal(10,0) / decimal(19,0)): its precision and scale by
// SQL Server's rules, the scale given up first when 38 digits are not enough.
// Empty when either side is something else.
std::string TipoDecimal(char op, const std::string& a, const std::string& b) {
  // Reads a side as precision and scale. Whole numbers count as 10 digits, bigint as 19, both with
  // scale 0; other types, bit included, make the whole result empty.
  auto ler = [](const std::string& t, int& p, int& s) {
    std::optional<TipoTSQL> x = t.empty() ? std::nullopt : LerTipo(t);
    if (!x) return false;
    if (x->base == "decimal" || x->base == "numeric") {
      p = x->precisao, s = x->escala;
      return true;
    }
    if (x->base == "int" || x->base == "smallint" || x->base == "tinyint" || x->base == "bigint") {
      p = x->base == "bigint" ? 19 : 10, s = 0;
      return true;
    }
    return false;
  };
  int p1, s1, p2, s2;
  if (!ler(a, p1, s1) || !ler(b, p2, s2)) return "";
  // Two whole numbers are not decimal arithmetic: at least one side must itself be decimal or
  // numeric.
  if (!(LerTipo(a)->base == "decimal" || LerTipo(a)->base == "numeric" ||
        LerTipo(b)->base == "decimal" || LerTipo(b)->base == "numeric"))
    return "";
  int p, s;
  if (op == '*') {
    // decimal(12,2) * decimal(5,3) gives precision 12 + 5 + 1 = 18 and scale 5.
    p = p1 + p2 + 1, s = s1 + s2;
  } else if (op == '/') {
    // decimal(12,2) / int: the scale is max(6, 2 + 10 + 1) = 13 and the precision 12 - 2 + 0 + 13
    // = 23. The scale must be set first, since the precision uses it.
    s = std::max(6, s1 + p2 + 1), p = p1 - s1 + s2 + s;
  } else {
    // decimal(12,2) + decimal(5,3): the scale is 3 and the precision 3 + max(10, 2) + 1 = 14,
    // where the extra digit holds a carry.
    s = std::max(s1, s2), p = s + std::max(p1 - s1, p2 - s2) + 1;
  }
  if (p > 38) {
    // Digits before the point are kept in preference to the scale. decimal(30,10) * decimal(10,8)
    // asks for (41,18): 23 whole digits leave 15, giving decimal(38,15). decimal(38,10) *
    // decimal(38,10) asks for (77,20): with 57 whole digits the scale drops to 6. Sums have no
    // such floor and may go down to scale 0.
    const int inteiro = p - s;
    if (op == '+' || op == '-')
      s = std::max(0, std::min(s, 38 - inteiro));
    else if (inteiro < 32)
      s = std::min(s, 38 - inteiro);
    else if (s > 6)
      s = 6;
    p = 38;
  }
  return "decimal(" + std::to_string(p) + "," + std::to_string(s) + ")";
}
bool TipoMoedaOuDecimal(const std::string& tipo) {
  std::optional<TipoTSQL> t = tipo.empty() ? std::nullopt : LerTipo(tipo);
  return t && (t->base == "money" || t->base == "smallmoney" || t->base == "decimal" ||
               t->base == "numeric");
}
// A number written with a point (12.50, '-12345678901234.5678' for a long
// one) is a decimal of its own digits: numeric(4,2) for 12.50.
std::string TipoLiteral(const Operando& o) {
  // Primario gives "float" to literals with a point or an exponent, but a CAST to float has that
  // type too. The digit test below tells them apart, since a cast's SQL is a function call.
  if (o.tipo != "float") return "";
  std::string t = o.sql;
  if (t.size() > 1 && t.front() == '\'' && t.back() == '\'') t = t.substr(1, t.size() - 2);
  if (!t.empty() && t[0] == '-') t.erase(0, 1);
  size_t p = t.find('.');
  if (p == std::string::npos || t.find_first_not_of("0123456789.") != std::string::npos ||
      t.find('.', p + 1) != std::string::npos)
    return "";
  std::string inteiro = t.substr(0, p);
  // Leading zeros are no digits of precision: 0.05 leaves an empty whole part and becomes
  // decimal(2,2). The min covers a whole part made of zeros alone, where the search finds nothing.
  inteiro.erase(0, std::min(inteiro.find_first_not_of('0'), inteiro.size()));
  const int escala = static_cast<int>(t.size() - p - 1);
  const int precisao = std::max(1, static_cast<int>(inteiro.size()) + escala);
  if (precisao > 38) return "";
  return "decimal(" + std::to_string(precisao) + "," + std::to_string(escala) + ")";
}
// The type of a op b computed on exact digits: money with money, a whole
// number or a literal stays money; with a decimal, money is decimal(19,4).
// Empty unless one side is a money or decimal value (not only a literal).
std::string TipoExato(char op, const Operando& a, const Operando& b) {
  // A literal does not count here, so 1.5 + 2.5 stays ordinary SQLite arithmetic.
  if (!TipoMoedaOuDecimal(a.tipo) && !TipoMoedaOuDecimal(b.tipo)) return "";
  std::string la = TipoLiteral(a), lb = TipoLiteral(b);
  std::string ta = la.empty() ? a.tipo : la, tb = lb.empty() ? b.tipo : lb;
  auto moeda = [](const std::string& t) {
    std::optional<TipoTSQL> x = t.empty() ? std::nullopt : LerTipo(t);
    return x && (x->base == "money" || x->base == "smallmoney");
  };
  auto inteiro = [](const std::string& t) {
    std::optional<TipoTSQL> x = t.empty() ? std::nullopt : LerTipo(t);
    return x && (x->base == "int" || x->base == "smallint" || x->base == "tinyint" ||
                 x->base == "bigint");
  };
  const bool ma = moeda(ta), mb = moeda(tb);
  if (ma || mb) {
    const std::string& outro = ma ? tb : ta;
    // Price * 1.1 with a money Price stays money: the literal does not turn it into a decimal.
    if (moeda(outro) || inteiro(outro) || !(ma ? lb : la).empty()) return "money";
    // Money with a float column or an operand of unknown type has no exact result, so the caller
    // falls back to its other forms.
    if (!TipoMoedaOuDecimal(outro)) return "";
    // Both sides are now decimals for TipoDecimal: money * decimal(5,2) is worked out as (19,4) *
    // (5,2) and gives decimal(25,6).
    if (ma) ta = "decimal(19,4)";
    if (mb) tb = "decimal(19,4)";
  }
  return TipoDecimal(op, ta, tb);
}
bool TipoData(const std::string& tipo) {
  std::optional<TipoTSQL> t = tipo.empty() ? std::nullopt : LerTipo(tipo);
  return t && t->EhData();
}

// Good for one translation: the cursor runs forward and is not reset for a second use. It keeps
// references to the database, the session and the tokens, which must outlive it.
class Tradutor {
 public:
  Tradutor(Base& base, Sessao& sessao, const std::vector<Token>& t, size_t inicio, size_t fim)
      : base_(base), sessao_(sessao), t_(t), i_(inicio), fim_(fim) {
    // Collects the tables named anywhere in the range, before translation starts, because a SELECT
    // list comes ahead of its FROM and its columns need their types already. Names that are no
    // table are passed over.
    for (size_t k = inicio; k < fim; ++k)
      if (t[k].EhNome())
        if (TabelaTSQL* tab = base.Tabela(t[k].texto)) tabelas_.push_back(tab);
  }

  Traducao Instrucao();
  // The range must hold one complete expression; a token left over, such as a stray ")", is a
  // syntax error.
  std::string Expressao() {
    std::string r = Caminhar({});
    if (i_ < fim_) FalharSintaxe(t_[i_]);
    return r;
  }

 private:
  // Past the end of the range this gives the last token of the whole vector, which is Fim in what
  // Tokenizar returns. Callers can therefore test the current token without a bounds check. The
  // vector must not be empty.
  const Token& Atual() const { return i_ < fim_ ? t_[i_] : t_[t_.size() - 1]; }
  const Token& Proximo(size_t n = 1) const {
    return i_ + n < fim_ ? t_[i_ + n] : t_[t_.size() - 1];
  }
  void Esperar(const char* simbolo) {
    if (!Atual().EhSimbolo(simbolo)) FalharSintaxe(Atual());
    ++i_;
  }
  // Quoted names do not count: [Order] is a column, ORDER is structure.
  bool EhEstrutura(const Token& k) const {
    return k.tipo == TipoToken::Palavra && PalavrasDeEstrutura().count(Chave(k.texto));
  }

  // The first table in token order that has the column decides. An empty answer is normal for
  // aliases and for columns of derived tables.
  std::string TipoDaColuna(const std::string& nome) const {
    for (TabelaTSQL* tab : tabelas_)
      if (ColunaTSQL* c = tab->Coluna(nome)) return c->tipo.Texto();
    return "";
  }

  // Copies tokens up to a ")" of the caller, the end, a "," (when `virgula`)
  // or one of the `paradas` words.
  std::string Caminhar(const std::set<std::string>& paradas, bool virgula = false,
                       std::vector<std::string>* tiposLista = nullptr);
  // The type of the tokens from `inicio` to the current one when they are one
  // operand, "" otherwise; the position is kept.
  std::string TipoDoTrecho(size_t inicio);
  // From loosest to tightest binding: Aditiva handles + and -, Termo handles * / %, Fator the
  // signs and ~, Primario literals, names, calls and parentheses. Each leaves the cursor on the
  // first token it did not use.
  Operando Aditiva();
  Operando Termo();
  Operando Fator();
  Operando Primario();
  Operando Funcao(const std::string& nome);
  std::vector<Operando> Argumentos();
  std::string Parte();

  Traducao Insert();
  Traducao Update();
  Traducao Delete();

  Base& base_;
  Sessao& sessao_;
  const std::vector<Token>& t_;
  size_t i_, fim_;
  std::vector<TabelaTSQL*> tabelas_;
  // Set by Caminhar when a comparison follows a date operand, then read and cleared by the next
  // Primario, so it reaches just the first primary on the right side.
  bool comparaData_ = false;
  // Counts the two bounds still to come after a date and BETWEEN; each Primario takes one off.
  int entreData_ = 0;
};

// Alternates between two kinds of token: one that begins an operand goes to Aditiva, which takes
// the whole arithmetic expression, and the others are copied as structure. The token that stops
// the walk is not consumed, so the caller must check for it.
std::string Tradutor::Caminhar(const std::set<std::string>& paradas, bool virgula,
                               std::vector<std::string>* tiposLista) {
  std::string out;
  std::string limite;
  std::string tipoUltimo;
  // naLista is on inside the SELECT list whose types are recorded, itemNovo until the current
  // item's first operand was seen, naOrdem inside ORDER BY, and composto from the first UNION,
  // EXCEPT or INTERSECT on.
  bool naLista = false, itemNovo = false, naOrdem = false, composto = false;
  // The last operand, while it may still be the left side of a comparison;
  // a text compared with a number is compared as a number, as SQL Server does.
  struct {
    bool operando = false, comparacao = false;
    // Where the left operand begins in `out`. A comparison that needs both sides inside a function
    // cuts `out` back to here and writes the operand again.
    size_t inicio = 0;
    std::string sql, tipo, op;
  } esq;
  auto juntar = [&](const std::string& s) {
    if (!out.empty() && out.back() != '(' && out.back() != ' ') out += ' ';
    out += s;
  };
  while (i_ < fim_) {
    const Token& k = Atual();
    // Inner parentheses are consumed by Primario and its helpers, so a ")" seen here belongs to
    // the caller.
    if (k.EhSimbolo(")")) break;
    if (virgula && k.EhSimbolo(",")) break;
    if (k.tipo == TipoToken::Palavra && paradas.count(Chave(k.texto))) break;
    if (k.EhSimbolo(";")) break;
    // LEFT and RIGHT are both join words and functions; the "(" after them decides.
    bool operando = k.tipo == TipoToken::Texto || k.tipo == TipoToken::Numero ||
                    k.tipo == TipoToken::Variavel || k.tipo == TipoToken::Marcador ||
                    k.tipo == TipoToken::Nome || k.EhSimbolo("(") || k.EhSimbolo("-") ||
                    k.EhSimbolo("+") || k.EhSimbolo("~") ||
                    (k.tipo == TipoToken::Palavra &&
                     (!EhEstrutura(k) ||
                      ((k.EhPalavra("LEFT") || k.EhPalavra("RIGHT")) && Proximo().EhSimbolo("("))));
    if (operando) {
      Operando o = Aditiva();
      // One type per list item, taken from its first operand. A "*" is no operand and records
      // nothing, so the list can be shorter than the result's columns.
      if (naLista && itemNovo && tiposLista) tiposLista->push_back(o.tipo);
      itemNovo = false;
      // A money or decimal column can hold both REAL values and exact text, and SQLite sorts text
      // after every number, so a plain comparison would go wrong. With a money Preco, `Preco >=
      // 10` becomes `tsql_chave("Preco") >= tsql_chave(10)`.
      if (esq.comparacao && ((TipoMoedaOuDecimal(esq.tipo) && TipoNumero(o.tipo)) ||
                             (TipoNumero(esq.tipo) && TipoMoedaOuDecimal(o.tipo)))) {
        // On the digits: a value kept as exact text against a number.
        out.resize(esq.inicio);
        o = Operando{"tsql_chave(" + esq.sql + ") " + esq.op + " tsql_chave(" + o.sql + ")", "int"};
      } else if (esq.comparacao && ((TipoTexto(esq.tipo) && TipoNumero(o.tipo)) ||
                                    (TipoNumero(esq.tipo) && TipoTexto(o.tipo)))) {
        // Drops the left operand and the operator already written. For a varchar Codigo, `Codigo =
        // 10` becomes `tsql_comparar("Codigo", '=', 10)`.
        out.resize(esq.inicio);
        o = Operando{"tsql_comparar(" + esq.sql + ", " + Literal(esq.op) + ", " + o.sql + ")",
                     "int"};
      }
      if (naOrdem && !composto && TipoMoedaOuDecimal(o.tipo)) o.sql = "tsql_chave(" + o.sql + ")";
      tipoUltimo = o.tipo;
      juntar(o.sql);
      esq.operando = true;
      esq.comparacao = false;
      // Must follow juntar, which may have put a blank in front of the operand.
      esq.inicio = out.size() - o.sql.size();
      esq.sql = o.sql;
      esq.tipo = o.tipo;
      continue;
    }
    // Saved before the reset, because a comparison symbol further down needs to know that an
    // operand came just before it. A keyword in between, as in "x = ANY (...)", cancels the
    // pending comparison.
    bool eraOperando = esq.operando;
    esq.operando = esq.comparacao = false;
    if (k.tipo == TipoToken::Palavra) {
      std::string p = Chave(k.texto);
      ++i_;
      // ORDER BY money or decimal sorts on the digits (a compound query's
      // ORDER BY names result columns and stays as written).
      if (p == "UNION" || p == "EXCEPT" || p == "INTERSECT") composto = true;
      // ORDER was copied to `out` one token earlier, so its presence at the end tells ORDER BY
      // from GROUP BY. Commas, ASC, DESC and COLLATE leave naOrdem on, which covers the second and
      // later sort keys.
      if (p == "BY" && out.size() >= 5 && out.compare(out.size() - 5, 5, "ORDER") == 0)
        naOrdem = true;
      else if (p != "ASC" && p != "DESC" && p != "COLLATE")
        naOrdem = false;
      if (p == "SELECT") {
        juntar("SELECT");
        if (Atual().EhPalavra("DISTINCT") || Atual().EhPalavra("ALL")) {
          juntar(Chave(Atual().texto));
          ++i_;
        }
        if (Atual().EhPalavra("TOP")) {
          ++i_;
          bool par = Atual().EhSimbolo("(");
          if (par) ++i_;
          // TOP takes a plain number, with or without parentheses, since it is copied as text into
          // LIMIT.
          if (Atual().tipo != TipoToken::Numero) FalharSintaxe(Atual());
          limite = Atual().texto;
          ++i_;
          if (par) Esperar(")");
          if (Atual().EhPalavra("PERCENT")) FalharSintaxe(Atual());
        }
        // Records the first SELECT alone: after a UNION the list is no longer empty, so the second
        // branch adds nothing.
        naLista = tiposLista && tiposLista->empty();
        itemNovo = true;
        continue;
      }
      if (naLista && (p == "FROM" || p == "WHERE" || p == "INTO" || p == "GROUP" || p == "ORDER" ||
                      p == "UNION"))
        naLista = false;
      // Accepted just as the first word of a walk, where nothing has been written yet; the table
      // hint form further down is told apart by its "(".
      if (p == "WITH" && Atual().EhNome() && out.empty()) {
        // A common table expression: WITH name [(columns)] AS (query), ...
        juntar("WITH");
        for (;;) {
          if (!Atual().EhNome()) FalharSintaxe(Atual());
          juntar(Q(Atual().texto));
          ++i_;
          if (Atual().EhSimbolo("(")) {
            ++i_;
            std::string cols;
            for (;;) {
              if (!Atual().EhNome()) FalharSintaxe(Atual());
              cols += (cols.empty() ? "" : ", ") + Q(Atual().texto);
              ++i_;
              if (Atual().EhSimbolo(",")) {
                ++i_;
                continue;
              }
              Esperar(")");
              break;
            }
            out += "(" + cols + ")";
          }
          if (!Atual().EhPalavra("AS")) FalharSintaxe(Atual());
          ++i_;
          Esperar("(");
          // The inner walk gets no type list, so the recorded types are those of the main SELECT
          // that follows. It has a `limite` of its own, which puts a TOP inside the query before
          // this ")".
          juntar("AS (" + Caminhar({}) + ")");
          Esperar(")");
          if (Atual().EhSimbolo(",")) {
            ++i_;
            out += ",";
            continue;
          }
          break;
        }
        continue;
      }
      if (p == "WITH" && Atual().EhSimbolo("(")) {
        // Table hints: WITH (NOLOCK) and the like change nothing here.
        int prof = 0;
        // Skips to the matching ")" and counts depth, since a hint such as INDEX(1) has
        // parentheses of its own.
        do {
          if (Atual().EhSimbolo("(")) ++prof;
          if (Atual().EhSimbolo(")")) --prof;
          ++i_;
        } while (i_ < fim_ && prof > 0);
        continue;
      }
      // In `Data BETWEEN '20240101' AND '20240131'` both literals must be read as dates; the AND
      // between them does not touch the counter.
      if (p == "BETWEEN" && TipoData(tipoUltimo)) entreData_ = 2;
      juntar(p);
      continue;
    }
    if (k.tipo == TipoToken::Simbolo) {
      ++i_;
      std::string s = k.texto;
      // SQLite has neither !< nor !>; "not less" is >= and "not greater" is <=.
      if (s == "!<") s = ">=";
      if (s == "!>") s = "<=";
      if (s == "," && naLista) itemNovo = true;
      bool comparacao =
          s == "=" || s == "<>" || s == "!=" || s == "<" || s == ">" || s == "<=" || s == ">=";
      // With a datetime column Data, `Data >= '15/07/2024'` then becomes `"Data" >=
      // tsql_data('15/07/2024')`. Without this SQLite would compare a REAL with a text, and the
      // text would count as the greater one.
      if (comparacao && TipoData(tipoUltimo)) comparaData_ = true;
      if (comparacao && eraOperando) {
        esq.comparacao = true;
        esq.op = s;
      }
      // Primario consumes the dots of a name chain, so one that arrives here stands outside a
      // name.
      if (s == ".") FalharSintaxe(k);
      if (s == ",") {
        out += ",";
      } else {
        juntar(s);
      }
      continue;
    }
    FalharSintaxe(k);
  }
  // T-SQL gives the count at the start and SQLite at the end, after ORDER BY, so it waits until
  // the walk is over.
  if (!limite.empty()) out += " LIMIT " + limite;
  return out;
}

// Translates the stretch a second time and throws the SQL away. `a + b` ends where the first walk
// ended and gives its type; `a = b` stops early and gives "". Since operands are parsed twice,
// parsing must have no effect beyond the three fields restored here.
std::string Tradutor::TipoDoTrecho(size_t inicio) {
  size_t depois = i_;
  bool data = comparaData_;
  int entre = entreData_;
  i_ = inicio;
  std::string tipo;
  Operando so = Aditiva();
  if (i_ == depois) tipo = so.tipo;
  i_ = depois;
  comparaData_ = data;
  entreData_ = entre;
  return tipo;
}

Operando Tradutor::Aditiva() {
  Operando a = Termo();
  while (Atual().EhSimbolo("+") || Atual().EhSimbolo("-")) {
    bool mais = Atual().EhSimbolo("+");
    ++i_;
    Operando b = Termo();
    // Unless both sides are known numbers, "+" may mean joining, and tsql_mais settles that on the
    // values themselves when the statement runs. This covers "?" markers, whose type is unknown
    // here.
    if (mais && !(TipoNumero(a.tipo) && TipoNumero(b.tipo))) {
      // Two texts give a text, and a number on either side makes the result that number's type.
      std::string tipo = TipoTexto(a.tipo) && TipoTexto(b.tipo) ? "varchar(8000)"
                         : TipoNumero(a.tipo)                   ? a.tipo
                         : TipoNumero(b.tipo)                   ? b.tipo
                         : TipoData(a.tipo)                     ? a.tipo
                                                                : "";
      a = Operando{TipoTexto(tipo) ? "(tsql_mais(" + a.sql + ", " + b.sql + ") COLLATE TSQL)"
                                   : "tsql_mais(" + a.sql + ", " + b.sql + ")",
                   tipo};
    } else {
      // For decimal(12,2) + decimal(5,3) this writes tsql_exato('+', a, b, 'decimal(14,3)'). The
      // result type goes along so that the function knows the scale to produce, and later
      // operators build on the same type.
      std::string exato = TipoExato(mais ? '+' : '-', a, b);
      if (!exato.empty())
        a = Operando{"tsql_exato('" + std::string(mais ? "+" : "-") + "', " + a.sql + ", " + b.sql +
                         ", '" + exato + "')",
                     exato};
      else
        a = Operando{a.sql + (mais ? " + " : " - ") + b.sql, a.tipo};
    }
  }
  return a;
}

// Loops instead of recursing on the right, so a / b / c groups as (a / b) / c, like Aditiva does
// for a - b - c.
Operando Tradutor::Termo() {
  Operando a = Fator();
  while (Atual().EhSimbolo("*") || Atual().EhSimbolo("/") || Atual().EhSimbolo("%")) {
    std::string op = Atual().texto;
    ++i_;
    Operando b = Fator();
    // The remainder has no exact form, so % goes on to tsql_resto below.
    std::string tipo = op == "%" ? "" : TipoExato(op[0], a, b);
    if (!tipo.empty()) {
      a = Operando{"tsql_exato('" + op + "', " + a.sql + ", " + b.sql + ", '" + tipo + "')", tipo};
      continue;
    }
    tipo = op == "%" ? "" : TipoDecimal(op[0], a.tipo, b.tipo);
    if (tipo.empty()) tipo = a.tipo.empty() ? b.tipo : a.tipo;
    // Multiplication stays a SQLite operator. Division and remainder go through functions, because
    // SQLite's own operators answer NULL for a zero divisor where SQL Server raises an error.
    if (op == "*")
      a = Operando{a.sql + " * " + b.sql, tipo};
    else
      a = Operando{(op == "/" ? "tsql_dividir(" : "tsql_resto(") + a.sql + ", " + b.sql + ")",
                   tipo};
  }
  return a;
}

// Calls itself for what follows a sign, so signs may repeat and bind tighter than * and /: -a * b
// is (-a) * b.
Operando Tradutor::Fator() {
  if (Atual().EhSimbolo("-")) {
    ++i_;
    Operando o = Fator();
    // A long number kept as its text keeps its sign in the text.
    if (o.sql.size() > 2 && o.sql[0] == '\'' && o.sql[1] != '-' && TipoNumero(o.tipo))
      return Operando{"'-" + o.sql.substr(1), o.tipo};
    // SQLite negates a value kept as exact text through a double.
    if (TipoMoedaOuDecimal(o.tipo))
      return Operando{"tsql_exato('-', 0, " + o.sql + ", '" + o.tipo + "')", o.tipo};
    return Operando{"-" + o.sql, o.tipo};
  }
  if (Atual().EhSimbolo("+")) {
    ++i_;
    return Fator();
  }
  if (Atual().EhSimbolo("~")) {
    ++i_;
    Operando o = Fator();
    return Operando{"tsql_bitnot(" + o.sql + ")", "int"};
  }
  return Primario();
}

// Turns the date part of DATEADD and its relatives into a text: day becomes 'DAY'. Read as an
// ordinary operand, it would be taken for a column name.
std::string Tradutor::Parte() {
  const Token& k = Atual();
  if (!k.EhNome() && k.tipo != TipoToken::Texto) FalharSintaxe(k);
  ++i_;
  return Literal(Chave(k.texto));
}

// Reads "(a, b, ...)" including both parentheses. Arguments go through Caminhar rather than
// Aditiva, so that a condition works too, as in IIF(x > 1, ...).
std::vector<Operando> Tradutor::Argumentos() {
  std::vector<Operando> args;
  Esperar("(");
  if (Atual().EhSimbolo(")")) {
    ++i_;
    return args;
  }
  for (;;) {
    size_t antes = i_;
    std::string sql = Caminhar({}, true);
    // The cursor did not move, so the argument is empty, as in f(a,,b).
    if (i_ == antes) FalharSintaxe(Atual());
    // Must come before the comma is skipped: TipoDoTrecho compares its end with the current
    // position.
    args.push_back(Operando{sql, TipoDoTrecho(antes)});
    if (Atual().EhSimbolo(",")) {
      ++i_;
      continue;
    }
    Esperar(")");
    return args;
  }
}

// Expects the name in upper case and the cursor on the "(". Functions with a syntax of their own
// come first, then the plain ones from FuncoesSimples.
Operando Tradutor::Funcao(const std::string& nome) {
  auto juntar = [](const std::vector<Operando>& a, size_t de = 0) {
    std::string r;
    for (size_t k = de; k < a.size(); ++k) r += (k > de ? ", " : "") + a[k].sql;
    return r;
  };
  if (nome == "CONVERT") {
    Esperar("(");
    size_t antes = i_;
    std::optional<TipoTSQL> tipo = LerTipo(t_, i_);
    if (!tipo) FalharSintaxe(t_[antes]);
    std::string textoTipo = tipo->Texto();
    // LerTipo reads VARCHAR as varchar(1), so the last token consumed tells whether a length was
    // written. Without one, the bare type name is passed on and the result is typed with 30
    // characters, the server's default for CONVERT.
    bool semTamanho = !t_[i_ - 1].EhSimbolo(")");
    if (semTamanho && tipo->EhTexto()) textoTipo = tipo->base;
    Esperar(",");
    size_t ini = i_;
    std::string valor = Caminhar({}, true);
    // Dates are stored as REAL, so the value alone cannot show whether it is a date or a number;
    // the source type is passed to tsql_convert for that.
    std::string origem = TipoDoTrecho(ini);
    std::string estilo = "NULL";
    if (Atual().EhSimbolo(",")) {
      ++i_;
      estilo = Caminhar({}, true);
    }
    Esperar(")");
    return Operando{"tsql_convert(" + Literal(textoTipo) + ", " + valor + ", " + estilo + ", " +
                        Literal(origem) + ")",
                    tipo->EhTexto() && semTamanho ? tipo->base + "(30)" : tipo->Texto()};
  }
  if (nome == "CAST") {
    Esperar("(");
    size_t ini = i_;
    // Stops at AS, which then introduces the target type; an alias cannot occur inside a CAST.
    std::string valor = Caminhar({"AS"});
    std::string origem = TipoDoTrecho(ini);
    if (!Atual().EhPalavra("AS")) FalharSintaxe(Atual());
    ++i_;
    size_t antes = i_;
    std::optional<TipoTSQL> tipo = LerTipo(t_, i_);
    if (!tipo) FalharSintaxe(t_[antes]);
    std::string textoTipo = tipo->Texto();
    if (!t_[i_ - 1].EhSimbolo(")") && tipo->EhTexto()) textoTipo = tipo->base;
    Esperar(")");
    return Operando{
        "tsql_convert(" + Literal(textoTipo) + ", " + valor + ", NULL, " + Literal(origem) + ")",
        tipo->Texto()};
  }
  if (nome == "DATEPART" || nome == "DATENAME" || nome == "DATEADD" || nome == "DATEDIFF") {
    Esperar("(");
    std::string parte = Parte();
    std::vector<Operando> resto;
    while (Atual().EhSimbolo(",")) {
      ++i_;
      resto.push_back(Operando{Caminhar({}, true), ""});
    }
    Esperar(")");
    // Counts the arguments after the date part, so the message adds one: DATEADD(day, 1) has one
    // of two and reports that 3 are required.
    size_t esperados = nome == "DATEPART" || nome == "DATENAME" ? 1 : 2;
    if (resto.size() != esperados)
      Falhar(174,
             "The " + Chave(nome) + " function requires " + std::to_string(esperados + 1) +
                 " argument(s).",
             true);
    return Operando{"tsql_" + texto::Minusculas(nome) + "(" + parte + ", " + juntar(resto) + ")",
                    TipoDaFuncao(nome)};
  }
  if (nome == "IIF") {
    std::vector<Operando> a = Argumentos();
    if (a.size() != 3) Falhar(174, "The iif function requires 3 arguments.", true);
    // SQLite's CASE does the work, and the result is typed by the value for true alone.
    return Operando{"(CASE WHEN " + a[0].sql + " THEN " + a[1].sql + " ELSE " + a[2].sql + " END)",
                    a[1].tipo};
  }
  if (nome == "SCOPE_IDENTITY" || nome == "IDENT_CURRENT") {
    std::vector<Operando> a = Argumentos();
    if (nome == "IDENT_CURRENT" && a.size() == 1) {
      // Argumentos has just consumed the ")", so the token two back is the last one of the
      // argument: the table name, already without its quotes. The answer is read from the table
      // now and written as a constant.
      std::string n = t_[i_ - 2].texto;
      TabelaTSQL* tab = base_.Tabela(n);
      // A table without an identity value used so far answers NULL, as does an unknown table;
      // neither raises an error.
      if (!tab || !tab->identidadeUsada) return Operando{"NULL", "int"};
      return Operando{std::to_string(tab->identidadeAtual), "int"};
    }
    return Operando{sessao_.identidade ? std::to_string(*sessao_.identidade) : "NULL", "int"};
  }
  if (nome == "APP_NAME" || nome == "HOST_NAME" || nome == "DB_NAME") {
    Esperar("(");
    Esperar(")");
    return Operando{Literal(nome == "APP_NAME"    ? sessao_.aplicativo
                            : nome == "HOST_NAME" ? sessao_.estacao
                                                  : base_.nome) +
                        " COLLATE TSQL",
                    "nvarchar(128)"};
  }
  if (nome == "DATALENGTH") {
    std::vector<Operando> a = Argumentos();
    if (a.size() != 1) Falhar(174, "The datalength function requires 1 argument(s).", true);
    // SQLite stores nvarchar and varchar alike as text, so the type has to go along with the
    // value.
    return Operando{"tsql_datalength(" + a[0].sql + ", " + Literal(a[0].tipo) + ")", "int"};
  }
  auto f = FuncoesSimples().find(nome);
  // Falhar throws, so `f` can be used below without another check.
  if (f == FuncoesSimples().end())
    Falhar(195, "'" + texto::Minusculas(nome) + "' is not a recognized built-in function name.",
           true);
  if (nome == "COUNT") {
    // COUNT(*) and COUNT(DISTINCT x).
    Esperar("(");
    // Argumentos would refuse both forms: it also asks for the type of each argument, and "*" and
    // DISTINCT are no operands for Primario.
    std::string dentro = Caminhar({});
    Esperar(")");
    return Operando{"count(" + dentro + ")", "int"};
  }
  std::vector<Operando> a = Argumentos();
  std::string tipo = TipoDaFuncao(nome);
  if (tipo.empty() && !a.empty()) tipo = a[0].tipo;  // ISNULL, MIN, MAX, SUM, ...
  // A text result keeps the collation's comparison: LEFT(NCM, 4) = '8517'
  // compares as the column itself would.
  if (nome == "SUM" && a.size() == 1 && !tipo.empty())
    if (std::optional<TipoTSQL> t = LerTipo(tipo);
        t && (t->base == "money" || t->base == "smallmoney" || t->base == "decimal" ||
              t->base == "numeric"))
      return Operando{"tsql_soma(" + a[0].sql + ")", tipo};
  // Limited to one argument, the aggregate form. SQLite's own min and max would rank a value kept
  // as exact text above every REAL.
  if ((nome == "MIN" || nome == "MAX") && a.size() == 1 && TipoMoedaOuDecimal(tipo))
    return Operando{(nome == "MIN" ? "tsql_min(" : "tsql_max(") + a[0].sql + ")", tipo};
  // A function's result has no collation in SQLite. The outer parentheses keep COLLATE attached to
  // this call when the text lands inside a larger expression.
  if (TipoTexto(tipo)) return Operando{"(" + f->second + "(" + juntar(a) + ") COLLATE TSQL)", tipo};
  return Operando{f->second + "(" + juntar(a) + ")", tipo};
}

// Consumes one operand without operators. The date flags are taken over first and cleared, so that
// operands nested inside this one are not read as dates by mistake.
Operando Tradutor::Primario() {
  const Token& k = Atual();
  bool data = comparaData_ || entreData_ > 0;
  comparaData_ = false;
  if (entreData_ > 0) --entreData_;
  switch (k.tipo) {
    case TipoToken::Texto:
      ++i_;
      // Has the literal read as a date when the statement runs, and types it as datetime so that
      // the rest of the expression treats it as one.
      if (data) return Operando{"tsql_data(" + Literal(k.texto) + ")", "datetime"};
      // A literal compares as the text columns do (the collation's
      // comparison without regard to case), against a column or another literal.
      return Operando{Literal(k.texto) + " COLLATE TSQL",
                      (k.unicode ? "nvarchar(" : "varchar(") +
                          std::to_string(std::max<int64_t>(1, texto::Tamanho(k.texto))) + ")"};
    case TipoToken::Numero: {
      ++i_;
      const bool inteiro = k.texto.find_first_of(".eE") == std::string::npos;
      // A number with more digits than a double holds goes as its text, so
      // that its conversion to money or decimal is exact (SQLite's
      // arithmetic reads the text as a number).
      size_t digitos = 0;
      // A double keeps 15 significant digits. 12345678901234.5678 has 18, so it goes as
      // '12345678901234.5678'; its type stays "float", by which TipoLiteral and Fator recognize
      // it. Numbers with an exponent are left as written.
      for (char c : k.texto) digitos += c >= '0' && c <= '9';
      if (!inteiro && digitos > 15 && k.texto.find_first_of("eE") == std::string::npos)
        return Operando{Literal(k.texto), "float"};
      return Operando{k.texto, inteiro ? "int" : "float"};
    }
    case TipoToken::Marcador:
      ++i_;
      // The value is bound later, so the type is unknown and the typed rewrites do not apply.
      return Operando{"?", ""};
    case TipoToken::Variavel: {
      ++i_;
      std::string v = Chave(k.texto);
      // The session's count at translation time becomes a literal number, as do the identity and
      // transaction values below. Names that are none of these system variables raise 137.
      if (v == "@@ROWCOUNT") return Operando{std::to_string(sessao_.rowcount), "int"};
      if (v == "@@IDENTITY")
        return Operando{sessao_.identidade ? std::to_string(*sessao_.identidade) : "NULL", "int"};
      if (v == "@@ERROR") return Operando{"0", "int"};
      if (v == "@@TRANCOUNT") return Operando{sessao_.emTransacao ? "1" : "0", "int"};
      if (v == "@@SPID") return Operando{"55", "int"};
      if (v == "@@LANGUAGE") return Operando{Literal(sessao_.idioma), "nvarchar(128)"};
      if (v == "@@VERSION") return Operando{Literal("Converte T-SQL test server"), "nvarchar(300)"};
      Falhar(137, "Must declare the scalar variable \"" + k.texto + "\".", true);
    }
    case TipoToken::Simbolo:
      if (k.EhSimbolo("(")) {
        ++i_;
        std::vector<std::string> tipos;
        bool sub = Atual().EhPalavra("SELECT");
        size_t ini = i_;
        std::string dentro = Caminhar({}, false, sub ? &tipos : nullptr);
        std::string tipo;
        if (!sub) {
          // For a list such as IN (1, 2, 3) this gives "", because the first operand ends before
          // the list does.
          tipo = TipoDoTrecho(ini);
        } else if (tipos.size() == 1) {
          tipo = tipos[0];
        }
        Esperar(")");
        return Operando{"(" + dentro + ")", tipo};
      }
      // Throws, so control does not run into the cases below.
      FalharSintaxe(k);
    case TipoToken::Palavra:
    case TipoToken::Nome:
      break;
    case TipoToken::Fim:
      FalharSintaxe(k);
  }
  if (k.EhPalavra("NULL")) {
    ++i_;
    return Operando{"NULL", ""};
  }
  if (k.EhPalavra("CASE")) {
    ++i_;
    std::string r = "CASE";
    std::string tipo;
    // CASE x WHEN v: each test becomes x = v with the server's conversions.
    std::string sujeito;
    // With no subject the tests are full conditions and are copied as they stand. With one, CASE
    // Tipo WHEN 1 becomes CASE WHEN tsql_igual("Tipo", 1).
    if (!Atual().EhPalavra("WHEN")) sujeito = Aditiva().sql;
    while (Atual().EhPalavra("WHEN")) {
      ++i_;
      std::string teste = Caminhar({"THEN"});
      r += " WHEN " + (sujeito.empty() ? teste : "tsql_igual(" + sujeito + ", " + teste + ")");
      if (!Atual().EhPalavra("THEN")) FalharSintaxe(Atual());
      ++i_;
      size_t ini = i_;
      // A nested CASE is consumed whole by its own call of Primario, so the WHEN, ELSE or END that
      // stops this walk belongs to this level.
      r += " THEN " + Caminhar({"WHEN", "ELSE", "END"});
      // The first THEN value with a known type decides; a leading THEN NULL is passed over, and
      // ELSE is not consulted.
      if (tipo.empty()) tipo = TipoDoTrecho(ini);
    }
    if (Atual().EhPalavra("ELSE")) {
      ++i_;
      r += " ELSE " + Caminhar({"END"});
    }
    if (!Atual().EhPalavra("END")) FalharSintaxe(Atual());
    ++i_;
    return Operando{r + " END", tipo};
  }
  // Reached when an operator is followed by structure, as in "a + FROM". LEFT and RIGHT pass
  // because they may be functions.
  if (k.tipo == TipoToken::Palavra && EhEstrutura(k) && !k.EhPalavra("LEFT") &&
      !k.EhPalavra("RIGHT"))
    FalharSintaxe(k);
  if (k.EhPalavra("CURRENT_TIMESTAMP")) {
    ++i_;
    return Operando{"tsql_getdate()", "datetime"};
  }
  // A name chain: [db.][dbo.]table[.column], or a function call.
  std::vector<std::string> partes;
  partes.push_back(k.texto);
  // Functions are written as plain words: a quoted name before "(" is not taken for a call.
  bool simples = k.tipo == TipoToken::Palavra;
  ++i_;
  while (Atual().EhSimbolo(".") && (Proximo().EhNome() || Proximo().EhSimbolo("*"))) {
    partes.push_back(Proximo().texto);
    i_ += 2;
  }
  if (partes.size() == 1 && simples && Atual().EhSimbolo("(")) return Funcao(Chave(partes[0]));
  std::vector<std::string> finais;
  for (size_t p = 0; p < partes.size(); ++p) {
    // Drops the schema and the database before it: Loja.dbo.Clientes.Nome becomes
    // "Clientes"."Nome".
    bool dbo = Chave(partes[p]) == "DBO";
    bool antesDeDbo = p + 1 < partes.size() && Chave(partes[p + 1]) == "DBO";
    if (dbo || antesDeDbo) continue;
    finais.push_back(partes[p]);
  }
  std::string sql;
  for (size_t p = 0; p < finais.size(); ++p) {
    if (p) sql += ".";
    // The star of "t.*" stays bare, since inside quotes it would be a column name.
    sql += finais[p] == "*" ? "*" : Q(finais[p]);
  }
  if (finais.size() == 2 && Chave(finais[0]) == "INFORMATION_SCHEMA")
    sql = "INFORMATION_SCHEMA." + Q(finais[1]);
  // Looks up the last part alone; a table name normally finds no column and stays untyped.
  std::string tipo = TipoDaColuna(finais.back());
  if (data && !TipoData(tipo)) data = false;
  return Operando{sql, tipo};
}

// Expects the cursor on the statement's first word. SELECT and WITH go through Caminhar, which
// also fills tiposColunas; the other three parse their own frame and leave that list empty.
Traducao Tradutor::Instrucao() {
  const Token& k = Atual();
  if (k.EhPalavra("INSERT")) return Insert();
  if (k.EhPalavra("UPDATE")) return Update();
  if (k.EhPalavra("DELETE")) return Delete();
  Traducao r;
  r.sql = Caminhar({}, false, &r.tiposColunas);
  if (i_ < fim_) FalharSintaxe(Atual());
  return r;
}

// Checks the target at translation time, so an INSERT, UPDATE or DELETE on an unknown table raises
// 208 before SQLite sees it. The table still belongs to the database.
TabelaTSQL& TabelaOuFalha(Base& base, const Token& k) {
  TabelaTSQL* t = base.Tabela(k.texto);
  if (!t) Falhar(208, "Invalid object name '" + k.texto + "'.", true);
  return *t;
}

// Works in three stages: the target columns, the identity rules, then the source, which is DEFAULT
// VALUES, VALUES rows or a query. Values are matched with `colunas` by position, so its order must
// follow the written list, or the table's order when there is none.
Traducao Tradutor::Insert() {
  ++i_;
  if (Atual().EhPalavra("INTO")) ++i_;
  if (!Atual().EhNome()) FalharSintaxe(Atual());
  // [dbo.]table
  if (Chave(Atual().texto) == "DBO" && Proximo().EhSimbolo(".")) i_ += 2;
  TabelaTSQL& tab = TabelaOuFalha(base_, Atual());
  ++i_;
  std::vector<ColunaTSQL*> colunas;
  bool comLista = false;
  if (Atual().EhSimbolo("(")) {
    comLista = true;
    ++i_;
    for (;;) {
      const Token& c = Atual();
      if (!c.EhNome()) FalharSintaxe(c);
      ColunaTSQL* col = tab.Coluna(c.texto);
      if (!col) Falhar(207, "Invalid column name '" + c.texto + "'.", true);
      colunas.push_back(col);
      ++i_;
      if (Atual().EhSimbolo(",")) {
        ++i_;
        continue;
      }
      Esperar(")");
      break;
    }
  }
  // The session holds the name of one table for IDENTITY_INSERT, so the setting counts just for
  // that table. Names are compared without regard to case.
  bool identityInsert = Chave(sessao_.identityInsert) == Chave(tab.nome);
  const ColunaTSQL* ident = tab.Identidade();
  if (!comLista) {
    // With IDENTITY_INSERT on, the column list is required. Otherwise a missing list means the
    // table's columns except the identity one.
    if (ident && identityInsert)
      Falhar(8101, "An explicit value for the identity column in table '" + tab.nome +
                       "' can only be specified when a column list is used and IDENTITY_INSERT "
                       "is ON.");
    for (ColunaTSQL& c : tab.colunas)
      if (!c.identidade) colunas.push_back(&c);
  }
  bool identListada = false;
  for (ColunaTSQL* c : colunas)
    if (c->identidade) identListada = true;
  if (identListada && !identityInsert)
    Falhar(544, "Cannot insert explicit value for identity column in table '" + tab.nome +
                    "' when IDENTITY_INSERT is set to OFF.");
  // Together with the check above: the identity column is listed exactly when IDENTITY_INSERT is
  // on for this table.
  if (ident && identityInsert && !identListada)
    Falhar(545, "Explicit value must be specified for identity column in table '" + tab.nome +
                    "' either when IDENTITY_INSERT is set to ON or when a replication user is "
                    "inserting into a NOT FOR REPLICATION identity column.");
  std::string lista;
  for (ColunaTSQL* c : colunas) lista += (lista.empty() ? "" : ", ") + Q(c->nome);
  // The generated identity goes last, in the column list and in each row, so the two must be
  // extended together. It is not added to `colunas`, which keeps it out of the count of values
  // below.
  bool gerarIdent = ident && !identListada;
  if (gerarIdent) lista += (lista.empty() ? "" : ", ") + Q(ident->nome);
  // Written into the SQL as a call, not as a number, so that SQLite evaluates it while inserting
  // and several rows can get values of their own.
  std::string geracao = "tsql_identidade(" + Literal(tab.nome) + ")";
  // Wraps a value in the conversion to its column. The column's type and name and the value's
  // source type are constants; an empty source type means unknown.
  auto atrib = [&](const std::string& sql, const ColunaTSQL& c, const std::string& origem) {
    return "tsql_atrib(" + sql + ", " + Literal(c.tipo.Texto()) + ", " + Literal(c.nome) + ", " +
           Literal(origem) + ")";
  };
  Traducao r;
  if (Atual().EhPalavra("DEFAULT") && Proximo().EhPalavra("VALUES")) {
    i_ += 2;
    r.sql = "INSERT INTO " + Q(tab.nome) +
            (gerarIdent ? " (" + Q(ident->nome) + ") VALUES (" + geracao + ")" : " DEFAULT VALUES");
    return r;
  }
  if (Atual().EhPalavra("VALUES")) {
    ++i_;
    std::string linhas;
    for (;;) {
      Esperar("(");
      std::vector<std::string> valores;
      for (;;) {
        if (Atual().EhPalavra("DEFAULT")) {
          ++i_;
          // "\x01" stands for DEFAULT, and "\x02" in the other entries parts the SQL from its
          // source type. The columns are matched just after the count check, so the default cannot
          // be looked up yet.
          valores.push_back("\x01");
        } else {
          size_t ini = i_;
          std::string v = Caminhar({}, true);
          if (i_ == ini) FalharSintaxe(Atual());
          std::string origem = TipoDoTrecho(ini);
          valores.push_back(v + "\x02" + origem);
        }
        if (Atual().EhSimbolo(",")) {
          ++i_;
          continue;
        }
        Esperar(")");
        break;
      }
      // Checked for each row before `colunas` is indexed with its values, which the loop below
      // relies on.
      if (valores.size() > colunas.size())
        Falhar(110,
               "There are fewer columns in the INSERT statement than values specified in "
               "the VALUES clause. The number of values in the VALUES clause must match the "
               "number of columns specified in the INSERT statement.",
               true);
      if (valores.size() < colunas.size())
        Falhar(109,
               "There are more columns in the INSERT statement than values specified in "
               "the VALUES clause. The number of values in the VALUES clause must match the "
               "number of columns specified in the INSERT statement.",
               true);
      std::string linha;
      for (size_t c = 0; c < valores.size(); ++c) {
        std::string v;
        if (valores[c] == "\x01") {
          // A column without a default takes NULL. Otherwise its default is kept as T-SQL text and
          // translated here by a Tradutor of its own, which leaves this cursor alone; the "- 1"
          // keeps the closing Fim out of the range.
          v = colunas[c]->padrao.empty()
                  ? "NULL"
                  : atrib("(" +
                              TraduzirExpressao(base_, sessao_, Tokenizar(colunas[c]->padrao), 0,
                                                Tokenizar(colunas[c]->padrao).size() - 1) +
                              ")",
                          *colunas[c], "");
        } else {
          size_t sep = valores[c].find('\x02');
          v = atrib(valores[c].substr(0, sep), *colunas[c], valores[c].substr(sep + 1));
        }
        linha += (c ? ", " : "") + v;
      }
      if (gerarIdent) linha += (linha.empty() ? "" : ", ") + geracao;
      linhas += (linhas.empty() ? "(" : ", (") + linha + ")";
      if (Atual().EhSimbolo(",")) {
        ++i_;
        continue;
      }
      break;
    }
    if (i_ < fim_) FalharSintaxe(Atual());
    r.sql = "INSERT INTO " + Q(tab.nome) + " (" + lista + ") VALUES " + linhas;
    return r;
  }
  if (Atual().EhPalavra("SELECT") || Atual().EhSimbolo("(")) {
    std::vector<std::string> tipos;
    std::string origem = Caminhar({}, false, &tipos);
    if (i_ < fim_) FalharSintaxe(Atual());
    std::string nomes, valores;
    for (size_t c = 0; c < colunas.size(); ++c) {
      // Naming the query's columns c1, c2, ... lets the conversion refer to them whatever the
      // query calls them. INSERT INTO T (A) SELECT X FROM U becomes WITH tsql_origem(c1) AS
      // (SELECT "X" FROM "U") INSERT INTO "T" ("A") SELECT tsql_atrib(c1, ...) FROM tsql_origem.
      std::string n = "c" + std::to_string(c + 1);
      nomes += (c ? ", " : "") + n;
      // The type list may be shorter than the columns, after SELECT * for instance; the source
      // type is then passed as unknown.
      valores += (c ? ", " : "") + atrib(n, *colunas[c], c < tipos.size() ? tipos[c] : "");
    }
    if (gerarIdent) valores += (valores.empty() ? "" : ", ") + geracao;
    r.sql = "WITH tsql_origem(" + nomes + ") AS (" + origem + ") INSERT INTO " + Q(tab.nome) +
            " (" + lista + ") SELECT " + valores + " FROM tsql_origem";
    return r;
  }
  // Throws, so the function needs no return here.
  FalharSintaxe(Atual());
}

// Parses the assignments itself, because their values need the column's conversion, and leaves the
// WHERE clause to Caminhar.
Traducao Tradutor::Update() {
  ++i_;
  if (Chave(Atual().texto) == "DBO" && Proximo().EhSimbolo(".")) i_ += 2;
  if (!Atual().EhNome()) FalharSintaxe(Atual());
  TabelaTSQL& tab = TabelaOuFalha(base_, Atual());
  ++i_;
  if (Atual().EhPalavra("WITH") && Proximo().EhSimbolo("(")) {
    while (i_ < fim_ && !Atual().EhSimbolo(")")) ++i_;
    ++i_;
  }
  if (!Atual().EhPalavra("SET")) FalharSintaxe(Atual());
  ++i_;
  std::string sets;
  for (;;) {
    const Token& c = Atual();
    if (!c.EhNome()) FalharSintaxe(c);
    // Remembers which token is the column name: in `t.Col = 1` it moves on to Col, since SQLite
    // takes a bare column on the left of SET.
    size_t nomeEm = i_;
    ++i_;
    if (Atual().EhSimbolo(".") && Proximo().EhNome()) {
      nomeEm = i_ + 1;
      i_ += 2;
    }
    ColunaTSQL* col = tab.Coluna(t_[nomeEm].texto);
    if (!col) Falhar(207, "Invalid column name '" + t_[nomeEm].texto + "'.", true);
    // Refused whatever IDENTITY_INSERT says, since that setting concerns inserts.
    if (col->identidade) Falhar(8102, "Cannot update identity column '" + col->nome + "'.");
    Esperar("=");
    std::string v;
    std::string origem;
    if (Atual().EhPalavra("DEFAULT")) {
      ++i_;
      // A missing default is parsed as the expression NULL, so both cases share one path; the
      // range again leaves out the closing Fim.
      std::vector<Token> p = Tokenizar(col->padrao.empty() ? "NULL" : col->padrao);
      v = "(" + TraduzirExpressao(base_, sessao_, p, 0, p.size() - 1) + ")";
    } else {
      size_t ini = i_;
      // The value ends at a comma, WHERE or FROM. FROM is a stop word so that it can be reported
      // below instead of being copied into the value.
      v = Caminhar({"WHERE", "FROM"}, true);
      if (i_ == ini) FalharSintaxe(Atual());
      origem = TipoDoTrecho(ini);
    }
    sets += (sets.empty() ? "" : ", ") + Q(col->nome) + " = tsql_atrib(" + v + ", " +
            Literal(col->tipo.Texto()) + ", " + Literal(col->nome) + ", " + Literal(origem) + ")";
    if (Atual().EhSimbolo(",")) {
      ++i_;
      continue;
    }
    break;
  }
  if (Atual().EhPalavra("FROM"))
    Falhar(102, "Incorrect syntax near the keyword 'FROM'.", true);  // UPDATE ... FROM: not served
  Traducao r;
  r.sql = "UPDATE " + Q(tab.nome) + " SET " + sets;
  if (i_ < fim_) {
    if (!Atual().EhPalavra("WHERE")) FalharSintaxe(Atual());
    // Caminhar copies the word WHERE itself, so the cursor must still be on it.
    r.sql += " " + Caminhar({});
  }
  if (i_ < fim_) FalharSintaxe(Atual());
  return r;
}

// FROM may be left out, as T-SQL allows; the SQLite text has it in either case. Anything after the
// table other than WHERE is a syntax error.
Traducao Tradutor::Delete() {
  ++i_;
  if (Atual().EhPalavra("FROM")) ++i_;
  if (Chave(Atual().texto) == "DBO" && Proximo().EhSimbolo(".")) i_ += 2;
  if (!Atual().EhNome()) FalharSintaxe(Atual());
  TabelaTSQL& tab = TabelaOuFalha(base_, Atual());
  ++i_;
  Traducao r;
  r.sql = "DELETE FROM " + Q(tab.nome);
  if (i_ < fim_) {
    if (!Atual().EhPalavra("WHERE")) FalharSintaxe(Atual());
    r.sql += " " + Caminhar({});
  }
  if (i_ < fim_) FalharSintaxe(Atual());
  return r;
}

}  // namespace

// Translates the tokens [inicio, fim), such as one Instrucao of a batch. Errors in the statement
// leave as ErroTSQL.
Traducao TraduzirDML(Base& base, Sessao& sessao, const std::vector<Token>& t, size_t inicio,
                     size_t fim) {
  Tradutor tr(base, sessao, t, inicio, fim);
  return tr.Instrucao();
}

// Also called by Insert and Update for column defaults. It builds its own Tradutor, so a
// translation in progress keeps its cursor and date flags.
std::string TraduzirExpressao(Base& base, Sessao& sessao, const std::vector<Token>& t,
                              size_t inicio, size_t fim) {
  Tradutor tr(base, sessao, t, inicio, fim);
  return tr.Expressao();
}

}  // namespace teste::tsql
