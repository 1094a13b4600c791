// The Qt window itself, under the offscreen platform: the widgets follow the
// window logic and forward the user's clicks to it.
#include "app/qt/janela.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QTranslator>
#include <fstream>
#include <functional>
#include <map>

#include "app/converte.h"
#include "app/qt/plataforma_qt.h"
#include "camada/camada_basedados.h"
#include "tests/support/pasta_temporaria.h"
#include "tests/support/roteirizada.h"
#include "tools/base_demo/base_demo.h"

// The font library keeps a cache for the life of the process, which the leak
// checker of the sanitizer build would report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

class Janela : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char nome[] = "test_janela";
    static char* argv[] = {nome, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }

  void SetUp() override {
    roteiro_.ambiente["CONVERTE_SENHA"] = "senha-janela";
    roteiro_.ambiente["XDG_CONFIG_HOME"] = pasta_.Arquivo("config");
    roteiro_.MudarPasta(pasta_.Caminho());
    demo::Produto p;
    p.Codigo = "1";
    p.Descricao = "Refrigerante";
    p.Ncm = "22021000";
    p.Cest = "0300700";  // outside the catalogue: nothing is marked
    demo::CriarBase(pasta_.Arquivo("Brisvel.mdb"), "senha-janela", {p});
    logica_.Form_Load();
    janela_ = std::make_unique<JanelaConverte>(logica_);
    janela_->show();
    janela_->Ativar();
    QApplication::processEvents();
  }
  void TearDown() override {
    janela_.reset();
    gBaseDados.Liberar();
  }

  QRect CaixaDoItem(int linha) {
    QListWidget* lista = janela_->Lista();
    QListWidgetItem* item = lista->item(linha);
    lista->scrollToItem(item);
    QStyleOptionViewItem opcao;
    opcao.initFrom(lista->viewport());
    opcao.rect = lista->visualItemRect(item);
    opcao.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    opcao.text = item->text();
    return lista->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opcao, lista);
  }

  teste::PastaTemporaria pasta_;
  plataforma::RoteiroInstalado roteiro_;
  Converte logica_;
  std::unique_ptr<JanelaConverte> janela_;
};

TEST_F(Janela, MostraOCatalogoEOsTextosDaJanela) {
  EXPECT_EQ(janela_->windowTitle(), "Alterar produtos por NCM x CEST");
  ASSERT_EQ(janela_->Lista()->count(), 247);
  EXPECT_EQ(janela_->Lista()->item(0)->text(), "85171231 - 2105301");
  EXPECT_EQ(janela_->BotaoIniciar()->text(), "&Iniciar");
  EXPECT_FALSE(janela_->BotaoIniciar()->isEnabled());
  EXPECT_EQ(janela_->Situacao()->text(), "Clique em Iniciar para atualizar os produtos.");
  janela_->Ativar();
  EXPECT_EQ(janela_->Lista()->count(), 247) << "the Activate steps run once";
}

TEST_F(Janela, CliqueNaCaixaDeUmItemHabilitaIniciar) {
  const QRect caixa = CaixaDoItem(5);
  QTest::mouseClick(janela_->Lista()->viewport(), Qt::LeftButton, {}, caixa.center());
  EXPECT_EQ(janela_->Lista()->item(5)->checkState(), Qt::Checked);
  EXPECT_TRUE(logica_.Itens()[5].Marcado);
  EXPECT_EQ(logica_.ItemAtual(), 5);
  EXPECT_TRUE(janela_->BotaoIniciar()->isEnabled());

  QTest::mouseClick(janela_->Lista()->viewport(), Qt::LeftButton, {}, caixa.center());
  EXPECT_FALSE(logica_.Itens()[5].Marcado);
  EXPECT_FALSE(janela_->BotaoIniciar()->isEnabled());
}

TEST_F(Janela, CliqueDireitoAbreOMenuComDesmarcarAcimaDeMarcar) {
  QListWidget* lista = janela_->Lista();
  const QPoint ponto = lista->visualItemRect(lista->item(2)).center();

  QTest::mouseClick(lista->viewport(), Qt::LeftButton, {}, ponto);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a left click opens no menu";

  QStringList textos;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* acao : menu->actions()) textos << acao->text();
    menu->actions().at(1)->trigger();  // "Marcar Todos"
    menu->close();
  });
  QTest::mouseClick(lista->viewport(), Qt::RightButton, {}, ponto);
  EXPECT_EQ(textos, (QStringList{"Desmarcar Todos", "Marcar Todos", "", "Abrir lista de NCMs..."}));
  for (int i = 0; i < lista->count(); ++i)
    ASSERT_EQ(lista->item(i)->checkState(), Qt::Checked) << i;
  EXPECT_EQ(logica_.ItemAtual(), 2) << "the right button does not move the current item";
}

