// The whole job of converte-lote (--sim: the survey, the previous values, the
// safety copy, the UPDATE of every marked pair, "Estoque de ST.csv") on a Jet 4
// copy of the demo database, against the same job on the same data in our own
// file, side by side in one run.
//
// The Jet side's file is the material's Jet copy of the demo (200,000
// products: jet4-demo-200000/Brisvel.mdb.xz of the Jet material folder,
// CONVERTE_JET or ../shared/jet, unpacked once into the work folder; or the
// file given with --jet); our own side's is made once by criar-base-demo with
// as many products. Every repetition copies each file afresh into a folder of
// its own and runs converte-lote there in a fresh process, timed from its
// start to its exit; the peak memory is that process's ru_maxrss. That
// figure starts from what the forked process held before its exec (this
// process's resident pages), so this process holds no file's contents
// while the sides run: the two sides' "Estoque de ST.csv" and
// previous-values files of the first repetition are kept on disk and must
// be byte for byte the same. Times are the best of the repetitions, memory
// the largest; the last line sets them against the goals (the Jet side no
// slower, and within 2x the memory).
//
//   bench/run jet [--repeticoes N] [--produtos N] [--jet FILE] [--pasta DIR]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/processo.h"

namespace {

using bench::Agora;
using bench::Processo;

namespace fs = std::filesystem;

[[noreturn]] void Falhar(const std::string& m) {
  std::cerr << "bench_job_jet: " << m << "\n";
  std::exit(1);
}

std::string Ler(const std::string& caminho) {
  std::ifstream f(caminho, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

constexpr const char* kSenha = "Bench.Jet-2027";

// Runs `argv` in `pasta` (its standard output kept), with the password and a
// settings folder of its own; fails unless it exits with 0.
Processo Executar(const std::vector<std::string>& argv, const std::string& pasta) {
  Processo p = bench::Executar(argv, pasta, kSenha, true);
  if (!p.ok) Falhar(argv[0] + " falhou:\n" + bench::Cauda(p.saida));
  return p;
}

std::string Aspas(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

struct Lado {
  const char* nome;
  std::string fonte;  // the file copied into each repetition's folder
  double melhor = 1e100;
  long picoKiB = 0;
  std::string csv, anteriores;  // the first repetition's, kept in the work folder
};

}  // namespace

int main(int argc, char** argv) {
  int repeticoes = 3;
  int produtos = 200000;
  std::string jet, pasta;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto valor = [&]() -> std::string {
      if (i + 1 >= argc) Falhar("falta o valor de " + a);
      return argv[++i];
    };
    if (a == "--repeticoes") {
      repeticoes = std::max(1, std::atoi(valor().c_str()));
    } else if (a == "--produtos") {
      produtos = std::atoi(valor().c_str());
    } else if (a == "--jet") {
      jet = valor();
    } else if (a == "--pasta") {
      pasta = valor();
    } else {
      std::cout << "Uso: bench_job_jet [--repeticoes N] [--produtos N] [--jet ARQUIVO] "
                   "[--pasta PASTA]\n";
      return a == "--help" || a == "-h" ? 0 : 2;
    }
  }
  std::error_code erro;
  const fs::path exe = fs::read_symlink("/proc/self/exe", erro);
  const std::string bin = exe.parent_path().string();
  if (pasta.empty()) {
    std::string modelo = (fs::temp_directory_path() / "bench-job-jet-XXXXXX").string();
    if (!mkdtemp(modelo.data())) Falhar("não foi possível criar a pasta temporária");
    pasta = modelo;
  }
  fs::create_directories(pasta);

  if (jet.empty()) {
    if (produtos != 200000 && produtos != 20000 && produtos != 2000)
      Falhar("a pasta de arquivos Jet tem cópias de 2000, 20000 e 200000 produtos; use --jet");
    const char* e = std::getenv("CONVERTE_JET");
    const std::string material =
        e && *e ? e : (exe.parent_path().parent_path().parent_path() / "../shared/jet").string();
    const std::string origem = material + "/jet4-demo-" + std::to_string(produtos) + "/Brisvel.mdb";
    jet = pasta + "/fonte-jet.mdb";
    if (!fs::exists(jet)) {
      const std::string cmd = fs::exists(origem) ? "cp " + Aspas(origem) + " " + Aspas(jet)
                                                 : "xz -dc " + Aspas(origem + ".xz") + " > " +
                                                       Aspas(jet + ".tmp") + " && mv " +
                                                       Aspas(jet + ".tmp") + " " + Aspas(jet);
      if (std::system(cmd.c_str()) != 0) Falhar("não foi possível obter " + origem + "(.xz)");
    }
  }
  const std::string nosso = pasta + "/fonte-nosso/Brisvel.mdb";
  if (!fs::exists(nosso)) {
    fs::create_directories(pasta + "/fonte-nosso");
    Executar(
        {bin + "/criar-base-demo", "--produtos", std::to_string(produtos), pasta + "/fonte-nosso"},
        pasta);
  }

  std::vector<Lado> lados = {{"Jet 4 (.mdb do Access)", jet}, {"nosso formato", nosso}};
  std::cout << "Trabalho inteiro (converte-lote --sim), " << produtos << " produtos, " << repeticoes
            << " repetições\n"
            << std::flush;
  for (int r = 0; r < repeticoes; ++r) {
    for (Lado& l : lados) {
      const std::string caso = pasta + "/rodada";
      fs::remove_all(caso);
      fs::create_directories(caso);
      fs::copy_file(l.fonte, caso + "/Brisvel.mdb");
      fs::permissions(caso + "/Brisvel.mdb", fs::perms::owner_read | fs::perms::owner_write);
      const Processo p = Executar({bin + "/converte-lote", "--sim"}, caso);
      l.melhor = std::min(l.melhor, p.segundos);
      l.picoKiB = std::max(l.picoKiB, p.picoKiB);
      if (r == 0) {
        const std::string prefixo = pasta + "/saida-" + std::to_string(&l - lados.data());
        l.csv = prefixo + ".csv";
        l.anteriores = prefixo + "-anteriores.csv";
        fs::copy_file(caso + "/Estoque de ST.csv", l.csv, fs::copy_options::overwrite_existing);
        fs::copy_file(caso + "/Estoque de ST - valores anteriores.csv", l.anteriores,
                      fs::copy_options::overwrite_existing);
      }
      std::printf("  %-24s %8.2f s %8.1f MiB\n", l.nome, p.segundos, p.picoKiB / 1024.0);
      std::fflush(stdout);
    }
  }
  fs::remove_all(pasta + "/rodada");
  const std::string csv = Ler(lados[0].csv);
  if (csv != Ler(lados[1].csv) || csv.empty())
    Falhar("os dois lados não deram o mesmo \"Estoque de ST.csv\"");
  if (Ler(lados[0].anteriores) != Ler(lados[1].anteriores))
    Falhar("os dois lados não deram os mesmos valores anteriores");

  std::printf("\n%-24s %10s %12s\n", "lado", "melhor (s)", "pico (MiB)");
  for (const Lado& l : lados)
    std::printf("%-24s %10.2f %12.1f\n", l.nome, l.melhor, l.picoKiB / 1024.0);
  const double tempo = lados[0].melhor / lados[1].melhor;
  const double memoria = static_cast<double>(lados[0].picoKiB) / lados[1].picoKiB;
  std::printf("\nJet/nosso: tempo %.2fx (meta <= 1: %s), memória %.2fx (meta <= 2: %s)\n", tempo,
              tempo <= 1 ? "atingida" : "não atingida", memoria,
              memoria <= 2 ? "atingida" : "não atingida");
  return 0;
}
