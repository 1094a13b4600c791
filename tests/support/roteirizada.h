// The scripted platform for tests.
//
// Records what the program shows and starts, answers from queues, and ends the
// program by throwing `FimDoPrograma`. The environment, the folders and the
// file copy are the real ones unless a test overrides them. Typical use:
//
//   plataforma::RoteiroInstalado p;          // installed until end of scope
//   p.respostas.push_back(plataforma::kRespostaSim);
//   p.ambiente["USERPROFILE"] = pasta.Caminho();
//   EXPECT_THROW(Rotina(), plataforma::FimDoPrograma);
//   ASSERT_EQ(p.mensagens.size(), 1u);
//   EXPECT_EQ(p.mensagens[0].texto, "...");
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/arquivos.h"
#include "platform/console.h"
#include "platform/erro.h"
#include "platform/plataforma.h"

namespace plataforma {

class PlataformaRoteirizada : public Plataforma {
 public:
  struct Mensagem {
    std::string texto;
    Botoes botoes;
    Icone icone;
    std::string titulo;  // as passed: empty means the default title
  };
  struct PedidoArquivo {
    std::string titulo, nomeArquivo, filtro;
  };
  struct ProgramaIniciado {
    std::string programa, argumento;
  };

  PlataformaRoteirizada();
  // Returns to the folder that was current at construction if MudarPasta
  // changed it.
  ~PlataformaRoteirizada() override;

  // Every message box, in order.
  std::vector<Mensagem> mensagens;
  // Answers of the message boxes, taken from the front; when empty, the
  // default button (OK, No for Yes/No, Retry for Retry/Cancel).
  std::deque<int16_t> respostas;

  // Answers of the file dialog, from the front; nullopt (or an empty queue)
  // means the user cancelled. Every request is recorded.
  std::deque<std::optional<std::string>> arquivos;
  std::vector<PedidoArquivo> pedidosArquivo;

  // Every IniciarPrograma call; nothing is started.
  std::vector<ProgramaIniciado> programas;
  // How many times Encerrar was called (each call throws FimDoPrograma).
  int encerramentos = 0;
  // How many times DoEvents was called; `aoDoEvents`, when set, runs on each
  // call, standing in for a window event that happens meanwhile.
  int doEvents = 0;
  std::function<void()> aoDoEvents;

  // Environment overrides; names absent here read the real environment (with
  // the "USERPROFILE" fallback to the home folder).
  std::map<std::string, std::string> ambiente;

  std::string nomeExecutavel = "converte";
  std::string titulo = "converte";

  // Clocks. With `relogioFalso` Monotonico() returns `monotonico`, which the
  // test advances with Avancar() and which each DoEvents advances by
  // `passoDoEvents`; otherwise the real steady clock. Agora() returns `agora`
  // when set, else the real local clock.
  bool relogioFalso = false;
  double monotonico = 0;
  double passoDoEvents = 0;
  std::optional<double> agora;
  void Avancar(double segundos) { monotonico += segundos; }

  // When set, CopiarArquivo raises this instead of copying.
  std::optional<Erro> falhaCopia;

  // The fault switch of the file writes (platform/arquivos.h). Every
  // operation asked about is recorded, in order; with `falhaArquivoNa` = N > 0
  // the Nth of them (counted from 1 over the whole record) fails with errno
  // `falhaArquivoErro`.
  struct OperacaoGravada {
    OperacaoArquivo operacao;
    std::string caminho;
  };
  std::vector<OperacaoGravada> operacoesArquivo;
  size_t falhaArquivoNa = 0;
  int falhaArquivoErro = 0;
  // Called with each operation asked about, before it runs.
  std::function<void(OperacaoArquivo, const std::string&)> aoOperarArquivo;

  // Back to the first value of the sequence.
  void ReiniciarRnd() { gerador_.Reiniciar(); }

  // The texts of all recorded message boxes, in order.
  std::vector<std::string> Textos() const;

  int16_t MsgBox(const std::string& texto, Botoes botoes = Botoes::OK, Icone icone = Icone::Nenhum,
                 const std::string& titulo = "") override;
  std::optional<std::string> AbrirArquivo(const std::string& titulo, const std::string& nomeArquivo,
                                          const std::string& filtro) override;
  void DoEvents() override;
  [[noreturn]] void Encerrar() override;
  void IniciarPrograma(const std::string& programa, const std::string& argumento) override;
  std::string Ambiente(const std::string& nome) override;
  std::string PastaAtual() override;
  void MudarPasta(const std::string& pasta) override;
  std::string NomeExecutavel() override { return nomeExecutavel; }
  std::string TituloPrograma() override { return titulo; }
  double Agora() override;
  double Monotonico() override;
  float Rnd() override { return gerador_.Proximo(); }
  void CopiarArquivo(const std::string& origem, const std::string& destino) override;
  int FalhaArquivo(OperacaoArquivo operacao, const std::string& caminho) override;

 private:
  GeradorRnd gerador_;
  PlataformaConsole real_;
  std::string pastaInicial_;
  bool mudouPasta_ = false;
};

// Installs a platform for the guard's lifetime and restores the previous one.
class InstalarPlataforma {
 public:
  explicit InstalarPlataforma(Plataforma& p) : anterior_(&Atual()) { Definir(&p); }
  ~InstalarPlataforma() { Definir(anterior_); }
  InstalarPlataforma(const InstalarPlataforma&) = delete;
  InstalarPlataforma& operator=(const InstalarPlataforma&) = delete;

 private:
  Plataforma* anterior_;
};

// A scripted platform that installs itself on construction and restores the
// previous platform on destruction.
class RoteiroInstalado : public PlataformaRoteirizada {
 public:
  RoteiroInstalado() : instalacao_(*this) {}

 private:
  InstalarPlataforma instalacao_;
};

}  // namespace plataforma
