// The field/value edit list and the UPDATE built from it.
#include <gtest/gtest.h>

#include "camada/camada_basedados.h"
#include "platform/regional.h"
#include "tests/support/pasta_temporaria.h"
#include "tests/support/roteirizada.h"
#include "tools/base_demo/base_demo.h"

namespace {

using plataforma::Botoes;
using plataforma::Icone;

TEST(EditarCampoValor, CadaTipoGuardaOLiteralDoDialeto) {
  const double dia = regional::SerialDeData({2026, 7, 15});
  const double momento = regional::SerialDeData({2026, 7, 15, 14, 30, 0});
  const struct {
    int32_t tipo;
    dao::Valor valor;
    const char* access;
    const char* sqlServer;
  } casos[] = {
      {0, "  D'Avila  ", " 'D''Avila' ", " 'D''Avila' "},
      {0, "", " '' ", " '' "},
      {0, 12.5, " '12,5' ", " '12,5' "},
      {1, " 17 ", "17", "17"},
      {1, " Preco * 2 ", "Preco * 2", "Preco * 2"},
      {6, " 3 ", "3", "3"},
      {2, "12,5", "12.5", "(12.5)"},
      {2, " 1.234,56 ", "1234.56", "(1234.56)"},
      {2, 12.5, "12.5", "(12.5)"},
      {2, "-3", "-3", "(-3)"},
      {2, "7/2", "7/2", "(7/2)"},
      {3, dao::Valor::Data(dia), " CDBL(CVDATE('15/07/2026')) ", " '2026/07/15' "},
      {3, " 15/07/2026 ", " CDBL(CVDATE('15/07/2026')) ", " '2026/07/15' "},
      {4, dao::Valor::Data(momento), " CDBL(CVDATE('15/07/2026 14:30:00')) ",
       " '2026/07/15 14:30:00' "},
      {5, -1, " TRUE ", " 1 "},
      {5, 0, " FALSE ", " 0 "},
      {9, "abc", "", ""},
      {-1, "abc", "", ""},
  };
  for (int tipoBanco : {0, 1}) {
    Camada_BaseDados bd;
    bd.TipoBancoDados = tipoBanco;
    for (const auto& c : casos) bd.EDITAR_CampoValor("Campo", c.valor, c.tipo);
    ASSERT_EQ(bd.EditarCampoValor.size(), std::size(casos));
    for (size_t i = 0; i < std::size(casos); ++i) {
      const auto& c = casos[i];
      EXPECT_EQ(bd.EditarCampoValor[i].comCampo, "Campo");
      EXPECT_EQ(bd.EditarCampoValor[i].comValor, tipoBanco == 0 ? c.access : c.sqlServer)
          << "tipo " << c.tipo << ", valor '" << c.valor.TextoOuVazio() << "', banco " << tipoBanco;
    }
  }
}

TEST(EditarCampoValor, NuloEhNullEmQualquerTipo) {
  Camada_BaseDados bd;
  for (int32_t tipo : {0, 1, 2, 3, 4, 5, 6, 9}) {
    bd.EDITAR_CampoValor("Campo", dao::Valor(), tipo);
    EXPECT_EQ(bd.EditarCampoValor.back().comValor, "NULL") << "tipo " << tipo;
  }
}

TEST(EditarCampoValor, ValorQueNaoEhNumeroNemFlagFalhaSemAcrescentar) {
  const struct {
    int32_t tipo;
    dao::Valor valor;
  } casos[] = {{2, "doze"}, {2, ""}, {5, "talvez"}};
  for (const auto& c : casos) {
    Camada_BaseDados bd;
    bd.EDITAR_CampoValor("Antes", 1, 1);
    try {
      bd.EDITAR_CampoValor("Campo", c.valor, c.tipo);
      ADD_FAILURE() << "tipo " << c.tipo << " '" << c.valor.TextoOuVazio() << "' must fail";
    } catch (const plataforma::Erro& e) {
      EXPECT_EQ(e.Numero, plataforma::kTiposIncompativeis) << "tipo " << c.tipo;
    }
    EXPECT_EQ(bd.EditarCampoValor.size(), 1u) << "tipo " << c.tipo;
  }
}

TEST(EditarUpdate, SemCondicaoMostraOAvisoENaoExecutaNada) {
  for (const char* where : {"", "   "}) {
    plataforma::RoteiroInstalado roteiro;
    Camada_BaseDados bd;  // no database: anything that ran would fail
    bd.RegistrosAfetados = 42;
    bd.EDITAR_CampoValor("CEST", "2105301", 0);
    bd.EDITAR_Executar_UPDATE("TABELA_PRO", where, -1, 0, 270);
    ASSERT_EQ(roteiro.mensagens.size(), 1u) << "'" << where << "'";
    EXPECT_EQ(roteiro.mensagens[0].texto,
              "Erro catastrófico: UPDATE SEM TABELA!\r\nO comando não foi executado!");
    EXPECT_EQ(roteiro.mensagens[0].botoes, Botoes::OK);
    EXPECT_EQ(roteiro.mensagens[0].icone, Icone::Erro);
    EXPECT_EQ(roteiro.mensagens[0].titulo, "ATENÇÃO!");
    EXPECT_EQ(bd.EditarCampoValor.size(), 1u) << "the pairs stay for the next statement";
    EXPECT_EQ(bd.RegistrosAfetados, 42);
    EXPECT_EQ(bd.ErroNumero, 0);
  }
}

// UPDATE on a real database file.
class UpdateNaBase : public ::testing::Test {
 protected:
  void SetUp() override {
    demo::Produto p1, p2, p3;
    p1.Codigo = "1";
    p1.Descricao = "Telefone";
    p1.Ncm = "85171231";
    p1.Cest = "2105301";
    p2 = p1;
    p2.Codigo = "2";
    p3 = p1;
    p3.Codigo = "3";
    p3.Ncm = "22021000";
    demo::CriarBase(pasta_.Arquivo("base.mdb"), "senha", {p1, p2, p3});
    bd_.BancoDados = dao::DBEngine().OpenDatabase(pasta_.Arquivo("base.mdb"), 0, 0, ";pwd=senha");
  }
  void TearDown() override { bd_.Liberar(); }

