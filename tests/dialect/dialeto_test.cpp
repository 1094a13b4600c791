// The dialect builders, text for text, on both database types.
#include "dialect/dialeto.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/erro.h"

namespace {

using dialeto::kAccess;
using dialeto::kSQLServer;

// Compares the SQL text that each builder returns and runs none of it, so names such as NOME or E
// are just text pasted into the result. Most cases hold one lambda that takes the database type;
// Conferir calls it once for Access and once for SQL Server and compares each result with its own
// expected string. Tests that need more, such as a variable changed by the call, a numeric code or
// an expected error, loop over tables of their own. Spaces at the ends and doubled spaces are part
// of the expected text.
struct Caso {
  const char* nome;
  std::function<std::string(int32_t)> construir;
  const char* access;
  const char* servidor;
};

// EXPECT_EQ does not stop the loop, so one run reports every case that differs, with its name and
// database type.
void Conferir(const std::vector<Caso>& casos) {
  for (const Caso& c : casos) {
    EXPECT_EQ(c.construir(kAccess), c.access) << c.nome << " (Access)";
    EXPECT_EQ(c.construir(kSQLServer), c.servidor) << c.nome << " (SQL Server)";
  }
}

using namespace dialeto;

// An apostrophe inside a text is doubled to stay within the literal. Boolean takes any nonzero
// number as true, not just -1. Idioma is empty for Access, so a caller has no statement to run
// there.
TEST(Dialeto, LiteraisEConstantes) {
  Conferir({
      {"Texto vazio", [](int32_t t) { return Texto(t, ""); }, " '' ", " '' "},
      {"Texto com apostrofo", [](int32_t t) { return Texto(t, "D'Avila"); }, " 'D''Avila' ",
       " 'D''Avila' "},
      {"Boolean verdadeiro", [](int32_t t) { return Boolean(t, -1); }, " TRUE ", " 1 "},
      {"Boolean qualquer nao zero", [](int32_t t) { return Boolean(t, 1); }, " TRUE ", " 1 "},
      {"Boolean falso", [](int32_t t) { return Boolean(t, 0); }, " FALSE ", " 0 "},
      {"Now", [](int32_t t) { return Now(t); }, " NOW() ", " GETDATE() "},
      {"Idioma", [](int32_t t) { return Idioma(t); }, "", " SET LANGUAGE 'English' "},
  });
}

// A comma marks the number as Brazilian: the dots are then thousands and are dropped, and the
// comma becomes the decimal point in the SQL. So "1.234,56" gives 1234.56, while "10.5", with no
// comma, keeps its point as the decimal one. The division flag matters only for SQL Server, where
// it puts the number between apostrophes inside the parentheses.
TEST(Dialeto, ValorLeNumerosBrasileiros) {
  struct {
    const char* nome;
    dao::Valor valor;
    int16_t divisao;
    const char* access;
    const char* servidor;
    dao::Valor depois;  // what the caller's variable holds afterwards
  } casos[] = {
      {"milhar e decimal", dao::Valor("1.234,56"), 0, "1234.56", "(1234.56)",
       dao::Valor("1234,56")},
      {"com divisao", dao::Valor("1.234,56"), -1, "1234.56", "('1234.56')", dao::Valor("1234,56")},
      {"ponto sem virgula", dao::Valor("10.5"), 0, "10.5", "(10.5)", dao::Valor("10.5")},
      {"so virgula", dao::Valor("10,5"), 0, "10.5", "(10.5)", dao::Valor("10,5")},
      {"texto vazio", dao::Valor(""), 0, "", "()", dao::Valor("")},
      {"numero decimal", dao::Valor(12.5), 0, "12.5", "(12.5)", dao::Valor(12.5)},
      {"numero inteiro com divisao", dao::Valor(-3), -1, "-3", "('-3')", dao::Valor(-3)},
  };
  for (const auto& c : casos) {
    // One copy for each database type, because the call writes to its argument: "1.234,56" is left
    // as "1234,56". With a shared variable the second call would start from the already changed
    // text.
    dao::Valor a = c.valor, s = c.valor;
    EXPECT_EQ(Valor(kAccess, a, c.divisao), c.access) << c.nome;
    EXPECT_EQ(Valor(kSQLServer, s, c.divisao), c.servidor) << c.nome;
    // The variable loses only its thousands dots and keeps its comma, though the SQL has a point;
    // numbers and texts without a comma stay as they were.
    EXPECT_EQ(a, c.depois) << c.nome << " (variavel, Access)";
    EXPECT_EQ(s, c.depois) << c.nome << " (variavel, SQL Server)";
  }
  dao::Valor nulo;
  try {
    // A null has no text to convert and must raise the invalid use of null error, unlike an empty
    // text, which gives empty SQL.
    Valor(kAccess, nulo, 0);
    ADD_FAILURE() << "nulo deveria falhar";
  } catch (const plataforma::Erro& e) {
    EXPECT_EQ(e.Numero, plataforma::kUsoInvalidoDeNulo);
  }
}

// Access gets the date day first inside CDBL(CVDATE(...)), SQL Server gets it year first as a
// plain literal. The arguments after the text choose, in order, whether the time is included,
// whether the text is formatted, whether it is quoted, and whether only the time is kept.
TEST(Dialeto, DatasEHoras) {
  // Formatting pads and completes the text: "5/7/2024 9:05" becomes 05/07/2024 09:05:00. With
  // formatting off, Access keeps "5/7/2024" as typed. If only the time is wanted and there is
  // none, the text passes unchanged on both types. Data must tell a date literal from an
  // expression, and a slash alone is not enough: VALOR/QTD_TOTAL is a division and is left
  // unquoted.
  Conferir({
      {"data", [](int32_t t) { return DataHora(t, "15/07/2024", 0, -1, -1, 0); },
       " CDBL(CVDATE('15/07/2024')) ", " '2024/07/15' "},
      {"data e hora", [](int32_t t) { return DataHora(t, "15/07/2024 14:30:00", -1, -1, -1, 0); },
       " CDBL(CVDATE('15/07/2024 14:30:00')) ", " '2024/07/15 14:30:00' "},
      {"data sem zeros lida e completada",
       [](int32_t t) { return DataHora(t, "5/7/2024 9:05", -1, -1, -1, 0); },
       " CDBL(CVDATE('05/07/2024 09:05:00')) ", " '2024/07/05 09:05:00' "},
      {"sem formatacao: o servidor formata assim mesmo",
       [](int32_t t) { return DataHora(t, "5/7/2024", 0, 0, -1, 0); }, " CDBL(CVDATE('5/7/2024')) ",
       " '2024/07/05' "},
      {"sem apostrofo", [](int32_t t) { return DataHora(t, "15/07/2024", 0, -1, 0, 0); },
       " CDBL(CVDATE(15/07/2024)) ", " 2024/07/15 "},
      {"so hora", [](int32_t t) { return DataHora(t, "15/07/2024 14:30:00", -1, -1, -1, -1); },
       " CDBL(CVDATE('14:30:00')) ", " '14:30:00' "},
      {"so hora sem hora: texto inalterado",
       [](int32_t t) { return DataHora(t, "15/7/2024", 0, -1, -1, -1); },
       " CDBL(CVDATE('15/7/2024')) ", " '15/7/2024' "},
      {"Data de coluna", [](int32_t t) { return Data(t, "DATA", ""); }, "DateValue(DATA)",
       "CAST(DATA AS DATE)"},
      {"Data de literal", [](int32_t t) { return Data(t, "15/07/2024", ""); },
       "DateValue(CDBL(CVDATE('15/07/2024')))", "CAST('2024/07/15' AS DATE)"},
      {"Data com apelido", [](int32_t t) { return Data(t, " DATA ", "DIA"); },
       "DateValue(DATA) AS DIA", "CAST(DATA AS DATE) AS DIA"},
      {"Data de nome longo com barra nao e literal",
       [](int32_t t) { return Data(t, "VALOR/QTD_TOTAL", ""); }, "DateValue(VALOR/QTD_TOTAL)",
       "CAST(VALOR/QTD_TOTAL AS DATE)"},
  });
}

// The two databases differ in argument order as well as in names: INSTR takes the text first and
// CHARINDEX the searched part first, and the start position comes first in one and last in the
// other. Starts of 0 and -2 are left out of the call.
TEST(Dialeto, FuncoesEscalares) {
  // In Val for SQL Server, the added space makes sure PATINDEX finds a character that is not a
  // digit: '12abc' stops at 3 and LEFT takes 2, and '12' also stops at 3. Without it an all-digit
  // text would give 0 and LEFT a length of -1. InStr removes apostrophes from the searched text,
  // where Texto doubles them. An open IIf leaves the ending to the caller, which differs by type:
  // ")" for Access, "END)" for SQL Server.
  Conferir({
      {"Str", [](int32_t t) { return Str(t, "X"); }, " X ", " Str(X) "},
      {"Inteiro", [](int32_t t) { return Inteiro(t, "X"); }, " Int(X) ", " CONVERT(INT,(X), 1) "},
      {"Val", [](int32_t t) { return Val(t, "COD"); }, " VAL(COD) ",
       " CONVERT(INT, LEFT(COD,PATINDEX('%[^0-9]%',COD+' ')-1)) "},
      {"Money", [](int32_t t) { return Money(t, "PRECO"); }, "PRECO", " CONVERT(MONEY,PRECO) "},
      {"Trim", [](int32_t t) { return Trim(t, "NOME"); }, " Trim(NOME) ", " LTrim(RTrim(NOME)) "},
      {"Ucase", [](int32_t t) { return Ucase(t, "NOME"); }, " UCASE(NOME) ", " UPPER(NOME) "},
      {"ASC", [](int32_t t) { return ASC(t, "NOME"); }, " ASC(NOME) ", " ASCII(NOME) "},
      {"Mid", [](int32_t t) { return Mid(t, "NOME", "2", "3"); }, " MID(NOME,2,3) ",
       " SUBSTRING(NOME,2,3) "},
      {"InStr sem inicio", [](int32_t t) { return InStr(t, "NOME", "AB", 0); },
       " INSTR(NOME,'AB') ", " CHARINDEX('AB',NOME) "},
      {"InStr inicio negativo", [](int32_t t) { return InStr(t, "NOME", "AB", -2); },
       " INSTR(NOME,'AB') ", " CHARINDEX('AB',NOME) "},
      {"InStr inicio 3 e apostrofo removido",
       [](int32_t t) { return InStr(t, "NOME", "O'Neil", 3); }, " INSTR(3,NOME,'ONeil') ",
       " CHARINDEX('ONeil',NOME,3) "},
      {"IsNull negado", [](int32_t t) { return IsNull(t, "CEST", -1); }, " NOT  ISNULL(CEST) ",
       " CEST IS  NOT  NULL "},
      {"IsNull", [](int32_t t) { return IsNull(t, "CEST", 0); }, " ISNULL(CEST) ",
       " CEST IS  NULL "},
      {"IsNumeric verdadeiro", [](int32_t t) { return IsNumeric(t, "X", -1); },
       " ISNUMERIC(X) = TRUE", " ISNUMERIC(X) = 1"},
      {"IsNumeric falso", [](int32_t t) { return IsNumeric(t, "X", 0); }, " ISNUMERIC(X) = FALSE",
       " ISNUMERIC(X) = 0"},
      {"IsDate", [](int32_t t) { return IsDate(t, "X"); }, " ISDATE(X) ", " ISDATE(X) "},
      {"IIf", [](int32_t t) { return IIf(t, "A > 1", "1", "2", 0); }, " IIF(A > 1,1,2) ",
       " (CASE WHEN A > 1 THEN 1 ELSE 2 END) "},
      {"IIf aberto", [](int32_t t) { return IIf(t, "A > 1", "1", "2", -1); }, " IIF(A > 1,1,2",
       " (CASE WHEN A > 1 THEN 1 ELSE 2"},
      {"Not", [](int32_t t) { return Not(t, "ATIVO"); }, " NOT ATIVO ", " ~ ATIVO "},
      {"CaracterEspecial", [](int32_t t) { return CaracterEspecial(t, "A*B?"); }, "A*B?", "A%B_"},
  });
}

// Units are 0 for days, 1 for months and 2 for years. Access wants the unit as a quoted text, SQL
// Server as a bare keyword. The unknown codes tried here return an empty string instead of raising
// an error, so a caller gets no sign beyond the missing SQL.
TEST(Dialeto, DiferencaESomaDeDatas) {
  Conferir({
      {"DateDiff dias", [](int32_t t) { return DateDiff(t, 0, "D1", "D2"); },
       " DATEDIFF('D',D1,D2) ", " DATEDIFF(DAY,D1,D2) "},
      {"DateDiff meses", [](int32_t t) { return DateDiff(t, 1, "D1", "D2"); },
       " DATEDIFF('M',D1,D2) ", " DATEDIFF(MONTH,D1,D2) "},
      {"DateDiff anos", [](int32_t t) { return DateDiff(t, 2, "D1", "D2"); },
       " DATEDIFF('YYYY',D1,D2) ", " DATEDIFF(YEAR,D1,D2) "},
      {"DateDiff codigo 3", [](int32_t t) { return DateDiff(t, 3, "D1", "D2"); }, "", ""},
      {"DateDiff codigo negativo", [](int32_t t) { return DateDiff(t, -1, "D1", "D2"); }, "", ""},
      {"DateAdd dias", [](int32_t t) { return DateAdd(t, 0, "5", "D"); }, " DATEADD('D',5,D) ",
       " DATEADD(DAY,5,D) "},
      {"DateAdd meses", [](int32_t t) { return DateAdd(t, 1, "5", "D"); }, " DATEADD('M',5,D) ",
       " DATEADD(MONTH,5,D) "},
      {"DateAdd anos", [](int32_t t) { return DateAdd(t, 2, "5", "D"); }, " DATEADD('YYYY',5,D) ",
       " DATEADD(YEAR,5,D) "},
      {"DateAdd codigo 7", [](int32_t t) { return DateAdd(t, 7, "5", "D"); }, "", ""},
  });
}

// The SQL Server side cuts pieces out of fixed CONVERT styles: style 111 is 2024/07/15, so its
// last five characters are 07/15 and its first seven 2024/07; style 112 is 20240715 and style 103
// is 15/07/2024. Codes built on DATEPART alone return a number there, so the fifth day is 5, where
// Access gives the text 05. Codes 22 and 23 share one SQL Server form, and codes just outside the
// range, 24 and -1, give empty text.
TEST(Dialeto, FormatPorCodigo) {
  struct {
    int32_t codigo;
    const char* access;
    const char* servidor;
  } casos[] = {
      {0, " FORMAT(E,'DD') ", " DATEPART(DAY,E) "},
      {1, " FORMAT(E,'W') ", " DATEPART(WEEKDAY,E) "},
      {2, " FORMAT(E,'WW') ", " DATEPART(WEEK,E) "},
      {3, " FORMAT(E,'MM/DD') ", " RIGHT(CONVERT(VARCHAR,E, 111),5) "},
      {4, " FORMAT(E,'MMDD') ", " RIGHT(CONVERT(VARCHAR,E, 112),4) "},
      {5, " FORMAT(E,'MM') ", " DATEPART(MONTH,E) "},
      {6, " FORMAT(E,'MM/YYYY') ", " RIGHT(CONVERT(VARCHAR,E, 103),7) "},
      {7, " FORMAT(E,'MMMM/YYYY') ",
       " CONVERT(VARCHAR,DATENAME(MONTH,E) + '/' + DATENAME(YEAR,E)) "},
      {8, " FORMAT(E,'YYYY') ", " CONVERT(VARCHAR,DATEPART(YEAR,E)) "},
      {9, " FORMAT(E,'YYYY/MM') ", " CONVERT(VARCHAR(7),E, 111) "},
      {10, " FORMAT(E,'YYYYMM') ", " CONVERT(VARCHAR(6),E, 112) "},
      {11, " FORMAT(E,'YYYY/') & CHOOSE(FORMAT(E,'M'),1,1,2,2,3,3,4,4,5,5,6,6) ",
       " CONVERT(VARCHAR,DATEPART(YEAR,E)) + '/' + CONVERT(VARCHAR,(CASE "
       "CONVERT(VARCHAR,DATEPART(MONTH,E)) WHEN 1 THEN 1 WHEN 2 THEN 1 WHEN 3 THEN 2 WHEN 4 THEN 2 "
       "WHEN 5 THEN 3 WHEN 6 THEN 3 WHEN 7 THEN 4 WHEN 8 THEN 4 WHEN 9 THEN 5 WHEN 10 THEN 5 WHEN "
       "11 THEN 6 WHEN 12 THEN 6 END)) "},
      {12, " FORMAT(E,'YYYY/Q') ",
       " CONVERT(VARCHAR,DATEPART(YEAR,E)) + '/' + CONVERT(VARCHAR,DATEPART(QUARTER,E)) "},
      {13, " FORMAT(E,'YYYY/') & IIF(FORMAT(E,'Q') <= 2, 1, 2) ",
       " CONVERT(VARCHAR,DATEPART(YEAR,E)) + '/' + CONVERT(VARCHAR,(CASE WHEN "
       "CONVERT(VARCHAR,DATEPART(QUARTER,E)) <= 2 THEN '1' ELSE '2' END)) "},
      {14, " FORMAT(E,'Q') ", " DATEPART(QUARTER,E) "},
      {15, " FORMAT(E,'Q/YYYY') ",
       " CONVERT(VARCHAR,DATEPART(QUARTER,E)) + '/' + CONVERT(VARCHAR,DATEPART(YEAR,E)) "},
      {16, " FORMAT(E,'DD/MM/YYYY') ", " CONVERT(VARCHAR,E, 103) "},
      {17, " FORMAT(E,'YYYY/MM/DD') ", " CONVERT(VARCHAR,E, 111) "},
      {18, " FORMAT(E,'DD/MM/YYYY HH:MM:SS') ",
       " CONVERT(VARCHAR,E, 103) + ' ' + CONVERT(VARCHAR,E, 08) "},
      {19, " FORMAT(E,'YYYY/MM/DD HH:MM:SS') ",
       " CONVERT(VARCHAR,E, 111) + ' ' + CONVERT(VARCHAR,E, 08) "},
      {20, " FORMAT(E,'HH') ", " DATEPART(HOUR,E) "},
      {21, " FORMAT(E,'HH:MM:SS') ", " CONVERT(VARCHAR,E, 08) "},
      {22, " FORMAT(E,'STANDARD') ", " CONVERT(MONEY,E) "},
      {23, " FORMAT(E,'CURRENCY') ", " CONVERT(MONEY,E) "},
      {24, "", ""},
      {-1, "", ""},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(Format(kAccess, "E", c.codigo), c.access) << "codigo " << c.codigo;
    EXPECT_EQ(Format(kSQLServer, "E", c.codigo), c.servidor) << "codigo " << c.codigo;
  }
  // A longer expression must be pasted in whole, just like the single letter used in the table.
  EXPECT_EQ(Format(kAccess, "DATA", 16), " FORMAT(DATA,'DD/MM/YYYY') ");
  EXPECT_EQ(Format(kSQLServer, "DATA", 16), " CONVERT(VARCHAR,DATA, 103) ");
}

// For SQL Server, FormatZero puts a 1 before the zeros so that they survive the addition: '100000'
// + 7 is 100007, and five characters from the second give 00007. FormatTextoEmValor there removes
// the dots, divides by the power of ten and turns the point into a comma, so '12345' with 2 places
// becomes 123,45. With 0 places the division is left out altogether.
TEST(Dialeto, ZerosCasasEValores) {
  Conferir({
      {"FormatZero 5", [](int32_t t) { return FormatZero(t, "CODIGO", 5); },
       " FORMAT(CODIGO,'00000') ", " SUBSTRING(CONVERT(VARCHAR,'100000' + CODIGO),2,5) "},
      {"FormatZero 0", [](int32_t t) { return FormatZero(t, "CODIGO", 0); }, " FORMAT(CODIGO,'') ",
       " SUBSTRING(CONVERT(VARCHAR,'1' + CODIGO),2,0) "},
      {"CasasDecimais 2", [](int32_t t) { return FormatCasasDecimais(t, "VALOR", 2); },
       " FORMAT(VALOR,'0.00') ", " CAST (VALOR AS NUMERIC(12,2) ) "},
      {"CasasDecimais 0", [](int32_t t) { return FormatCasasDecimais(t, "VALOR", 0); },
       " FORMAT(VALOR,'0.') ", " CAST (VALOR AS NUMERIC(12,0) ) "},
      {"TextoEmValor monetario /100",
       [](int32_t t) { return FormatTextoEmValor(t, "VALOR", -1, 2); },
       " FORMAT(VALOR/100,'CURRENCY') ",
       " 'R$' +  REPLACE(CAST( CAST(REPLACE(VALOR, '.', '') AS MONEY)/100 AS NUMERIC(10, 2)), "
       "'.', ',') "},
      {"TextoEmValor padrao sem divisao",
       [](int32_t t) { return FormatTextoEmValor(t, "VALOR", 0, 0); }, " FORMAT(VALOR,'STANDARD') ",
       " REPLACE(CAST( CAST(REPLACE(VALOR, '.', '') AS MONEY) AS NUMERIC(10, 2)), '.', ',') "},
  });
}

// A negative count must raise the invalid call error before any SQL is returned. Each case fixes
// its own database type, so the lambdas take no argument.
TEST(Dialeto, ContagemNegativaFalha) {
  struct {
    const char* nome;
    std::function<std::string()> construir;
  } falham[] = {
      {"FormatZero Access", [] { return FormatZero(kAccess, "C", -1); }},
      {"FormatZero SQL Server", [] { return FormatZero(kSQLServer, "C", -1); }},
      {"CasasDecimais Access", [] { return FormatCasasDecimais(kAccess, "C", -1); }},
      {"TextoEmValor Access", [] { return FormatTextoEmValor(kAccess, "C", 0, -1); }},
      {"TextoEmValor SQL Server", [] { return FormatTextoEmValor(kSQLServer, "C", -1, -1); }},
  };
  for (const auto& c : falham) {
    try {
      // The builder runs only here, inside the try, because the table holds lambdas and not
      // finished strings. Reaching the next line means that nothing was thrown.
      c.construir();
      ADD_FAILURE() << c.nome << ": deveria falhar";
    } catch (const plataforma::Erro& e) {
      EXPECT_EQ(e.Numero, plataforma::kChamadaInvalida) << c.nome;
    }
  }
  EXPECT_EQ(FormatCasasDecimais(kSQLServer, "C", -1), " CAST (C AS NUMERIC(12,-1) ) ");
}

}  // namespace
