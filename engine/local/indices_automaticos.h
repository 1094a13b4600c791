// The conditions of a statement that an index on one column can serve, for
// the engine's automatic hidden indexes.
//
// A statement qualifies when it reads or changes one local table (UPDATE t
// SET ... WHERE, DELETE FROM t WHERE, SELECT ... FROM t WHERE, with no join,
// union or OR at the top of its condition) and its WHERE joins with AND, at
// its top level, conditions of these forms (either side of the "="):
//
//   form                           the index serves it as
//   col = literal                  an equality (SQLite's own plan)
//   LEFT(col, n) = 'text'          a range col >= 'text' AND col < <next>,
//                                  added beside the exact test, which stays
//
// `literal` is a text, a number or a negative number; `col` is a name, a
// [bracketed name] or either qualified by the table's name. Anything else in
// the condition is left alone and does not disqualify the rest.
//
// Hidden indexes are SQLite indexes of one column named kPrefixoIndiceAutomatico
// followed by a number; the file's schema is their record. They take the
// column's collation, which is the collation of "col = literal"; the range of
// the prefix form is built in that collation (see LimitesDoPrefixo), and the
// exact test (a binary comparison of substr) still decides each row, so a
// statement returns exactly the rows it returns without the index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/local/lexico.h"

namespace dao::local {

inline constexpr const char* kPrefixoIndiceAutomatico = "_cv_a";

// One condition an index on `coluna` can serve.
struct FiltroIndexavel {
  std::string coluna;    // the field's name as written
  bool prefixo = false;  // LEFT(coluna, n) = 'texto'
  std::string texto;     // the prefix form's text
  size_t inicio = 0;     // tokens [inicio, fim) of the condition
  size_t fim = 0;
};

struct FiltrosDaInstrucao {
  std::string tabela;  // the one table, as written; empty when none qualifies
  std::vector<FiltroIndexavel> filtros;
};

// The table and the servable conditions of a statement; `t` holds no blanks.
FiltrosDaInstrucao FiltrosIndexaveis(const std::vector<Token>& t);

// Bounds of a range, in the collation of text fields, that holds every text
// whose first characters are `texto`: `menor` is `texto` itself and `maior`,
// when it is not empty, a text that every such text sorts before. False when
// `texto` is empty or not valid UTF-8 (no range is added then).
bool LimitesDoPrefixo(const std::string& texto, std::string& menor, std::string& maior);

// `t` with each condition of `filtros` that is a prefix form and for which
// `servida(coluna)` is true followed by its range: "(LEFT(...) = 'x' AND col
// >= 'x' AND col < 'y')".
template <class Servida>
std::vector<Token> ComFaixas(const std::vector<Token>& t,
                             const std::vector<FiltroIndexavel>& filtros, Servida servida);

// --- implementation of the template ---------------------------------------------------

std::vector<Token> FaixaDoPrefixo(const std::vector<Token>& t, const FiltroIndexavel& f);

template <class Servida>
std::vector<Token> ComFaixas(const std::vector<Token>& t,
                             const std::vector<FiltroIndexavel>& filtros, Servida servida) {
  std::vector<Token> r;
  size_t k = 0;
  for (const FiltroIndexavel& f : filtros) {
    if (!f.prefixo || !servida(f.coluna)) continue;
    std::vector<Token> faixa = FaixaDoPrefixo(t, f);
    if (faixa.empty()) continue;
    r.insert(r.end(), t.begin() + static_cast<std::ptrdiff_t>(k),
             t.begin() + static_cast<std::ptrdiff_t>(f.inicio));
    r.insert(r.end(), faixa.begin(), faixa.end());
    k = f.fim;
  }
  if (k == 0) return t;
  r.insert(r.end(), t.begin() + static_cast<std::ptrdiff_t>(k), t.end());
  return r;
}

}  // namespace dao::local
