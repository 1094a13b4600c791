// A consistent copy of an open local database file, taken through the engine.
#pragma once

#include <string>

#include "engine/dao.h"

namespace dao {

// Copies the whole database `banco` (an open database of the embedded engine)
// to the new file `destino`, as one consistent snapshot, while this and other
// connections keep the file open. The copy is the same kind of file: it keeps
// the password verifier, the definitions and the saved queries, and opens
// with the same password. It is written under a temporary name beside
// `destino` and renamed when complete, so `destino` never holds a partial
// copy. Raises plataforma::Erro: 58 when `destino` exists (it is never
// replaced), 3251 when `banco` is not a database of the embedded engine,
// 3420 when it is closed, 75 when the copy cannot be written.
void CopiarBancoParaArquivo(const DatabasePtr& banco, const std::string& destino);

}  // namespace dao
