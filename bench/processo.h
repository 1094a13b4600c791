// A program run by a benchmark in a process of its own: its output, its time
// and its peak memory (ru_maxrss), so that each side of a comparison is
// measured from a fresh process.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

struct Processo {
  std::string saida;  // its standard output (and error, when asked)
  long picoKiB = 0;
  double segundos = 0;
  bool ok = false;  // exited with 0
};

inline double Agora() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs `argv` in `pasta` with standard input from /dev/null, the database
// password `senha` and a settings folder of its own (`pasta`/config), and
// waits for it. Its peak (ru_maxrss) starts from this process's resident
// pages at the fork: a caller that measures memory holds little meanwhile.
inline Processo Executar(const std::vector<std::string>& argv, const std::string& pasta,
                         const std::string& senha, bool comErros) {
  int canal[2];
  if (pipe(canal) != 0) throw std::runtime_error("pipe");
  const double t0 = Agora();
  const pid_t pid = fork();
  if (pid == 0) {
    close(canal[0]);
    dup2(canal[1], 1);
    if (comErros) dup2(canal[1], 2);
    const int nulo = open("/dev/null", O_RDONLY);
    dup2(nulo, 0);
    setenv("CONVERTE_SENHA", senha.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (pasta + "/config").c_str(), 1);
    if (chdir(pasta.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(canal[1]);
  Processo p;
  char bloco[4096];
  for (ssize_t n; (n = read(canal[0], bloco, sizeof bloco)) > 0;)
    p.saida.append(bloco, static_cast<size_t>(n));
  close(canal[0]);
  int estado = 0;
  struct rusage uso {};
  wait4(pid, &estado, 0, &uso);
  p.segundos = Agora() - t0;
  p.picoKiB = uso.ru_maxrss;
  p.ok = WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
  return p;
}

// The end of a program's output, for a failure message.
inline std::string Cauda(const std::string& saida) {
  return saida.substr(saida.size() > 2000 ? saida.size() - 2000 : 0);
}

}  // namespace bench
