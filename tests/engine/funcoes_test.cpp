// The functions, LIKE and collation of the local dialect, evaluated on a bare
// SQLite connection.
#include "engine/funcoes/funcoes.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

class Funcoes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    dao::local::RegistrarFuncoesLocais(db_);
  }
  void TearDown() override { sqlite3_close(db_); }

  // The value of `expr` written with its kind: NULL, 12 (integer), 12.0 or
  // 1.5 (real), 'abc' (text), or "erro N" for a failure "N|...".
  std::string Avaliar(const std::string& expr) {
    sqlite3_stmt* st = nullptr;
    std::string sql = "SELECT " + expr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      return std::string("preparo: ") + sqlite3_errmsg(db_);
    }
    std::string r;
    if (sqlite3_step(st) == SQLITE_ROW) {
      switch (sqlite3_column_type(st, 0)) {
        case SQLITE_NULL:
          r = "NULL";
          break;
        case SQLITE_INTEGER:
          r = std::to_string(sqlite3_column_int64(st, 0));
          break;
        case SQLITE_FLOAT: {
          char b[64];
          std::snprintf(b, sizeof b, "%.15g", sqlite3_column_double(st, 0));
          r = b;
          if (r.find_first_of(".e") == std::string::npos) r += ".0";
          break;
        }
        default:
          r = "'" + std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) + "'";
      }
    } else {
      std::string m = sqlite3_errmsg(db_);
      r = "erro " + m.substr(0, m.find('|'));
    }
    sqlite3_finalize(st);
    return r;
  }

  void Executar(const std::string& sql) {
    char* erro = nullptr;
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &erro), SQLITE_OK)
        << sql << ": " << erro;
  }

  // The first column of every row of `sql`, joined by ",".
  std::string Coluna(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      return sqlite3_errmsg(db_);
    std::string r;
    while (sqlite3_step(st) == SQLITE_ROW) {
      if (!r.empty()) r += ",";
      const unsigned char* t = sqlite3_column_text(st, 0);
      r += t ? reinterpret_cast<const char*>(t) : "NULL";
    }
    sqlite3_finalize(st);
    return r;
  }

  struct Caso {
    const char* expr;
    const char* esperado;
  };
  void Conferir(const std::vector<Caso>& casos) {
    for (const Caso& c : casos) EXPECT_EQ(Avaliar(c.expr), c.esperado) << c.expr;
  }

  sqlite3* db_ = nullptr;
};

// SQLite reserves ISNULL, LEFT and RIGHT as words; the engine writes these
// function names quoted, and so do the cases below.
TEST_F(Funcoes, NulosETestes) {
  Conferir({
      {"\"ISNULL\"(NULL)", "-1"},
      {"\"ISNULL\"('')", "0"},
      {"\"ISNULL\"(0)", "0"},
      {"NOT \"ISNULL\"('2111000') AND '2111000' <> ''", "1"},
      {"NZ(NULL, 5)", "5"},
      {"NZ(NULL)", "''"},
      {"NZ('x', 5)", "'x'"},
      {"IIF(NULL, 1, 2)", "2"},
      {"IIF(1 = 1, 'a', 'b')", "'a'"},
      {"IIF(\"ISNULL\"(NULL), 0, CDBL(NULL))", "0"},  // the branch not taken is not evaluated
      {"ISNUMERIC('12,5')", "-1"},
      {"ISNUMERIC(' 12 ')", "-1"},
      {"ISNUMERIC('12a')", "0"},
      {"ISNUMERIC('')", "0"},
      {"ISNUMERIC(NULL)", "0"},
      {"ISNUMERIC(3.5)", "-1"},
      {"ISDATE('15/07/2026')", "-1"},
      {"ISDATE('31/02/2026')", "0"},
      {"ISDATE('abc')", "0"},
      {"ISDATE(NULL)", "0"},
      {"ISDATE(CVDATE('15/07/2026'))", "-1"},
  });
}

