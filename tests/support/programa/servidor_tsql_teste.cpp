// servidor-tsql-teste: the T-SQL test server on a TCP port of 127.0.0.1, for
// trying the server route by hand with any TDS client.
//
//   servidor-tsql-teste [--porta N] [--banco NOME] [--usuario NOME]
//
// The login's password comes from CONVERTE_SQL_SENHA. The first line on
// standard output is "porta N" once connections are accepted. Data lives in
// memory; SIGTERM or SIGINT stops the server.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "tests/support/tds_servidor.h"

namespace {

int Uso(const char* erro) {
  std::fprintf(stderr, "servidor-tsql-teste: %s\n", erro);
  std::fprintf(stderr,
               "uso: servidor-tsql-teste [--porta N] [--banco NOME] [--usuario NOME]\n"
               "     (a senha vem de CONVERTE_SQL_SENHA)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  teste::OpcoesTDS opcoes;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--ajuda" || a == "--help" || a == "-h") {
      Uso("servidor T-SQL de teste sobre TDS");
      return 0;
    }
    if (i + 1 >= argc) return Uso(("falta o valor de " + a).c_str());
    std::string v = argv[++i];
    if (a == "--porta") {
      char* fim = nullptr;
      long n = std::strtol(v.c_str(), &fim, 10);
      if (v.empty() || *fim || n < 0 || n > 65535) return Uso(("porta inválida: " + v).c_str());
      opcoes.porta = static_cast<uint16_t>(n);
    } else if (a == "--banco") {
      opcoes.banco = v;
    } else if (a == "--usuario") {
      opcoes.usuario = v;
    } else {
      return Uso(("opção desconhecida: " + a).c_str());
    }
  }
  const char* senha = std::getenv("CONVERTE_SQL_SENHA");
  if (!senha || !*senha) return Uso("defina a senha do login em CONVERTE_SQL_SENHA");
  opcoes.senha = senha;

  // The signals are taken by sigwait below, in this thread only.
  sigset_t sinais;
  sigemptyset(&sinais);
  sigaddset(&sinais, SIGTERM);
  sigaddset(&sinais, SIGINT);
  pthread_sigmask(SIG_BLOCK, &sinais, nullptr);
  signal(SIGPIPE, SIG_IGN);
  try {
    teste::ServidorTDS servidor(opcoes);
    std::cout << "porta " << servidor.Porta() << std::endl;
    int sinal = 0;
    sigwait(&sinais, &sinal);
    servidor.Parar();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "servidor-tsql-teste: %s\n", e.what());
    return 1;
  }
  return 0;
}
