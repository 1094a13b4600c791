// The temporary files that a copy killed midway leaves beside its target.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "engine/dao.h"

namespace dao {

namespace {

namespace fs = std::filesystem;

// The process id of a temporary name "<name>.copia-<pid>" (with "-journal",
// "-wal" or "-shm" after it), or 0 when `nome` is not one.
long PidDoTemporario(const std::string& nome) {
  const size_t marca = nome.rfind(kMarcaCopiaTemporaria);
  if (marca == std::string::npos || marca == 0) return 0;
  std::string resto = nome.substr(marca + sizeof kMarcaCopiaTemporaria - 1);
  for (const std::string sufixo : {"-journal", "-wal", "-shm"}) {
    if (resto.ends_with(sufixo)) {
      resto.resize(resto.size() - sufixo.size());
      break;
    }
  }
  if (resto.empty() || resto.size() > 9) return 0;
  long pid = 0;
  for (char c : resto) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

}  // namespace

int RemoverCopiasInterrompidas(const std::string& pasta) {
  int removidos = 0;
  std::error_code erro;
  for (fs::directory_iterator it(pasta.empty() ? "." : pasta, erro), fim; !erro && it != fim;
       it.increment(erro)) {
    const std::string nome = it->path().filename().string();
    const long pid = PidDoTemporario(nome);
    if (pid <= 0 || pid == static_cast<long>(getpid())) continue;
    // A process of that number still running may be copying right now.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    std::error_code ignorado;
    if (fs::is_regular_file(it->symlink_status(ignorado)) && fs::remove(it->path(), ignorado))
      ++removidos;
  }
  return removidos;
}

}  // namespace dao
