// The Access (Jet 4) file as a storage of the engine (engine/armazenamento):
// the file is read and updated by engine/jet, and each of its user tables is
// a virtual table of an in-memory SQLite connection, so that the engine's SQL
// (its rewrite, functions, recordsets) runs over it as over our own file.
//
// What the virtual tables do:
// - A scan reads the rows in the file's order. An equality on a column
//   (`CEST = '...'`, `CODIGO IN (...)`) is served from an index the table
//   keeps in memory: built by one scan at its first use, it gives the rows
//   of a value in the same order as a scan, so that a statement returns the
//   same rows in the same order with or without it. An equality on the
//   rowid reads one row. The rowid of a row is its address in the file
//   (page * 256 + slot), which never changes.
// - UPDATE changes the rows in place through the Jet writer; the statement's
//   rows, and every statement of a transaction, reach the file together
//   (jet::Banco's transaction), so that a kill leaves each statement or
//   transaction whole or untouched. Savepoints are the writer's marks.
//   INSERT and DELETE are refused (the engine refuses them earlier, from
//   Pode()).
// - The catalogue is the file's: tables and their columns (types and sizes
//   as the engine's codes, the AllowZeroLength, Required and DefaultValue
//   properties), indexes, and the ODBC links of a front-end (MSysObjects
//   type 4, served by the engine as links).
//
// Private to engine/: the factory registers the kind.
#pragma once

#include "engine/armazenamento/armazenamento.h"

namespace dao::local {

// The kind: recognises Jet and ACE files by their header (Jet 3 and ACE are
// then refused by the open, naming their format).
TipoArmazenamento TipoArmazenamentoJet();

}  // namespace dao::local
