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

}  // namespace

std::vector<Token> Analisar(const std::string& sql) {
  std::vector<Token> r;
  const char* s = sql.data();
  const size_t n = sql.size();
  r.reserve(n / 3 + 1);
  size_t i = 0;
  int profundidade = 0;
  while (i < n) {
    const char c = s[i];
    const size_t ini = i;
    Token& t = r.emplace_back();
    t.tipo = TipoToken::Simbolo;
    bool maiusculas = false;
    if (Classe(c, kEspaco)) {
      while (i < n && Classe(s[i], kEspaco)) ++i;
      t.tipo = TipoToken::Espaco;
    } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
      while (i < n && s[i] != '\n') ++i;
      t.tipo = TipoToken::Comentario;
    } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      size_t f = sql.find("*/", i + 2);
      if (f == std::string::npos) Aberto(sql);
      i = f + 2;
      t.tipo = TipoToken::Comentario;
    } else if (c == '\'' || c == '"') {
      t.tipo = TipoToken::Texto;
      ++i;
      for (;;) {
        const void* q = i < n ? std::memchr(s + i, c, n - i) : nullptr;
        if (!q) Aberto(sql);
        size_t f = static_cast<size_t>(static_cast<const char*>(q) - s);
        t.valor.append(s + i, f - i);
        if (f + 1 < n && s[f + 1] == c) {
          t.valor += c;
          i = f + 2;
          continue;
        }
        i = f + 1;
        break;
      }
    } else if (c == '[') {
      size_t f = sql.find(']', i + 1);
      if (f == std::string::npos) Aberto(sql);
      t.tipo = TipoToken::Colchetes;
      t.valor.assign(s + i + 1, f - i - 1);
      i = f + 1;
    } else if (c == '#') {
      size_t f = sql.find('#', i + 1);
      if (f == std::string::npos) Aberto(sql);
      t.tipo = TipoToken::Data;
      t.valor.assign(s + i + 1, f - i - 1);
      i = f + 1;
    } else if (Classe(c, kDigito) || (c == '.' && i + 1 < n && Classe(s[i + 1], kDigito))) {
      t.tipo = TipoToken::Numero;
      maiusculas = true;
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
    } else if (Classe(c, kInicioNome)) {
      t.tipo = TipoToken::Palavra;
      maiusculas = true;
      while (i < n && Classe(s[i], kParteNome)) ++i;
    } else {
      maiusculas = true;
      ++i;
      // Every reader of the tokens (the rewrite, the translation to T-SQL,
      // SQLite's parser) descends one level per parenthesis: past a fixed
      // depth the statement is refused here instead of running out of stack.
      if (c == '(' && ++profundidade > kProfundidadeMaxima) Complexa();
      if (c == ')' && profundidade > 0) --profundidade;
      if (i < n) {
        char d = s[i];
        if ((c == '<' && (d == '>' || d == '=')) || (c == '>' && d == '=') ||
            (c == '!' && d == '=') || (c == '|' && d == '|'))
          ++i;
      }
    }
    t.texto.assign(s + ini, i - ini);
    if (maiusculas) {
      t.valor = t.texto;
      for (char& k : t.valor)
        if (k >= 'a' && k <= 'z') k = static_cast<char>(k - 'a' + 'A');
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
