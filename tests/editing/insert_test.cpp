// INSERT from the field/value list on the embedded engine: values, failures
// and the swap that follows an INSERT into a document table.

#include <gtest/gtest.h>

#include <string>

#include "tests/editing/base_local.h"

namespace {

using dao::Valor;
using plataforma::Erro;

class Insert : public ::testing::Test {
 protected:
  void SetUp() override {
    b_.Executar("CREATE TABLE TABELA_OPER (CODIGO COUNTER, NOME TEXT(30), VALOR DOUBLE)");
  }
  Camada_BaseDados& base() { return b_.base; }
  teste::BaseLocal b_;
};

TEST_F(Insert, ValorNuloDeQualquerTipoGravaNULL) {
  for (int32_t tipo : {0, 1, 2, 3, 4, 5, 6, 9}) {
    base().EDITAR_CampoValor("NOME", Valor("n" + std::to_string(tipo)), 0);
    base().EDITAR_CampoValor("VALOR", Valor(), tipo);
    base().EDITAR_Executar_INSERT("TABELA_OPER", -1, 0, 0);
    EXPECT_EQ(base().RegistrosAfetados, 1) << "tipo " << tipo;
    const std::string sql =
        "SELECT VALOR FROM TABELA_OPER WHERE NOME = 'n" + std::to_string(tipo) + "'";
    EXPECT_TRUE(b_.Ler(sql, "VALOR").EhNulo()) << "tipo " << tipo;
    EXPECT_TRUE(base().EditarCampoValor.empty()) << "tipo " << tipo;
  }
}

// On the local engine there is no IDENTITY_INSERT frame, whatever the table
// or the flag asks: the statement runs as it is.
TEST_F(Insert, SemMolduraDeIdentidadeNoArquivoLocal) {
  struct {
    const char* tabela;
    int16_t chaveUnidade;
  } casos[] = {{"TABELA_OPER", 0}, {"tabela_oper", -1}, {"Tabela_Oper", 1}};
  int codigo = 100;
  for (const auto& c : casos) {
    base().EDITAR_CampoValor("CODIGO", Valor(++codigo), 1);
    base().EDITAR_CampoValor("NOME", Valor(c.tabela), 0);
    base().EDITAR_Executar_INSERT(c.tabela, -1, 0, c.chaveUnidade);
    EXPECT_EQ(base().RegistrosAfetados, 1) << c.tabela;
    EXPECT_EQ(
        b_.Ler("SELECT NOME FROM TABELA_OPER WHERE CODIGO = " + std::to_string(codigo), "NOME")
            .TextoOuVazio(),
        c.tabela);
  }
}

TEST_F(Insert, ComandoRejeitadoPassaAoChamadorComALista) {
  struct {
    const char* caso;
    bool primeiroSemValor;  // kind 9 first: the second value follows without a comma
  } casos[] = {{"lista vazia", false}, {"tipo 9 primeiro", true}};
  for (const auto& c : casos) {
    base().EDITAR_Limpar();
    if (c.primeiroSemValor) {
      base().EDITAR_CampoValor("NOME", Valor("x"), 9);
      base().EDITAR_CampoValor("VALOR", Valor(5), 1);
    }
    const size_t pares = base().EditarCampoValor.size();
    EXPECT_THROW(base().EDITAR_Executar_INSERT("TABELA_OPER", -1, 0, 0), Erro) << c.caso;
    EXPECT_EQ(base().EditarCampoValor.size(), pares) << c.caso;
    EXPECT_EQ(base().RegistrosAfetados, 0) << c.caso;
  }
  EXPECT_TRUE(b_.plataforma.mensagens.empty());
}

// With the failure handled by the command path, the list is emptied and the
// swap runs all the same: it finds no record and gives up in silence.
TEST_F(Insert, FalhaRelatadaSegueParaATroca) {
  b_.Executar("CREATE TABLE TABELA_MOV (CONTADOR COUNTER, CODIGO_CONTADOR LONG)");
  b_.plataforma.relogioFalso = true;
  b_.plataforma.passoDoEvents = 0.5;
  const std::string temporario = base().Editar_Buscar_CodigoMov();
  base().EDITAR_CampoValor("CODIGO_CONTADOR", Valor(temporario), 1);
  base().EDITAR_CampoValor("NAO_EXISTE", Valor(1), 1);
  base().EDITAR_Executar_INSERT("TABELA_MOV", 0, 0, 0);
  EXPECT_NE(base().ErroNumero, 0);
  EXPECT_EQ(base().RegistrosAfetados, 0);
  EXPECT_TRUE(base().EditarCampoValor.empty());
  ASSERT_EQ(b_.plataforma.mensagens.size(), 1u);
  EXPECT_NE(b_.plataforma.mensagens[0].texto.find("(Camada_BaseDados.COMANDO_Executar)"),
            std::string::npos);
  EXPECT_EQ(b_.plataforma.doEvents, 10) << "ten lookups, half a second apart";
  EXPECT_EQ(base().CodigoMovTemp, temporario);
}

// The flags of the call: only -1 lets the failure pass or marks the record a
// copy; any other value (1 too) has the failure reported and the code swapped.
TEST_F(Insert, SoMenosUmRepassaAFalhaOuMarcaACopia) {
  b_.Executar("CREATE TABLE TABELA_MOV (CONTADOR COUNTER, CODIGO_CONTADOR LONG)");
  const struct {
    int16_t tratamento;
    int16_t copiando;
    bool repassa;
    bool troca;
  } casos[] = {{-1, -1, true, false}, {1, 1, false, true}, {0, 0, false, true}};
  for (const auto& c : casos) {
    SCOPED_TRACE(std::to_string(c.tratamento) + " " + std::to_string(c.copiando));
    b_.plataforma.mensagens.clear();
    base().EDITAR_CampoValor("NAO_EXISTE", Valor(1), 1);
    if (c.repassa) {
      EXPECT_THROW(base().EDITAR_Executar_INSERT("TABELA_OPER", c.tratamento, 0, 0), Erro);
      EXPECT_TRUE(b_.plataforma.mensagens.empty());
    } else {
      base().EDITAR_Executar_INSERT("TABELA_OPER", c.tratamento, 0, 0);
      EXPECT_EQ(b_.plataforma.mensagens.size(), 1u);
    }
    base().EDITAR_Limpar();

    const std::string temporario = base().Editar_Buscar_CodigoMov();
    base().EDITAR_CampoValor("CODIGO_CONTADOR", Valor(temporario), 1);
    base().EDITAR_Executar_INSERT("TABELA_MOV", -1, c.copiando, 0);
    EXPECT_EQ(base().CodigoMovTemp != temporario, c.troca);
  }
}

}  // namespace
