// Paths of the data layer's own files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/plataforma.h"

namespace dados {

// A relative path taken in the platform's current folder; an absolute or
// empty one as it is.
inline std::string NaPastaAtual(const std::string& caminho) {
  if (caminho.empty() || caminho.front() == '/') return caminho;
  return plataforma::Atual().PastaAtual() + "/" + caminho;
}

// The file name of the private copy of the shared front-end `compartilhado`:
// its own file name with, before the extension, 16 hex digits of a hash of its
// full path ("Brisvel-0123456789abcdef.mdb"). Two stores' front-ends of the
// same name then never share one copy, while one front-end always finds its
// own again, however its path is written (relative, "..", a symbolic link).
inline std::string NomeDaCopiaPrivada(const std::string& compartilhado) {
  std::error_code erro;
  const std::filesystem::path absoluto = std::filesystem::absolute(NaPastaAtual(compartilhado));
  std::filesystem::path real = std::filesystem::weakly_canonical(absoluto, erro);
  if (erro) real = absoluto.lexically_normal();
  // FNV-1a, 64 bits: the same path gives the same name in every build.
  uint64_t h = 14695981039346656037ull;
  for (const unsigned char c : real.string()) {
    h ^= c;
    h *= 1099511628211ull;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string marca(16, '0');
  for (int i = 15; i >= 0; --i, h >>= 4) marca[static_cast<size_t>(i)] = kHex[h & 0xF];
  const size_t barra = compartilhado.find_last_of('/');
  const std::string nome =
      barra == std::string::npos ? compartilhado : compartilhado.substr(barra + 1);
  const size_t ponto = nome.rfind('.');
  if (ponto == std::string::npos || ponto == 0) return nome + "-" + marca;
  return nome.substr(0, ponto) + "-" + marca + nome.substr(ponto);
}

}  // namespace dados
