#pragma once

// The B-tree pages of a Jet 4 index, their reading in key order, and the
// check of an index against its table's rows.
//
// Index page (0x03 intermediate, 0x04 leaf):
//
//   | at    | size | what                                                 |
//   |-------|------|------------------------------------------------------|
//   | 0     | 1    | type                                                 |
//   | 1     | 1    | 0x01                                                 |
//   | 2     | 2    | free bytes: 4096 - 0x1E0 - end of the last entry     |
//   | 4     | 4    | the table definition's page                          |
//   | 12    | 4    | previous page of the same level (0: none)            |
//   | 16    | 4    | next page of the same level (0: none)                |
//   | 20    | 4    | tail: the last leaf, which no entry above points to  |
//   |       |      | (intermediate pages; 0 on leaves)                    |
//   | 24    | 2    | bytes of the first entry every later entry omits     |
//   | 0x1B  | 453  | bit n set: an entry ends at 0x1E0 + n                |
//   | 0x1E0 |      | entries, one after the other                         |
//
// An entry is its key (chave.h), then the row it stands for (3 bytes of
// page, big-endian, and 1 byte of row); an intermediate entry then has the
// child page (4 bytes, big-endian), whose last entry it repeats. The entries
// of a page after its first leave out the shared prefix.
//
// Entries sort by their bytes: key, then page, then row.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/jet/chave.h"
#include "engine/jet/indice_definicao.h"
#include "engine/jet/paginas.h"

namespace jet {

inline constexpr uint8_t kPaginaIntermediaria = 0x03;
inline constexpr uint8_t kPaginaFolha = 0x04;
inline constexpr std::size_t kInicioEntradas = 0x1E0;
inline constexpr std::size_t kInicioMascara = 0x1B;
inline constexpr std::size_t kEspacoEntradas = kTamanhoPagina - kInicioEntradas;

struct EntradaIndice {
  std::string chave;
  uint32_t pagina = 0;  // the row's data page
  uint8_t linha = 0;    // its slot
  uint32_t filho = 0;   // intermediate entries: the child page

  // The entry's order: its bytes compared as the file sorts them.
  bool operator<(const EntradaIndice& o) const;
  bool MesmaLinha(const EntradaIndice& o) const { return pagina == o.pagina && linha == o.linha; }
};

struct PaginaIndice {
  uint32_t numero = 0;
  uint8_t tipo = 0;
  uint32_t anterior = 0;
  uint32_t proxima = 0;
  uint32_t cauda = 0;
  std::vector<EntradaIndice> entradas;

  bool Folha() const { return tipo == kPaginaFolha; }
};

// Reads an index page. Raises EstruturaDanificada when it is not one or its
// entries do not fit it.
PaginaIndice LerPaginaIndice(FontePaginas& fonte, uint32_t pagina);

// Every leaf entry of the index whose root is `raiz`, in the tree's order
// (the tail leaf last). Raises EstruturaDanificada on a damaged page or a
// loop; the order itself is not checked here.
std::vector<EntradaIndice> LerEntradasIndice(FontePaginas& fonte, uint32_t raiz);

// The tree's own problems, rows aside: pages of the wrong type or reached
// twice, links of each level, intermediate entries against their children,
// leaf entries out of order. Empty when all is right.
std::vector<std::string> VerificarArvoreIndice(FontePaginas& fonte, uint32_t raiz);

// One live row of a table: where it is (its first slot; an overflow row is
// followed to its bytes) and its values, one per column of the definition.
struct LinhaJet {
  uint32_t pagina = 0;
  uint8_t linha = 0;
  std::vector<ValorJet> valores;
};

// The table's live rows, read from the data pages its owned-pages map lists
// (or, when the map cannot be read, every data page it owns). With
// `colunas` (one flag per column of `def`), only the flagged columns'
// values are kept; the others read as null.
std::vector<LinhaJet> LerLinhasTabela(FontePaginas& fonte, const DefinicaoIndices& def,
                                      const std::vector<bool>* colunas = nullptr);

// Gives each live row (its address and values, `colunas` as above) to
// `fazer`, one at a time, in page order.
void ParaCadaLinhaTabela(
    FontePaginas& fonte, const DefinicaoIndices& def, const std::vector<bool>* colunas,
    const std::function<void(uint32_t, uint8_t, const std::vector<ValorJet>&)>& fazer);

// The values of a row's bytes, one per column of `def` (a column the row is
// older than is null); `colunas` as for LerLinhasTabela.
std::vector<ValorJet> ValoresDaLinha(const DefinicaoIndices& def, const uint8_t* linha,
                                     std::size_t tamanho,
                                     const std::vector<bool>* colunas = nullptr);

// Checks each real index of the table against its rows: the tree's pages
// (types, links of each level, intermediate entries against their
// children), entries in order, each pointing at a live row, every row
// indexed exactly once (ignore-nulls: rows with all key columns null left
// out) with the key its values give, unique and required indexes honoured.
// Returns one text per problem found, naming the index; empty when all is
// right. An index whose key cannot be computed here (ChaveSuportada) has
// everything but its key bytes checked.
std::vector<std::string> VerificarIndicesTabela(FontePaginas& fonte, const DefinicaoIndices& def);

}  // namespace jet
