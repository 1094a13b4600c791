// One update run at a time per database.
//
// A run (the window's "&Iniciar", converte-lote, and converte-lote --desfazer)
// holds an exclusive flock on the lock file beside the database,
// "<database file>.execucao" (for "Brisvel.mdb": "Brisvel.mdb.execucao"),
// from before it writes anything until it ends. The file holds the process id
// of the holder, as text, for the message another run shows. The kernel
// releases the lock when the holder ends, however it ends, so a killed run
// never blocks the next one; the file is removed by the holder on release,
// and a run that finds a file left by a killed one simply takes it.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace trava_execucao {

class Trava {
 public:
  ~Trava();  // releases the lock and removes the file
  Trava(const Trava&) = delete;
  Trava& operator=(const Trava&) = delete;

 private:
  friend std::unique_ptr<Trava> Adquirir(const std::string&, long*);
  Trava(int fd, std::string caminho) : fd_(fd), caminho_(std::move(caminho)) {}
  int fd_;
  std::string caminho_;
};

std::string CaminhoDaTrava(const std::string& banco);

// Takes the run lock of the database file `banco` without waiting. Returns
// null when another process holds it, with that process's id in `*dono` (0
// when it cannot be read). Raises plataforma::Erro when the lock file cannot
// be created (70 refused, 75 otherwise, 61 naming it on a full disk), and 75
// naming it when the name holds a symlink, a file of another user or one that
// is not a run lock (platform/arquivos.h). A new lock file takes the
// database's permission bits.
std::unique_ptr<Trava> Adquirir(const std::string& banco, long* dono);

// The message of a run that finds the lock taken ("Nenhum produto foi
// alterado." at its end).
std::string MensagemOcupado(const std::string& banco, long dono);

}  // namespace trava_execucao
