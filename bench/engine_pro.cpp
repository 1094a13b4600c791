// The engine against SQLite itself, on a product table shaped like TABELA_PRO.
//
// A table of N rows (1,000,000 by default) is generated once into two files
// of a temporary folder: one through our engine (local-dialect DDL and
// INSERTs in one transaction), one through the SQLite C API with the same rows
// and the same statements spelled for SQLite. Then, side by side:
//   carga       the N INSERT statements, one transaction (engine Execute vs
//               sqlite3_exec of the SQLite spelling);
//   levantamento  the start-up survey query (NOT ISNULL(CEST), GROUP BY NCM,
//               CEST) read to the end;
//   atualizacao the 247 UPDATEs of the update run, one per catalogue pair,
//               each standing alone;
// and, each in a process of its own, the peak resident memory (ru_maxrss) of
// reading the whole table forward as a snapshot. Times are the best of the
// repetitions; the ratio is engine / direct. The row "x NOCASE" sets the
// survey against SQLite grouping with its own case-insensitive collation.
//
//   bench_engine_pro [--linhas N] [--repeticoes R] [--repeticoes-atualizacao R]
//                    [--pasta DIR] [--manter]
//
// With --pasta, files already there from an earlier run of the same N are
// reused. --manter keeps the temporary folder.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/tabela_pro.h"
#include "engine/dao.h"
#include "engine/funcoes/funcoes.h"
#include "platform/erro.h"
#include "platform/regional.h"

namespace {

using namespace tabela_pro;

// --- The statements of the survey and of the update run ---------------------------

const char kLevantamentoMotor[] =
    "SELECT NCM, CEST, COUNT(CODIGO) AS QUANTOS FROM TABELA_PRO WHERE  NOT  ISNULL(CEST)  AND CEST "
    "<> '' "
    "GROUP BY NCM, CEST";
const char kLevantamentoDireto[] =
    "SELECT NCM, CEST, COUNT(CODIGO) AS QUANTOS FROM TABELA_PRO WHERE CEST IS NOT NULL AND CEST <> "
    "'' "
    "GROUP BY NCM, CEST";
// The same with SQLite's own case-insensitive collation: what comparing
// without regard to case costs SQLite itself.
const char kLevantamentoDiretoNocase[] =
    "SELECT NCM, CEST, COUNT(CODIGO) AS QUANTOS FROM TABELA_PRO WHERE CEST IS NOT NULL "
    "AND CEST <> '' COLLATE NOCASE GROUP BY NCM COLLATE NOCASE, CEST COLLATE NOCASE";

// The UPDATE of one pair as the update run writes it (numbers unchanged, texts
// and dates as dialect literals), and its SQLite spelling.
std::string AtualizacaoMotor(const catalogo::Par& p, const std::string& hoje) {
  return "UPDATE TABELA_PRO SET " +
         ListaDoSet([](const char* t) { return std::string(" '") + t + "' "; },
                    " CDBL(CVDATE('" + hoje + "')) ") +
         " WHERE " + execucao::CondicaoDoPar({p.Ncm, p.Cest});
}

std::string AtualizacaoDireta(const catalogo::Par& p, double hoje) {
  const std::string ncm = p.Ncm;
  return "UPDATE TABELA_PRO SET " +
         ListaDoSet([](const char* t) { return std::string("'") + t + "'"; },
                    std::to_string(static_cast<int64_t>(hoje))) +
         " WHERE substr(NCM, 1, " + std::to_string(ncm.size()) + ") = '" + ncm + "' AND CEST = '" +
         p.Cest + "'";
}

// --- Direct SQLite -------------------------------------------------------------------

void Falhar(const std::string& o_que) {
  std::fprintf(stderr, "bench_engine_pro: %s\n", o_que.c_str());
  std::exit(1);
}

void Exec(sqlite3* db, const std::string& sql) {
  char* erro = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &erro) != SQLITE_OK) {
    Falhar(sql.substr(0, 120) + ": " + (erro ? erro : "?"));
  }
}

sqlite3* AbrirDireto(const std::string& caminho) {
  sqlite3* db = nullptr;
  if (sqlite3_open(caminho.c_str(), &db) != SQLITE_OK) Falhar("não abre " + caminho);
  return db;
}

double Segundos(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// What a survey read: groups, and the sum of QUANTOS.
struct Contagem {
  int64_t grupos = 0, total = 0;
  bool operator==(const Contagem& o) const { return grupos == o.grupos && total == o.total; }
};

Contagem LevantamentoDireto(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) Falhar(sqlite3_errmsg(db));
  Contagem c;
  while (sqlite3_step(st) == SQLITE_ROW) {
    (void)sqlite3_column_text(st, 0);
    (void)sqlite3_column_text(st, 1);
    c.total += sqlite3_column_int64(st, 2);
    ++c.grupos;
  }
  sqlite3_finalize(st);
  return c;
}

