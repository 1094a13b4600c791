// The lexer and the rewrite of the local dialect into SQLite's.
#include "engine/sql/reescrita.h"

#include <gtest/gtest.h>

#include "engine/sql/lexico.h"
#include "platform/erro.h"

namespace {

using namespace dao::local;

TEST(Lexico, TokensGuardamOTextoEDecodificamLiterais) {
  struct Caso {
    const char* sql;
    TipoToken tipo;
    const char* valor;
  } casos[] = {
      {"'D''Avila'", TipoToken::Texto, "D'Avila"},
      {"\"di \"\"x\"\"\"", TipoToken::Texto, "di \"x\""},
      {"[Nome do Campo]", TipoToken::Colchetes, "Nome do Campo"},
      {"#15/07/2026 10:30#", TipoToken::Data, "15/07/2026 10:30"},
      {"12.5e3", TipoToken::Numero, "12.5E3"},
      {"<>", TipoToken::Simbolo, "<>"},
      {"-- até o fim", TipoToken::Comentario, ""},
      {"/* bloco */", TipoToken::Comentario, ""},
      {"ncm_1", TipoToken::Palavra, "NCM_1"},
  };
  for (const Caso& c : casos) {
    std::vector<Token> t = Analisar(c.sql);
    ASSERT_EQ(t.size(), 1u) << c.sql;
    EXPECT_EQ(t[0].tipo, c.tipo) << c.sql;
    EXPECT_EQ(t[0].texto, c.sql) << c.sql;
    if (c.tipo != TipoToken::Comentario) {
      EXPECT_EQ(t[0].valor, c.valor) << c.sql;
    }
  }
  for (const char* aberto : {"'sem fim", "[sem fim", "#01/01/2026", "/* sem fim"}) {
    try {
      Analisar(aberto);
      ADD_FAILURE() << aberto;
    } catch (const plataforma::Erro& e) {
      EXPECT_EQ(e.Numero, 3075) << aberto;
    }
  }
}

// One row per rewrite rule; the last rows show that nothing inside a literal
// or a bracketed name is rewritten.
TEST(Reescrita, CadaRegra) {
  struct Caso {
    const char* local;
    const char* sqlite;
  } casos[] = {
      {"SELECT A & 'x' & B FROM T", "SELECT _cv_concat(A, 'x', B) FROM T"},
      {"SELECT A & B + 1 AS C FROM T", "SELECT _cv_concat(A, B + 1) AS C FROM T"},
      {"SELECT * FROM T WHERE A & B = 'xy'", "SELECT * FROM T WHERE _cv_concat(A, B) = 'xy'"},
      {"SELECT F(A & B, C) FROM T", "SELECT F(_cv_concat(A, B), C) FROM T"},
      {"UPDATE T SET F = TRUE, G = FALSE", "UPDATE T SET F = -1, G = 0"},
      {"SELECT * FROM T WHERE D = #07/15/2026#", "SELECT * FROM T WHERE D = 46218"},
      {"SELECT * FROM T WHERE D = #15/07/2026#", "SELECT * FROM T WHERE D = 46218"},
      {"SELECT * FROM T WHERE D >= #2026-07-15 12:00#", "SELECT * FROM T WHERE D >= 46218.5"},
      {"SELECT * FROM T WHERE A = \"x\"", "SELECT * FROM T WHERE A = 'x'"},
      {"SELECT [Nome do Campo] FROM [Minha Tabela]",
       "SELECT \"Nome do Campo\" FROM \"Minha Tabela\""},
      {"SELECT T.[A b] FROM T", "SELECT T.\"A b\" FROM T"},
      {"SELECT A MOD 3 FROM T", "SELECT A % 3 FROM T"},
      {"SELECT TOP 5 A FROM T ORDER BY A", "SELECT A FROM T ORDER BY A LIMIT 5"},
      {"SELECT DISTINCTROW A FROM T", "SELECT DISTINCT A FROM T"},
      {"DELETE * FROM T WHERE A = 1", "DELETE FROM T WHERE A = 1"},
      {"DELETE T.* FROM T", "DELETE FROM T"},
      {"SELECT * FROM T WHERE LEFT(NCM,4) = '8517'",
       "SELECT * FROM T WHERE substr(NCM, 1, 4) = '8517'"},
      {"SELECT * FROM T WHERE NOT ISNULL(CEST)", "SELECT * FROM T WHERE NOT (-((CEST) IS NULL))"},
      {"SELECT RIGHT(A, 2) FROM T", "SELECT \"RIGHT\"(A, 2) FROM T"},
      {"SELECT * FROM T WHERE A <> 'x' AND B LIKE 'a*?'",
       "SELECT * FROM T WHERE A <> 'x' AND B LIKE 'a*?'"},
      {"SELECT IIF(A > 1, 'y', 'n') FROM T", "SELECT IIF(A > 1, 'y', 'n') FROM T"},
      {"SELECT A FROM T; -- fim", "SELECT A FROM T"},
      {"SELECT A / 2 FROM T", "SELECT A * 1.0 / 2 FROM T"},
      {"SELECT A = B AS R, NOT ISNULL(C), A FROM T WHERE A = B",
       "SELECT (-(A = B)) AS R, (-(NOT (-((C) IS NULL)))), A FROM T WHERE A = B"},
      {"SELECT 'a & b', 'TRUE', '#1/1/2026#', 'x''y' FROM T",
       "SELECT 'a & b', 'TRUE', '#1/1/2026#', 'x''y' FROM T"},
      {"SELECT [a & TRUE] FROM T", "SELECT \"a & TRUE\" FROM T"},
  };
  for (const Caso& c : casos) EXPECT_EQ(Reescrever(c.local), c.sqlite) << c.local;
}

TEST(Reescrita, RecusaNomesReservadosEDatasInvalidas) {
  for (const char* sql : {"SELECT * FROM _cv_banco", "SELECT * FROM [_CV_campos]",
                          "SELECT #31/02/2026# FROM T", "SELECT A & FROM T"}) {
    try {
      Reescrever(sql);
      ADD_FAILURE() << sql;
    } catch (const plataforma::Erro& e) {
      EXPECT_EQ(e.Numero, 3075) << sql;
    }
  }
}

TEST(Reescrita, LiteraisDeData) {
  struct Caso {
    const char* texto;
    double serial;
  } casos[] = {
      {"12/30/1899", 0},     {"1/1/1900", 2},
      {"07/15/2026", 46218}, {"15/07/2026", 46218},
      {"2026-07-15", 46218}, {"07/15/2026 18:00", 46218.75},
      {"6:00 PM", 0.75},     {"12/29/1899 06:00", -1.25},
  };
  for (const Caso& c : casos) {
    double s = -99;
    ASSERT_TRUE(SerialDeLiteralData(c.texto, s)) << c.texto;
    EXPECT_DOUBLE_EQ(s, c.serial) << c.texto;
  }
  double s;
  for (const char* ruim : {"", "abc", "13/13/2026", "10:99"})
    EXPECT_FALSE(SerialDeLiteralData(ruim, s)) << ruim;
}

}  // namespace
