// Statements of the local dialect over links, written as T-SQL: one row per
// rule, and the texts that must pass unchanged.
#include "engine/sql/para_tsql.h"

#include <gtest/gtest.h>

#include "engine/local/tabelas_vinculadas.h"

namespace {

using dao::local::ParaTsql;
using dao::local::Vinculo;

const std::vector<Vinculo> kVinculos = {
    {"TABELA_PRO", "TABELA_PRO", "ODBC;DRIVER=x", 0},
    {"PRODUTOS", "dbo.TABELA_PRODUTO", "ODBC;DRIVER=x", 0},
    {"Itens Nota", "ITENS NOTA", "ODBC;DRIVER=x", 0},
};

TEST(ParaTsql, UmaLinhaPorRegra) {
  struct {
    const char* regra;
    const char* local;
    const char* tsql;
  } casos[] = {
      {"ISNULL de um argumento", "SELECT * FROM T WHERE ISNULL(CEST)",
       "SELECT * FROM T WHERE (CEST IS NULL)"},
      {"ISNULL de dois argumentos e do servidor", "SELECT ISNULL(A, 0) FROM T",
       "SELECT ISNULL(A, 0) FROM T"},
      {"& concatena", "SELECT NOME & '-' & CEST FROM T", "SELECT NOME + '-' + CEST FROM T"},
      {"TRUE e FALSE", "UPDATE T SET A = TRUE, B = false", "UPDATE T SET A = 1, B = 0"},
      {"UCASE e LCASE", "SELECT UCASE(A), lcase(B) FROM T", "SELECT UPPER(A), LOWER(B) FROM T"},
      {"MID de tres argumentos", "SELECT MID(NCM, 1, 4) FROM T",
       "SELECT SUBSTRING(NCM, 1, 4) FROM T"},
      {"MID de dois argumentos", "SELECT MID(NCM, 3) FROM T",
       "SELECT SUBSTRING(NCM, 3, LEN(NCM)) FROM T"},
      {"LEFT e RIGHT", "SELECT LEFT(A, 2), RIGHT(A, 3) FROM T",
       "SELECT LEFT(A, 2), RIGHT(A, 3) FROM T"},
      {"TRIM", "SELECT TRIM(NOME) FROM T", "SELECT LTRIM(RTRIM(NOME)) FROM T"},
      {"INSTR troca a ordem", "SELECT INSTR(NOME, 'A') FROM T",
       "SELECT CHARINDEX('A', NOME) FROM T"},
      {"INSTR com inicio", "SELECT INSTR(2, NOME, 'A') FROM T",
       "SELECT CHARINDEX('A', NOME, 2) FROM T"},
      {"IIF", "SELECT IIF(A > 1, 'S', 'N') FROM T",
       "SELECT (CASE WHEN A > 1 THEN 'S' ELSE 'N' END) FROM T"},
      {"funcoes aninhadas", "SELECT IIF(ISNULL(A), UCASE(TRIM(B)), MID(C, 2, 1)) FROM T",
       "SELECT (CASE WHEN (A IS NULL) THEN UPPER(LTRIM(RTRIM(B))) ELSE SUBSTRING(C, 2, 1) END) "
       "FROM T"},
      {"NOW", "UPDATE T SET D = NOW()", "UPDATE T SET D = GETDATE()"},
      {"data", "SELECT * FROM T WHERE D >= #07/15/2026#",
       "SELECT * FROM T WHERE D >= '2026/07/15'"},
      {"data com hora", "UPDATE T SET D = #07/15/2026 10:30:05#",
       "UPDATE T SET D = '2026/07/15 10:30:05'"},
      {"texto entre aspas", "SELECT * FROM T WHERE A = \"it's\"",
       "SELECT * FROM T WHERE A = 'it''s'"},
      {"curingas do LIKE", "SELECT * FROM T WHERE A LIKE 'AB*C?'",
       "SELECT * FROM T WHERE A LIKE 'AB%C_'"},
      {"MOD", "SELECT A MOD 2 FROM T", "SELECT A % 2 FROM T"},
      {"DISTINCTROW", "SELECT DISTINCTROW A FROM T", "SELECT DISTINCT A FROM T"},
      {"DELETE *", "DELETE * FROM T WHERE A = 1", "DELETE FROM T WHERE A = 1"},
      {"DELETE t.*", "DELETE T.* FROM T", "DELETE FROM T"},
      {"vinculo pelo nome de origem", "SELECT PRODUTOS.CODIGO FROM PRODUTOS",
       "SELECT dbo.TABELA_PRODUTO.CODIGO FROM dbo.TABELA_PRODUTO"},
      {"vinculo entre colchetes", "SELECT * FROM [Itens Nota]", "SELECT * FROM [ITENS NOTA]"},
      {"coluna de mesmo nome de um vinculo", "SELECT T.PRODUTOS FROM T",
       "SELECT T.PRODUTOS FROM T"},
      {"nada dentro de um texto",
       "UPDATE TABELA_PRO SET NOME = 'ISNULL(X) & TRUE #1/1/2000# PRODUTOS'",
       "UPDATE TABELA_PRO SET NOME = 'ISNULL(X) & TRUE #1/1/2000# PRODUTOS'"},
      {"T-SQL dos construtores passa",
       "SELECT * FROM TABELA_PRO WHERE CEST IS NULL AND CONVERT(INT, A) = 1",
       "SELECT * FROM TABELA_PRO WHERE CEST IS NULL AND CONVERT(INT, A) = 1"},
      {"comentario e quebras de linha mantidos", "SELECT A -- UCASE(A)\r\nFROM T",
       "SELECT A -- UCASE(A)\r\nFROM T"},
  };
  for (const auto& c : casos) EXPECT_EQ(ParaTsql(c.local, kVinculos).sql, c.tsql) << c.regra;
}

TEST(ParaTsql, MarcaQuandoEscreveUmaData) {
  EXPECT_TRUE(ParaTsql("SELECT * FROM T WHERE D = #1/2/2026#", {}).temData);
  EXPECT_FALSE(ParaTsql("SELECT * FROM T WHERE D = '#1/2/2026#'", {}).temData);
}

TEST(ParaTsql, TextoAbertoFalhaCom3075) {
  try {
    ParaTsql("SELECT * FROM T WHERE A = 'aberto", {});
    FAIL() << "sem erro";
  } catch (const plataforma::Erro& e) {
    EXPECT_EQ(e.Numero, 3075);
  }
}

}  // namespace
