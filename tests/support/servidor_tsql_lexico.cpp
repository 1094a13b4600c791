/*
 * Turns the text of a T-SQL batch into tokens, then groups the tokens into statements. Tokenizar
 * walks the text once, dropping blanks and comments, and closes its list with a Fim token;
 * DividirInstrucoes takes that list and counts on the Fim being there. It cuts the batch into
 * half-open token ranges, using semicolons, parenthesis depth and the words that can open a
 * statement. An unclosed string, name or comment raises an error that ends the whole batch, before
 * there is a token list to split.
 */
#include "tests/support/servidor_tsql_lexico.h"

#include <cctype>
#include <set>

#include "platform/texto.h"
#include "tests/support/servidor_tsql_interno.h"

namespace teste::tsql {

namespace {

// Bytes from 0x80 up count as name characters, so an accented letter in a multi-byte encoding
// stays inside one word. The dot does not: dbo.T gives three tokens.
bool LetraDeNome(unsigned char c) {
  return std::isalnum(c) || c == '_' || c == '#' || c == '$' || c >= 0x80;
}

const std::set<std::string>& Reservadas() {
  static const std::set<std::string> r = {"ADD",       "ALL",
                                          "ALTER",     "AND",
                                          "ANY",       "AS",
                                          "ASC",       "BEGIN",
                                          "BETWEEN",   "BY",
                                          "CASE",      "CHECK",
                                          "CLUSTERED", "COLUMN",
                                          "COMMIT",    "CONSTRAINT",
                                          "CONVERT",   "CREATE",
                                          "CROSS",     "DATABASE",
                                          "DEFAULT",   "DELETE",
                                          "DESC",      "DISTINCT",
                                          "DROP",      "ELSE",
                                          "END",       "EXEC",
                                          "EXECUTE",   "EXISTS",
                                          "FOR",       "FOREIGN",
                                          "FROM",      "FULL",
                                          "GROUP",     "HAVING",
                                          "IDENTITY",  "IDENTITY_INSERT",
                                          "IF",        "IN",
                                          "INDEX",     "INNER",
                                          "INSERT",    "INTO",
                                          "IS",        "JOIN",
                                          "KEY",       "LEFT",
                                          "LIKE",      "NONCLUSTERED",
                                          "NOT",       "NULL",
                                          "OF",        "OFF",
                                          "ON",        "OR",
                                          "ORDER",     "OUTER",
                                          "PRIMARY",   "PRINT",
                                          "PROC",      "PROCEDURE",
                                          "RIGHT",     "ROLLBACK",
                                          "ROWCOUNT",  "SELECT",
                                          "SET",       "TABLE",
                                          "THEN",      "TOP",
                                          "TRAN",      "TRANSACTION",
                                          "TRUNCATE",  "UNION",
                                          "UNIQUE",    "UPDATE",
                                          "USE",       "VALUES",
                                          "VIEW",      "WHEN",
                                          "WHERE",     "WITH"};
  return r;
}

// Upper-case words that may open a statement. DividirInstrucoes ends the current statement at one
// of these outside parentheses, unless one of its exceptions keeps the word inside.
const std::set<std::string>& Iniciais() {
  static const std::set<std::string> r = {"SELECT", "INSERT",   "UPDATE",   "DELETE",  "SET",
                                          "CREATE", "DROP",     "ALTER",    "EXEC",    "EXECUTE",
                                          "BEGIN",  "COMMIT",   "ROLLBACK", "DECLARE", "PRINT",
                                          "USE",    "TRUNCATE", "IF",       "WITH",    "WAITFOR"};
  return r;
}

}  // namespace

// `p` must be in upper case, since only the token's side is folded. The final length test rejects
// a mere prefix: SETS against "SET" leaves n at 3 with a size of 4. A quoted name is not a
// Palavra, so [SELECT] does not match.
bool Token::EhPalavra(const char* p) const {
  if (tipo != TipoToken::Palavra) return false;
  size_t n = 0;
  for (; p[n]; ++n) {
    if (n >= texto.size()) return false;
    if (std::toupper(static_cast<unsigned char>(texto[n])) != p[n]) return false;
  }
  return n == texto.size();
}

// Looks at the text alone, so ORDER and the text of [ORDER] give the same answer; the token type
// tells them apart.
bool EhReservada(const std::string& palavra) { return Reservadas().count(Chave(palavra)) > 0; }

std::vector<Token> Tokenizar(const std::string& s) {
  std::vector<Token> r;
  size_t i = 0, n = s.size();
  auto fimDoLote = [&](size_t pos) {
    Token t;
    t.tipo = TipoToken::Fim;
    t.posicao = pos;
    return t;
  };
  while (i < n) {
    unsigned char c = s[i];
    if (std::isspace(c)) {
      ++i;
      continue;
    }
    // Must be tested before the symbols, or the two dashes would come out as minus signs. The
    // newline is left for the blank test above.
    if (c == '-' && i + 1 < n && s[i + 1] == '-') {
      while (i < n && s[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      size_t f = s.find("*/", i + 2);
      if (f == std::string::npos) Falhar(113, "Missing end comment mark '*/'.", true);
      i = f + 2;
      continue;
    }
    Token t;
    t.posicao = i;
    size_t ini = i;
    // Tested before the word branch, which would otherwise take the N as a name. `ini` stays on
    // the N, so the prefix remains in `bruto`, while `c` becomes the quote to enter the string
    // branch.
    if ((c == 'N' || c == 'n') && i + 1 < n && s[i + 1] == '\'') {
      t.unicode = true;
      ++i;
      c = '\'';
    }
    if (c == '\'') {
      ++i;
      std::string v;
      for (;;) {
        if (i >= n)
          Falhar(105, "Unclosed quotation mark after the character string '" + v + "'.", true);
        // A doubled quote stands for one and does not close the string: 'a''b' gives a'b, and ''
        // gives an empty text.
        if (s[i] == '\'') {
          if (i + 1 < n && s[i + 1] == '\'') {
            v += '\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        v += s[i++];
      }
      t.tipo = TipoToken::Texto;
      t.texto = v;
    } else if (c == '[' || c == '"') {
      // The closing character is escaped by doubling it, so [a]]b] gives the name a]b. The type
      // Nome keeps quoted reserved words from being read as keywords.
      char fecha = c == '[' ? ']' : '"';
      ++i;
      std::string v;
      for (;;) {
        if (i >= n) {
          Falhar(105, "Unclosed quotation mark after the character string '" + v + "'.", true);
        }
        if (s[i] == fecha) {
          if (i + 1 < n && s[i + 1] == fecha) {
            v += fecha;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        v += s[i++];
      }
      t.tipo = TipoToken::Nome;
      t.texto = v;
    } else if (std::isdigit(c) ||
               (c == '.' && i + 1 < n && std::isdigit((unsigned char)s[i + 1]))) {
      while (i < n && (std::isdigit((unsigned char)s[i]) || s[i] == '.')) ++i;
      if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        // `j` looks ahead and `i` moves only when a digit follows: 1e+5 is one number, but 1e is
        // the number 1 and the word e.
        size_t j = i + 1;
        if (j < n && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < n && std::isdigit((unsigned char)s[j])) {
          i = j;
          while (i < n && std::isdigit((unsigned char)s[i])) ++i;
        }
      }
      t.tipo = TipoToken::Numero;
      t.texto = s.substr(ini, i - ini);
    } else if (c == '@') {
      ++i;
      // Both signs of a name such as @@IDENTITY stay in the token's text.
      if (i < n && s[i] == '@') ++i;
      while (i < n && LetraDeNome(s[i])) ++i;
      t.tipo = TipoToken::Variavel;
      t.texto = s.substr(ini, i - ini);
    } else if (LetraDeNome(c)) {
      while (i < n && LetraDeNome(s[i])) ++i;
      t.tipo = TipoToken::Palavra;
      t.texto = s.substr(ini, i - ini);
    } else if (c == '?') {
      ++i;
      t.tipo = TipoToken::Marcador;
      t.texto = "?";
    } else {
      static const char* duplos[] = {"<=", ">=", "<>", "!=", "!<", "!>", "+=", "-=", "*=", "/="};
      t.tipo = TipoToken::Simbolo;
      t.texto = std::string(1, c);
      for (const char* d : duplos)
        if (i + 1 < n && s[i] == d[0] && s[i + 1] == d[1]) t.texto = d;
      // Advances by one or two characters, according to whether a pair matched.
      i += t.texto.size();
    }
    // The source as written, with quotes, prefix and doubled characters, where `texto` holds the
    // decoded value.
    t.bruto = s.substr(ini, i - ini);
    r.push_back(t);
  }
  r.push_back(fimDoLote(n));
  return r;
}

// Statements need no separator in T-SQL, so the boundary is found from the words. "SELECT 1 UPDATE
// t SET a = 1" gives the ranges [0, 2) and [2, 8). `t` must end with Fim, since its size less one
// is taken as the count.
std::vector<Instrucao> DividirInstrucoes(const std::vector<Token>& t) {
  std::vector<Instrucao> r;
  size_t n = t.size() - 1;  // without Fim
  size_t i = 0;
  while (i < n) {
    if (t[i].EhSimbolo(";")) {
      ++i;
      continue;
    }
    Instrucao ins;
    ins.inicio = i;
    std::string primeira = t[i].tipo == TipoToken::Palavra ? Chave(t[i].texto) : "";
    bool teveSet = false, teveValues = false, teveAcao = false;
    int prof = 0, casos = 0;
    // Stepping past the first token gives each statement at least one, so the outer loop always
    // advances, and makes t[i - 1] below valid.
    ++i;
    if (primeira == "WITH") {
      // A common table expression belongs to the statement after it.
      while (i < n && !(prof == 0 &&
                        (t[i].EhPalavra("SELECT") || t[i].EhPalavra("INSERT") ||
                         t[i].EhPalavra("UPDATE") || t[i].EhPalavra("DELETE")) &&
                        i > 0 && t[i - 1].EhSimbolo(")"))) {
        if (t[i].EhSimbolo("(")) ++prof;
        if (t[i].EhSimbolo(")")) --prof;
        ++i;
      }
      if (i < n) {
        // From here the verb rules the statement, so the SET of an UPDATE after a common table
        // expression is recognised as its own.
        primeira = Chave(t[i].texto);
        ++i;
      }
    }
    for (; i < n; ++i) {
      const Token& k = t[i];
      if (k.EhSimbolo("(")) ++prof;
      if (k.EhSimbolo(")")) --prof;
      if (k.EhSimbolo(";") && prof == 0) break;
      // Nothing inside parentheses ends a statement, which keeps subqueries whole.
      if (prof != 0 || k.tipo != TipoToken::Palavra) continue;
      if (k.EhPalavra("CASE")) ++casos;
      if (k.EhPalavra("END") && casos > 0) {
        --casos;
        continue;
      }
      // Once VALUES is seen, a SELECT starts a new statement: INSERT t VALUES (1) SELECT 2 is two,
      // while INSERT t SELECT 2 is one.
      if (k.EhPalavra("VALUES")) teveValues = true;
      if (k.EhPalavra("ADD") && primeira == "ALTER") teveAcao = true;
      std::string p = Chave(k.texto);
      if (!Iniciais().count(p)) continue;
      const Token& ant = t[i - 1];
      // Only the first SET belongs to the UPDATE; in UPDATE t SET a = 1 SET NOCOUNT ON the second
      // one opens a statement.
      if (p == "SET" && primeira == "UPDATE" && !teveSet) {
        teveSet = true;
        continue;
      }
      if (p == "SELECT" && (ant.EhPalavra("UNION") || ant.EhPalavra("ALL") ||
                            ant.EhPalavra("EXCEPT") || ant.EhPalavra("INTERSECT")))
        continue;
      if (p == "SELECT" && primeira == "INSERT" && !teveValues) continue;
      if (p == "EXEC" && primeira == "INSERT" && !teveValues) continue;
      // ALTER TABLE t DROP ... / ALTER TABLE t ALTER COLUMN ...: once per statement.
      if ((p == "ALTER" || p == "DROP") && primeira == "ALTER" && !teveAcao &&
          (p == "DROP" || t[i + 1].EhPalavra("COLUMN"))) {
        // A later DROP then starts its own statement, as in ALTER TABLE t DROP COLUMN c DROP TABLE
        // u. The look at t[i + 1] above stays in range because Fim follows the last token.
        teveAcao = true;
        continue;
      }
      // Hence a common table expression after another statement needs a semicolon before its WITH.
      if (p == "WITH" && primeira != "WITH") continue;  // table hints, index options
      if (p == "SET" && ant.EhPalavra("ON") && primeira == "ALTER") continue;
      if ((p == "DELETE" || p == "UPDATE") && ant.EhPalavra("ON") &&
          (primeira == "CREATE" || primeira == "ALTER"))
        continue;  // ON DELETE CASCADE
      if (p == "TRANSACTION" || p == "TRAN") continue;
      // IF @@ROWCOUNT = 0 ROLLBACK stays one statement. With another verb, such as DROP, the IF
      // ends at its condition and the verb opens the next range.
      if ((p == "BEGIN" || p == "COMMIT" || p == "ROLLBACK") && primeira == "IF") continue;
      break;
    }
    // `fim` is exclusive; when it rests on a semicolon, the top of the outer loop skips it.
    ins.fim = i;
    r.push_back(ins);
  }
  return r;
}

}  // namespace teste::tsql