TEST_F(Funcoes, Conversoes) {
  Conferir({
      {"CDBL('1.234,56')", "1234.56"},
      {"CDBL('12,5')", "12.5"},
      {"CDBL(7)", "7.0"},
      {"CDBL('abc')", "erro 13"},
      {"CDBL(NULL)", "erro 94"},
      {"CLNG('2,5')", "2"},  // half to even
      {"CLNG(3.5)", "4"},
      {"CLNG(-2.5)", "-2"},
      {"CLNG(3000000000)", "erro 6"},
      {"CINT(32767)", "32767"},
      {"CINT(32768)", "erro 6"},
      {"CINT(NULL)", "erro 94"},
      {"CSTR(12.5)", "'12,5'"},
      {"CSTR(-3)", "'-3'"},
      {"CSTR('abc')", "'abc'"},
      {"CSTR(NULL)", "erro 94"},
      {"CSTR(CVDATE('15/07/2026'))", "'15/07/2026'"},
      {"CSTR(CVDATE('15/07/2026 14:30:00'))", "'15/07/2026 14:30:00'"},
      {"CVDATE(NULL)", "NULL"},
      {"CVDATE('abc')", "erro 13"},
      {"CDATE(NULL)", "erro 94"},
      {"CDBL(CVDATE('15/07/2026'))", "46218.0"},
      {"CDBL(CVDATE('15/07/2026 14:30:00'))", "46218.6041666667"},
      {"CDBL(CDATE('2026-07-15'))", "46218.0"},
      {"DATEVALUE(CDBL(CVDATE('15/07/2026 14:30:00')))", "46218.0"},
      {"DATEVALUE('15/07/2026 14:30:00')", "46218.0"},
      {"DATEVALUE(NULL)", "NULL"},
  });
}

TEST_F(Funcoes, Numeros) {
  Conferir({
      {"INT(-2.5)", "-3.0"},
      {"INT(2.5)", "2.0"},
      {"INT(7)", "7"},
      {"INT('2,7')", "2.0"},
      {"INT(NULL)", "NULL"},
      {"FIX(-2.5)", "-2.0"},
      {"FIX(2.9)", "2.0"},
      {"VAL('12abc')", "12.0"},
      {"VAL('')", "0.0"},
      {"VAL('1.5')", "1.5"},
      {"VAL('1,5')", "1.0"},
      {"VAL(' 1 2 3')", "123.0"},
      {"VAL('-4.5e2x')", "-450.0"},
      {"VAL('abc')", "0.0"},
      {"VAL('2111000')", "2111000.0"},
      {"VAL(NULL)", "erro 94"},
      {"STR(12.5)", "' 12.5'"},
      {"STR(-3)", "'-3'"},
      {"STR(0.5)", "' .5'"},
      {"STR(NULL)", "NULL"},
      {"SGN(-4)", "-1"},
      {"CHOOSE(2, 'a', 'b', 'c')", "'b'"},
      {"CHOOSE(4, 'a', 'b', 'c')", "NULL"},
      {"CHOOSE('7', 1,1,2,2,3,3,4,4,5,5,6,6)", "4"},
      {"CHOOSE(NULL, 1, 2)", "NULL"},
  });
}

TEST_F(Funcoes, Textos) {
  Conferir({
      {"MID('abcdef', 2, 3)", "'bcd'"},
      {"MID('abcdef', 4)", "'def'"},
      {"MID('ação', 2, 2)", "'çã'"},
      {"MID('abc', 5)", "''"},
      {"MID('abc', 0)", "erro 5"},
      {"MID('abc', 1, -1)", "erro 5"},
      {"MID(NULL, 1)", "NULL"},
      {"\"LEFT\"('85171231', 4)", "'8517'"},
      {"\"LEFT\"('aé', 5)", "'aé'"},
      {"\"LEFT\"(NULL, 4)", "NULL"},
      {"\"LEFT\"('abc', -1)", "erro 5"},
      {"\"RIGHT\"('ação', 2)", "'ão'"},
      {"LEN('ação')", "4"},
      {"LEN(12.5)", "4"},
      {"LEN(NULL)", "NULL"},
      {"INSTR('abcabc', 'c')", "3"},
      {"INSTR(4, 'abcabc', 'c')", "6"},
      {"INSTR('ABC', 'b')", "2"},
      {"INSTR(1, 'ABC', 'b', 0)", "0"},
      {"INSTR('abc', 'x')", "0"},
      {"INSTR(NULL, 'x')", "NULL"},
      {"INSTR(0, 'abc', 'a')", "erro 5"},
      {"TRIM('  a b  ')", "'a b'"},
      {"LTRIM('  a ')", "'a '"},
      {"RTRIM('  a ')", "'  a'"},
      {"TRIM(NULL)", "NULL"},
      {"UCASE('ação Ñ')", "'AÇÃO Ñ'"},
      {"LCASE('AÇÃO')", "'ação'"},
      {"UCASE(NULL)", "NULL"},
      {"ASC('A')", "65"},
      {"ASC('é')", "233"},
      {"ASC('')", "erro 5"},
      {"ASC(NULL)", "erro 94"},
      {"CHR(65)", "'A'"},
      {"CHR(233)", "'é'"},
      {"CHR(256)", "erro 5"},
      {"SPACE(3) || '|'", "'   |'"},
      {"STRING(3, 'xy')", "'xxx'"},
      {"STRING(2, 42)", "'**'"},
  });
}

