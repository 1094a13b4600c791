/*
 * Keeps secret bytes in libsodium memory and, unless CONVERTE_PERMITIR_CORE is 1, the process
 * non-dumpable while they exist. Each allocation and each SemDespejo adds one to a count guarded
 * by gMutex and takes it off at its end; the first changes the process setting and the last
 * restores it. A moved secret keeps its place in the count.
 */
#include "platform/segredo.h"

#include <sodium.h>
#include <sys/prctl.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace plataforma {

namespace {

std::mutex gMutex;
int gVivos = 0;
int gDespejavelAntes = 1;

bool CorePermitido() {
  const char* v = std::getenv("CONVERTE_PERMITIR_CORE");
  return v && std::strcmp(v, "1") == 0;
}

void Iniciar() {
  static const bool ok = sodium_init() >= 0;
  if (!ok) throw std::bad_alloc();
}

// The first secret makes the process not dumpable; the last one gives back
// what it was.
void Nasceu() {
  std::lock_guard<std::mutex> trava(gMutex);
  if (gVivos++ == 0 && !CorePermitido()) {
    gDespejavelAntes = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  }
}

void Morreu() {
  std::lock_guard<std::mutex> trava(gMutex);
  // A saved 0 means the process was already non-dumpable and -1 that the query failed, so neither
  // is written back.
  if (--gVivos == 0 && !CorePermitido() && gDespejavelAntes > 0)
    prctl(PR_SET_DUMPABLE, gDespejavelAntes, 0, 0, 0);
}

}  // namespace

Segredo::Segredo(std::string_view bytes) {
  if (bytes.empty()) return;
  *this = ComTamanho(bytes.size());
  std::memcpy(dados_, bytes.data(), bytes.size());
}

Segredo Segredo::ComTamanho(size_t tamanho) {
  Segredo s;
  if (tamanho == 0) return s;
  Iniciar();
  // sodium_malloc locks the pages and keeps them out of core dumps.
  s.dados_ = sodium_malloc(tamanho);
  // dados_ is still null here, so destroying s skips Morreu and the count is not lowered for a
  // secret that was never counted.
  if (!s.dados_) throw std::bad_alloc();
  sodium_memzero(s.dados_, tamanho);
  s.tamanho_ = tamanho;
  Nasceu();
  return s;
}

Segredo::~Segredo() { Limpar(); }

Segredo::Segredo(Segredo&& outro) noexcept : dados_(outro.dados_), tamanho_(outro.tamanho_) {
  outro.dados_ = nullptr;
  outro.tamanho_ = 0;
}

Segredo& Segredo::operator=(Segredo&& outro) noexcept {
  if (this != &outro) {
    Limpar();
    dados_ = outro.dados_;
    tamanho_ = outro.tamanho_;
    outro.dados_ = nullptr;
    outro.tamanho_ = 0;
  }
  return *this;
}

void Segredo::Limpar() noexcept {
  if (!dados_) return;
  sodium_free(dados_);  // wipes before it frees
  dados_ = nullptr;
  tamanho_ = 0;
  Morreu();
}

void Apagar(std::string& s) noexcept {
  // An earlier, longer text can leave bytes past size(), so the whole capacity is wiped.
  if (s.capacity() > 0) sodium_memzero(s.data(), s.capacity());
  s.clear();
}

void Apagar(std::vector<uint8_t>& v) noexcept {
  if (v.capacity() > 0) sodium_memzero(v.data(), v.capacity());
  v.clear();
}

SemDespejo::SemDespejo() { Nasceu(); }
SemDespejo::~SemDespejo() { Morreu(); }

int SegredosVivos() {
  std::lock_guard<std::mutex> trava(gMutex);
  return gVivos;
}

}  // namespace plataforma
