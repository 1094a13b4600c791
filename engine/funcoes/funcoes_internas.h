// Private helpers of the local dialect functions (funcoes*.cpp): calendar
// arithmetic on day serials, the FORMAT patterns, the LIKE matcher and the
// text collation. Not part of the engine's interface. Private to
// engine/funcoes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dao::local::detalhe {

// --- Day serials -----------------------------------------------------------
// A serial is days since 30 December 1899; its integer part (towards zero) is
// the date and the absolute value of its fraction the time of day, so -1.25
// is 29 December 1899 at 06:00.

struct Momento {
  int ano = 1899, mes = 12, dia = 30, hora = 0, minuto = 0, segundo = 0;
};

Momento Decompor(double serial);
double Compor(const Momento& m);          // day and month must be valid
int64_t DiaDoSerial(double serial);       // the date part
int64_t SegundosDoSerial(double serial);  // seconds since the epoch, rounded
double SerialDeSegundos(int64_t segundos);
// Whether the date part lies in the classic range 1/1/100 .. 31/12/9999.
bool SerialValido(double serial);

// 1..7, `primeiro` being the first day of the week (1 = Sunday .. 7 = Saturday).
int DiaDaSemana(int64_t dia, int primeiro = 1);
int DiaDoAno(const Momento& m);
// Week of the year, week 1 being the one that holds 1 January.
int SemanaDoAno(const Momento& m, int primeiro = 1);

// --- FORMAT ----------------------------------------------------------------

enum class TipoPadrao { Vazio, Data, Numero, Nomeado };

// What a FORMAT pattern formats: dates and times, numbers, one of the named
// formats ("Standard", "Currency", ...), or nothing (the empty pattern).
TipoPadrao ClassificarPadrao(std::string_view padrao);

// A serial by a date pattern of d, dd, ddd, dddd, w, ww, m, mm, mmm, mmmm, q,
// y, yy, yyyy, h, hh, n, nn, s, ss, AM/PM, "/" and ":" (case does not matter;
// m after h or before s is the minutes). Portuguese month and day names.
std::string FormatarDataPadrao(double serial, std::string_view padrao);

// A number by a pattern of 0 and # placeholders, "." decimal point, ","
// grouping and "%", with up to four sections separated by ";" (positive;
// negative; zero). Output in the regional form (decimal comma, point
// grouping): FormatarNumeroPadrao(1234.5, "#,##0.00") == "1.234,50".
std::string FormatarNumeroPadrao(double valor, std::string_view padrao);

// A named format ("Standard", "Currency", "Short Date", ...); `ok` becomes
// false when the name is not known or the value is no date for a date format.
std::string FormatarNomeado(double valor, std::string_view nome, bool& ok);

// --- Text comparison ---------------------------------------------------------

// Compares without regard to case: <0, 0, >0. ASCII on a fast path; other
// characters by their upper-case form.
int CompararSemCaixa(const char* a, int na, const char* b, int nb);

// The LIKE of the local dialect: * any run, ? one character, # one digit,
// [abc] [a-e] [!a-e] a character in (or not in) the list; case-insensitive.
// `escape` (a code point, or -1) makes the next pattern character literal.
bool CasarPadrao(std::string_view texto, std::string_view padrao, int32_t escape = -1);

}  // namespace dao::local::detalhe
