/*
 * Builds the widgets, copies the logic's state into them when the logic calls the view methods,
 * and passes slots and filtered mouse presses back to it. Copies into the list and the check box
 * run under QSignalBlocker, so they do not return to the logic as user actions. During long work
 * Pulsar handles pending events between steps, while an application-wide event filter drops input
 * meant for this window. mostrandoOcupado_ links the wait cursor, that filter and the pulses, and
 * OcupadoAlterado switches them together.
 */
#include "app/qt/janela.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>

#include "app/converte.h"
#include "platform/erro.h"
#include "platform/plataforma.h"
#include "platform/pulso.h"

namespace {

// In twips: at 96 dpi the client area is 7395 / 15 = 493 by 5265 / 15 = 351 pixels.
constexpr int kLarguraCliente = 7395;
constexpr int kAlturaCliente = 5265;

// The system colours of the etched lines.
const QColor kSombra(160, 160, 160);
const QColor kRealce(255, 255, 255);

// Gives the button as a Visual Basic style bit; eventFilter relies on 2 meaning the right button.
int16_t BotaoVb(Qt::MouseButton botao) {
  switch (botao) {
    case Qt::LeftButton:
      return 1;
    case Qt::RightButton:
      return 2;
    case Qt::MiddleButton:
      return 4;
    default:
      return 0;
  }
}

// The modifiers add up as bits: Shift with Alt gives 1 | 4 = 5.
int16_t ShiftVb(Qt::KeyboardModifiers m) {
  return static_cast<int16_t>((m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) |
                              (m & Qt::AltModifier ? 4 : 0));
}

// Runs a handler of the logic from a Qt slot. The handlers report their own
// failures; one that still escapes is shown here, since it must not unwind
// through Qt.
template <class F>
void Proteger(const char* rotina, F&& manipulador) {
  try {
    manipulador();
  } catch (const plataforma::Erro& e) {
    // This type carries its own number and description; other standard exceptions are shown under
    // the fixed number 51. The routine's name ends the message in both cases.
    plataforma::Atual().MsgBox("Ocorreu o erro " + std::to_string(e.Numero) + " - " + e.Descricao +
                               "\r\n" + rotina);
  } catch (const std::exception& e) {
    plataforma::Atual().MsgBox(std::string("Ocorreu o erro 51 - ") + e.what() + "\r\n" + rotina);
  }
}

}  // namespace

JanelaConverte::JanelaConverte(Converte& logica, QWidget* pai) : QWidget(pai), logica_(logica) {
  // 1.0 at 96 dpi and 1.25 at 120 dpi; it must be set before the first call to Pixels.
  escala_ = logicalDpiX() / 96.0;
  if (escala_ <= 0) escala_ = 1.0;
  setWindowTitle(QString::fromUtf8(Converte::kTitulo));
  setWindowIcon(IconeJanela());
  QFont fonte = font();
  fonte.setPointSizeF(8);
  setFont(fonte);
  setFixedSize(Pixels(kLarguraCliente), Pixels(kAlturaCliente));

  CriarControles();
  CriarMenu();

  if (QScreen* tela = QGuiApplication::primaryScreen()) {
    const QRect area = tela->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }

  // From here on the logic can call the view methods, so the widgets they use must already exist.
  // The three calls that follow copy the state the logic held before it had this view.
  logica_.DefinirVisao(this);
  ListaRecarregada();
  EstadoAlterado();
  ProgressoAlterado();
  // The earlier receiver is kept for the destructor to put back, so windows that overlap in time
  // must be destroyed in the reverse order of their creation.
  receptorAnterior_ = plataforma::DefinirReceptorPulso([this] { Pulsar(); });
}

JanelaConverte::~JanelaConverte() {
  // The pulse receiver goes first, so no later pulse reaches a window being destroyed.
  plataforma::DefinirReceptorPulso(std::move(receptorAnterior_));
  // Qt stacks override cursors, so one set for work still in progress has to be taken off here.
  if (mostrandoOcupado_) {
    QApplication::restoreOverrideCursor();
    qApp->removeEventFilter(this);
  }
  logica_.DefinirVisao(nullptr);
}