TEST_F(Funcoes, Datas) {
  // 15/07/2026 was a Wednesday, day 196 of the year, in week 29.
  const std::string d = "CVDATE('15/07/2026 14:30:45')";
  struct {
    std::string expr;
    const char* esperado;
  } casos[] = {
      {"YEAR(" + d + ")", "2026"},
      {"MONTH(" + d + ")", "7"},
      {"DAY(" + d + ")", "15"},
      {"HOUR(" + d + ")", "14"},
      {"MINUTE(" + d + ")", "30"},
      {"SECOND(" + d + ")", "45"},
      {"WEEKDAY(" + d + ")", "4"},
      {"WEEKDAY(" + d + ", 2)", "3"},
      {"YEAR(NULL)", "NULL"},
      {"DATEPART('q', " + d + ")", "3"},
      {"DATEPART('y', " + d + ")", "196"},
      {"DATEPART('ww', " + d + ")", "29"},
      {"DATEPART('YYYY', '15/07/2026')", "2026"},
      {"DATEPART('x', " + d + ")", "erro 5"},
      {"DATEDIFF('D', '15/07/2026', '20/07/2026')", "5"},
      {"DATEDIFF('d', '15/07/2026 23:00:00', '16/07/2026 01:00:00')", "1"},
      {"DATEDIFF('M', '31/01/2026', '01/02/2026')", "1"},
      {"DATEDIFF('YYYY', '31/12/2025', '01/01/2026')", "1"},
      {"DATEDIFF('yyyy', '15/07/2026', '15/07/2020')", "-6"},
      {"DATEDIFF('ww', '11/07/2026', '12/07/2026')", "1"},  // Saturday to Sunday
      {"DATEDIFF('h', '15/07/2026 10:59:00', '15/07/2026 11:00:00')", "1"},
      {"DATEDIFF('n', '15/07/2026 10:00:00', '15/07/2026 11:30:00')", "90"},
      {"DATEDIFF('s', '15/07/2026', '16/07/2026')", "86400"},
      {"DATEDIFF('D', NULL, '16/07/2026')", "NULL"},
      {"DATEDIFF('Z', '15/07/2026', '16/07/2026')", "erro 5"},
      {"CSTR(DATEADD('D', 20, '15/07/2026'))", "'04/08/2026'"},
      {"CSTR(DATEADD('M', 1, '31/01/2024'))", "'29/02/2024'"},
      {"CSTR(DATEADD('YYYY', 1, '29/02/2024'))", "'28/02/2025'"},
      {"CSTR(DATEADD('m', -7, '15/07/2026'))", "'15/12/2025'"},
      {"CSTR(DATEADD('h', 10, '15/07/2026 20:00:00'))", "'16/07/2026 06:00:00'"},
      {"CSTR(DATEADD('ww', 2, '15/07/2026'))", "'29/07/2026'"},
      {"CDBL(DATEADD('D', 1, 46218.5))", "46219.5"},
      {"DATEADD('D', NULL, '15/07/2026')", "NULL"},
      {"DATEADD('yyyy', 9000, '15/07/2026')", "erro 5"},
      {"CSTR(DATESERIAL(2026, 13, 1))", "'01/01/2027'"},
      {"CSTR(DATESERIAL(2026, 3, 0))", "'28/02/2026'"},
      {"DATE() = INT(NOW())", "1"},
      {"ISDATE(NOW())", "-1"},
  };
  for (const auto& c : casos) EXPECT_EQ(Avaliar(c.expr), c.esperado) << c.expr;
}

