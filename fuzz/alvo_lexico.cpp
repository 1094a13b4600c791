// The lexer and the rewrite of the local dialect on any text. The lexer must
// give back every byte of its input in its tokens; the rewrite may refuse a
// statement only with an engine error.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/sql/lexico.h"
#include "engine/sql/reescrita.h"
#include "platform/erro.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  const std::string sql(reinterpret_cast<const char*>(dados), tamanho);
  std::vector<dao::local::Token> tokens;
  try {
    tokens = dao::local::Analisar(sql);
  } catch (const plataforma::Erro&) {
    return 0;
  }
  std::string junto;
  for (const dao::local::Token& t : tokens) junto += t.texto;
  if (junto != sql) std::abort();
  try {
    dao::local::Reescrever(tokens);
  } catch (const plataforma::Erro&) {
  }
  return 0;
}