namespace {
double Segundos() {
  // A steady clock keeps the intervals right when the system time is changed.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

void JanelaConverte::Pulsar() {
  if (!mostrandoOcupado_) return;
  const double agora = Segundos();
  // The work may pulse as often as it likes: at the default 0.03 s, a pulse 0.01 s after the last
  // handled one returns here, and one 0.04 s after it goes on.
  if (agora - ultimoPulso_ < intervaloPulso_) return;
  // The phase is used directly as an index, so its values must stay below the size of pulsos_,
  // which is 4.
  Pulsos& p = pulsos_[static_cast<int>(logica_.FaseAtual())];
  p.maiorIntervalo = std::max(p.maiorIntervalo, agora - ultimoPulso_);
  ++p.passagens;
  // A wait for the server shows on the status line, with its time.
  const QString situacao = QString::fromStdString(logica_.LinhaDeSituacao());
  if (label2_->text() != situacao) {
    label2_->setText(situacao);
    label2_->adjustSize();
  }
  // The user's input to the window is refused by the filter on the
  // application, so every other event (paint, expose, timers, the window
  // manager's pings) can be handled.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  // Read again after the events, so the time spent handling them counts neither as a gap nor
  // towards the next interval.
  ultimoPulso_ = Segundos();
}

void JanelaConverte::OcupadoAlterado() {
  const bool ocupado = logica_.Ocupado();
  // Only a real change touches the cursor and the filter. A call while still busy, as for a new
  // phase, would otherwise push a second override cursor that one restore could not remove.
  if (ocupado != mostrandoOcupado_) {
    mostrandoOcupado_ = ocupado;
    if (ocupado) {
      // Without this, the idle time before the work would be recorded as its longest interval.
      ultimoPulso_ = Segundos();
      QApplication::setOverrideCursor(Qt::WaitCursor);
      qApp->installEventFilter(this);
    } else {
      QApplication::restoreOverrideCursor();
      qApp->removeEventFilter(this);
    }
  }
  lstTabelas_->setEnabled(!ocupado);
  check1_->setEnabled(!ocupado);
  // Disabling the action also turns off its Ctrl+O shortcut.
  if (abrirLista_) abrirLista_->setEnabled(!ocupado);
  EstadoAlterado();
  // The new phase shows at once, however long its first step.
  label2_->repaint();
  pgbProcesso_->repaint();
}

// True only for the listed input events when their target is this window, a widget inside it or
// its native QWindow. Both levels are matched because Qt delivers input to the QWindow first and
// then to the widget.
bool JanelaConverte::EntradaDoUsuario(QObject* objeto, QEvent* evento) const {
  switch (evento->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::DragEnter:
    case QEvent::Drop:
      break;
    default:
      return false;
  }
  // Message boxes shown by the work are windows of their own and take input.
  if (objeto == this) return true;
  // window() climbs to the nearest top-level widget, so a dialog returns itself even when this
  // window is its parent.
  if (auto* w = qobject_cast<QWidget*>(objeto)) return w->window() == this;
  if (auto* janela = qobject_cast<QWindow*>(objeto)) return janela == windowHandle();
  return false;
}

int JanelaConverte::Pixels(int twips) const {
  // Adding 0.5 before the cast rounds positive lengths to the nearest pixel: at 96 dpi 970 twips
  // are 64.67 pixels and become 65.
  return static_cast<int>(twips / 15.0 * escala_ + 0.5);
}

QRect JanelaConverte::Twips(int esquerda, int topo, int largura, int altura) const {
  return QRect(Pixels(esquerda), Pixels(topo), Pixels(largura), Pixels(altura));
}

QWidget* JanelaConverte::Linha(QWidget* pai, int x1, int y, int x2, const QColor& cor) {
  auto* linha = new QWidget(pai);
  linha->setGeometry(Pixels(x1), Pixels(y), Pixels(x2 - x1), 1);
  // Without the automatic fill, the palette colour set below would not be painted.
  linha->setAutoFillBackground(true);
  QPalette p = linha->palette();
  p.setColor(QPalette::Window, cor);
  linha->setPalette(p);
  return linha;
}

void JanelaConverte::CriarControles() {
  picture1_ = new QWidget(this);
  picture1_->setGeometry(Twips(0, 0, 7530, 960));
  picture1_->setAutoFillBackground(true);
  QPalette branco = picture1_->palette();
  branco.setColor(QPalette::Window, Qt::white);
  picture1_->setPalette(branco);

  lblBegin_ = new QLabel(QString::fromStdString(logica_.Cabecalho()), picture1_);
  lblBegin_->setWordWrap(true);
  lblBegin_->setGeometry(Twips(180, 180, 4890, 585));
  // With the width fixed, adjustSize can only change the height to fit the wrapped text;
  // EstadoAlterado relies on this when the heading changes.
  lblBegin_->setFixedWidth(Pixels(4890));
  lblBegin_->adjustSize();

  image1_ = new QLabel(picture1_);
  image1_->setGeometry(Twips(5490, 45, 1800, 900));
  image1_->setPixmap(ImagemCabecalho());
  image1_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  // At 96 dpi the two lines fall on pixels 64 and 65, a dark one directly above a light one, which
  // gives the etched look.
  Linha(this, 0, 960, 7560, kSombra);
  Linha(this, 0, 970, 7560, kRealce);

  label2_ = new QLabel(this);
  label2_->move(Pixels(135), Pixels(1170));

  auto* fraOpcoes = new QGroupBox(this);
  fraOpcoes->setGeometry(Twips(135, 1410, 7125, 465));
  check1_ = new QCheckBox(QString::fromUtf8("Colocar CFOP de Indústria"), fraOpcoes);
  // The check box is at least as wide as its text in the fonts at hand.
  const QRect lugar = Twips(135, 180, 2400, 195);
  check1_->setGeometry(lugar.x(), lugar.y() - 2,
                       std::max(lugar.width(), check1_->sizeHint().width()),
                       std::max(lugar.height() + 4, check1_->sizeHint().height()));
  connect(check1_, &QCheckBox::toggled, this, &JanelaConverte::OpcaoMudou);

  lstTabelas_ = new QListWidget(this);
  lstTabelas_->setGeometry(Twips(135, 1890, 7170, 1860));
  // A row number is also the item's index in the logic's list, so the widget must not reorder its
  // rows.
  lstTabelas_->setSortingEnabled(false);
  lstTabelas_->setSelectionMode(QAbstractItemView::SingleSelection);
  QPalette lista = lstTabelas_->palette();
  lista.setColor(QPalette::Base, Qt::white);
  lstTabelas_->setPalette(lista);
  // Mouse presses in a list go to its viewport, so a filter on the list widget itself would not
  // see them.
  lstTabelas_->viewport()->installEventFilter(this);
  connect(lstTabelas_, &QListWidget::itemChanged, this, &JanelaConverte::ItemMudou);
  connect(lstTabelas_, &QListWidget::currentRowChanged, this, &JanelaConverte::LinhaAtualMudou);

  auto* frame1 = new QWidget(this);
  frame1->setGeometry(Twips(-90, 3840, 7530, 1605));
  auto* lblProgresso = new QLabel(QStringLiteral("Progresso:"), frame1);
  lblProgresso->move(Pixels(225), Pixels(225));
  lblProgresso->adjustSize();
  pgbProcesso_ = new QProgressBar(frame1);
  pgbProcesso_->setGeometry(Twips(1350, 180, 6000, 285));
  pgbProcesso_->setTextVisible(false);
  Linha(frame1, 0, 840, 7560, kSombra);
  Linha(frame1, 90, 855, 7560, kRealce);
  cmdLimpaDB_ = new QPushButton(QStringLiteral("&Iniciar"), frame1);
  cmdLimpaDB_->setGeometry(Twips(5940, 1005, 1455, 315));
  cmdLimpaDB_->setEnabled(false);
  connect(cmdLimpaDB_, &QPushButton::clicked, this, &JanelaConverte::IniciarClicado);

  // Outside the visible area and hidden, as on the original form.
  txtBanco_ = new QLineEdit(this);
  txtBanco_->setGeometry(Twips(8460, 1530, 5640, 315));
  txtBanco_->setReadOnly(true);
  txtBanco_->setMaxLength(150);
  txtBanco_->hide();
  imgAbrir_ = new QLabel(this);
  imgAbrir_->setGeometry(Twips(8370, 1080, 240, 240));
  imgAbrir_->setCursor(Qt::PointingHandCursor);
  imgAbrir_->installEventFilter(this);
  imgAbrir_->hide();
}

void JanelaConverte::CriarMenu() {
  mnuMenu_ = new QMenu(this);
  QAction* desmarcar = mnuMenu_->addAction(QStringLiteral("Desmarcar Todos"));
  desmarcar->setObjectName(QStringLiteral("mnu_Desmarcar_Todos"));
  QAction* marcar = mnuMenu_->addAction(QStringLiteral("Marcar Todos"));
  marcar->setObjectName(QStringLiteral("mnu_Marcar_Todos"));
  connect(desmarcar, &QAction::triggered, this, &JanelaConverte::DesmarcarTodos);
  connect(marcar, &QAction::triggered, this, &JanelaConverte::MarcarTodos);

  // The hidden imgAbrir is the way to another list file; the menu and Ctrl+O
  // reach it.
  mnuMenu_->addSeparator();
  QAction* abrir = mnuMenu_->addAction(QStringLiteral("Abrir lista de NCMs..."));
  abrir->setObjectName(QStringLiteral("mnu_Abrir_Lista"));
  abrir->setShortcut(QKeySequence::Open);
  abrir->setShortcutContext(Qt::WindowShortcut);
  // A window shortcut works through the widgets that hold its action. The menu is only a pop-up,
  // so the window has to hold the action too.
  addAction(abrir);
  abrirLista_ = abrir;
  connect(abrir, &QAction::triggered, this, &JanelaConverte::AbrirLista);
}

void JanelaConverte::AbrirLista() {
  if (logica_.Ocupado()) return;
  Proteger("Converte.imgAbrir_Click", [&] { logica_.imgAbrir_Click(0); });
}

void JanelaConverte::Ativar() {
  if (ativada_) return;
  // Set before the handler runs, so an activation that arrives during Form_Activate, such as after
  // a message box closes, does not start it again.
  ativada_ = true;
  Proteger("Converte.Form_Activate", [&] { logica_.Form_Activate(); });
  emit Ativada();
}

bool JanelaConverte::event(QEvent* evento) {
  // Queued so that the steps run after Qt has finished delivering this event. showEvent may queue
  // them as well; the flag in Ativar lets only the first through.
  if (evento->type() == QEvent::WindowActivate && !ativada_)
    QTimer::singleShot(0, this, &JanelaConverte::Ativar);
  return QWidget::event(evento);
}

void JanelaConverte::showEvent(QShowEvent* evento) {
  QWidget::showEvent(evento);
  // Some platforms (offscreen, some window managers) never activate the window.
  if (!ativada_) QTimer::singleShot(0, this, &JanelaConverte::Ativar);
}

void JanelaConverte::closeEvent(QCloseEvent* evento) {
  // The busy filter lets close events pass, so they are refused here; otherwise the window could
  // close in the middle of the work.
  if (logica_.Ocupado()) {
    evento->ignore();
    return;
  }
  QWidget::closeEvent(evento);
}

bool JanelaConverte::eventFilter(QObject* objeto, QEvent* evento) {
  // This must come first: it keeps presses during the work from reaching the handlers below.
  // Returning true ends the delivery of the event.
  if (mostrandoOcupado_ && EntradaDoUsuario(objeto, evento)) return true;
  if (evento->type() == QEvent::MouseButtonPress) {
    auto* mouse = static_cast<QMouseEvent*>(evento);
    if (objeto == lstTabelas_->viewport()) {
      // Stored before the handler is called, because AbrirMenu opens the menu at this point.
      pontoMenu_ = mouse->globalPosition().toPoint();
      const int16_t botao = BotaoVb(mouse->button());
      const QPointF p = mouse->position();
      Proteger(" Converte.lstTabelas_MouseDown", [&] {
        // The position goes back from pixels to twips, the inverse of Pixels: at a scale of 1.25,
        // pixel 50 becomes 50 * 15 / 1.25 = 600.
        logica_.lstTabelas_MouseDown(botao, ShiftVb(mouse->modifiers()),
                                     static_cast<float>(p.x() * 15 / escala_),
                                     static_cast<float>(p.y() * 15 / escala_));
      });
      // The right button only opens the menu; it does not move the current item.
      if (botao == 2) return true;
    } else if (objeto == imgAbrir_ && mouse->button() == Qt::LeftButton) {
      Proteger("Converte.imgAbrir_Click", [&] { logica_.imgAbrir_Click(0); });
      return true;
    }
  }
  return QWidget::eventFilter(objeto, evento);
}

// On an item already in the list these setters emit itemChanged, which would reach MarcarItem
// through ItemMudou; callers therefore block the list's signals first.
void JanelaConverte::PreencherItem(QListWidgetItem* item, const ItemLista& dados) {
  item->setText(QString::fromStdString(dados.Texto));
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  item->setCheckState(dados.Marcado ? Qt::Checked : Qt::Unchecked);
}

void JanelaConverte::ListaRecarregada() {
  // Clearing the list and setting the row would otherwise report row changes to ClicarItem.
  const QSignalBlocker bloqueio(lstTabelas_);
  lstTabelas_->clear();
  for (const ItemLista& dados : logica_.Itens()) {
    auto* item = new QListWidgetItem;
    PreencherItem(item, dados);
    lstTabelas_->addItem(item);
  }
  lstTabelas_->setCurrentRow(logica_.ItemAtual());
}

void JanelaConverte::ItemAlterado(int indice) {
  QListWidgetItem* item = lstTabelas_->item(indice);
  // item() gives null for an index outside the widget's rows; the second test covers a logic list
  // that is now shorter than the one displayed.
  if (!item || indice >= static_cast<int>(logica_.Itens().size())) return;
  const QSignalBlocker bloqueio(lstTabelas_);
  PreencherItem(item, logica_.Itens()[indice]);
}

void JanelaConverte::ItemAtualAlterado() {
  const QSignalBlocker bloqueio(lstTabelas_);
  lstTabelas_->setCurrentRow(logica_.ItemAtual());
  // With a negative index there is no current item to scroll to.
  if (logica_.ItemAtual() >= 0) lstTabelas_->scrollToItem(lstTabelas_->currentItem());
}

void JanelaConverte::EstadoAlterado() {
  // OcupadoAlterado calls this method too, so the button follows both conditions.
  cmdLimpaDB_->setEnabled(logica_.IniciarHabilitado() && !logica_.Ocupado());
  label2_->setText(QString::fromStdString(logica_.LinhaDeSituacao()));
  label2_->adjustSize();
  {
    // setChecked would otherwise emit toggled and write the value back through OpcaoMudou.
    const QSignalBlocker bloqueio(check1_);
    check1_->setChecked(logica_.Check1() == 1);
  }
  txtBanco_->setText(QString::fromStdString(logica_.TxtBanco()));
  const QString cabecalho = QString::fromStdString(logica_.Cabecalho());
  if (lblBegin_->text() != cabecalho) {
    lblBegin_->setText(cabecalho);
    lblBegin_->adjustSize();
  }
}

void JanelaConverte::ProgressoAlterado() {
  if (logica_.ProgressoIndeterminado()) {
    pgbProcesso_->setRange(0, 0);  // Qt's busy indicator
    return;
  }
  const int maximo = logica_.Maximo();
  // A maximum of 0 would turn the bar into a busy indicator.
  pgbProcesso_->setRange(0, maximo > 0 ? maximo : 1);
  // Set after the range, because QProgressBar ignores a value outside it: moving from 0-10 to
  // 0-100, a 50 set first would be lost.
  pgbProcesso_->setValue(logica_.Valor());
}

// The coordinates are not used; the menu opens at the screen position saved by eventFilter, and
// exec returns once it is closed.
void JanelaConverte::AbrirMenu(float /*x*/, float /*y*/) { mnuMenu_->exec(pontoMenu_); }

void JanelaConverte::ItemMudou(QListWidgetItem* item) {
  const int linha = lstTabelas_->row(item);
  if (linha < 0) return;
  // Passes on the state the box now has, not a toggle, since itemChanged also fires for changes
  // other than the check mark.
  const bool marcado = item->checkState() == Qt::Checked;
  Proteger("Converte.lstTabelas_Click", [&] { logica_.MarcarItem(linha, marcado); });
}

void JanelaConverte::LinhaAtualMudou(int linha) {
  // Qt reports -1 when no row is current; that is not a click.
  if (linha >= 0) Proteger("Converte.lstTabelas_Click", [&] { logica_.ClicarItem(linha); });
}

// Uses the same 1 that EstadoAlterado compares with when it copies the value back.
void JanelaConverte::OpcaoMudou(bool marcada) { logica_.DefinirCheck1(marcada ? 1 : 0); }

void JanelaConverte::IniciarClicado() {
  Proteger("Converte.cmdLimpaDB_Click", [&] { logica_.cmdLimpaDB_Click(); });
}

void JanelaConverte::MarcarTodos() {
  Proteger("Converte.mnu_Marcar_Todos_Click", [&] { logica_.mnu_Marcar_Todos_Click(); });
}

void JanelaConverte::DesmarcarTodos() {
  Proteger("Converte.mnu_Desmarcar_Todos_Click", [&] { logica_.mnu_Desmarcar_Todos_Click(); });
}
