/*
 * Holds the program's shared values and hands out the data-layer object, keeping at most one live
 * and one released instance.
 */
#include "data/globais.h"

std::string gCaminhoAtual;
std::string gCaminhoSistema;
std::string gSenhaConexao;
std::string gSenhaBanco;
std::string gSQL;
std::string gBaseAtual;

BaseDadosGlobal gBaseDados;

Camada_BaseDados& BaseDadosGlobal::Obter() {
  if (!atual_) {
    liberado_.reset();
    atual_ = std::make_unique<Camada_BaseDados>();
  }
  return *atual_;
}

void BaseDadosGlobal::Liberar() {
  if (!atual_) return;
  atual_->Liberar();
  liberado_ = std::move(atual_);
}
