// The cost of one statement: the engine's Database::Execute against
// sqlite3_exec of the same statement spelled for SQLite, on a table of 30
// columns, inside one transaction (so no row reaches the disk on its own).
//
//   Insert*   a distinct 30-column INSERT each iteration (nothing to reuse);
//   Update*   the same UPDATE every iteration;
//   Lexico / Reescrita   the engine's lexer alone and lexer + rewrite alone,
//             on the INSERT.
//
//   bench_engine_sentenca [--benchmark_filter=REGEX] [--benchmark_repetitions=N]
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/dao.h"
#include "engine/sql/lexico.h"
#include "engine/sql/reescrita.h"

namespace {

constexpr int kColunas = 30;

// C1..C10 LONG, C11..C20 TEXT(40), C21..C30 DOUBLE.
std::string TipoDaColuna(int c, bool sqlite) {
  if (c <= 10) return sqlite ? "INTEGER" : "LONG";
  if (c <= 20) return sqlite ? "TEXT" : "TEXT(40)";
  return sqlite ? "REAL" : "DOUBLE";
}

std::string CriarTabela(bool sqlite) {
  std::string s = "CREATE TABLE TABELA_X (";
  for (int c = 1; c <= kColunas; ++c) {
    if (c > 1) s += ", ";
    s += 'C';
    s += std::to_string(c);
    s += ' ';
    s += TipoDaColuna(c, sqlite);
  }
  return s + ")";
}

// The same text in both dialects: numbers and apostrophe strings only.
std::string Insert(int64_t i) {
  std::string s = "INSERT INTO TABELA_X (";
  for (int c = 1; c <= kColunas; ++c) {
    if (c > 1) s += ", ";
    s += 'C';
    s += std::to_string(c);
  }
  s += ") VALUES (";
  for (int c = 1; c <= kColunas; ++c) {
    if (c > 1) s += ", ";
    if (c <= 10)
      s += std::to_string(i * 31 + c);
    else if (c <= 20) {
      s += "'PRODUTO ";
      s += std::to_string(i);
      s += " COLUNA ";
      s += std::to_string(c);
      s += '\'';
    } else {
      s += std::to_string(i);
      s += ".25";
    }
  }
  return s + ")";
}

const char* kUpdate = "UPDATE TABELA_X SET C11 = 'TROCADO', C21 = C21 + 1 WHERE C1 = 32";

class Pasta {
 public:
  Pasta() {
    std::string modelo =
        (std::filesystem::temp_directory_path() / "bench_sentenca_XXXXXX").string();
    caminho_ = mkdtemp(modelo.data());
  }
  ~Pasta() {
    std::error_code e;
    std::filesystem::remove_all(caminho_, e);
  }
  std::string Arquivo(const std::string& nome) const { return caminho_ + "/" + nome; }

 private:
  std::string caminho_;
};

struct Motor {
  Pasta pasta;
  dao::DatabasePtr db;
  Motor() {
    db = dao::DBEngine().CreateDatabase(pasta.Arquivo("M.mdb"), "");
    db->Execute(CriarTabela(false));
    db->BeginTrans();
    for (int i = 1; i <= 100; ++i) db->Execute(Insert(i));
  }
  ~Motor() { db->Rollback(); }
};

struct Direto {
  Pasta pasta;
  sqlite3* db = nullptr;
  Direto() {
    sqlite3_open(pasta.Arquivo("D.db").c_str(), &db);
    Exec(CriarTabela(true));
    Exec("BEGIN");
    for (int i = 1; i <= 100; ++i) Exec(Insert(i));
  }
  ~Direto() {
    Exec("ROLLBACK");
    sqlite3_close(db);
  }
  void Exec(const std::string& sql) {
    char* erro = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &erro) != SQLITE_OK) {
      std::fprintf(stderr, "%s\n", erro ? erro : "?");
      sqlite3_free(erro);
      std::abort();
    }
  }
};

void InsertMotor(benchmark::State& estado) {
  Motor m;
  int64_t i = 1000;
  for (auto _ : estado) m.db->Execute(Insert(++i));
}

void InsertDireto(benchmark::State& estado) {
  Direto d;
  int64_t i = 1000;
  for (auto _ : estado) d.Exec(Insert(++i));
}

void UpdateMotor(benchmark::State& estado) {
  Motor m;
  for (auto _ : estado) m.db->Execute(kUpdate);
}

void UpdateDireto(benchmark::State& estado) {
  Direto d;
  for (auto _ : estado) d.Exec(kUpdate);
}

// The text of the statement is made outside the timed part in these two.
void Lexico(benchmark::State& estado) {
  std::string sql = Insert(12345);
  for (auto _ : estado) benchmark::DoNotOptimize(dao::local::Analisar(sql));
}

void Reescrita(benchmark::State& estado) {
  std::string sql = Insert(12345);
  for (auto _ : estado) benchmark::DoNotOptimize(dao::local::Reescrever(sql));
}

// The INSERT's text alone, to subtract from the Insert* rows.
void TextoDoInsert(benchmark::State& estado) {
  int64_t i = 1000;
  for (auto _ : estado) benchmark::DoNotOptimize(Insert(++i));
}

BENCHMARK(InsertMotor)->Unit(benchmark::kMicrosecond);
BENCHMARK(InsertDireto)->Unit(benchmark::kMicrosecond);
BENCHMARK(UpdateMotor)->Unit(benchmark::kMicrosecond);
BENCHMARK(UpdateDireto)->Unit(benchmark::kMicrosecond);
BENCHMARK(Lexico)->Unit(benchmark::kMicrosecond);
BENCHMARK(Reescrita)->Unit(benchmark::kMicrosecond);
BENCHMARK(TextoDoInsert)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
