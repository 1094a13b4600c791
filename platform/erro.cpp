#include "platform/erro.h"

#include <new>

namespace plataforma {

Erro::Erro(int32_t numero, std::string descricao, std::string origem)
    : std::runtime_error(descricao),
      Numero(numero),
      Descricao(std::move(descricao)),
      Origem(std::move(origem)) {}

std::string TextoErroPadrao(int32_t numero) {
  struct Caso {
    int32_t numero;
    const char* texto;
  };
  static const Caso kTextos[] = {
      {3, "Return without GoSub"},
      {5, "Invalid procedure call or argument"},
      {6, "Overflow"},
      {7, "Out of memory"},
      {9, "Subscript out of range"},
      {11, "Division by zero"},
      {13, "Type mismatch"},
      {51, "Internal error"},
      {52, "Bad file name or number"},
      {53, "File not found"},
      {55, "File already open"},
      {57, "Device I/O error"},
      {58, "File already exists"},
      {61, "Disk full"},
      {62, "Input past end of file"},
      {67, "Too many files"},
      {68, "Device unavailable"},
      {70, "Permission denied"},
      {71, "Disk not ready"},
      {75, "Path/File access error"},
      {76, "Path not found"},
      {91, "Object variable or With block variable not set"},
      {94, "Invalid use of Null"},
  };
  for (const Caso& c : kTextos) {
    if (c.numero == numero) return c.texto;
  }
  return "Application-defined or object-defined error";
}

void LevantarErroPadrao(int32_t numero, const std::string& origem) {
  throw Erro(numero, TextoErroPadrao(numero), origem);
}

void Levantar(int32_t numero, const std::string& descricao, const std::string& origem) {
  throw Erro(numero, descricao, origem);
}

Erro ErroDaExcecaoAtual() {
  try {
    throw;
  } catch (const Erro& e) {
    return e;
  } catch (const std::bad_alloc&) {
    return Erro(kSemMemoria, TextoErroPadrao(kSemMemoria));
  } catch (const std::exception& e) {
    return Erro(51, std::string(TextoErroPadrao(51)) + ": " + e.what());
  }
}

}  // namespace plataforma
