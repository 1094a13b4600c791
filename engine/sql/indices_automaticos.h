// The conditions of a statement that an index on one column can serve, for
// the engine's automatic hidden indexes.
//
// A statement qualifies when it reads or changes one local table (UPDATE t
// SET ... WHERE, DELETE FROM t WHERE, SELECT ... FROM t WHERE, with no join,
// union or OR at the top of its condition) and its WHERE joins with AND, at
// its top level, conditions of these forms (either side of the "="):
//
//   form                    beside it, when the column has a hidden index
//   col = literal           col COLLATE ACESSO_AUTO = literal
//   LEFT(col, n) = 'text'   col COLLATE ACESSO_AUTO >= 'text' AND
//                           col COLLATE ACESSO_AUTO < <next>   (text fields)
//
// `literal` is a text, a number or a negative number; `col` is a name, a
// [bracketed name] or either qualified by the table's name. Anything else in
// the condition is left alone and does not disqualify the rest.
//
// Hidden indexes are SQLite indexes of one column, named
// kPrefixoIndiceAutomatico followed by a number, in the collation
// ACESSO_AUTO: the same comparison as the text fields' ACESSO under another
// name, so that SQLite's planner uses them only for the conditions added
// here and every other statement keeps the plan it has without them. The
// file's schema is their record. The added conditions are implied by the
// exact test, which stays (a binary comparison of substr for LEFT, the
// field's own collation for "="), so a statement selects exactly the rows it
// selects without the index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/funcoes/funcoes.h"
#include "engine/sql/lexico.h"

namespace dao::local {

inline constexpr const char* kPrefixoIndiceAutomatico = "_cv_a";

// One condition an index on `coluna` can serve.
struct FiltroIndexavel {
  std::string coluna;    // the field's name as written
  bool prefixo = false;  // LEFT(coluna, n) = 'texto'
  std::string texto;     // the prefix form's text
  size_t inicio = 0;     // tokens [inicio, fim) of the condition
  size_t fim = 0;
  size_t literal = 0;  // tokens [literal, fimLiteral) of an equality's literal
  size_t fimLiteral = 0;
};

struct FiltrosDaInstrucao {
  std::string tabela;  // the one table, as written; empty when none qualifies
  std::vector<FiltroIndexavel> filtros;
  // The statement's rows come out in no order a caller can see: an UPDATE,
  // a DELETE or SELECT COUNT(*). An index read in the order of another field
  // (the prefix form's range) is only used then.
  bool semOrdem = false;
  size_t onde = 0;  // the first token after WHERE
};

// The table and the servable conditions of a statement; `t` holds no blanks.
FiltrosDaInstrucao FiltrosIndexaveis(const std::vector<Token>& t);

// Bounds of a range, in the collation of text fields, that holds every text
// whose first characters are `texto`: `menor` is `texto` itself and `maior`,
// when it is not empty, a text that every such text sorts before. False when
// `texto` is empty or not valid UTF-8 (no range is added then).
bool LimitesDoPrefixo(const std::string& texto, std::string& menor, std::string& maior);

// `t` with each condition of `filtros` for which `usar(filtro)` is true
// followed, between parentheses, by the conditions on its hidden index.
template <class Usar>
std::vector<Token> ComIndicesAutomaticos(const std::vector<Token>& t,
                                         const std::vector<FiltroIndexavel>& filtros, Usar usar);

// --- implementation of the template ---------------------------------------------------

std::vector<Token> PeloIndiceAutomatico(const std::vector<Token>& t, const FiltroIndexavel& f);

template <class Usar>
std::vector<Token> ComIndicesAutomaticos(const std::vector<Token>& t,
                                         const std::vector<FiltroIndexavel>& filtros, Usar usar) {
  std::vector<Token> r;
  size_t k = 0;
  for (const FiltroIndexavel& f : filtros) {
    if (!usar(f)) continue;
    std::vector<Token> faixa = PeloIndiceAutomatico(t, f);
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
