#include "engine/local/lexico.h"

#include <cctype>

#include "engine/dao.h"

namespace dao::local {

namespace {

bool InicioDeNome(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool ParteDeNome(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80; }

std::string Maiusculas(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

[[noreturn]] void Aberto(const std::string& sql) {
  LevantarErroMotor(3075, "Syntax error in query expression '" + sql + "'.");
}

}  // namespace

std::vector<Token> Analisar(const std::string& sql) {
  std::vector<Token> r;
  size_t i = 0, n = sql.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(sql[i]);
    size_t ini = i;
    Token t{TipoToken::Simbolo, "", ""};
    if (std::isspace(c)) {
      while (i < n && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
      t.tipo = TipoToken::Espaco;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      while (i < n && sql[i] != '\n') ++i;
      t.tipo = TipoToken::Comentario;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      size_t f = sql.find("*/", i + 2);
      if (f == std::string::npos) Aberto(sql);
      i = f + 2;
      t.tipo = TipoToken::Comentario;
    } else if (c == '\'' || c == '"') {
      t.tipo = TipoToken::Texto;
      ++i;
      for (;;) {
        if (i >= n) Aberto(sql);
        if (sql[i] == static_cast<char>(c)) {
          if (i + 1 < n && sql[i + 1] == static_cast<char>(c)) {
            t.valor += static_cast<char>(c);
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        t.valor += sql[i++];
      }
    } else if (c == '[') {
      size_t f = sql.find(']', i + 1);
      if (f == std::string::npos) Aberto(sql);
      t.tipo = TipoToken::Colchetes;
      t.valor = sql.substr(i + 1, f - i - 1);
      i = f + 1;
    } else if (c == '#') {
      size_t f = sql.find('#', i + 1);
      if (f == std::string::npos) Aberto(sql);
      t.tipo = TipoToken::Data;
      t.valor = sql.substr(i + 1, f - i - 1);
      i = f + 1;
    } else if (std::isdigit(c) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(sql[i + 1])))) {
      t.tipo = TipoToken::Numero;
      while (i < n && std::isdigit(static_cast<unsigned char>(sql[i]))) ++i;
      if (i < n && sql[i] == '.') {
        ++i;
        while (i < n && std::isdigit(static_cast<unsigned char>(sql[i]))) ++i;
      }
      if (i < n && (sql[i] == 'e' || sql[i] == 'E')) {
        size_t j = i + 1;
        if (j < n && (sql[j] == '+' || sql[j] == '-')) ++j;
        if (j < n && std::isdigit(static_cast<unsigned char>(sql[j]))) {
          i = j;
          while (i < n && std::isdigit(static_cast<unsigned char>(sql[i]))) ++i;
        }
      }
    } else if (InicioDeNome(c)) {
      t.tipo = TipoToken::Palavra;
      while (i < n && ParteDeNome(static_cast<unsigned char>(sql[i]))) ++i;
    } else {
      t.tipo = TipoToken::Simbolo;
      ++i;
      if (i < n) {
        char d = sql[i];
        if ((c == '<' && (d == '>' || d == '=')) || (c == '>' && d == '=') ||
            (c == '!' && d == '=') || (c == '|' && d == '|'))
          ++i;
      }
    }
    t.texto = sql.substr(ini, i - ini);
    if (t.tipo == TipoToken::Palavra || t.tipo == TipoToken::Simbolo || t.tipo == TipoToken::Numero)
      t.valor = Maiusculas(t.texto);
    r.push_back(std::move(t));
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

}  // namespace dao::local
