/*
 * Builds the version line and reports a wrong command line; the version is a build-time macro, "0"
 * when the build defines none.
 */
#include "platform/linha_comando.h"

#include <iostream>

#ifndef CONVERTE_VERSAO
#define CONVERTE_VERSAO "0"
#endif

namespace linha_comando {

const char* Versao() { return CONVERTE_VERSAO; }

std::string TextoVersao(const std::string& programa) {
  return programa + " (Converte) " + CONVERTE_VERSAO + "\n";
}

int ErroDeUso(const std::string& programa, const std::string& texto) {
  std::cerr << programa << ": " << texto << "\nUse --help para ver as opções.\n";
  return kSaidaUso;
}

}  // namespace linha_comando
