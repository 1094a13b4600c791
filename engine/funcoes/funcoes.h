// The functions of the local SQL dialect, registered on a SQLite connection.
//
// IIF, ISNULL, CDBL, CVDATE, FORMAT, MID, INSTR, LEFT, RIGHT, LEN, TRIM, LTRIM,
// RTRIM, UCASE, LCASE, VAL, INT, FIX, CINT, CLNG, CSTR, DATEVALUE, DATEDIFF,
// DATEADD, DATEPART, DATE, NOW, YEAR, MONTH, DAY, ISNUMERIC, ISDATE, ASC, CHR,
// CHOOSE, NZ, ... evaluated as the classic engine does (nulls, regional text
// forms, dates as day serials). Also the collation used for every text column
// (case-insensitive on Unicode characters) and the LIKE of the local dialect
// (wildcards *, ?, #, [a-e], [!a-e]).
//
// A function that fails reports it with sqlite3_result_error and the message
// "NUMBER|Description" ("13|Type mismatch", "94|Invalid use of Null", "5|Invalid
// procedure call or argument", "6|Overflow"): the classic number, a "|", then
// its text.
//
// SQLite's grammar reserves ISNULL, LEFT and RIGHT, so SQL that calls them
// must write the function name quoted: "ISNULL"(CEST), "LEFT"(NCM,4). IIF is
// SQLite's own, which evaluates only the branch it returns.
//
// Results that are dates (CVDATE, CDATE, DATEVALUE, DATEADD, DATESERIAL, DATE,
// NOW) are REAL serials carrying the SQLite subtype 'D'
// (sqlite3_value_subtype), which a reader may use to tell them from numbers.
#pragma once

struct sqlite3;
struct sqlite3_context;
struct sqlite3_value;

namespace dao::local {

// Name of the collation that compares text without regard to case.
inline constexpr const char* kColacaoTexto = "ACESSO";
// The same comparison under the name of the automatic indexes
// (engine/sql/indices_automaticos.h), which only the conditions written for
// them name.
inline constexpr const char* kColacaoIndiceAutomatico = "ACESSO_AUTO";

// Registers the functions, the collations and LIKE on `db`. Raises
// plataforma::Erro when SQLite refuses a registration.
void RegistrarFuncoesLocais(sqlite3* db);

// The `&` operator of the local dialect, which the database registers as
// _cv_concat: nulls are skipped and only nulls give null; a date is written
// in the regional form.
void FuncaoConcat(sqlite3_context* ctx, int argc, sqlite3_value** argv);

}  // namespace dao::local
