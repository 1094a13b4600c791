// Recordsets see their own edits: the rows they keep are the rows written.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/dao.h"
#include "tests/support/pasta_temporaria.h"

namespace {

using namespace dao;

int NumeroDoErro(const std::function<void()>& f) {
  try {
    f();
  } catch (const plataforma::Erro& e) {
    return e.Numero;
  }
  return 0;
}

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
    std::string r;
    rs.MoveFirst();
    for (; !rs.Eof(); rs.MoveNext()) {
      if (!r.empty()) r += ',';
      r += rs["NOME"].ComoTexto();
    }
    return r;
  }
  teste::PastaTemporaria pasta;
  int bases = 0;
  DatabasePtr db;
};

TEST_F(RegistroVeSuasEdicoes, ValoresAntigosDepoisDeUpdateEMoveFirst) {
  for (const Abertura& a : kAberturas) {
    for (bool lidoAteOFim : {false, true}) {
      SCOPED_TRACE(lidoAteOFim ? "read to the end first" : "first row only");
      Base();
      RecordsetPtr rs = db->OpenRecordset(a.origem, a.tipo);
      if (lidoAteOFim) rs->MoveLast();
      rs->MoveFirst();
      rs->Edit();
      rs->Fields().Item("NOME")->SetValue(Valor("primeiro"));
      rs->Update();
      EXPECT_EQ((*rs)["NOME"].ComoTexto(), "primeiro") << a.nome;
      rs->MoveNext();
      rs->Edit();
      rs->Fields().Item("PRECO")->SetValue(Valor(20.5));
      rs->Update();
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
    rs->MoveLast();
    int32_t antes = rs->RecordCount();
    rs->AddNew();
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
    EXPECT_EQ(NumeroDoErro([&] { (*rs)["NOME"]; }), 3167) << a.nome;
    EXPECT_EQ(NumeroDoErro([&] { rs->Fields().Item("PRECO")->Value(); }), 3167) << a.nome;
    EXPECT_EQ(rs->RecordCount(), 2) << a.nome;
    rs->MoveNext();
    EXPECT_EQ((*rs)["NOME"].ComoTexto(), "n3") << a.nome;
    EXPECT_EQ(Nomes(*rs), "n1,n3") << a.nome;
    // Deleting the last row leaves the recordset past its end on MoveNext.
    rs->MoveLast();
    rs->Delete();
    rs->MoveNext();
    EXPECT_EQ(rs->Eof(), -1) << a.nome;
    EXPECT_EQ(Nomes(*rs), "n1") << a.nome;
  }
}

}  // namespace
