// The safety files that update runs leave in their folder, kept in bounds.
//
// A run on a local database leaves a copy of it beside it, and every run a
// file of the products' previous values:
//
//   | kind            | names                                                  |
//   |-----------------|--------------------------------------------------------|
//   | database copy   | "<name> - copia AAAA-MM-DD HH-MM-SS[ (n)]<extension>"  |
//   |                 | of the database file "<name><extension>"               |
//   | previous values | "Estoque de ST - valores anteriores.csv" (the newest), |
//   |                 | "Estoque de ST - valores anteriores AAAA-MM-DD         |
//   |                 | HH-MM-SS[ (n)].csv" (earlier runs, moved aside)        |
//
// Only names of exactly these forms count; nothing else in the folder is
// touched. Their age is the date and time in the name (" (n)" after the same
// stamp is newer), so the order does not depend on the files' times.
#pragma once

#include <string>
#include <vector>

namespace retencao {

struct Resultado {
  std::vector<std::string> Removidos;  // paths removed
  std::vector<std::string> Falhas;     // "<path>: <reason>" for each one that could not be
};

// Removes, in the folder of `banco` (the database file's path), the oldest
// copies of that database beyond the newest `manter`, and the same for the
// files of previous values. `manter` 0 removes nothing.
Resultado Aplicar(const std::string& banco, int manter);

}  // namespace retencao
