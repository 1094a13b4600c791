// Detached engine objects: fields, indexes and table definitions made alone,
// before they are appended to a database's collections. Private to engine/.
#pragma once

#include <string>
#include <vector>

#include "engine/dao.h"

namespace dao {

// Compares names as the engine does: without regard to case (ASCII letters).
bool MesmoNome(const std::string& a, const std::string& b);

// An ordered collection of objects held in memory.
template <class T>
class ColecaoSolta : public Colecao<T> {
 public:
  explicit ColecaoSolta(int32_t erroDuplicado) : erroDuplicado_(erroDuplicado) {}
  int32_t Count() override { return static_cast<int32_t>(itens_.size()); }
  std::shared_ptr<T> Item(int32_t posicao) override {
    if (posicao < 0 || posicao >= Count()) NaoEncontrado();
    return itens_[static_cast<size_t>(posicao)];
  }
  std::shared_ptr<T> Item(const std::string& nome) override {
    for (auto& i : itens_)
      if (MesmoNome(i->Name(), nome)) return i;
    NaoEncontrado();
  }
  void Append(std::shared_ptr<T> objeto) override {
    if (!objeto) LevantarErroMotor(kErroObjetoInvalido);
    for (auto& i : itens_)
      if (MesmoNome(i->Name(), objeto->Name())) Duplicado(objeto->Name());
    itens_.push_back(std::move(objeto));
  }
  void Delete(const std::string& nome) override {
    for (size_t k = 0; k < itens_.size(); ++k)
      if (MesmoNome(itens_[k]->Name(), nome)) {
        itens_.erase(itens_.begin() + static_cast<long>(k));
        return;
      }
    NaoEncontrado();
  }
  void Refresh() override {}
  std::vector<std::shared_ptr<T>>& Itens() { return itens_; }

 private:
  [[noreturn]] static void NaoEncontrado() { LevantarErroMotor(kErroItemNaoEncontrado); }
  [[noreturn]] void Duplicado(const std::string& nome) {
    if (erroDuplicado_ == kErroCampoDuplicado) LevantarErroMotor(kErroCampoDuplicado);
    if (erroDuplicado_ == kErroIndiceJaExiste) LevantarErroMotor(kErroIndiceJaExiste);
    LevantarErroMotor(kErroObjetoJaExiste, {nome});
  }
  int32_t erroDuplicado_;
  std::vector<std::shared_ptr<T>> itens_;
};

IndexPtr NovoIndice(const std::string& nome);
TableDefPtr NovaTabela(const std::string& nome, int32_t atributos, const std::string& origem,
                       const std::string& conexao);

// The size the engine gives a field of `tipo` when none is set.
int32_t TamanhoPadrao(int16_t tipo);

}  // namespace dao
