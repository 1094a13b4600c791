#include "engine/arquivo/trava.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "engine/dao.h"
#include "platform/arquivos.h"
#include "platform/erro.h"

namespace dao::local {

namespace {

struct Linha {
  long pid;
  char modo;
};

// Opens and locks the lock file, making sure the locked file is still the one
// at the path (a closer may have removed it meanwhile). Only a file of this
// program is taken (platform/arquivos.h): a symlink, a file of another user or
// one with other names raises 3051 naming it, and so does, with `criar`, a
// failure to make it. Without `criar`, -1 when there is none to take.
int AbrirTravado(const std::string& caminho, bool criar, int modo) {
  for (int tentativa = 0; tentativa < 50; ++tentativa) {
    int fd = -1;
    if (criar) {
      try {
        fd = plataforma::AbrirArquivoProprio(caminho, modo);
      } catch (const plataforma::Erro&) {
        LevantarErroMotor(kErroArquivoBloqueado, {caminho});
      }
    } else {
      fd = ::open(caminho.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) return -1;
      try {
        plataforma::ConferirArquivoProprio(fd, caminho);
      } catch (const plataforma::Erro&) {
        ::close(fd);
        return -1;
      }
    }
    if (::flock(fd, LOCK_EX) != 0) {
      ::close(fd);
      if (criar) LevantarErroMotor(kErroArquivoBloqueado, {caminho});
      return -1;
    }
    struct stat a, b;
    if (::fstat(fd, &a) == 0 && ::lstat(caminho.c_str(), &b) == 0 && a.st_ino == b.st_ino &&
        a.st_dev == b.st_dev)
      return fd;
    ::close(fd);
  }
  if (criar) LevantarErroMotor(kErroArquivoBloqueado, {caminho});
  return -1;
}

// The lines of the lock file, without those of processes that are gone; none
// when the file does not read as lock lines ("<pid> S" or "<pid> X", one a
// line), which makes it a file of someone else that is never emptied or
// removed.
std::optional<std::vector<Linha>> Ler(int fd) {
  std::string s;
  char buf[4096];
  ::lseek(fd, 0, SEEK_SET);
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) {
    s.append(buf, static_cast<size_t>(n));
    if (s.size() > (1 << 20)) return std::nullopt;
  }
  if (n < 0) return std::nullopt;
  // Zeros at the end are what a power cut leaves of writes that had not
  // reached the disk: the lines before them are the file's.
  while (!s.empty() && s.back() == '\0') s.pop_back();
  std::vector<Linha> r;
  for (size_t i = 0; i < s.size();) {
    long pid = 0;
    size_t j = i;
    while (j < s.size() && j - i < 10 && s[j] >= '0' && s[j] <= '9')
      pid = pid * 10 + (s[j++] - '0');
    if (j == i || j + 2 >= s.size() || s[j] != ' ' || (s[j + 1] != 'S' && s[j + 1] != 'X') ||
        s[j + 2] != '\n')
      return std::nullopt;
    const char modo = s[j + 1];
    i = j + 3;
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
  int fd = AbrirTravado(caminho, true, plataforma::ModoDoBanco(caminhoBanco));
  std::optional<std::vector<Linha>> lidas = Ler(fd);
  if (!lidas) {
    ::close(fd);
    LevantarErroMotor(kErroArquivoBloqueado, {caminho});
  }
  std::vector<Linha> linhas = std::move(*lidas);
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
  int fd = AbrirTravado(caminho_, false, -1);
  if (fd < 0) return;
  std::optional<std::vector<Linha>> lidas = Ler(fd);
  if (!lidas) {
    ::close(fd);
    return;
  }
  std::vector<Linha> linhas = std::move(*lidas);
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
