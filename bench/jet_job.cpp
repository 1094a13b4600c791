// The whole job of converte-lote (survey, previous values, update run,
// export) on the 200,000-product demo as an Access (Jet 4) file against the
// same rows in our own format, side by side in one run: wall time and peak
// resident memory (ru_maxrss of the converte-lote process) of each side, the
// best of the repetitions, and whether both wrote the same "Estoque de
// ST.csv".
//
//   bench_jet_job [--jet ARQUIVO.mdb] [--repeticoes R] [--produtos N] [--com-copia]
//
// Without --jet the Jet copy comes from the material folder (CONVERTE_JET,
// default ../shared/jet beside the source root): jet4-demo-200000's
// Brisvel.mdb.xz, decompressed into a temporary folder. The own-format file
// is made there by criar-base-demo with the same number of products (the Jet
// copies were made from its rows). Each repetition starts from fresh copies;
// without --com-copia the runs skip the safety copy (--sem-copia).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Falhar(const std::string& m) {
  std::fprintf(stderr, "bench_jet_job: %s\n", m.c_str());
  std::exit(1);
}

struct Medida {
  double segundos = 0;
  long kib = 0;
};

// converte-lote on `pasta`, its output thrown away.
Medida Rodar(const std::string& pasta, bool comCopia) {
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t p = fork();
  if (p == 0) {
    const std::string lote = std::string(CONVERTE_BIN_DIR) + "/converte-lote";
    std::vector<const char*> args = {lote.c_str(), "--pasta", pasta.c_str(), "--sim"};
    if (!comCopia) args.push_back("--sem-copia");
    args.push_back(nullptr);
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "r", stdin);
    execv(lote.c_str(), const_cast<char* const*>(args.data()));
    _exit(127);
  }
  int st = 0;
  struct rusage u = {};
  if (wait4(p, &st, 0, &u) != p || !WIFEXITED(st) || WEXITSTATUS(st) != 0)
    Falhar("converte-lote falhou em " + pasta);
  Medida m;
  m.segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  m.kib = u.ru_maxrss;
  return m;
}

std::string Ler(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void Preparar(const fs::path& pasta, const fs::path& original) {
  fs::remove_all(pasta);
  fs::create_directories(pasta);
  fs::copy_file(original, pasta / "Brisvel.mdb");
}

}  // namespace

int main(int argc, char** argv) {
  std::string jet;
  int repeticoes = 3, produtos = 200000;
  bool comCopia = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--jet" && i + 1 < argc)
      jet = argv[++i];
    else if (a == "--repeticoes" && i + 1 < argc)
      repeticoes = std::atoi(argv[++i]);
    else if (a == "--produtos" && i + 1 < argc)
      produtos = std::atoi(argv[++i]);
    else if (a == "--com-copia")
      comCopia = true;
    else
      Falhar("opção desconhecida: " + a);
  }
  const fs::path tmp = fs::temp_directory_path() / ("bench-jet-job-" + std::to_string(getpid()));
  fs::create_directories(tmp);
  if (jet.empty()) {
    const char* e = std::getenv("CONVERTE_JET");
    const std::string pasta = e && *e ? e : std::string(CONVERTE_SOURCE_DIR) + "/../shared/jet";
    const std::string xz = pasta + "/jet4-demo-200000/Brisvel.mdb.xz";
    if (!fs::exists(xz)) Falhar("não achei " + xz + " (use --jet ARQUIVO)");
    jet = (tmp / "jet.mdb").string();
    if (std::system(("xz -dc '" + xz + "' > '" + jet + "'").c_str()) != 0) Falhar("xz falhou");
  }
  // The demo's password for our own file; the Jet copy has none.
  setenv("CONVERTE_SENHA", "bench-senha", 1);
  const std::string cmd = std::string(CONVERTE_BIN_DIR) + "/criar-base-demo --produtos " +
                          std::to_string(produtos) + " '" + (tmp / "base").string() +
                          "' > /dev/null";
  if (std::system(cmd.c_str()) != 0) Falhar("criar-base-demo falhou");
  const fs::path proprio = tmp / "base" / "Brisvel.mdb";

  Medida mj{1e300, 0}, mp{1e300, 0};
  bool iguais = true;
  for (int r = 0; r < repeticoes; ++r) {
    Preparar(tmp / "jet", jet);
    Preparar(tmp / "proprio", proprio);
    const Medida a = Rodar((tmp / "jet").string(), comCopia);
    const Medida b = Rodar((tmp / "proprio").string(), comCopia);
    mj.segundos = std::min(mj.segundos, a.segundos);
    mp.segundos = std::min(mp.segundos, b.segundos);
    mj.kib = std::max(mj.kib, a.kib);
    mp.kib = std::max(mp.kib, b.kib);
    iguais = iguais &&
             Ler(tmp / "jet" / "Estoque de ST.csv") == Ler(tmp / "proprio" / "Estoque de ST.csv");
  }
  std::printf("%-16s %12s %12s %8s\n", "", "Jet", "próprio", "razão");
  std::printf("%-16s %10.2f s %10.2f s %8.2f\n", "trabalho", mj.segundos, mp.segundos,
              mj.segundos / mp.segundos);
  std::printf("%-16s %8ld MiB %8ld MiB %8.2f\n", "pico de memória", mj.kib / 1024, mp.kib / 1024,
              double(mj.kib) / double(mp.kib));
  std::printf("Estoque de ST.csv: %s\n", iguais ? "iguais" : "DIFERENTES");
  fs::remove_all(tmp);
  return iguais ? 0 : 1;
}
