// The start-up survey: which catalogue items the products of a database mark.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "app/marcacao.h"
#include "platform/texto.h"
#include "tests/app/ambiente.h"

namespace teste_app {
namespace {

using Levantamento = AmbienteConverte;

// Positions from 0 of catalogue items used below.
constexpr int k85171231_2105301 = 0;  // also at 167
constexpr int k85171231_2105301b = 167;
constexpr int k8517123_2105300 = 3;  // also at 154
constexpr int k8517123_2105300b = 154;
constexpr int k8517_2111000 = 223;
constexpr int k8517_2111100 = 224;
constexpr int k40169990_0800100 = 183;

TEST_F(Levantamento, MarcaOsParesDosProdutosComPrefixosAninhadosERepetidos) {
  CriarBase({
      Produto("1", "Telefone", "85171231", "2105301"),
      Produto("2", "Telefone 2", "85171231", "2105301"),  // the same group twice
      Produto("3", "Roteador", "85179999", "2111000"),    // only the 4-digit prefix matches
      Produto("4", "Cabo de vassoura", "40169990", "0800100"),
      Produto("5", "Sem CEST", "48201000", dao::Valor()),  // item 48201000 - 1902000 not marked
      Produto("6", "CEST vazio", "96081000", ""),          // item 96081000 - 1902700 not marked
      Produto("7", "Sem NCM", dao::Valor(), "1900100"),    // item 32131000 - 1900100 not marked
      Produto("8", "Fora do catálogo", "22021000", "0300700"),
  });
  Iniciar();

  EXPECT_EQ(Marcados(), (std::vector<int>{k85171231_2105301, k85171231_2105301b, k40169990_0800100,
                                          k8517_2111000}));
  EXPECT_FALSE(janela_.Itens()[k8517123_2105300].Marcado) << "prefix matches, CEST differs";
  EXPECT_FALSE(janela_.Itens()[k8517123_2105300b].Marcado);
  EXPECT_FALSE(janela_.Itens()[k8517_2111100].Marcado);
  EXPECT_EQ(janela_.ItemAtual(), 0);
  EXPECT_TRUE(janela_.IniciarHabilitado());
  EXPECT_EQ(janela_.Label2(), "Clique em Iniciar para atualizar os produtos.");
  EXPECT_EQ(
      gSQL,
      "SELECT NCM, CEST, COUNT(CODIGO) AS QUANTOS FROM TABELA_PRO WHERE  NOT  ISNULL(CEST)  AND "
      "CEST <> '' GROUP BY NCM, CEST");
  EXPECT_TRUE(roteiro_.mensagens.empty());

  janela_.Form_Activate();
  EXPECT_EQ(janela_.Itens().size(), 247u) << "the Activate steps run once per start";
}

TEST_F(Levantamento, SemParDoCatalogoNadaEMarcadoMasOPrimeiroItemFicaAtual) {
  CriarBase({Produto("1", "Refrigerante", "22021000", "0300700")});
  Iniciar();
  EXPECT_TRUE(Marcados().empty());
  EXPECT_EQ(janela_.ItemAtual(), 0);
  EXPECT_FALSE(janela_.IniciarHabilitado());
}

TEST_F(Levantamento, ConsultaSemLinhasNaoTornaNenhumItemAtual) {
  CriarBase({Produto("1", "Sem CEST", "85171231", dao::Valor())});
  Iniciar();
  EXPECT_TRUE(Marcados().empty());
  EXPECT_EQ(janela_.ItemAtual(), -1);
  EXPECT_FALSE(janela_.IniciarHabilitado());
}

TEST_F(Levantamento, FalhaDaConsultaMostraOErroESegue) {
  CriarBase({Produto("1", "Telefone", "85171231", "2105301")});
  {
    dao::DatabasePtr bd = AbrirBase();
    bd->TableDefs().Delete("TABELA_PRO");
    bd->Close();
  }
  Iniciar();
  ASSERT_EQ(roteiro_.mensagens.size(), 1u);
  EXPECT_EQ(roteiro_.mensagens[0].texto.rfind("Erro ", 0), 0u) << roteiro_.mensagens[0].texto;
  EXPECT_EQ(roteiro_.mensagens[0].icone, plataforma::Icone::Erro);
  EXPECT_EQ(janela_.Itens().size(), 247u);
  EXPECT_FALSE(janela_.IniciarHabilitado());
  EXPECT_EQ(janela_.Label2(), "Clique em Iniciar para atualizar os produtos.");
}

// The chosen file becomes the catalogue and is surveyed; one that is not a
// list says where it is wrong and leaves the list, its marks and its heading
// as they were.
TEST_F(Levantamento, ImgAbrirCarregaOArquivoComoCatalogoELevanta) {
  CriarBase({Produto("1", "Telefone", "85171231", "2105301")});
  Iniciar();
  const std::string lista = pasta_.Arquivo("ListaNCM.txt");
  std::ofstream(lista) << "# titulo: Decreto 99.999\n8517 - 2105301\n3213 - 1900100\n";
  roteiro_.arquivos.push_back(lista);
  janela_.imgAbrir_Click(0);
  EXPECT_EQ(janela_.TxtBanco(), lista);
  ASSERT_EQ(janela_.Itens().size(), 2u);
  EXPECT_EQ(janela_.Itens()[0].Texto, "8517 - 2105301");
  EXPECT_TRUE(janela_.Itens()[0].Marcado);
  EXPECT_FALSE(janela_.Itens()[1].Marcado);
  EXPECT_TRUE(janela_.IniciarHabilitado());
  EXPECT_TRUE(roteiro_.mensagens.empty());
  EXPECT_TRUE(janela_.Cabecalho().ends_with(", segundo o Decreto 99.999")) << janela_.Cabecalho();

  const std::string label2 = janela_.Label2();
  std::ofstream(lista) << "85171231\n";
  roteiro_.arquivos.push_back(lista);
  janela_.imgAbrir_Click(0);
  ASSERT_EQ(janela_.Itens().size(), 2u);
  EXPECT_EQ(janela_.Itens()[0].Texto, "8517 - 2105301");
  EXPECT_TRUE(janela_.Itens()[0].Marcado);
  EXPECT_FALSE(janela_.Itens()[1].Marcado);
  EXPECT_EQ(janela_.ItemAtual(), 0);
  EXPECT_TRUE(janela_.IniciarHabilitado());
  EXPECT_EQ(janela_.Label2(), label2);
  EXPECT_TRUE(janela_.Cabecalho().ends_with(", segundo o Decreto 99.999")) << janela_.Cabecalho();
  ASSERT_EQ(roteiro_.mensagens.size(), 1u);
  EXPECT_EQ(roteiro_.mensagens[0].texto,
            "Arquivo Inválido!\r\n" + lista +
                ": linha 1: falta o separador \" - \" entre o NCM e o CEST: '85171231'");
  EXPECT_EQ(roteiro_.mensagens[0].icone, plataforma::Icone::Erro);
}

// The index marks what testing every item against every group marks: the
// catalogue's items plus prefixes of other lengths, with accents, empty and
// repeated, against groups whose NCM is shorter, longer, accented or empty.
TEST(Marcacao, MarcaOQueOTesteDeCadaItemContraCadaGrupoMarca) {
  std::vector<catalogo::ItemLido> itens;
  for (const catalogo::Par& p : catalogo::Pares()) itens.push_back({p.Ncm, p.Cest});
  for (const catalogo::ItemLido& extra : std::vector<catalogo::ItemLido>{
           {"", "2111000"}, {"ÁB", "1"}, {"ÁBç", "1"}, {"85171", "2105301"}, {"8517", "2111000"}})
    itens.push_back(extra);

  std::vector<std::pair<std::string, std::string>> grupos = {
      {"", "2111000"},   {"8", "2111000"},        {"8517", "2111000"}, {"851712319", "2105301"},
      {"ÁB", "1"},       {"ÁBçd", "1"},           {"áb", "1"},         {"85171231", "2105301 "},
      {"8517", "21110"}, {"85171231", "2105300"}, {"Á", "1"},
  };
  // Every item's own prefix, and that prefix cut short or run long.
  for (const catalogo::ItemLido& item : itens) {
    grupos.push_back({item.Prefixo + "42", item.Cest});
    grupos.push_back(
        {texto::Esquerda(item.Prefixo, std::max<int64_t>(0, texto::Tamanho(item.Prefixo) - 1)),
         item.Cest});
  }

  marcacao::Indice indice(itens);
  for (const auto& [ncm, cest] : grupos) {
    std::vector<int> esperados;
    for (size_t i = 0; i < itens.size(); ++i) {
      if (texto::Esquerda(ncm, texto::Tamanho(itens[i].Prefixo)) == itens[i].Prefixo &&
          cest == itens[i].Cest)
        esperados.push_back(static_cast<int>(i));
    }
    EXPECT_EQ(indice.Marcados(ncm, cest), esperados) << ncm << " / " << cest;
  }
}

}  // namespace
}  // namespace teste_app
