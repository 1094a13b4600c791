// The lexer of the T-SQL test server.
//
// Splits a batch into tokens: words (keywords and plain names), quoted names
// ([x], "x"), string literals ('x', N'x', with '' inside), numbers, variables
// (@x, @@x), "?" markers and operators. Comments (-- and /* */) and blanks are
// dropped. A batch is then cut into statements at the words that begin one.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace teste::tsql {

enum class TipoToken { Palavra, Nome, Texto, Numero, Variavel, Marcador, Simbolo, Fim };

struct Token {
  TipoToken tipo = TipoToken::Fim;
  std::string texto;     // the word, the name or literal without quotes, the symbol
  std::string bruto;     // as written in the batch
  bool unicode = false;  // N'...'
  size_t posicao = 0;

  bool EhPalavra(const char* p) const;  // a word equal to `p` without regard to case
  bool EhSimbolo(const char* s) const { return tipo == TipoToken::Simbolo && texto == s; }
  // A plain word or a quoted name.
  bool EhNome() const { return tipo == TipoToken::Palavra || tipo == TipoToken::Nome; }
};

// The tokens of `lote`, ending with one token Fim. An unclosed string, name or
// comment raises ErroTSQL 105/102 (see servidor_tsql_interno.h).
std::vector<Token> Tokenizar(const std::string& lote);

// The statements of a batch: token ranges [inicio, fim) into `tokens`.
struct Instrucao {
  size_t inicio = 0;
  size_t fim = 0;
};
std::vector<Instrucao> DividirInstrucoes(const std::vector<Token>& tokens);

// True for the reserved words that SQL Server reports as "the keyword 'X'".
bool EhReservada(const std::string& palavra);

}  // namespace teste::tsql
