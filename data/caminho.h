// Paths of the data layer's own files.
#pragma once

#include <string>

#include "platform/plataforma.h"

namespace dados {

// A relative path taken in the platform's current folder; an absolute or
// empty one as it is.
inline std::string NaPastaAtual(const std::string& caminho) {
  if (caminho.empty() || caminho.front() == '/') return caminho;
  return plataforma::Atual().PastaAtual() + "/" + caminho;
}

}  // namespace dados
