// The passwords in the memory of a running window: how many copies of the
// database password and of the server password the process holds, read from
// /proc/self/mem after the window has loaded, surveyed and run, and that the
// process cannot be dumped meanwhile.
#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

#include "engine/servidor.h"
#include "platform/segredo.h"
#include "tests/app/ambiente.h"

namespace teste_app {
namespace {

// A page of its own for the text being looked for, so that the scan can leave
// out that one copy.
class Agulha {
 public:
  Agulha() {
    pagina_ = static_cast<char*>(
        ::mmap(nullptr, kPagina, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    static const char kLetras[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789";
    for (size_t i = 0; i < kTamanho; ++i)
      pagina_[i] = kLetras[randombytes_uniform(sizeof kLetras - 1)];
  }
  ~Agulha() { ::munmap(pagina_, kPagina); }
  std::string_view Ver() const { return {pagina_, kTamanho}; }
  const void* Pagina() const { return pagina_; }

 private:
  static constexpr size_t kPagina = 4096, kTamanho = 24;
  char* pagina_;
};

// Occurrences of `agulha` in the readable memory of this process, but for the
// page `fora` and the scan's own buffer.
int ContarNaMemoria(std::string_view agulha, const void* fora) {
  constexpr size_t kBloco = 1 << 20;
  char* buffer = static_cast<char*>(
      ::mmap(nullptr, kBloco, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  std::ifstream mapas("/proc/self/maps");
  std::string linha;
  int n = 0;
  const auto dentro = [](uintptr_t p, const void* regiao, size_t tamanho) {
    const uintptr_t r = reinterpret_cast<uintptr_t>(regiao);
    return p >= r && p < r + tamanho;
  };
  while (std::getline(mapas, linha)) {
    std::istringstream in(linha);
    std::string faixa, permissoes, deslocamento, dispositivo, inode, nome;
    in >> faixa >> permissoes >> deslocamento >> dispositivo >> inode >> nome;
    if (permissoes[0] != 'r' || nome == "[vvar]" || nome == "[vsyscall]") continue;
    const uintptr_t inicio = std::stoull(faixa.substr(0, faixa.find('-')), nullptr, 16);
    const uintptr_t fim = std::stoull(faixa.substr(faixa.find('-') + 1), nullptr, 16);
    if (dentro(inicio, buffer, kBloco) || dentro(inicio, fora, 4096)) continue;
    for (uintptr_t p = inicio; p < fim;) {
      const size_t quer = std::min<uintptr_t>(kBloco, fim - p);
      const ssize_t lidos = ::pread(mem, buffer, quer, static_cast<off_t>(p));
      if (lidos <= 0) break;
      const std::string_view bloco(buffer, static_cast<size_t>(lidos));
      for (size_t i = bloco.find(agulha); i != std::string_view::npos;
           i = bloco.find(agulha, i + 1))
        ++n;
      // A copy across two blocks is counted by reading the next from a
      // little before.
      p += static_cast<size_t>(lidos) > agulha.size() && static_cast<size_t>(lidos) == quer
               ? static_cast<size_t>(lidos) - agulha.size() + 1
               : static_cast<size_t>(lidos);
    }
  }
  ::close(mem);
  ::munmap(buffer, kBloco);
  return n;
}

// Runs `f` in a child process and waits for it: what it allocates (the
// making of a sample file) never reaches this process's memory.
void NumFilho(const std::function<void()>& f) {
  const pid_t filho = ::fork();
  if (filho == 0) {
    f();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(filho, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Under AddressSanitizer the scan would read terabytes of shadow memory, and
// its allocator keeps freed blocks aside: the counts are for a normal build.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kComSanitizador = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kComSanitizador = true;
#else
constexpr bool kComSanitizador = false;
#endif
#else
constexpr bool kComSanitizador = false;
#endif

class SegredosNaMemoria : public AmbienteConverte {
 protected:
  void SetUp() override {
    if (kComSanitizador) GTEST_SKIP() << "memory scan not meaningful under AddressSanitizer";
    AmbienteConverte::SetUp();
  }
};

// The window on a database file with a password: after load, survey and a
// run, and with the database open again, the password is in the setting it
// came from (here the scripted environment; the real one is the process's
// environment block), in the two globals gSenhaBanco and gSenhaConexao, and
// while the file is open in the data layer's BancoDados_Senha (kept to open
// it again) and the engine's own locked copy: nowhere else, no freed buffer
// included. The process is not dumpable meanwhile.
TEST_F(SegredosNaMemoria, SenhaDoBancoSoOndeEInevitavel) {
  const Agulha senha;
  const std::string caminho = pasta_.Arquivo("Brisvel.mdb");
  NumFilho([&] {
    demo::CriarBase(caminho, std::string(senha.Ver()),
                    {Produto("000001", "Telefone", "85171231", "2105301")});
  });
  roteiro_.ambiente["CONVERTE_SENHA"] = std::string(senha.Ver());
  EXPECT_EQ(ContarNaMemoria(senha.Ver(), senha.Pagina()), 1) << "the setting only";

  Iniciar();
  EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
  roteiro_.respostas.push_back(plataforma::kRespostaSim);
  janela_.cmdLimpaDB_Click();
  ASSERT_EQ(janela_.UltimaExecucao(), ResultadoExecucao::Concluida) << roteiro_.Textos().back();
  EXPECT_EQ(ContarNaMemoria(senha.Ver(), senha.Pagina()), 3)
      << "the setting and the two globals, with the database closed";

  gBaseDados->BASE_Definir("Brisvel.mdb", gSenhaConexao, 0, -1, 0, 0, 0, 0);
  EXPECT_EQ(ContarNaMemoria(senha.Ver(), senha.Pagina()), 5)
      << "and, while the file is open, the data layer's BancoDados_Senha and the engine's "
         "locked copy";
  gBaseDados.Liberar();
}

// A front-end: the server password, sealed in the file, is unsealed into the
// connect strings of the linked tables and the saved pass-through queries.
// The test server runs in a child process, so that only the window's side is
// counted. Before the window opens the file nothing holds it. The engine's
// connect strings, the pool's keys and every text the connect strings pass
// through on our side are wiped when they go, so after the survey and a run
// (which release the file) what is left is the driver manager's and the
// driver's: unixODBC keeps three copies of the connect string it was given
// and FreeTDS two of the bare password, plus one on the stack, none of which
// we can reach. Before those were wiped, 20 copies were counted here.
TEST_F(SegredosNaMemoria, SenhaDoServidorSoOndeEInevitavel) {
  const Agulha senhaServidor;
  const std::string base = "segredos_memoria";
  int canal[2], fim[2];
  ASSERT_EQ(::pipe(canal), 0);
  ASSERT_EQ(::pipe(fim), 0);
  const pid_t servidor = ::fork();
  ASSERT_GE(servidor, 0);
  if (servidor == 0) {
    teste::ApagarBaseServidor(base);
    teste::ExecutarNoServidor(base, TabelasServidor());
    teste::OpcoesTDS opcoes;
    opcoes.senha = std::string(senhaServidor.Ver());
    opcoes.banco = base;
    teste::ServidorTDS tds(opcoes);
    const std::string conexao = tds.ConexaoODBC(teste::kDriverFreeTDS, base);
    (void)!::write(canal[1], conexao.data(), conexao.size());
    ::close(canal[1]);
    char c;
    (void)!::read(fim[0], &c, 1);
    ::_exit(0);
  }
  ::close(canal[1]);
  ::close(fim[0]);
  std::string conexao;
  char buf[1024];
  ssize_t n;
  while ((n = ::read(canal[0], buf, sizeof buf)) > 0) conexao.append(buf, static_cast<size_t>(n));
  ::close(canal[0]);
  sodium_memzero(buf, sizeof buf);
  NumFilho([&] { teste::CriarFrente(pasta_.Arquivo("Brisvel.mdb"), kSenha, conexao); });
  plataforma::Apagar(conexao);
  std::filesystem::create_directories(pasta_.Arquivo("perfil"));
  roteiro_.ambiente["USERPROFILE"] = pasta_.Arquivo("perfil");
  EXPECT_EQ(ContarNaMemoria(senhaServidor.Ver(), senhaServidor.Pagina()), 0);

  Iniciar();
  roteiro_.respostas.push_back(plataforma::kRespostaSim);
  janela_.cmdLimpaDB_Click();
  EXPECT_EQ(janela_.UltimaExecucao(), ResultadoExecucao::Concluida) << roteiro_.Textos().back();
  const int aberto = ContarNaMemoria(senhaServidor.Ver(), senhaServidor.Pagina());
  gBaseDados.Liberar();
  dao::servidor::FecharConexoes();
  const int fechado = ContarNaMemoria(senhaServidor.Ver(), senhaServidor.Pagina());
  std::cout << "server password in memory: " << aberto << " copies after the run, " << fechado
            << " with the data layer released and the connections closed\n";
  EXPECT_LE(aberto, 6);
  EXPECT_LE(fechado, 6);
  (void)!::write(fim[1], "x", 1);
  ::close(fim[1]);
  ::waitpid(servidor, nullptr, 0);
}

}  // namespace
}  // namespace teste_app
