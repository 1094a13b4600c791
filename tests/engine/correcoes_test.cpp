// Recordsets see their own edits: the rows they keep are the rows written.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/dao.h"
#include "tests/support/ajudas.h"
#include "tests/support/pasta_temporaria.h"

namespace {

using namespace dao;

using teste::NumeroDoErro;

// One way of opening the same table: nome only labels failures, origem and tipo go to
// OpenRecordset.
struct Abertura {
  const char* nome;
  const char* origem;
  int32_t tipo;
};

const std::vector<Abertura> kAberturas = {
    {"dynaset on the table name", "TABELA_X", dbOpenDynaset},
    {"dynaset on a SELECT", "SELECT * FROM TABELA_X", dbOpenDynaset},
    {"table-type", "TABELA_X", dbOpenTable},
};

class RegistroVeSuasEdicoes : public ::testing::Test {
 protected:
  // A fresh file for each way of opening.
  void Base() {
    // The counter gives 1.mdb, 2.mdb and so on, so one test can call Base repeatedly in the same
    // folder without meeting an earlier file.
    std::string arquivo = std::to_string(++bases);
    arquivo += ".mdb";
    db = DBEngine().CreateDatabase(pasta.Arquivo(arquivo), "");
    db->Execute("CREATE TABLE TABELA_X (CODIGO LONG, NOME TEXT(20), PRECO DOUBLE)");
    db->Execute("CREATE UNIQUE INDEX PrimaryKey ON TABELA_X (CODIGO) WITH PRIMARY");
    for (const char* linha : {"1, 'n1', 1", "2, 'n2', 2", "3, 'n3', 3"})
      db->Execute(std::string("INSERT INTO TABELA_X VALUES (") + linha + ")");
  }
  // The names of the rows in the recordset's order, from its first row.
  static std::string Nomes(Recordset& rs) {
    // Walking the rows moves the recordset and leaves it at Eof, so a caller that needs a current
    // row afterwards must move to one first.
    std::string r;
    rs.MoveFirst();
    for (; !rs.Eof(); rs.MoveNext()) {
      if (!r.empty()) r += ',';
      r += rs["NOME"].ComoTexto();
    }
    return r;
  }
  // Declared before db on purpose of order: members are destroyed in reverse, so db is released
  // before its folder.
  teste::PastaTemporaria pasta;
  int bases = 0;
  DatabasePtr db;
};

TEST_F(RegistroVeSuasEdicoes, ValoresAntigosDepoisDeUpdateEMoveFirst) {
  for (const Abertura& a : kAberturas) {
    // The edits must show both when only the first row has been visited and when every row was
    // read beforehand.
    for (bool lidoAteOFim : {false, true}) {
      SCOPED_TRACE(lidoAteOFim ? "read to the end first" : "first row only");
      Base();
      RecordsetPtr rs = db->OpenRecordset(a.origem, a.tipo);
      if (lidoAteOFim) rs->MoveLast();
      rs->MoveFirst();
      rs->Edit();
      rs->Fields().Item("NOME")->SetValue(Valor("primeiro"));
      rs->Update();
      // Update leaves the edited row current, so the new name can be read without moving.
      EXPECT_EQ((*rs)["NOME"].ComoTexto(), "primeiro") << a.nome;
      rs->MoveNext();
      rs->Edit();
      rs->Fields().Item("PRECO")->SetValue(Valor(20.5));
      rs->Update();
      // Going back to a row already visited must give the written name, not the one first read.
      rs->MoveFirst();
      EXPECT_EQ((*rs)["NOME"].ComoTexto(), "primeiro") << a.nome;
      rs->MoveNext();
      EXPECT_DOUBLE_EQ((*rs)["PRECO"].ComoDuplo(), 20.5) << a.nome;
      EXPECT_EQ(Nomes(*rs), "primeiro,n2,n3") << a.nome;
      EXPECT_EQ(rs->RecordCount(), 3) << a.nome;
    }
  }
}

TEST_F(RegistroVeSuasEdicoes, RegistroAcrescentadoContaEApareceNoFim) {
  for (const Abertura& a : kAberturas) {
    Base();
    RecordsetPtr rs = db->OpenRecordset(a.origem, a.tipo);
    // RecordCount covers the rows reached so far; going to the last one makes it the full 3 before
    // it is noted.
    rs->MoveLast();
    int32_t antes = rs->RecordCount();
    rs->AddNew();
    // Key 0 sorts before 1, 2 and 3, yet the row is expected last: added rows join the end of the
    // recordset, whatever their key.
    rs->Fields().Item("CODIGO")->SetValue(Valor(0));
    rs->Fields().Item("NOME")->SetValue(Valor("novo"));
    rs->Update();
    EXPECT_EQ(rs->RecordCount(), antes + 1) << a.nome;
    rs->MoveLast();
    EXPECT_EQ((*rs)["NOME"].ComoTexto(), "novo") << a.nome;
    EXPECT_EQ(Nomes(*rs), "n1,n2,n3,novo") << a.nome;
    EXPECT_EQ(rs->RecordCount(), 4) << a.nome;
    // A second one, added before the end was ever reached again.
    rs->MoveFirst();
    // Added from the first row this time: where the recordset stands must not change where the new
    // row goes or that it is counted.
    rs->AddNew();
    rs->Fields().Item("CODIGO")->SetValue(Valor(9));
    rs->Fields().Item("NOME")->SetValue(Valor("outro"));
    rs->Update();
    EXPECT_EQ(rs->RecordCount(), 5) << a.nome;
    EXPECT_EQ(Nomes(*rs), "n1,n2,n3,novo,outro") << a.nome;
  }
}

TEST_F(RegistroVeSuasEdicoes, RegistroApagadoLeComoApagado) {
  for (const Abertura& a : kAberturas) {
    Base();
    RecordsetPtr rs = db->OpenRecordset(a.origem, a.tipo);
    rs->MoveLast();
    rs->MoveFirst();
    rs->MoveNext();
    rs->Delete();
    // After Delete the recordset still stands on the deleted row n2, and reading a field either
    // way raises 3167 until it moves.
    EXPECT_EQ(NumeroDoErro([&] { (*rs)["NOME"]; }), 3167) << a.nome;
    EXPECT_EQ(NumeroDoErro([&] { rs->Fields().Item("PRECO")->Value(); }), 3167) << a.nome;
    EXPECT_EQ(rs->RecordCount(), 2) << a.nome;
    // From the deleted row, MoveNext goes to the next one left, n3, without skipping it.
    rs->MoveNext();
    EXPECT_EQ((*rs)["NOME"].ComoTexto(), "n3") << a.nome;
    EXPECT_EQ(Nomes(*rs), "n1,n3") << a.nome;
    // Deleting the last row leaves the recordset past its end on MoveNext.
    rs->MoveLast();
    rs->Delete();
    rs->MoveNext();
    // Eof answers as DAO booleans do, -1 for true and 0 for false.
    EXPECT_EQ(rs->Eof(), -1) << a.nome;
    EXPECT_EQ(Nomes(*rs), "n1") << a.nome;
  }
}

// Text given in SQL for a date or numeric column is stored as the value it
// reads as: dates day first, numbers with the decimal comma.
TEST(TextoEmColunaDeData, GravadoComoDataOuNumero) {
  teste::PastaTemporaria pasta;
  DatabasePtr db = DBEngine().CreateDatabase(pasta.Arquivo("T.mdb"), "");
  db->Execute("CREATE TABLE T (ID LONG, DATA DATETIME, PRECO DOUBLE, QTD LONG, NOME TEXT(20))");
  // One statement, the ID of the row it touches, and what that row's four other columns must then
  // hold.
  struct Caso {
    const char* sql;
    int id;
    Valor data, preco, qtd, nome;
  };
  // A Valor built without arguments is the null expected in columns the statement leaves unset.
  const Valor nulo;
  // The order matters: the two UPDATE cases work on rows 5 and 1, inserted by earlier cases. Dates
  // are day counts, so 18/12/2026 is 46374, and 03/02/2026 10:30 is 3 February, 46056, plus
  // 10.5/24 of a day. '1.234,00' reads as 1234. Text that reads as neither date nor number, such
  // as 'amanhã', stays text, and a text column keeps '18/12/2026' as written.
  const std::vector<Caso> casos = {
      {"INSERT INTO T (ID, DATA) VALUES (1, '18/12/2026')", 1, Valor::Data(46374), nulo, nulo,
       nulo},
      {"INSERT INTO [T] ([ID], [DATA], PRECO, QTD) VALUES (2, '03/02/2026 10:30', '12,5', "
       "'1.234,00')",
       2, Valor::Data(46056 + 10.5 / 24), Valor(12.5), Valor(1234), nulo},
      {"INSERT INTO T VALUES (3, '2026-12-18', '-3', 7, '18/12/2026')", 3, Valor::Data(46374),
       Valor(-3.0), Valor(7), Valor("18/12/2026")},
      {"INSERT INTO T (ID, DATA, PRECO) VALUES (4, 'amanhã', 'caro')", 4, Valor("amanhã"),
       Valor("caro"), nulo, nulo},
      {"INSERT INTO T (ID, NOME) VALUES (5, 'x')", 5, nulo, nulo, nulo, Valor("x")},
      {"UPDATE T SET DATA = '25/12/2026', PRECO = '0,25', NOME = '1,5' WHERE ID = 5", 5,
       Valor::Data(46381), Valor(0.25), nulo, Valor("1,5")},
      {"UPDATE T SET QTD = '4' WHERE ID = 1 AND NOME IS NULL", 1, Valor::Data(46374), nulo,
       Valor(4), nulo},
  };
  for (const Caso& c : casos) {
    db->Execute(c.sql);
    RecordsetPtr rs = db->OpenRecordset(
        "SELECT DATA, PRECO, QTD, NOME FROM T WHERE ID = " + std::to_string(c.id), dbOpenSnapshot);
    // An assertion, since the reads below need a current row.
    ASSERT_EQ(rs->Eof(), 0) << c.sql;
    EXPECT_EQ((*rs)["DATA"], c.data) << c.sql;
    EXPECT_EQ((*rs)["PRECO"], c.preco) << c.sql;
    EXPECT_EQ((*rs)["QTD"], c.qtd) << c.sql;
    EXPECT_EQ((*rs)["NOME"], c.nome) << c.sql;
  }
  // Stored as dates, they compare with date literals (month first between #).
  RecordsetPtr n =
      db->OpenRecordset("SELECT COUNT(*) AS N FROM T WHERE DATA = #12/18/2026#", dbOpenSnapshot);
  // Rows 1 and 3 hold that day, one written '18/12/2026' and the other '2026-12-18'; row 5 was
  // moved to the 25th.
  EXPECT_EQ(n->Fields().Item(0)->Value().ComoInteiro(), 2);
}

}  // namespace
