// The endpoint against a client other than FreeTDS (pytds, a TDS client in
// Python), and the program servidor-tsql-teste as a user starts and stops it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "tests/support/ajudas.h"
#include "tests/support/servidor_tsql.h"
#include "tests/support/tds_servidor.h"

namespace {

// Debian's own interpreter, where python3-tds installs its module.
constexpr const char* kPython = "/usr/bin/python3";

TEST(TdsPytds, UmSegundoClienteEntraRodaLotesParametrosErrosETransacoes) {
  if (teste::RodarComando(std::string(kPython) + " -c 'import pytds' 2>/dev/null").codigo != 0)
    GTEST_SKIP() << "python3-tds is not installed";
  // Called with the same name as o.banco before the server starts and again after the checks, so
  // tables from an earlier run cannot affect this one.
  teste::ApagarBaseServidor("tds_pytds");
  teste::OpcoesTDS o;
  o.senha = "s3nh@Py";
  o.banco = "tds_pytds";
  teste::ServidorTDS servidor(o);
  teste::Execucao r = teste::RodarComando(
      std::string(kPython) + " " + CONVERTE_SOURCE_DIR + "/tests/tds/cliente_pytds.py " +
      std::to_string(servidor.Porta()) + " 's3nh@Py' tds_pytds 2>&1");
  EXPECT_EQ(r.codigo, 0) << r.saida;
  // The command merges stderr into stdout, so a Python warning or traceback also breaks this exact
  // match, even with exit code 0.
  EXPECT_EQ(r.saida, "ok\n");
  teste::ApagarBaseServidor("tds_pytds");
}

// Starts the program with `args`; its standard output is read through `saida`.
// Everything the child needs is made before fork, which it follows with exec only.
pid_t Iniciar(const std::vector<std::string>& args, const std::string& senha, FILE** saida) {
  std::string programa = teste::Programa("servidor-tsql-teste");
  // execve takes non-const char pointers, so argv points into this private copy, which must stay
  // unchanged until the exec.
  std::vector<std::string> copia = args;
  std::vector<char*> argv{programa.data()};
  for (std::string& a : copia) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> ambiente;
  // Drops an inherited password so that the child sees only the one given in `senha`. The prefix
  // includes the equals sign, so a variable whose name is merely longer is kept.
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("CONVERTE_SQL_SENHA=", 0) != 0) ambiente.push_back(*e);
  ambiente.push_back("CONVERTE_SQL_SENHA=" + senha);
  // Pointers are taken only once `ambiente` is complete, because a later push_back could
  // reallocate it and leave them dangling.
  std::vector<char*> envp;
  for (std::string& e : ambiente) envp.push_back(e.data());
  envp.push_back(nullptr);
  int tubo[2];
  if (pipe(tubo) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(tubo[1], 1);
    close(tubo[0]);
    close(tubo[1]);
    execve(programa.c_str(), argv.data(), envp.data());
    // Reached only if execve fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent, and 127 matches neither status the tests expect, 0 or 2.
    _exit(127);
  }
  // While the parent held a write end, reading `saida` would never reach end of file, and fgets
  // would hang if the child died silently.
  close(tubo[1]);
  *saida = fdopen(tubo[0], "r");
  return pid;
}

TEST(TdsPrograma, MostraAPortaAtendeTsqlEParaComSinais) {
  for (int sinal : {SIGTERM, SIGINT}) {
    FILE* saida = nullptr;
    pid_t pid = Iniciar({"--banco", "tds_programa", "--usuario", "conv"}, "s3nh@Prog", &saida);
    ASSERT_GT(pid, 0);
    char linha[64] = {};
    // Blocks until the program prints its first line, which supplies the port for the client
    // below.
    ASSERT_NE(fgets(linha, sizeof linha, saida), nullptr);
    unsigned porta = 0;
    ASSERT_EQ(std::sscanf(linha, "porta %u\n", &porta), 1) << linha;
    EXPECT_GT(porta, 0u);

    teste::Execucao r = teste::RodarComando(
        "printf 'CREATE TABLE x (n INT)\\ngo\\nINSERT INTO x VALUES (41)\\ngo\\n"
        "SELECT n + 1 AS m FROM x\\ngo\\n' | tsql -H 127.0.0.1 -p " +
        std::to_string(porta) + " -U conv -P 's3nh@Prog' 2>&1");
    // The shell reports the status of the last command in the pipe, and 127 means tsql was not
    // found; the query check is then skipped but the signal check still runs. 42 is computed from
    // the stored 41, so echoed input cannot match.
    if (r.codigo != 127) {
      EXPECT_NE(r.saida.find("\n42\n"), std::string::npos) << r.saida;
    }

    kill(pid, sinal);
    int estado = 0;
    ASSERT_EQ(waitpid(pid, &estado, 0), pid);
    // Death by the signal itself fails WIFEXITED, so the program has to handle it and exit with 0.
    EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << "signal " << sinal;
    fclose(saida);
  }
}

TEST(TdsPrograma, RecusaArgumentosRuinsEFaltaDeSenha) {
  // In order: a port above 65535, an option lacking its value, an unknown option, and an empty
  // password with no arguments.
  struct Caso {
    std::vector<std::string> args;
    const char* senha;
  } casos[] = {
      {{"--porta", "70000"}, "x"},
      {{"--porta"}, "x"},
      {{"--outra", "1"}, "x"},
      {{}, ""},
  };
  for (const Caso& c : casos) {
    FILE* saida = nullptr;
    pid_t pid = Iniciar(c.args, c.senha, &saida);
    int estado = 0;
    // No signal is sent here, so the wait ends only when the program gives up by itself.
    waitpid(pid, &estado, 0);
    EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 2)
        << (c.args.empty() ? "no password" : c.args[0]);
    fclose(saida);
  }
}

}  // namespace
