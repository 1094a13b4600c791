// The program's own files beside a database: what may stand under their
// names (a symlink, a second name of another file, a file of another user)
// and the permission bits they are made with, as root and as an ordinary user.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "platform/arquivos.h"
#include "platform/erro.h"
#include "tests/support/pasta_temporaria.h"

namespace {

namespace fs = std::filesystem;

std::string Ler(const std::string& caminho) {
  std::ifstream in(caminho, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Escrever(const std::string& caminho, const std::string& bytes) {
  std::ofstream(caminho, std::ios::binary) << bytes;
}

// Every case of the platform's own-file rules, in the current identity;
// returns the first failure as text, empty when all hold.
std::string ConferirRegras(const std::string& pasta) {
  const std::string banco = pasta + "/Brisvel.mdb";
  Escrever(banco, "banco");
  ::chmod(banco.c_str(), 0600);
  const std::string alvo = pasta + "/alvo";
  Escrever(alvo, "alheio");
  ::umask(022);
  const int modo = plataforma::ModoDoBanco(banco);
  if (modo != 0600) return "ModoDoBanco " + std::to_string(modo);

  // New files, and an existing one emptied, take the database's bits.
  struct Escrita {
    const char* nome;
    std::function<void(plataforma::ArquivoSaida&, const std::string&)> abrir;
  } escritas[] = {
      {"Estoque de ST.csv", [&](auto& f, const std::string& c) { f.Abrir(c, modo); }},
      {"x.tmp", [&](auto& f, const std::string& c) { f.CriarTemporario(c, modo); }},
  };
  for (const Escrita& e : escritas) {
    const std::string caminho = pasta + "/" + e.nome;
    for (int vez = 0; vez < 2; ++vez) {  // new, then existing (0644 from before)
      if (vez == 1) ::chmod(caminho.c_str(), 0644);
      plataforma::ArquivoSaida f;
      e.abrir(f, caminho);
      f.Escrever("novo");
      f.Fechar();
      struct stat st {};
      ::stat(caminho.c_str(), &st);
      if ((st.st_mode & 07777) != 0600)
        return std::string(e.nome) + " made with " + std::to_string(st.st_mode & 07777);
      if (Ler(caminho) != "novo") return std::string(e.nome) + ": " + Ler(caminho);
    }
  }

  // What stands under a name is refused, naming it, and stays as it was.
  struct Plantado {
    const char* nome;
    std::function<void(const std::string&)> plantar;
    const char* motivo;
  } plantados[] = {
      {"simbolico", [&](const std::string& c) { fs::create_symlink(alvo, c); },
       "é um vínculo simbólico"},
      {"duro", [&](const std::string& c) { fs::create_hard_link(alvo, c); },
       "tem outros nomes (vínculos)"},
      {"fifo", [&](const std::string& c) { ::mkfifo(c.c_str(), 0600); }, "não é um arquivo comum"},
  };
  for (const Plantado& p : plantados) {
    const std::string caminho = pasta + "/" + p.nome;
    p.plantar(caminho);
    const std::function<void()> operacoes[] = {
        [&] { plataforma::ArquivoSaida().Abrir(caminho, modo); },
        [&] { plataforma::ArquivoSaida().CriarTemporario(caminho, modo); },
        [&] { ::close(plataforma::AbrirArquivoProprio(caminho, modo)); },
    };
    for (const auto& operacao : operacoes) {
      try {
        operacao();
        return std::string(p.nome) + " taken";
      } catch (const plataforma::Erro& e) {
        const std::string esperado =
            "Erro de acesso ao caminho/arquivo: '" + caminho + "' " + p.motivo;
        if (e.Numero != 75 || e.Descricao != esperado) return e.Descricao;
      }
    }
    if (Ler(alvo) != "alheio") return std::string(p.nome) + ": the target changed";
  }
  return "";
}

TEST(ArquivosProprios, ComoRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "not root";
  teste::PastaTemporaria pasta;
  EXPECT_EQ(ConferirRegras(pasta.Caminho()), "");

  // A file of another user under the name is refused, even by root.
  const std::string alheio = pasta.Arquivo("de-outro");
  Escrever(alheio, "de outro usuário");
  ASSERT_EQ(::chown(alheio.c_str(), 65534, 65534), 0);
  try {
    plataforma::ArquivoSaida().Abrir(alheio, 0600);
    ADD_FAILURE() << "taken";
  } catch (const plataforma::Erro& e) {
    EXPECT_EQ(e.Descricao,
              "Erro de acesso ao caminho/arquivo: '" + alheio + "' pertence a outro usuário");
  }
  EXPECT_EQ(Ler(alheio), "de outro usuário");
}

// The same rules in a child that became an ordinary user, in a folder of its
// own; there the file of another user is root's.
TEST(ArquivosProprios, ComoUsuarioComum) {
  if (::geteuid() != 0) {
    teste::PastaTemporaria pasta;
    EXPECT_EQ(ConferirRegras(pasta.Caminho()), "");
    return;
  }
  const passwd* ninguem = ::getpwnam("nobody");
  if (!ninguem) GTEST_SKIP() << "no user 'nobody' to become";
  teste::PastaTemporaria pasta;
  const std::string raiz = pasta.Arquivo("da-raiz");
  Escrever(raiz, "de root");
  const std::string sua = pasta.Arquivo("sua");
  fs::create_directory(sua);
  ASSERT_EQ(::chown(sua.c_str(), ninguem->pw_uid, ninguem->pw_gid), 0);
  ::chmod(pasta.Caminho().c_str(), 0755);
  ::chmod(raiz.c_str(), 0666);
  int canal[2];
  ASSERT_EQ(::pipe(canal), 0);
  const pid_t filho = ::fork();
  ASSERT_GE(filho, 0);
  if (filho == 0) {
    ::close(canal[0]);
    std::string r;
    if (::setgid(ninguem->pw_gid) != 0 || ::setuid(ninguem->pw_uid) != 0) {
      r = "setuid failed";
    } else {
      r = ConferirRegras(sua);
      if (r.empty()) {
        try {
          plataforma::ArquivoSaida().Abrir(raiz, -1);
          r = "root's file taken";
        } catch (const plataforma::Erro& e) {
          if (e.Descricao !=
              "Erro de acesso ao caminho/arquivo: '" + raiz + "' pertence a outro usuário")
            r = e.Descricao;
        }
      }
    }
    if (r.empty()) r = "ok";
    (void)!::write(canal[1], r.data(), r.size());
    ::_exit(0);
  }
  ::close(canal[1]);
  std::string resultado;
  char buf[512];
  ssize_t n;
  while ((n = ::read(canal[0], buf, sizeof buf)) > 0) resultado.append(buf, static_cast<size_t>(n));
  ::close(canal[0]);
  int status = 0;
  ::waitpid(filho, &status, 0);
  EXPECT_EQ(resultado, "ok");
  EXPECT_EQ(Ler(raiz), "de root");
}

}  // namespace
