// Which conditions of a statement an automatic index can serve, and the range
// that stands beside a LEFT(col, n) = 'text' test.
#include "engine/sql/indices_automaticos.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "engine/dao.h"
#include "engine/funcoes/funcoes.h"
#include "engine/local/banco.h"
#include "engine/sql/reescrita.h"
#include "tests/support/ajudas.h"
#include "tests/support/pasta_temporaria.h"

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

TEST(IndicesAutomaticos, CondicoesDoIndiceAoLadoDoTesteExato) {
  const std::string sql =
      "UPDATE T SET A = 1 WHERE LEFT(NCM,2) = 'it''s' AND CEST = '1' AND -2 = N AND LEFT(K,1) = "
      "'a'";
  std::vector<Token> t = SemEspacos(Analisar(sql));
  FiltrosDaInstrucao f = FiltrosIndexaveis(t);
  EXPECT_TRUE(f.semOrdem);
  auto com = [&](const std::string& colunas) {
    return Reescrever(ComIndicesAutomaticos(t, f.filtros, [&](const FiltroIndexavel& x) {
      return colunas.find(x.coluna) != std::string::npos;
    }));
  };
  EXPECT_EQ(com("NCM CEST N"),
            "UPDATE T SET A = 1 WHERE (substr(NCM, 1, 2) = 'it''s' AND \"NCM\" COLLATE ACESSO_AUTO "
            ">= 'it''s' AND \"NCM\" COLLATE ACESSO_AUTO < 'IT''T') AND (CEST = '1' AND \"CEST\" "
            "COLLATE ACESSO_AUTO = '1') AND (- 2 = N AND \"N\" COLLATE ACESSO_AUTO = - 2) AND "
            "substr(K, 1, 1) = 'a'");
  EXPECT_EQ(com(""), Reescrever(t));
}

TEST(IndicesAutomaticos, SemOrdemVisivel) {
  struct {
    const char* sql;
    bool semOrdem;
  } casos[] = {
      {"UPDATE T SET a = 1 WHERE c = 1", true},
      {"DELETE FROM T WHERE c = 1", true},
      {"SELECT COUNT(*) FROM T WHERE c = 1", true},
      {"SELECT COUNT(*) AS QUANTOS FROM T WHERE c = 1", true},
      {"SELECT * FROM T WHERE c = 1", false},
      {"SELECT COUNT(*), a FROM T WHERE c = 1", false},
      {"SELECT COUNT(a) FROM T WHERE c = 1", false},
  };
  for (const auto& c : casos)
    EXPECT_EQ(FiltrosIndexaveis(SemEspacos(Analisar(c.sql))).semOrdem, c.semOrdem) << c.sql;
}

}  // namespace

// --- Through the engine ------------------------------------------------------------------

