// The run lock: an exclusive flock on a file beside the database.
#include "app/trava_execucao.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/arquivos.h"
#include "platform/erro.h"

namespace trava_execucao {

namespace {

long LerDono(int fd) {
  char bloco[32] = {};
  const ssize_t n = ::pread(fd, bloco, sizeof bloco - 1, 0);
  if (n <= 0) return 0;
  long pid = 0;
  for (ssize_t i = 0; i < n && bloco[i] >= '0' && bloco[i] <= '9'; ++i)
    pid = pid * 10 + (bloco[i] - '0');
  return pid;
}

// True when the file holds what a run lock holds: nothing, or a process id
// and a line end. Any other file under that name is not one to empty or
// remove.
bool PareceTrava(int fd) {
  char bloco[24] = {};
  ssize_t n = ::pread(fd, bloco, sizeof bloco, 0);
  if (n < 0) return false;
  // Zeros at the end are what a power cut leaves of a write that had not
  // reached the disk (a lock of a few bytes in a block of zeros).
  struct stat st;
  if (n == static_cast<ssize_t>(sizeof bloco) && ::fstat(fd, &st) == 0 && st.st_size > n) {
    if (st.st_size > (1 << 16)) return false;
    std::string tudo(static_cast<size_t>(st.st_size), '\0');
    if (::pread(fd, tudo.data(), tudo.size(), 0) != static_cast<ssize_t>(tudo.size())) return false;
    const size_t ultimo = tudo.find_last_not_of('\0');
    if (ultimo != std::string::npos && ultimo >= sizeof bloco) return false;
  }
  while (n > 0 && bloco[n - 1] == '\0') --n;
  if (n == 0) return true;
  ssize_t i = 0;
  while (i < n && i < 10 && bloco[i] >= '0' && bloco[i] <= '9') ++i;
  return i > 0 && i + 1 == n && bloco[i] == '\n';
}

}  // namespace

std::string CaminhoDaTrava(const std::string& banco) { return banco + ".execucao"; }

std::unique_ptr<Trava> Adquirir(const std::string& banco, long* dono) {
  const std::string caminho = CaminhoDaTrava(banco);
  if (dono) *dono = 0;
  const int modo = plataforma::ModoDoBanco(banco);
  // The holder removes the file on release: a lock taken on a file that has
  // meanwhile lost its name is worth nothing, so take it again on the new one.
  for (int tentativa = 0; tentativa < 100; ++tentativa) {
    bool criado = false;
    const int fd = plataforma::AbrirArquivoProprio(caminho, modo, &criado);
    if (!criado && !PareceTrava(fd)) {
      ::close(fd);
      plataforma::Levantar(plataforma::kErroAcessoCaminho,
                           plataforma::TextoErroPadrao(plataforma::kErroAcessoCaminho) + ": '" +
                               caminho + "' não é um arquivo de trava");
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int erro = errno;
      if (erro == EWOULDBLOCK) {
        if (dono) *dono = LerDono(fd);
        ::close(fd);
        return nullptr;
      }
      ::close(fd);
      plataforma::LevantarFalhaArquivo(plataforma::OperacaoArquivo::Abrir, erro, caminho);
    }
    struct stat doDescritor {
    }, doNome{};
    if (::fstat(fd, &doDescritor) == 0 && ::stat(caminho.c_str(), &doNome) == 0 &&
        doDescritor.st_dev == doNome.st_dev && doDescritor.st_ino == doNome.st_ino) {
      const std::string pid = std::to_string(::getpid()) + "\n";
      // The id is only for the message of another run; failing to write it
      // does not stop this one.
      if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t n = ::pwrite(fd, pid.data(), pid.size(), 0);
      }
      return std::unique_ptr<Trava>(new Trava(fd, caminho));
    }
    ::close(fd);
  }
  plataforma::LevantarFalhaArquivo(plataforma::OperacaoArquivo::Abrir, EAGAIN, caminho);
}

Trava::~Trava() {
  ::unlink(caminho_.c_str());
  ::close(fd_);
}

std::string MensagemOcupado(const std::string& banco, long dono) {
  const std::string nome = std::filesystem::path(banco).filename().string();
  return "Outra atualização de produtos já está em andamento no banco de dados '" + nome + "'" +
         (dono > 0 ? " (processo " + std::to_string(dono) + ")" : std::string()) +
         ".\r\n\r\nAguarde o fim dela e tente de novo.\r\n\r\nNenhum produto foi alterado.";
}

}  // namespace trava_execucao
