// Opening, statements, recordsets and definitions of the embedded engine.
#include <gtest/gtest.h>

#include "engine/dao.h"
#include "tests/support/ajudas.h"
#include "tests/support/pasta_temporaria.h"

namespace {

using namespace dao;

using teste::NumeroDoErro;

// Exercises the embedded engine from SQL text to recordsets and table definitions. Each test gets
// a new, empty database that stays open in `db`; it runs statements through Execute, then reads
// the effect back through recordsets, definitions or the affected-row count. Failures are checked
// by error number, and what a failed statement leaves behind is checked by reading the table
// afterwards.
class BancoTeste : public ::testing::Test {
 protected:
  void SetUp() override {
    caminho = pasta.Arquivo("Dados.mdb");
    db = DBEngine().CreateDatabase(caminho, ";pwd=segredo");
  }
  teste::PastaTemporaria pasta;
  std::string caminho;
  DatabasePtr db;
};

TEST_F(BancoTeste, NucleoCriaInsereLeListaDefinicoes) {
  db->Execute(
      "CREATE TABLE TABELA_PRO (CODIGO LONG, NCM TEXT(10), CEST TEXT(7), PRECO CURRENCY, "
      "ATIVO YESNO, DATA DATETIME, OBS MEMO)",
      dbFailOnError);
  db->Execute(
      "INSERT INTO TABELA_PRO (CODIGO, NCM, CEST, PRECO, ATIVO, DATA) VALUES "
      "(1, '85171231', '2105301', 10.5, TRUE, #07/15/2026#)",
      dbFailOnError);
  db->Execute("INSERT INTO TABELA_PRO (CODIGO, NCM, CEST) VALUES (2, '8517', NULL)", dbFailOnError);
  EXPECT_EQ(db->RecordsAffected(), 1);
  // Both rows match, since '85171231' and '8517' share their first four characters. The second has
  // no PRECO, so NULL * 2 stays NULL, but the row still counts as affected.
  db->Execute("UPDATE TABELA_PRO SET PRECO = PRECO * 2 WHERE LEFT(NCM,4) = '8517'", dbFailOnError);
  EXPECT_EQ(db->RecordsAffected(), 2);

  RecordsetPtr rs = db->OpenRecordset("SELECT * FROM TABELA_PRO ORDER BY CODIGO", dbOpenSnapshot);
  ASSERT_EQ(rs->Eof(), 0);
  // RecordCount tells the rows visited so far, not the total: 1 right after opening, and 2 once
  // the loop has passed the last row.
  EXPECT_EQ(rs->RecordCount(), 1);
  EXPECT_EQ((*rs)["NCM"].ComoTexto(), "85171231");
  EXPECT_EQ((*rs)["PRECO"], Valor::Moeda(21));
  EXPECT_EQ((*rs)["ATIVO"], Valor::Flag(true));
  EXPECT_EQ((*rs)["DATA"].Tipo(), TipoValor::Data);
  // Dates are day numbers counted from 30 December 1899, so 15 July 2026 is 46218.
  EXPECT_DOUBLE_EQ((*rs)["DATA"].ComoDuplo(), 46218);
  rs->MoveNext();
  EXPECT_TRUE((*rs)["CEST"].EhNulo());
  rs->MoveNext();
  EXPECT_EQ(rs->Eof(), -1);
  EXPECT_EQ(rs->RecordCount(), 2);
  rs->MoveFirst();
  EXPECT_EQ((*rs)["CODIGO"].ComoInteiro(), 1);
  // A snapshot cannot be edited, even on a database opened for writing.
  EXPECT_EQ(NumeroDoErro([&] { rs->Edit(); }), 3027);

  // The lookup ignores letter case, but Name returns the spelling used in CREATE TABLE.
  TableDefPtr t = db->TableDefs().Item("tabela_pro");
  EXPECT_EQ(t->Name(), "TABELA_PRO");
  EXPECT_EQ(t->Connect(), "");
  // For text the size is the declared length, for the other types the width in bytes, and a memo
  // reports 0.
  struct Caso {
    const char* campo;
    int16_t tipo;
    int32_t tamanho;
  } casos[] = {{"CODIGO", dbLong, 4},    {"NCM", dbText, 10},     {"CEST", dbText, 7},
               {"PRECO", dbCurrency, 8}, {"ATIVO", dbBoolean, 1}, {"DATA", dbDate, 8},
               {"OBS", dbMemo, 0}};
  // An assertion, so the loop below never asks for a field index that does not exist.
  ASSERT_EQ(t->Fields().Count(), 7);
  for (size_t i = 0; i < std::size(casos); ++i) {
    FieldPtr f = t->Fields().Item(static_cast<int32_t>(i));
    EXPECT_EQ(f->Name(), casos[i].campo) << casos[i].campo;
    EXPECT_EQ(f->Type(), casos[i].tipo) << casos[i].campo;
    EXPECT_EQ(f->Size(), casos[i].tamanho) << casos[i].campo;
  }
  EXPECT_EQ(NumeroDoErro([&] { db->TableDefs().Item("NADA"); }), 3265);

  // Expressions: dates of the dialect functions stay dates; & is null-safe
  // and writes numbers and dates in the regional form.
  RecordsetPtr ex = db->OpenRecordset(
      "SELECT CVDATE('15/07/2026') AS D, NULL & 'a' AS C, NULL & NULL AS N, 1.5 & '|' & "
      "CVDATE('15/07/2026') AS T, "
      "7 / 2 AS Q FROM TABELA_PRO WHERE CODIGO = 1",
      dbOpenSnapshot);
  EXPECT_EQ(ex->Fields().Item("D")->Value(), Valor::Data(46218));
  EXPECT_EQ(ex->Fields().Item("C")->Value(), Valor("a"));
  EXPECT_TRUE(ex->Fields().Item("N")->Value().EhNulo());
  // The regional form has a decimal comma and the day first: 1.5 becomes "1,5".
  EXPECT_EQ(ex->Fields().Item("T")->Value(), Valor("1,5|15/07/2026"));
  // The / operator divides as real numbers even between integers, so 7 / 2 gives 3.5 and not 3.
  EXPECT_EQ(ex->Fields().Item("Q")->Value(), Valor(3.5));
}

// Inside a transaction a failing statement leaves nothing and the
// transaction goes on: a one-row INSERT of literals (checked against either
// unique index, or refused by NOT NULL), an UPDATE of many rows.
TEST_F(BancoTeste, InstrucaoQueFalhaNumaTransacaoNaoDeixaNada) {
  db->Execute(
      "CREATE TABLE T (ID COUNTER, CODIGO LONG NOT NULL, NOME TEXT(20), "
      "CONSTRAINT PK_T PRIMARY KEY (CODIGO))");
  db->Execute("CREATE UNIQUE INDEX IX_NOME ON T (NOME)");
  db->Execute("INSERT INTO T (CODIGO, NOME) VALUES (1, 'um')");
  db->BeginTrans();
  db->Execute("INSERT INTO T (CODIGO, NOME) VALUES (2, 'dois')");
  EXPECT_EQ(NumeroDoErro([&] { db->Execute("INSERT INTO T (CODIGO, NOME) VALUES (3, 'um')"); }),
            3022);
  EXPECT_EQ(NumeroDoErro([&] { db->Execute("INSERT INTO T (CODIGO, NOME) VALUES (2, 'tres')"); }),
            3022);
  EXPECT_EQ(NumeroDoErro([&] { db->Execute("INSERT INTO T (CODIGO, NOME) VALUES (NULL, 'x')"); }),
            3314);
  EXPECT_EQ(NumeroDoErro([&] { db->Execute("UPDATE T SET NOME = 'mesmo'"); }), 3022);
  // A dialect function that fails on a later row than the first changed.
  EXPECT_EQ(NumeroDoErro([&] { db->Execute("UPDATE T SET NOME = NOME & CInt(CODIGO * 20000)"); }),
            6);
  EXPECT_EQ(NumeroDoErro([&] {
              db->Execute("INSERT INTO T (CODIGO, NOME) SELECT CODIGO + 10, 'um' FROM T");
            }),
            3022);
  db->Execute("INSERT INTO T (CODIGO, NOME) VALUES (4, 'quatro')");
  db->CommitTrans();
  RecordsetPtr rs = db->OpenRecordset("SELECT * FROM T ORDER BY CODIGO", dbOpenSnapshot);
  std::string visto;
  for (; !rs->Eof(); rs->MoveNext())
    visto += (*rs)["ID"].ComoTexto() + ":" + (*rs)["CODIGO"].ComoTexto() + ":" +
             (*rs)["NOME"].ComoTexto() + " ";
  EXPECT_EQ(visto, "1:1:um 2:2:dois 3:4:quatro ");
  db->VerificarIntegridade(true);
}

// A transaction inside another: its rollback takes back only what it did,
// and the outer commit keeps the rest.
TEST_F(BancoTeste, TransacaoAninhadaDesfeitaGuardaSoADeFora) {
  db->Execute("CREATE TABLE T (CODIGO LONG, NOME TEXT(20))");
  db->BeginTrans();
  db->Execute("INSERT INTO T (CODIGO, NOME) VALUES (1, 'fora')");
  db->BeginTrans();
  db->Execute("INSERT INTO T (CODIGO, NOME) VALUES (2, 'dentro')");
  db->Execute("UPDATE T SET NOME = 'mudado' WHERE CODIGO = 1");
  db->Rollback();
  db->CommitTrans();
  EXPECT_EQ(NumeroDoErro([&] { db->CommitTrans(); }), 3034);
  db->Close();
  db = DBEngine().OpenDatabase(caminho, 0, 0, ";pwd=segredo");
  RecordsetPtr rs = db->OpenRecordset("SELECT * FROM T ORDER BY CODIGO", dbOpenSnapshot);
  std::string visto;
  for (; !rs->Eof(); rs->MoveNext())
    visto += (*rs)["CODIGO"].ComoTexto() + ":" + (*rs)["NOME"].ComoTexto() + " ";
  EXPECT_EQ(visto, "1:fora ");
}

TEST_F(BancoTeste, DynasetEditaAdicionaEApaga) {
  db->Execute("CREATE TABLE T (ID COUNTER, NOME TEXT(20))");
  db->Execute("INSERT INTO T (NOME) VALUES ('a')");
  db->Execute("INSERT INTO T (NOME) VALUES ('b')");
  // The row holds 'a' and the filter asks for 'A', so finding it shows that text comparison
  // ignores case.
  RecordsetPtr rs =
      db->OpenRecordset("SELECT * FROM T WHERE NOME = 'A'", dbOpenDynaset, dbSeeChanges);
  ASSERT_EQ(rs->Eof(), 0);
  rs->Edit();
  EXPECT_EQ(rs->EditMode(), dbEditInProgress);
  rs->Fields().Item("NOME")->SetValue(Valor("z"));
  rs->Update();
  // After Update the edited row is still the current one, although 'z' no longer matches the
  // filter.
  EXPECT_EQ((*rs)["NOME"].ComoTexto(), "z");
  rs->AddNew();
  rs->Fields().Item("NOME")->SetValue(Valor("c"));
  rs->Update();
  rs->Close();
  RecordsetPtr todos = db->OpenRecordset("SELECT ID, NOME FROM T ORDER BY ID", dbOpenDynaset);
  std::string nomes;
  for (; !todos->Eof(); todos->MoveNext()) nomes += (*todos)["NOME"].ComoTexto();
  // Ordered by ID: the edited row is 1, b is 2, and the row added through the recordset got 3.
  EXPECT_EQ(nomes, "zbc");
  todos->MoveFirst();
  todos->Delete();
  // Delete does not advance: the position stays on the deleted row until MoveNext goes to b.
  todos->MoveNext();
  EXPECT_EQ((*todos)["NOME"].ComoTexto(), "b");
}

TEST_F(BancoTeste, SenhaErradaArquivoAusente) {
  db->Close();
  EXPECT_EQ(NumeroDoErro([&] { DBEngine().OpenDatabase(caminho, 0, 0, ";pwd=outra"); }), 3031);
  EXPECT_EQ(NumeroDoErro(
                [&] { DBEngine().OpenDatabase(pasta.Arquivo("nada.mdb"), 0, 0, ";pwd=segredo"); }),
            3024);
  DatabasePtr d = DBEngine().OpenDatabase(caminho, 0, 0, ";pwd=segredo");
  // A new database lists no tables at all, so any table the engine keeps for its own use must not
  // show up here.
  EXPECT_EQ(d->TableDefs().Count(), 0);
}

}  // namespace
