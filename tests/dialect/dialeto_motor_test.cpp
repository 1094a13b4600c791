// The local-dialect output of the builders, evaluated by the embedded engine:
// a literal or expression that the engine rejects or evaluates wrongly fails
// here with the expression in the message.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dialect/dialeto.h"
#include "engine/dao.h"
#include "platform/regional.h"
#include "tests/support/pasta_temporaria.h"

namespace {

using dialeto::kAccess;

// Runs each built expression through the engine rather than comparing its text. A test lists
// expressions beside the values they must yield, and Conferir turns each into a one-column SELECT
// with no FROM, so the database needs no tables. Dates are compared as serial numbers, because the
// builders wrap them in CDBL(CVDATE(...)); Serial makes the expected number from the calendar
// parts, and D builds the date arguments. Format codes whose result depends on the language are
// kept apart and checked only for giving some text.
double Serial(int ano, int mes, int dia, int hora = 0, int minuto = 0) {
  regional::DataHora d;
  d.ano = ano;
  d.mes = mes;
  d.dia = dia;
  d.hora = hora;
  d.minuto = minuto;
  return regional::SerialDeData(d);
}

// The type given to esperado decides how strict the check is: dao::Valor("07") demands the leading
// zero, while dao::Valor(7) would compare only the number.
struct Caso {
  std::string expressao;
  dao::Valor esperado;  // a number is compared as a number, a text as text
};

// GoogleTest builds a new fixture for each test, so every test gets its own folder and database
// file.
class DialetoNoMotor : public ::testing::Test {
 protected:
  DialetoNoMotor() { db = dao::DBEngine().CreateDatabase(pasta.Arquivo("dialeto.mdb"), ""); }
  ~DialetoNoMotor() override { db->Close(); }

  // An engine error is recorded against its own expression and the loop goes on to the next case.
  // A null where a number is expected is different: ASSERT_FALSE returns from this method, so the
  // cases after it are not run.
  void Conferir(const std::vector<Caso>& casos) {
    for (const Caso& c : casos) {
      const std::string sql = "SELECT " + c.expressao + " AS R";
      try {
        dao::RecordsetPtr rs = db->OpenRecordset(sql, dao::dbOpenSnapshot);
        const dao::Valor v = rs->Fields().Item(0)->Value();
        rs->Close();
        if (c.esperado.EhNumero()) {
          ASSERT_FALSE(v.EhNulo()) << sql;
          // The tolerance absorbs rounding in the fraction of a day, such as 14:30 = 0.604166...,
          // and is still far below one second.
          EXPECT_NEAR(v.ComoDuplo(), c.esperado.ComoDuplo(), 1e-9) << sql;
        } else {
          EXPECT_EQ(v.TextoOuVazio(), c.esperado.ComoTexto()) << sql;
        }
      } catch (const plataforma::Erro& e) {
        ADD_FAILURE() << sql << " -> erro " << e.Numero << ": " << e.Descricao;
      }
    }
  }

