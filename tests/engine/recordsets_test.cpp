// Recordsets: moving, counting, Seek on table-type recordsets, and the
// atomicity of statements.
#include <gtest/gtest.h>

#include "engine/dao.h"
#include "tests/support/ajudas.h"
#include "tests/support/pasta_temporaria.h"

namespace {

using namespace dao;

using teste::NumeroDoErro;

class Recordsets : public ::testing::Test {
 protected:
  void SetUp() override {
    db = DBEngine().CreateDatabase(pasta.Arquivo("R.mdb"), "");
    db->Execute("CREATE TABLE TABELA_PRO (CODIGO LONG, NCM TEXT(10), CEST TEXT(7), PRECO DOUBLE)");
    db->Execute("CREATE UNIQUE INDEX PrimaryKey ON TABELA_PRO (CODIGO) WITH PRIMARY");
    db->Execute("CREATE INDEX IX_PAR ON TABELA_PRO (NCM, CEST)");
    db->BeginTrans();
    for (int i = 1; i <= 50; ++i)
      db->Execute("INSERT INTO TABELA_PRO VALUES (" + std::to_string(i) + ", '85" +
                  std::to_string(i % 5) + "', 'c" + std::to_string(i % 3) + "', " +
                  std::to_string(i) + ")");
    db->Execute("INSERT INTO TABELA_PRO (CODIGO, NCM) VALUES (53, '853')");
    db->CommitTrans();
  }
  teste::PastaTemporaria pasta;
  DatabasePtr db;
};

// A forward-only recordset keeps no rows; moving back re-runs its statement.
TEST_F(Recordsets, ContagemVisitadaEVoltasAoInicio) {
  for (int32_t tipo : {dbOpenSnapshot, dbOpenDynaset, dbOpenForwardOnly}) {
    RecordsetPtr rs = db->OpenRecordset(
        "SELECT NCM, CEST, COUNT(CODIGO) AS QUANTOS FROM TABELA_PRO WHERE NOT ISNULL(CEST) AND "
        "CEST <> '' "
        "GROUP BY NCM, CEST",
        tipo);
    EXPECT_EQ(rs->RecordCount(), 1) << tipo;
    EXPECT_EQ(rs->Bof(), 0) << tipo;
    int linhas = 0;
    for (int volta = 0; volta < 247; ++volta) {
      rs->MoveFirst();
      linhas = 0;
      for (; !rs->Eof(); rs->MoveNext()) ++linhas;
    }
    EXPECT_EQ(linhas, 15) << tipo;
    EXPECT_EQ(rs->RecordCount(), 15) << tipo;
    EXPECT_EQ(NumeroDoErro([&] { rs->MoveNext(); }), 3021) << tipo;
    EXPECT_EQ(NumeroDoErro([&] { (*rs)["NCM"]; }), 3021) << tipo;
    rs->MoveLast();
    EXPECT_EQ((*rs)["NCM"].ComoTexto(), "854") << tipo;
    rs->MovePrevious();
    EXPECT_EQ((*rs)["CEST"].ComoTexto(), "c1") << tipo;
    EXPECT_EQ(rs->Fields().Item("QUANTOS")->Type(), dbLong) << tipo;
    EXPECT_EQ(rs->Fields().Item(0)->Type(), dbText) << tipo;
    EXPECT_EQ(NumeroDoErro([&] { rs->Fields().Item("NADA"); }), 3265) << tipo;
    EXPECT_EQ(NumeroDoErro([&] { rs->Fields().Item(3); }), 3265) << tipo;
    // A grouped dynaset is read-only.
    EXPECT_EQ(NumeroDoErro([&] { rs->Edit(); }), 3027) << tipo;
  }
  RecordsetPtr vazio =
      db->OpenRecordset("SELECT * FROM TABELA_PRO WHERE CODIGO < 0", dbOpenSnapshot);
  EXPECT_EQ(vazio->Eof(), -1);
  EXPECT_EQ(vazio->Bof(), -1);
  EXPECT_EQ(vazio->RecordCount(), 0);
  EXPECT_EQ(NumeroDoErro([&] { vazio->MoveFirst(); }), 3021);
}

TEST_F(Recordsets, SeekPorIndiceDeUmAVariasChaves) {
  RecordsetPtr rs = db->OpenRecordset("TABELA_PRO", dbOpenTable);
  EXPECT_EQ(rs->RecordCount(), 51);
  EXPECT_EQ(NumeroDoErro([&] { rs->Seek("=", {Valor(1)}); }), 3019);
  EXPECT_EQ(NumeroDoErro([&] { rs->SetIndex("NADA"); }), 3800);
  rs->SetIndex("PrimaryKey");
  EXPECT_EQ(rs->Index(), "PrimaryKey");
  struct Caso {
    const char* indice;
    std::vector<Valor> chaves;
    int16_t achou;
    int64_t codigo;
  } casos[] = {
      {"PrimaryKey", {Valor(17)}, -1, 17},
      {"PrimaryKey", {Valor("23")}, -1, 23},
      {"PrimaryKey", {Valor(99)}, 0, 0},
      {"IX_PAR", {Valor("852"), Valor("C1")}, -1, 7},  // text keys ignore case
      {"IX_PAR", {Valor("852")}, -1, 12},              // the first of the index order: CEST c0
      {"IX_PAR", {Valor("852"), Valor("c9")}, 0, 0},
      {"IX_PAR", {Valor("853"), Valor()}, -1, 53},  // a null key finds the null field
  };
  for (const Caso& c : casos) {
    rs->SetIndex(c.indice);
    rs->Seek("=", c.chaves);
    EXPECT_EQ(rs->NoMatch(), c.achou ? 0 : -1) << c.indice << " " << c.codigo;
    if (c.achou) {
      EXPECT_EQ((*rs)["CODIGO"].ComoInteiro(), c.codigo) << c.indice;
    }
  }
  rs->SetIndex("IX_PAR");
  rs->Seek("=", {Valor("851"), Valor("c1")});
  rs->MoveNext();  // next in the index's order
  EXPECT_EQ((*rs)["NCM"].ComoTexto(), "851");
  EXPECT_EQ((*rs)["CEST"].ComoTexto(), "c1");
  EXPECT_EQ(NumeroDoErro([&] { rs->Seek("=", {1, 2, 3}); }), 3001);
  rs->Seek("=", {Valor("850"), Valor("c0")});
  rs->Edit();
  rs->Fields().Item("PRECO")->SetValue(Valor(0.5));
  rs->Update();
  RecordsetPtr conf =
      db->OpenRecordset("SELECT PRECO FROM TABELA_PRO WHERE CODIGO = 15", dbOpenSnapshot);
  EXPECT_DOUBLE_EQ(conf->Fields().Item(0)->Value().ComoDuplo(), 0.5);
}

TEST_F(Recordsets, ComandoQueFalhaNoMeioNaoMudaNada) {
  // The statement fails on a row halfway (a duplicate key), in and out of a
  // transaction; no row changes either way.
  for (bool transacao : {false, true}) {
    if (transacao) db->BeginTrans();
    EXPECT_EQ(NumeroDoErro([&] {
                db->Execute(
                    "UPDATE TABELA_PRO SET CODIGO = IIF(CODIGO = 30, 31, CODIGO + 100), NCM = 'x'",
                    dbFailOnError);
              }),
              3022)
        << transacao;
    if (transacao) db->CommitTrans();
    RecordsetPtr rs = db->OpenRecordset(
        "SELECT COUNT(*) FROM TABELA_PRO WHERE NCM = 'x' OR CODIGO > 100", dbOpenSnapshot);
    EXPECT_EQ(rs->Fields().Item(0)->Value().ComoInteiro(), 0) << transacao;
  }
  // A failing dialect function halfway through.
  db->Execute("UPDATE TABELA_PRO SET NCM = 'abc' WHERE CODIGO = 25");
  EXPECT_NE(
      NumeroDoErro([&] { db->Execute("UPDATE TABELA_PRO SET PRECO = CDBL(NCM)", dbFailOnError); }),
      0);
  RecordsetPtr rs = db->OpenRecordset("SELECT SUM(PRECO) FROM TABELA_PRO", dbOpenSnapshot);
  EXPECT_DOUBLE_EQ(rs->Fields().Item(0)->Value().ComoDuplo(), 1275);  // the row 53 has no price
  db->Execute("UPDATE TABELA_PRO SET PRECO = 1 WHERE CODIGO > 45 AND CODIGO <= 50", dbFailOnError);
  EXPECT_EQ(db->RecordsAffected(), 5);
}

TEST_F(Recordsets, EdicaoDeSnapshotERegrasDeEdicao) {
  RecordsetPtr snap = db->OpenRecordset("SELECT * FROM TABELA_PRO", dbOpenSnapshot);
  EXPECT_EQ(NumeroDoErro([&] { snap->Edit(); }), 3027);
  EXPECT_EQ(NumeroDoErro([&] { snap->AddNew(); }), 3027);
  EXPECT_EQ(NumeroDoErro([&] { snap->Delete(); }), 3027);
  RecordsetPtr dyn = db->OpenRecordset("SELECT * FROM TABELA_PRO WHERE CODIGO <= 2", dbOpenDynaset);
  EXPECT_EQ(NumeroDoErro([&] { dyn->Fields().Item("NCM")->SetValue(Valor("x")); }), 3020);
  EXPECT_EQ(NumeroDoErro([&] { dyn->Update(); }), 3020);
  dyn->Edit();
  EXPECT_EQ(NumeroDoErro([&] { dyn->Fields().Item("NCM")->SetValue(Valor("12345678901")); }), 3163);
  dyn->Fields().Item("CODIGO")->SetValue(Valor(2));
  EXPECT_EQ(NumeroDoErro([&] { dyn->Update(); }), 3022);
  dyn->CancelUpdate();
  EXPECT_EQ(dyn->EditMode(), dbEditNone);
  EXPECT_EQ((*dyn)["CODIGO"].ComoInteiro(), 1);
  dyn->AddNew();
  dyn->Fields().Item("CODIGO")->SetValue(Valor(51));
  dyn->Fields().Item("PRECO")->SetValue(Valor("2,5"));
  dyn->Update();
  db->Execute("ALTER TABLE TABELA_PRO ADD COLUMN DATA DATETIME");
  RecordsetPtr tab = db->OpenRecordset("TABELA_PRO");
  tab->Edit();
  tab->Fields().Item("DATA")->SetValue(Valor("03/02/2026"));  // 3 February
  tab->Update();
  EXPECT_EQ((*tab)["DATA"], Valor::Data(46056));
  RecordsetPtr conf =
      db->OpenRecordset("SELECT PRECO FROM TABELA_PRO WHERE CODIGO = 51", dbOpenSnapshot);
  EXPECT_DOUBLE_EQ(conf->Fields().Item(0)->Value().ComoDuplo(), 2.5);
}

// The current row reads what the statement gave when the row became current,
// whatever later statements write, and whatever column is read first; the
// same after moving back through the kept rows and after an edit.
TEST_F(Recordsets, LinhaAtualLidaDepoisDeOutrasEscritas) {
  for (int32_t tipo : {dbOpenSnapshot, dbOpenDynaset, dbOpenForwardOnly}) {
    SCOPED_TRACE(tipo);
    RecordsetPtr rs = db->OpenRecordset(
        "SELECT CODIGO, NCM, PRECO * 2 AS DOBRO FROM TABELA_PRO WHERE CODIGO <= 3 "
        "ORDER BY CODIGO",
        tipo);
    rs->MoveNext();
    db->Execute("UPDATE TABELA_PRO SET NCM = 'mudou', PRECO = 0 WHERE CODIGO = 2");
    db->Execute("DELETE FROM TABELA_PRO WHERE CODIGO = 3");
    EXPECT_EQ((*rs)["DOBRO"].ComoDuplo(), 4);
    EXPECT_EQ((*rs)["ncm"].ComoTexto(), "852");
    EXPECT_EQ(rs->Fields().Item(0)->Value().ComoDuplo(), 2);
    EXPECT_EQ(rs->Fields().Item("TABELA_PRO.NCM")->Value().ComoTexto(), "852");
    if (tipo != dbOpenForwardOnly) {
      rs->MovePrevious();
      EXPECT_EQ((*rs)["NCM"].ComoTexto(), "851");
      rs->MoveNext();
      EXPECT_EQ((*rs)["DOBRO"].ComoDuplo(), 4);
    }
    db->Execute("INSERT INTO TABELA_PRO VALUES (3, '853', 'c0', 3)");
    db->Execute("UPDATE TABELA_PRO SET NCM = '852', PRECO = 2 WHERE CODIGO = 2");
  }
  // An edit through a dynaset keeps the columns it does not change.
  RecordsetPtr rs = db->OpenRecordset("SELECT * FROM TABELA_PRO WHERE CODIGO = 4", dbOpenDynaset);
  (*rs)["PRECO"];
  rs->Edit();
  rs->Fields().Item("CEST")->SetValue(Valor("zz"));
  rs->Update();
  EXPECT_EQ((*rs)["NCM"].ComoTexto(), "854");
  EXPECT_EQ((*rs)["CEST"].ComoTexto(), "zz");
  EXPECT_EQ((*rs)["PRECO"].ComoDuplo(), 4);
}

}  // namespace
