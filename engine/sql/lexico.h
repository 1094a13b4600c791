// The lexer of the local SQL dialect.
//
// Splits a statement into tokens without losing a byte: joining the `texto`
// of every token gives back the input. Strings may be written between
// apostrophes or double quotes, the quote doubled inside; names may be put
// between brackets; dates between # signs; comments run from "--" to the end
// of the line or between "/*" and "*/".
#pragma once

#include <string>
#include <vector>

namespace dao::local {

enum class TipoToken {
  Espaco,  // blanks, tabs, line breaks
  Comentario,
  Palavra,    // a bare name or keyword
  Colchetes,  // [a name]
  Texto,      // 'text' or "text"
  Numero,     // 12, 1.5, 1e3, &H1F is not supported
  Data,       // #15/07/2026#
  Simbolo,    // operators and punctuation: ( ) , ; . = <> <= >= < > + - * / \ & ^ ?
};

struct Token {
  TipoToken tipo;
  std::string texto;  // as written
  std::string valor;  // strings: the text without quotes and doubled quotes;
                      // brackets: the name; dates: what stands between the #;
                      // words and symbols: the text in upper case
};

// Parentheses nested deeper than this make a statement too complex.
inline constexpr int kProfundidadeMaxima = 200;

// Raises plataforma::Erro 3075 on a string, bracket, date or comment left
// open, and 3360 on parentheses nested deeper than kProfundidadeMaxima.
std::vector<Token> Analisar(const std::string& sql);

// Tokens without blanks and comments.
std::vector<Token> SemEspacos(const std::vector<Token>& tokens);

// The name of the one table of a plain SELECT over a single table (no
// grouping, joins, unions, DISTINCT, aggregates or INTO), as written without
// brackets; "" for any other statement. `t` holds no blank tokens.
std::string TabelaUnicaDoSelect(const std::vector<Token>& t);

}  // namespace dao::local
