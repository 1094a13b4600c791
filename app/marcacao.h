// The marks of the start-up survey in one pass over its groups.
//
// An item is marked when some group's NCM begins with the item's prefix (the
// NCM cut to as many characters as the prefix has equals it, exactly) and the
// group's CEST equals the item's CEST. Rather than rescanning every group for
// every item, the items are kept by CEST and prefix, and each group looks up
// the few prefix lengths the items have: time in proportion to the groups plus
// the items.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/catalogo.h"

namespace marcacao {

class Indice {
 public:
  // `itens[i]` is the pair of list position i.
  explicit Indice(const std::vector<catalogo::ItemLido>& itens);

  // The positions that the group (ncm, cest) marks, in list order.
  const std::vector<int>& Marcados(const std::string& ncm, const std::string& cest);

 private:
  static std::string Chave(const std::string& cest, const std::string& prefixo);

  std::unordered_map<std::string, std::vector<int>> porChave_;
  std::vector<int64_t> tamanhos_;  // the distinct prefix lengths, in characters
  std::vector<int> resultado_;
  std::string chave_;
};

}  // namespace marcacao
