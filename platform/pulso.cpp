#include "platform/pulso.h"

#include <atomic>
#include <utility>

namespace plataforma {

namespace {

std::function<void()>& Receptor() {
  static std::function<void()> receptor;
  return receptor;
}

// True while the receiver runs, so that it is never entered again from inside.
bool emPulso = false;

}  // namespace

void Pulso() noexcept {
  std::function<void()>& receptor = Receptor();
  if (!receptor || emPulso) return;
  emPulso = true;
  try {
    receptor();
  } catch (...) {
    // Only the display is lost; the work goes on.
  }
  emPulso = false;
}

std::function<void()> DefinirReceptorPulso(std::function<void()> receptor) {
  return std::exchange(Receptor(), std::move(receptor));
}

namespace {
std::atomic<double> espera{0};
std::atomic<bool> esperando{false};
std::atomic<bool> cancelar{false};
}  // namespace

void DefinirEsperaServidor(double segundos) noexcept { espera = segundos; }
double EsperaServidor() noexcept { return espera; }
void DefinirEsperandoServidor(bool e) noexcept { esperando = e; }
bool EsperandoServidor() noexcept { return esperando; }
void PedirCancelamento() noexcept { cancelar = true; }
bool CancelamentoPedido() noexcept { return cancelar.exchange(false); }

}  // namespace plataforma
