#include "data/globais.h"

#include "platform/erro.h"

std::string gCaminhoAtual;
std::string gCaminhoSistema;
std::string gSenhaConexao;
std::string gSenhaBanco;
std::string gSQL;
std::string gBaseAtual;

namespace dados {

namespace {
// Constant-initialized: set by the façade's static initialization, whatever
// the order of the translation units.
AcessoGlobal acessoGlobal;
}  // namespace

void DefinirAcessoGlobal(const AcessoGlobal& acesso) { acessoGlobal = acesso; }

BaseDados& ObterGlobal() {
  if (!acessoGlobal.obter) plataforma::LevantarErroPadrao(plataforma::kObjetoNaoDefinido);
  return acessoGlobal.obter();
}

bool GlobalExiste() { return acessoGlobal.existe && acessoGlobal.existe(); }

void LiberarGlobal() {
  if (acessoGlobal.liberar) acessoGlobal.liberar();
}

}  // namespace dados
