// The handlers of the window Converte: load, activation, the list and its
// menu, the hidden imgAbrir, and the presenter's side of the job
// (app/trabalho.h) that the survey and "&Iniciar" run.
#include "app/converte.h"

#include <cstdio>
#include <functional>
#include <optional>

#include "app/catalogo.h"
#include "app/trava_execucao.h"
#include "camada/camada_basedados.h"
#include "data/configuracao.h"
#include "platform/erro.h"
#include "platform/plataforma.h"
#include "platform/pulso.h"
#include "platform/regional.h"
#include "platform/segredo.h"
#include "platform/texto.h"

namespace {

using plataforma::Botoes;
using plataforma::Icone;

constexpr char kCrLf[] = "\r\n";

std::string TextoErro(const plataforma::Erro& erro) {
  return std::to_string(erro.Numero) + " - " + erro.Descricao;
}

}  // namespace

// Holds the window busy while a handler works, in the phase given; the phase
// and the progress bar it found come back at the end.
class Converte::Ocupacao {
 public:
  // Members are initialised before the body runs, so phase and bar values are saved before
  // MudarFase changes anything. ocupado_ rises first because MudarFase notifies the view, which
  // may read Ocupado() at once; it is a count, so holders can nest.
  Ocupacao(Converte& janela, Fase fase)
      : janela_(janela),
        fase_(janela.fase_),
        valor_(janela.progressoValor_),
        maximo_(janela.progressoMaximo_) {
    ++janela_.ocupado_;
    janela_.MudarFase(fase);
  }
  // Also runs when an exception leaves the handler. The test reads the window's phase at that
  // moment, not the saved one: work that moved on from Levantamento keeps its last bar values. The
  // count drops before MudarFase, so the closing notification already finds the window free.
  ~Ocupacao() {
    --janela_.ocupado_;
    janela_.indeterminado_ = false;
    if (janela_.fase_ == Fase::Levantamento) {
      // The survey does not own the bar: it shows again what it showed.
      janela_.progressoMaximo_ = maximo_;
      janela_.progressoValor_ = valor_;
    }
    if (janela_.visao_) janela_.visao_->ProgressoAlterado();
    janela_.MudarFase(fase_);
  }
  Ocupacao(const Ocupacao&) = delete;
  Ocupacao& operator=(const Ocupacao&) = delete;

 private:
  Converte& janela_;
  Fase fase_;
  int32_t valor_;
  int32_t maximo_;
};

class Converte::Andamento : public AndamentoTrabalho {
 public:
  explicit Andamento(Converte& janela) : janela_(janela) {}

  std::string Situacao() const override { return janela_.label2_; }
  // With `avisar` false the text changes silently and appears at the next repaint.
  void DefinirSituacao(const std::string& texto, bool avisar) override {
    janela_.label2_ = texto;
    if (avisar && janela_.visao_) janela_.visao_->EstadoAlterado();
  }
  void DesabilitarIniciar() override {
    janela_.iniciarHabilitado_ = false;
    if (janela_.visao_) janela_.visao_->EstadoAlterado();
  }
  void MudarFase(Fase fase) override { janela_.MudarFase(fase); }
  void DefinirIndeterminado(bool indeterminado) override {
    janela_.DefinirIndeterminado(indeterminado);
  }
  // Writes both fields directly, so the pair changes under one notification and without the range
  // check of DefinirValor. Ocupacao puts the earlier values back when the survey ends.
  void ProgressoLevantamento(int32_t valor, int32_t maximo) override {
    janela_.progressoMaximo_ = maximo;
    janela_.progressoValor_ = valor;
    if (janela_.visao_) janela_.visao_->ProgressoAlterado();
  }
  // The maximum goes first because DefinirValor checks against it; 0 fits every maximum that
  // DefinirMaximo accepts.
  void IniciarProgresso(int32_t maximo) override {
    janela_.DefinirMaximo(maximo);
    janela_.DefinirValor(0);
  }
  void Marcar(int indice) override { janela_.MarcarItemSemClique(indice, true); }
  void DefinirItemAtual(int indice) override { janela_.DefinirItemAtual(indice); }
  // `indice` is not checked here, so the job must pass a position inside itens_. The mark of the
  // item stays as it was.
  void ItemProcessado(int indice, const std::string& texto) override {
    janela_.itens_[indice].Texto = texto;
    if (janela_.visao_) janela_.visao_->ItemAlterado(indice);
  }
  void Resultado(ResultadoExecucao resultado) override { janela_.ultimaExecucao_ = resultado; }
  void ArquivosDeSeguranca(const std::string& valoresAnteriores,
                           const std::string& copia) override {
    janela_.arquivoValoresAnteriores_ = valoresAnteriores;
    janela_.copiaBanco_ = copia;
  }
  void LiberarBase() override { gBaseDados.Liberar(); }

