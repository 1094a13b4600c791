#pragma once

// Index keys of a Jet 4 file: the bytes an index entry holds for a row's
// values, before its row pointer. Entries sort by their bytes, so each
// column is written in an order-preserving form:
//
//   | column            | bytes after the flag (ascending)                  |
//   |-------------------|---------------------------------------------------|
//   | null              | none; the flag is 0x00 (0xFF descending)          |
//   | Yes/No            | 0x00 yes, 0xFF no (never null)                    |
//   | Byte              | the byte                                          |
//   | Integer, Long,    | big-endian, sign bit flipped                      |
//   | Currency          |                                                   |
//   | Single, Double,   | big-endian; positive: sign bit flipped; negative: |
//   | Date/Time         | every bit flipped                                 |
//   | Decimal           | 0xFF (0x00 negative), then the 16-byte magnitude  |
//   |                   | big-endian (flipped when negative)                |
//   | Binary, GUID      | 8-byte groups, each followed by 0x09; the last    |
//   |                   | zero-padded and followed by its length            |
//   | Text              | the General sort order's codes (chave.cpp), 0x00  |
//
// Each column starts with a flag, 0x7F ascending and 0x80 descending, and a
// descending column has its bytes flipped (text: its codes and a 0x00, then
// a last 0x00 unflipped). A multi-column key is its columns one after the
// other.
//
// Text keys follow Access's "General" sort order (1033, version 0), the
// order of every Jet 4 file the product updates; a text column in another
// order, and memo or OLE columns, give no key here (ChaveSuportada).
//
// Functions here are pure; the code table is built once, on first use, and
// is safe to share between threads.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/jet/indice_definicao.h"

namespace jet {

// A column's value as the row stores it: the fixed or variable bytes (text
// in UCS-2 or compressed). A Yes/No column is never null: `nulo` false and
// one byte, 1 yes and 0 no (a null Yes/No reads as no).
struct ValorJet {
  bool nulo = true;
  std::string bytes;

  static ValorJet Nulo() { return {}; }
  static ValorJet De(std::string b) { return {false, std::move(b)}; }
  static ValorJet Booleano(bool v) { return {false, std::string(1, v ? '\1' : '\0')}; }
};

// True when keys of `coluna` can be made here; otherwise fills `motivo`
// (a text for the user) when given.
bool ChaveSuportada(const ColunaJet& coluna, std::string* motivo = nullptr);

// The bytes of one column of a key, flag included. Raises
// EstruturaDanificada when the value's size does not fit the type.
std::string ChaveDaColuna(const ColunaJet& coluna, bool ascendente, const ValorJet& valor);

// The key of `indice` for a row whose values are `valores`, one per column of
// `def.colunas`, in that order.
std::string ChaveDoIndice(const DefinicaoIndices& def, const IndiceReal& indice,
                          const std::vector<ValorJet>& valores);

// False when the index leaves the row out: an ignore-nulls index whose key
// columns are all null.
bool IndiceTemEntrada(const DefinicaoIndices& def, const IndiceReal& indice,
                      const std::vector<ValorJet>& valores);

// The codes of a text in the General sort order (without the flag):
// ascending or descending, terminator included.
std::string ChaveTextoGeral(std::u16string_view texto, bool ascendente);

}  // namespace jet
