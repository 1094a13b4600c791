#include "data/globais.h"

#include <memory>

#include "platform/erro.h"
#include "platform/segredo.h"

std::string gCaminhoAtual;
std::string gCaminhoSistema;
std::string gSenhaConexao;
std::string gSenhaBanco;
std::string gSQL;
std::string gBaseAtual;

namespace {

// Destroyed before the globals above: wipes the passwords they hold.
struct Senhas {
  std::unique_ptr<plataforma::SemDespejo> semDespejo;
  ~Senhas() {
    plataforma::Apagar(gSenhaConexao);
    plataforma::Apagar(gSenhaBanco);
  }
} gSenhas;

}  // namespace

void GuardarSenhas(const std::string& senha) {
  plataforma::Apagar(gSenhaConexao);
  plataforma::Apagar(gSenhaBanco);
  // Room first, so that no growing leaves a copy behind in freed memory.
  gSenhaConexao.reserve(senha.size() + 5);
  gSenhaConexao = ";pwd=";
  gSenhaConexao += senha;
  gSenhaBanco.reserve(senha.size());
  gSenhaBanco = senha;
  if (!gSenhas.semDespejo) gSenhas.semDespejo = std::make_unique<plataforma::SemDespejo>();
}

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
