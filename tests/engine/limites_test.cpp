// Statements at the edges of what the engine reads: deep nesting and numbers
// too long for their fields end with an engine error, never a crash. Each
// case was once found by the fuzz targets of fuzz/.
#include <gtest/gtest.h>

#include <string>

#include "engine/dao.h"
#include "engine/sql/lexico.h"
#include "tests/support/ajudas.h"
#include "tests/support/pasta_temporaria.h"

namespace {

using namespace dao;
using teste::NumeroDoErro;

std::string Repetir(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

class Limites : public ::testing::Test {
 protected:
  void SetUp() override {
    db = DBEngine().CreateDatabase(pasta.Arquivo("limites.mdb"), "");
    db->Execute("CREATE TABLE T (A TEXT(20), D DATETIME)");
    db->Execute("INSERT INTO T VALUES ('um', #01/02/2026#)");
  }
  void TearDown() override { db->Close(); }

  // The first field of the one row of `sql`, as text.
  std::string Valor(const std::string& sql) {
    RecordsetPtr rs = db->OpenRecordset(sql, dbOpenSnapshot);
    std::string v = rs->Fields().Item(0)->Value().ComoTexto();
    rs->Close();
    return v;
  }

  teste::PastaTemporaria pasta;
  DatabasePtr db;
};

TEST_F(Limites, ParentesesAninhados) {
  const int n = local::kProfundidadeMaxima;
  EXPECT_EQ(Valor("SELECT " + Repetir("(", 30) + "1 + 1" + Repetir(")", 30) + " FROM T"), "2");
  EXPECT_EQ(Valor("SELECT " + Repetir("IIF(", 12) + "1" + Repetir(", 2, 3)", 12) + " FROM T"), "2");
  // Below the engine's limit SQLite's parser may refuse a deep statement
  // itself: an engine error all the same.
  EXPECT_NE(
      NumeroDoErro([&] {
        Valor("SELECT " + Repetir("IIF(", n - 1) + "1" + Repetir(", 2, 3)", n - 1) + " FROM T");
      }),
      0);
  // Past the limit, and far past it (where the rewrite used to run out of
  // stack), whether the parentheses close or not, in every kind of statement.
  for (int profundidade : {n + 1, 5000, 100000}) {
    const std::string abre = Repetir("(", profundidade);
    const std::string fecha = Repetir(")", profundidade);
    for (const std::string& sql : {"SELECT " + abre + "1" + fecha + " FROM T", "SELECT " + abre,
                                   "UPDATE T SET A = " + abre + "'x'" + fecha,
                                   "DELETE FROM T WHERE " + abre + "1=1" + fecha})
      EXPECT_EQ(NumeroDoErro([&] { db->Execute(sql); }), 3360)
          << profundidade << " " << sql.substr(0, 20);
  }
  EXPECT_EQ(Valor("SELECT A FROM T"), "um") << "nothing changed";
}

TEST_F(Limites, NumerosLongosEmDatas) {
  // Each part of a date literal has at most four digits; longer runs used to
  // overflow while being read.
  for (const char* sql :
       {"SELECT #21474836488/1/1# FROM T", "SELECT #1/92233720368547758/2026# FROM T",
        "SELECT #01/02/2026 99999999999:00# FROM T", "UPDATE T SET D = #1/1/99999999999999999999#"})
    EXPECT_NE(NumeroDoErro([&] { db->Execute(sql); }), 0) << sql;
  EXPECT_EQ(Valor("SELECT FORMAT(#15/07/2026#, 'dd/mm/yyyy') FROM T"), "15/07/2026");
}

}  // namespace