// The hidden list-file control, reached through the popup menu and Ctrl+O:
// the chosen file becomes the list and the heading names its decree.
TEST_F(Janela, AbrirListaDeNcmsCarregaOArquivoEOCabecalho) {
  const std::string lista = pasta_.Arquivo("ListaNCM.txt");
  std::ofstream(lista) << "# titulo: Decreto 99.999\n22021000 - 0300700\n8517 - 2111000\n";
  auto cabecalho = [&] {
    for (QLabel* rotulo : janela_->findChildren<QLabel*>())
      if (rotulo->text().startsWith("Este programa")) return rotulo->text();
    return QString();
  };
  EXPECT_TRUE(cabecalho().endsWith("segundo o Decreto 56.541"));

  QAction* abrir = janela_->Menu()->findChild<QAction*>("mnu_Abrir_Lista");
  ASSERT_NE(abrir, nullptr);
  EXPECT_EQ(abrir->text(), "Abrir lista de NCMs...");
  roteiro_.arquivos.push_back(lista);
  abrir->trigger();
  ASSERT_EQ(janela_->Lista()->count(), 2);
  EXPECT_EQ(janela_->Lista()->item(0)->text(), "22021000 - 0300700");
  EXPECT_EQ(janela_->Lista()->item(0)->checkState(), Qt::Checked) << "surveyed again";
  EXPECT_TRUE(janela_->BotaoIniciar()->isEnabled());
  EXPECT_TRUE(cabecalho().endsWith("segundo o Decreto 99.999")) << cabecalho().toStdString();

  // From the keyboard, the same; a bad file says where and leaves the list,
  // its marks, its heading and Iniciar as they were.
  std::ofstream(lista) << "22021000 - 030070\n";
  roteiro_.arquivos.push_back(lista);
  QApplication::setActiveWindow(janela_.get());
  QTest::keyClick(janela_.get(), Qt::Key_O, Qt::ControlModifier);
  ASSERT_EQ(janela_->Lista()->count(), 2);
  EXPECT_EQ(janela_->Lista()->item(0)->text(), "22021000 - 0300700");
  EXPECT_EQ(janela_->Lista()->item(0)->checkState(), Qt::Checked);
  EXPECT_TRUE(janela_->BotaoIniciar()->isEnabled());
  EXPECT_TRUE(cabecalho().endsWith("segundo o Decreto 99.999")) << cabecalho().toStdString();
  ASSERT_FALSE(roteiro_.mensagens.empty());
  EXPECT_EQ(roteiro_.mensagens.back().texto,
            "Arquivo Inválido!\r\n" + lista + ": linha 1: CEST com 6 dígitos: '030070'");
}

// The message boxes of the Qt platform: icon, title, buttons and the answer
// of Enter (the default button) and Escape.
TEST_F(Janela, CaixasDeMensagemTemIconeBotoesEBotaoPadrao) {
  using plataforma::Botoes;
  using plataforma::Icone;
  const struct {
    Botoes botoes;
    Icone icone;
    Qt::Key tecla;
    QStringList textos;
    QMessageBox::Icon iconeQt;
    int16_t resposta;
  } casos[] = {
      {Botoes::SimNao,
       Icone::Pergunta,
       Qt::Key_Return,
       {"&Sim", "&Não"},
       QMessageBox::Question,
       plataforma::kRespostaNao},
      {Botoes::SimNao,
       Icone::Pergunta,
       Qt::Key_Escape,
       {"&Sim", "&Não"},
       QMessageBox::Question,
       plataforma::kRespostaNao},
      {Botoes::RepetirCancelar,
       Icone::Aviso,
       Qt::Key_Return,
       {"&Repetir", "Cancelar"},
       QMessageBox::Warning,
       plataforma::kRespostaRepetir},
      {Botoes::RepetirCancelar,
       Icone::Aviso,
       Qt::Key_Escape,
       {"&Repetir", "Cancelar"},
       QMessageBox::Warning,
       plataforma::kRespostaCancelar},
      {Botoes::OK,
       Icone::Erro,
       Qt::Key_Return,
       {"OK"},
       QMessageBox::Critical,
       plataforma::kRespostaOK},
      {Botoes::OK,
       Icone::Nenhum,
       Qt::Key_Escape,
       {"OK"},
       QMessageBox::NoIcon,
       plataforma::kRespostaOK},
  };
  PlataformaQt qt;
  for (const auto& c : casos) {
    QString titulo, texto;
    QStringList textos;
    QMessageBox::Icon icone = QMessageBox::NoIcon;
    QTimer::singleShot(0, [&] {
      auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!caixa) return;
      titulo = caixa->windowTitle();
      texto = caixa->text();
      icone = caixa->icon();
      for (QAbstractButton* b : caixa->buttons()) textos << b->text();
      QTest::keyClick(caixa, c.tecla);
    });
    const int16_t resposta = qt.MsgBox("Linha 1\r\nLinha 2", c.botoes, c.icone, "ATENÇÃO!");
    const std::string caso =
        std::to_string(static_cast<int>(c.botoes)) + "/" + std::to_string(c.tecla);
    EXPECT_EQ(resposta, c.resposta) << caso;
    EXPECT_EQ(titulo, "ATENÇÃO!") << caso;
    EXPECT_EQ(texto, "Linha 1\nLinha 2") << caso;
    EXPECT_EQ(icone, c.iconeQt) << caso;
    textos.sort();
    QStringList esperados = c.textos;
    esperados.sort();
    EXPECT_EQ(textos, esperados) << caso;
  }
}

