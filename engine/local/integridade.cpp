// The structural checks of a database file of the embedded engine.
#include "engine/local/integridade.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/local/armazenamento_sqlite.h"
#include "engine/local/banco.h"
#include "engine/sql/reescrita.h"

namespace dao::local {

namespace {

[[noreturn]] void Danificado(const std::string& arquivo) {
  LevantarErroMotor(kErroFormatoNaoReconhecido, "Unrecognized database format '" + arquivo + "'.");
}

// A failed step: damage when SQLite says so, the engine error otherwise.
[[noreturn]] void Falhou(sqlite3* db, int rc, const std::string& sql, const std::string& arquivo) {
  const int base = rc & 0xFF;
  if (base == SQLITE_CORRUPT || base == SQLITE_NOTADB) Danificado(arquivo);
  ErroSqlite(db, rc, sql);
}

// The one-row answers of the check's statements, each column as text.
std::vector<std::vector<std::string>> Linhas(sqlite3* db, const std::string& sql,
                                             const std::string& arquivo) {
  std::vector<std::vector<std::string>> r;
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
  if (rc != SQLITE_OK) Falhou(db, rc, sql, arquivo);
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    std::vector<std::string> linha;
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      const unsigned char* t = sqlite3_column_text(st, i);
      linha.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
    }
    r.push_back(std::move(linha));
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) Falhou(db, rc, sql, arquivo);
  return r;
}

// The order-free sum of the rows' values: each row's values (type and bytes,
// in order) hashed to 64 bits, the hashes added modulo 2^64. An index and
// its table give the same sum exactly when they hold the same rows, but for
// a collision of 2^-64.
struct Soma {
  uint64_t total = 0;
};

uint64_t Misturar(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

uint64_t Bytes(uint64_t h, const void* p, size_t n) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ull;
  return h;
}

void SomarPasso(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  auto* s = static_cast<Soma*>(sqlite3_aggregate_context(ctx, sizeof(Soma)));
  if (!s) {
    sqlite3_result_error_nomem(ctx);
    return;
  }
  uint64_t h = 0xcbf29ce484222325ull;
  for (int i = 0; i < argc; ++i) {
    const int tipo = sqlite3_value_type(argv[i]);
    h = Bytes(h, &tipo, sizeof tipo);
    switch (tipo) {
      case SQLITE_INTEGER: {
        const sqlite3_int64 v = sqlite3_value_int64(argv[i]);
        h = Bytes(h, &v, sizeof v);
        break;
      }
      case SQLITE_FLOAT: {
        const double v = sqlite3_value_double(argv[i]);
        h = Bytes(h, &v, sizeof v);
        break;
      }
      case SQLITE_TEXT:
      case SQLITE_BLOB: {
        const void* p = tipo == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(argv[i]))
                                            : sqlite3_value_blob(argv[i]);
        const int n = sqlite3_value_bytes(argv[i]);
        h = Bytes(h, &n, sizeof n);
        if (p) h = Bytes(h, p, static_cast<size_t>(n));
        break;
      }
      default:
        break;
    }
  }
  s->total += Misturar(h);
}

void SomarFim(sqlite3_context* ctx) {
  auto* s = static_cast<Soma*>(sqlite3_aggregate_context(ctx, 0));
  sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(s ? s->total : 0));
}

constexpr const char* kFuncaoSoma = "_cv_soma_linhas";

// The condition of a partial index from its CREATE INDEX text: what follows
// the column list, after WHERE; empty when it has none. Quoted names and
// texts are skipped whole.
std::string CondicaoParcial(const std::string& sql) {
  size_t i = 0;
  int nivel = 0;
  bool dentro = false;
  for (; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c == '"' || c == '\'' || c == '`' || c == '[') {
      const char fim = c == '[' ? ']' : c;
      for (++i; i < sql.size() && sql[i] != fim; ++i) {
      }
      continue;
    }
    if (c == '(') {
      ++nivel;
      dentro = true;
    } else if (c == ')' && --nivel == 0 && dentro) {
      ++i;
      break;
    }
  }
  const std::string resto = sql.substr(i);
  size_t p = resto.find_first_not_of(" \t\r\n");
  if (p == std::string::npos) return "";
  if (resto.size() - p < 5 || sqlite3_strnicmp(resto.c_str() + p, "WHERE", 5) != 0) return "?";
  return resto.substr(p + 5);
}

