#include "app/marcacao.h"

#include <algorithm>

#include "platform/texto.h"

namespace marcacao {

std::string Indice::Chave(const std::string& cest, const std::string& prefixo) {
  // The CEST's length first, so that no other split of the same bytes collides.
  return std::to_string(cest.size()) + ':' + cest + prefixo;
}

Indice::Indice(const std::vector<catalogo::ItemLido>& itens) {
  for (size_t i = 0; i < itens.size(); ++i) {
    porChave_[Chave(itens[i].Cest, itens[i].Prefixo)].push_back(static_cast<int>(i));
    const int64_t tamanho = texto::Tamanho(itens[i].Prefixo);
    if (std::find(tamanhos_.begin(), tamanhos_.end(), tamanho) == tamanhos_.end())
      tamanhos_.push_back(tamanho);
  }
  std::sort(tamanhos_.begin(), tamanhos_.end());
}

const std::vector<int>& Indice::Marcados(const std::string& ncm, const std::string& cest) {
  resultado_.clear();
  for (const int64_t tamanho : tamanhos_) {
    const std::string inicio = texto::Esquerda(ncm, tamanho);
    chave_ = Chave(cest, inicio);
    const auto achado = porChave_.find(chave_);
    if (achado != porChave_.end())
      resultado_.insert(resultado_.end(), achado->second.begin(), achado->second.end());
    // Longer prefixes would cut the same whole NCM again.
    if (inicio.size() == ncm.size()) break;
  }
  std::sort(resultado_.begin(), resultado_.end());
  return resultado_;
}

}  // namespace marcacao
