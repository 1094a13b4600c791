#pragma once

// Keeping a table's indexes right when one of its rows is updated: for each
// real index whose key the update changes, the row's old entry leaves the
// B-tree and its new one goes in.
//
// The tree as this code keeps it (and as the files show it): an
// intermediate page has one entry per child but its last, each repeating
// the last leaf entry under that child; its last child is its tail (u32 at
// 20), with no entry. Pages of one level are linked by their previous and
// next pointers. A page that grows past its room is split in two halves,
// the new half on a page from NovaPagina, marked in the index's used-pages
// map, and the parent gets an entry for it; the root keeps its page number
// (the table definition points at it): when it splits, its halves move to
// two new pages under it. Each leaf written has its shared prefix worked
// out again (the common start of its first and last keys); intermediate
// pages share none.
//
// A page emptied by a removal is unlinked from its level and its parent;
// it stays allocated, unreferenced, until the file is compacted.
//
// Not thread-safe; works through the caller's FontePaginas, inside the
// caller's write (its journal makes the pages written here one group with
// the row).

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/jet/chave.h"
#include "engine/jet/indice_arvore.h"
#include "engine/jet/indice_definicao.h"

namespace jet {

// What an update does to the indexes, worked out and checked: per changed
// index, the entry to remove and the one to insert.
struct AtualizacaoIndices {
  struct Mudanca {
    uint32_t indice = 0;  // IndiceReal::numero
    std::optional<EntradaIndice> antiga;
    std::optional<EntradaIndice> nova;
  };
  std::vector<Mudanca> mudancas;

  bool Vazia() const { return mudancas.empty(); }
};

// Checks the update of the row at (pagina, linha) from `antigos` to
// `novos` (one value per column of `def`, in its order) against every
// index, writing nothing:
//   - an index over a changed column whose key cannot be made here (a text
//     column in a sort order other than General, a memo) raises 3251 naming
//     the index;
//   - a null in a key column of a primary or required index raises 3314
//     naming the column;
//   - a new key of a unique index that another row holds raises 3022;
//   - a split needing a page the index's used-pages map does not reach
//     raises 3251 naming the index (the change is tried on a copy of the
//     pages in memory first, so that nothing is written before it fails).
// Raises EstruturaDanificada when the tree cannot be read or lacks the
// row's old entry.
AtualizacaoIndices PrepararAtualizacaoIndices(FontePaginas& fonte, const DefinicaoIndices& def,
                                              uint32_t pagina, uint8_t linha,
                                              const std::vector<ValorJet>& antigos,
                                              const std::vector<ValorJet>& novos);

// Writes what PrepararAtualizacaoIndices worked out, on the pages it read
// (nothing may have changed them in between). Raises EstruturaDanificada
// when an old entry is not in its tree or a page cannot be read; pages
// written before the failure are the caller's to roll back.
void AplicarAtualizacaoIndices(FontePaginas& fonte, const DefinicaoIndices& def,
                               const AtualizacaoIndices& atualizacao);

// One entry into, or out of, the tree of `indice`, with no check of rows or
// uniqueness (AplicarAtualizacaoIndices is these two per index). Removing
// an entry the tree lacks raises EstruturaDanificada.
void InserirEntradaIndice(FontePaginas& fonte, const DefinicaoIndices& def,
                          const IndiceReal& indice, const EntradaIndice& entrada);
void RemoverEntradaIndice(FontePaginas& fonte, const DefinicaoIndices& def,
                          const IndiceReal& indice, const EntradaIndice& entrada);

// The row writer's entry point: checks, then applies.
void AtualizarIndicesDaLinha(FontePaginas& fonte, const DefinicaoIndices& def, uint32_t pagina,
                             uint8_t linha, const std::vector<ValorJet>& antigos,
                             const std::vector<ValorJet>& novos);

}  // namespace jet
