// A saved select query named where a statement names a table reads as that
// query: over a table, over other queries, joined, in a subquery, in DML.
// Cycles, parameters and action queries stay errors, and a table of the
// same name wins.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "engine/dao.h"
#include "tests/support/ajudas.h"
#include "tests/support/pasta_temporaria.h"

namespace {

using namespace dao;

using teste::NumeroDoErro;

class ConsultaComoOrigem : public ::testing::Test {
 protected:
  void SetUp() override {
    caminho = pasta.Arquivo("o.mdb");
    db = DBEngine().CreateDatabase(caminho, "");
    db->Execute("CREATE TABLE PRODUTOS (ID LONG, NOME TEXT(20), PRECO CURRENCY, MARCA LONG)");
    db->Execute("CREATE TABLE MARCAS (ID LONG, NOME TEXT(20))");
    db->Execute("CREATE TABLE COPIA (ID LONG, NOME TEXT(20))");
    db->Execute("INSERT INTO PRODUTOS VALUES (1, 'arroz', 5, 1)");
    db->Execute("INSERT INTO PRODUTOS VALUES (2, 'azeite', 30, 2)");
    db->Execute("INSERT INTO PRODUTOS VALUES (3, 'cafe', 15, 1)");
    db->Execute("INSERT INTO PRODUTOS VALUES (4, 'vinho', 45, 2)");
    db->Execute("INSERT INTO MARCAS VALUES (1, 'Boa')");
    db->Execute("INSERT INTO MARCAS VALUES (2, 'Fina')");
    // As Access keeps them: clauses on lines of their own, a closing ";".
    db->CreateQueryDef("Caros",
                       "SELECT ID, NOME, PRECO, MARCA\r\nFROM PRODUTOS\r\nWHERE PRECO > 10;\r\n");
    db->CreateQueryDef("MuitoCaros", "SELECT * FROM Caros WHERE PRECO > 20");
    db->CreateQueryDef("Os Nomes", "SELECT NOME FROM [MuitoCaros] ORDER BY NOME DESC;");
    db->CreateQueryDef("Uniao",
                       "SELECT NOME FROM PRODUTOS WHERE ID = 1\r\nUNION SELECT NOME FROM Caros;");
    db->CreateQueryDef("Proprio", "SELECT * FROM Proprio");
    db->CreateQueryDef("Ciclo1", "SELECT * FROM Ciclo2");
    db->CreateQueryDef("Ciclo2",
                       "SELECT A.* FROM PRODUTOS INNER JOIN Ciclo3 AS A ON A.ID = PRODUTOS.ID");
    db->CreateQueryDef("Ciclo3", "SELECT * FROM Ciclo1");
    db->CreateQueryDef("Param", "PARAMETERS P Long;\r\nSELECT * FROM PRODUTOS WHERE ID = P;");
    db->CreateQueryDef("Acao", "UPDATE PRODUTOS SET PRECO = 0");
    db->CreateQueryDef("CriaTabela", "SELECT * INTO NOVA FROM PRODUTOS");
  }
  std::string Linhas(const std::string& origem, int32_t tipo = dbOpenSnapshot) {
    RecordsetPtr rs = db->OpenRecordset(origem, tipo);
    std::string r;
    for (; !rs->Eof(); rs->MoveNext()) {
      for (int32_t k = 0; k < rs->Fields().Count(); ++k)
        r += (k ? "|" : "") + rs->Fields().Item(k)->Value().ComoTexto();
      r += ";";
    }
    return r;
  }
  teste::PastaTemporaria pasta;
  std::string caminho;
  DatabasePtr db;
};

TEST_F(ConsultaComoOrigem, TabelaDeInstrucoes) {
  struct Caso {
    const char* sql;
    const char* linhas;  // null: the error
    int erro;
  } casos[] = {
      {"SELECT NOME FROM Caros ORDER BY ID", "azeite;cafe;vinho;", 0},
      {"SELECT NOME FROM MuitoCaros ORDER BY ID", "azeite;vinho;", 0},
      {"SELECT * FROM [Os Nomes]", "vinho;azeite;", 0},
      {"SELECT MuitoCaros.NOME FROM [MuitoCaros] WHERE MuitoCaros.ID = 4", "vinho;", 0},
      {"SELECT C.NOME, M.NOME FROM Caros AS C INNER JOIN MARCAS AS M ON C.MARCA = M.ID "
       "ORDER BY C.ID",
       "azeite|Fina;cafe|Boa;vinho|Fina;", 0},
      {"SELECT Caros.NOME FROM MARCAS INNER JOIN Caros ON Caros.MARCA = MARCAS.ID "
       "WHERE MARCAS.NOME = 'Boa'",
       "cafe;", 0},
      {"SELECT C.NOME FROM (Caros C INNER JOIN MARCAS ON C.MARCA = MARCAS.ID) "
       "INNER JOIN MuitoCaros ON MuitoCaros.ID = C.ID ORDER BY C.ID",
       "azeite;vinho;", 0},
      {"SELECT COUNT(*) FROM MARCAS, Caros", "6;", 0},
      {"SELECT NOME FROM PRODUTOS WHERE ID IN (SELECT ID FROM MuitoCaros) ORDER BY ID",
       "azeite;vinho;", 0},
      {"SELECT X.NOME FROM (SELECT NOME, ID FROM Caros) AS X WHERE X.ID = 3", "cafe;", 0},
      {"SELECT * FROM Uniao", "arroz;azeite;cafe;vinho;", 0},
      {"SELECT NOME FROM Caros WHERE ID = 2\r\nUNION SELECT NOME FROM MuitoCaros", "azeite;vinho;",
       0},
      {"SELECT * FROM Proprio", nullptr, kErroReferenciaCircular},
      {"SELECT * FROM Ciclo1", nullptr, kErroReferenciaCircular},
      {"SELECT * FROM PRODUTOS WHERE ID IN (SELECT ID FROM Ciclo2)", nullptr,
       kErroReferenciaCircular},
      {"SELECT * FROM Param", nullptr, kErroEntradaNaoEncontrada},
      {"SELECT * FROM Acao", nullptr, kErroEntradaNaoEncontrada},
      {"SELECT * FROM CriaTabela", nullptr, kErroEntradaNaoEncontrada},
      {"SELECT * FROM Nenhuma", nullptr, kErroEntradaNaoEncontrada},
      // Only a source is a query: a query's name elsewhere is a name.
      {"SELECT Caros FROM PRODUTOS", nullptr, kErroPoucosParametros},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.sql);
    if (c.linhas) {
      EXPECT_EQ(Linhas(c.sql), c.linhas);
      EXPECT_EQ(Linhas(c.sql, dbOpenDynaset), c.linhas);
    } else {
      EXPECT_EQ(NumeroDoErro([&] { Linhas(c.sql); }), c.erro);
    }
  }
  // The cycle's error names a query of the cycle.
  std::string texto;
  try {
    Linhas("SELECT * FROM Proprio");
  } catch (const plataforma::Erro& e) {
    texto = e.Descricao;
  }
  EXPECT_EQ(texto, "Referência circular causada por 'Proprio'.");
}