  dao::Valor Valor(const std::string& sql) {
    dao::RecordsetPtr rs = bd_.BancoDados->OpenRecordset(sql, dao::dbOpenSnapshot);
    dao::Valor v = rs->Fields().Item(0)->Value();
    rs->Close();
    return v;
  }

  teste::PastaTemporaria pasta_;
  plataforma::RoteiroInstalado roteiro_;
  Camada_BaseDados bd_;
};

TEST_F(UpdateNaBase, AtualizaAsLinhasDaCondicaoEEsvaziaALista) {
  bd_.EDITAR_CampoValor("CfopVendaNoEstado", "5.102", 0);
  bd_.EDITAR_CampoValor("Aliquota_ICM_Saida_NE", "12,5", 2);
  bd_.EDITAR_CampoValor("Cod_Beneficio_Fiscal", dao::Valor(), 0);
  bd_.EDITAR_CampoValor("DATA_WEB", dao::Valor::Data(regional::SerialDeData({2026, 7, 15})), 3);
  bd_.EDITAR_Executar_UPDATE("TABELA_PRO", "LEFT(NCM,4) = '8517' AND CEST = '2105301'", -1, 0, 270);

  EXPECT_EQ(bd_.RegistrosAfetados, 2);
  EXPECT_TRUE(bd_.EditarCampoValor.empty());
  EXPECT_EQ(Valor("SELECT COUNT(*) FROM TABELA_PRO WHERE CfopVendaNoEstado = '5.102' AND "
                  "Aliquota_ICM_Saida_NE = 12.5 "
                  "AND Cod_Beneficio_Fiscal IS NULL AND DATA_WEB = #07/15/2026#")
                .ComoInteiro(),
            2);
  EXPECT_EQ(Valor("SELECT CfopVendaNoEstado FROM TABELA_PRO WHERE Codigo = '3'").ComoTexto(),
            "5.405");
  EXPECT_TRUE(roteiro_.mensagens.empty());
}

TEST_F(UpdateNaBase, CampoDeRegistroUsaOValorDoCampo) {
  dao::RecordsetPtr origem = bd_.BancoDados->OpenRecordset(
      "SELECT descricao FROM TABELA_PRO WHERE Codigo = '1'", dao::dbOpenSnapshot);
  bd_.EDITAR_CampoValor("Marca", origem->Fields().Item("descricao"), 0);
  origem->Close();
  EXPECT_EQ(bd_.EditarCampoValor.back().comValor, " 'Telefone' ");
  EXPECT_THROW(bd_.EDITAR_CampoValor("Marca", dao::FieldPtr(), 0), plataforma::Erro);
}

TEST_F(UpdateNaBase, TabelasDeConfiguracaoENotaAceitamUpdateSemCondicao) {
  bd_.EDITAR_CampoValor("Versao", "9.2", 0);
  bd_.EDITAR_Executar_UPDATE("tabela_config", "", -1, 0, 270);
  EXPECT_TRUE(roteiro_.mensagens.empty());
  EXPECT_EQ(bd_.RegistrosAfetados, 1);
  EXPECT_EQ(Valor("SELECT Versao FROM TABELA_CONFIG").ComoTexto(), "9.2");
}

TEST_F(UpdateNaBase, FalhaComTratamentoDoChamadorPassaEGuardaOsPares) {
  bd_.EDITAR_CampoValor("CampoQueNaoExiste", 1, 1);
  EXPECT_THROW(bd_.EDITAR_Executar_UPDATE("TABELA_PRO", "Codigo = '1'", -1, 0, 270),
               plataforma::Erro);
  EXPECT_EQ(bd_.EditarCampoValor.size(), 1u);

  // An empty list sends "UPDATE TABELA_PRO SET  WHERE ...", which the engine refuses.
  bd_.EDITAR_Limpar();
  EXPECT_TRUE(bd_.EditarCampoValor.empty());
  EXPECT_THROW(bd_.EDITAR_Executar_UPDATE("TABELA_PRO", "Codigo = '1'", -1, 0, 270),
               plataforma::Erro);
}

TEST_F(UpdateNaBase, FalhaTratadaPelaCamadaEsvaziaAListaEDeixaOErro) {
  roteiro_.respostas.push_back(plataforma::kRespostaCancelar);
  bd_.RegistrosAfetados = 42;
  bd_.EDITAR_CampoValor("CampoQueNaoExiste", 1, 1);
  try {
    bd_.EDITAR_Executar_UPDATE("TABELA_PRO", "Codigo = '1'", 0, 0, 270);
  } catch (const plataforma::FimDoPrograma&) {
    // Erro_Tratar may end the program on some failures; the list is still emptied.
  }
  EXPECT_TRUE(bd_.EditarCampoValor.empty());
  EXPECT_NE(bd_.ErroNumero, 0);
  EXPECT_EQ(bd_.RegistrosAfetados, 0);
}

}  // namespace
