// Prepared statements owned by the engine, and the cache of those of a
// database's Execute. Private to engine/local.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

namespace dao::local {

// A prepared statement owned by the engine, finalized when it goes.
struct Finalizar {
  void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using Preparada = std::unique_ptr<sqlite3_stmt, Finalizar>;

// The statements of Execute by their text: a statement run again (the same
// UPDATE for each pair of a run) is stepped again instead of being rewritten
// and prepared. Bounded by a count: past kMaximo texts the cache starts over,
// which costs the next statements one preparation each. The database empties
// it when it reads its catalogue again (a statement was checked against the
// old one: a link's name becomes a table's) and before its connection closes.
class CacheDeInstrucoes {
 public:
  static constexpr size_t kMaximo = 64;

  // The statement prepared for `sql`; null when there is none. Valid until
  // the next Guardar or Limpar.
  sqlite3_stmt* Achar(const std::string& sql) const {
    auto p = prontas_.find(sql);
    return p == prontas_.end() ? nullptr : p->second.get();
  }
  // Keeps `st` as the statement of `sql` and returns it.
  sqlite3_stmt* Guardar(const std::string& sql, Preparada st) {
    if (prontas_.size() >= kMaximo) prontas_.clear();
    return prontas_.emplace(sql, std::move(st)).first->second.get();
  }
  void Limpar() { prontas_.clear(); }

 private:
  std::unordered_map<std::string, Preparada> prontas_;
};

}  // namespace dao::local
