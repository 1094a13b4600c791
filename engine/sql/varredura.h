// The scanner under the lexer of the local SQL dialect (engine/sql/lexico.h),
// inline, for the lexer and for the readers that want the spans of the tokens
// without the tokens (the direct rewrite of engine/sql/reescrita.h).
// Private to engine/sql.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/sql/lexico.h"

namespace dao::local::varredura {

enum : uint8_t { kEspaco = 1, kInicioNome = 2, kParteNome = 4, kDigito = 8 };

// The character classes of the "C" locale, plus every byte of a UTF-8
// sequence as part of a name.
inline constexpr std::array<uint8_t, 256> kClasses = [] {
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

// Raise 3360 and 3075 (for `sql`), as Analisar does.
[[noreturn]] void Complexa();
[[noreturn]] void Aberto(const std::string& sql);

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

// The end of the token that begins at `i` (< sql.size()) and its type;
// raises 3075 on a literal or comment left open. Analisar passes `x`; a
// reader that wants only the spans passes none (and the depth of parentheses
// is then its own to mind).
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

// The `valor` of the string literal of `bytes` bytes at `texto` (quotes
// included, as Fim delimits it).
void ValorDoTexto(const char* texto, size_t bytes, std::string& valor);

}  // namespace dao::local::varredura
