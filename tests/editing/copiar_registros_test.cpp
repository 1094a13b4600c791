// Record copying into the field/value list, on the embedded engine.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/regional.h"
#include "tests/editing/acesso_interno_edicao.h"
#include "tests/editing/base_local.h"

namespace {

using dao::Valor;

struct Par {
  std::string campo, valor;
  bool operator==(const Par& o) const { return campo == o.campo && valor == o.valor; }
};

std::ostream& operator<<(std::ostream& os, const Par& p) { return os << p.campo << "=" << p.valor; }

std::vector<Par> Pares(const Camada_BaseDados& base) {
  std::vector<Par> pares;
  for (const auto& item : base.EditarCampoValor) pares.push_back({item.comCampo, item.comValor});
  return pares;
}

// The pair that EDITAR_CampoValor writes for `valor` with kind `tipo`, on the
// same database type as `base`.
Par Esperado(const Camada_BaseDados& base, const std::string& campo, const Valor& valor,
             int32_t tipo) {
  Camada_BaseDados referencia;
  referencia.TipoBancoDados = base.TipoBancoDados;
  referencia.EDITAR_CampoValor(campo, valor, tipo);
  return {campo, referencia.EditarCampoValor.at(0).comValor};
}

double Data(int ano, int mes, int dia, int hora = 0, int minuto = 0) {
  return regional::SerialDeData({ano, mes, dia, hora, minuto, 0});
}

class CopiarRegistros : public ::testing::Test {
 protected:
  void SetUp() override {
    b_.Executar(
        "CREATE TABLE TABELA_PRO (CODIGO LONG, NOME TEXT(50), PRECO CURRENCY, PESO DOUBLE, "
        "ATIVO BIT, CADASTRO DATETIME, OBS MEMO, QTD INTEGER)");
    b_.Executar("CREATE TABLE TABELA_PRO_HIST (CODIGO LONG, NOME TEXT(50))");
    Incluir(5, "Caneta 'azul'", Valor::Data(Data(2026, 12, 18, 14, 30)));
    Incluir(6, "Lápis", Valor::Data(Data(2026, 12, 18)));
  }

  void Incluir(int codigo, const std::string& nome, const Valor& cadastro) {
    dao::RecordsetPtr rs = base().BancoDados->OpenRecordset("TABELA_PRO", dao::dbOpenDynaset);
    rs->AddNew();
    rs->Fields().Item("CODIGO")->SetValue(codigo);
    rs->Fields().Item("NOME")->SetValue(nome);
    rs->Fields().Item("PRECO")->SetValue(Valor::Moeda(12.5));
    rs->Fields().Item("PESO")->SetValue(0.25);
    rs->Fields().Item("ATIVO")->SetValue(Valor::Flag(true));
    rs->Fields().Item("CADASTRO")->SetValue(cadastro);
    rs->Fields().Item("QTD")->SetValue(3);
    rs->Update();
    rs->Close();
  }

  dao::RecordsetPtr Abrir(const std::string& sql) {
    return base().CONSULTA_Carregar(sql, 0, -1, 270);
  }

  Camada_BaseDados& base() { return b_.base; }