 private:
  Converte& janela_;
};

// Andamento only stores the reference to the window, which is still under construction here.
Converte::Converte(VisaoConverte* visao)
    : visao_(visao), andamento_(std::make_unique<Andamento>(*this)) {}

// Built anew for each call, so gBaseDados is looked up each time and a job never outlives the
// data-layer object it was given. Whatever must last between jobs lives in the window, reached
// through andamento_.
Trabalho Converte::NovoTrabalho() {
  return Trabalho(*gBaseDados, *andamento_, plataforma::Atual());
}

// Defined here because Andamento is incomplete in the header, and destroying the unique_ptr needs
// the full type.
Converte::~Converte() = default;

void Converte::Form_Load() {
  std::string atual = plataforma::Atual().PastaAtual();
  // Paths are later joined with "/", so the folder is kept without a final one. The root "/"
  // becomes an empty string, which imgAbrir_Click turns back into "/" when it changes folder.
  if (!atual.empty() && atual.back() == '/') atual.pop_back();
  gCaminhoAtual = atual;
  gCaminhoSistema = gCaminhoAtual;
  std::string senha = configuracao::SenhaAtual();
  // Declared after `senha`, so its destructor runs while the string still exists, also when
  // GuardarSenhas throws.
  plataforma::ApagarAoSair apagar(senha);
  GuardarSenhas(senha);
}

void Converte::Form_Activate() {
  if (ativado_) return;
  // Set before the work, because the survey pulses while it runs and a second activation arriving
  // then must return at once; pCarregaLista would otherwise append the whole list again.
  ativado_ = true;
  label2_ = "Carregando lista de NCMs e CEST, aguarde...";
  if (visao_) visao_->EstadoAlterado();
  pCarregaLista();
  pCarregarNCMs(txtBanco_);
  label2_ = "Clique em Iniciar para atualizar os produtos.";
  if (visao_) visao_->EstadoAlterado();
}

std::string Converte::LinhaDeSituacao() const {
  const double espera = plataforma::EsperaServidor();
  if (espera <= 0) return label2_;
  // Fractions of a second are dropped: a wait of 75.9 gives 75 and is shown as "1:15". label2_ is
  // left alone, so its text returns once the wait is over.
  const int s = static_cast<int>(espera);
  char tempo[32];
  std::snprintf(tempo, sizeof tempo, "%d:%02d", s / 60, s % 60);
  return std::string("Aguardando a resposta do servidor SQL Server (") + tempo + ")...";
}

void Converte::lstTabelas_Click() { Sub_Botao_Iniciar(); }

void Converte::lstTabelas_MouseDown(int16_t Button, int16_t /*Shift*/, float X, float Y) {
  Manipular(" Converte.lstTabelas_MouseDown", [&] {
    if (Button == 2 && visao_) visao_->AbrirMenu(X, Y);
  });
}

void Converte::mnu_Marcar_Todos_Click() {
  Manipular("Converte.mnu_Marcar_Todos_Click", [&] {
    for (size_t i = 0; i < itens_.size(); ++i) MarcarItemSemClique(static_cast<int>(i), true);
  });
}

void Converte::mnu_Desmarcar_Todos_Click() {
  Manipular("Converte.mnu_Desmarcar_Todos_Click", [&] {
    for (size_t i = 0; i < itens_.size(); ++i) MarcarItemSemClique(static_cast<int>(i), false);
  });
}

// One marked item is enough to enable the button; an empty list disables it.
void Converte::Sub_Botao_Iniciar() {
  Manipular("Converte.Sub_Botao_Iniciar", [&] {
    bool algum = false;
    for (const ItemLista& item : itens_) {
      if (item.Marcado) {
        algum = true;
        break;
      }
    }
    iniciarHabilitado_ = algum;
    if (visao_) visao_->EstadoAlterado();
  });
}

void Converte::pLimparLista() {
  itens_.clear();
  // Reset before the view is told, so that a repaint does not follow an old index into the emptied
  // list.
  itemAtual_ = -1;
  if (visao_) visao_->ListaRecarregada();
  iniciarHabilitado_ = false;
  if (visao_) visao_->EstadoAlterado();
}

// Appends without clearing: a caller that reloads must run pLimparLista first, or the items appear
// twice. Every item starts unmarked.
void Converte::pCarregaLista() {
  for (const std::string& item : lista_.Itens) itens_.push_back({item, false});
  if (visao_) visao_->ListaRecarregada();
}

