// The functions of the local SQL dialect, registered on a SQLite connection.
//
// IIF, ISNULL, CDBL, CVDATE, FORMAT, MID, INSTR, LEFT, RIGHT, LEN, TRIM, LTRIM,
// RTRIM, UCASE, LCASE, VAL, INT, FIX, CINT, CLNG, CSTR, DATEVALUE, DATEDIFF,
// DATEADD, DATEPART, DATE, NOW, YEAR, MONTH, DAY, ISNUMERIC, ISDATE, ASC, CHR,
// CHOOSE, NZ, ... evaluated as the classic engine does (nulls, regional text
// forms, dates as day serials). Also the collation used for every text column
// (case-insensitive on Unicode characters) and the LIKE of the local dialect
// (wildcards *, ?, #, [a-e], [!a-e]).
#pragma once

struct sqlite3;

namespace dao::local {

// Name of the collation that compares text without regard to case.
inline constexpr const char* kColacaoTexto = "ACESSO";

// Registers the functions, the collation and LIKE on `db`. Raises
// plataforma::Erro when SQLite refuses a registration.
void RegistrarFuncoesLocais(sqlite3* db);

}  // namespace dao::local
