// The rewrite of the local SQL dialect into SQLite's.
//
// Works on the tokens of engine/sql/lexico.h, so nothing inside a string
// literal or a bracketed name is ever touched. The rules, one per row of the
// rewrite test table:
//
//   local dialect            SQLite
//   'a' & b & c              _cv_concat('a', b, c)    (Null & 'a' = 'a'; Null & Null = Null)
//   TRUE / FALSE             -1 / 0
//   #15/07/2026 10:30#       the date's day serial    (month first when both readings are dates)
//   "text"                   'text'                   (a string, as the local dialect reads it)
//   [a name]                 "a name"
//   a MOD b                  a % b
//   SELECT TOP n ...         SELECT ... LIMIT n
//   DISTINCTROW              DISTINCT
//   DELETE * FROM t / DELETE t.* FROM t     DELETE FROM t
//   LEFT(x, n)               substr(x, 1, n)
//   ISNULL(x)                (-((x) IS NULL))
//   <>, LIKE with * and ?, IIF and the other functions pass unchanged (the
//   functions of engine/funcoes/funcoes.h run them).
//
// Names that begin with the engine's reserved prefix are refused, so user SQL
// never reaches the engine's own tables.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/lexico.h"

namespace dao::local {

// Prefix of the engine's own tables, indexes and functions.
inline constexpr const char* kPrefixoReservado = "_cv_";

bool NomeReservado(std::string_view nome);

// The SQLite text of a statement of the local dialect (DML or an expression).
// (Blanks and comments among `tokens` are dropped.)
std::string Reescrever(std::vector<Token> tokens);
std::string Reescrever(const std::string& sql);

// The field type (dbDate, dbLong, ...) of a column of a table: by name, or,
// with `coluna` empty, the column at `posicao` in the table's order; 0 when
// there is no such table or column.
using TipoDeColuna =
    std::function<int16_t(const std::string& tabela, const std::string& coluna, size_t posicao)>;

// As Reescrever(tokens), and a text literal written by INSERT ... VALUES or
// UPDATE ... SET to a date column or a numeric one is written as the date
// serial or the number the text reads as in the regional form ('18/12/2026'
// day first, '12,5'); a text that reads as neither stays a text.
std::string Reescrever(std::vector<Token> tokens, const TipoDeColuna& tipos);

// The text Reescrever(Analisar(sql), tipos) gives, written in one pass over
// `sql` with no tokens, for an INSERT INTO t [(c, ...)] VALUES (v, ...) of
// plain names (bare words that are no keyword and bracketed names) whose
// every v is a number (a sign before it allowed), a string, NULL, TRUE,
// FALSE or a call F(v, ...) of a function of plain name on such values. False
// for any other statement, `alvo` then undefined: the caller
// takes the full path, which raises what there is to raise. Raises only
// what Analisar(sql) raises.
bool ReescreverInsercaoDireta(const std::string& sql, const TipoDeColuna& tipos, std::string& alvo);

// The day serial of the text between the # of a date literal; false when it
// is not a date.
bool SerialDeLiteralData(const std::string& texto, double& serial);

// A SQL string literal with apostrophes doubled.
std::string LiteralTexto(const std::string& s);
// A SQLite quoted name.
std::string NomeSql(const std::string& s);
// A number as SQL text with a decimal point, shortest exact form.
std::string LiteralNumero(double d);

}  // namespace dao::local
