// The SQL dialect builders; see dialeto.h.
#include "dialect/dialeto.h"

#include <optional>

#include "platform/erro.h"
#include "platform/regional.h"
#include "platform/texto.h"

namespace dialeto {

namespace {

bool Servidor(int32_t tipo) { return tipo == kSQLServer; }

// A run of n zeros; a negative n is an invalid call, as String$ has it.
std::string Zeros(int n) {
  // Must come before the cast, which would turn -1 into a huge length.
  if (n < 0) plataforma::LevantarErroPadrao(plataforma::kChamadaInvalida);
  return std::string(static_cast<size_t>(n), '0');
}

}  // namespace

// Doubling keeps an apostrophe inside the literal: D'Avila becomes 'D''Avila'. Both dialects share
// this rule, so the type is not used.
std::string Texto(int32_t, const std::string& vExpressao) {
  return " '" + texto::Substituir(vExpressao, "'", "''") + "' ";
}

// "1.234,56" loses its point, is stored back in `vValor` as "1234,56" and is written as 1234.56,
// or (1234.56) on SQL Server. A numeric 1234.5 first becomes "1234,5" and then gets its point
// back.
std::string Valor(int32_t tipo, dao::Valor& vValor, int16_t vDivisao) {
  std::string numero =
      vValor.EhNumero() ? regional::TextoNumero(vValor.ComoDuplo()) : vValor.ComoTexto();
  // Points count as thousands separators only when a comma is present too. In "12.5" the point is
  // kept as the decimal mark.
  if (numero.find(',') != std::string::npos && numero.find('.') != std::string::npos) {
    numero = texto::Substituir(numero, ".", "");
    vValor = dao::Valor(numero);
  }
  std::string resultado = texto::Substituir(numero, ",", ".");
  if (Servidor(tipo)) {
    if (vDivisao != 0) resultado = "'" + resultado + "'";
    resultado = "(" + resultado + ")";
  }
  return resultado;
}

std::string Boolean(int32_t tipo, int16_t vTrue) {
  if (Servidor(tipo)) return vTrue != 0 ? " 1 " : " 0 ";
  return vTrue != 0 ? " TRUE " : " FALSE ";
}

// `vComFormatacao` matters only in the local dialect; SQL Server always gets the formatted text.
// With `vSoHora` but no `vComHora` there is no pattern, and the expression goes through as it
// came.
std::string DataHora(int32_t tipo, const std::string& vExpressao, int16_t vComHora,
                     int16_t vComFormatacao, int16_t vComApostrofe, int16_t vSoHora) {
  std::string padrao;
  if (vSoHora != 0) {
    if (vComHora != 0) padrao = "HH:MM:SS";
  } else {
    padrao = Servidor(tipo) ? "YYYY/MM/DD" : "DD/MM/YYYY";
    if (vComHora != 0) padrao += " HH:MM:SS";
  }
  std::string formatado = vExpressao;
  if (!padrao.empty()) {
    std::optional<double> serial = regional::LerData(vExpressao);
    if (serial) formatado = regional::FormatarData(*serial, padrao);
  }
  const std::string q = vComApostrofe != 0 ? "'" : "";
  if (Servidor(tipo)) return " " + q + formatado + q + " ";
  // CDBL turns the date into its serial number, so the piece compares as a number. With both
  // `vComFormatacao` and `vComApostrofe` at 0 a column name can be passed, since it is neither
  // rewritten nor quoted.
  return " CDBL(CVDATE(" + q + (vComFormatacao != 0 ? formatado : vExpressao) + q + ")) ";
}

std::string Data(int32_t tipo, const std::string& vExpressao, const std::string& vAlias) {
  std::string x = vExpressao;
  // A short text with a slash is taken as a date literal: "15/07/2024" becomes CAST('2024/07/15'
  // AS DATE) on SQL Server. Other texts, such as a column name, go straight into the conversion.
  if (texto::Tamanho(x) <= 10 && x.find('/') != std::string::npos) {
    x = DataHora(tipo, x, 0, -1, -1, 0);
  }
  if (Servidor(tipo)) {
    x = "CAST(" + texto::Aparar(x) + " AS DATE)";
  } else {
    x = "DateValue(" + texto::Aparar(x) + ")";
  }
  if (!vAlias.empty()) x += " AS " + vAlias;
  return x;
}

std::string Now(int32_t tipo) { return Servidor(tipo) ? " GETDATE() " : " NOW() "; }

std::string Idioma(int32_t tipo) { return Servidor(tipo) ? " SET LANGUAGE 'English' " : ""; }

std::string Str(int32_t tipo, const std::string& e) {
  return Servidor(tipo) ? " Str(" + e + ") " : " " + e + " ";
}

std::string Inteiro(int32_t tipo, const std::string& e) {
  return Servidor(tipo) ? " CONVERT(INT,(" + e + "), 1) " : " Int(" + e + ") ";
}

// The server has no VAL, so the leading digits are cut out: in '123abc' the first non-digit is at
// 4, and LEFT takes 3 characters. The added blank guarantees a match when the text is all digits.
std::string Val(int32_t tipo, const std::string& e) {
  if (Servidor(tipo)) {
    return " CONVERT(INT, LEFT(" + e + ",PATINDEX('%[^0-9]%'," + e + "+' ')-1)) ";
  }
  return " VAL(" + e + ") ";
}

std::string Money(int32_t tipo, const std::string& e) {
  return Servidor(tipo) ? " CONVERT(MONEY," + e + ") " : e;
}

std::string Trim(int32_t tipo, const std::string& e) {
  return Servidor(tipo) ? " LTrim(RTrim(" + e + ")) " : " Trim(" + e + ") ";
}

std::string Ucase(int32_t tipo, const std::string& e) {
  return Servidor(tipo) ? " UPPER(" + e + ") " : " UCASE(" + e + ") ";
}

std::string ASC(int32_t tipo, const std::string& e) {
  return Servidor(tipo) ? " ASCII(" + e + ") " : " ASC(" + e + ") ";
}

std::string Mid(int32_t tipo, const std::string& e, const std::string& vStart,
                const std::string& vLength) {
  const std::string argumentos = e + "," + vStart + "," + vLength + ") ";
  return Servidor(tipo) ? " SUBSTRING(" + argumentos : " MID(" + argumentos;
}

// The two functions take their arguments in different orders: CHARINDEX wants the searched text
// first and the start last, INSTR the start first and the searched text last.
std::string InStr(int32_t tipo, const std::string& e, const std::string& vProcurarPor,
                  int16_t vStart) {
  const std::string p = texto::Substituir(vProcurarPor, "'", "");
  const std::string inicio = vStart > 0 ? std::to_string(vStart) : "";
  if (Servidor(tipo)) {
    return " CHARINDEX('" + p + "'," + e + (vStart > 0 ? "," + inicio : "") + ") ";
  }
  return " INSTR(" + (vStart > 0 ? inicio + "," : "") + e + ",'" + p + "') ";
}

// The negation sits inside the server's test (x IS NOT NULL) but in front of the local function
// (NOT ISNULL(x)).
std::string IsNull(int32_t tipo, const std::string& e, int16_t vNot) {
  const std::string negacao = vNot != 0 ? " NOT " : "";
  if (Servidor(tipo)) return " " + e + " IS " + negacao + " NULL ";
  return negacao + " ISNULL(" + e + ") ";
}

// ISNUMERIC yields 1 or 0 on SQL Server and a Boolean in the local dialect, so the compared
// constant differs.
std::string IsNumeric(int32_t tipo, const std::string& e, int16_t vNumerico) {
  const char* valor =
      Servidor(tipo) ? (vNumerico != 0 ? "1" : "0") : (vNumerico != 0 ? "TRUE" : "FALSE");
  return " ISNUMERIC(" + e + ") = " + valor;
}

std::string IsDate(int32_t, const std::string& e) { return " ISDATE(" + e + ") "; }

// What an open call still lacks depends on the type: " END) " on SQL Server, ") " in the local
// dialect.
std::string IIf(int32_t tipo, const std::string& e, const std::string& vParteVerdadeira,
                const std::string& vParteFalsa, int16_t vNaoFinalizar) {
  if (Servidor(tipo)) {
    return " (CASE WHEN " + e + " THEN " + vParteVerdadeira + " ELSE " + vParteFalsa +
           (vNaoFinalizar != 0 ? "" : " END) ");
  }
  return " IIF(" + e + "," + vParteVerdadeira + "," + vParteFalsa +
         (vNaoFinalizar != 0 ? "" : ") ");
}

// On a BIT column the server's ~ turns 1 into 0 and 0 into 1; Transact-SQL's NOT accepts
// conditions, not column values.
std::string Not(int32_t tipo, const std::string& vCampo) {
  return (Servidor(tipo) ? " ~ " : " NOT ") + vCampo + " ";
}

std::string CaracterEspecial(int32_t tipo, const std::string& e) {
  if (!Servidor(tipo)) return e;
  return texto::Substituir(texto::Substituir(e, "*", "%"), "?", "_");
}

namespace {

// Openings of DATEDIFF and DATEADD by interval code, local dialect first.
struct Intervalo {
  const char* local;
  const char* servidor;
};
// The position is the interval code, so the order must not change. The local dialect takes the
// interval as a quoted text, SQL Server as a bare keyword.
constexpr Intervalo kIntervalos[] = {{"'D'", "DAY"}, {"'M'", "MONTH"}, {"'YYYY'", "YEAR"}};

// One builder serves both functions because each takes the interval, then two arguments. For
// DATEADD the first of these is the amount and the second the date.
std::string FuncaoDeData(const char* funcao, int32_t tipo, int32_t codigo,
                         const std::string& vData1, const std::string& vData2) {
  if (codigo < 0 || codigo > 2) return "";
  const Intervalo& i = kIntervalos[codigo];
  return std::string(" ") + funcao + "(" + (Servidor(tipo) ? i.servidor : i.local) + "," + vData1 +
         "," + vData2 + ") ";
}

}  // namespace

std::string DateDiff(int32_t tipo, int32_t vTipoDiferenca, const std::string& vData1,
                     const std::string& vData2) {
  return FuncaoDeData("DATEDIFF", tipo, vTipoDiferenca, vData1, vData2);
}

std::string DateAdd(int32_t tipo, int32_t vTipoDiferenca, const std::string& vData1,
                    const std::string& vData2) {
  return FuncaoDeData("DATEADD", tipo, vTipoDiferenca, vData1, vData2);
}

namespace {

// Local dialect: the FORMAT pattern of each code (11 and 13 are written apart).
constexpr const char* kPadroesLocais[24] = {
    "DD",
    "W",
    "WW",
    "MM/DD",
    "MMDD",
    "MM",
    "MM/YYYY",
    "MMMM/YYYY",
    "YYYY",
    "YYYY/MM",
    "YYYYMM",
    nullptr,
    "YYYY/Q",
    nullptr,
    "Q",
    "Q/YYYY",
    "DD/MM/YYYY",
    "YYYY/MM/DD",
    "DD/MM/YYYY HH:MM:SS",
    "YYYY/MM/DD HH:MM:SS",
    "HH",
    "HH:MM:SS",
    "STANDARD",
    "CURRENCY",
};

// The codes must stay in step with `kPadroesLocais`. The pieces differ in type: a bare DATEPART
// yields a number, the VARCHAR conversions yield text. The examples below use 15 July 2024.
std::string FormatServidor(const std::string& e, int32_t codigo) {
  // Year and slash with the concatenation left open; codes 11, 12 and 13 add their part of the
  // year.
  const std::string ano = " CONVERT(VARCHAR,DATEPART(YEAR," + e + ")) + '/' + ";
  switch (codigo) {
    case 0:
      return " DATEPART(DAY," + e + ") ";
    case 1:
      return " DATEPART(WEEKDAY," + e + ") ";
    case 2:
      return " DATEPART(WEEK," + e + ") ";
    case 3:
      // Style 111 writes 2024/07/15, and the last 5 characters are 07/15.
      return " RIGHT(CONVERT(VARCHAR," + e + ", 111),5) ";
    case 4:
      // Style 112 writes 20240715, and the last 4 characters are 0715.
      return " RIGHT(CONVERT(VARCHAR," + e + ", 112),4) ";
    case 5:
      return " DATEPART(MONTH," + e + ") ";
    case 6:
      return " RIGHT(CONVERT(VARCHAR," + e + ", 103),7) ";
    // Style 103 writes 15/07/2024, and the last 7 characters are 07/2024.
    case 7:
      return " CONVERT(VARCHAR,DATENAME(MONTH," + e + ") + '/' + DATENAME(YEAR," + e + ")) ";
    case 8:
      return " CONVERT(VARCHAR,DATEPART(YEAR," + e + ")) ";
    case 9:
      // The short VARCHAR(7) cuts 2024/07/15 down to 2024/07; code 10 cuts style 112 to 202407 in
      // the same way.
      return " CONVERT(VARCHAR(7)," + e + ", 111) ";
    case 10:
      return " CONVERT(VARCHAR(6)," + e + ", 112) ";
    case 11:
      // Year and two-month period: month 7 maps to 4, giving 2024/4.
      return ano + "CONVERT(VARCHAR,(CASE CONVERT(VARCHAR,DATEPART(MONTH," + e +
             ")) WHEN 1 THEN 1 WHEN 2 THEN 1 WHEN 3 THEN 2 WHEN 4 THEN 2 WHEN 5 THEN 3 WHEN 6 "
             "THEN 3 WHEN 7 THEN 4 WHEN 8 THEN 4 WHEN 9 THEN 5 WHEN 10 THEN 5 WHEN 11 THEN 6 "
             "WHEN 12 THEN 6 END)) ";
    case 12:
      return ano + "CONVERT(VARCHAR,DATEPART(QUARTER," + e + ")) ";
    case 13:
      // Year and half-year: July is in quarter 3, which is above 2, giving 2024/2.
      return ano + "CONVERT(VARCHAR,(CASE WHEN CONVERT(VARCHAR,DATEPART(QUARTER," + e +
             ")) <= 2 THEN '1' ELSE '2' END)) ";
    case 14:
      return " DATEPART(QUARTER," + e + ") ";
    case 15:
      return " CONVERT(VARCHAR,DATEPART(QUARTER," + e +
             ")) + '/' + CONVERT(VARCHAR,DATEPART(YEAR," + e + ")) ";
    case 16:
      return " CONVERT(VARCHAR," + e + ", 103) ";
    case 17:
      return " CONVERT(VARCHAR," + e + ", 111) ";
    case 18:
      // Style 08 supplies the time as hh:mm:ss, since style 103 holds only the date.
      return " CONVERT(VARCHAR," + e + ", 103) + ' ' + CONVERT(VARCHAR," + e + ", 08) ";
    case 19:
      return " CONVERT(VARCHAR," + e + ", 111) + ' ' + CONVERT(VARCHAR," + e + ", 08) ";
    case 20:
      return " DATEPART(HOUR," + e + ") ";
    case 21:
      return " CONVERT(VARCHAR," + e + ", 08) ";
    case 22:
    case 23:
      return " CONVERT(MONEY," + e + ") ";
    default:
      return "";
  }
}

}  // namespace

std::string Format(int32_t tipo, const std::string& e, int32_t vTipoFormatacao) {
  // Also guards the table access at the end, which has exactly 24 entries.
  if (vTipoFormatacao < 0 || vTipoFormatacao > 23) return "";
  if (Servidor(tipo)) return FormatServidor(e, vTipoFormatacao);
  // Codes 11 and 13 must be caught before the table is used, because their entries are null.
  if (vTipoFormatacao == 11) {
    // CHOOSE picks by month number: 7 takes the seventh value, 4, the same period as on SQL
    // Server.
    return " FORMAT(" + e + ",'YYYY/') & CHOOSE(FORMAT(" + e + ",'M'),1,1,2,2,3,3,4,4,5,5,6,6) ";
  }
  if (vTipoFormatacao == 13) {
    return " FORMAT(" + e + ",'YYYY/') & IIF(FORMAT(" + e + ",'Q') <= 2, 1, 2) ";
  }
  return " FORMAT(" + e + ",'" + kPadroesLocais[vTipoFormatacao] + "') ";
}

// On SQL Server the zeros come from an addition: with 3 digits and the value 25, '1000' + 25 is
// 1025, and the 3 characters from position 2 are 025. The expression must be numeric, because +
// would join two texts.
std::string FormatZero(int32_t tipo, const std::string& e, int16_t vQtdZeros) {
  const std::string zeros = Zeros(vQtdZeros);
  if (Servidor(tipo)) {
    return " SUBSTRING(CONVERT(VARCHAR,'1" + zeros + "' + " + e + "),2," +
           std::to_string(vQtdZeros) + ") ";
  }
  return " FORMAT(" + e + ",'" + zeros + "') ";
}

std::string FormatCasasDecimais(int32_t tipo, const std::string& e, int16_t vQtdCasas) {
  if (Servidor(tipo)) {
    // 12 is the total number of digits, decimals included: with 2 decimals, 10 remain for the
    // whole part.
    return " CAST (" + e + " AS NUMERIC(12," + std::to_string(vQtdCasas) + ") ) ";
  }
  return " FORMAT(" + e + ",'0." + Zeros(vQtdCasas) + "') ";
}

// With `vDivisor` 2, the text 12345 is divided by 100 and shown as 123,45. SQL Server removes the
// points before the conversion to MONEY, then turns the decimal point of the result into a comma;
// `vMonetario` puts R$ in front.
std::string FormatTextoEmValor(int32_t tipo, const std::string& e, int16_t vMonetario,
                               int16_t vDivisor) {
  const std::string zeros = Zeros(vDivisor);
  // The "1" and the zeros form the power of ten: 2 gives "/100". For 0 no division is written.
  const std::string divisao = vDivisor > 0 ? "/1" + zeros : "";
  if (Servidor(tipo)) {
    return std::string(vMonetario != 0 ? " 'R$' + " : "") + " REPLACE(CAST( CAST(REPLACE(" + e +
           ", '.', '') AS MONEY)" + divisao + " AS NUMERIC(10, 2)), '.', ',') ";
  }
  return " FORMAT(" + e + divisao + (vMonetario != 0 ? ",'CURRENCY') " : ",'STANDARD') ");
}

}  // namespace dialeto