// Replaces only the catalogue and, through it, the heading. The items on show stay until
// pCarregaLista runs.
void Converte::DefinirListaNcm(catalogo::Lista lista) {
  lista_ = std::move(lista);
  if (visao_) visao_->EstadoAlterado();
}

std::string Converte::Cabecalho() const {
  if (lista_.Origem.empty() && lista_.Titulo == catalogo::kTituloEmbutido) return kCabecalho;
  std::string cabecalho = kCabecalho;
  // Cuts the built-in title and the "o " before it: 14 + 2 = 16 characters, leaving the text up to
  // "segundo ". This holds only while kCabecalho ends with "o " followed by kTituloEmbutido.
  cabecalho.resize(cabecalho.size() - std::string(catalogo::kTituloEmbutido).size() - 2);
  const std::string& titulo = lista_.Titulo;
  if (titulo.empty()) {
    std::string nome = lista_.Origem;
    if (const size_t barra = nome.find_last_of('/'); barra != std::string::npos)
      nome = nome.substr(barra + 1);
    return cabecalho + "a lista \"" + nome + "\"";
  }
  // "segundo o Decreto ...", unless the title brings its own article.
  for (const char* artigo : {"o ", "a ", "os ", "as "})
    if (titulo.rfind(artigo, 0) == 0) return cabecalho + titulo;
  // "Decreto 1" becomes "o Decreto 1", while "a Portaria 5" was already returned unchanged by the
  // loop.
  return cabecalho + "o " + titulo;
}

void Converte::AbrirBaseDados() { NovoTrabalho().AbrirBaseDados(); }

// The argument is not read: the survey works on itens_, so the list must be loaded before this
// call.
void Converte::pCarregarNCMs(const std::string& /*vArquivo*/) {
  Ocupacao ocupacao(*this, Fase::Levantamento);
  levantamentoFalhou_ = !NovoTrabalho().Levantamento(itens_);
}

// The list is emptied before the dialog opens. A readable file then replaces the catalogue and is
// surveyed; an unreadable one brings the old items back. Other failures end silently in the outer
// catch, except FimDoPrograma, which passes on.
void Converte::imgAbrir_Click(int16_t /*Index*/) {
  // What the window showed, put back when the chosen file is not a list: the
  // user keeps the catalogue, its marks and its heading, and is told why.
  std::vector<ItemLista> itensAntes = itens_;
  const int itemAtualAntes = itemAtual_;
  const bool iniciarAntes = iniciarHabilitado_;
  try {
    pLimparLista();
    // A blank txtBanco_ falls back to the default name, so `nome` is never empty and front() is
    // valid. With the folder "/dados" the dialog starts at "/dados/ListaNCM.txt".
    const std::string nome = texto::Aparar(txtBanco_).empty() ? "ListaNCM.txt" : txtBanco_;
    // A path chosen before is already whole.
    const std::string inicial = nome.front() == '/' ? nome : gCaminhoSistema + "/" + nome;
    const std::optional<std::string> escolhido = plataforma::Atual().AbrirArquivo(
        "Indique o local do arquivo com a lista dos NCMs.", inicial, "Arquivo TXT |*.txt");
    // No choice and a path that does not exist take the same branch: the box is shown and the list
    // stays empty.
    if (escolhido && ExisteArquivo(*escolhido)) {
      txtBanco_ = *escolhido;
      if (visao_) visao_->EstadoAlterado();
      // The chosen file becomes the catalogue, surveyed like the first one.
      // A list that cannot be read leaves the list empty, as a missing file
      // does, and nothing runs.
      catalogo::Lista lida;
      try {
        lida = catalogo::LerArquivoLista(txtBanco_);
      } catch (const catalogo::ErroLista& erro) {
        // lista_ has not been replaced yet, so the heading still matches the restored items. Items
        // and current index go back before the view is told to reload.
        itens_ = std::move(itensAntes);
        itemAtual_ = itemAtualAntes;
        if (visao_) visao_->ListaRecarregada();
        iniciarHabilitado_ = iniciarAntes;
        if (visao_) visao_->EstadoAlterado();
        plataforma::Atual().MsgBox(std::string("Arquivo Inválido!\r\n") + erro.what(), Botoes::OK,
                                   Icone::Erro);
        // Lands in the outer catch (...), which skips loading and survey but still lets the folder
        // be restored below.
        throw;
      }
      DefinirListaNcm(std::move(lida));
      pCarregaLista();
      pCarregarNCMs(txtBanco_);
    } else {
      plataforma::Atual().MsgBox("Arquivo Inválido!", Botoes::OK, Icone::Erro);
    }
  } catch (const plataforma::FimDoPrograma&) {
    // FimDoPrograma needs its own clause ahead of catch (...), which would swallow it and let the
    // program carry on.
    throw;
  } catch (...) {
  }
  // The dialog may have moved the current folder.
  try {
    plataforma::Atual().MudarPasta(gCaminhoAtual.empty() ? "/" : gCaminhoAtual);
  } catch (const plataforma::FimDoPrograma&) {
    throw;
  } catch (...) {
  }
}

