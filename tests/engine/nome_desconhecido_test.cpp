// A bracketed name that is no field is an unknown name, as the bare name is:
// never read as a text literal (which would write 'NOMEE' into a field, or
// make a WHERE true for every row).
#include <gtest/gtest.h>

#include <string>

#include "engine/dao.h"
#include "tests/support/ajudas.h"
#include "tests/support/pasta_temporaria.h"

namespace {

using namespace dao;

using teste::NumeroDoErro;

class NomeDesconhecido : public ::testing::Test {
 protected:
  void SetUp() override {
    db = DBEngine().CreateDatabase(pasta.Arquivo("n.mdb"), "");
    db->Execute("CREATE TABLE T (NOME TEXT(20), N LONG)");
    db->Execute("INSERT INTO T VALUES ('NOMEE', 1)");
    db->Execute("INSERT INTO T VALUES ('outro', 2)");
  }
  std::string Linhas() {
    RecordsetPtr rs = db->OpenRecordset("SELECT NOME, N FROM T ORDER BY N", dbOpenSnapshot);
    std::string r;
    for (; !rs->Eof(); rs->MoveNext())
      r += rs->Fields().Item(0)->Value().ComoTexto() + "/" +
           rs->Fields().Item(1)->Value().ComoTexto() + ";";
    return r;
  }
  teste::PastaTemporaria pasta;
  DatabasePtr db;
};

TEST_F(NomeDesconhecido, ColcheteEhNomeComoONomeNu) {
  struct Caso {
    const char* onde;
    const char* sql;  // {} stands for the unknown name
    bool consulta;
  } casos[] = {
      {"SELECT list", "SELECT {} FROM T", true},
      {"SELECT WHERE", "SELECT NOME FROM T WHERE {} = 'NOMEE'", true},
      {"ORDER BY", "SELECT NOME FROM T ORDER BY {}", true},
      {"UPDATE SET", "UPDATE T SET NOME = {}", false},
      {"UPDATE WHERE", "UPDATE T SET N = 9 WHERE {} = 'NOMEE'", false},
      {"DELETE WHERE", "DELETE FROM T WHERE {} = 'NOMEE'", false},
      {"INSERT VALUES", "INSERT INTO T (NOME, N) VALUES ({}, 3)", false},
      {"INSERT SELECT", "INSERT INTO T (NOME, N) SELECT {}, 3 FROM T", false},
  };
  const std::string antes = Linhas();
  for (const Caso& c : casos) {
    for (const char* nome : {"NOMEE", "[NOMEE]"}) {
      std::string sql = c.sql;
      sql.replace(sql.find("{}"), 2, nome);
      SCOPED_TRACE(std::string(c.onde) + ": " + sql);
      int erro = NumeroDoErro([&] {
        if (c.consulta)
          db->OpenRecordset(sql, dbOpenSnapshot);
        else
          db->Execute(sql, dbFailOnError);
      });
      EXPECT_EQ(erro, 3061);
      EXPECT_EQ(Linhas(), antes);
    }
  }
}

TEST_F(NomeDesconhecido, DefinicaoComColcheteNaoViraTexto) {
  // An index or a default on a name that is no field is refused; SQLite's
  // fallback would index the constant 'NOMEE', or take it as the default.
  for (const char* sql : {"CREATE INDEX I ON T ([NOMEE])", "CREATE INDEX I ON T (NOME, [NOMEE])"}) {
    SCOPED_TRACE(sql);
    EXPECT_NE(NumeroDoErro([&] { db->Execute(sql); }), 0);
    EXPECT_EQ(NumeroDoErro([&] { db->TableDefs().Item("T")->Indexes().Item("I"); }), 3265);
  }
  EXPECT_NE(NumeroDoErro([&] { db->Execute("CREATE TABLE U (A TEXT(10) DEFAULT [NOMEE])"); }), 0);
  EXPECT_EQ(NumeroDoErro([&] { db->TableDefs().Item("U"); }), 3265);
  EXPECT_NE(
      NumeroDoErro([&] { db->Execute("ALTER TABLE T ADD COLUMN C TEXT(10) DEFAULT [NOMEE]"); }), 0);
  EXPECT_EQ(NumeroDoErro([&] { db->TableDefs().Item("T")->Fields().Item("C"); }), 3265);
}

}  // namespace
