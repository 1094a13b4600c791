#include "platform/console.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <vector>

#include "platform/erro.h"
#include "platform/regional.h"
#include "platform/texto.h"

extern char** environ;

namespace plataforma {

float GeradorRnd::Proximo() {
  estado_ = static_cast<uint32_t>((uint64_t{estado_} * 1140671485u + 12820163u) & 0xFFFFFFu);
  return static_cast<float>(estado_) / 16777216.0f;
}

namespace sistema {
namespace {

// Closes a descriptor on every way out.
struct Descritor {
  int fd = -1;
  ~Descritor() {
    if (fd >= 0) ::close(fd);
  }
};

[[noreturn]] void FalhaDeCopia(int erro, const std::string& origem, const std::string& caminho) {
  LevantarErroPadrao(
      erro == EACCES || erro == EPERM || erro == EROFS ? kPermissaoNegada : kErroAcessoCaminho,
      origem, caminho);
}

}  // namespace

std::string Ambiente(const std::string& nome) {
  const char* valor = std::getenv(nome.c_str());
  if (valor) return valor;
  if (nome != "USERPROFILE") return "";
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "";
}

std::string NomeExecutavel() {
  std::string caminho(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", caminho.data(), caminho.size());
  if (n <= 0) return "";
  caminho.resize(static_cast<size_t>(n));
  std::string nome = caminho.substr(caminho.rfind('/') + 1);
  const size_t ponto = nome.rfind('.');
  if (ponto != std::string::npos && ponto > 0) nome.resize(ponto);
  return nome;
}

void CopiarArquivo(const std::string& origem, const std::string& destino) {
  const std::string fonte = "CopiarArquivo";
  Descritor entrada{::open(origem.c_str(), O_RDONLY | O_CLOEXEC)};
  if (entrada.fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR || origem.empty())
      LevantarErroPadrao(kArquivoNaoEncontrado, fonte, origem);
    FalhaDeCopia(errno, fonte, origem);
  }
  struct stat info {};
  if (::fstat(entrada.fd, &info) != 0) FalhaDeCopia(errno, fonte, origem);
  if (!S_ISREG(info.st_mode)) LevantarErroPadrao(kErroAcessoCaminho, fonte, origem);

  const size_t barra = destino.rfind('/');
  const std::string pasta = barra == std::string::npos ? "." : destino.substr(0, barra + 1);
  std::string temporario = (barra == std::string::npos ? std::string() : pasta) + ".copia-XXXXXX";
  Descritor saida{::mkstemp(temporario.data())};
  if (saida.fd < 0) FalhaDeCopia(errno, fonte, destino);

  int erro = 0;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t lidos = ::read(entrada.fd, buffer.data(), buffer.size());
    if (lidos < 0) {
      if (errno == EINTR) continue;
      erro = errno;
      break;
    }
    if (lidos == 0) break;
    for (ssize_t feitos = 0; feitos < lidos;) {
      const ssize_t n =
          ::write(saida.fd, buffer.data() + feitos, static_cast<size_t>(lidos - feitos));
      if (n < 0) {
        if (errno == EINTR) continue;
        erro = errno;
        break;
      }
      feitos += n;
    }
    if (erro) break;
  }
  if (!erro && ::fchmod(saida.fd, info.st_mode & 07777) != 0) erro = errno;
  if (!erro && ::fsync(saida.fd) != 0) erro = errno;
  if (!erro) {
    const int fd = saida.fd;
    saida.fd = -1;
    if (::close(fd) != 0) erro = errno;
  }
  if (!erro && ::rename(temporario.c_str(), destino.c_str()) != 0) erro = errno;
  if (erro) {
    ::unlink(temporario.c_str());
    if (erro == ENOSPC || erro == EDQUOT)
      Levantar(kDiscoCheio, TextoErroPadrao(kDiscoCheio) + ": '" + destino + "'", fonte);
    FalhaDeCopia(erro, fonte, destino);
  }
}

double AgoraLocal() {
  const std::time_t agora = std::time(nullptr);
  std::tm local{};
  localtime_r(&agora, &local);
  regional::DataHora d;
  d.ano = local.tm_year + 1900;
  d.mes = local.tm_mon + 1;
  d.dia = local.tm_mday;
  d.hora = local.tm_hour;
  d.minuto = local.tm_min;
  d.segundo = local.tm_sec > 59 ? 59 : local.tm_sec;
  return regional::SerialDeData(d);
}

double Monotonico() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace sistema

namespace {

std::string ParaTerminal(const std::string& s) { return texto::Substituir(s, "\r\n", "\n"); }

// A line of standard input, when it is a terminal and has not ended.
std::optional<std::string> LerLinha() {
  if (!isatty(STDIN_FILENO)) return std::nullopt;
  std::string linha;
  if (!std::getline(std::cin, linha)) return std::nullopt;
  if (!linha.empty() && linha.back() == '\r') linha.pop_back();
  return linha;
}

// Child processes started without waiting; reaped when the next one starts so
// that they do not linger as zombies.
std::vector<pid_t>& Iniciados() {
  static std::vector<pid_t> pids;
  return pids;
}

}  // namespace

int16_t PlataformaConsole::MsgBox(const std::string& texto, Botoes botoes, Icone icone,
                                  const std::string& titulo) {
  std::cout.flush();
  std::ostream& saida = icone == Icone::Erro ? std::cerr : std::cout;
  saida << (titulo.empty() ? TituloPrograma() : titulo) << "\n" << ParaTerminal(texto) << "\n";
  if (botoes == Botoes::OK) {
    saida.flush();
    return kRespostaOK;
  }
  const bool simNao = botoes == Botoes::SimNao;
  const int16_t padrao = simNao ? kRespostaNao : kRespostaRepetir;
  for (;;) {
    saida << (simNao ? "[S]im / [N]ão (N): " : "[R]epetir / [C]ancelar (R): ") << std::flush;
    const std::optional<std::string> linha = LerLinha();
    if (!linha) {
      saida << (simNao ? "Não" : "Repetir") << "\n" << std::flush;
      return padrao;
    }
    const std::string r = texto::Maiusculas(texto::Aparar(*linha));
    if (r.empty()) return padrao;
    if (simNao && (r == "S" || r == "SIM")) return kRespostaSim;
    if (simNao && (r == "N" || r == "NÃO" || r == "NAO")) return kRespostaNao;
    if (!simNao && (r == "R" || r == "REPETIR")) return kRespostaRepetir;
    if (!simNao && (r == "C" || r == "CANCELAR")) return kRespostaCancelar;
  }
}

std::optional<std::string> PlataformaConsole::AbrirArquivo(const std::string& titulo,
                                                           const std::string& nomeArquivo,
                                                           const std::string& filtro) {
  if (!isatty(STDIN_FILENO)) return std::nullopt;
  std::cout << (titulo.empty() ? TituloPrograma() : titulo) << " (" << filtro << ")\n"
            << "Arquivo [" << nomeArquivo << "], vazio cancela: " << std::flush;
  const std::optional<std::string> linha = LerLinha();
  if (!linha) return std::nullopt;
  const std::string caminho = texto::Aparar(*linha);
  if (caminho.empty()) return std::nullopt;
  return caminho;
}

void PlataformaConsole::Encerrar() {
  std::cout.flush();
  std::cerr.flush();
  std::exit(1);
}

void PlataformaConsole::IniciarPrograma(const std::string& programa, const std::string& argumento) {
  std::vector<pid_t>& pids = Iniciados();
  std::erase_if(pids, [](pid_t p) { return waitpid(p, nullptr, WNOHANG) != 0; });
  std::string arg0 = programa;
  std::string arg1 = argumento;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = 0;
  const int r = posix_spawn(&pid, programa.c_str(), nullptr, nullptr, argv, environ);
  if (r != 0) LevantarErroPadrao(kArquivoNaoEncontrado, "IniciarPrograma", programa);
  pids.push_back(pid);
}

std::string PlataformaConsole::Ambiente(const std::string& nome) { return sistema::Ambiente(nome); }

std::string PlataformaConsole::PastaAtual() {
  std::string pasta(4096, '\0');
  if (!::getcwd(pasta.data(), pasta.size())) LevantarErroPadrao(kCaminhoNaoEncontrado);
  pasta.resize(pasta.find('\0'));
  return pasta;
}

void PlataformaConsole::MudarPasta(const std::string& pasta) {
  if (pasta.empty() || ::chdir(pasta.c_str()) != 0)
    LevantarErroPadrao(kCaminhoNaoEncontrado, "MudarPasta", pasta);
}

std::string PlataformaConsole::NomeExecutavel() { return sistema::NomeExecutavel(); }

std::string PlataformaConsole::TituloPrograma() { return titulo_ ? *titulo_ : NomeExecutavel(); }

double PlataformaConsole::Agora() { return sistema::AgoraLocal(); }

double PlataformaConsole::Monotonico() { return sistema::Monotonico(); }

float PlataformaConsole::Rnd() {
  static GeradorRnd gerador;
  return gerador.Proximo();
}

void PlataformaConsole::CopiarArquivo(const std::string& origem, const std::string& destino) {
  sistema::CopiarArquivo(origem, destino);
}

namespace {
Plataforma*& Instalada() {
  static Plataforma* instalada = nullptr;
  return instalada;
}
}  // namespace

Plataforma& Atual() {
  static PlataformaConsole console;
  Plataforma* p = Instalada();
  return p ? *p : console;
}

void Definir(Plataforma* plataforma) { Instalada() = plataforma; }

}  // namespace plataforma
