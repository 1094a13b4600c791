// Which conditions of a statement an automatic index can serve, and the range
// that stands beside a LEFT(col, n) = 'text' test.
#include "engine/local/indices_automaticos.h"

#include <gtest/gtest.h>

#include "engine/local/reescrita.h"

namespace {

using namespace dao::local;

// "TABLE: col=, col^text, ..." for a statement.
std::string Resumo(const std::string& sql) {
  FiltrosDaInstrucao f = FiltrosIndexaveis(SemEspacos(Analisar(sql)));
  std::string r = f.tabela + ":";
  for (const FiltroIndexavel& x : f.filtros)
    r += " " + x.coluna + (x.prefixo ? "^" + x.texto : std::string("="));
  return r;
}

TEST(IndicesAutomaticos, CondicoesServidas) {
  struct {
    const char* sql;
    const char* esperado;
  } casos[] = {
      // The run's statements.
      {"UPDATE TABELA_PRO SET A = 1, B = 'x' WHERE LEFT(NCM,4) = '8517' AND CEST = '2111000'",
       "TABELA_PRO: NCM^8517 CEST="},
      {"SELECT * FROM TABELA_PRO WHERE LEFT(NCM,4) = '8517' AND CEST = '2111000'",
       "TABELA_PRO: NCM^8517 CEST="},
      {"SELECT COUNT(*) AS QUANTOS FROM TABELA_PRO WHERE LEFT(NCM,2) = '85' AND CEST = '1'",
       "TABELA_PRO: NCM^85 CEST="},
      // Either side, names in brackets or qualified, numbers and negatives.
      {"SELECT a FROM [T X] WHERE 'z' = [C D] AND 7 = n AND [T X].m = -2 AND left(k, 1) = 'q'",
       "T X: C D= n= m= k^q"},
      {"SELECT p.a FROM T AS p WHERE p.c = 1 AND q.d = 2", "T: c="},
      {"SELECT a FROM T p WHERE p.c = 1 ORDER BY a", "T: c="},
      {"DELETE FROM T WHERE c = 'a'", "T: c="},
      {"DELETE * FROM T WHERE c = 'a'", "T: c="},
      {"SELECT a FROM T WHERE c = 1 GROUP BY a HAVING b = 2", "T: c="},
      // Conditions that are not of the forms are skipped, the others kept.
      {"SELECT a FROM T WHERE c > 1 AND d = e AND f = 'x' AND (g = 1 AND h = 2)", "T: f="},
      {"SELECT a FROM T WHERE NOT c = 1 AND d = 1", "T: d="},
      {"SELECT a FROM T WHERE LEFT(c, 0) = 'x' AND LEFT(c, 1.5) = 'x' AND LEFT(c, 2) = 3", "T:"},
      {"SELECT a FROM T WHERE IIF(c = 1 AND d = 2, 1, 0) = 1 AND e = 3", "T: e="},
      {"SELECT a FROM T WHERE CASE WHEN c = 1 AND d = 1 THEN 1 END = 1 AND e = 3", "T: e="},
      {"SELECT a FROM T WHERE c IN (SELECT x FROM U WHERE y = 1) AND e = 3", "T: e="},
      {"SELECT a FROM T WHERE ISNULL(c) = 1 AND UCASE(d) = 'X'", "T:"},
      // Statements that do not qualify at all.
      {"SELECT a FROM T WHERE c = 1 OR d = 2", ":"},
      {"SELECT a FROM T WHERE c BETWEEN 1 AND 2 AND d = 1", ":"},
      {"SELECT a FROM T, U WHERE c = 1", ":"},
      {"SELECT a FROM T INNER JOIN U ON T.k = U.k WHERE c = 1", ":"},
      {"SELECT a FROM T WHERE c = 1 UNION SELECT a FROM U WHERE c = 1", ":"},
      {"SELECT a INTO N FROM T WHERE c = 1", ":"},
      {"SELECT a FROM (SELECT a FROM T) WHERE c = 1", ":"},
      {"SELECT a FROM T", ":"},
      {"UPDATE T INNER JOIN U ON T.k = U.k SET a = 1 WHERE c = 1", ":"},
      {"INSERT INTO T (a) VALUES (1)", ":"},
  };
  for (const auto& c : casos) EXPECT_EQ(Resumo(c.sql), c.esperado) << c.sql;
}

TEST(IndicesAutomaticos, LimitesDoPrefixo) {
  struct {
    const char* prefixo;
    bool ok;
    const char* menor;
    const char* maior;
  } casos[] = {
      {"8517", true, "8517", "8518"},
      {"ab", true, "ab", "AC"},  // bounds in upper case, as the collation compares
      {"a`", true, "a`", "A{"},  // 'a' .. 'z' fold to upper case: the next own-case is '{'
      {"a@", true, "a@", "AA"},  // '@' + 1 is 'A', already upper case
      {"é", true, "é", "Ê"},     // É + 1
      {"x\x7f", true, "x\x7f", "X\xc2\x80"},
      {"", false, "", ""},
      {"a\xff", false, "", ""},         // not UTF-8
      {"\xc3", false, "", ""},          // cut sequence
      {"\xed\xa0\x80", false, "", ""},  // a surrogate
  };
  for (const auto& c : casos) {
    std::string menor, maior;
    EXPECT_EQ(LimitesDoPrefixo(c.prefixo, menor, maior), c.ok) << c.prefixo;
    EXPECT_EQ(menor, c.menor) << c.prefixo;
    EXPECT_EQ(maior, c.maior) << c.prefixo;
  }
}

TEST(IndicesAutomaticos, FaixaAoLadoDoTesteExato) {
  const std::string sql =
      "SELECT * FROM T WHERE LEFT(NCM,2) = 'it''s' AND CEST = '1' AND LEFT(K,1) = 'a'";
  std::vector<Token> t = SemEspacos(Analisar(sql));
  FiltrosDaInstrucao f = FiltrosIndexaveis(t);
  std::vector<Token> com =
      ComFaixas(t, f.filtros, [](const std::string& coluna) { return coluna == "NCM"; });
  EXPECT_EQ(Reescrever(com),
            "SELECT * FROM T WHERE (substr(NCM, 1, 2) = 'it''s' AND \"NCM\" >= 'it''s' AND "
            "\"NCM\" < 'IT''T') AND CEST = '1' AND substr(K, 1, 1) = 'a'");
  EXPECT_EQ(Reescrever(ComFaixas(t, f.filtros, [](const std::string&) { return false; })),
            Reescrever(t));
}

}  // namespace
