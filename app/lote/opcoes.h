// The command line of converte-lote, read apart from doing anything with it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lote {

struct Opcoes {
  bool ajuda = false;               // --help (or -h): show the help and do nothing else
  bool versao = false;              // --version: show the version and do nothing else
  std::string pasta;                // --pasta; empty: the current folder
  std::vector<std::string> marcar;  // each --marcar, in order (repeats kept)
  bool todos = false;
  bool industria = false;  // --cfop-industria
  bool sim = false;
  bool previa = false;
  bool semCopia = false;
  std::string desfazer;  // --desfazer's file, as given
  std::string lista;     // --lista's file, as given
  bool exportarLista = false;
};

// The options, or the reason they cannot be used (the text after
// "converte-lote: " of the usage error, which exits with 2).
struct LeituraOpcoes {
  std::optional<Opcoes> opcoes;
  std::string erro;
};

// Reads the arguments after the program's name, from left to right: --help
// and --version end the reading there (what follows is not looked at), and so does the
// first argument that is not understood. Options that cannot go together are
// refused once all are read.
LeituraOpcoes LerOpcoes(const std::vector<std::string>& argumentos);

}  // namespace lote
