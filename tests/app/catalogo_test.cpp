// The catalogue as the list shows it, and the reading of item texts.
#include "app/catalogo.h"

#include <gtest/gtest.h>

#include <map>

#include "app/converte.h"
#include "platform/erro.h"

namespace {

TEST(Catalogo, ListaTem247ItensNaOrdemDaTabela) {
  Converte janela;
  janela.pCarregaLista();
  const auto& itens = janela.Itens();
  ASSERT_EQ(itens.size(), 247u);
  struct Caso {
    int posicao;  // from 1, as the table counts
    const char* texto;
  } casos[] = {
      {1, "85171231 - 2105301"},   {2, "85235200 - 2106300"},  {4, "8517123 - 2105300"},
      {115, "85235200 - 2106300"}, {155, "8517123 - 2105300"}, {168, "85171231 - 2105301"},
      {184, "40169990 - 0800100"}, {224, "8517 - 2111000"},    {225, "8517 - 2111100"},
      {247, "84678100 - 0801901"},
  };
  for (const Caso& c : casos)
    EXPECT_EQ(itens[c.posicao - 1].Texto, c.texto) << "posição " << c.posicao;
  for (const ItemLista& item : itens) EXPECT_FALSE(item.Marcado) << item.Texto;
  EXPECT_FALSE(janela.IniciarHabilitado());

  janela.pCarregaLista();
  EXPECT_EQ(janela.Itens().size(), 494u) << "a second call appends without clearing";
}

TEST(Catalogo, TresParesRepetidosEPrefixosDe4a8Digitos) {
  std::map<std::string, int> vezes;
  std::map<size_t, int> porTamanho;
  for (const catalogo::Par& par : catalogo::Pares()) {
    ++vezes[catalogo::TextoItem(par)];
    ++porTamanho[std::string(par.Ncm).size()];
    EXPECT_EQ(std::string(par.Cest).size(), 7u) << par.Ncm;
  }
  int repetidos = 0;
  for (const auto& [texto, n] : vezes) {
    if (n > 1) {
      EXPECT_EQ(n, 2) << texto;
      ++repetidos;
    }
  }
  EXPECT_EQ(repetidos, 3);
  EXPECT_EQ(porTamanho, (std::map<size_t, int>{{4, 38}, {5, 22}, {6, 31}, {7, 13}, {8, 143}}));
}

TEST(Catalogo, CadaItemSeDivideNoPrimeiroSeparador) {
  for (const catalogo::Par& par : catalogo::Pares()) {
    const std::string texto = catalogo::TextoItem(par);
    const catalogo::ItemLido lido = catalogo::LerItem(texto);
    EXPECT_EQ(lido.Prefixo, par.Ncm) << texto;
    EXPECT_EQ(lido.Cest, par.Cest) << texto;
  }
  // The CEST is everything after the first separator.
  const catalogo::ItemLido comContagem = catalogo::LerItem("8517 - 2111000 - 3 atualizado(s)");
  EXPECT_EQ(comContagem.Prefixo, "8517");
  EXPECT_EQ(comContagem.Cest, "2111000 - 3 atualizado(s)");
  try {
    catalogo::LerItem("85171231");
    ADD_FAILURE() << "a text without separator must fail";
  } catch (const plataforma::Erro& e) {
    EXPECT_EQ(e.Numero, 5);
  }
}

TEST(Catalogo, SemContagemTiraSoOSufixoDaExecucao) {
  struct Caso {
    const char* texto;
    const char* esperado;
  } casos[] = {
      {"8517 - 2111000 - 12 atualizado(s)", "8517 - 2111000"},
      {"8517 - 2111000 - 0 atualizado(s)", "8517 - 2111000"},
      {"40169990 - 0800100", "40169990 - 0800100"},
      {"8517 - 2111000 - 12 atualizado", "8517 - 2111000 - 12 atualizado"},
      {"8517 - 2111000 - x atualizado(s)", "8517 - 2111000 - x atualizado(s)"},
      {"", ""},
  };
  for (const Caso& c : casos) EXPECT_EQ(catalogo::SemContagem(c.texto), c.esperado) << c.texto;
  EXPECT_EQ(catalogo::SufixoContagem(12), " - 12 atualizado(s)");
}

}  // namespace
