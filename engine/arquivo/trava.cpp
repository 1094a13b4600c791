#include "engine/arquivo/trava.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <sstream>
#include <vector>

#include "engine/dao.h"

namespace dao::local {

namespace {

struct Linha {
  long pid;
  char modo;
};

// Opens and locks the lock file, making sure the locked file is still the one
// at the path (a closer may have removed it meanwhile).
int AbrirTravado(const std::string& caminho, bool criar) {
  for (int tentativa = 0; tentativa < 50; ++tentativa) {
    int fd = ::open(caminho.c_str(), O_RDWR | O_CLOEXEC | (criar ? O_CREAT : 0), 0644);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX) != 0) {
      ::close(fd);
      return -1;
    }
    struct stat a, b;
    if (::fstat(fd, &a) == 0 && ::stat(caminho.c_str(), &b) == 0 && a.st_ino == b.st_ino &&
        a.st_dev == b.st_dev)
      return fd;
    ::close(fd);
  }
  return -1;
}

std::vector<Linha> Ler(int fd) {
  std::string s;
  char buf[4096];
  ::lseek(fd, 0, SEEK_SET);
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  std::vector<Linha> r;
  std::istringstream in(s);
  long pid;
  char modo;
  while (in >> pid >> modo) {
    if (pid <= 0) continue;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) continue;
    r.push_back({pid, modo});
  }
  return r;
}

bool Gravar(int fd, const std::vector<Linha>& linhas) {
  std::string s;
  for (const Linha& l : linhas) s += std::to_string(l.pid) + " " + l.modo + "\n";
  if (::ftruncate(fd, 0) != 0) return false;
  ::lseek(fd, 0, SEEK_SET);
  return ::write(fd, s.data(), s.size()) == static_cast<ssize_t>(s.size());
}

}  // namespace

std::unique_ptr<Trava> Trava::Adquirir(const std::string& caminhoBanco, bool exclusivo) {
  std::string caminho = CaminhoTrava(caminhoBanco);
  int fd = AbrirTravado(caminho, true);
  if (fd < 0) LevantarErroMotor(kErroArquivoBloqueado, {caminhoBanco});
  std::vector<Linha> linhas = Ler(fd);
  bool conflito = false;
  for (const Linha& l : linhas)
    if (exclusivo || l.modo == 'X') conflito = true;
  if (conflito) {
    Gravar(fd, linhas);  // without the lines of processes that are gone
    ::close(fd);
    LevantarErroMotor(kErroAbertoExclusivo, {caminhoBanco});
  }
  linhas.push_back({static_cast<long>(::getpid()), exclusivo ? 'X' : 'S'});
  bool ok = Gravar(fd, linhas);
  ::close(fd);
  if (!ok) {
    ::unlink(caminho.c_str());
    LevantarErroMotor(kErroArquivoBloqueado, {caminhoBanco});
  }
  return std::unique_ptr<Trava>(new Trava(caminho, exclusivo));
}

Trava::~Trava() {
  int fd = AbrirTravado(caminho_, false);
  if (fd < 0) return;
  std::vector<Linha> linhas = Ler(fd);
  long eu = static_cast<long>(::getpid());
  char modo = exclusivo_ ? 'X' : 'S';
  for (size_t i = 0; i < linhas.size(); ++i)
    if (linhas[i].pid == eu && linhas[i].modo == modo) {
      linhas.erase(linhas.begin() + static_cast<long>(i));
      break;
    }
  if (linhas.empty())
    ::unlink(caminho_.c_str());
  else
    Gravar(fd, linhas);
  ::close(fd);
}

}  // namespace dao::local
