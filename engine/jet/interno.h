// What the parts of the Jet library share: little-endian reads, the table
// definition reader, the row layout and the cell codec, usage maps. Private
// to engine/jet.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/jet/jet.h"
#include "engine/jet/paginas.h"

namespace jet::interno {

inline uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t U32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline void P16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void P32(uint8_t* p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}

// A row pointer as the file keeps it: the row in the low byte, the page in
// the three above.
inline Endereco DePonteiro(uint32_t v) { return {v >> 8, static_cast<uint8_t>(v & 0xFF)}; }
inline uint32_t Ponteiro(Endereco e) { return e.pagina << 8 | e.linha; }

// Data-page slot flags.
inline constexpr uint16_t kExcluida = 0x8000;
inline constexpr uint16_t kDesviada = 0x4000;
inline constexpr uint16_t kMascaraDeslocamento = 0x1FFF;
inline constexpr size_t kCabecalhoDados = 14;  // then one u16 per slot
inline constexpr size_t kMaiorLinha = 4060;

[[noreturn]] void Danificado(const std::string& caminho, const std::string& detalhe);

// The bytes of slot `linha` of data page `p`: [*ini, *fim). False when the
// slot is out of the page or its offsets are not sound.
bool LimitesDaLinha(const uint8_t* p, unsigned linha, size_t* ini, size_t* fim);

// The table definition that starts at `pagina` (following its continuation
// pages).
Tabela LerDefinicao(FontePaginas& f, uint32_t pagina, const std::string& caminho);

// The pages marked in the usage map kept in row `ponteiro`.
std::vector<uint32_t> PaginasDoMapa(FontePaginas& f, uint32_t ponteiro, const std::string& caminho);
// Sets (or clears) page `pagina` in the usage map of row `ponteiro`; false
// when the map cannot cover that page.
bool MarcarNoMapa(FontePaginas& f, uint32_t ponteiro, uint32_t pagina, bool marcada);

// The properties kept in MSysObjects' LvProp of a table ("MR2\0", then
// blocks): the table's own in `tabela`, its columns' by column name.
void LerPropriedades(const std::string& bytes, std::vector<Propriedade>* tabela,
                     std::vector<std::pair<std::string, std::vector<Propriedade>>>* colunas);

// The layout of a row: where its parts are.
struct Layout {
  uint16_t colunas = 0;                  // the column count the row was written with
  size_t mascara = 0;                    // where the null mask starts
  size_t fimFixas = 2;                   // end of the fixed part
  uint16_t variaveis = 0;                // entries of the variable-offset table
  std::vector<uint16_t> inicioVariavel;  // start of each variable column
  uint16_t fimDados = 0;                 // end of the variable data (eod)
  bool temVariaveis = false;             // the row has the eod/offsets/count fields
};
bool AnalisarLinha(const Tabela& t, const uint8_t* r, size_t n, Layout* l);

// The cell of column `c` in row `r`; long values are read through `f`.
Valor DecodificarCelula(const Tabela& t, const Coluna& c, const uint8_t* r, size_t n,
                        const Layout& l, FontePaginas& f, const std::string& caminho);
// The same into `v`, whose text keeps its buffer: a reader of many rows
// allocates nothing per cell once its buffers have grown.
void DecodificarCelula(const Tabela& t, const Coluna& c, const uint8_t* r, size_t n,
                       const Layout& l, FontePaginas& f, const std::string& caminho, Valor* v);

std::u16string TextoDeBytes(const uint8_t* p, size_t n);
// Appends the text a cell keeps in `p` (UCS-2 or its compressed form) to
// `saida` in UTF-8: the same bytes as Utf8DeUtf16(TextoDeBytes(p, n)).
void AcrescentarTexto(const uint8_t* p, size_t n, std::string& saida);
std::vector<uint8_t> BytesDeTexto(const std::u16string& s, bool comprimivel);
void BytesDeTexto(const std::u16string& s, bool comprimivel, std::vector<uint8_t>* r);

// Storage size of a fixed column of type `tipo` (the column's own for text
// and binary); 0 for Yes/No.
size_t TamanhoFixo(const Coluna& c);

}  // namespace jet::interno
