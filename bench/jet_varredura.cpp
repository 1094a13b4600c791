// Reading TABELA_PRO of the 200,000-product demo in the Access (Jet 4) file
// through our Jet reader, against the same rows in our own format through
// the engine, side by side in one run:
//   varredura    every cell of every row, forward;
//   levantamento NCM and CEST of every row, counted per pair (what the
//                start-up survey reads);
//   verificacao  the whole file's check, every index against its rows
//                (VerificarIntegridade(true): the safety copy's check);
// and, each in a process of its own, the peak resident memory (ru_maxrss)
// of the scan and of the check. Times are the best of the repetitions; the
// ratio is Jet / own format.
//
//   bench_jet_varredura [--jet ARQUIVO.mdb] [--repeticoes R] [--produtos N]
//
// Without --jet the Jet copy comes from the material folder (CONVERTE_JET,
// default ../shared/jet beside the source root): jet4-demo-200000's
// Brisvel.mdb.xz, decompressed into a temporary folder. The own-format file
// is made there by criar-base-demo with the same number of products (the
// Jet copies were made from its rows).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/dao.h"
#include "engine/jet/jet.h"

namespace {

namespace fs = std::filesystem;

double Segundos(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

size_t VarrerJet(const std::string& caminho, bool tudo) {
  auto b = jet::Banco::Abrir(caminho, "");
  const jet::Tabela* t = b->ProcurarTabela("TABELA_PRO");
  const int ncm = t->ProcurarColuna("NCM"), cest = t->ProcurarColuna("CEST");
  size_t n = 0;
  std::map<std::pair<std::string, std::string>, int> pares;
  b->Varrer(*t, [&](const jet::Linha& l) {
    if (tudo) {
      for (size_t c = 0; c < t->colunas.size(); ++c) (void)l.Celula(c);
    } else {
      const jet::Valor a = l.Celula(static_cast<size_t>(ncm)),
                       b = l.Celula(static_cast<size_t>(cest));
      if (!b.EhNulo() && !b.s.empty()) {
        ++pares[{a.s, b.s}];
        ++n;
      }
      return true;
    }
    ++n;
    return true;
  });
  return n;
}

size_t VarrerProprio(const std::string& caminho, const std::string& senha, bool tudo) {
  dao::DatabasePtr db = dao::DBEngine().OpenDatabase(caminho, 0, 0, ";pwd=" + senha);
  size_t n = 0;
  if (tudo) {
    dao::RecordsetPtr rs = db->OpenRecordset("SELECT * FROM TABELA_PRO", dao::dbOpenSnapshot);
    std::vector<dao::FieldPtr> campos;
    for (int32_t i = 0; i < rs->Fields().Count(); ++i) campos.push_back(rs->Fields().Item(i));
    while (!rs->Eof()) {
      for (auto& f : campos) (void)f->Value();
      ++n;
      rs->MoveNext();
    }
    rs->Close();
  } else {
    dao::RecordsetPtr rs = db->OpenRecordset(
        "SELECT NCM, CEST, COUNT(CODIGO) AS QUANTOS FROM TABELA_PRO WHERE  NOT  ISNULL(CEST)  AND "
        "CEST <> '' GROUP BY NCM, CEST",
        dao::dbOpenSnapshot);
    while (!rs->Eof()) {
      n += static_cast<size_t>(rs->Fields().Item(2)->Value().ComoInteiro());
      rs->MoveNext();
    }
    rs->Close();
  }
  db->Close();
  return n;
}

void VerificarJet(const std::string& caminho) {
  auto b = jet::Banco::Abrir(caminho, "");
  const std::vector<std::string> problemas = b->VerificarIntegridade(true);
  if (!problemas.empty()) {
    std::fprintf(stderr, "bench_jet_varredura: %s\n", problemas.front().c_str());
    std::exit(1);
  }
}

void VerificarProprio(const std::string& caminho, const std::string& senha) {
  dao::DatabasePtr db = dao::DBEngine().OpenDatabase(caminho, 0, 0, ";pwd=" + senha);
  db->VerificarIntegridade(true);
  db->Close();
}

long PicoDeMemoria(const std::function<void()>& f) {
  const pid_t p = fork();
  if (p == 0) {
    f();
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    _exit(static_cast<int>(std::min<long>(u.ru_maxrss / 1024, 250)));
  }
  int st = 0;
  waitpid(p, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

[[noreturn]] void Falhar(const std::string& m) {
  std::fprintf(stderr, "bench_jet_varredura: %s\n", m.c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  std::string jetArq;
  int repeticoes = 3;
  int produtos = 200000;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--jet" && i + 1 < argc)
      jetArq = argv[++i];
    else if (a == "--repeticoes" && i + 1 < argc)
      repeticoes = std::atoi(argv[++i]);
    else if (a == "--produtos" && i + 1 < argc)
      produtos = std::atoi(argv[++i]);
    else
      Falhar("opção desconhecida: " + a);
  }
  const fs::path tmp = fs::temp_directory_path() / ("bench-jet-" + std::to_string(getpid()));
  fs::create_directories(tmp);
  if (jetArq.empty()) {
    const char* e = std::getenv("CONVERTE_JET");
    const std::string pasta = e && *e ? e : std::string(CONVERTE_SOURCE_DIR) + "/../shared/jet";
    const std::string xz = pasta + "/jet4-demo-200000/Brisvel.mdb.xz";
    if (!fs::exists(xz)) Falhar("não achei " + xz + " (use --jet ARQUIVO)");
    jetArq = (tmp / "jet.mdb").string();
    if (std::system(("xz -dc '" + xz + "' > '" + jetArq + "'").c_str()) != 0) Falhar("xz falhou");
  }
  const std::string senha = "bench-senha";
  setenv("CONVERTE_SENHA", senha.c_str(), 1);
  const std::string cmd = std::string(CONVERTE_BIN_DIR) + "/criar-base-demo --produtos " +
                          std::to_string(produtos) + " '" + (tmp / "proprio").string() +
                          "' > /dev/null";
  if (std::system(cmd.c_str()) != 0) Falhar("criar-base-demo falhou");
  const std::string proprio = (tmp / "proprio" / "Brisvel.mdb").string();

  // The peaks first: a forked process's ru_maxrss starts from this one's
  // resident pages, which the scans below would grow.
  const long mj = PicoDeMemoria([&] { VarrerJet(jetArq, true); });
  const long mp = PicoDeMemoria([&] { VarrerProprio(proprio, senha, true); });
  const long vj = PicoDeMemoria([&] { VerificarJet(jetArq); });
  const long vp = PicoDeMemoria([&] { VerificarProprio(proprio, senha); });
  std::printf("%-14s %12s %12s %8s\n", "", "Jet (s)", "próprio (s)", "razão");
  for (bool tudo : {true, false}) {
    double melhorJet = 1e300, melhorProprio = 1e300;
    size_t nj = 0, np = 0;
    for (int r = 0; r < repeticoes; ++r) {
      melhorJet = std::min(melhorJet, Segundos([&] { nj = VarrerJet(jetArq, tudo); }));
      melhorProprio =
          std::min(melhorProprio, Segundos([&] { np = VarrerProprio(proprio, senha, tudo); }));
    }
    std::printf("%-14s %12.3f %12.3f %8.2f   (%zu / %zu linhas)\n",
                tudo ? "varredura" : "levantamento", melhorJet, melhorProprio,
                melhorJet / melhorProprio, nj, np);
  }
  {
    double melhorJet = 1e300, melhorProprio = 1e300;
    for (int r = 0; r < repeticoes; ++r) {
      melhorJet = std::min(melhorJet, Segundos([&] { VerificarJet(jetArq); }));
      melhorProprio = std::min(melhorProprio, Segundos([&] { VerificarProprio(proprio, senha); }));
    }
    std::printf("%-14s %12.3f %12.3f %8.2f\n", "verificacao", melhorJet, melhorProprio,
                melhorJet / melhorProprio);
  }
  std::printf("%-14s %10ld MiB %10ld MiB %8.2f\n", "pico varredura", mj, mp,
              mp > 0 ? double(mj) / double(mp) : 0.0);
  std::printf("%-14s %10ld MiB %10ld MiB %8.2f\n", "pico verific.", vj, vp,
              vp > 0 ? double(vj) / double(vp) : 0.0);
  fs::remove_all(tmp);
  return 0;
}
