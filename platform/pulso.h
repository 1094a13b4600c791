// The heartbeat of long work.
//
// Work that can take seconds (a statement of the engine, the copy of a
// database, the survey, the update run) calls Pulso() between small steps.
// Pulso() does nothing until a receiver is installed; the window installs one
// that lets it repaint, converte-lote one that redraws its progress line.
// A receiver decides itself how often to act (it is called very often: at
// every row, every few thousand steps of a statement) and must be cheap when
// it does nothing. Pulso() never fails: it is called from inside the engine,
// where no exception may pass, so a failure of the receiver (it only shows
// things) is dropped.
//
// A receiver must not start work of its own that reaches the engine or the
// data layer: it runs in the middle of their operations. Same thread rule as
// the rest of the platform: one thread, nothing here is thread-safe.
#pragma once

#include <functional>

namespace plataforma {

void Pulso() noexcept;

// Installs `receptor` (empty: none) and returns the one it replaces.
std::function<void()> DefinirReceptorPulso(std::function<void()> receptor);

// ---- Waiting for a server ----
//
// While a statement waits for a server's answer, the engine calls Pulso()
// about every tenth of a second from the waiting thread, and once the wait
// passes kAvisoEsperaServidor seconds it sets EsperaServidor() to the seconds
// waited so far (back to 0 when the answer comes), so that a receiver can say
// the server is being waited for. A cancel request (converte-lote's SIGINT)
// makes the engine cancel the statement it waits on, which then fails.
inline constexpr double kAvisoEsperaServidor = 3.0;
void DefinirEsperaServidor(double segundos) noexcept;
double EsperaServidor() noexcept;
// Whether a statement waits for a server now (set by the engine; read by a
// signal handler).
void DefinirEsperandoServidor(bool esperando) noexcept;
bool EsperandoServidor() noexcept;
// Asks the engine to cancel the statement it waits on; safe in a signal
// handler. Taken back (and answered) by CancelamentoPedido().
void PedirCancelamento() noexcept;
bool CancelamentoPedido() noexcept;

}  // namespace plataforma
