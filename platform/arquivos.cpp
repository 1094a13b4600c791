// The program's own file writes, with the platform's fault switch in front of
// every system call.
#include "platform/arquivos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/erro.h"
#include "platform/plataforma.h"

namespace plataforma {

namespace {

constexpr size_t kTamanhoBuffer = 1 << 16;

bool Escrita(OperacaoArquivo operacao) {
  return operacao == OperacaoArquivo::Escrever || operacao == OperacaoArquivo::Fechar ||
         operacao == OperacaoArquivo::Copiar;
}

[[noreturn]] void Recusar(const std::string& caminho, const char* motivo) {
  Levantar(kErroAcessoCaminho,
           TextoErroPadrao(kErroAcessoCaminho) + ": '" + caminho + "' " + motivo);
}

// Why the file described by `st` is not one this program may take as its own,
// or null.
const char* MotivoDeRecusa(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return "é um vínculo simbólico";
  if (!S_ISREG(st.st_mode)) return "não é um arquivo comum";
  if (st.st_uid != ::geteuid()) return "pertence a outro usuário";
  if (st.st_nlink > 1) return "tem outros nomes (vínculos)";
  return nullptr;
}

}  // namespace

int ModoDoBanco(const std::string& banco) {
  struct stat st {};
  if (::stat(banco.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 0666);
}

void ConferirArquivoProprio(int fd, const std::string& caminho) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) LevantarFalhaArquivo(OperacaoArquivo::Abrir, errno, caminho);
  if (const char* motivo = MotivoDeRecusa(st)) Recusar(caminho, motivo);
}

int AbrirArquivoProprio(const std::string& caminho, int modo, bool* criado) {
  // O_EXCL tells a new file from an existing one; between the two opens the
  // name may come and go, hence the few rounds.
  for (int tentativa = 0; tentativa < 20; ++tentativa) {
    int fd = ::open(caminho.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    modo >= 0 ? 0600 : 0666);
    if (fd >= 0) {
      if (modo >= 0) ::fchmod(fd, static_cast<mode_t>(modo));
      if (criado) *criado = true;
      return fd;
    }
    if (errno != EEXIST) LevantarFalhaArquivo(OperacaoArquivo::Abrir, errno, caminho);
    fd = ::open(caminho.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) continue;
      if (errno == ELOOP) Recusar(caminho, "é um vínculo simbólico");
      LevantarFalhaArquivo(OperacaoArquivo::Abrir, errno, caminho);
    }
    try {
      ConferirArquivoProprio(fd, caminho);
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (criado) *criado = false;
    return fd;
  }
  LevantarFalhaArquivo(OperacaoArquivo::Abrir, EAGAIN, caminho);
}

int CriarArquivoNovo(const std::string& caminho, int modo) {
  bool criado = false;
  int fd = AbrirArquivoProprio(caminho, modo, &criado);
  if (criado) return fd;
  ::close(fd);
  if (::unlink(caminho.c_str()) != 0 && errno != ENOENT)
    LevantarFalhaArquivo(OperacaoArquivo::Abrir, errno, caminho);
  fd = AbrirArquivoProprio(caminho, modo, &criado);
  if (criado) return fd;
  ::close(fd);
  LevantarFalhaArquivo(OperacaoArquivo::Abrir, EEXIST, caminho);
}

const char* NomeOperacao(OperacaoArquivo operacao) {
  switch (operacao) {
    case OperacaoArquivo::Abrir:
      return "Abrir";
    case OperacaoArquivo::Escrever:
      return "Escrever";
    case OperacaoArquivo::Fechar:
      return "Fechar";
    case OperacaoArquivo::Renomear:
      return "Renomear";
    case OperacaoArquivo::Vincular:
      return "Vincular";
    case OperacaoArquivo::Copiar:
      return "Copiar";
  }
  return "?";
}

void LevantarFalhaArquivo(OperacaoArquivo operacao, int erro, const std::string& caminho) {
  const auto comArquivo = [&](int32_t numero) {
    Levantar(numero, TextoErroPadrao(numero) + ": '" + caminho + "'");
  };
  if (erro == ENOSPC || erro == EDQUOT) comArquivo(kDiscoCheio);
  if (erro == EIO) comArquivo(kErroEntradaSaida);
  if (erro == EACCES || erro == EPERM || erro == EROFS)
    LevantarErroPadrao(kPermissaoNegada, "", caminho);
  if (Escrita(operacao)) comArquivo(kErroEntradaSaida);
  LevantarErroPadrao(kErroAcessoCaminho, "", caminho);
}

