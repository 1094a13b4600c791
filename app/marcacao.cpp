#include "app/marcacao.h"

#include <algorithm>

#include "platform/texto.h"

namespace marcacao {

namespace {

// The CEST's length first, so that no other split of the same bytes collides.
void ParteDoCest(std::string& chave, const std::string& cest) {
  chave.clear();
  chave += std::to_string(cest.size());
  chave += ':';
  chave += cest;
}

}  // namespace

std::string Indice::Chave(const std::string& cest, const std::string& prefixo) {
  std::string chave;
  ParteDoCest(chave, cest);
  return chave + prefixo;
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
  // The key's CEST part once; each prefix length then replaces what follows.
  ParteDoCest(chave_, cest);
  const size_t parteDoCest = chave_.size();
  // An ASCII NCM's first n characters are its first n bytes.
  const bool ascii = std::all_of(ncm.begin(), ncm.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  for (const int64_t tamanho : tamanhos_) {
    chave_.resize(parteDoCest);
    if (ascii) {
      chave_.append(ncm, 0, static_cast<size_t>(tamanho));
    } else {
      chave_ += texto::Esquerda(ncm, tamanho);
    }
    const auto achado = porChave_.find(chave_);
    if (achado != porChave_.end())
      resultado_.insert(resultado_.end(), achado->second.begin(), achado->second.end());
    // Longer prefixes would cut the same whole NCM again.
    if (chave_.size() - parteDoCest == ncm.size()) break;
  }
  std::sort(resultado_.begin(), resultado_.end());
  return resultado_;
}

}  // namespace marcacao
