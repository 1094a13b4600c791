// The whole job on a SQL Server front-end: survey, UPDATE and export reach the
// T-SQL test server as pass-through batches.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/app/ambiente.h"
#include "tests/support/servidor_tsql.h"

namespace teste_app {
namespace {

// The products, after TabelasServidor().
constexpr char kProdutos[] =
    "INSERT INTO TABELA_PRO (Codigo, descricao, NCM, CEST, qt_estoque, Preco_Venda, Preco_Compra, "
    "Custo_Medio,\n"
    "  CfopVendaNoEstado) VALUES\n"
    "  ('000001', 'Telefone; sem fio', '85171231', '2105301', 12.5, 12345.5, 100, 101.25, "
    "'5.405'),\n"
    "  ('000002', 'Roteador', '85179999', '2111000', 0, 1000, 500, 510, '5.405'),\n"
    "  ('000003', 'Sem CEST', '85171231', NULL, 1, 1, 1, 1, '5.405'),\n"
    "  ('000004', 'Refrigerante', '22021000', '0300700', 1, 1, 1, 1, '5.405');\n";

// Each test gets a server database of its own: SetUp creates and fills it, TearDown drops it. The
// process id in the name keeps test processes running at the same time apart, while tests of one
// process reuse the name in turn.
class ServidorSql : public AmbienteConverte {
 protected:
  void SetUp() override {
    AmbienteConverte::SetUp();
    base_ = "converte_app_" + std::to_string(getpid());
    // One script, in this order: the tables must exist before the INSERT of kProdutos runs.
    PrepararServidor(base_, TabelasServidor() + kProdutos);
  }
  void TearDown() override {
    AmbienteConverte::TearDown();
    teste::ApagarBaseServidor(base_);
  }

  std::string base_;
};

TEST_F(ServidorSql, LevantamentoAtualizacaoEExportacaoNoServidor) {
  Iniciar();
  ASSERT_EQ(gBaseDados->TipoBancoDados, 1) << roteiro_.Textos().size();
  // Product 000003 has a NULL CEST, which the WHERE of the survey query leaves out.
  EXPECT_EQ(Marcados(), (std::vector<int>{0, 167, 223}))
      << (roteiro_.mensagens.empty() ? "" : roteiro_.mensagens[0].texto);
  EXPECT_EQ(gSQL,
            "SELECT NCM, CEST, COUNT(CODIGO) AS QUANTOS FROM TABELA_PRO WHERE  CEST IS  NOT  NULL  "
            "AND CEST <> '' "
            "GROUP BY NCM, CEST");

  // Drops the batches of the survey, so that the search below sees only what the run sends.
  teste::LimparLotes(base_);
  // The answer is queued before the click, because the run asks for its confirmation inside it.
  roteiro_.respostas.push_back(plataforma::kRespostaSim);
  janela_.DefinirCheck1(1);
  janela_.cmdLimpaDB_Click();
  ASSERT_EQ(janela_.UltimaExecucao(), ResultadoExecucao::Concluida) << roteiro_.Textos().back();
  EXPECT_EQ(janela_.Itens()[0].Texto, "85171231 - 2105301 - 1 atualizado(s)");
  EXPECT_EQ(janela_.Itens()[223].Texto, "8517 - 2111000 - 1 atualizado(s)");

  // Compared character by character, doubled spaces included. Item 223 selects by the first four
  // digits of the NCM, so 85179999 with CEST 2111000 matches '8517'.
  const std::string update =
      "UPDATE TABELA_PRO SET Situacao_Tributaria_ICM_Entrada = 0, Situacao_Tributaria_ICM_Saida_NE "
      "= 0, "
      "Situacao_Tributaria_ICM_Saida_FE = 0, Modelo_Determinacao_ICM = 3, Aliquota_ICM_Saida_NE = "
      "17, "
      "Base_ICM_Saida_NE = 100, CSOSN_Geral_NE = 101, CSOSN_Simples_NE = 102, CSOSN_Geral_FE = "
      "101, "
      "CSOSN_Simples_FE = 102, CSOSN_Ent_Simples = 102, Cod_Beneficio_Fiscal =  '' , "
      "CfopVendaNoEstado =  '5.101' , CfopVendaForaEstado =  '6.101' , DATA_ATUALIZADO =  "
      "'2026/07/15' , "
      "DATA_TKZ =  '2026/07/15' , DATA_WEB =  '2026/07/15'  WHERE LEFT(NCM,4) = '8517' AND CEST = "
      "'2111000'";
  bool enviado = false;
  // A substring search, since a batch may hold more than the UPDATE.
  for (const std::string& lote : teste::LotesRecebidos(base_))
    enviado = enviado || lote.find(update) != std::string::npos;
  EXPECT_TRUE(enviado) << "the UPDATE of 8517 - 2111000 reaches the server as written";

  const dao::servidor::Resultado r = teste::ExecutarNoServidor(
      base_, "SELECT Codigo, CfopVendaNoEstado FROM TABELA_PRO ORDER BY Codigo");
  ASSERT_EQ(r.linhas.size(), 4u);
  // In order of Codigo: 000001 and 000002 were updated; 000003, without CEST, and 000004, whose
  // pair was not marked, keep 5.405.
  const char* esperados[] = {"5.101", "5.101", "5.405", "5.405"};
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(r.linhas[i][1].ComoTexto(), esperados[i]) << r.linhas[i][0].ComoTexto();

  std::ifstream f(pasta_.Arquivo("Estoque de ST.csv"), std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  // The semicolon separates fields, so the one in the description becomes a comma; 12345.5 comes
  // out as 12.345,50 and the stock of 12.5 as 12,5.
  const std::string telefone =
      "'000001';Telefone, sem fio;'85171231';'2105301';12,5;12.345,50;100,00;101,25;\r\n";
  // The header is in single-byte Latin characters (F3 is ó). The literals break after \xF3 and
  // \xE9 because the following "d" would be read as another hex digit. Product 000001 is expected
  // twice.
  EXPECT_EQ(
      s.str(),
      std::string("C\xF3"
                  "digo;Descri\xE7\xE3o;NCM;CEST;Estoque;Pre\xE7oVenda;Pre\xE7oCompra;CustoM\xE9"
                  "dio;\r\n") +
          telefone + telefone +
          "'000002';Roteador;'85179999';'2111000';0;1.000,00;500,00;510,00;\r\n");
}

TEST_F(ServidorSql, SegundaExecucaoReabreAFrente) {
  Iniciar();
  for (int vez = 1; vez <= 2; ++vez) {
    janela_.ClicarItem(223);
    roteiro_.respostas.push_back(plataforma::kRespostaSim);
    janela_.cmdLimpaDB_Click();
    ASSERT_EQ(janela_.UltimaExecucao(), ResultadoExecucao::Concluida)
        << "vez " << vez << ": " << roteiro_.Textos().back();
    // The count stays 1 on the second pass: the UPDATE filters on NCM and CEST, which it doesn't
    // change, so the product matches again.
    EXPECT_EQ(janela_.Itens()[223].Texto, "8517 - 2111000 - 1 atualizado(s)") << "vez " << vez;
  }
}

}  // namespace
}  // namespace teste_app
