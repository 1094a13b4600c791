/*
 * Checks the conversions between numbers, dates and text in Brazilian form: a comma for decimals,
 * dots for thousands, and dates as day serials counted from 30 December 1899. The first tests
 * compare the string-returning functions with fixed tables. The later ones take those same
 * functions as the reference for the versions that append to a buffer. There, PorValoresDificeis
 * hands difficult doubles to a callback, and TextoOuErro turns a raised error into text so that
 * failures are compared like results. The random generators have fixed seeds, so a failing value
 * comes back on the next run.
 */
#include "platform/regional.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "platform/erro.h"
#include "tests/support/roteirizada.h"

namespace {

// A tie is judged on the decimal digits, not on the binary value: 2.675 is stored slightly below
// the tie and still gives 2,68. Ties go away from zero (1234.5 without decimals gives 1.235), and
// a result of zero loses its minus sign.
TEST(Regional, FormatarNumero) {
  struct {
    double valor;
    int casas;
    const char* esperado;
  } casos[] = {
      {12345.5, 2, "12.345,50"}, {0, 2, "0,00"},           {-1234567.891, 2, "-1.234.567,89"},
      {2.675, 2, "2,68"},        {999.995, 2, "1.000,00"}, {-0.001, 2, "0,00"},
      {1234.5, 0, "1.235"},      {0.5, 3, "0,500"},        {100, 2, "100,00"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(regional::FormatarNumero(c.valor, c.casas), c.esperado) << c.valor << "/" << c.casas;
  }
}

// The digits carry neither sign nor thousands separators, so 2.675 and -2.675 give the same pair.
// The fraction is padded to the places asked for (0.125 at 5 gives 12500), a negative count acts
// as zero, and a carry may lengthen the integer part: 999.995 gives 1000 and 00.
TEST(Regional, DigitosArredondados) {
  struct {
    double valor;
    int casas;
    const char* inteiro;
    const char* fracao;
  } casos[] = {
      {2.675, 2, "2", "68"},      {-2.675, 2, "2", "68"},
      {0, 3, "0", "000"},         {0.5, 0, "1", ""},
      {0.49, 0, "0", ""},         {0.0049, 2, "0", "00"},
      {999.995, 2, "1000", "00"}, {1e20, 1, "100000000000000000000", "0"},
      {0.125, 5, "0", "12500"},   {1.5, -1, "2", ""},
  };
  for (const auto& c : casos) {
    std::string inteiro, fracao;
    regional::DigitosArredondados(c.valor, c.casas, inteiro, fracao);
    EXPECT_EQ(inteiro, c.inteiro) << c.valor << "/" << c.casas;
    EXPECT_EQ(fracao, c.fracao) << c.valor << "/" << c.casas;
  }
  // Infinities and NaN have no digits to give, so they must raise error 6. ADD_FAILURE covers a
  // call that returns normally, which the catch alone would let pass.
  for (double v : {HUGE_VAL, -HUGE_VAL, std::nan("")}) {
    std::string inteiro, fracao;
    try {
      regional::DigitosArredondados(v, 2, inteiro, fracao);
      ADD_FAILURE() << v << ": no failure";
    } catch (const plataforma::Erro& e) {
      EXPECT_EQ(e.Numero, 6) << v;
    }
  }
}

// At most fifteen significant digits are written, so 17.1 + 0.2 reads 17,3 whatever its last
// binary digits are. The exponent form begins at 1E+15 on one side and at 1E-05 on the other,
// 0,0001 being still plain.
TEST(Regional, TextoNumero) {
  struct {
    double valor;
    const char* esperado;
  } casos[] = {
      {12.5, "12,5"},
      {-3, "-3"},
      {0.1, "0,1"},
      {0, "0"},
      {1.0 / 3, "0,333333333333333"},
      {123456789012345, "123456789012345"},
      {1e15, "1E+15"},
      {0.0001, "0,0001"},
      {0.00001, "1E-05"},
      {17.1 + 0.2, "17,3"},
  };
  for (const auto& c : casos) EXPECT_EQ(regional::TextoNumero(c.valor), c.esperado) << c.esperado;
}

// The role of the dot depends on the rest of the text: with a comma present it separates
// thousands, a single one without a comma is the decimal point (12.5), and several are thousands
// again (1.234.567). One bad character rejects the whole text.
TEST(Regional, LerNumero) {
  struct {
    const char* texto;
    std::optional<double> esperado;
  } casos[] = {
      {"1.234,56", 1234.56},    {"-3", -3.0},
      {" 12,5 ", 12.5},         {"12.5", 12.5},
      {"1.234.567", 1234567.0}, {",5", 0.5},
      {"1E3", 1000.0},          {"abc", std::nullopt},
      {"", std::nullopt},       {"1,2,3", std::nullopt},
      {"12a", std::nullopt},    {"inf", std::nullopt},
      {"-", std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(regional::LerNumero(c.texto), c.esperado) << c.texto;
}

TEST(Regional, Calendario) {
  struct {
    int ano, mes, dias;
    // Serial 0 is 30 December 1899, so 1 December 1899 is -29 and 1 February 1900 is 2 + 31 = 33.
    int64_t serialDoDia1;
  } casos[] = {
      {1899, 12, 31, -29},  {1900, 2, 28, 33},    {2000, 2, 29, 36557},
      {2023, 2, 28, 44958}, {2024, 2, 29, 45323}, {100, 1, 31, -657434},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(regional::DiasDoMes(c.ano, c.mes), c.dias) << c.ano << "-" << c.mes;
    EXPECT_EQ(regional::SerialDoDia(c.ano, c.mes, 1), c.serialDoDia1) << c.ano << "-" << c.mes;
  }
  // A century year is a leap year when 400 divides it.
  EXPECT_FALSE(regional::Bissexto(2100));
  EXPECT_TRUE(regional::Bissexto(2400));
}

// In a negative serial the fraction still counts forward from midnight: -1.5 is day -1, 29
// December 1899, at noon, not noon of the day before.
TEST(Regional, SeriaisDeData) {
  struct {
    regional::DataHora d;
    double serial;
  } casos[] = {
      {{1899, 12, 30, 0, 0, 0}, 0},     {{1900, 1, 1, 0, 0, 0}, 2},
      {{2000, 1, 1, 0, 0, 0}, 36526},   {{2000, 2, 29, 12, 0, 0}, 36585.5},
      {{1899, 12, 29, 12, 0, 0}, -1.5}, {{2026, 12, 18, 6, 0, 0}, 46374.25},
  };
  for (const auto& c : casos) {
    EXPECT_DOUBLE_EQ(regional::SerialDeData(c.d), c.serial) << c.serial;
    // The trip back must restore the exact serial. The hour is compared apart, so that a wrong
    // split of day and time that cancels out on the way back still shows.
    const regional::DataHora d = regional::DataDeSerial(c.serial);
    EXPECT_EQ(regional::SerialDeData(d), c.serial) << c.serial;
    EXPECT_EQ(d.hora, c.d.hora) << c.serial;
  }
  // 23:59:59.9 rounds to midnight of the next day.
  const regional::DataHora d = regional::DataDeSerial(36526 - 0.1 / 86400);
  EXPECT_EQ(d.ano, 2000);
  EXPECT_EQ(d.dia, 1);
  EXPECT_EQ(d.hora, 0);
}

// The time is written only when it is not midnight, and the date is left out on day 0, which is
// how 14:30:15 comes back alone. A first group of four digits is the year; the two-digit year 29
// becomes 2029.
TEST(Regional, LerETextoDeData) {
  struct {
    const char* entrada;
    std::optional<const char*> texto;  // nothing when it is not a date
  } casos[] = {
      {"18/12/2026", "18/12/2026"},
      {"18/12/2026 14:05", "18/12/2026 14:05:00"},
      {"2026-12-18 14:05:09", "18/12/2026 14:05:09"},
      {"2026/12/18", "18/12/2026"},
      {"01/02/29", "01/02/2029"},
      {"14:30:15", "14:30:15"},
      {"29/02/2024", "29/02/2024"},
      {"29/02/2025", std::nullopt},
      {"32/01/2026", std::nullopt},
      {"18/12/2026 24:00", std::nullopt},
      {"ontem", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : casos) {
    const std::optional<double> serial = regional::LerData(c.entrada);
    // Fatal on purpose: going on with a serial where no text is expected would read an empty
    // optional below.
    ASSERT_EQ(serial.has_value(), c.texto.has_value()) << c.entrada;
    if (serial) {
      EXPECT_EQ(regional::TextoData(*serial), *c.texto) << c.entrada;
    }
  }
}

// MM is the month or the minutes according to its neighbours: beside HH or SS it is the minutes.
// For 7 March 2026 09:04:05 the full pattern therefore gives 03 first and 04 later.
TEST(Regional, FormatarData) {
  const double serial = regional::SerialDeData({2026, 3, 7, 9, 4, 5});
  struct {
    const char* padrao;
    const char* esperado;
  } casos[] = {
      {"DD/MM/YYYY", "07/03/2026"}, {"YYYY/MM/DD", "2026/03/07"},
      {" HH:MM:SS", " 09:04:05"},   {"DD/MM/YYYY HH:MM:SS", "07/03/2026 09:04:05"},
      {"MM:SS", "04:05"},           {"yyyy-mm-dd", "2026-03-07"},
  };
  for (const auto& c : casos)
    EXPECT_EQ(regional::FormatarData(serial, c.padrao), c.esperado) << c.padrao;
}

// The appending forms must give the bytes of the string forms, fail where
// they fail and leave what was in the buffer. `conferir` takes each value.
void PorValoresDificeis(const std::function<void(double)>& conferir) {
  const double casos[] = {
      // zeros, plain fractions, ties and carries at two decimals
      0.0, -0.0, 1, -1, 0.5, -0.5, 12.5, 0.1, 0.2, 0.3, 1.0 / 3, -2.0 / 3, 0.1 + 0.2, 17.1 + 0.2,
      2.675, -2.675, 1.005, 0.125, 0.375, 0.005, -0.005, 0.0049999999999999, 0.015, 0.045, 999.995,
      -999.995, 9.995, 99.99499999999999, 0.9999999999999999, 0.99999999999999994,
      0.049999999999999996, 1234.5, 12345.675, 3709.79, 1441.35,
      // around the ends of the plain form and of whole numbers
      1e-4, 1e-5, 0.00012345678901234, 1.5e-5, 9.99999999999999e-5, 1e-15, 5e-15, 123.456e-10,
      999999999999999, 999999999999999.9, 99999999999999.99, 123456789012345.6, 100000000000000.03,
      9.999999999999995e14, 1e15, 1e15 + 2, -1e15, 1.5e15, 1e16, 1e17, 1e20, 1e21 / 3,
      4503599627370495.5, 9007199254740993.0,
      // the ends of the doubles, and what is not a number
      1e100, 1e308, DBL_MAX, -DBL_MAX, DBL_MIN, -DBL_MIN, DBL_MIN / 4, 1e-300, 5e-324,
      std::numeric_limits<double>::denorm_min(), HUGE_VAL, -HUGE_VAL, std::nan(""), -std::nan("")};
  for (const double v : casos) conferir(v);
  // An ASSERT in the callback leaves only the callback, so the loops here have to look for the
  // failure themselves; otherwise one defect would be reported thousands of times.
  if (testing::Test::HasFailure()) return;
  // Prices, stock and rates as a database holds them, around ties and at every
  // size, and any double at all.
  std::mt19937_64 gerador(20261219);
  for (int i = 0; i < 60000; ++i) {
    const uint64_t bits = gerador();
    const double sinal = (bits & 1) ? -1.0 : 1.0;
    // The shift leaves 44 bits, so the cast cannot turn negative; the remainder keeps at most
    // eleven digits.
    const int64_t inteiro = static_cast<int64_t>(bits >> 20) % 100000000000LL;
    // Powers from 10^-8 to 10^15.
    const double escala = std::pow(10.0, static_cast<int>((bits >> 8) % 24) - 8);
    switch (i % 5) {
      case 0:
        conferir(sinal * static_cast<double>(inteiro % 10000000) / 100.0);
        break;
      case 1:
        // Odd multiples of 0.005 are ties at two decimals.
        conferir(sinal * (static_cast<double>(inteiro % 100000) + 0.005 * ((bits >> 4) % 7)));
        break;
      case 2:
        conferir(sinal * static_cast<double>(inteiro) * escala);
        break;
      case 3:
        // Raw bits can be any double, infinities and NaN included.
        conferir(std::bit_cast<double>(bits));
        break;
      default:
        // The top 53 bits become a fraction in [0, 1) before scaling.
        conferir(sinal * std::ldexp(static_cast<double>(bits >> 11), -53) * escala);
    }
    if (testing::Test::HasFailure()) return;
  }
}

// The text of `fazer` or "erro N" when it raises.
template <class Fazer>
std::string TextoOuErro(Fazer fazer) {
  try {
    return fazer();
  } catch (const plataforma::Erro& e) {
    return "erro " + std::to_string(e.Numero);
  }
}

TEST(Regional, AcrescentarTextoNumeroDaOMesmoQueTextoNumero) {
  PorValoresDificeis([](double v) {
    bool leDeVolta = false;
    const std::string esperado = TextoOuErro([&] { return regional::TextoNumero(v); });
    const std::string obtido = TextoOuErro([&] {
      std::string saida = "x;";
      leDeVolta = regional::AcrescentarTextoNumero(saida, v);
      // A lost prefix becomes a text that no number can give, so the comparison below fails.
      return saida.substr(0, 2) == "x;" ? saida.substr(2) : "prefixo perdido";
    });
    ASSERT_EQ(obtido, esperado) << std::hexfloat << v;
    if (esperado.starts_with("erro")) return;
    const std::optional<double> lido = regional::LerNumero(esperado);
    // The returned flag tells whether the text reads back as the same double: true for 0.5, false
    // for 1.0 / 3, whose fifteen digits fall short of it.
    ASSERT_EQ(leDeVolta, lido && *lido == v) << std::hexfloat << v << " " << esperado;
  });
}

TEST(Regional, AcrescentarNumeroFormatadoDaOMesmoQueFormatarNumero) {
  PorValoresDificeis([](double v) {
    for (const int casas : {2, 0, 1, 3, 4, 15, 16, -1}) {
      const std::string esperado = TextoOuErro([&] { return regional::FormatarNumero(v, casas); });
      const std::string obtido = TextoOuErro([&] {
        std::string saida = "x;";
        regional::AcrescentarNumeroFormatado(saida, v, casas);
        return saida.substr(0, 2) == "x;" ? saida.substr(2) : "prefixo perdido";
      });
      ASSERT_EQ(obtido, esperado) << std::hexfloat << v << " com " << casas << " casas";
    }
  });
}

TEST(Regional, AcrescentarTextoDataDaOMesmoQueTextoData) {
  // Edges of days and of the calendar: -657434 is 1 January of the year 100, and 0.9999942 of a
  // day is 86399.499 seconds, just under the half second that would round up to midnight.
  std::vector<double> seriais = {
      0,         0.5,           -0.5,    1,        -1,           0.99999999, 0.999994,
      0.9999942, 2.0 / 86400,   46374,   46374.75, 46374.999999, -657434,    -657435,
      2958465,   2958465.99999, 2958466, -2958466, 1e9,          -1e9};
  std::mt19937_64 gerador(46374);
  for (int i = 0; i < 100000; ++i) {
    const double dia = static_cast<double>(static_cast<int64_t>(gerador() % 7000000) - 3500000);
    // Every third serial is a whole day, where no time is written; the others fall on whole
    // seconds.
    const double fracao = (i % 3 == 0) ? 0 : static_cast<double>(gerador() % 86401) / 86400.0;
    seriais.push_back(i % 2 ? dia + fracao : dia - fracao);
  }
  for (const double serial : seriais) {
    std::string saida = "x;";
    const std::string esperado = TextoOuErro([&] { return regional::TextoData(serial); });
    const std::string obtido = TextoOuErro([&] {
      regional::AcrescentarTextoData(saida, serial);
      return saida.substr(2);
    });
    ASSERT_EQ(obtido, esperado) << std::hexfloat << serial;
  }
}

// Both functions take the clock from the installed script: 46374.75 is 18 December 2026 at 18:00,
// and Hoje drops the fraction.
TEST(Regional, HojeEAgoraVemDaPlataforma) {
  plataforma::RoteiroInstalado p;
  p.agora = 46374.75;
  EXPECT_EQ(regional::Agora(), 46374.75);
  EXPECT_EQ(regional::Hoje(), 46374);
}

}  // namespace