Contagem LevantamentoMotor(dao::Database& db) {
  dao::RecordsetPtr rs = db.OpenRecordset(kLevantamentoMotor, dao::dbOpenSnapshot);
  Contagem c;
  dao::FieldPtr ncm = rs->Fields().Item("NCM"), cest = rs->Fields().Item("CEST"),
                quantos = rs->Fields().Item("QUANTOS");
  while (!rs->Eof()) {
    dao::Valor a = ncm->Value(), b = cest->Value();
    c.total += quantos->Value().ComoInteiro();
    ++c.grupos;
    rs->MoveNext();
  }
  rs->Close();
  return c;
}

// --- Peak memory, in a process of its own ---------------------------------------------

int LerTudo(const std::string& modo, const std::string& arquivo) {
  int64_t linhas = 0;
  if (modo == "motor") {
    dao::DatabasePtr db = dao::DBEngine().OpenDatabase(arquivo);
    dao::RecordsetPtr rs = db->OpenRecordset("SELECT * FROM TABELA_PRO", dao::dbOpenSnapshot);
    std::vector<dao::FieldPtr> campos;
    for (int32_t i = 0; i < rs->Fields().Count(); ++i) campos.push_back(rs->Fields().Item(i));
    while (!rs->Eof()) {
      for (auto& f : campos) (void)f->Value();
      ++linhas;
      rs->MoveNext();
    }
    rs->Close();
    db->Close();
  } else if (modo == "motor-aberto") {
    dao::DatabasePtr db = dao::DBEngine().OpenDatabase(arquivo);
    db->Close();
  } else {
    sqlite3* db = AbrirDireto(arquivo);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT * FROM TABELA_PRO", -1, &st, nullptr) != SQLITE_OK)
      Falhar("select");
    int n = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int i = 0; i < n; ++i) {
        if (sqlite3_column_type(st, i) == SQLITE_TEXT)
          (void)sqlite3_column_text(st, i);
        else
          (void)sqlite3_column_double(st, i);
      }
      ++linhas;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  std::printf("%" PRId64 "\n", linhas);
  return 0;
}

// Runs this program in `modo` on `arquivo`; the child's peak resident memory in KiB.
long PicoDeMemoria(const std::string& modo, const std::string& arquivo) {
  pid_t pid = fork();
  if (pid == 0) {
    int nulo = open("/dev/null", O_WRONLY);
    dup2(nulo, 1);
    execl("/proc/self/exe", "bench_engine_pro", "--memoria", modo.c_str(), arquivo.c_str(),
          nullptr);
    _exit(127);
  }
  int estado = 0;
  struct rusage uso {};
  wait4(pid, &estado, 0, &uso);
  if (!WIFEXITED(estado) || WEXITSTATUS(estado) != 0)
    Falhar("a medida de memória (" + modo + ") falhou");
  return uso.ru_maxrss;
}

// --- The run ---------------------------------------------------------------------------

struct Medida {
  const char* nome;
  double motor, direto;
};