// Compares each index of `tabela` with the table: one scan of the table
// summing, per index, the indexed values and the row id of the rows the
// index holds, and one scan of each index (it covers those columns) summing
// the same. Returns false when an index cannot be compared this way (an
// index on an expression, a table without row ids): SQLite's own check of
// the table is then the way.
bool CompararIndices(sqlite3* db, const std::string& tabela, const std::string& arquivo) {
  const auto indices =
      Linhas(db,
             "SELECT name, sql FROM main.sqlite_master WHERE type = 'index' AND tbl_name = " +
                 LiteralTexto(tabela) + " COLLATE NOCASE",
             arquivo);
  if (indices.empty()) return true;
  struct Indice {
    std::string nome, colunas, condicao;
  };
  std::vector<Indice> lista;
  for (const auto& linha : indices) {
    Indice ix{linha[0], "", CondicaoParcial(linha[1])};
    if (ix.condicao == "?") return false;
    for (const auto& c :
         Linhas(db, "SELECT cid, name FROM pragma_index_xinfo(" + LiteralTexto(ix.nome) + ")",
                arquivo)) {
      if (c[0] == "-1") continue;  // the row id, added below
      if (c[0] == "-2" || c[1].empty()) return false;
      ix.colunas += NomeSql(c[1]) + ", ";
    }
    lista.push_back(std::move(ix));
  }
  std::string daTabela = "SELECT ";
  for (size_t i = 0; i < lista.size(); ++i) {
    daTabela += std::string(i ? ", " : "") + kFuncaoSoma + "(" + lista[i].colunas + "rowid)";
    if (!lista[i].condicao.empty()) daTabela += " FILTER (WHERE " + lista[i].condicao + ")";
  }
  daTabela += " FROM main." + NomeSql(tabela) + " NOT INDEXED";
  const std::vector<std::string> esperado = Linhas(db, daTabela, arquivo).at(0);
  for (size_t i = 0; i < lista.size(); ++i) {
    const std::string doIndice = std::string("SELECT ") + kFuncaoSoma + "(" + lista[i].colunas +
                                 "rowid) FROM main." + NomeSql(tabela) + " INDEXED BY " +
                                 NomeSql(lista[i].nome) +
                                 (lista[i].condicao.empty() ? "" : " WHERE " + lista[i].condicao);
    if (Linhas(db, doIndice, arquivo).at(0).at(0) != esperado[i]) Danificado(arquivo);
  }
  return true;
}

}  // namespace

void VerificarIntegridadeSqlite(sqlite3* db, const std::string& arquivo, bool completa) {
  // One finding is enough to refuse the file; the check stops at it.
  const char* kSql = completa ? "PRAGMA main.integrity_check(1)" : "PRAGMA main.quick_check(1)";
  std::string resposta;
  int rc = SQLITE_OK;
  {
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v2(db, kSql, -1, &st, nullptr);
    if (rc == SQLITE_OK) {
      rc = sqlite3_step(st);
      if (rc == SQLITE_ROW) {
        const unsigned char* texto = sqlite3_column_text(st, 0);
        resposta = texto ? reinterpret_cast<const char*>(texto) : "";
      }
      // The step's own code stays; finalize only repeats it.
      sqlite3_finalize(st);
    }
  }
  const int base = rc & 0xFF;
  if (base == SQLITE_CORRUPT || base == SQLITE_NOTADB || (rc == SQLITE_ROW && resposta != "ok"))
    Danificado(arquivo);
  if (rc != SQLITE_ROW) ErroSqlite(db, rc, kSql);
}

void VerificarIndicesSqlite(sqlite3* db, const std::string& arquivo,
                            const std::vector<std::string>& tabelas) {
  VerificarIntegridadeSqlite(db, arquivo, false);
  std::vector<std::string> nomes = tabelas;
  if (nomes.empty()) {
    for (const auto& l : Linhas(db,
                                "SELECT name FROM main.sqlite_master WHERE type = 'table' AND "
                                "substr(name, 1, 7) <> 'sqlite_'",
                                arquivo))
      nomes.push_back(l[0]);
  }
  if (sqlite3_create_function_v2(db, kFuncaoSoma, -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                 nullptr, SomarPasso, SomarFim, nullptr) != SQLITE_OK)
    ErroSqlite(db, SQLITE_ERROR, kFuncaoSoma);
  // The whole comparison reads one snapshot of the file.
  const bool propria = sqlite3_get_autocommit(db) != 0;
  if (propria && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
    ErroSqlite(db, SQLITE_ERROR, "BEGIN");
  try {
    for (const std::string& t : nomes) {
      const auto existe = Linhas(
          db,
          "SELECT 1 FROM main.sqlite_master WHERE type = 'table' AND name = " + LiteralTexto(t) +
              " COLLATE NOCASE",
          arquivo);
      if (existe.empty()) continue;  // a link, or a table the file lacks
      if (!CompararIndices(db, t, arquivo)) {
        const std::string sql = "PRAGMA main.integrity_check(" + NomeSql(t) + ")";
        const auto r = Linhas(db, sql, arquivo);
        if (r.empty() || r[0].empty() || r[0][0] != "ok") Danificado(arquivo);
      }
    }
  } catch (...) {
    if (propria) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    throw;
  }
  if (propria) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

void ArmazenamentoSqlite::VerificarIntegridade(bool completa) {
  VerificarIntegridadeSqlite(Sqlite(), caminho_, completa);
}

void ArmazenamentoSqlite::VerificarIndices(const std::vector<std::string>& tabelas) {
  VerificarIndicesSqlite(Sqlite(), caminho_, tabelas);
}

}  // namespace dao::local