void Converte::cmdLimpaDB_Click() {
  if (!NovoTrabalho().Confirmar()) return;
  Ocupacao ocupacao(*this, Fase::Preparacao);
  // Taken after the confirmation and held in a local until Executar returns or throws. Being
  // declared after `ocupacao`, it is destroyed first, before the window stops being busy.
  std::unique_ptr<trava_execucao::Trava> trava = NovoTrabalho().TravaParaExecutar();
  if (!trava) return;
  // A new run after an earlier one finds the data layer released: the job
  // works on a new object.
  NovoTrabalho().Executar(itens_, check1_ == 1, semCopia_);
}

std::unique_ptr<trava_execucao::Trava> Converte::TomarTravaDaExecucao() {
  return NovoTrabalho().TomarTravaDaExecucao();
}

std::vector<Converte::ContagemPrevia> Converte::Previa() {
  // The counts are computed before this guard ends, and the bar returns to its earlier state even
  // when Previa throws.
  Ocupacao ocupacao(*this, Fase::Levantamento);
  return NovoTrabalho().Previa(itens_);
}

void Converte::ClicarItem(int indice) { DefinirItemAtual(indice); }

void Converte::MarcarItem(int indice, bool marcado) {
  if (indice < 0 || indice >= static_cast<int>(itens_.size())) return;
  // The mark must change before the item becomes current, because that click re-evaluates
  // "&Iniciar" from the marks. In the other order, clearing the only marked item would leave the
  // button enabled.
  MarcarItemSemClique(indice, marcado);
  DefinirItemAtual(indice);
}

// Does not check `indice` and does not re-evaluate "&Iniciar"; a caller that needs this follows
// with DefinirItemAtual, as MarcarItem does.
void Converte::MarcarItemSemClique(int indice, bool marcado) {
  if (itens_[indice].Marcado == marcado) return;
  itens_[indice].Marcado = marcado;
  if (visao_) visao_->ItemAlterado(indice);
}

void Converte::DefinirItemAtual(int indice) {
  // With 5 items, -1 to 4 are accepted; anything else is ignored without a click. Choosing the
  // item that is already current still reports one.
  if (indice < -1 || indice >= static_cast<int>(itens_.size())) return;
  itemAtual_ = indice;
  if (visao_) visao_->ItemAtualAlterado();
  if (indice >= 0) lstTabelas_Click();
}

void Converte::MudarFase(Fase fase) {
  fase_ = fase;
  if (visao_) visao_->OcupadoAlterado();
  plataforma::Pulso();
}

void Converte::DefinirIndeterminado(bool indeterminado) {
  // An unchanged state causes neither a notification nor a pulse.
  if (indeterminado_ == indeterminado) return;
  indeterminado_ = indeterminado;
  if (visao_) visao_->ProgressoAlterado();
  plataforma::Pulso();
}

void Converte::DefinirCheck1(int16_t valor) {
  check1_ = valor;
  if (visao_) visao_->EstadoAlterado();
}

void Converte::DefinirValor(int32_t valor) {
  // Raises 380 before storing, so the old value survives: with a maximum of 100, 101 is refused
  // and 100 accepted.
  if (valor < 0 || valor > progressoMaximo_) plataforma::LevantarErroPadrao(380);
  progressoValor_ = valor;
  if (visao_) visao_->ProgressoAlterado();
}

void Converte::DefinirMaximo(int32_t maximo) {
  if (maximo < 0) plataforma::LevantarErroPadrao(380);
  progressoMaximo_ = maximo;
  // Keeps the value within the maximum: at value 80, a new maximum of 50 lowers the value to 50.
  if (progressoValor_ > maximo) progressoValor_ = maximo;
  if (visao_) visao_->ProgressoAlterado();
}

void Converte::Manipular(const char* rotina, const std::function<void()>& corpo) {
  try {
    corpo();
  } catch (const plataforma::FimDoPrograma&) {
    throw;
  } catch (...) {
    // Must be called inside the catch block, since it works on the exception being handled. After
    // the message the handler returns normally, so its caller does not learn of the failure.
    const plataforma::Erro erro = plataforma::ErroDaExcecaoAtual();
    plataforma::Atual().MsgBox("Ocorreu o erro " + TextoErro(erro) + kCrLf + rotina);
  }
}