TEST_F(Funcoes, FormatDeDatas) {
  struct {
    std::string padrao;
    const char* esperado;
  } casos[] = {
      {"DD", "'05'"},
      {"W", "'1'"},  // a Sunday
      {"WW", "'28'"},
      {"MM/DD", "'07/05'"},
      {"MMDD", "'0705'"},
      {"MM", "'07'"},
      {"M", "'7'"},
      {"MM/YYYY", "'07/2026'"},
      {"MMMM/YYYY", "'julho/2026'"},
      {"MMM", "'jul'"},
      {"YYYY", "'2026'"},
      {"YYYY/MM", "'2026/07'"},
      {"YYYYMM", "'202607'"},
      {"YYYY/", "'2026/'"},
      {"Q", "3"},  // a number, so that FORMAT(d,'Q') <= 2 compares as the classic engine does
      {"YYYY/Q", "'2026/3'"},
      {"Q/YYYY", "'3/2026'"},
      {"DD/MM/YYYY", "'05/07/2026'"},
      {"YYYY/MM/DD", "'2026/07/05'"},
      {"DD/MM/YYYY HH:MM:SS", "'05/07/2026 08:05:09'"},
      {"YYYY/MM/DD HH:MM:SS", "'2026/07/05 08:05:09'"},
      {"HH", "'08'"},
      {"HH:MM:SS", "'08:05:09'"},
      {"hh:nn", "'08:05'"},
      {"dddd, d \"de\" mmmm", "'domingo, 5 de julho'"},
      {"h:nn AM/PM", "'8:05 AM'"},
  };
  for (const auto& c : casos) {
    std::string expr = "FORMAT(CVDATE('05/07/2026 08:05:09'), '" + c.padrao + "')";
    EXPECT_EQ(Avaliar(expr), c.esperado) << c.padrao;
  }
  Conferir({
      {"FORMAT('15/07/2026', 'YYYY')", "'2026'"},
      {"FORMAT(46218, 'DD/MM/YYYY')", "'15/07/2026'"},
      {"FORMAT(NULL, 'DD')", "NULL"},
      {"FORMAT(CVDATE('15/07/2026'))", "'15/07/2026'"},
      {"FORMAT(CVDATE('15/07/2026'), '')", "'15/07/2026'"},
      {"FORMAT('abc', 'DD')", "'abc'"},
  });
}

TEST_F(Funcoes, ExpressoesDePeriodos) {
  // The two-month period and the half-year that the dialect builders write.
  struct {
    const char* data;
    const char* bimestre;
    const char* semestre;
  } casos[] = {
      {"15/01/2026", "'2026/1'", "'2026/1'"}, {"28/02/2026", "'2026/1'", "'2026/1'"},
      {"01/03/2026", "'2026/2'", "'2026/1'"}, {"30/06/2026", "'2026/3'", "'2026/1'"},
      {"01/07/2026", "'2026/4'", "'2026/2'"}, {"31/12/2026", "'2026/6'", "'2026/2'"},
  };
  for (const auto& c : casos) {
    std::string e = std::string("CVDATE('") + c.data + "')";
    EXPECT_EQ(Avaliar(" FORMAT(" + e + ",'YYYY/') || CHOOSE(FORMAT(" + e +
                      ",'M'),1,1,2,2,3,3,4,4,5,5,6,6) "),
              c.bimestre)
        << c.data;
    EXPECT_EQ(Avaliar(" FORMAT(" + e + ",'YYYY/') || IIF(FORMAT(" + e + ",'Q') <= 2, 1, 2) "),
              c.semestre)
        << c.data;
  }
}

TEST_F(Funcoes, FormatDeNumeros) {
  Conferir({
      {"FORMAT(1234.5, 'STANDARD')", "'1.234,50'"},
      {"FORMAT(-1234567.891, 'Standard')", "'-1.234.567,89'"},
      {"FORMAT(0, 'STANDARD')", "'0,00'"},
      {"FORMAT('1234,5', 'STANDARD')", "'1.234,50'"},
      {"FORMAT(1234.56, 'CURRENCY')", "'R$ 1.234,56'"},
      {"FORMAT(-5, 'CURRENCY')", "'-R$ 5,00'"},
      {"FORMAT(12345/100.0, 'CURRENCY')", "'R$ 123,45'"},
      {"FORMAT(42, '00000')", "'00042'"},
      {"FORMAT(1234567, '00000')", "'1234567'"},
      {"FORMAT('42', '00000')", "'00042'"},
      {"FORMAT(3.14159, '0.00')", "'3,14'"},
      {"FORMAT(2.675, '0.00')", "'2,68'"},
      {"FORMAT(-0.5, '0.00')", "'-0,50'"},
      {"FORMAT(2.6, '0.')", "'3,'"},
      {"FORMAT(5, '0.##')", "'5,'"},
      {"FORMAT(5.25, '#.##')", "'5,25'"},
      {"FORMAT(0.25, '#.00')", "',25'"},
      {"FORMAT(0.125, '0.0%')", "'12,5%'"},
      {"FORMAT(12345678, '00000-000')", "'12345-678'"},
      {"FORMAT(-3, '0;(0)')", "'(3)'"},
      {"FORMAT(0, '0;(0);\"zero\"')", "'zero'"},
      {"FORMAT(12.5)", "'12,5'"},
      {"FORMAT(12.5, '')", "'12,5'"},
      {"FORMAT('abc', '0.00')", "'abc'"},
      {"FORMAT(NULL, '0.00')", "NULL"},
      // A value too large for a double formats as no digits: overflow, as for 'General Number'.
      {"FORMAT(1e308 * 10, '0.00')", "erro 6"},
      {"FORMAT(-1e308 * 10, 'Standard')", "erro 6"},
      {"FORMAT(1e308 * 10, 'General Number')", "erro 6"},
  });
}