  teste::BaseLocal b_;
};

TEST_F(CopiarRegistros, CadaCampoComOTipoDoMotor) {
  dao::RecordsetPtr rs = Abrir("SELECT * FROM TABELA_PRO WHERE CODIGO = 5");
  ASSERT_EQ(base().EDITAR_CopiarRegistros(rs, "", "", ""), -1);
  rs->Close();
  const std::vector<Par> esperados = {
      Esperado(base(), "CODIGO", 5, 1),
      Esperado(base(), "NOME", "Caneta 'azul'", 0),
      Esperado(base(), "PRECO", Valor::Moeda(12.5), 2),
      Esperado(base(), "PESO", 0.25, 2),
      Esperado(base(), "ATIVO", Valor::Flag(true), 5),
      Esperado(base(), "CADASTRO", Valor::Data(Data(2026, 12, 18, 14, 30)), 4),
      {"OBS", "NULL"},
      Esperado(base(), "QTD", 3, 1),
  };
  EXPECT_EQ(Pares(base()), esperados);
}

TEST_F(CopiarRegistros, DataComHoraOuSoData) {
  struct {
    const char* caso;
    int codigo;
    Valor cadastro;
    int32_t tipo;
  } casos[] = {
      {"com hora", 5, Valor::Data(Data(2026, 12, 18, 14, 30)), 4},
      {"meia-noite", 6, Valor::Data(Data(2026, 12, 18)), 3},
  };
  for (const auto& c : casos) {
    base().EDITAR_Limpar();
    dao::RecordsetPtr rs =
        Abrir("SELECT CADASTRO FROM TABELA_PRO WHERE CODIGO = " + std::to_string(c.codigo));
    ASSERT_EQ(base().EDITAR_CopiarRegistros(rs, "", "", ""), -1) << c.caso;
    rs->Close();
    EXPECT_EQ(Pares(base()), std::vector<Par>{Esperado(base(), "CADASTRO", c.cadastro, c.tipo)})
        << c.caso;
  }
  EXPECT_NE(Esperado(base(), "D", Valor::Data(Data(2026, 12, 18)), 3).valor,
            Esperado(base(), "D", Valor::Data(Data(2026, 12, 18)), 4).valor)
      << "kinds 3 and 4 must write midnight differently for this test to show anything";
}

TEST_F(CopiarRegistros, ListasDeRestricaoENaoNulos) {
  const std::optional<std::string> fora;
  struct {
    const char* restricoes;
    const char* naoNulos;
    std::optional<std::string> codigo;  // comValor of CODIGO, or left out
    bool nome;                          // NOME copied
  } casos[] = {
      {",CODIGO,", "", fora, true},         {",CODIGO,", ",CODIGO,", "0", true},
      {",CODIGO,", ",codigo,", fora, true}, {",codigo,", "", fora, true},
      {",CODIGO,NOME,", "", fora, false},   {"CODIGO,NOME,", "", "5", false},
      {"", ",CODIGO,", "5", true},
  };
  for (const auto& c : casos) {
    const std::string caso =
        std::string("restricoes '") + c.restricoes + "' nao nulos '" + c.naoNulos + "'";
    base().EDITAR_Limpar();
    dao::RecordsetPtr rs = Abrir("SELECT CODIGO, NOME FROM TABELA_PRO WHERE CODIGO = 5");
    ASSERT_EQ(base().EDITAR_CopiarRegistros(rs, c.restricoes, c.naoNulos, ""), -1) << caso;
    rs->Close();
    std::vector<Par> esperados;
    if (c.codigo) esperados.push_back({"CODIGO", *c.codigo});
    if (c.nome) esperados.push_back(Esperado(base(), "NOME", "Caneta 'azul'", 0));
    EXPECT_EQ(Pares(base()), esperados) << caso;
  }
}

TEST_F(CopiarRegistros, SoOsCamposQueODestinoTem) {
  struct {
    const char* caso;
    const char* sql;
    const char* destino;
    std::vector<std::string> campos;
  } casos[] = {
      {"coluna calculada",
       "SELECT CODIGO, NOME & '!' AS APELIDO FROM TABELA_PRO WHERE CODIGO = 5",
       "",
       {"CODIGO"}},
      {"destino dado",
       "SELECT * FROM TABELA_PRO WHERE CODIGO = 5",
       "tabela_pro_hist",
       {"CODIGO", "NOME"}},
      {"destino em branco",
       "SELECT CODIGO, PESO FROM TABELA_PRO WHERE CODIGO = 5",
       "   ",
       {"CODIGO", "PESO"}},
      // The name ends where a name can no longer go on, not only at a blank.
      {"quebra de linha",
       "SELECT CODIGO, QTD FROM TABELA_PRO\r\nWHERE CODIGO = 5",
       "",
       {"CODIGO", "QTD"}},
      {"virgula", "SELECT QTD FROM TABELA_PRO,TABELA_PRO_HIST", "", {"QTD"}},
  };
  b_.Executar("INSERT INTO TABELA_PRO_HIST (CODIGO, NOME) VALUES (1, 'x')");
  for (const auto& c : casos) {
    base().EDITAR_Limpar();
    dao::RecordsetPtr rs = Abrir(c.sql);
    ASSERT_TRUE(rs) << c.caso;
    ASSERT_EQ(base().EDITAR_CopiarRegistros(rs, "", "", c.destino), -1) << c.caso;
    rs->Close();
    std::vector<std::string> campos;
    for (const Par& p : Pares(base())) campos.push_back(p.campo);
    EXPECT_EQ(campos, c.campos) << c.caso;
  }
}

TEST_F(CopiarRegistros, FalhasDao0EMantemOQueJaEstava) {
  dao::RecordsetPtr semTabela = Abrir("SELECT 1 AS CODIGO");
  dao::RecordsetPtr vazio = Abrir("SELECT * FROM TABELA_PRO WHERE CODIGO = 0");
  dao::RecordsetPtr nenhum;
  base().EDITAR_CampoValor("ANTES", Valor(1), 1);
  base().ErroNumero = 77;

  EXPECT_EQ(base().EDITAR_CopiarRegistros(semTabela, "", "", ""), 0) << "no TABELA_ in the source";
  EXPECT_EQ(base().EDITAR_CopiarRegistros(nenhum, "", "", "TABELA_PRO"), 0) << "no recordset";
  EXPECT_EQ(base().EDITAR_CopiarRegistros(vazio, "", "", ""), 0) << "no current record";
  semTabela->Close();
  vazio->Close();

  EXPECT_EQ(Pares(base()), (std::vector<Par>{{"ANTES", "1"}}));
  EXPECT_EQ(base().ErroNumero, 77);
  EXPECT_TRUE(b_.plataforma.mensagens.empty());
}

// On SQL Server a read-only recordset is named after the saved pass-through
// query, and the destination comes from the text that query holds now.
TEST_F(CopiarRegistros, NoServidorOTextoDaConsultaSalvaDaATabela) {
  const std::string nome = "ConsultaPadraoconverte";
  dao::QueryDefPtr consulta =
      base().BancoDados->CreateQueryDef(nome, "SELECT * FROM TABELA_PRO WHERE CODIGO = 5");
  struct {
    const char* caso;
    std::string textoAtual;
    std::vector<std::string> campos;
  } casos[] = {
      {"linhas de idioma e isolamento antes",
       " SET LANGUAGE 'English' \r\nSET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED\r\n"
       "SELECT * FROM TABELA_PRO WHERE CODIGO = 5",
       {"CODIGO", "NOME", "PRECO", "PESO", "ATIVO", "CADASTRO", "OBS", "QTD"}},
      {"consulta posterior", "SELECT * FROM TABELA_PRO_HIST", {"CODIGO", "NOME"}},
  };
  for (const auto& c : casos) {
    base().TipoBancoDados = 0;
    consulta->SetSQL("SELECT * FROM TABELA_PRO WHERE CODIGO = 5");
    dao::RecordsetPtr rs = base().BancoDados->OpenRecordset(nome, dao::dbOpenSnapshot);
    ASSERT_EQ(rs->Name(), nome) << c.caso;
    consulta->SetSQL(c.textoAtual);
    base().TipoBancoDados = 1;
    base().EDITAR_Limpar();
    ASSERT_EQ(base().EDITAR_CopiarRegistros(rs, "", "", ""), -1) << c.caso;
    rs->Close();
    std::vector<std::string> campos;
    for (const Par& p : Pares(base())) campos.push_back(p.campo);
    EXPECT_EQ(campos, c.campos) << c.caso;
  }
}

TEST_F(CopiarRegistros, TextoDaConsultaSalvaOuOProprioNome) {
  base().BancoDados->CreateQueryDef("Salva", "SELECT CODIGO FROM TABELA_PRO");
  EXPECT_EQ(AcessoInterno::Retorna_SQL_Consulta(base(), "Salva"), "SELECT CODIGO FROM TABELA_PRO");
  EXPECT_EQ(AcessoInterno::Retorna_SQL_Consulta(base(), "TABELA_PRO"), "TABELA_PRO");
  Camada_BaseDados semBase;
  EXPECT_EQ(AcessoInterno::Retorna_SQL_Consulta(semBase, "Salva"), "Salva");
}

}  // namespace
