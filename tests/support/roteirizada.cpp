#include "tests/support/roteirizada.h"

#include <unistd.h>

namespace plataforma {

PlataformaRoteirizada::PlataformaRoteirizada() : pastaInicial_(real_.PastaAtual()) {}

PlataformaRoteirizada::~PlataformaRoteirizada() {
  if (mudouPasta_) (void)::chdir(pastaInicial_.c_str());
}

std::vector<std::string> PlataformaRoteirizada::Textos() const {
  std::vector<std::string> textos;
  for (const Mensagem& m : mensagens) textos.push_back(m.texto);
  return textos;
}

int16_t PlataformaRoteirizada::MsgBox(const std::string& texto, Botoes botoes, Icone icone,
                                      const std::string& titulo) {
  mensagens.push_back({texto, botoes, icone, titulo});
  if (!respostas.empty()) {
    const int16_t r = respostas.front();
    respostas.pop_front();
    return r;
  }
  switch (botoes) {
    case Botoes::SimNao:
      return kRespostaNao;
    case Botoes::RepetirCancelar:
      return kRespostaRepetir;
    case Botoes::OK:
      break;
  }
  return kRespostaOK;
}

std::optional<std::string> PlataformaRoteirizada::AbrirArquivo(const std::string& titulo,
                                                               const std::string& nomeArquivo,
                                                               const std::string& filtro) {
  pedidosArquivo.push_back({titulo, nomeArquivo, filtro});
  if (arquivos.empty()) return std::nullopt;
  std::optional<std::string> r = arquivos.front();
  arquivos.pop_front();
  return r;
}

void PlataformaRoteirizada::DoEvents() {
  ++doEvents;
  if (relogioFalso) monotonico += passoDoEvents;
  if (aoDoEvents) aoDoEvents();
}

void PlataformaRoteirizada::Encerrar() {
  ++encerramentos;
  throw FimDoPrograma{};
}

void PlataformaRoteirizada::IniciarPrograma(const std::string& programa,
                                            const std::string& argumento) {
  programas.push_back({programa, argumento});
}

std::string PlataformaRoteirizada::Ambiente(const std::string& nome) {
  const auto it = ambiente.find(nome);
  return it != ambiente.end() ? it->second : sistema::Ambiente(nome);
}

std::string PlataformaRoteirizada::PastaAtual() { return real_.PastaAtual(); }

void PlataformaRoteirizada::MudarPasta(const std::string& pasta) {
  real_.MudarPasta(pasta);
  mudouPasta_ = true;
}

double PlataformaRoteirizada::Agora() { return agora ? *agora : sistema::AgoraLocal(); }

double PlataformaRoteirizada::Monotonico() {
  return relogioFalso ? monotonico : sistema::Monotonico();
}

void PlataformaRoteirizada::CopiarArquivo(const std::string& origem, const std::string& destino) {
  if (falhaCopia) throw *falhaCopia;
  sistema::CopiarArquivo(origem, destino);
}

int PlataformaRoteirizada::FalhaArquivo(OperacaoArquivo operacao, const std::string& caminho) {
  operacoesArquivo.push_back({operacao, caminho});
  if (aoOperarArquivo) aoOperarArquivo(operacao, caminho);
  return falhaArquivoNa != 0 && operacoesArquivo.size() == falhaArquivoNa ? falhaArquivoErro : 0;
}

}  // namespace plataforma