void Imprimir(const std::vector<Medida>& medidas) {
  std::printf("\n%-14s %12s %12s %8s\n", "", "motor (s)", "direto (s)", "razão");
  for (const Medida& m : medidas) {
    std::printf("%-14s %12.3f %12.3f %8.2f\n", m.nome, m.motor, m.direto, m.motor / m.direto);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--memoria") == 0) {
    try {
      return LerTudo(argv[2], argv[3]);
    } catch (const plataforma::Erro& e) {
      Falhar("erro " + std::to_string(e.Numero) + ": " + e.Descricao);
    }
  }
  int64_t linhas = 1000000;
  int repeticoes = 3;
  int repeticoesAtualizacao = 0;  // 0: as many as `repeticoes`
  std::string pasta;
  bool manter = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--linhas" && i + 1 < argc)
      linhas = std::atoll(argv[++i]);
    else if (a == "--repeticoes" && i + 1 < argc)
      repeticoes = std::max(1, std::atoi(argv[++i]));
    else if (a == "--repeticoes-atualizacao" && i + 1 < argc)
      repeticoesAtualizacao = std::max(1, std::atoi(argv[++i]));
    else if (a == "--pasta" && i + 1 < argc)
      pasta = argv[++i], manter = true;
    else if (a == "--manter")
      manter = true;
    else
      Falhar(
          "uso: bench_engine_pro [--linhas N] [--repeticoes R] [--repeticoes-atualizacao R] "
          "[--pasta DIR] [--manter]");
  }
  if (repeticoesAtualizacao == 0) repeticoesAtualizacao = repeticoes;
  if (pasta.empty()) {
    std::string modelo =
        (std::filesystem::temp_directory_path() / "bench-engine-pro-XXXXXX").string();
    if (!mkdtemp(modelo.data())) Falhar("mkdtemp");
    pasta = modelo;
  }
  std::filesystem::create_directories(pasta);
  std::string sufixo = "-" + std::to_string(linhas);
  std::string arqMotor = pasta + "/motor" + sufixo + ".mdb",
              arqDireto = pasta + "/direto" + sufixo + ".db";
  std::vector<Medida> medidas;

  try {
    if (!std::filesystem::exists(arqMotor) || !std::filesystem::exists(arqDireto)) {
      std::filesystem::remove(arqMotor);
      std::filesystem::remove(arqDireto);
      std::printf("gerando %" PRId64 " linhas em %s\n", linhas, pasta.c_str());
      std::fflush(stdout);
      double tMotor = Segundos([&] {
        dao::DatabasePtr db = dao::DBEngine().CreateDatabase(arqMotor);
        CarregarMotor(*db, linhas);
        db->Close();
      });
      double tDireto = Segundos([&] {
        sqlite3* db = AbrirDireto(arqDireto);
        CarregarDireto([&](const std::string& sql) { Exec(db, sql); }, linhas);
        sqlite3_close(db);
      });
      medidas.push_back({"carga", tMotor, tDireto});
    }

    dao::DatabasePtr motor = dao::DBEngine().OpenDatabase(arqMotor);
    sqlite3* direto = AbrirDireto(arqDireto);

    double melhorMotor = 1e300, melhorDireto = 1e300, melhorNocase = 1e300;
    Contagem cm, cd, cn;
    for (int r = 0; r < repeticoes; ++r) {
      melhorMotor = std::min(melhorMotor, Segundos([&] { cm = LevantamentoMotor(*motor); }));
      melhorDireto = std::min(
          melhorDireto, Segundos([&] { cd = LevantamentoDireto(direto, kLevantamentoDireto); }));
      melhorNocase =
          std::min(melhorNocase,
                   Segundos([&] { cn = LevantamentoDireto(direto, kLevantamentoDiretoNocase); }));
    }
    if (!(cm == cd) || !(cm == cn)) Falhar("os levantamentos diferem");
    medidas.push_back({"levantamento", melhorMotor, melhorDireto});
    medidas.push_back({"  x NOCASE", melhorMotor, melhorNocase});
    std::printf("levantamento: %" PRId64 " grupos, %" PRId64 " produtos\n", cm.grupos, cm.total);

    double hoje = regional::Hoje();
    regional::DataHora h = regional::DataDeSerial(hoje);
    char textoHoje[32];
    std::snprintf(textoHoje, sizeof textoHoje, "%02d/%02d/%04d", h.dia, h.mes, h.ano);
    melhorMotor = melhorDireto = 1e300;
    int64_t afetadasMotor = 0, afetadasDireto = 0;
    for (int r = 0; r < repeticoesAtualizacao; ++r) {
      melhorMotor = std::min(melhorMotor, Segundos([&] {
                               afetadasMotor = 0;
                               for (const catalogo::Par& p : catalogo::Pares()) {
                                 motor->Execute(AtualizacaoMotor(p, textoHoje), dao::dbFailOnError);
                                 afetadasMotor += motor->RecordsAffected();
                               }
                             }));
      melhorDireto = std::min(melhorDireto, Segundos([&] {
                                afetadasDireto = 0;
                                for (const catalogo::Par& p : catalogo::Pares()) {
                                  Exec(direto, AtualizacaoDireta(p, hoje));
                                  afetadasDireto += sqlite3_changes(direto);
                                }
                              }));
    }
    if (afetadasMotor != afetadasDireto) Falhar("as atualizações diferem");
    medidas.push_back({"atualizacao", melhorMotor, melhorDireto});
    std::printf("atualização: %zu comandos, %" PRId64 " linhas afetadas\n",
                catalogo::Pares().size(), afetadasMotor);
    motor->Close();
    sqlite3_close(direto);
  } catch (const plataforma::Erro& e) {
    Falhar("erro " + std::to_string(e.Numero) + ": " + e.Descricao);
  }
  Imprimir(medidas);

  long base = PicoDeMemoria("motor-aberto", arqMotor);
  long picoMotor = PicoDeMemoria("motor", arqMotor);
  long picoDireto = PicoDeMemoria("direto", arqDireto);
  std::printf("\npico de memória lendo %" PRId64 " linhas adiante (ru_maxrss):\n", linhas);
  std::printf("  motor, snapshot     %8.1f MiB (só abrir o banco: %.1f MiB)\n", picoMotor / 1024.0,
              base / 1024.0);
  std::printf("  SQLite direto       %8.1f MiB\n", picoDireto / 1024.0);

  if (!manter) std::filesystem::remove_all(pasta);
  return 0;
}
