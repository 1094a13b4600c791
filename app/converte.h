// The logic of the window Converte, apart from any toolkit.
//
// `Converte` holds what the window shows (the check-box list lstTabelas with
// its current item, the state of "&Iniciar", Check1, Label2, the hidden
// txtBanco and the progress bar pgbProcesso) and runs its event handlers: the
// Load and Activate of the window, the clicks and the popup menu of the list,
// the start-up survey, the update run with its export, and the hidden
// imgAbrir. The Qt window only displays this state and forwards the user's
// actions; converte-lote and the tests drive it directly. The survey, the
// counts and the run are the job's (app/trabalho.h): each handler that needs
// one makes a Trabalho over the global gBaseDados of that moment and receives
// what it does into this state.
//
// Messages go through plataforma::Atual().MsgBox. Everything runs on one
// thread.
//
// The list behaves as a check-box list box: it "reports a click" (and so
// re-evaluates "&Iniciar") when the user clicks an item or its check box and
// when code makes an item current; setting marks from code does not.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/catalogo.h"
#include "app/trabalho.h"
#include "app/trava_execucao.h"
#include "platform/erro.h"
#include "util/rotinas.h"

// What the window displays; told whenever the logic changes it. Every
// notification is optional. Notifications come while a handler runs, so the
// receiver only reads the state and repaints; it must not call handlers.
class VisaoConverte {
 public:
  virtual ~VisaoConverte() = default;
  virtual void ListaRecarregada() {}            // items were added or removed
  virtual void ItemAlterado(int /*indice*/) {}  // its text or mark changed
  virtual void ItemAtualAlterado() {}
  virtual void EstadoAlterado() {}  // "&Iniciar", Label2, Check1, txtBanco, the heading
  virtual void ProgressoAlterado() {}
  // Ocupado() or FaseAtual() changed: work began, moved to its next phase, or
  // ended.
  virtual void OcupadoAlterado() {}
  // Opens the popup menu mnuMenu at the point (list coordinates) and returns
  // when it closes; a chosen entry calls the menu handler of Converte.
  virtual void AbrirMenu(float /*x*/, float /*y*/) {}
};

class Converte : public rotinas::BarraProgresso {
 public:
  static constexpr const char* kTitulo = "Alterar produtos por NCM x CEST";
  static constexpr const char* kCabecalho =
      "Este programa irá atualizar os produtos com os NCMs x CEST marcados na lista abaixo como "
      "Tributados Integralmente de ICMS, segundo o Decreto 56.541";
  static constexpr const char* kArquivoBanco = Trabalho::kArquivoBanco;
  static constexpr const char* kArquivoExportacao = Trabalho::kArquivoExportacao;

  // `visao` may be null and may be set later; it is not owned. The object
  // is the progress bar of rotinas::AvancarProgresso for its lifetime, or
  // until a newer Converte takes over (rotinas::BarraProgressoAtiva).
  explicit Converte(VisaoConverte* visao = nullptr);
  ~Converte() override;
  Converte(const Converte&) = delete;
  Converte& operator=(const Converte&) = delete;
  void DefinirVisao(VisaoConverte* visao) { visao_ = visao; }

  // ---- The catalogue ----
  // The list that pCarregaLista shows: the built-in one unless another was
  // set (a list file given on the command line, or chosen through imgAbrir).
  const catalogo::Lista& ListaNcm() const { return lista_; }
  void DefinirListaNcm(catalogo::Lista lista);
  // The heading lblBegin: the decree is the list's title; a list file without
  // one is named by its file.
  std::string Cabecalho() const;

  // ---- Events of the window ----
  // Sets gCaminhoAtual, gCaminhoSistema, gSenhaConexao and gSenhaBanco. A
  // failure to read the password setting passes to the caller.
  void Form_Load();
  // Fills the list and runs the survey; only the first call of a start does
  // anything.
  void Form_Activate();
  void lstTabelas_Click();
  // Button 2 (right) opens the popup menu; other buttons do nothing.
  void lstTabelas_MouseDown(int16_t Button, int16_t Shift, float X, float Y);
  void mnu_Marcar_Todos_Click();
  void mnu_Desmarcar_Todos_Click();
  void cmdLimpaDB_Click();
  void imgAbrir_Click(int16_t Index);

  // ---- Procedures of the window ----
  void Sub_Botao_Iniciar();
  void pLimparLista();
  void pCarregaLista();
  void pCarregarNCMs(const std::string& vArquivo);

  // ---- What the user does to the list ----
  // Clicks item `indice` (its text): it becomes current and the list reports a click.
  void ClicarItem(int indice);
  // Sets or clears the check box of item `indice` by a click or the space
  // bar: the mark changes, the item becomes current, the list reports a click.
  void MarcarItem(int indice, bool marcado);
  // Code makes item `indice` current (-1: none); the list reports a click
  // unless it is -1.
  void DefinirItemAtual(int indice);
  // Check1: 0 unchecked, 1 checked, 2 grayed. Only 1 counts as checked.
  void DefinirCheck1(int16_t valor);

