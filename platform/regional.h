// The regional settings of the workstation, in one place.
//
// The system runs with Brazilian settings: decimal comma, thousands point,
// day/month/year. Dates are day serials: days since 30 December 1899 as a
// double, the fraction being the time of day.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace regional {

constexpr char kSeparadorDecimal = ',';
constexpr char kSeparadorMilhar = '.';

// A number in its plain text form: regional decimal separator, no grouping,
// at most 15 significant digits, no trailing zeros ("12,5", "-3", "0,1").
std::string TextoNumero(double valor);

// A number with `casas` decimals and thousands grouping: 12345.5 -> "12.345,50".
std::string FormatarNumero(double valor, int casas = 2);

// The same bytes as TextoNumero and FormatarNumero, appended to `saida`
// without temporary strings, for writing numbers by the thousand. They fail
// as those do (error 6 for a value that is not finite), leaving `saida` as it
// was. AcrescentarTextoNumero returns true when LerNumero reads the text
// written back as exactly `valor`.
bool AcrescentarTextoNumero(std::string& saida, double valor);
void AcrescentarNumeroFormatado(std::string& saida, double valor, int casas = 2);

// The decimal digits of |valor| rounded half away from zero to `casas` (0 or
// more) decimals, working on its 15 significant digits as FormatarNumero does
// (2.675 -> "2" and "68"): `inteiro` the integer digits, "0" when there are
// none; `fracao` exactly `casas` digits. A value that is not finite fails with
// error 6 (overflow).
void DigitosArredondados(double valor, int casas, std::string& inteiro, std::string& fracao);

// Reads a number in the regional convention ("1.234,56", "-3", "12,5").
// A text with "." and no "," takes the point as the decimal point. Nothing
// when the text is not a number.
std::optional<double> LerNumero(const std::string& texto);

struct DataHora {
  int ano = 1899, mes = 12, dia = 30, hora = 0, minuto = 0, segundo = 0;
};

// The calendar the serials count in (proleptic Gregorian), the one copy of it.
bool Bissexto(int ano);
int DiasDoMes(int ano, int mes);  // `mes` 1..12
// The serial of a civil date, without time: days since 30 December 1899.
int64_t SerialDoDia(int64_t ano, int mes, int dia);

double SerialDeData(const DataHora& d);
DataHora DataDeSerial(double serial);

// Reads a date or date-time in the regional convention: "dd/mm/yyyy",
// "dd/mm/yyyy hh:mm[:ss]", "hh:mm[:ss]"; "yyyy-mm-dd" and "yyyy/mm/dd" are
// accepted too. Nothing when it is not a date.
std::optional<double> LerData(const std::string& texto);

// The regional text of a date: "dd/mm/yyyy", followed by " hh:mm:ss" when the
// serial has a time of day; the time alone when the date part is 0.
std::string TextoData(double serial);

// The same bytes as TextoData, appended to `saida`.
void AcrescentarTextoData(std::string& saida, double serial);

// Formats a serial by a pattern of DD, MM, YYYY, HH, MM (after HH:), SS and
// literal "/", ":" and blanks, as `Con_DataHora` needs.
std::string FormatarData(double serial, const std::string& padrao);

// Today's date (no time) and the current moment, from the platform clock.
double Hoje();
double Agora();

}  // namespace regional
