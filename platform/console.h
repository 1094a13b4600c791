// The console platform: the one in use unless another is installed.
//
// Message boxes print their title and text on the terminal; questions are
// asked there ("S/N", "R/C") and take the default button (No for Yes/No,
// Retry for Retry/Cancel, OK) when standard input is not a terminal or ends.
// The file dialog asks for a path on the terminal, and is cancelled when
// standard input is not a terminal. Encerrar exits with status 1, since the
// program ends there before its job is done. Everything else is the real
// system: environment, folders, clocks, process start, file copy.
//
// The Qt platform of the window derives from this class and replaces MsgBox,
// AbrirArquivo and DoEvents.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/plataforma.h"

namespace plataforma {

// The classic 24-bit linear congruential generator of Rnd:
// x = (x * 1140671485 + 12820163) mod 2^24 from x = 327680, r = x / 2^24.
class GeradorRnd {
 public:
  float Proximo();
  void Reiniciar() { estado_ = kInicial; }

 private:
  static constexpr uint32_t kInicial = 327680;
  uint32_t estado_ = kInicial;
};

class PlataformaConsole : public Plataforma {
 public:
  int16_t MsgBox(const std::string& texto, Botoes botoes = Botoes::OK, Icone icone = Icone::Nenhum,
                 const std::string& titulo = "") override;
  std::optional<std::string> AbrirArquivo(const std::string& titulo, const std::string& nomeArquivo,
                                          const std::string& filtro) override;
  void DoEvents() override {}
  [[noreturn]] void Encerrar() override;
  // Raises Erro 53 when `programa` cannot be started.
  void IniciarPrograma(const std::string& programa, const std::string& argumento) override;
  std::string Ambiente(const std::string& nome) override;
  std::string PastaAtual() override;
  // Raises Erro 76 when the folder cannot be entered.
  void MudarPasta(const std::string& pasta) override;
  std::string NomeExecutavel() override;
  // The executable name until DefinirTitulo is called.
  std::string TituloPrograma() override;
  void DefinirTitulo(const std::string& titulo) { titulo_ = titulo; }
  // Whole seconds of the local clock.
  double Agora() override;
  double Monotonico() override;
  // One generator for the whole process, shared by every console platform.
  float Rnd() override;
  // Raises Erro 53 when `origem` is missing, 70 when access is refused, 75 on
  // any other failure; the target is then left as it was.
  void CopiarArquivo(const std::string& origem, const std::string& destino) override;

 private:
  std::optional<std::string> titulo_;
};

// The real-system pieces, for other platforms that replace only some members.
namespace sistema {
// Environment variable; "USERPROFILE" falls back to $HOME (or the password
// database's home folder) when unset.
std::string Ambiente(const std::string& nome);
// Executable name from /proc/self/exe, without folder and extension.
std::string NomeExecutavel();
// The replacing copy described at Plataforma::CopiarArquivo.
void CopiarArquivo(const std::string& origem, const std::string& destino);
// The local clock as a day serial, whole seconds.
double AgoraLocal();
// steady_clock in seconds.
double Monotonico();
}  // namespace sistema

}  // namespace plataforma
