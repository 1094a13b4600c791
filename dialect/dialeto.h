// The SQL dialect builders as pure functions.
//
// Each function writes a piece of SQL for one database type: 0 the local
// dialect of an Access-style database file, 1 SQL Server's Transact-SQL (sent
// through pass-through queries). The Con_ methods of Camada_BaseDados call
// them with TipoBancoDados. No value other than 0 and 1 has a dialect of its
// own: every type but 1 is written in the local dialect.
//
// Blanks are part of the results: most pieces begin and end with one blank so
// that callers can join them directly. Text arguments are pieces of SQL (a
// column name, an expression, a literal already written) and are inserted
// unchanged unless a function says otherwise. Flags are int16_t; any non-zero
// value counts as true.
//
// The functions keep no state and catch nothing: a failure (a null number, a
// negative count of digits) raises plataforma::Erro to the caller.
#pragma once

#include <cstdint>
#include <string>

#include "engine/valor.h"

namespace dialeto {

inline constexpr int32_t kAccess = 0;
inline constexpr int32_t kSQLServer = 1;

// ---- Literals and constants ----

// " '" + text with every "'" doubled + "' ", on both types.
std::string Texto(int32_t tipo, const std::string& vExpressao);

// A number read in the Brazilian convention ("," decimal, "." thousands) as a
// literal with "." for decimal point; "(n)" on SQL Server, "('n')" there with
// vDivisao. A numeric value is first written in the regional form. When the
// text holds both "," and ".", the points are removed and `vValor` receives
// that text. A null value raises 94.
std::string Valor(int32_t tipo, dao::Valor& vValor, int16_t vDivisao);

std::string Boolean(int32_t tipo, int16_t vTrue);

// A date or date-time literal: " CDBL(CVDATE('dd/mm/yyyy[ hh:mm:ss]')) " in
// the local dialect, " 'yyyy/mm/dd[ hh:mm:ss]' " on SQL Server. vExpressao is
// read as a regional date ("15/07/2024 14:30"); a text that is not a date is
// written unchanged.
std::string DataHora(int32_t tipo, const std::string& vExpressao, int16_t vComHora,
                     int16_t vComFormatacao, int16_t vComApostrofe, int16_t vSoHora);

// The date part of a column or of a date literal (a text of at most 10
// characters holding "/"), with " AS alias" when vAlias is not empty. No
// blanks around the result.
std::string Data(int32_t tipo, const std::string& vExpressao, const std::string& vAlias);

std::string Now(int32_t tipo);
// The language statement that precedes what is sent to SQL Server; empty in
// the local dialect.
std::string Idioma(int32_t tipo);

// ---- Scalar functions ----

std::string Str(int32_t tipo, const std::string& vExpressao);
std::string Inteiro(int32_t tipo, const std::string& vExpressao);
std::string Val(int32_t tipo, const std::string& vExpressao);
// The local dialect returns vExpressao itself, without blanks.
std::string Money(int32_t tipo, const std::string& vExpressao);
std::string Trim(int32_t tipo, const std::string& vExpressao);
std::string Ucase(int32_t tipo, const std::string& vExpressao);
std::string ASC(int32_t tipo, const std::string& vExpressao);
std::string Mid(int32_t tipo, const std::string& vExpressao, const std::string& vStart,
                const std::string& vLength);
// vProcurarPor loses every "'" (they are removed, not doubled); vStart is
// written only when it is above 0.
std::string InStr(int32_t tipo, const std::string& vExpressao, const std::string& vProcurarPor,
                  int16_t vStart);
std::string IsNull(int32_t tipo, const std::string& vExpressao, int16_t vNot);
// Ends right after the compared value, with no blank.
std::string IsNumeric(int32_t tipo, const std::string& vExpressao, int16_t vNumerico);
std::string IsDate(int32_t tipo, const std::string& vExpressao);
// With vNaoFinalizar the call is left open for the caller to close.
std::string IIf(int32_t tipo, const std::string& vExpressao, const std::string& vParteVerdadeira,
                const std::string& vParteFalsa, int16_t vNaoFinalizar);
std::string Not(int32_t tipo, const std::string& vCampo);
// On SQL Server the wildcards * and ? become % and _.
std::string CaracterEspecial(int32_t tipo, const std::string& vExpressao);
// vTipoDiferenca: 0 days, 1 months, 2 years; any other code gives "".
// DateDiff counts from vData1 to vData2; DateAdd adds vData1 to the date vData2.
std::string DateDiff(int32_t tipo, int32_t vTipoDiferenca, const std::string& vData1,
                     const std::string& vData2);
std::string DateAdd(int32_t tipo, int32_t vTipoDiferenca, const std::string& vData1,
                    const std::string& vData2);

// ---- Formatting expressions ----

// Codes 0 to 23 (dates, times, standard number, money); any other code gives "".
std::string Format(int32_t tipo, const std::string& vExpressao, int32_t vTipoFormatacao);
// At least vQtdZeros digits, with leading zeros. A negative count raises 5.
std::string FormatZero(int32_t tipo, const std::string& vExpressao, int16_t vQtdZeros);
// Exactly vQtdCasas decimals. A negative count raises 5 in the local dialect
// and is written as it is on SQL Server.
std::string FormatCasasDecimais(int32_t tipo, const std::string& vExpressao, int16_t vQtdCasas);
// A number held as text, divided by 10 to the power vDivisor, as money (with
// vMonetario) or as a standard number. A negative vDivisor raises 5.
std::string FormatTextoEmValor(int32_t tipo, const std::string& vExpressao, int16_t vMonetario,
                               int16_t vDivisor);

}  // namespace dialeto