namespace {

using namespace dao;

constexpr int kLinhas = 6000;

// A table past the size rule, with texts that differ only in case or accent,
// prefixes with apostrophes, empty texts and nulls, and a number field.
void Preencher(Database& db) {
  db.Execute(
      "CREATE TABLE TABELA_PRO (CODIGO LONG, NCM TEXT(10), CEST TEXT(7), N LONG, V LONG, "
      "D TEXT(20))",
      dbFailOnError);
  db.Execute("CREATE UNIQUE INDEX PK ON TABELA_PRO (CODIGO)", dbFailOnError);
  const char* ncm[] = {"'85171231'", "'8517'", "'851712'", "'8518'", "'abc1'", "'ABC1'",
                       "'Abc2'",     "'é1'",   "'É1'",     "'e1'",   "'x''y'", "''",
                       "NULL",       "'85'",   "'ab'",     "'ÁB'"};
  const char* cest[] = {"'2105301'", "'2105300'", "'abc'", "'ABC'", "'Ábc'",
                        "''",        "NULL",      "'123'", "'áBC'"};
  db.BeginTrans();
  for (int i = 0; i < kLinhas; ++i)
    db.Execute("INSERT INTO TABELA_PRO VALUES (" + std::to_string(i) + ", " +
                   ncm[(i * 7) % std::size(ncm)] + ", " + cest[(i * 5) % std::size(cest)] + ", " +
                   std::to_string(i % 7 - 3) + ", 0, 'd" + std::to_string(i % 11) + "')",
               dbFailOnError);
  db.CommitTrans();
}

std::string Linhas(Database& db, const std::string& sql) {
  RecordsetPtr rs = db.OpenRecordset(sql, dbOpenSnapshot);
  std::string r;
  int32_t n = rs->Fields().Count();
  for (; !rs->Eof(); rs->MoveNext()) {
    for (int32_t i = 0; i < n; ++i) {
      Valor v = rs->Fields().Item(i)->Value();
      r += (v.EhNulo() ? std::string("NULL") : v.ComoTexto()) + "|";
    }
    r += "\n";
  }
  return r;
}

// The statements set side by side: each one's rows (in their order) or count
// of changed rows, three rounds, then the whole table.
const char* const kInstrucoes[] = {
    "UPDATE TABELA_PRO SET V = V + 1 WHERE LEFT(NCM,4) = '8517' AND CEST = '2105301'",
    "UPDATE TABELA_PRO SET V = V + 2 WHERE CEST = 'abc'",
    "UPDATE TABELA_PRO SET V = V + 3 WHERE LEFT(NCM,3) = 'abc'",
    "UPDATE TABELA_PRO SET V = V + 4 WHERE LEFT(NCM,1) = 'é'",
    "UPDATE TABELA_PRO SET V = V + 5 WHERE LEFT(NCM, 3) = 'x''y'",
    "UPDATE TABELA_PRO SET V = V + 6 WHERE -2 = N",
    "UPDATE TABELA_PRO SET V = V + 7 WHERE LEFT(NCM,2) = 'ÁB'",
    "UPDATE TABELA_PRO SET V = V + 8 WHERE LEFT(NCM,9) = '8517'",
    "SELECT * FROM TABELA_PRO WHERE CEST = 'ABC'",
    "SELECT CODIGO, NCM FROM TABELA_PRO WHERE CEST = 'Ábc' AND LEFT(NCM,2) = '85'",
    "SELECT COUNT(*) AS Q FROM TABELA_PRO WHERE LEFT(NCM, 2) = '85'",
    "SELECT COUNT(*) FROM TABELA_PRO WHERE LEFT(NCM, 1) = 'a' AND CEST = ''",
    "SELECT CODIGO FROM TABELA_PRO WHERE N = '2'",
    "SELECT CODIGO, CEST FROM TABELA_PRO WHERE CEST = 'abc' OR N = 1",
    "SELECT CEST, COUNT(*) AS Q FROM TABELA_PRO WHERE CEST <> '' GROUP BY CEST",
    "DELETE FROM TABELA_PRO WHERE CEST = '123' AND N = 3",
    "SELECT CODIGO FROM TABELA_PRO WHERE D = 'd3'",  // a fourth field: past the limit
};

std::string Rodar(Database& db) {
  std::string r;
  for (int volta = 0; volta < 3; ++volta)
    for (const char* sql : kInstrucoes) {
      r += std::string(sql) + "\n";
      if (std::string(sql).rfind("SELECT", 0) == 0) {
        r += Linhas(db, sql);
      } else {
        db.Execute(sql, dbFailOnError);
        r += std::to_string(db.RecordsAffected()) + "\n";
      }
    }
  return r + Linhas(db, "SELECT * FROM TABELA_PRO ORDER BY CODIGO");
}

using Par = std::pair<std::string, std::string>;

class IndicesAutomaticosMotor : public ::testing::Test {
 protected:
  void TearDown() override { local::LigarIndicesAutomaticos(true); }
  DatabasePtr Novo(const std::string& nome) {
    DatabasePtr db = DBEngine().CreateDatabase(pasta.Arquivo(nome));
    Preencher(*db);
    return db;
  }
  teste::PastaTemporaria pasta;
};

TEST_F(IndicesAutomaticosMotor, MesmoResultadoComESemIndices) {
  local::LigarIndicesAutomaticos(false);
  DatabasePtr sem = Novo("sem.mdb");
  local::LigarIndicesAutomaticos(true);
  DatabasePtr com = Novo("com.mdb");
  const std::string esperado = Rodar(*sem);
  EXPECT_EQ(Rodar(*com), esperado);
  EXPECT_TRUE(sem->IndicesAutomaticos().empty());
  // In the order the fields reached three statements no index served, at
  // most three for the table.
  EXPECT_EQ(com->IndicesAutomaticos(),
            (std::vector<Par>{{"TABELA_PRO", "NCM"}, {"TABELA_PRO", "CEST"}, {"TABELA_PRO", "N"}}));
  // Hidden from the table's collection of indexes.
  TableDefPtr tabela = com->TableDefs().Item("TABELA_PRO");
  dao::Colecao<Index>& indices = tabela->Indexes();
  ASSERT_EQ(indices.Count(), 1);
  EXPECT_EQ(indices.Item(0)->Name(), "PK");
}

void TresVezes(Database& db, const std::string& sql) {
  for (int i = 0; i < 3; ++i) Linhas(db, sql);
}

TEST_F(IndicesAutomaticosMotor, SoDepoisDeRepetidoEmTabelaGrande) {
  DatabasePtr db = Novo("a.mdb");
  Linhas(*db, "SELECT * FROM TABELA_PRO WHERE CEST = 'abc'");
  db->Execute("UPDATE TABELA_PRO SET V = 1 WHERE CEST = 'x'", dbFailOnError);
  EXPECT_TRUE(db->IndicesAutomaticos().empty());
  Linhas(*db, "SELECT COUNT(*) FROM TABELA_PRO WHERE LEFT(NCM, 1) = '8' AND CEST = 'y'");
  EXPECT_EQ(db->IndicesAutomaticos(), (std::vector<Par>{{"TABELA_PRO", "CEST"}}));

  // A field an index of the file leads with, a statement that names one in
  // its condition, and a small table: no hidden index.
  TresVezes(*db, "SELECT * FROM TABELA_PRO WHERE CODIGO = 5");
  TresVezes(*db, "SELECT * FROM TABELA_PRO WHERE D = 'd1' AND CODIGO > 5");
  db->Execute("CREATE TABLE P (A LONG, B TEXT(5))", dbFailOnError);
  db->BeginTrans();
  for (int i = 0; i < 100; ++i)
    db->Execute("INSERT INTO P VALUES (" + std::to_string(i) + ", 'x')", dbFailOnError);
  db->CommitTrans();
  for (int i = 0; i < 10; ++i) Linhas(*db, "SELECT * FROM P WHERE B = 'x'");
  EXPECT_EQ(db->IndicesAutomaticos(), (std::vector<Par>{{"TABELA_PRO", "CEST"}}));

  // A read-only open builds none.
  db->Close();
  DatabasePtr leitura = DBEngine().OpenDatabase(pasta.Arquivo("a.mdb"), 0, -1);
  TresVezes(*leitura, "SELECT * FROM TABELA_PRO WHERE D = 'd1'");
  EXPECT_EQ(leitura->IndicesAutomaticos(), (std::vector<Par>{{"TABELA_PRO", "CEST"}}));
}

// The hidden index follows its field: known to a later open, kept through a
// change of the field's type, renamed with it, dropped with it and with its
// table.
TEST_F(IndicesAutomaticosMotor, AcompanhaOCampo) {
  DatabasePtr db = Novo("a.mdb");
  TresVezes(*db, "SELECT * FROM TABELA_PRO WHERE N = 1");
  TresVezes(*db, "SELECT * FROM TABELA_PRO WHERE D = 'd1'");
  const std::string antes = Linhas(*db, "SELECT CODIGO FROM TABELA_PRO WHERE N = 1");
  db->Close();
  db = DBEngine().OpenDatabase(pasta.Arquivo("a.mdb"));
  EXPECT_EQ(db->IndicesAutomaticos(), (std::vector<Par>{{"TABELA_PRO", "N"}, {"TABELA_PRO", "D"}}));
  db->Execute("ALTER TABLE TABELA_PRO ALTER COLUMN N TEXT(5)", dbFailOnError);
  EXPECT_EQ(db->IndicesAutomaticos(), (std::vector<Par>{{"TABELA_PRO", "N"}, {"TABELA_PRO", "D"}}));
  EXPECT_EQ(Linhas(*db, "SELECT CODIGO FROM TABELA_PRO WHERE N = '1'"), antes);
  db->TableDefs().Item("TABELA_PRO")->Fields().Item("D")->SetName("E");
  EXPECT_EQ(db->IndicesAutomaticos(), (std::vector<Par>{{"TABELA_PRO", "N"}, {"TABELA_PRO", "E"}}));
  db->Execute("ALTER TABLE TABELA_PRO DROP COLUMN N", dbFailOnError);
  EXPECT_EQ(db->IndicesAutomaticos(), (std::vector<Par>{{"TABELA_PRO", "E"}}));
  db->Execute("DROP TABLE TABELA_PRO", dbFailOnError);
  EXPECT_TRUE(db->IndicesAutomaticos().empty());
}

// Another writer holding the file: the statements run without the index,
// which is built once the file is free.
TEST_F(IndicesAutomaticosMotor, TravaDeOutroNaoAtrapalha) {
  DatabasePtr db = Novo("a.mdb");
  sqlite3* outro = nullptr;
  ASSERT_EQ(sqlite3_open(pasta.Arquivo("a.mdb").c_str(), &outro), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(outro, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  const std::string esperado = Linhas(*db, "SELECT CODIGO FROM TABELA_PRO WHERE CEST = 'abc'");
  TresVezes(*db, "SELECT CODIGO FROM TABELA_PRO WHERE CEST = 'abc'");
  EXPECT_EQ(Linhas(*db, "SELECT CODIGO FROM TABELA_PRO WHERE CEST = 'abc'"), esperado);
  EXPECT_TRUE(db->IndicesAutomaticos().empty());
  sqlite3_exec(outro, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(outro);
  TresVezes(*db, "SELECT CODIGO FROM TABELA_PRO WHERE CEST = 'abc'");
  EXPECT_EQ(db->IndicesAutomaticos(), (std::vector<Par>{{"TABELA_PRO", "CEST"}}));
  EXPECT_EQ(Linhas(*db, "SELECT CODIGO FROM TABELA_PRO WHERE CEST = 'abc'"), esperado);
}

// SQLite's planner takes the hidden index for the conditions written for it,
// and for no other statement.
TEST_F(IndicesAutomaticosMotor, PlanoDoSqlite) {
  DatabasePtr db = Novo("a.mdb");
  TresVezes(*db, "SELECT * FROM TABELA_PRO WHERE CEST = 'abc'");
  TresVezes(*db, "SELECT COUNT(*) FROM TABELA_PRO WHERE LEFT(NCM, 2) = '85'");
  ASSERT_EQ(db->IndicesAutomaticos(),
            (std::vector<Par>{{"TABELA_PRO", "CEST"}, {"TABELA_PRO", "NCM"}}));
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(pasta.Arquivo("a.mdb").c_str(), &raw), SQLITE_OK);
  local::RegistrarFuncoesLocais(raw);
  auto plano = [&](const std::string& sql, bool indices) {
    std::vector<Token> t = SemEspacos(Analisar(sql));
    FiltrosDaInstrucao f = FiltrosIndexaveis(t);
    std::string alvo = Reescrever(
        ComIndicesAutomaticos(t, f.filtros, [&](const FiltroIndexavel&) { return indices; }));
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(raw, ("EXPLAIN QUERY PLAN " + alvo).c_str(), -1, &st, nullptr),
              SQLITE_OK)
        << alvo;
    std::string r;
    while (sqlite3_step(st) == SQLITE_ROW)
      r += reinterpret_cast<const char*>(sqlite3_column_text(st, 3)) + std::string(";");
    sqlite3_finalize(st);
    return r;
  };
  struct {
    const char* sql;
    bool indices;
    const char* indice;  // in the plan, or "" for none of the hidden ones
  } casos[] = {
      {"SELECT * FROM TABELA_PRO WHERE CEST = 'abc'", true, "_cv_a"},
      {"UPDATE TABELA_PRO SET V = 1 WHERE LEFT(NCM,2) = '85'", true, "_cv_a"},
      {"SELECT * FROM TABELA_PRO WHERE CEST = 'abc'", false, ""},
      {"SELECT * FROM TABELA_PRO WHERE CEST = 'abc' OR CEST = 'x'", true, ""},
      {"SELECT CEST, COUNT(*) FROM TABELA_PRO GROUP BY CEST", true, ""},
      {"SELECT * FROM TABELA_PRO WHERE CEST > 'a'", true, ""},
      {"SELECT CEST FROM TABELA_PRO WHERE CEST <> ''", true, ""},
      {"SELECT NCM FROM TABELA_PRO ORDER BY NCM", true, ""},
  };
  for (const auto& c : casos) {
    std::string p = plano(c.sql, c.indices);
    if (*c.indice)
      EXPECT_NE(p.find(c.indice), std::string::npos) << c.sql << ": " << p;
    else
      EXPECT_EQ(p.find("_cv_a"), std::string::npos) << c.sql << ": " << p;
  }
  sqlite3_close(raw);
}

}  // namespace