// A path in a message box stays whole: the box may break its lines at
// blanks, never at the "/" of a path, and its text is the program's once the
// invisible joiners are taken out.
TEST_F(Janela, CaminhoNaCaixaDeMensagemNaoSeParte) {
  const QString caminho =
      "/home/usuario/Documentos/Empresa/Filial-Centro/ERP/Brisvel/dados/Brisvel.mdb";
  const QString texto = "Não foi possível encontrar o arquivo '" + caminho + "'.";
  const auto quebrasNoCaminho = [&](const QString& exibido) {
    const qsizetype inicio = exibido.indexOf('/');
    const qsizetype fim = exibido.lastIndexOf('\'');
    QTextBoundaryFinder linhas(QTextBoundaryFinder::Line, exibido);
    int quebras = 0;
    for (qsizetype p = inicio + 1; p < fim; ++p) {
      linhas.setPosition(p);
      if (linhas.isAtBoundary()) ++quebras;
    }
    return quebras;
  };
  ASSERT_GT(quebrasNoCaminho(texto), 0) << "a plain path has places to break";

  QString exibido;
  QTimer::singleShot(0, [&] {
    auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!caixa) return;
    exibido = caixa->text();
    QTest::keyClick(caixa, Qt::Key_Return);
  });
  PlataformaQt qt;
  qt.MsgBox(texto.toStdString(), plataforma::Botoes::OK, plataforma::Icone::Erro);
  EXPECT_EQ(quebrasNoCaminho(exibido), 0) << exibido.toStdString();
  EXPECT_EQ(QString(exibido).remove(QChar(0x2060)), texto);
}

