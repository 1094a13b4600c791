// Linked tables and pass-through queries reach the registered server route,
// with the connect string in the clear; without a route they fail with 3146.
#include "engine/local/rota_servidor.h"

#include <gtest/gtest.h>

#include "engine/dao.h"
#include "tests/support/ajudas.h"
#include "tests/support/pasta_temporaria.h"

namespace {

using namespace dao;
using namespace dao::local;

using teste::NumeroDoErro;

const char* kConexao = "ODBC;DRIVER=SQL Server;SERVER=srv;UID=sa;PWD=p4ss;DATABASE=erp";

struct RotaEspia : RotaServidor {
  std::vector<std::string> chamadas;
  RecordsetPtr AbrirVinculo(Database&, const Vinculo& v, int32_t, int32_t) override {
    chamadas.push_back("vinculo " + v.nome + " " + v.origem + " " + v.conexao);
    return nullptr;
  }
  RecordsetPtr AbrirConsulta(Database&, const ConsultaServidor& c, int32_t, int32_t) override {
    chamadas.push_back("consulta " + c.nome + " " + c.sql + " " + std::to_string(c.timeout));
    return nullptr;
  }
  int64_t ExecutarConsulta(Database&, const ConsultaServidor& c) override {
    chamadas.push_back("executar " + c.sql);
    return 7;
  }
  RecordsetPtr AbrirSql(Database&, const std::string& sql, const std::vector<Vinculo>& v, int32_t,
                        int32_t) override {
    chamadas.push_back("sql " + sql + " " + std::to_string(v.size()));
    return nullptr;
  }
  int64_t ExecutarSql(Database&, const std::string& sql, const std::vector<Vinculo>& v,
                      int32_t) override {
    chamadas.push_back("comando " + sql + " " + v[0].nome);
    return 3;
  }
  DefinicaoVinculo Definicao(const Vinculo& v) override {
    chamadas.push_back("definicao " + v.origem);
    if (v.origem == "SUMIU")
      LevantarErroMotor(kErroObjetoNaoEncontrado, "Could not find object 'SUMIU'.");
    DefinicaoVinculo d;
    servidor::Coluna id;
    id.nome = "ID";
    id.tipo = dbLong;
    id.tamanho = 4;
    id.anulavel = false;
    id.identidade = true;
    servidor::Coluna nome;
    nome.nome = "NOME";
    nome.tipo = dbText;
    nome.tamanho = 40;
    d.colunas = {id, nome};
    d.indices = {servidor::Indice{"PK_T", {"ID"}, true, true}};
    return d;
  }
};

class Rota : public ::testing::Test {
 protected:
  void SetUp() override {
    caminho = pasta.Arquivo("Frente.mdb");
    db = DBEngine().CreateDatabase(caminho, ";pwd=f");
  }
  void TearDown() override { RegistrarRotaServidor(nullptr); }
  void Vincular(const std::string& nome, const std::string& origem) {
    TableDefPtr t = db->CreateTableDef(nome);
    t->SetConnect(kConexao);
    t->SetSourceTableName(origem);
    t->SetAttributes(dbAttachSavePWD);
    db->TableDefs().Append(t);
  }
  teste::PastaTemporaria pasta;
  std::string caminho;
  DatabasePtr db;
};

TEST_F(Rota, SemRotaCadaCaminhoFalhaCom3146) {
  RegistrarRotaServidor(nullptr);
  Vincular("TABELA_PRO", "TABELA_PRO");
  QueryDefPtr q = db->CreateQueryDef("ConsultaPadrao", "SELECT 1");
  q->SetConnect(kConexao);
  std::function<void()> casos[] = {
      [&] { db->OpenRecordset("TABELA_PRO"); },
      [&] { db->OpenRecordset("SELECT * FROM TABELA_PRO", dbOpenSnapshot); },
      [&] { db->Execute("UPDATE TABELA_PRO SET A = 1"); },
      [&] { db->OpenRecordset("ConsultaPadrao", dbOpenSnapshot); },
      [&] { q->Execute(); },
      [&] { db->TableDefs().Item("TABELA_PRO")->RefreshLink(); },
  };
  for (auto& c : casos) EXPECT_EQ(NumeroDoErro(c), kErroODBC);
  EXPECT_EQ(db->TableDefs().Item("TABELA_PRO")->Fields().Count(), 0);
}

TEST_F(Rota, CadaCaminhoChegaARotaComAConexaoEmClaro) {
  auto rota = std::make_shared<RotaEspia>();
  RegistrarRotaServidor(rota);
  Vincular("TABELA_PRO", "dbo_PRO");
  EXPECT_EQ(NumeroDoErro([&] { Vincular("TABELA_X", "SUMIU"); }), kErroObjetoNaoEncontrado);
  EXPECT_EQ(NumeroDoErro([&] { db->TableDefs().Item("TABELA_X"); }), kErroItemNaoEncontrado);
  QueryDefPtr q = db->CreateQueryDef("ConsultaExecutar", "UPDATE X SET A = 1");
  q->SetConnect(kConexao);
  q->SetODBCTimeout(270);
  db->OpenRecordset("tabela_pro");
  db->OpenRecordset("SELECT * FROM TABELA_PRO WHERE ID = 1", dbOpenSnapshot);
  db->Execute("UPDATE [TABELA_PRO] SET NOME = 'a'", dbFailOnError);
  EXPECT_EQ(db->RecordsAffected(), 3);
  q->Execute();
  EXPECT_EQ(db->RecordsAffected(), 7);
  db->OpenRecordset("ConsultaExecutar", dbOpenSnapshot);
  std::vector<std::string> esperado = {
      "definicao dbo_PRO",
      "definicao SUMIU",
      std::string("vinculo TABELA_PRO dbo_PRO ") + kConexao,
      "sql SELECT * FROM TABELA_PRO WHERE ID = 1 1",
      "comando UPDATE [TABELA_PRO] SET NOME = 'a' TABELA_PRO",
      "executar UPDATE X SET A = 1",
      "consulta ConsultaExecutar UPDATE X SET A = 1 270",
  };
  EXPECT_EQ(rota->chamadas, esperado);

  // The fields learnt from the server are kept in the file.
  db->Close();
  RegistrarRotaServidor(nullptr);
  db = DBEngine().OpenDatabase(caminho, 0, 0, ";pwd=f");
  TableDefPtr t = db->TableDefs().Item("TABELA_PRO");
  ASSERT_EQ(t->Fields().Count(), 2);
  EXPECT_EQ(t->Fields().Item("NOME")->Size(), 40);
  EXPECT_EQ(t->Fields().Item(0)->Attributes() & dbAutoIncrField, dbAutoIncrField);
  EXPECT_EQ(t->Fields().Item(0)->Required(), -1);
  EXPECT_EQ(t->Indexes().Item("PK_T")->Primary(), -1);
  EXPECT_EQ(t->Connect(), kConexao);
}

}  // namespace
