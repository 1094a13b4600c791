// The Qt window of Converte: it displays the state of the window logic and
// forwards the user's actions to its handlers. It writes no SQL and decides
// nothing itself.
//
// Layout: the places and sizes of the original form, in twips (1/15 pixel at
// 96 dpi), scaled by the screen's logical DPI; the client area is 7395 x 5265
// twips, fixed, centred on the screen.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>

#include "app/converte.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QProgressBar;
class QPushButton;

class JanelaConverte : public QWidget, public VisaoConverte {
  Q_OBJECT

 public:
  // `logica` must outlive the window; the window becomes its view.
  explicit JanelaConverte(Converte& logica, QWidget* pai = nullptr);
  ~JanelaConverte() override;

  // The widgets, for tests.
  QListWidget* Lista() const { return lstTabelas_; }
  QPushButton* BotaoIniciar() const { return cmdLimpaDB_; }
  QCheckBox* Opcao() const { return check1_; }
  QMenu* Menu() const { return mnuMenu_; }
  QLabel* Situacao() const { return label2_; }
  QProgressBar* Progresso() const { return pgbProcesso_; }

  // Runs the Activate steps now if they have not run (they run once).
  void Ativar();

  // While the logic works, the window lives on plataforma::Pulso(): at most
  // once per `segundos` (0: at every pulse) it handles its pending events,
  // the user's input to the window refused. 0.03 s unless set.
  void DefinirIntervaloPulso(double segundos) { intervaloPulso_ = segundos; }
  // For each phase of the work (indexed by Fase), how often the window
  // handled its events and the longest time it went without, in seconds.
  struct Pulsos {
    int passagens = 0;
    double maiorIntervalo = 0;
  };
  const Pulsos& PulsosDaFase(Fase fase) const { return pulsos_[static_cast<int>(fase)]; }

  // ---- VisaoConverte ----
  void ListaRecarregada() override;
  void ItemAlterado(int indice) override;
  void ItemAtualAlterado() override;
  void EstadoAlterado() override;
  void ProgressoAlterado() override;
  void OcupadoAlterado() override;
  void AbrirMenu(float x, float y) override;

 signals:
  // After the Activate steps have run.
  void Ativada();

 protected:
  bool event(QEvent* evento) override;
  bool eventFilter(QObject* objeto, QEvent* evento) override;
  void showEvent(QShowEvent* evento) override;
  void closeEvent(QCloseEvent* evento) override;

 private slots:
  void ItemMudou(QListWidgetItem* item);
  void LinhaAtualMudou(int linha);
  void OpcaoMudou(bool marcada);
  void IniciarClicado();
  void MarcarTodos();
  void DesmarcarTodos();
  void AbrirLista();

 private:
  void CriarControles();
  void CriarMenu();
  QRect Twips(int esquerda, int topo, int largura, int altura) const;
  int Pixels(int twips) const;
  QWidget* Linha(QWidget* pai, int x1, int y, int x2, const QColor& cor);
  void PreencherItem(QListWidgetItem* item, const ItemLista& dados);
  void Pulsar();
  bool EntradaDoUsuario(QObject* objeto, QEvent* evento) const;

  Converte& logica_;
  double escala_ = 1.0;
  bool ativada_ = false;
  QPoint pontoMenu_;

  QWidget* picture1_ = nullptr;
  QLabel* lblBegin_ = nullptr;
  QLabel* image1_ = nullptr;
  QLabel* label2_ = nullptr;
  QCheckBox* check1_ = nullptr;
  QListWidget* lstTabelas_ = nullptr;
  QProgressBar* pgbProcesso_ = nullptr;
  QPushButton* cmdLimpaDB_ = nullptr;
  QLineEdit* txtBanco_ = nullptr;
  QLabel* imgAbrir_ = nullptr;
  QMenu* mnuMenu_ = nullptr;
  QAction* abrirLista_ = nullptr;

  bool mostrandoOcupado_ = false;
  double intervaloPulso_ = 0.03;
  double ultimoPulso_ = 0;
  Pulsos pulsos_[4];
  std::function<void()> receptorAnterior_;
};

// The artwork of the window, drawn by the program: Image1 (120 x 60) and the
// window icon; the icon also as a square picture of `lado` pixels, for the
// icon theme of the desktop.
QPixmap ImagemCabecalho();
QIcon IconeJanela();
QImage DesenhoIcone(int lado);
