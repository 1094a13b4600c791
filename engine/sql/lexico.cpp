/*
 * Splits a statement into typed tokens and picks out the table of a plain SELECT. Analisar walks
 * the text once: the scanner Fim gives the end and type of each token, and Analisar copies its
 * text and, where the scanner asks for it, an upper-case value. TabelaUnicaDoSelect compares
 * neighbours by position, so it needs a list without blanks, such as SemEspacos returns.
 */
#include "engine/sql/lexico.h"

#include "engine/dao.h"
#include "engine/sql/varredura.h"

namespace dao::local {

namespace varredura {

void Complexa() { LevantarErroMotor(kErroConsultaComplexa); }

void Aberto(const std::string& sql) { LevantarErroMotor(kErroSintaxeExpressao, {sql}); }

// `texto` spans both outer quotes, so `bytes` is at least 2. Each pass copies up to and including
// a quote, then skips its twin: 'it''s' appends it' and then s, which gives it's.
void ValorDoTexto(const char* texto, size_t bytes, std::string& valor) {
  const char aspa = texto[0];
  const char* p = texto + 1;
  const char* fim = texto + bytes - 1;
  valor.clear();
  while (p < fim) {
    const char* q = static_cast<const char*>(std::memchr(p, aspa, static_cast<size_t>(fim - p)));
    if (!q) {
      valor.append(p, fim);
      break;
    }
    // Inside a closed literal a quote is always the first of a doubled pair.
    valor.append(p, q + 1);
    p = q + 2;
  }
}

}  // namespace varredura

using varredura::Extras;
using varredura::Fim;

std::vector<Token> Analisar(const std::string& sql) {
  std::vector<Token> r;
  const char* s = sql.data();
  const size_t n = sql.size();
  r.reserve(n / 3 + 1);
  size_t i = 0;
  Extras x{nullptr, false, 0};
  while (i < n) {
    const size_t ini = i;
    Token& t = r.emplace_back();
    // The reserve is an estimate and emplace_back may move the tokens, so `t` and this pointer
    // hold for one turn and are set again for each token.
    x.valor = &t.valor;
    x.maiusculas = false;
    i = Fim(sql, ini, t.tipo, &x);
    // Most tokens are one byte (a blank, a comma, a parenthesis).
    if (i - ini == 1) {
      const char c = s[ini];
      t.texto.push_back(c);
      if (x.maiusculas)
        t.valor.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    } else {
      t.texto.assign(s + ini, i - ini);
      if (x.maiusculas) {
        t.valor = t.texto;
        for (char& k : t.valor)
          if (k >= 'a' && k <= 'z') k = static_cast<char>(k - 'a' + 'A');
      }
    }
  }
  return r;
}

std::vector<Token> SemEspacos(const std::vector<Token>& tokens) {
  std::vector<Token> r;
  r.reserve(tokens.size());
  for (const Token& t : tokens)
    if (t.tipo != TipoToken::Espaco && t.tipo != TipoToken::Comentario) r.push_back(t);
  return r;
}

std::string TabelaUnicaDoSelect(const std::vector<Token>& t) {
  if (t.empty() || t[0].tipo != TipoToken::Palavra || t[0].valor != "SELECT") return "";
  int prof = 0;
  size_t from = 0;
  for (size_t k = 0; k < t.size(); ++k) {
    const Token& x = t[k];
    if (x.tipo == TipoToken::Simbolo) {
      if (x.valor == "(")
        ++prof;
      else if (x.valor == ")")
        --prof;
      continue;
    }
    if (x.tipo != TipoToken::Palavra) continue;
    static const char* kNao[] = {"DISTINCT", "DISTINCTROW", "GROUP", "UNION", "JOIN",     "HAVING",
                                 "COUNT",    "SUM",         "AVG",   "MIN",   "MAX",      "FIRST",
                                 "LAST",     "STDEV",       "VAR",   "INTO",  "TRANSFORM"};
    for (const char* n : kNao)
      if (x.valor == n) return "";
    // A FROM inside parentheses is passed over, while the words above are refused at any depth.
    // Position 0 holds SELECT, so 0 can mean that no FROM was found yet.
    if (prof == 0 && x.valor == "FROM") {
      if (from) return "";
      from = k;
    }
  }
  if (!from || from + 1 >= t.size()) return "";
  const Token& n = t[from + 1];
  if (n.tipo != TipoToken::Palavra && n.tipo != TipoToken::Colchetes) return "";
  if (from + 2 < t.size()) {
    const Token& d = t[from + 2];
    // A comma or an alias after the name is refused here: FROM t, u returns "".
    if (!(d.valor == "WHERE" || d.valor == "ORDER" || d.valor == ";")) return "";
  }
  return n.tipo == TipoToken::Palavra ? n.texto : n.valor;
}

}  // namespace dao::local
