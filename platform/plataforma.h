// What the system asks of its surroundings.
//
// Message boxes, the open-file dialog, yielding to the message loop, ending
// the program, starting another program, the environment, folders, clocks,
// random numbers and the replacing file copy all go through `Plataforma`.
// Three versions exist: the console one (for converte-lote), the scripted one
// for tests (tests/support/roteirizada.h: records what was shown, answers from
// a queue, and ends the program by throwing `FimDoPrograma`), and the Qt one of
// the window, which derives from the console one and replaces the dialogs.
//
// Everything runs on one thread; none of this is thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace plataforma {

enum class OperacaoArquivo;  // platform/arquivos.h

enum class Botoes { OK, SimNao, RepetirCancelar };
enum class Icone { Nenhum, Erro, Aviso, Pergunta };

// Answers of a message box, with the classic values (Retry 4, Cancel 2, ...).
enum Resposta : int16_t {
  kRespostaOK = 1,
  kRespostaCancelar = 2,
  kRespostaRepetir = 4,
  kRespostaSim = 6,
  kRespostaNao = 7,
};

// Thrown by the scripted platform when the program would end, so that a test
// unwinds instead of exiting.
struct FimDoPrograma {};

class Plataforma {
 public:
  virtual ~Plataforma() = default;

  // A modal message box. An empty `titulo` shows the program's default title.
  // For Yes/No the default button is No; for Retry/Cancel it is Retry.
  virtual int16_t MsgBox(const std::string& texto, Botoes botoes = Botoes::OK,
                         Icone icone = Icone::Nenhum, const std::string& titulo = "") = 0;

  // The open-file dialog. `filtro` is "Description |*.ext". Returns the chosen
  // path, or nothing when the user cancels.
  virtual std::optional<std::string> AbrirArquivo(const std::string& titulo,
                                                  const std::string& nomeArquivo,
                                                  const std::string& filtro) = 0;

  // Lets the message loop handle pending events once.
  virtual void DoEvents() = 0;

  // Ends the program at once. The scripted version throws `FimDoPrograma`.
  [[noreturn]] virtual void Encerrar() = 0;

  // Starts `programa` with one argument, without waiting for it.
  virtual void IniciarPrograma(const std::string& programa, const std::string& argumento) = 0;

  // An environment variable; empty when unset. "USERPROFILE" falls back to the
  // home folder when it is not set.
  virtual std::string Ambiente(const std::string& nome) = 0;

  virtual std::string PastaAtual() = 0;
  virtual void MudarPasta(const std::string& pasta) = 0;

  // The running program's executable name without extension ("converte"),
  // and its title.
  virtual std::string NomeExecutavel() = 0;
  virtual std::string TituloPrograma() = 0;

  // Local date and time as a day serial (days since 30 December 1899, the
  // fraction is the time of day).
  virtual double Agora() = 0;

  // Seconds on a clock that never jumps (not even at midnight).
  virtual double Monotonico() = 0;

  // The next value of the process-wide generator, 0 <= r < 1. Never seeded:
  // every run draws the same sequence.
  virtual float Rnd() = 0;

  // Copies `origem` over `destino`, replacing it. The copy is written to a
  // temporary file beside the target and renamed over it, so a reader of the
  // old target never sees a half-written file. Raises `Erro` on failure.
  virtual void CopiarArquivo(const std::string& origem, const std::string& destino) = 0;

  // The fault switch of the program's own file writes (platform/arquivos.h):
  // asked before each operation, returns the errno to fail it with, or 0 to
  // let it run. Only the scripted platform injects faults.
  virtual int FalhaArquivo(OperacaoArquivo /*operacao*/, const std::string& /*caminho*/) {
    return 0;
  }

  // True once the user has asked long work to stop (an interrupt on a
  // terminal): work that can stop cleanly between its steps asks before each.
  virtual bool ParadaPedida() { return false; }
};

// The platform in use. Starts as the console platform; tests and the window
// install their own.
Plataforma& Atual();
void Definir(Plataforma* plataforma);

}  // namespace plataforma
