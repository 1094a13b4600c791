// The check before a run against the whole job, side by side in one run.
//
// For each size (200,000 and 1,000,000 products by default) a demo database
// (criar-base-demo's products) is made once, then per repetition:
//
//   rapida     SQLite's quick check (VerificarIntegridade());
//   indices    the check before the run: the quick check and TABELA_PRO's
//              indexes compared with it (VerificarIndices({"TABELA_PRO"}));
//   copia      the check of the safety copy: every table's indexes
//              (VerificarIndices({}));
//   completa   SQLite's full integrity check (VerificarIntegridade(true));
//   trabalho   converte-lote --todos --sim on a fresh copy, start to exit
//              (it runs the check before the run and the copy's check).
//
// Times are the best of the repetitions; the last column is the share of the
// job that the two checks of a run take ((indices + copia) / trabalho).
//
//   bench_verificacao [--produtos N]... [--repeticoes R] [--pasta DIR]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/dao.h"
#include "tools/base_demo/base_demo.h"

namespace {

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

constexpr char kSenha[] = "bench-verificacao";

double Segundos(const std::function<void()>& f) {
  const auto t0 = Relogio::now();
  f();
  return std::chrono::duration<double>(Relogio::now() - t0).count();
}

double Programa(const std::vector<std::string>& argumentos) {
  std::fflush(stdout);
  return Segundos([&] {
    const pid_t p = fork();
    if (p == 0) {
      std::vector<char*> v;
      for (const std::string& a : argumentos) v.push_back(const_cast<char*>(a.c_str()));
      v.push_back(nullptr);
      freopen("/dev/null", "w", stdout);
      execv(v[0], v.data());
      _exit(127);
    }
    int estado = 0;
    waitpid(p, &estado, 0);
    if (!WIFEXITED(estado) || WEXITSTATUS(estado) != 0) {
      std::fprintf(stderr, "%s falhou (%d)\n", argumentos[0].c_str(), estado);
      std::exit(1);
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> tamanhos;
  int repeticoes = 3;
  std::string pasta =
      (fs::temp_directory_path() / ("bench-verificacao-" + std::to_string(getpid()))).string();
  bool manter = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--produtos" && i + 1 < argc) {
      tamanhos.push_back(std::atoi(argv[++i]));
    } else if (a == "--repeticoes" && i + 1 < argc) {
      repeticoes = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--pasta" && i + 1 < argc) {
      pasta = argv[++i];
      manter = true;
    } else {
      std::fprintf(stderr,
                   "Uso: bench_verificacao [--produtos N]... [--repeticoes R] [--pasta DIR]\n");
      return 2;
    }
  }
  if (tamanhos.empty()) tamanhos = {200000, 1000000};
  setenv("CONVERTE_SENHA", kSenha, 1);
  const std::string lote = (fs::path(argv[0]).parent_path() / "converte-lote").string();
  std::printf("%10s %9s %9s %9s %9s %9s %8s\n", "produtos", "rapida", "indices", "copia",
              "completa", "trabalho", "parcela");
  for (int n : tamanhos) {
    const std::string modelo = pasta + "/modelo-" + std::to_string(n) + ".mdb";
    fs::create_directories(pasta);
    if (!fs::exists(modelo)) demo::CriarBase(modelo, kSenha, demo::ProdutosDemo(n));
    double rapida = 1e9, indices = 1e9, copia = 1e9, completa = 1e9, trabalho = 1e9;
    for (int r = 0; r < repeticoes; ++r) {
      {
        dao::DatabasePtr bd =
            dao::DBEngine().OpenDatabase(modelo, 0, -1, std::string(";pwd=") + kSenha);
        rapida = std::min(rapida, Segundos([&] { bd->VerificarIntegridade(); }));
        indices = std::min(indices, Segundos([&] { bd->VerificarIndices({"TABELA_PRO"}); }));
        copia = std::min(copia, Segundos([&] { bd->VerificarIndices({}); }));
        completa = std::min(completa, Segundos([&] { bd->VerificarIntegridade(true); }));
        bd->Close();
      }
      const std::string trabalhoPasta = pasta + "/trabalho";
      fs::remove_all(trabalhoPasta);
      fs::create_directories(trabalhoPasta);
      fs::copy_file(modelo, trabalhoPasta + "/Brisvel.mdb");
      trabalho = std::min(trabalho, Programa({lote, "--pasta", trabalhoPasta, "--todos", "--sim"}));
      fs::remove_all(trabalhoPasta);
    }
    std::printf("%10d %9.3f %9.3f %9.3f %9.3f %9.3f %7.1f%%\n", n, rapida, indices, copia, completa,
                trabalho, 100.0 * (indices + copia) / trabalho);
    std::fflush(stdout);
  }
  if (!manter) fs::remove_all(pasta);
  return 0;
}
