// The direct rewrite of an INSERT of literals against the rewrite through
// the tokens: whenever the direct one takes a statement, both give the same
// SQLite text; what it leaves goes the full way.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/dao.h"
#include "engine/objetos.h"
#include "engine/sql/lexico.h"
#include "engine/sql/reescrita.h"
#include "platform/erro.h"

namespace {

using namespace dao;
using namespace dao::local;

// T (A LONG, B TEXT, C DOUBLE, D DATE) and [Minha Tabela] ([Nome do Campo]
// TEXT, Qtd LONG), looked up as the engine does.
int16_t Tipos(const std::string& tabela, const std::string& coluna, size_t posicao) {
  struct Coluna {
    const char* nome;
    int16_t tipo;
  };
  static const std::vector<Coluna> t = {
      {"A", dbLong}, {"B", dbText}, {"C", dbDouble}, {"D", dbDate}};
  static const std::vector<Coluna> m = {{"Nome do Campo", dbText}, {"Qtd", dbLong}};
  const std::vector<Coluna>* colunas = MesmoNome(tabela, "T")              ? &t
                                       : MesmoNome(tabela, "Minha Tabela") ? &m
                                                                           : nullptr;
  if (!colunas) return 0;
  if (coluna.empty()) return posicao < colunas->size() ? (*colunas)[posicao].tipo : 0;
  for (const Coluna& c : *colunas)
    if (MesmoNome(c.nome, coluna)) return c.tipo;
  return 0;
}

// The rewrite through the tokens, or "erro N".
std::string PelosTokens(const std::string& sql) {
  try {
    return Reescrever(Analisar(sql), Tipos);
  } catch (const plataforma::Erro& e) {
    return "erro " + std::to_string(e.Numero);
  }
}

// The direct rewrite, "" when it leaves the statement, or "erro N".
std::string Direta(const std::string& sql) {
  try {
    std::string alvo;
    return ReescreverInsercaoDireta(sql, Tipos, alvo) ? alvo : "";
  } catch (const plataforma::Erro& e) {
    return "erro " + std::to_string(e.Numero);
  }
}

TEST(InsercaoDireta, OMesmoTextoQueOsTokensOuOCaminhoCompleto) {
  struct Caso {
    const char* sql;
    bool direta;
  } casos[] = {
      {"INSERT INTO T (A, B, C, D) VALUES (1, 'produto 1 d''agua', 1.25, '00001')", true},
      {"insert into t(a,b)values(-5,\"di \"\"x\"\" it's\")", true},
      {"INSERT INTO T VALUES (1, 'x', NULL, '18/12/2026')", true},
      {"INSERT INTO T (A, C, D) VALUES ('12', '12,5', '03/02/2026 10:30')", true},
      {"INSERT INTO T (D, A) VALUES ('não é data', 'doze')", true},
      {"INSERT INTO T (B) VALUES ('1', '2')", true},
      {"INSERT INTO [Minha Tabela] ([Nome do Campo], Qtd) VALUES ('a', TRUE)", true},
      {"INSERT INTO [Minha Tabela] VALUES ('1', '2')", true},
      {"INSERT INTO T (A, B) VALUES (+.5e3, false)", true},
      {"INSERT INTO T (B) VALUES ('a*?' ) -- fim", true},
      {"INSERT /* c */ INTO T\r\n\t(B) VALUES ('[x] #1# \"y\" & IIF(')", true},
      {"INSERT INTO NADA (A) VALUES ('1')", true},
      {"INSERT INTO T (A, D) VALUES (CDBL(CVDATE('01/02/2026')), Nz(NULL, - 1))", true},
      {"insert into t (b, c) values (f (), IIF(TRUE, 'a', \"b\"))", true},
      {"INSERT INTO T (A) VALUES (CLNG('12'))", true},
      {"INSERT INTO T (A) VALUES (F(G(H(I(J(K(L(M(1)))))))))", true},
      {"INSERT INTO T (A) VALUES (F(G(H(I(J(K(L(M(N(1))))))))))", false},
      {"INSERT INTO T (A) VALUES (F(1 + 2))", false},
      {"INSERT INTO T (A) VALUES (F(1)(2))", false},
      {"INSERT INTO T (A) VALUES (F(1,))", false},
      {"INSERT INTO T (A) VALUES ([F](1))", false},
      {"INSERT INTO T (A) VALUES (NULL(1))", false},
      {"INSERT INTO T (B) VALUES (RIGHT('ab', 1))", false},
      {"INSERT INTO T (A) VALUES (Isnull(1))", false},
      {"INSERT INTO T (A) VALUES (F)", false},
      {"INSERT INTO T (A) VALUES (#01/02/2026#)", false},
      {"INSERT INTO T (B) VALUES ('a' & 'b')", false},
      {"INSERT INTO T (B) VALUES (LEFT('abc', 2))", false},
      {"INSERT INTO T (A) VALUES (IIF(1 > 0, 1, 2))", false},
      {"INSERT INTO T (C) VALUES (2 / 3)", false},
      {"INSERT INTO T (A) VALUES (1 MOD 2)", false},
      {"INSERT INTO T (A) VALUES ((1))", false},
      {"INSERT INTO T (A) VALUES (- -1)", false},
      {"INSERT INTO T (A) VALUES (B)", false},
      {"INSERT INTO T (A) VALUES (1), (2)", false},
      {"INSERT INTO T (A) VALUES (1);", false},
      {"INSERT INTO T (A) SELECT A FROM U", false},
      {"INSERT INTO T (T.A) VALUES (1)", false},
      {"INSERT INTO T () VALUES (1)", false},
      {"INSERT INTO T (A) VALUES ()", false},
      {"INSERT INTO ORDER (A) VALUES (1)", false},
      {"INSERT INTO LEFT (A, B) VALUES (1, 2)", false},
      {"INSERT INTO ISNULL (A) VALUES (1)", false},
      {"INSERT INTO T (TRUE) VALUES (1)", false},
      {"INSERT INTO T (Desc) VALUES (1)", false},
      {"INSERT INTO _cv_banco (chave) VALUES ('x')", false},
      {"INSERT INTO T ([_CV_x]) VALUES ('x')", false},
      {"UPDATE T SET A = 1", false},
      {"INSERT INTO T (A) VALUES ('sem fim)", false},
  };
  for (const Caso& c : casos) {
    std::string direta = Direta(c.sql);
    EXPECT_EQ(!direta.empty() && direta.rfind("erro", 0) != 0, c.direta) << c.sql;
    if (!direta.empty()) {
      EXPECT_EQ(direta, PelosTokens(c.sql)) << c.sql;
    }
  }
  // The literal left open raises what the lexer raises.
  EXPECT_EQ(Direta("INSERT INTO T (A) VALUES ('sem fim)"), "erro 3075");
}

// Statements put together at random from the pieces the two rewrites read
// differently (keywords, brackets, both quotes, signs, dates, operators,
// comments, blanks, cut short): each one the direct rewrite takes comes out
// as the tokens give it, and each failure of it is the lexer's own.
TEST(InsercaoDireta, VarreduraDePedacos) {
  const std::vector<std::string> espacos = {"", " ", "  ", "\n", "\t", " -- c\n", "/* c */"};
  const std::vector<std::string> tabelas = {"T",     "t",       "[Minha Tabela]", "ORDER", "Left",
                                            "_cv_x", "[_cv_x]", "Tabela$1",       "Ação",  "NADA"};
  const std::vector<std::string> colunas = {
      "A", "b", "C", "D", "[Nome do Campo]", "Qtd", "T.A", "AS", "TRUE", "[a b]]", "Mod", "x1"};
  const std::vector<std::string> valores = {"1",
                                            "-7",
                                            "+ 2",
                                            "1.",
                                            ".5",
                                            "1e5",
                                            "1E+5",
                                            "1e",
                                            "0x1F",
                                            "'a'",
                                            "'d''a'",
                                            "''",
                                            "\"x\"",
                                            "\"it's\"",
                                            "'12,5'",
                                            "'18/12/2026'",
                                            "NULL",
                                            "null",
                                            "TRUE",
                                            "False",
                                            "#1/2/26#",
                                            "'a' & 'b'",
                                            "LEFT('ab', 1)",
                                            "(1)",
                                            "1 / 2",
                                            "A",
                                            "- - 1",
                                            "'sem fim",
                                            "[x]",
                                            "1 MOD 2",
                                            "ISNULL(1)",
                                            "CDBL(CVDATE('01/02/2026'))",
                                            "F()",
                                            "Nz(NULL, - 1)",
                                            "IIF(TRUE, 'a', \"b\")",
                                            "F (1)",
                                            "F(1 + 2)",
                                            "Round(1.25,1)",
                                            "[F](1)",
                                            "F(1)(2)",
                                            "f(g(h('x')))",
                                            "CLNG('12')",
                                            "Left('a',1)",
                                            "x(",
                                            "Mod(1,2)",
                                            "F(1,)",
                                            "Order(1)",
                                            "f(g(h(i(j(k(l(m(n(1)))))))))"};
  std::mt19937 gerador(20260715);
  auto um = [&](const std::vector<std::string>& v) { return v[gerador() % v.size()]; };
  auto sorte = [&](unsigned n) { return gerador() % n == 0; };
  int diretas = 0;
  for (int caso = 0; caso < 30000; ++caso) {
    std::string s = sorte(8) ? "insert" : "INSERT";
    s += um(espacos) + (sorte(10) ? "" : " ") + "INTO " + um(tabelas) + um(espacos);
    if (!sorte(4)) {
      s += "(";
      int n = 1 + static_cast<int>(gerador() % 4);
      for (int k = 0; k < n; ++k) s += (k ? "," + um(espacos) : "") + um(colunas);
      s += sorte(12) ? "" : ")";
      s += um(espacos);
    }
    s += sorte(20) ? "SELECT " : "VALUES";
    s += um(espacos) + "(";
    int n = 1 + static_cast<int>(gerador() % 4);
    for (int k = 0; k < n; ++k) s += (k ? "," + um(espacos) : "") + um(valores) + um(espacos);
    s += sorte(12) ? "" : ")";
    if (sorte(10)) s += sorte(2) ? ";" : ", (2)";
    s += um(espacos);
    if (sorte(10)) s.resize(gerador() % s.size());
    std::string direta = Direta(s);
    if (direta.empty()) continue;
    if (direta.rfind("erro", 0) == 0) {
      std::string lexico;
      try {
        Analisar(s);
      } catch (const plataforma::Erro& e) {
        lexico = "erro " + std::to_string(e.Numero);
      }
      EXPECT_EQ(direta, lexico) << s;
      continue;
    }
    ++diretas;
    EXPECT_EQ(direta, PelosTokens(s)) << s;
  }
  // The sweep reached the direct rewrite often enough to mean something.
  EXPECT_GT(diretas, 1000);
}

}  // namespace
