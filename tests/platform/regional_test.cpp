#include "platform/regional.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/erro.h"
#include "tests/support/roteirizada.h"

namespace {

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
    int64_t serialDoDia1;
  } casos[] = {
      {1899, 12, 31, -29},  {1900, 2, 28, 33},    {2000, 2, 29, 36557},
      {2023, 2, 28, 44958}, {2024, 2, 29, 45323}, {100, 1, 31, -657434},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(regional::DiasDoMes(c.ano, c.mes), c.dias) << c.ano << "-" << c.mes;
    EXPECT_EQ(regional::SerialDoDia(c.ano, c.mes, 1), c.serialDoDia1) << c.ano << "-" << c.mes;
  }
  EXPECT_FALSE(regional::Bissexto(2100));
  EXPECT_TRUE(regional::Bissexto(2400));
}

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
    ASSERT_EQ(serial.has_value(), c.texto.has_value()) << c.entrada;
    if (serial) {
      EXPECT_EQ(regional::TextoData(*serial), *c.texto) << c.entrada;
    }
  }
}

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

TEST(Regional, HojeEAgoraVemDaPlataforma) {
  plataforma::RoteiroInstalado p;
  p.agora = 46374.75;
  EXPECT_EQ(regional::Agora(), 46374.75);
  EXPECT_EQ(regional::Hoje(), 46374);
}

}  // namespace