TEST_F(Funcoes, Like) {
  struct {
    const char* texto;
    const char* padrao;
    int casa;
  } casos[] = {
      {"85171231", "8517*", 1},
      {"85171231", "*1231", 1},
      {"85171231", "*7*2*", 1},
      {"8517", "8517*", 1},
      {"851", "8517*", 0},
      {"abc", "a?c", 1},
      {"ac", "a?c", 0},
      {"açc", "a?c", 1},
      {"a1c", "a#c", 1},
      {"abc", "a#c", 0},
      {"b", "[a-e]", 1},
      {"f", "[a-e]", 0},
      {"f", "[!a-e]", 1},
      {"C", "[a-e]", 1},
      {"x", "[xyz]", 1},
      {"*", "[*]", 1},
      {"a*", "a[*]", 1},
      {"ab", "a[*]", 0},
      {"ABC", "abc", 1},
      {"Ação", "AÇÃO", 1},
      {"abc", "ab", 0},
      {"", "*", 1},
      {"", "?", 0},
      {"a%b", "a%b", 1},
      {"axb", "a%b", 0},
      {"a_b", "a_b", 1},
      {"aXb", "a_b", 0},
      {"aaab", "*a*b", 1},
      {"abab", "*ab", 1},
      {"[x", "[x", 1},
  };
  for (const auto& c : casos) {
    std::string expr = std::string("'") + c.texto + "' LIKE '" + c.padrao + "'";
    EXPECT_EQ(Avaliar(expr), std::to_string(c.casa)) << expr;
  }
  Conferir({
      {"NULL LIKE 'a*'", "NULL"},
      {"'a*b' LIKE 'a!*b' ESCAPE '!'", "1"},
      {"'axb' LIKE 'a!*b' ESCAPE '!'", "0"},
      {"12 LIKE '1#'", "1"},
  });
}

TEST_F(Funcoes, Colacao) {
  Executar("CREATE TABLE t (nome TEXT COLLATE ACESSO)");
  Executar(
      "INSERT INTO t VALUES ('banana'), ('Abacaxi'), ('ÁGUA'), ('água'), ('BANANA'), ('abacaxi'), "
      "('Caju'), ('b'), ('')");
  EXPECT_EQ(Coluna("SELECT COUNT(*) FROM t WHERE nome = 'BANANA'"), "2");
  EXPECT_EQ(Coluna("SELECT COUNT(*) FROM t WHERE nome = 'Água'"), "2");
  EXPECT_EQ(Coluna("SELECT COUNT(*) FROM t WHERE nome <> ''"), "8");
  EXPECT_EQ(Coluna("SELECT COUNT(*) FROM t WHERE nome > 'b'"), "5");
  EXPECT_EQ(Coluna("SELECT UCASE(nome) || ':' || COUNT(*) FROM t GROUP BY nome ORDER BY nome"),
            ":1,ABACAXI:2,B:1,BANANA:2,CAJU:1,ÁGUA:2");
  EXPECT_EQ(Coluna("SELECT DISTINCT UCASE(nome) FROM t WHERE nome LIKE 'b*' ORDER BY 1 DESC"),
            "BANANA,B");
}

TEST_F(Funcoes, ColacaoCompara) {
  struct {
    const char* a;
    const char* b;
    int sinal;
  } casos[] = {
      {"abc", "ABC", 0},     {"abc", "abd", -1}, {"abd", "ABC", 1}, {"ab", "abc", -1},
      {"", "", 0},           {"", "a", -1},      {"é", "É", 0},     {"aé", "AÉB", -1},
      {"Ñandu", "ñANDU", 0}, {"z", "é", -1},     {"a_", "aA", 1},
  };
  for (const auto& c : casos) {
    std::string sql = std::string("SELECT CASE WHEN '") + c.a + "' = '" + c.b +
                      "' COLLATE ACESSO THEN 0 WHEN '" + c.a + "' < '" + c.b +
                      "' COLLATE ACESSO THEN -1 ELSE 1 END";
    EXPECT_EQ(Coluna(sql), std::to_string(c.sinal)) << c.a << " x " << c.b;
  }
}

}  // namespace