  // ---- State ----
  const std::vector<ItemLista>& Itens() const { return itens_; }
  int ItemAtual() const { return itemAtual_; }
  bool IniciarHabilitado() const { return iniciarHabilitado_; }
  const std::string& Label2() const { return label2_; }
  // The status line as shown: Label2(), or while a statement has waited
  // for the server for a few seconds, that wait with the seconds so far.
  std::string LinhaDeSituacao() const;
  int16_t Check1() const { return check1_; }
  const std::string& TxtBanco() const { return txtBanco_; }
  ResultadoExecucao UltimaExecucao() const { return ultimaExecucao_; }
  // True when the last survey stopped on a failure (its message was shown):
  // its marks are not the database's, and a batch run must say so.
  bool LevantamentoFalhou() const { return levantamentoFalhou_; }
  // After a run that got past its preparation: the file of the products'
  // previous values, and the copy of the database file (embedded engine
  // only); empty otherwise.
  const std::string& ArquivoValoresAnteriores() const { return arquivoValoresAnteriores_; }
  const std::string& CopiaBanco() const { return copiaBanco_; }
  // When set, a run on a local database makes no copy of it (its user keeps
  // a backup of their own); the previous values are written all the same.
  void DefinirSemCopia(bool semCopia) { semCopia_ = semCopia; }

  // What a run would change, without changing anything: for each marked item
  // in list order, the number of products its selection holds now. Opens the
  // database when it is not open and checks the file first (3343 when it is
  // damaged); a failure passes to the caller.
  using ContagemPrevia = Trabalho::ContagemPrevia;
  std::vector<ContagemPrevia> Previa();

  // True while the survey or the update run is working; the window then
  // ignores the user. The work calls plataforma::Pulso() between its steps
  // (the engine too, inside long statements), so that a view can repaint;
  // the view tells Label2 and the progress bar what phase it is in.
  bool Ocupado() const { return ocupado_ > 0; }
  Fase FaseAtual() const { return fase_; }
  // True while the progress bar cannot tell how far the work is (one long
  // statement, the copy): a view shows it as busy rather than at a value.
  bool ProgressoIndeterminado() const { return indeterminado_; }

  // ---- pgbProcesso ----
  int32_t Valor() override { return progressoValor_; }
  int32_t Maximo() override { return progressoMaximo_; }
  void DefinirValor(int32_t valor) override;
  void DefinirMaximo(int32_t maximo);

  // Opens "Brisvel.mdb" of the current folder on gBaseDados, as the survey
  // does (a failure to open is reported by the data layer and ends the program).
  void AbrirBaseDados();

  // Takes the run lock of "Brisvel.mdb" of the current folder
  // (app/trava_execucao.h). When another run holds it, shows why in an error
  // box and returns null; a lock file that cannot be made raises.
  std::unique_ptr<trava_execucao::Trava> TomarTravaDaExecucao();

 private:
  class Ocupacao;
  // The job's receiver: what the job does to the list, the status line and
  // the progress bar lands in this object's state.
  class Andamento;
  friend class Andamento;
  // A job over the data-layer object of now, told to this object.
  Trabalho NovoTrabalho();
  void MarcarItemSemClique(int indice, bool marcado);
  void MudarFase(Fase fase);
  void DefinirIndeterminado(bool indeterminado);
  // Runs the body of an event handler: the end of the program passes on; any
  // other failure is shown as "Ocorreu o erro N - ..." CR LF `rotina`.
  void Manipular(const char* rotina, const std::function<void()>& corpo);

  VisaoConverte* visao_;
  catalogo::Lista lista_ = catalogo::ListaEmbutida();
  std::vector<ItemLista> itens_;
  int itemAtual_ = -1;
  bool iniciarHabilitado_ = false;
  std::string label2_ = "Importando NCMs";
  int16_t check1_ = 0;
  std::string txtBanco_;
  int32_t progressoValor_ = 0;
  int32_t progressoMaximo_ = 100;
  rotinas::BarraProgressoAtiva barraAtiva_{this};
  bool ativado_ = false;
  int ocupado_ = 0;
  Fase fase_ = Fase::Nenhuma;
  bool indeterminado_ = false;
  ResultadoExecucao ultimaExecucao_ = ResultadoExecucao::NaoExecutada;
  bool levantamentoFalhou_ = false;
  std::string arquivoValoresAnteriores_;
  std::string copiaBanco_;
  bool semCopia_ = false;
  std::unique_ptr<Andamento> andamento_;
};
