// Secrets in memory: the database password, the server password and the keys
// made from them.
//
// A secret lives in a Segredo: memory of its own from libsodium's guarded
// allocation (locked out of swap with mlock, left out of core dumps with
// MADV_DONTDUMP where the system allows, between guard pages), wiped with
// sodium_memzero when it goes. While any Segredo lives the process is not
// dumpable (prctl PR_SET_DUMPABLE 0): no core dump, and other processes of
// the same user cannot read its memory through /proc or ptrace. The setting
// CONVERTE_PERMITIR_CORE=1 (environment) leaves the process dumpable, for
// debugging a crash; the secrets' own memory stays out of the dump.
//
// Texts the interfaces hand over as std::string (the connect string of an
// open, the settings' globals) are wiped with Apagar as soon as they are done
// with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plataforma {

// Overwrites every byte `s` holds (its whole capacity, the short-string
// buffer included) and empties it.
void Apagar(std::string& s) noexcept;
void Apagar(std::vector<uint8_t>& v) noexcept;

class Segredo {
 public:
  Segredo() = default;
  explicit Segredo(std::string_view bytes);
  // `tamanho` zero bytes, to be filled through Dados().
  static Segredo ComTamanho(size_t tamanho);
  ~Segredo();
  Segredo(Segredo&& outro) noexcept;
  Segredo& operator=(Segredo&& outro) noexcept;
  Segredo(const Segredo&) = delete;
  Segredo& operator=(const Segredo&) = delete;

  std::string_view Ver() const { return {static_cast<const char*>(dados_), tamanho_}; }
  unsigned char* Dados() { return static_cast<unsigned char*>(dados_); }
  const unsigned char* Dados() const { return static_cast<const unsigned char*>(dados_); }
  size_t Tamanho() const { return tamanho_; }
  bool Vazio() const { return tamanho_ == 0; }
  // Wipes and frees it now.
  void Limpar() noexcept;

 private:
  void* dados_ = nullptr;
  size_t tamanho_ = 0;
};

// A std::string for a text that holds a secret (a connect string with its
// PWD=): its bytes are wiped when it is destroyed or given another value, and
// a text moved out of it leaves nothing behind.
class TextoSensivel : public std::string {
 public:
  TextoSensivel() = default;
  TextoSensivel(const char* s) : std::string(s) {}         // NOLINT: a string in its place
  TextoSensivel(const std::string& s) : std::string(s) {}  // NOLINT: a string in its place
  TextoSensivel(std::string&& s) noexcept : std::string(std::move(s)) {  // NOLINT
    Apagar(s);
  }
  TextoSensivel(const TextoSensivel& o) : std::string(o) {}
  TextoSensivel(TextoSensivel&& o) noexcept : std::string(std::move(o)) { Apagar(o); }
  TextoSensivel& operator=(const std::string& s) {
    if (this != &s) {
      Apagar(*this);
      std::string::operator=(s);
    }
    return *this;
  }
  TextoSensivel& operator=(std::string&& s) noexcept {
    if (this != &s) {
      Apagar(*this);
      std::string::operator=(std::move(s));
      Apagar(s);
    }
    return *this;
  }
  TextoSensivel& operator=(const TextoSensivel& o) {
    return *this = static_cast<const std::string&>(o);
  }
  TextoSensivel& operator=(TextoSensivel&& o) noexcept {
    return *this = static_cast<std::string&&>(o);
  }
  ~TextoSensivel() { Apagar(*this); }
};

// Wipes the text it is given when it goes out of scope.
class ApagarAoSair {
 public:
  explicit ApagarAoSair(std::string& s) : s_(s) {}
  ~ApagarAoSair() { Apagar(s_); }
  ApagarAoSair(const ApagarAoSair&) = delete;
  ApagarAoSair& operator=(const ApagarAoSair&) = delete;

 private:
  std::string& s_;
};

// Keeps the process out of dumps for its life as a Segredo does, for a
// secret that an interface keeps in a std::string.
class SemDespejo {
 public:
  SemDespejo();
  ~SemDespejo();
  SemDespejo(const SemDespejo&) = delete;
  SemDespejo& operator=(const SemDespejo&) = delete;
};

// How many Segredo (and SemDespejo) live now (the process is kept out of dumps while above 0).
int SegredosVivos();

}  // namespace plataforma