void ConferirFalhaInjetada(OperacaoArquivo operacao, const std::string& caminho) {
  if (const int erro = Atual().FalhaArquivo(operacao, caminho); erro != 0)
    LevantarFalhaArquivo(operacao, erro, caminho);
}

ArquivoSaida::~ArquivoSaida() { FecharIgnorandoFalha(); }

void ArquivoSaida::Abrir(const std::string& caminho, int modo) {
  FecharIgnorandoFalha();
  ConferirFalhaInjetada(OperacaoArquivo::Abrir, caminho);
  bool criado = false;
  const int fd = AbrirArquivoProprio(caminho, modo, &criado);
  if (!criado) {
    // Emptied as if made again, with the bits a new one would get.
    if (modo >= 0) ::fchmod(fd, static_cast<mode_t>(modo));
    if (::ftruncate(fd, 0) != 0) {
      const int erro = errno;
      ::close(fd);
      LevantarFalhaArquivo(OperacaoArquivo::Abrir, erro, caminho);
    }
  }
  Assumir(fd, caminho);
}

void ArquivoSaida::CriarTemporario(const std::string& caminho, int modo) {
  FecharIgnorandoFalha();
  ConferirFalhaInjetada(OperacaoArquivo::Abrir, caminho);
  Assumir(CriarArquivoNovo(caminho, modo), caminho);
}

void ArquivoSaida::Assumir(int fd, const std::string& caminho) {
  fd_ = fd;
  caminho_ = caminho;
  buffer_.clear();
  buffer_.reserve(kTamanhoBuffer);
}

void ArquivoSaida::Escrever(std::string_view bytes) {
  if (fd_ < 0) LevantarErroPadrao(52);  // "Bad file name or number"
  ConferirFalhaInjetada(OperacaoArquivo::Escrever, caminho_);
  buffer_.append(bytes);
  if (buffer_.size() >= kTamanhoBuffer) Descarregar();
}

void ArquivoSaida::Descarregar() {
  size_t feitos = 0;
  while (feitos < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + feitos, buffer_.size() - feitos);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int erro = errno;
      buffer_.erase(0, feitos);
      LevantarFalhaArquivo(OperacaoArquivo::Escrever, erro, caminho_);
    }
    feitos += static_cast<size_t>(n);
  }
  buffer_.clear();
}

void ArquivoSaida::Fechar(bool sincronizar) {
  if (fd_ < 0) return;
  int erro = Atual().FalhaArquivo(OperacaoArquivo::Fechar, caminho_);
  if (erro == 0) {
    try {
      Descarregar();
    } catch (...) {
      FecharIgnorandoFalha();
      throw;
    }
    if (sincronizar && ::fsync(fd_) != 0) erro = errno;
  }
  const int fd = fd_;
  fd_ = -1;
  buffer_.clear();
  if (::close(fd) != 0 && erro == 0 && errno != EINTR) erro = errno;
  if (erro != 0) LevantarFalhaArquivo(OperacaoArquivo::Fechar, erro, caminho_);
}

void ArquivoSaida::FecharIgnorandoFalha() noexcept {
  if (fd_ < 0) return;
  // What is buffered goes out if it can, so the file keeps every line given.
  size_t feitos = 0;
  while (feitos < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + feitos, buffer_.size() - feitos);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    feitos += static_cast<size_t>(n);
  }
  ::close(fd_);
  fd_ = -1;
  buffer_.clear();
}

void Renomear(const std::string& origem, const std::string& destino) {
  ConferirFalhaInjetada(OperacaoArquivo::Renomear, destino);
  if (::rename(origem.c_str(), destino.c_str()) != 0)
    LevantarFalhaArquivo(OperacaoArquivo::Renomear, errno, destino);
}

int Vincular(const std::string& origem, const std::string& destino) {
  ConferirFalhaInjetada(OperacaoArquivo::Vincular, destino);
  if (::link(origem.c_str(), destino.c_str()) == 0) return 0;
  const int erro = errno;
  if (erro == EEXIST) return EEXIST;
  if (erro == EPERM || erro == EXDEV || erro == EOPNOTSUPP || erro == EMLINK) return ENOTSUP;
  LevantarFalhaArquivo(OperacaoArquivo::Vincular, erro, destino);
}

}  // namespace plataforma
