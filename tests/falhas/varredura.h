// Sweeps of injected SQLite failures: the same operation run once per
// failure, for every Nth call of a kind that a run without failures makes.
#pragma once

#include <sqlite3.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/erro.h"
#include "tests/support/vfs_falhas.h"

namespace teste {

// The failures a sweep injects: each operation on each file with each code,
// one-shot (a passing fault) and, for the codes of a full or broken disk,
// persistent (it stays).
std::vector<Falha> ModelosDeFalha(const std::vector<Operacao>& operacoes);

// What the sweeps saw, for the closing report: cases run, cases that ended
// done and cases that ended with an error, by error number.
struct Contagem {
  int casos = 0;
  int feitos = 0;
  std::map<int32_t, int> falhas;
  std::string Resumo(const std::string& nome) const;
};

struct Resultado {
  bool feito = false;
  std::optional<plataforma::Erro> erro;  // when not done
};

// For each model: runs `preparar` and `operar` without failure to count the
// model's calls (N), then, for at most `maximo` values of n spread over 1..N,
// `preparar`, `operar` with the nth call failing, and `conferir` with what
// `operar` ended with, the failure and the case's name. A failure of `operar` that is no
// plataforma::Erro fails the test.
void Varrer(VfsComFalhas& vfs, const std::vector<Falha>& modelos, int maximo,
            const std::function<void()>& preparar, const std::function<void()>& operar,
            const std::function<void(const Resultado&, const Falha&, const std::string&)>& conferir,
            Contagem& contagem);

// A temporary folder for a sweep's files, on a memory file system when the
// machine has one: a sweep syncs hundreds of times, and what it tests is that
// each sync is made and checked, not the disk's speed.
class PastaDeVarredura {
 public:
  PastaDeVarredura();
  ~PastaDeVarredura();
  PastaDeVarredura(const PastaDeVarredura&) = delete;
  PastaDeVarredura& operator=(const PastaDeVarredura&) = delete;
  const std::string& Caminho() const { return caminho_; }
  std::string Arquivo(const std::string& nome) const { return caminho_ + "/" + nome; }

 private:
  std::string caminho_;
};

// PRAGMA integrity_check of a closed database file, opened through the
// engine (which first rolls back what a failed writer left): "ok" when
// intact.
std::string Integridade(const std::string& caminho, const std::string& senha = "");

// The engine errors a failure of `codigo` may end with: FULL a full disk
// (61), IOERR 3043 (or 57 for a copy of the file), BUSY and LOCKED the lock errors (3218, 3211,
// 3356).
bool ErroEsperado(int codigo, int32_t numero);

}  // namespace teste
