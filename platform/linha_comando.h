// What every program of Converte says on its command line in the same words:
// its version (--version) and a wrong option (exit status 2).
#pragma once

#include <string>

namespace linha_comando {

// The exit status of a wrong command line, the same in every program.
inline constexpr int kSaidaUso = 2;

// "PROGRAMA (Converte) VERSÃO", the line of --version.
std::string TextoVersao(const std::string& programa);

// The version of the programs, as the build names it.
const char* Versao();

// Writes "PROGRAMA: TEXTO" and the hint to --help on standard error and
// returns kSaidaUso, for `return linha_comando::ErroDeUso(...)`.
int ErroDeUso(const std::string& programa, const std::string& texto);

}  // namespace linha_comando
