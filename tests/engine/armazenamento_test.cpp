// The engine over a storage of another kind: a stand-in registered beside our
// own file, whose tables live in an in-memory SQLite connection, opened by
// the file's first bytes. The shared parts (rewrite, functions, recordsets,
// definitions) run on it unchanged; what it does not allow is refused before
// its connection sees anything; the file-level operations reach it.
#include "engine/armazenamento/armazenamento.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>

#include "engine/dao.h"
#include "engine/funcoes/funcoes.h"
#include "tests/support/ajudas.h"
#include "tests/support/pasta_temporaria.h"

namespace {

using namespace dao;
using local::Abertura;
using local::Armazenamento;
using local::Capacidades;
using local::CatalogoLido;
using local::TabelaInfo;

constexpr char kMarca[] = "ARMAZENAMENTO DE TESTE";

// What the storage was asked, for the tests to see.
struct Pedidos {
  int escritas = 0;
  int verificacoes = 0;
  std::string senha;
  std::string copia;
  bool fechado = false;
};
Pedidos pedidos;

class ArmazenamentoDeTeste : public Armazenamento {
 public:
  explicit ArmazenamentoDeTeste(const Abertura& a) : caminho_(a.caminho) {
    sqlite3_open(":memory:", &db_);
    local::RegistrarFuncoesLocais(db_);
    sqlite3_exec(db_,
                 "CREATE TABLE PRODUTOS (CODIGO INTEGER, NOME TEXT COLLATE ACESSO, PRECO REAL);"
                 "INSERT INTO PRODUTOS VALUES (1, 'cafe', 10), (2, 'cha', 4.5), (3, 'Acucar', 3)",
                 nullptr, nullptr, nullptr);
  }
  ~ArmazenamentoDeTeste() override { Fechar(); }

  const std::string& Caminho() const override { return caminho_; }
  bool SomenteLeitura() const override { return false; }
  Capacidades Pode() const override {
    return {.definicoes = false, .insercoes = false, .exclusoes = false, .indicesOcultos = false};
  }
  sqlite3* ConexaoSqlite() override { return db_; }
  CatalogoLido LerCatalogo() override {
    auto t = std::make_shared<TabelaInfo>();
    t->nome = "PRODUTOS";
    t->campos = {{.nome = "CODIGO", .tipo = dbLong, .tamanho = 4, .atributos = dbFixedField},
                 {.nome = "NOME", .tipo = dbText, .tamanho = 50},
                 {.nome = "PRECO", .tipo = dbDouble, .tamanho = 8, .atributos = dbFixedField}};
    return {.tabelas = {t}};
  }
  int64_t VersaoCatalogo() override { return 1; }
  void PrepararEscrita() override { ++pedidos.escritas; }
  void VerificarIntegridade(bool) override { ++pedidos.verificacoes; }
  void TrocarSenha(const std::string&, const std::string& nova) override { pedidos.senha = nova; }
  void CopiarPara(const std::string& destino) override { pedidos.copia = destino; }
  void Fechar() noexcept override {
    if (!db_) return;
    sqlite3_close_v2(db_);
    db_ = nullptr;
    pedidos.fechado = true;
  }

