// The log of file operations that the recorder (tools/gravador) writes and
// the power-cut series (tools/corte-energia) replays, one record per
// operation in the order the operations took effect.
//
// A record: kind (1 byte), path (u16 length, bytes), [second path], offset
// (i64), length (u32), bytes; little-endian as the machine writes it.
#pragma once

#include <cstdint>

namespace gravacao {

enum Tipo : uint8_t {
  kCriar = 1,
  kTruncar = 2,
  kGravar = 3,
  kSincronizar = 4,
  kRenomear = 5,
  kVincular = 6,
  kRemover = 7,
};

// Renames and links carry the second path.
inline bool TemSegundoCaminho(Tipo t) { return t == kRenomear || t == kVincular; }

}  // namespace gravacao