TEST_F(ConsultaComoOrigem, ExpansaoQueDobraACadaNivelEhComplexaDemais) {
  // Each query names the one below twice: 2^24 copies of the bottom one.
  db->CreateQueryDef("D0", "SELECT ID FROM PRODUTOS");
  for (int k = 1; k <= 24; ++k) {
    const std::string abaixo = "D" + std::to_string(k - 1);
    db->CreateQueryDef("D" + std::to_string(k), "SELECT A.ID FROM " + abaixo + " AS A INNER JOIN " +
                                                    abaixo + " AS B ON A.ID = B.ID");
  }
  EXPECT_EQ(Linhas("SELECT COUNT(*) FROM D3"), "4;");
  EXPECT_EQ(NumeroDoErro([&] { Linhas("SELECT COUNT(*) FROM D24"); }), kErroConsultaComplexa);
}

TEST_F(ConsultaComoOrigem, PeloNomeEPorQueryDef) {
  db->CreateQueryDef("SobreConsulta", "SELECT NOME FROM MuitoCaros ORDER BY ID");
  EXPECT_EQ(Linhas("SobreConsulta"), "azeite;vinho;");
  EXPECT_EQ(Linhas("[Os Nomes]"), "vinho;azeite;");
  RecordsetPtr rs = db->QueryDefs().Item("SobreConsulta")->OpenRecordset(dbOpenSnapshot, 0);
  EXPECT_EQ(rs->Fields().Item(0)->Value().ComoTexto(), "azeite");
}

