// A statement of the local dialect over linked tables, written as SQL Server
// reads it.
//
// Works on the tokens of engine/sql/lexico.h, so a string literal or a
// bracketed name is never rewritten inside. Text that is already T-SQL (what
// the dialect builders write for SQL Server) passes unchanged. The rules, one
// per row of the translation test table:
//
//   local dialect              T-SQL
//   ISNULL(x)                  (x IS NULL)          (ISNULL(x, y) is T-SQL's own: unchanged)
//   a & b                      a + b
//   TRUE / FALSE               1 / 0
//   UCASE(x) / LCASE(x)        UPPER(x) / LOWER(x)
//   MID(x, i, n) / MID(x, i)   SUBSTRING(x, i, n) / SUBSTRING(x, i, LEN(x))
//   LEFT(x, n) / RIGHT(x, n)   unchanged
//   TRIM(x)                    LTRIM(RTRIM(x))
//   INSTR(a, b) / INSTR(i, a, b)   CHARINDEX(b, a) / CHARINDEX(b, a, i)
//   IIF(c, a, b)               (CASE WHEN c THEN a ELSE b END)
//   NOW()                      GETDATE()
//   #07/15/2026#               '2026/07/15'          (with a time: '2026/07/15 10:30:00')
//   "text"                     'text'
//   x LIKE 'a*b?'              x LIKE 'a%b_'
//   a MOD b                    a % b
//   DISTINCTROW                DISTINCT
//   DELETE * FROM t            DELETE FROM t
//   a link's name              its SourceTableName  (not after a ".", where it names a column)
#pragma once

#include <string>
#include <vector>

#include "engine/sql/lexico.h"
#include "engine/sql/vinculo.h"

namespace dao::local {

struct TraducaoTsql {
  std::string sql;
  bool temData = false;  // a date literal was written as 'yyyy/mm/dd'
};

// A name as T-SQL writes it: bare when it is a plain (possibly dotted)
// identifier, between brackets otherwise.
std::string NomeTsql(const std::string& nome);

// Raises 3075 on a lexical error (an open string or bracket).
TraducaoTsql ParaTsql(const std::string& sql, const std::vector<Vinculo>& vinculos);
// The same from the statement's tokens (all of them, blanks included).
TraducaoTsql ParaTsql(const std::vector<Token>& tokens, const std::vector<Vinculo>& vinculos);

}  // namespace dao::local