  // Declared before db, so the folder exists when the constructor creates the file in it and is
  // destroyed only after the database pointer.
  teste::PastaTemporaria pasta;
  dao::DatabasePtr db;
};

// Date literal with its time part, formatted and quoted: "15/07/2024 14:30:00" becomes
// CDBL(CVDATE('15/07/2024 14:30:00')).
std::string D(const std::string& data) { return dialeto::DataHora(kAccess, data, -1, -1, -1, 0); }

TEST_F(DialetoNoMotor, LiteraisEFuncoes) {
  // A named variable is needed because dialeto::Valor takes its argument by reference and rewrites
  // it, so a temporary would not do.
  dao::Valor milhar("1.234,56");
  // Some results are easy to misread. InStr from position 4 still counts from the start of the
  // text, giving 6. DateDiff in years subtracts the year numbers: 31/12/2020 to 01/01/2024 is 4,
  // though little more than three years passed. Adding one month to 31/01/2024 stops at 29/02, the
  // last day of that month. The second IIf is built open, so the case itself appends the closing
  // parenthesis.
  Conferir({
      {dialeto::Texto(kAccess, "D'Avila"), dao::Valor("D'Avila")},
      {dialeto::Texto(kAccess, ""), dao::Valor("")},
      {dialeto::Valor(kAccess, milhar, 0), dao::Valor(1234.56)},
      {dialeto::Boolean(kAccess, -1), dao::Valor(-1)},
      {dialeto::Boolean(kAccess, 0), dao::Valor(0)},
      {dialeto::DataHora(kAccess, "15/07/2024", 0, -1, -1, 0), dao::Valor(Serial(2024, 7, 15))},
      {D("15/07/2024 14:30:00"), dao::Valor(Serial(2024, 7, 15, 14, 30))},
      {dialeto::Data(kAccess, "15/07/2024", ""), dao::Valor(Serial(2024, 7, 15))},
      {dialeto::Data(kAccess, D("15/07/2024 14:30:00"), ""), dao::Valor(Serial(2024, 7, 15))},
      {dialeto::Str(kAccess, "7"), dao::Valor(7)},
      {dialeto::Inteiro(kAccess, "2.7"), dao::Valor(2)},
      {dialeto::Val(kAccess, "'12abc'"), dao::Valor(12)},
      {dialeto::Money(kAccess, "5"), dao::Valor(5)},
      {dialeto::Trim(kAccess, "'  a b  '"), dao::Valor("a b")},
      {dialeto::Ucase(kAccess, "'ação'"), dao::Valor("AÇÃO")},
      {dialeto::ASC(kAccess, "'A'"), dao::Valor(65)},
      {dialeto::Mid(kAccess, "'abcdef'", "2", "3"), dao::Valor("bcd")},
      {dialeto::InStr(kAccess, "'abcabc'", "c", 0), dao::Valor(3)},
      {dialeto::InStr(kAccess, "'abcabc'", "c", 4), dao::Valor(6)},
      {dialeto::IsNull(kAccess, "NULL", 0), dao::Valor(-1)},
      {dialeto::IsNull(kAccess, "NULL", -1), dao::Valor(0)},
      {dialeto::IsDate(kAccess, "'15/07/2024'"), dao::Valor(-1)},
      {dialeto::IIf(kAccess, "1 > 0", "'s'", "'n'", 0), dao::Valor("s")},
      {dialeto::IIf(kAccess, "1 < 0", "'s'", "'n'", -1) + ")", dao::Valor("n")},
      {dialeto::Not(kAccess, "TRUE"), dao::Valor(0)},
      {dialeto::DateDiff(kAccess, 0, D("01/07/2024"), D("15/07/2024")), dao::Valor(14)},
      {dialeto::DateDiff(kAccess, 1, D("01/01/2024"), D("15/07/2024")), dao::Valor(6)},
      {dialeto::DateDiff(kAccess, 2, D("31/12/2020"), D("01/01/2024")), dao::Valor(4)},
      {dialeto::DateAdd(kAccess, 0, "5", D("28/02/2024")), dao::Valor(Serial(2024, 3, 4))},
      {dialeto::DateAdd(kAccess, 1, "1", D("31/01/2024")), dao::Valor(Serial(2024, 2, 29))},
      {dialeto::DateAdd(kAccess, 2, "2", D("15/07/2024")), dao::Valor(Serial(2026, 7, 15))},
  });
}

TEST_F(DialetoNoMotor, Formatacao) {
  const std::string e = D("15/07/2024 14:30:05");
  // Code 11 numbers two-month periods, so July is 4, February 1 and December 6; code 13 numbers
  // half-years, so April is 1 and July 2. In code 18 the same MM is the month in the date and the
  // minutes after HH. With zero decimal places the pattern is "0.", which keeps the separator: 2.6
  // gives "3,".
  Conferir({
      {dialeto::Format(kAccess, e, 0), dao::Valor("15")},
      {dialeto::Format(kAccess, e, 3), dao::Valor("07/15")},
      {dialeto::Format(kAccess, e, 4), dao::Valor("0715")},
      {dialeto::Format(kAccess, e, 5), dao::Valor("07")},
      {dialeto::Format(kAccess, e, 6), dao::Valor("07/2024")},
      {dialeto::Format(kAccess, e, 8), dao::Valor("2024")},
      {dialeto::Format(kAccess, e, 9), dao::Valor("2024/07")},
      {dialeto::Format(kAccess, e, 10), dao::Valor("202407")},
      {dialeto::Format(kAccess, e, 11), dao::Valor("2024/4")},
      {dialeto::Format(kAccess, D("10/02/2024"), 11), dao::Valor("2024/1")},
      {dialeto::Format(kAccess, D("01/12/2024"), 11), dao::Valor("2024/6")},
      {dialeto::Format(kAccess, e, 12), dao::Valor("2024/3")},
      {dialeto::Format(kAccess, e, 13), dao::Valor("2024/2")},
      {dialeto::Format(kAccess, D("01/04/2024"), 13), dao::Valor("2024/1")},
      {dialeto::Format(kAccess, e, 14), dao::Valor("3")},
      {dialeto::Format(kAccess, e, 15), dao::Valor("3/2024")},
      {dialeto::Format(kAccess, e, 16), dao::Valor("15/07/2024")},
      {dialeto::Format(kAccess, e, 17), dao::Valor("2024/07/15")},
      {dialeto::Format(kAccess, e, 18), dao::Valor("15/07/2024 14:30:05")},
      {dialeto::Format(kAccess, e, 19), dao::Valor("2024/07/15 14:30:05")},
      {dialeto::Format(kAccess, e, 20), dao::Valor("14")},
      {dialeto::Format(kAccess, e, 21), dao::Valor("14:30:05")},
      {dialeto::Format(kAccess, "1234.5", 22), dao::Valor("1.234,50")},
      {dialeto::FormatZero(kAccess, "7", 5), dao::Valor("00007")},
      {dialeto::FormatCasasDecimais(kAccess, "3.14159", 2), dao::Valor("3,14")},
      {dialeto::FormatCasasDecimais(kAccess, "2.6", 0), dao::Valor("3,")},
  });
}

// A comparison or NOT gives -1 for true, and "/" divides as real numbers.
TEST_F(DialetoNoMotor, VerdadeiroMenosUmEDivisaoReal) {
  // IsNumeric with 0 asks whether the text is not numeric, so 'doze' gives -1. The last argument
  // of FormatTextoEmValor is a power of ten: '12345' over 100 is 123,45, where a whole-number
  // division would lose the 45.
  Conferir({
      {dialeto::IsNull(kAccess, "'x'", -1), dao::Valor(-1)},
      {dialeto::IsNumeric(kAccess, "'12'", -1), dao::Valor(-1)},
      {dialeto::IsNumeric(kAccess, "'doze'", 0), dao::Valor(-1)},
      {dialeto::FormatTextoEmValor(kAccess, "'12345'", 0, 2), dao::Valor("123,45")},
      {dialeto::FormatTextoEmValor(kAccess, "'12345'", -1, 1), dao::Valor("R$ 1.234,50")},
  });
}

TEST_F(DialetoNoMotor, FormatosQueDependemDoIdiomaAvaliam) {
  const std::string e = D("15/07/2024");
  // Weekday, week of the year, month name and currency: the exact text is not fixed here, only
  // that the engine accepts the format and returns something.
  for (int codigo : {1, 2, 7, 23}) {
    const std::string sql = "SELECT " + dialeto::Format(kAccess, e, codigo) + " AS R";
    try {
      dao::RecordsetPtr rs = db->OpenRecordset(sql, dao::dbOpenSnapshot);
      EXPECT_FALSE(rs->Fields().Item(0)->Value().TextoOuVazio().empty()) << sql;
      rs->Close();
    } catch (const plataforma::Erro& erro) {
      ADD_FAILURE() << sql << " -> erro " << erro.Numero << ": " << erro.Descricao;
    }
  }
}

}  // namespace