// The long work lives on the pulses: in each phase the event loop turns (a
// timer fires, the progress bar repaints) while the user's clicks, keys and
// the close button do nothing, the controls are disabled and the cursor is
// busy.
TEST(JanelaOcupada, TrataEventosEmCadaFaseERecusaOUsuario) {
  static int argc = 1;
  static char nome[] = "test_janela";
  static char* argv[] = {nome, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);

  teste::PastaTemporaria pasta;
  plataforma::RoteiroInstalado roteiro;
  roteiro.ambiente["CONVERTE_SENHA"] = "senha-janela";
  roteiro.ambiente["XDG_CONFIG_HOME"] = pasta.Arquivo("config");
  roteiro.MudarPasta(pasta.Caminho());
  demo::CriarBase(pasta.Arquivo("Brisvel.mdb"), "senha-janela", demo::ProdutosDemo(3000));
  roteiro.respostas = {plataforma::kRespostaSim};

  Converte logica;
  logica.Form_Load();
  JanelaConverte janela(logica);
  janela.DefinirIntervaloPulso(0);
  janela.show();

  struct Vista {
    int disparos = 0;
    int pinturas = 0;
    bool controlesDesabilitados = true;
    bool cursorOcupado = true;
  };
  std::map<Fase, Vista> vistas;
  int marcaAntes = -1;
  int cliques = 0;
  bool fechou = false;
  bool menuAbriu = false;

  // Counts the paints of the progress bar as they happen.
  struct Contador : QObject {
    std::function<void()> aoPintar;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint && aoPintar) aoPintar();
      return false;
    }
  } contador;
  contador.aoPintar = [&] {
    if (logica.Ocupado()) ++vistas[logica.FaseAtual()].pinturas;
  };
  janela.Progresso()->installEventFilter(&contador);

  QTimer relogio;
  QObject::connect(&relogio, &QTimer::timeout, [&] {
    if (!logica.Ocupado()) return;
    Vista& v = vistas[logica.FaseAtual()];
    ++v.disparos;
    v.controlesDesabilitados = v.controlesDesabilitados && !janela.Lista()->isEnabled() &&
                               !janela.BotaoIniciar()->isEnabled() && !janela.Opcao()->isEnabled();
    v.cursorOcupado = v.cursorOcupado && QApplication::overrideCursor() &&
                      QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    if (logica.FaseAtual() != Fase::Execucao || cliques > 0) return;
    ++cliques;
    // In the middle of the run: a click on an item's box, the list's menu
    // key, Ctrl+O, and the close button.
    marcaAntes = janela.Lista()->item(3)->checkState();
    QListWidget* lista = janela.Lista();
    const QPoint ponto = lista->visualItemRect(lista->item(3)).topLeft() + QPoint(8, 8);
    QTest::mouseClick(lista->viewport(), Qt::LeftButton, {}, ponto);
    // A menu that opened after all would block here: close it, and tell.
    QTimer::singleShot(50, [&] {
      if (QWidget* menu = QApplication::activePopupWidget()) {
        menuAbriu = true;
        menu->close();
      }
    });
    QTest::mouseClick(lista->viewport(), Qt::RightButton, {}, ponto);
    QTest::keyClick(&janela, Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(&janela, Qt::Key_I, Qt::AltModifier);
    fechou = janela.close();
  });
  relogio.start(0);

  janela.Ativar();
  ASSERT_TRUE(logica.IniciarHabilitado());
  janela.BotaoIniciar()->click();
  relogio.stop();

  ASSERT_EQ(logica.UltimaExecucao(), ResultadoExecucao::Concluida) << roteiro.Textos().back();
  for (Fase fase : {Fase::Levantamento, Fase::Preparacao, Fase::Execucao}) {
    const Vista& v = vistas[fase];
    const int f = static_cast<int>(fase);
    EXPECT_GT(v.disparos, 0) << "phase " << f << ": the event loop never turned";
    EXPECT_GT(v.pinturas, 0) << "phase " << f << ": the progress bar never repainted";
    EXPECT_TRUE(v.controlesDesabilitados) << f;
    EXPECT_TRUE(v.cursorOcupado) << f;
    EXPECT_GT(janela.PulsosDaFase(fase).passagens, 0) << f;
  }
  EXPECT_EQ(cliques, 1);
  EXPECT_FALSE(fechou);
  EXPECT_TRUE(janela.isVisible()) << "closing is refused while the run works";
  EXPECT_EQ(janela.Lista()->item(3)->checkState(), marcaAntes) << "a click changed a mark";
  EXPECT_FALSE(menuAbriu) << "the right button opened the menu";
  EXPECT_TRUE(roteiro.pedidosArquivo.empty()) << "Ctrl+O reached the file dialog";
  ASSERT_EQ(roteiro.mensagens.size(), 2u) << "Alt+I started another run";
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(janela.Lista()->isEnabled());
  gBaseDados.Liberar();
}

}  // namespace

namespace {

TEST(DialogoDeArquivo, FiltrosDaListaOferecemCsvETodosOsArquivos) {
  const struct {
    const char* filtro;
    const char* qt;
  } casos[] = {
      {"Arquivo TXT |*.txt", "Arquivo TXT (*.txt);;Arquivo CSV (*.csv);;Todos os arquivos (*)"},
      {"Listas|*.txt;*.csv", "Listas (*.txt *.csv);;Todos os arquivos (*)"},
      {"Tudo|*.*", "Tudo (*.*);;Arquivo CSV (*.csv)"},
  };
  for (const auto& c : casos) EXPECT_EQ(FiltroDoDialogo(c.filtro).toStdString(), c.qt) << c.filtro;
}

// Qt's own words (the file dialog, the standard buttons) come from the
// system's Portuguese translations of Qt.
TEST(DialogoDeArquivo, TextosDoQtEmPortugues) {
  static int argc = 1;
  static char nome[] = "test_janela";
  static char* argv[] = {nome, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
  const QLocale antes;
  if (!TraduzirQt(*QCoreApplication::instance())) {
    GTEST_SKIP() << "as traduções do Qt para pt_BR não estão instaladas (qt6-translations-l10n)";
  }
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:").toStdString(), "Procurar em:");
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel").toStdString(), "Cancelar");
  EXPECT_EQ(QLocale().name().toStdString(), "pt_BR");
  for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>()) {
    QCoreApplication::removeTranslator(t);
    delete t;
  }
  QLocale::setDefault(antes);
}

}  // namespace