TEST_F(ConsultaComoOrigem, DmlLeAConsultaEACacheSegueASuaDefinicao) {
  const std::string inserir = "INSERT INTO COPIA (ID, NOME) SELECT ID, NOME FROM MuitoCaros";
  db->Execute(inserir, dbFailOnError);
  EXPECT_EQ(db->RecordsAffected(), 2);
  // The same text again after the query changed runs the new definition.
  db->QueryDefs().Item("MuitoCaros")->SetSQL("SELECT * FROM Caros WHERE PRECO > 40");
  db->Execute(inserir, dbFailOnError);
  EXPECT_EQ(db->RecordsAffected(), 1);
  EXPECT_EQ(Linhas("SELECT ID FROM COPIA ORDER BY ID"), "2;4;4;");

  db->Execute("UPDATE PRODUTOS SET PRECO = PRECO + 1 WHERE ID IN (SELECT ID FROM Caros)");
  EXPECT_EQ(db->RecordsAffected(), 3);
  db->Execute("DELETE FROM COPIA WHERE ID IN (SELECT ID FROM [MuitoCaros])");
  EXPECT_EQ(db->RecordsAffected(), 2);
  // A query is no target: changing it stays the error it was.
  for (const char* sql : {"DELETE FROM Caros", "DELETE * FROM Caros WHERE ID = 2"})
    EXPECT_EQ(NumeroDoErro([&] { db->Execute(sql); }), kErroEntradaNaoEncontrada) << sql;
  EXPECT_EQ(Linhas("SELECT PRECO FROM PRODUTOS ORDER BY ID"), "5;31;16;46;");
}

TEST_F(ConsultaComoOrigem, DynasetComoSobreUmaSubconsulta) {
  // Edited as the same statement written with the subquery by hand is.
  auto editar = [&](const std::string& sql) {
    return NumeroDoErro([&] {
      RecordsetPtr rs = db->OpenRecordset(sql, dbOpenDynaset);
      rs->Edit();
      rs->Fields().Item("NOME")->SetValue(Valor(std::string("x")));
      rs->Update();
    });
  };
  const int aMao =
      editar("SELECT * FROM (SELECT ID, NOME FROM PRODUTOS WHERE PRECO > 10) AS Caros");
  EXPECT_NE(aMao, 0);
  EXPECT_EQ(editar("SELECT * FROM Caros"), aMao);
  EXPECT_EQ(Linhas("SELECT NOME FROM PRODUTOS ORDER BY ID"), "arroz;azeite;cafe;vinho;");
}

TEST_F(ConsultaComoOrigem, TabelaDeMesmoNomeVence) {
  // A file whose catalogue holds a query named as a table (our engine never
  // makes one; another program's file may hold it).
  db->Close();
  sqlite3* s = nullptr;
  ASSERT_EQ(sqlite3_open(caminho.c_str(), &s), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(s,
                         "INSERT INTO _cv_consultas (nome, sql, conexao, retorna, timeout) "
                         "VALUES ('MARCAS', 'SELECT 7 AS ID', '', 1, 60)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(s);
  db = DBEngine().OpenDatabase(caminho, 0, 0, "");
  EXPECT_EQ(Linhas("SELECT ID FROM MARCAS ORDER BY ID"), "1;2;");
  EXPECT_EQ(Linhas("SELECT COUNT(*) FROM Caros INNER JOIN MARCAS ON Caros.MARCA = MARCAS.ID"),
            "3;");
}

}  // namespace
