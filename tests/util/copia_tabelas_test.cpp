// Copy of table definitions and of record values between two database files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/dao.h"
#include "tests/support/pasta_temporaria.h"
#include "util/rotinas.h"

namespace {

// Each test gets two new database files: origem with a filled-in definition of PRODUTOS but no
// rows, and destino empty. Routines under test report success as -1 and failure as 0.
class CopiaTabelas : public ::testing::Test {
 protected:
  void SetUp() override {
    origem = dao::DBEngine().CreateDatabase(pasta.Arquivo("origem.mdb"));
    destino = dao::DBEngine().CreateDatabase(pasta.Arquivo("destino.mdb"));
    origem->Execute("CREATE TABLE PRODUTOS (CODIGO LONG, NOME TEXT(40), OBS MEMO, PRECO DOUBLE)",
                    dao::dbFailOnError);
    origem->Execute("CREATE UNIQUE INDEX PK_PRODUTOS ON PRODUTOS (CODIGO) WITH PRIMARY",
                    dao::dbFailOnError);
    origem->Execute("CREATE INDEX IX_NOME ON PRODUTOS (NOME, PRECO)", dao::dbFailOnError);
    auto produtos = origem->TableDefs().Item("PRODUTOS");
    // Set to 0 here so that a -1 found in the copy shows that the copy changes this property,
    // whereas the default value set next is expected to arrive unchanged.
    produtos->Fields().Item("NOME")->SetAllowZeroLength(0);
    produtos->Fields().Item("PRECO")->SetDefaultValue("0");
  }
  void TearDown() override {
    // TearDown also runs after a SetUp that failed, when one of the pointers may still be null.
    if (origem) origem->Close();
    if (destino) destino->Close();
  }

  // Names come back in field order, so comparing the vectors checks the order as well.
  std::vector<std::string> NomesDosCampos(dao::DatabasePtr db, const std::string& tabela) {
    std::vector<std::string> nomes;
    auto definicao = db->TableDefs().Item(tabela);
    auto& campos = definicao->Fields();
    for (int32_t i = 0; i < campos.Count(); ++i) nomes.push_back(campos.Item(i)->Name());
    return nomes;
  }

  int32_t Linhas(dao::DatabasePtr db, const std::string& tabela) {
    auto rs = db->OpenRecordset("SELECT COUNT(*) AS N FROM " + tabela, dao::dbOpenSnapshot);
    const int32_t n = (*rs)["N"].ComoLong();
    rs->Close();
    return n;
  }

