// What the VFS shims of the engine and of its tests have in common: the file
// calls a shim does not take, passed to the file of the VFS under it. Private
// to engine/arquivo and the test support.
#pragma once

#include <sqlite3.h>

namespace dao::local {

// How a shim's file begins: SQLite's part, then the file of the VFS under it.
struct ArquivoRepassado {
  sqlite3_file base;
  sqlite3_file* real;
};

// The methods of a shim's file over a base file whose methods are of version
// `versao`: those set in `proprios`, and for every other one the base file's
// own, so that SQLite sees the same abilities (shared memory, memory mapping)
// as without the shim.
sqlite3_io_methods MetodosRepassados(int versao, const sqlite3_io_methods& proprios);

// A shim VFS: SQLite's part, then how it finds, at each call, the VFS under it.
struct VfsRepassado {
  sqlite3_vfs vfs;
  sqlite3_vfs* (*base)(sqlite3_vfs* proprio);
};

// Fills in every call of `v` but xOpen (the shim's own) with the call of the
// VFS under it, version 2, of the name and file size given.
void RepassarVfs(VfsRepassado& v, const char* nome, int tamanhoArquivo,
                 int (*abrir)(sqlite3_vfs*, const char*, sqlite3_file*, int, int*));

}  // namespace dao::local
