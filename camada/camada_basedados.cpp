#include "camada/camada_basedados.h"

#include "platform/segredo.h"

BaseDadosGlobal gBaseDados;

BaseDadosGlobal::BaseDadosGlobal() {
  dados::DefinirAcessoGlobal({
      .obter = []() -> dados::BaseDados& { return gBaseDados.Obter(); },
      .existe = [] { return gBaseDados.Existe(); },
      .liberar = [] { gBaseDados.Liberar(); },
  });
}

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
  // Kept only for a member function still running on it: it opens nothing again.
  plataforma::Apagar(liberado_->BancoDados_Senha);
}