  // Declared first, therefore destroyed last, after the database pointers whose files it holds.
  teste::PastaTemporaria pasta;
  dao::DatabasePtr origem;
  dao::DatabasePtr destino;
};

const std::vector<std::string> kCamposProdutos = {"CODIGO", "NOME", "OBS", "PRECO"};

// The old table has another field and one row. Finding the four source fields and zero rows
// afterwards shows that it was replaced, not extended, and that only the definition is copied.
TEST_F(CopiaTabelas, SubstituiATabelaDeMesmoNomeEmOutraCaixa) {
  destino->Execute("CREATE TABLE produtos (X LONG)", dao::dbFailOnError);
  destino->Execute("INSERT INTO produtos (X) VALUES (1)", dao::dbFailOnError);
  std::string nome = "Produtos";

  ASSERT_EQ(CopiarEstruturaTabela(origem, destino, "PRODUTOS", nome, 0), -1);

  EXPECT_EQ(nome, "Produtos");
  EXPECT_EQ(NomesDosCampos(destino, "PRODUTOS"), kCamposProdutos);
  EXPECT_EQ(Linhas(destino, "PRODUTOS"), 0);
  // The last argument of the copy was 0, so neither of the two source indexes comes along.
  EXPECT_EQ(destino->TableDefs().Item("PRODUTOS")->Indexes().Count(), 0);
  auto produtos = destino->TableDefs().Item("PRODUTOS");
  auto& campos = produtos->Fields();
  EXPECT_EQ(campos.Item("NOME")->Type(), dao::dbText);
  EXPECT_EQ(campos.Item("NOME")->Size(), 40);
  EXPECT_EQ(campos.Item("NOME")->AllowZeroLength(), -1) << "text arrives allowing empty text";
  EXPECT_EQ(campos.Item("OBS")->AllowZeroLength(), -1) << "memo arrives allowing empty text";
  EXPECT_EQ(campos.Item("PRECO")->DefaultValue(), "0");
}

// With -1 as the last argument both indexes are created. The primary key loses its primary mark
// but stays unique, and the two-field index keeps its field order.
TEST_F(CopiaTabelas, IndicesChegamComoNaoPrimarios) {
  std::string nome = "PRODUTOS";
  ASSERT_EQ(CopiarEstruturaTabela(origem, destino, "PRODUTOS", nome, -1), -1);

  auto produtos = destino->TableDefs().Item("PRODUTOS");
  auto& indices = produtos->Indexes();
  ASSERT_EQ(indices.Count(), 2);
  auto pk = indices.Item("PK_PRODUTOS");
  EXPECT_EQ(pk->Primary(), 0);
  EXPECT_EQ(pk->Unique(), -1);
  EXPECT_EQ(pk->Fields(), std::vector<std::string>{"CODIGO"});
  auto ix = indices.Item("IX_NOME");
  EXPECT_EQ(ix->Unique(), 0);
  EXPECT_EQ((ix->Fields()), (std::vector<std::string>{"NOME", "PRECO"}));
}

// The name is passed by reference and comes back without the "dbo." prefix, so callers must use
// the variable's new value to find the table.
TEST_F(CopiaTabelas, NomeComDonoPerdeOPrefixoESubstituiATabelaCurta) {
  struct Caso {
    const char* nome;
    bool jaExiste;
  };
  // Order matters: the first pass creates PRODUTOS, and the second drops that copy before putting
  // a one-field table in its place.
  for (const Caso c : {Caso{"dbo.PRODUTOS", false}, Caso{"dbo.PRODUTOS", true}}) {
    if (c.jaExiste) {
      destino->Execute("DROP TABLE PRODUTOS", dao::dbFailOnError);
      destino->Execute("CREATE TABLE PRODUTOS (X LONG)", dao::dbFailOnError);
    }
    std::string nome = c.nome;
    EXPECT_EQ(CopiarEstruturaTabela(origem, destino, "PRODUTOS", nome, 0), -1)
        << c.nome << " exists " << c.jaExiste;
    EXPECT_EQ(nome, "PRODUTOS") << "caller's variable";
    EXPECT_EQ(NomesDosCampos(destino, "PRODUTOS"), kCamposProdutos) << "exists " << c.jaExiste;
  }
}

// The missing source table makes the copy return 0. The field X and its single row must survive,
// so the old table cannot be given up before the source is known to exist.
TEST_F(CopiaTabelas, FalhaDeixaODestinoComoEstava) {
  destino->Execute("CREATE TABLE PRODUTOS (X LONG)", dao::dbFailOnError);
  destino->Execute("INSERT INTO PRODUTOS (X) VALUES (7)", dao::dbFailOnError);
  std::string nome = "PRODUTOS";

  EXPECT_EQ(CopiarEstruturaTabela(origem, destino, "NAO_EXISTE", nome, 0), 0);

  EXPECT_EQ(NomesDosCampos(destino, "PRODUTOS"), std::vector<std::string>{"X"});
  EXPECT_EQ(Linhas(destino, "PRODUTOS"), 1);
}

// Records: the source has the fields in another order and one more field.
class CopiaRegistro : public CopiaTabelas {
 protected:
  void SetUp() override {
    CopiaTabelas::SetUp();
    origem->Execute(
        "INSERT INTO PRODUTOS (CODIGO, NOME, OBS, PRECO) VALUES (5, 'Caneta', NULL, 2.5)",
        dao::dbFailOnError);
    destino->Execute("CREATE TABLE ITENS (PRECO DOUBLE, NOME TEXT(40), CODIGO LONG)",
                     dao::dbFailOnError);
    destino->Execute("INSERT INTO ITENS (PRECO, NOME, CODIGO) VALUES (9, 'Velho', 1)",
                     dao::dbFailOnError);
    // Opened after the inserts, so each recordset stands on the single record of its table.
    rsOrigem = origem->OpenRecordset("PRODUTOS", dao::dbOpenDynaset);
    rsDestino = destino->OpenRecordset("ITENS", dao::dbOpenDynaset);
  }
  void TearDown() override {
    // Recordsets are closed before the base class closes the databases they belong to.
    rsOrigem->Close();
    rsDestino->Close();
    CopiaTabelas::TearDown();
  }
  dao::RecordsetPtr rsOrigem, rsDestino;
};

// Every name in a list has a comma on both sides, and ",," is the empty list. Ignored fields keep
// the destination's value, unless they are also in the zeroed list: with PRECO in both, 9 becomes
// 0. A name only in the zeroed list is copied as usual, and ",codigo," does not match CODIGO, so 5
// is still copied.
TEST_F(CopiaRegistro, CopiaPorNomeComListasDeIgnoradosEZerados) {
  struct Caso {
    const char* nome;
    const char* ignorados;
    const char* zerados;
    double preco;
    const char* nomeProduto;
    int codigo;
  };
  const std::vector<Caso> casos = {
      {"all fields", ",,", ",,", 2.5, "Caneta", 5},
      {"ignored keeps the present value", ",CODIGO,", ",,", 2.5, "Caneta", 1},
      {"ignored and zeroed", ",CODIGO,PRECO,", ",PRECO,", 0, "Caneta", 1},
      {"lists are compared as written", ",codigo,", ",,", 2.5, "Caneta", 5},
      {"zeroed alone does nothing", ",,", ",CODIGO,", 2.5, "Caneta", 5},
  };
  for (const auto& c : casos) {
    rsDestino->Close();
    rsDestino = destino->OpenRecordset("ITENS", dao::dbOpenDynaset);
    rsDestino->Edit();
    // The row goes back to 9, "Velho", 1 for each case. Otherwise the CODIGO 5 copied by the first
    // case would still be there in the second, which expects the untouched 1.
    rsDestino->Fields().Item("PRECO")->SetValue(dao::Valor(9.0));
    rsDestino->Fields().Item("NOME")->SetValue(dao::Valor("Velho"));
    rsDestino->Fields().Item("CODIGO")->SetValue(dao::Valor(1));
    // The copy needs a record already in edit mode and leaves Update to the caller. The result is
    // read through a separate snapshot, so it is the stored row that is checked.
    EXPECT_EQ(CopiarCamposRegistro(rsOrigem, rsDestino, c.ignorados, c.zerados), -1) << c.nome;
    rsDestino->Update();
    auto rs = destino->OpenRecordset("SELECT PRECO, NOME, CODIGO FROM ITENS", dao::dbOpenSnapshot);
    EXPECT_DOUBLE_EQ((*rs)["PRECO"].ComoDuplo(), c.preco) << c.nome;
    EXPECT_EQ((*rs)["NOME"].ComoTexto(), c.nomeProduto) << c.nome;
    EXPECT_EQ((*rs)["CODIGO"].ComoLong(), c.codigo) << c.nome;
    rs->Close();
  }
}

// Here the destination has more fields than the source: the source's side is walked.
TEST_F(CopiaRegistro, NulosSaoCopiadosEDestinoSemEdicaoFalha) {
  destino->Execute("ALTER TABLE ITENS ADD COLUMN OBS MEMO", dao::dbFailOnError);
  destino->Execute("ALTER TABLE ITENS ADD COLUMN EXTRA LONG", dao::dbFailOnError);
  // Reopened so that the recordset's fields include the two columns just added.
  rsDestino->Close();
  rsDestino = destino->OpenRecordset("ITENS", dao::dbOpenDynaset);

  // Without Edit or AddNew the routine returns 0 instead of letting an error reach the caller.
  EXPECT_EQ(CopiarCamposRegistro(rsOrigem, rsDestino, ",,", ",,"), 0) << "not in edit mode";

  rsDestino->AddNew();
  ASSERT_EQ(CopiarCamposRegistro(rsOrigem, rsDestino, ",,", ",,"), -1);
  rsDestino->Update();
  // The fixture's own row has CODIGO 1, so this condition finds only the record just added.
  auto rs =
      destino->OpenRecordset("SELECT OBS, NOME FROM ITENS WHERE CODIGO = 5", dao::dbOpenSnapshot);
  ASSERT_EQ(rs->Eof(), 0);
  // The source's null must arrive as null, not as empty text. EXTRA has no counterpart in the
  // source and does not make the copy fail.
  EXPECT_TRUE(rs->Fields().Item("OBS")->Value().EhNulo());
  EXPECT_EQ((*rs)["NOME"].ComoTexto(), "Caneta");
  rs->Close();
}

}  // namespace
