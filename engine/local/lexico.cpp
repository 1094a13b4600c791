#include "engine/local/lexico.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "engine/dao.h"

namespace dao::local {

namespace {

enum : uint8_t { kEspaco = 1, kInicioNome = 2, kParteNome = 4, kDigito = 8 };

// The character classes of the "C" locale, plus every byte of a UTF-8
// sequence as part of a name.
constexpr std::array<uint8_t, 256> kClasses = [] {
  std::array<uint8_t, 256> c{};
  for (int b : {' ', '\t', '\n', '\v', '\f', '\r'}) c[static_cast<size_t>(b)] = kEspaco;
  for (int b = 'a'; b <= 'z'; ++b) c[static_cast<size_t>(b)] = kInicioNome | kParteNome;
  for (int b = 'A'; b <= 'Z'; ++b) c[static_cast<size_t>(b)] = kInicioNome | kParteNome;
  for (int b = 0x80; b <= 0xFF; ++b) c[static_cast<size_t>(b)] = kInicioNome | kParteNome;
  c['_'] = kInicioNome | kParteNome;
  c['$'] = kParteNome;
  for (int b = '0'; b <= '9'; ++b) c[static_cast<size_t>(b)] = kParteNome | kDigito;
  return c;
}();

inline bool Classe(char c, uint8_t k) { return kClasses[static_cast<unsigned char>(c)] & k; }

[[noreturn]] void Complexa() { LevantarErroMotor(kErroConsultaComplexa); }

[[noreturn]] void Aberto(const std::string& sql) {
  LevantarErroMotor(kErroSintaxeExpressao, {sql});
}

// The end of the string literal that opens at `i`; with `valor`, its value
// appended there on the way.
[[gnu::always_inline]] inline size_t FimDoTexto(const std::string& sql, size_t i,
                                                std::string* valor) {
  const char* s = sql.data();
  const size_t n = sql.size();
  const char c = s[i];
  ++i;
  for (;;) {
    const void* q = i < n ? std::memchr(s + i, c, n - i) : nullptr;
    if (!q) Aberto(sql);
    size_t f = static_cast<size_t>(static_cast<const char*>(q) - s);
    if (valor) valor->append(s + i, f - i);
    if (f + 1 < n && s[f + 1] == c) {
      if (valor) *valor += c;
      i = f + 2;
      continue;
    }
    return f + 1;
  }
}

// What Analisar keeps of a token beyond its span: the value, whether it is
// the text in upper case, and the depth of parentheses so far.
struct Extras {
  std::string* valor;
  bool maiusculas;
  int profundidade;
};

// The scanner, inlined into Analisar's loop, which passes `x` (FimDoToken
// passes none).
[[gnu::always_inline]] inline size_t Fim(const std::string& sql, size_t i, TipoToken& tipo,
                                         Extras* x) {
  const char* s = sql.data();
  const size_t n = sql.size();
  const char c = s[i];
  if (Classe(c, kEspaco)) {
    while (i < n && Classe(s[i], kEspaco)) ++i;
    tipo = TipoToken::Espaco;
    return i;
  }
  if (c == '-' && i + 1 < n && s[i + 1] == '-') {
    const void* f = std::memchr(s + i, '\n', n - i);
    tipo = TipoToken::Comentario;
    return f ? static_cast<size_t>(static_cast<const char*>(f) - s) : n;
  }
  if (c == '/' && i + 1 < n && s[i + 1] == '*') {
    size_t f = sql.find("*/", i + 2);
    if (f == std::string::npos) Aberto(sql);
    tipo = TipoToken::Comentario;
    return f + 2;
  }
  if (c == '\'' || c == '"') {
    tipo = TipoToken::Texto;
    return FimDoTexto(sql, i, x ? x->valor : nullptr);
  }
  if (c == '[' || c == '#') {
    const void* q = i + 1 < n ? std::memchr(s + i + 1, c == '[' ? ']' : '#', n - i - 1) : nullptr;
    if (!q) Aberto(sql);
    tipo = c == '[' ? TipoToken::Colchetes : TipoToken::Data;
    const size_t f = static_cast<size_t>(static_cast<const char*>(q) - s);
    if (x) x->valor->assign(s + i + 1, f - i - 1);
    return f + 1;
  }
  if (x) x->maiusculas = true;
  if (Classe(c, kDigito) || (c == '.' && i + 1 < n && Classe(s[i + 1], kDigito))) {
    tipo = TipoToken::Numero;
    while (i < n && Classe(s[i], kDigito)) ++i;
    if (i < n && s[i] == '.') {
      ++i;
      while (i < n && Classe(s[i], kDigito)) ++i;
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
      size_t j = i + 1;
      if (j < n && (s[j] == '+' || s[j] == '-')) ++j;
      if (j < n && Classe(s[j], kDigito)) {
        i = j;
        while (i < n && Classe(s[i], kDigito)) ++i;
      }
    }
    return i;
  }
  if (Classe(c, kInicioNome)) {
    tipo = TipoToken::Palavra;
    while (i < n && Classe(s[i], kParteNome)) ++i;
    return i;
  }
  tipo = TipoToken::Simbolo;
  ++i;
  if (x) {
    // Every reader of the tokens (the rewrite, the translation to T-SQL,
    // SQLite's parser) descends one level per parenthesis: past a fixed
    // depth the statement is refused here instead of running out of stack.
    if (c == '(' && ++x->profundidade > kProfundidadeMaxima) Complexa();
    if (c == ')' && x->profundidade > 0) --x->profundidade;
  }
  if (i < n) {
    char d = s[i];
    if ((c == '<' && (d == '>' || d == '=')) || (c == '>' && d == '=') || (c == '!' && d == '=') ||
        (c == '|' && d == '|'))
      ++i;
  }
  return i;
}

}  // namespace

size_t FimDoToken(const std::string& sql, size_t i, TipoToken& tipo) {
  return Fim(sql, i, tipo, nullptr);
}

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
    if (!(d.valor == "WHERE" || d.valor == "ORDER" || d.valor == ";")) return "";
  }
  return n.tipo == TipoToken::Palavra ? n.texto : n.valor;
}

}  // namespace dao::local