 private:
  std::string caminho_;
  sqlite3* db_ = nullptr;
};

class Armazenamento_ : public ::testing::Test {
 protected:
  void SetUp() override {
    local::RegistrarArmazenamento(
        {.nome = "teste",
         .reconhece =
             [](const std::vector<uint8_t>& h) {
               return std::string(h.begin(), h.end()).starts_with(kMarca);
             },
         .abrir = [](const Abertura& a) { return std::make_unique<ArmazenamentoDeTeste>(a); }});
    pedidos = Pedidos();
    caminho = pasta.Arquivo("Outro.mdb");
    teste::Escrever(caminho, std::string(kMarca) + "\n");
    db = DBEngine().OpenDatabase(caminho);
  }
  int64_t Linhas() {
    RecordsetPtr rs = db->OpenRecordset("SELECT COUNT(*) AS N FROM PRODUTOS", dbOpenSnapshot);
    return (*rs)["N"].ComoInteiro();
  }
  teste::PastaTemporaria pasta;
  std::string caminho;
  DatabasePtr db;
};

TEST_F(Armazenamento_, OsDialetoOsRecordsetsEAsDefinicoesRodamSobreOutroArmazenamento) {
  TableDefPtr t = db->TableDefs().Item("produtos");
  ASSERT_EQ(t->Fields().Count(), 3);
  EXPECT_EQ(t->Fields().Item("NOME")->Size(), 50);

  RecordsetPtr rs = db->OpenRecordset(
      "SELECT UCASE(NOME) & '-' & CODIGO AS X FROM PRODUTOS WHERE NOME LIKE 'C*' "
      "ORDER BY CODIGO",
      dbOpenSnapshot);
  std::string lidos;
  for (; !rs->Eof(); rs->MoveNext()) lidos += rs->Fields().Item("X")->Value().ComoTexto() + ";";
  EXPECT_EQ(lidos, "CAFE-1;CHA-2;") << "text compared without case, & and UCASE the engine's";

  db->Execute("UPDATE PRODUTOS SET PRECO = PRECO * 2 WHERE NOME = 'ACUCAR'", dbFailOnError);
  EXPECT_EQ(db->RecordsAffected(), 1);
  RecordsetPtr tabela = db->OpenRecordset("PRODUTOS", dbOpenDynaset);
  tabela->Edit();
  tabela->Fields().Item("PRECO")->SetValue(Valor(7.0));
  tabela->Update();
  EXPECT_GT(pedidos.escritas, 0);
  RecordsetPtr soma = db->OpenRecordset("SELECT SUM(PRECO) AS S FROM PRODUTOS", dbOpenSnapshot);
  EXPECT_DOUBLE_EQ(soma->Fields().Item("S")->Value().ComoDuplo(), 7 + 4.5 + 6);
}

TEST_F(Armazenamento_, OQueOArmazenamentoNaoPermiteERecusadoSemTocarNada) {
  const struct {
    const char* oQue;
    std::function<void()> f;
  } casos[] = {
      {"INSERT", [&] { db->Execute("INSERT INTO PRODUTOS (CODIGO) VALUES (9)", dbFailOnError); }},
      {"DELETE", [&] { db->Execute("DELETE FROM PRODUTOS WHERE CODIGO = 1", dbFailOnError); }},
      {"CREATE", [&] { db->Execute("CREATE TABLE NOVA (A LONG)", dbFailOnError); }},
      {"DROP", [&] { db->Execute("DROP TABLE PRODUTOS", dbFailOnError); }},
      {"SELECT INTO", [&] { db->Execute("SELECT * INTO COPIA FROM PRODUTOS", dbFailOnError); }},
      {"Append",
       [&] {
         TableDefPtr t = db->CreateTableDef("NOVA");
         t->Fields().Append(t->CreateField("A", dbLong));
         db->TableDefs().Append(t);
       }},
      {"CreateQueryDef", [&] { db->CreateQueryDef("Q", "SELECT * FROM PRODUTOS"); }},
      {"AddNew", [&] { db->OpenRecordset("PRODUTOS", dbOpenDynaset)->AddNew(); }},
      {"Recordset Delete", [&] { db->OpenRecordset("PRODUTOS", dbOpenDynaset)->Delete(); }},
  };
  for (const auto& c : casos)
    EXPECT_EQ(teste::NumeroDoErro(c.f), kErroOperacaoNaoSuportada) << c.oQue;
  EXPECT_EQ(Linhas(), 3);
  EXPECT_EQ(db->TableDefs().Count(), 1);
  EXPECT_EQ(db->QueryDefs().Count(), 0);
}

TEST_F(Armazenamento_, AsOperacoesDoArquivoChegamAoArmazenamento) {
  db->VerificarIntegridade(true);
  CopiarBancoParaArquivo(db, pasta.Arquivo("copia.mdb"));
  db->NewPassword("", "nova");
  EXPECT_EQ(pedidos.verificacoes, 1);
  EXPECT_EQ(pedidos.copia, pasta.Arquivo("copia.mdb"));
  EXPECT_EQ(pedidos.senha, "nova");
  db->Close();
  EXPECT_TRUE(pedidos.fechado);
  EXPECT_EQ(teste::NumeroDoErro([&] { db->VerificarIntegridade(); }), kErroObjetoInvalido);
}

}  // namespace
