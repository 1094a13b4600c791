// The list interactions, the popup menu, the Load handler and the hidden
// imgAbrir of the window logic.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/app/ambiente.h"

namespace teste_app {
namespace {

using plataforma::Botoes;
using plataforma::Icone;

// Exercises the window logic in-process: the tests call its handlers directly and check the state
// they leave. The fixture loads the list first, so the item indexes used below exist. What the
// window would show or ask goes to two recorders from the base fixture, visao_ for the popup menu
// and roteiro_ for messages, file dialogs and the current folder. A dialog's answer has to be
// queued in roteiro_ before the handler that asks for it is called.
class Lista : public AmbienteConverte {
 protected:
  void SetUp() override {
    AmbienteConverte::SetUp();
    janela_.pCarregaLista();
  }
};

// Iniciar depends on whether anything is marked, not on the last change: clearing 10 while 20 is
// marked keeps it enabled, and clearing 20 then disables it.
TEST_F(Lista, MarcarUmItemHabilitaIniciarEDesmarcarOUltimoDesabilita) {
  janela_.MarcarItem(10, true);
  EXPECT_TRUE(janela_.IniciarHabilitado());
  EXPECT_EQ(janela_.ItemAtual(), 10);
  janela_.MarcarItem(20, true);
  janela_.MarcarItem(10, false);
  EXPECT_TRUE(janela_.IniciarHabilitado()) << "item 20 is still marked";
  janela_.MarcarItem(20, false);
  EXPECT_FALSE(janela_.IniciarHabilitado());
  EXPECT_TRUE(roteiro_.mensagens.empty());
}

TEST_F(Lista, MenuMarcaEDesmarcaTudoEIniciarSegueNoProximoClique) {
  janela_.mnu_Marcar_Todos_Click();
  EXPECT_EQ(Marcados().size(), 247u);
  EXPECT_FALSE(janela_.IniciarHabilitado()) << "the menu does not make the list report a click";
  janela_.ClicarItem(3);
  EXPECT_TRUE(janela_.IniciarHabilitado());

  janela_.mnu_Desmarcar_Todos_Click();
  EXPECT_TRUE(Marcados().empty());
  EXPECT_TRUE(janela_.IniciarHabilitado());
  // Item 3 stays unmarked here, since a click that marked it would leave the button enabled.
  // ClicarItem only makes the window recount the marks.
  janela_.ClicarItem(3);
  EXPECT_FALSE(janela_.IniciarHabilitado());
}

TEST_F(Lista, SoOBotaoDireitoAbreOMenu) {
  const struct {
    int16_t botao;
    int menus;
  } casos[] = {{1, 0}, {4, 0}, {2, 1}};
  for (const auto& c : casos) {
    // The recorder is shared by the three cases, so the count restarts to keep each result
    // independent of the order of the table.
    visao_.menus = 0;
    janela_.lstTabelas_MouseDown(c.botao, 0, 100, 200);
    EXPECT_EQ(visao_.menus, c.menus) << "botão " << c.botao;
  }
}

TEST_F(Lista, FalhaNoMenuMostraAMensagemComONomeDoManipulador) {
  struct VisaoQueFalha : VisaoConverte {
    void AbrirMenu(float, float) override {
      plataforma::Levantar(5, "Invalid procedure call or argument");
    }
  } visao;
  janela_.DefinirVisao(&visao);
  janela_.lstTabelas_MouseDown(2, 0, 0, 0);
  ASSERT_EQ(roteiro_.mensagens.size(), 1u);
  EXPECT_EQ(
      roteiro_.mensagens[0].texto,
      "Ocorreu o erro 5 - Invalid procedure call or argument\r\n Converte.lstTabelas_MouseDown");
  EXPECT_EQ(roteiro_.mensagens[0].botoes, Botoes::OK);
  EXPECT_EQ(roteiro_.mensagens[0].icone, Icone::Nenhum);
  // The failing view is local to this test while janela_ belongs to the fixture, so the window
  // must not keep pointing at it.
  janela_.DefinirVisao(&visao_);
}

TEST_F(Lista, LimparListaEsvaziaEDesabilita) {
  janela_.MarcarItem(0, true);
  janela_.pLimparLista();
  EXPECT_TRUE(janela_.Itens().empty());
  EXPECT_FALSE(janela_.IniciarHabilitado());
  EXPECT_EQ(janela_.ItemAtual(), -1);
  // A click on the emptied list must cope with having no current item, which ItemAtual reports as
  // -1.
  janela_.lstTabelas_Click();
  EXPECT_FALSE(janela_.IniciarHabilitado());
}

TEST_F(Lista, CarregarDefineAsGlobaisSemSeparadorNoFim) {
  janela_.Form_Load();
  EXPECT_EQ(gCaminhoAtual, pasta_.Caminho());
  EXPECT_EQ(gCaminhoSistema, pasta_.Caminho());
  EXPECT_EQ(gSenhaConexao, std::string(";pwd=") + kSenha);
  EXPECT_EQ(gSenhaBanco, kSenha);

  roteiro_.MudarPasta("/");
  janela_.Form_Load();
  EXPECT_EQ(gCaminhoAtual, "") << "the root folder loses its only separator";
}

TEST_F(Lista, ImgAbrirEsvaziaAListaEPedeOArquivoDeNcms) {
  janela_.Form_Load();
  janela_.MarcarItem(0, true);
  // With std::nullopt as the answer, the handler ends in the "Arquivo Inválido!" message and the
  // list stays empty; the earlier items do not come back.
  roteiro_.arquivos.push_back(std::nullopt);  // the user cancels
  janela_.imgAbrir_Click(0);

  EXPECT_TRUE(janela_.Itens().empty());
  EXPECT_FALSE(janela_.IniciarHabilitado());
  ASSERT_EQ(roteiro_.pedidosArquivo.size(), 1u);
  EXPECT_EQ(roteiro_.pedidosArquivo[0].titulo, "Indique o local do arquivo com a lista dos NCMs.");
  EXPECT_EQ(roteiro_.pedidosArquivo[0].nomeArquivo, pasta_.Caminho() + "/ListaNCM.txt");
  EXPECT_EQ(roteiro_.pedidosArquivo[0].filtro, "Arquivo TXT |*.txt");
  ASSERT_EQ(roteiro_.mensagens.size(), 1u);
  EXPECT_EQ(roteiro_.mensagens[0].texto, "Arquivo Inválido!");
  EXPECT_EQ(roteiro_.mensagens[0].icone, Icone::Erro);
  EXPECT_EQ(janela_.TxtBanco(), "");
  EXPECT_EQ(roteiro_.PastaAtual(), pasta_.Caminho());
}

}  // namespace
}  // namespace teste_app
