#include "tests/support/ajudas.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/erro.h"

namespace teste {

std::string Ler(const std::string& caminho) {
  std::ifstream f(caminho, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void Escrever(const std::string& caminho, const std::string& conteudo) {
  std::ofstream(caminho, std::ios::binary) << conteudo;
}

int NumeroDoErro(const std::function<void()>& f) {
  try {
    f();
  } catch (const plataforma::Erro& e) {
    return e.Numero;
  }
  return 0;
}

std::string Programa(const std::string& nome) {
  const char* pasta = std::getenv("CONVERTE_BIN_DIR");
  return std::string(pasta && *pasta ? pasta : CONVERTE_BIN_DIR) + "/" + nome;
}

Execucao Rodar(const std::string& programa, const std::vector<std::string>& args,
               const std::string& pasta, const std::string* entrada,
               const std::vector<std::string>& remover,
               const std::vector<std::pair<std::string, std::string>>& ambiente) {
  const std::string in = pasta + "/in.txt", out = pasta + "/out.txt", err = pasta + "/err.txt";
  if (entrada) Escrever(in, *entrada);
  // Everything the child needs is made here: a test that runs a server on
  // a thread of its own may fork while that thread holds the allocator's
  // lock, and a child that allocated (setenv does) would wait for it
  // forever. Between fork and exec the child only opens, dups and execs.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string item = *e;
    const std::string nome = item.substr(0, item.find('='));
    bool fora = false;
    for (const std::string& r : remover) fora = fora || r == nome;
    for (const auto& a : ambiente) fora = fora || a.first == nome;
    if (!fora) env.push_back(item);
  }
  // As setenv one after another: a name given twice takes its last value.
  for (size_t k = 0; k < ambiente.size(); ++k) {
    bool depois = false;
    for (size_t m = k + 1; m < ambiente.size(); ++m)
      depois = depois || ambiente[m].first == ambiente[k].first;
    if (!depois) env.push_back(ambiente[k].first + "=" + ambiente[k].second);
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string prog = programa;
  std::vector<std::string> copia = args;
  std::vector<char*> argv{prog.data()};
  for (std::string& a : copia) argv.push_back(a.data());
  argv.push_back(nullptr);
  const char* entradaChild = entrada ? in.c_str() : "/dev/null";
  pid_t pid = fork();
  if (pid == 0) {
    int fi = open(entradaChild, O_RDONLY);
    int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fi, 0);
    dup2(fo, 1);
    dup2(fe, 2);
    execve(prog.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  int estado = 0;
  waitpid(pid, &estado, 0);
  Execucao r;
  r.codigo = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
  r.saida = Ler(out);
  r.erros = Ler(err);
  return r;
}

Execucao RodarComando(const std::string& comando) {
  Execucao r;
  FILE* p = popen(comando.c_str(), "r");
  if (!p) return r;
  char bloco[4096];
  size_t n;
  while ((n = fread(bloco, 1, sizeof bloco, p)) > 0) r.saida.append(bloco, n);
  const int status = pclose(p);
  r.codigo = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

int PortaFechada() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0)
    throw std::runtime_error("no free port on 127.0.0.1");
  close(s);
  return ntohs(a.sin_port);
}

Certificado CertificadoDeTeste(const std::string& pasta, const std::string& nome) {
  Certificado c{pasta + "/" + nome + ".pem", pasta + "/" + nome + ".key"};
  const Execucao r =
      RodarComando("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=" + nome +
                   "' -addext 'subjectAltName=DNS:" + nome + "' -keyout '" + c.chave + "' -out '" +
                   c.certificado + "' 2>&1");
  if (r.codigo != 0) throw std::runtime_error("openssl: " + r.saida);
  return c;
}

}  // namespace teste
