// The handlers of the window Converte: load, activation and survey, the list
// and its menu, the update run with the stock export, and the hidden imgAbrir.
#include "app/converte.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string_view>

#include "app/catalogo.h"
#include "app/execucao.h"
#include "app/marcacao.h"
#include "app/retencao.h"
#include "app/trava_execucao.h"
#include "app/valores_anteriores.h"
#include "data/configuracao.h"
#include "data/globais.h"
#include "platform/arquivos.h"
#include "platform/erro.h"
#include "platform/plataforma.h"
#include "platform/pulso.h"
#include "platform/regional.h"
#include "platform/texto.h"

namespace {

using plataforma::Botoes;
using plataforma::Icone;

constexpr char kCrLf[] = "\r\n";

constexpr char kConfirmacao[] =
    "As alterações que serão realizadas nos produtos dependem de informações que estão gravadas "
    "no cadastro dos seus produtos, como NCM e CEST, e são de inteira responsabilidade da sua "
    "empresa.\r\n\r\n"
    "A Vorpa se isenta de qualquer responsabilidade quanto as alterações que serão realizadas."
    "\r\n\r\n"
    "Você deseja continuar?\r\n\r\n"
    "Clique em SIM para iniciar\r\n"
    "Clique em NÃO caso não concorde";

// The columns follow the order in which LinhasExportacao::Linha appends the fields, and the
// closing ";" matches the one after the last value of a line. A change here needs the same change
// there.
constexpr char kCabecalhoExportacao[] =
    "Código;Descrição;NCM;CEST;Estoque;PreçoVenda;PreçoCompra;CustoMédio;";

std::string TextoErro(const plataforma::Erro& erro) {
  return std::to_string(erro.Numero) + " - " + erro.Descricao;
}

// "Estoque de ST.csv", written line by line in Windows-1252 with CR LF.
class ArquivoExportacao {
 public:
  void Abrir(const std::string& caminho) { arquivo_.Abrir(caminho); }
  // The line comes in as UTF-8 and is converted whole before the line end is added. The buffer is
  // a member, so a long export reuses its storage from line to line.
  void EscreverLinha(const std::string& linha) {
    bytes_.clear();
    texto::AcrescentarWindows1252(linha, bytes_);
    bytes_ += kCrLf;
    arquivo_.Escrever(bytes_);
  }
  void Fechar() { arquivo_.Fechar(); }
  void FecharIgnorandoFalha() noexcept { arquivo_.FecharIgnorandoFalha(); }

 private:
  plataforma::ArquivoSaida arquivo_;
  std::string bytes_;
};

// The folder is asked for at each call, so the result follows the current folder of that moment.
// Dropping a final "/" also covers the root: "/" becomes "" and the name comes out as "/" + nome,
// with a single slash.
std::string NaPastaAtual(const std::string& nome) {
  std::string pasta = plataforma::Atual().PastaAtual();
  if (!pasta.empty() && pasta.back() == '/') pasta.pop_back();
  return pasta + "/" + nome;
}

std::string CaminhoExportacao() { return NaPastaAtual(Converte::kArquivoExportacao); }

// A name beside the database file for its copy: "Brisvel - copia <carimbo>.mdb",
// with " (2)", " (3)"... when taken.
std::string NomeDaCopia(const std::string& banco) {
  namespace fs = std::filesystem;
  const fs::path caminho(banco);
  const std::string base =
      caminho.stem().string() + " - copia " + valores_anteriores::Carimbo(regional::Agora());
  for (int n = 1;; ++n) {
    const fs::path nome =
        caminho.parent_path() /
        (base + (n == 1 ? "" : " (" + std::to_string(n) + ")") + caminho.extension().string());
    std::error_code erro;
    // The error_code form of exists does not throw; a query that fails counts as "not there" and
    // its name is taken. The limit on n makes sure that the loop ends.
    if (!fs::exists(nome, erro) || n > 1000) return nome.string();
  }
}

}  // namespace

// Holds the window busy while a handler works, in the phase given; the phase
// and the progress bar it found come back at the end.
class Converte::Ocupacao {
 public:
  // The initialisers save phase and bar before the body changes anything. The busy count goes up
  // before MudarFase, because that call notifies the view, which must already find the window
  // busy. A count rather than a flag lets one Ocupacao live inside another.
  Ocupacao(Converte& janela, Fase fase)
      : janela_(janela),
        fase_(janela.fase_),
        valor_(janela.progressoValor_),
        maximo_(janela.progressoMaximo_) {
    ++janela_.ocupado_;
    janela_.MudarFase(fase);
  }
  // Runs on a return and on an exception alike. The test looks at the phase the window is in now,
  // not at the saved one: a run that went from Preparacao to Execucao leaves its bar as it stands,
  // while a survey puts the earlier bar back.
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
  // A copy would lower the busy count a second time.
  Ocupacao(const Ocupacao&) = delete;
  Ocupacao& operator=(const Ocupacao&) = delete;

 private:
  Converte& janela_;
  Fase fase_;
  int32_t valor_;
  int32_t maximo_;
};

// Gives the details behind the general ODBC error and "" for any other error, so callers append it
// without a test. The general error is left out of the list, since the caller's own message
// already shows it; if nothing else is there, the heading is dropped too.
std::string LinhasDoServidor(const plataforma::Erro& erro) {
  if (erro.Numero != dao::kErroODBC) return "";
  const std::vector<dao::ErroDoMotor>& lista = dao::DBEngine().Errors();
  std::string linhas;
  for (const dao::ErroDoMotor& e : lista) {
    if (e.Number == dao::kErroODBC) continue;
    linhas += kCrLf + std::to_string(e.Number) + " - " + e.Description;
  }
  if (linhas.empty()) return "";
  return std::string(kCrLf) + kCrLf + "Erros do servidor:" + linhas;
}

// The count suffix has to go first, because LerItem takes everything after the first " - " as the
// CEST: "8517 - 2105300 - 3 atualizado(s)" would yield "2105300 - 3 atualizado(s)". A text without
// a separator raises error 5.
std::string CondicaoDoItem(const std::string& textoItem) {
  return execucao::CondicaoDoPar(catalogo::LerItem(catalogo::SemContagem(textoItem)));
}

namespace {

void AcrescentarTexto(std::string& linha, const dao::FieldPtr& campo) {
  const dao::Valor v = campo->Value();
  if (v.EhNulo()) return;
  linha += v.ComoTexto();
}

// A null value still gives "'';", so the columns after it keep their places.
void AcrescentarEntreApostrofos(std::string& linha, const dao::FieldPtr& campo) {
  linha += '\'';
  AcrescentarTexto(linha, campo);
  linha += "';";
}

// A quantity in the plain regional form, a price with two decimals.
void AcrescentarNumero(std::string& linha, const dao::FieldPtr& campo, bool moeda) {
  const dao::Valor v = campo->Value();
  if (!v.EhNulo()) {
    if (moeda) {
      regional::AcrescentarNumeroFormatado(linha, v.ComoDuplo(), 2);
    } else {
      regional::AcrescentarTextoNumero(linha, v.ComoDuplo());
    }
  }
  // Written for a null as well: the column stays empty but is not lost.
  linha += ';';
}

}  // namespace

// Looks each field up once, so that an export of many rows does not search by name on every line.
// The fields follow the current row of the recordset, so one object serves all its rows and must
// not be used after that recordset is closed.
LinhasExportacao::LinhasExportacao(dao::Recordset& produtos) {
  dao::Colecao<dao::Field>& campos = produtos.Fields();
  descricao_ = campos.Item("descricao");
  codigo_ = campos.Item("Codigo");
  ncm_ = campos.Item("NCM");
  cest_ = campos.Item("CEST");
  estoque_ = campos.Item("qt_estoque");
  precoVenda_ = campos.Item("Preco_Venda");
  precoCompra_ = campos.Item("Preco_Compra");
  custoMedio_ = campos.Item("Custo_Medio");
}

// Builds the line of the current row in a member buffer; the reference returned is good only until
// the next call. With code 12 and description "=A;B" the line starts '12';'=A,B; and goes on with
// NCM and CEST.
const std::string& LinhasExportacao::Linha() {
  // The description is read first, then the fields in the line's order: of
  // two values that cannot be written, the first read is the one that raises.
  descricao_texto_.clear();
  AcrescentarTexto(descricao_texto_, descricao_);
  // The ";" separates the columns, so one inside a description would push the later values one
  // column to the right.
  std::replace(descricao_texto_.begin(), descricao_texto_.end(), ';', ',');
  linha_.clear();
  AcrescentarEntreApostrofos(linha_, codigo_);
  // A spreadsheet would read these as a formula.
  if (!descricao_texto_.empty() &&
      std::string_view("=+-@").find(descricao_texto_.front()) != std::string_view::npos)
    linha_ += '\'';
  linha_ += descricao_texto_;
  linha_ += ';';
  AcrescentarEntreApostrofos(linha_, ncm_);
  AcrescentarEntreApostrofos(linha_, cest_);
  AcrescentarNumero(linha_, estoque_, false);
  AcrescentarNumero(linha_, precoVenda_, true);
  AcrescentarNumero(linha_, precoCompra_, true);
  AcrescentarNumero(linha_, custoMedio_, true);
  return linha_;
}

// For a single row. The result is copied out before the temporary that owns the buffer is
// destroyed; a caller with many rows should keep one LinhasExportacao instead.
std::string LinhaExportacao(dao::Recordset& produto) { return LinhasExportacao(produto).Linha(); }

Converte::Converte(VisaoConverte* visao) : visao_(visao) {}

Converte::~Converte() = default;

// Fills the globals that later steps rely on: AbrirBaseDados takes gSenhaConexao, and
// imgAbrir_Click goes back to gCaminhoAtual. It therefore has to run before Form_Activate. With
// the root as current folder gCaminhoAtual ends up empty, which imgAbrir_Click reads as "/".
void Converte::Form_Load() {
  std::string atual = plataforma::Atual().PastaAtual();
  if (!atual.empty() && atual.back() == '/') atual.pop_back();
  gCaminhoAtual = atual;
  gCaminhoSistema = gCaminhoAtual;
  const std::string senha = configuracao::SenhaAtual();
  gSenhaConexao = ";pwd=" + senha;
  gSenhaBanco = senha;
}

void Converte::Form_Activate() {
  if (ativado_) return;
  // Set before the work, so an activation that arrives while the list is loading does not start it
  // again; pCarregaLista appends, and a second pass would show every pair twice.
  ativado_ = true;
  label2_ = "Carregando lista de NCMs e CEST, aguarde...";
  if (visao_) visao_->EstadoAlterado();
  // The items must exist before the survey, which marks them by position.
  pCarregaLista();
  pCarregarNCMs(txtBanco_);
  label2_ = "Clique em Iniciar para atualizar os produtos.";
  if (visao_) visao_->EstadoAlterado();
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

// Works the start button out from the whole list each time instead of keeping a count, so it is
// right however the marks came about. One marked item is enough.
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

// Empties only the items on show; lista_ keeps the catalogue, and with it the heading. The current
// item is reset before the view is told, so the view never finds an index into a list that is
// gone.
void Converte::pLimparLista() {
  itens_.clear();
  itemAtual_ = -1;
  if (visao_) visao_->ListaRecarregada();
  iniciarHabilitado_ = false;
  if (visao_) visao_->EstadoAlterado();
}

// Appends without clearing, so the caller must start from an empty itens_. Every item comes in
// unmarked.
void Converte::pCarregaLista() {
  for (const std::string& item : lista_.Itens) itens_.push_back({item, false});
  if (visao_) visao_->ListaRecarregada();
}

// Changes the catalogue and, through it, the heading. The items on show stay the same until
// pCarregaLista runs.
void Converte::DefinirListaNcm(catalogo::Lista lista) {
  lista_ = std::move(lista);
  if (visao_) visao_->EstadoAlterado();
}

std::string Converte::Cabecalho() const {
  if (lista_.Origem.empty() && lista_.Titulo == catalogo::kTituloEmbutido) return kCabecalho;
  std::string cabecalho = kCabecalho;
  // Cuts 14 + 2 = 16 bytes: "Decreto 56.541" and the two characters before it. kCabecalho must
  // therefore end with an article, a blank and kTituloEmbutido; the returns below put an article
  // back.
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
  // "Decreto 1" becomes "o Decreto 1", while "a Portaria 5" has already returned above unchanged.
  // The articles are matched in lower case with their blank, so a title that merely begins with
  // such a letter lands here.
  return cabecalho + "o " + titulo;
}

void Converte::AbrirBaseDados() {
  std::string local = kArquivoBanco;
  gBaseDados->BASE_Definir(local, gSenhaConexao, 0, -1, 0, 0, 0, 0);
}

// Marks the items for which the database has products. The argument is not used; the items come
// from itens_. An error of the query or of the marking is shown here and not passed on, and the
// marks made before it stay.
void Converte::pCarregarNCMs(const std::string& /*vArquivo*/) {
  Ocupacao ocupacao(*this, Fase::Levantamento);
  DefinirIndeterminado(true);
  AbrirBaseDados();
  dao::RecordsetPtr rs;
  try {
    // One row for each distinct NCM and CEST, so the marking works through groups and not through
    // every product. Products with an empty CEST are left out.
    gSQL = "SELECT NCM, CEST, COUNT(CODIGO) AS QUANTOS FROM TABELA_PRO WHERE " +
           gBaseDados->Con_IsNull("CEST", -1) + " AND CEST <> '' GROUP BY NCM, CEST";
    rs = gBaseDados->CONSULTA_Carregar(gSQL, 0, -1, 270);
    DefinirIndeterminado(false);
    if (!rs->Eof()) {
      progressoMaximo_ = static_cast<int32_t>(itens_.size());
      progressoValor_ = 0;
      if (visao_) visao_->ProgressoAlterado();
      MarcarPelosGrupos(*rs);
      progressoValor_ = progressoMaximo_;
      if (visao_) visao_->ProgressoAlterado();
      // The marks were set without a click; making the first item current raises one, and that is
      // what updates the start button. With an empty list the index 0 is out of range and nothing
      // happens.
      DefinirItemAtual(0);
    }
    rs->Close();
  } catch (const plataforma::FimDoPrograma&) {
    // The end of the program travels as an exception. It must get past the handlers that turn
    // errors into messages, here and in the other methods.
    throw;
  } catch (...) {
    // Taken before the recordset is closed, so that a failure of Close cannot take the place of
    // the error that is to be shown.
    const plataforma::Erro erro = plataforma::ErroDaExcecaoAtual();
    try {
      if (rs) rs->Close();
    } catch (...) {
    }
    plataforma::Atual().MsgBox("Erro " + TextoErro(erro) + LinhasDoServidor(erro), Botoes::OK,
                               Icone::Erro);
  }
}

// The pairs are read from the first item on with none skipped, so position i in pares is also
// position i in itens_, and the numbers the index returns can be used on both.
void Converte::MarcarPelosGrupos(dao::Recordset& grupos) {
  // An item text that cannot be read stops the survey there: the items before
  // it are marked by the groups, as if each had been tested in turn.
  std::vector<catalogo::ItemLido> pares;
  std::optional<plataforma::Erro> falha;
  for (const ItemLista& item : itens_) {
    try {
      pares.push_back(catalogo::LerItem(item.Texto));
    } catch (const plataforma::Erro& e) {
      falha = e;
      break;
    }
  }
  marcacao::Indice indice(pares);
  // A recordset's field follows the current row: look the two up once.
  const dao::FieldPtr campoNcm = grupos.Fields().Item("NCM");
  const dao::FieldPtr campoCest = grupos.Fields().Item("CEST");
  // Counts the items still to be marked, so the reading of groups can stop as soon as none is
  // left.
  size_t restantes = pares.size();
  for (; !grupos.Eof() && restantes > 0; grupos.MoveNext()) {
    const dao::Valor ncm = campoNcm->Value();
    const dao::Valor cest = campoCest->Value();
    // The query does not exclude a null NCM. The continue still goes through MoveNext in the loop
    // header, so the loop moves on.
    if (ncm.EhNulo() || cest.EhNulo()) continue;
    for (const int i : indice.Marcados(ncm.ComoTexto(), cest.ComoTexto())) {
      // Several groups can fit one item: products with 85171231 and with 85171300 both fit the
      // prefix 8517. Counting the item twice would bring restantes to zero too early and leave
      // later items unmarked.
      if (itens_[i].Marcado) continue;
      MarcarItemSemClique(i, true);
      --restantes;
    }
  }
  if (falha) throw *falha;
}

void Converte::imgAbrir_Click(int16_t /*Index*/) {
  try {
    // Clearing comes first, so a cancelled dialog or a file that is refused leaves an empty list
    // and a disabled start button.
    pLimparLista();
    const std::string nome = texto::Aparar(txtBanco_).empty() ? "ListaNCM.txt" : txtBanco_;
    // A path chosen before is already whole.
    const std::string inicial = nome.front() == '/' ? nome : gCaminhoSistema + "/" + nome;
    const std::optional<std::string> escolhido = plataforma::Atual().AbrirArquivo(
        "Indique o local do arquivo com a lista dos NCMs.", inicial, "Arquivo TXT |*.txt");
    if (escolhido && ExisteArquivo(*escolhido)) {
      txtBanco_ = *escolhido;
      if (visao_) visao_->EstadoAlterado();
      // The chosen file becomes the catalogue, surveyed like the first one.
      // A list that cannot be read leaves the list empty, as a missing file
      // does, and nothing runs.
      catalogo::Lista lida;
      try {
        // Read into a local, so a file that fails leaves lista_ as it was.
        lida = catalogo::LerArquivoLista(txtBanco_);
      } catch (const catalogo::ErroLista& erro) {
        plataforma::Atual().MsgBox(std::string("Arquivo Inválido!\r\n") + erro.what(), Botoes::OK,
                                   Icone::Erro);
        // The user has seen the message; raising again only skips the loading. The outer handler
        // drops the error, and the folder is still put back below.
        throw;
      }
      DefinirListaNcm(std::move(lida));
      pCarregaLista();
      pCarregarNCMs(txtBanco_);
    } else {
      plataforma::Atual().MsgBox("Arquivo Inválido!", Botoes::OK, Icone::Erro);
    }
  } catch (const plataforma::FimDoPrograma&) {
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

// Asks for consent, takes the run lock and then hands over to ExecutarAtualizacao. Each way out
// leaves its outcome in ultimaExecucao_.
void Converte::cmdLimpaDB_Click() {
  if (plataforma::Atual().MsgBox(kConfirmacao, Botoes::SimNao, Icone::Pergunta) !=
      plataforma::kRespostaSim) {
    ultimaExecucao_ = ResultadoExecucao::Recusada;
    return;
  }
  // Declared before the lock, so the lock is destroyed first: the window stays busy until another
  // run may start.
  Ocupacao ocupacao(*this, Fase::Preparacao);
  std::unique_ptr<trava_execucao::Trava> trava;
  try {
    trava = TomarTravaDaExecucao();
  } catch (const plataforma::FimDoPrograma&) {
    throw;
  } catch (...) {
    const plataforma::Erro erro = plataforma::ErroDaExcecaoAtual();
    ultimaExecucao_ = ResultadoExecucao::Falhou;
    plataforma::Atual().MsgBox("Ocorreu o erro " + TextoErro(erro) + kCrLf +
                               "Converte.cmdLimpaDB_Click");
    iniciarHabilitado_ = false;
    if (visao_) visao_->EstadoAlterado();
    return;
  }
  // The owner message has already been shown. The start button is left enabled, so the user can
  // try again once the other run is over.
  if (!trava) {
    ultimaExecucao_ = ResultadoExecucao::Falhou;
    return;
  }
  ExecutarAtualizacao();
}

// Returns null, after telling the user who holds the lock, when another run has this database. The
// caller keeps the result alive for as long as the run lasts.
std::unique_ptr<trava_execucao::Trava> Converte::TomarTravaDaExecucao() {
  const std::string banco = NaPastaAtual(kArquivoBanco);
  long dono = 0;
  std::unique_ptr<trava_execucao::Trava> trava = trava_execucao::Adquirir(banco, &dono);
  if (!trava) {
    plataforma::Atual().MsgBox(trava_execucao::MensagemOcupado(banco, dono), Botoes::OK,
                               Icone::Erro);
  }
  return trava;
}

// Checks the database, has the undo files written, and only then opens the export and goes through
// the items. For each marked item an UPDATE is followed by a SELECT with the same condition, which
// feeds the export. An error stops the run at that item; the updates already made are not undone
// here.
void Converte::ExecutarAtualizacao() {
  ArquivoExportacao arquivo;
  // Stays empty until the label is replaced, so the error handler knows whether there is a text to
  // put back.
  std::optional<std::string> situacaoPreparada;
  try {
    // A new run after an earlier one finds the data layer released.
    if (!gBaseDados.Existe() || !gBaseDados->BancoDados) AbrirBaseDados();

    DefinirMaximo(static_cast<int32_t>(itens_.size()));
    DefinirValor(0);
    int64_t total = 0;

    // The order matters: no copy is made of a database that failed its check. Both methods show
    // their own message, so none is added here.
    if (!ConferirBase() || !PrepararDesfazer()) {
      ultimaExecucao_ = ResultadoExecucao::Falhou;
      iniciarHabilitado_ = false;
      if (visao_) visao_->EstadoAlterado();
      return;
    }

    // Only a run that starts replaces the export of the one before.
    arquivo.Abrir(CaminhoExportacao());
    arquivo.EscreverLinha(kCabecalhoExportacao);

    // The run shows its own line; the one the preparation left comes back at
    // the end.
    situacaoPreparada = label2_;
    label2_ = "Atualizando os produtos, aguarde...";
    if (visao_) visao_->EstadoAlterado();
    MudarFase(Fase::Execucao);

    const bool industria = check1_ == 1;
    for (size_t i = 0; i < itens_.size(); ++i) {
      if (itens_[i].Marcado) {
        DefinirItemAtual(static_cast<int>(i));
        // Drops the count of an earlier run, so that counts do not pile up: "8517 - 2105300 - 3
        // atualizado(s)" becomes "8517 - 2105300 - 5 atualizado(s)" when five products change now.
        const std::string base = catalogo::SemContagem(itens_[i].Texto);
        const std::string condicao = execucao::CondicaoDoPar(catalogo::LerItem(base));

        Camada_BaseDados& bd = *gBaseDados;
        execucao::AdicionarCampos(bd, industria, regional::Hoje());
        bd.EDITAR_Executar_UPDATE("TABELA_PRO", condicao, -1, 0, 270);

        // Read straight after the UPDATE, before the SELECT below goes through the same data
        // layer.
        const int32_t alterados = bd.RegistrosAfetados;
        // Adds up updates, not distinct products: a product that fits two marked items counts
        // under both.
        total += alterados;
        itens_[i].Texto = base + catalogo::SufixoContagem(alterados);
        if (visao_) visao_->ItemAlterado(static_cast<int>(i));

        // Comes after the UPDATE, so the export shows the rows as they stand once changed.
        dao::RecordsetPtr rs =
            bd.CONSULTA_Carregar("SELECT * FROM TABELA_PRO WHERE " + condicao, 0, -1, 270);
        std::optional<LinhasExportacao> linhas;
        while (!rs->Eof()) {
          // Made at the first row and kept for the rest of this recordset. The next item opens
          // another recordset and needs its own fields.
          if (!linhas) linhas.emplace(*rs);
          arquivo.EscreverLinha(linhas->Linha());
          rs->MoveNext();
          plataforma::Pulso();
        }
        rs->Close();
      }
      AvancarProgresso();
      plataforma::Pulso();
    }
    // Closed before success is reported, so that an error raised here goes to the handler below
    // and the run counts as failed.
    arquivo.Fechar();

    // Lets go of the database between runs; ExecutarAtualizacao and Previa open it again when they
    // find it released.
    gBaseDados.Liberar();
    iniciarHabilitado_ = false;
    label2_ = *situacaoPreparada;
    if (visao_) visao_->EstadoAlterado();

    std::string mensagem = "Operação finalizada.\r\n\r\n";
    if (total < 1) {
      mensagem += "Nenhum produto foi alterado.";
    } else {
      mensagem += std::to_string(total) +
                  " produtos foram alterados.\r\n\r\n"
                  "O arquivo 'Estoque de ST.csv' foi gerado com a lista dos produtos que foram "
                  "alterados e o seus respectivos estoques.";
    }
    ultimaExecucao_ = ResultadoExecucao::Concluida;
    plataforma::Atual().MsgBox(mensagem);
    // Only a run that has completed may take older safety files away.
    if (!arquivoValoresAnteriores_.empty()) RemoverCopiasAntigas();
  } catch (const plataforma::FimDoPrograma&) {
    throw;
  } catch (...) {
    const plataforma::Erro erro = plataforma::ErroDaExcecaoAtual();
    ultimaExecucao_ = ResultadoExecucao::Falhou;
    // A failed UPDATE leaves its pairs in the shared list; the next run must
    // not send them again.
    if (gBaseDados.Existe()) gBaseDados->EDITAR_Limpar();
    if (situacaoPreparada) label2_ = *situacaoPreparada;
    plataforma::Atual().MsgBox("Ocorreu o erro " + TextoErro(erro) + kCrLf +
                               "Converte.cmdLimpaDB_Click" + LinhasDoServidor(erro));
    arquivo.FecharIgnorandoFalha();
    iniciarHabilitado_ = false;
    if (visao_) visao_->EstadoAlterado();
  }
}

// Needs an open database. Returns false once the damage has been reported, at a point where the
// run has not yet written to the products.
bool Converte::ConferirBase() {
  const std::string banco = gBaseDados->BancoDados->Name();
  // Under the run lock no other run is copying: what a killed one left goes.
  if (gBaseDados->TipoBancoDados == 0)
    dao::RemoverCopiasInterrompidas(std::filesystem::path(banco).parent_path().string());
  try {
    gBaseDados->BancoDados->VerificarIntegridade();
  } catch (const plataforma::FimDoPrograma&) {
    throw;
  } catch (...) {
    const plataforma::Erro erro = plataforma::ErroDaExcecaoAtual();
    plataforma::Atual().MsgBox("O banco de dados '" +
                                   std::filesystem::path(banco).filename().string() +
                                   "' está danificado e precisa ser reparado antes da "
                                   "atualização.\r\n\r\nErro " +
                                   TextoErro(erro) + "\r\n\r\nNenhum produto foi alterado.",
                               Botoes::OK, Icone::Erro);
    return false;
  }
  return true;
}

bool Converte::PrepararDesfazer() {
  // Both names are cleared first, so after a failure they cannot point to the files of an earlier
  // run. An empty arquivoValoresAnteriores_ also keeps ExecutarAtualizacao from removing old
  // copies.
  arquivoValoresAnteriores_.clear();
  copiaBanco_.clear();
  std::vector<catalogo::ItemLido> pares;
  for (const ItemLista& item : itens_) {
    if (item.Marcado) pares.push_back(catalogo::LerItem(catalogo::SemContagem(item.Texto)));
  }
  // Nothing marked: the run changes nothing, so there is nothing to keep.
  if (pares.empty()) return true;

  const std::string situacaoAntes = label2_;
  // Pulses after each new text, because the step that follows can be long and the window should
  // show the text before it starts.
  const auto mostrar = [&](const std::string& situacao) {
    label2_ = situacao;
    if (visao_) visao_->EstadoAlterado();
    plataforma::Pulso();
  };
  // Puts bar and label back before the message appears, and returns false so that a failing step
  // can leave with a single return.
  const auto falhar = [&](const std::string& mensagem) {
    DefinirIndeterminado(false);
    mostrar(situacaoAntes);
    plataforma::Atual().MsgBox(mensagem, Botoes::OK, Icone::Erro);
    return false;
  };

  DefinirIndeterminado(true);
  mostrar("Gravando os valores anteriores dos produtos, aguarde...");
  const std::string caminho = NaPastaAtual(valores_anteriores::kArquivo);
  try {
    valores_anteriores::Gravar(*gBaseDados, pares, caminho);
    // Set only once the file has been written in full; the same goes for copiaBanco_ after the
    // copy.
    arquivoValoresAnteriores_ = caminho;
  } catch (const plataforma::FimDoPrograma&) {
    throw;
  } catch (...) {
    const plataforma::Erro erro = plataforma::ErroDaExcecaoAtual();
    return falhar(std::string("Não foi possível gravar o arquivo '") +
                  valores_anteriores::kArquivo +
                  "' com os valores atuais dos produtos.\r\n\r\nErro " + TextoErro(erro) +
                  LinhasDoServidor(erro) + "\r\n\r\nNenhum produto foi alterado.");
  }
  // The file copy is made only for an Access database and can be switched off by semCopia_. The
  // file of previous values is written in either case.
  if (gBaseDados->TipoBancoDados != Camada_BaseDados::kBancoAccess || semCopia_) {
    DefinirIndeterminado(false);
    mostrar(situacaoAntes);
    return true;
  }
  mostrar("Fazendo a cópia de segurança do banco de dados, aguarde...");
  try {
    const std::string copia = NomeDaCopia(gBaseDados->BancoDados->Name());
    dao::CopiarBancoParaArquivo(gBaseDados->BancoDados, copia);
    copiaBanco_ = copia;
  } catch (const plataforma::FimDoPrograma&) {
    throw;
  } catch (...) {
    const plataforma::Erro erro = plataforma::ErroDaExcecaoAtual();
    return falhar("Não foi possível fazer a cópia de segurança do banco de dados.\r\n\r\nErro " +
                  TextoErro(erro) + "\r\n\r\nNenhum produto foi alterado.");
  }
  DefinirIndeterminado(false);
  // This text is left in place on purpose: ExecutarAtualizacao keeps it as situacaoPreparada and
  // shows it again when the run ends.
  mostrar("Cópia de segurança do banco de dados: " +
          std::filesystem::path(copiaBanco_).filename().string());
  return true;
}

// Catches its own errors and gives a warning. Were they to reach ExecutarAtualizacao, a run that
// has changed the products would be recorded as failed.
void Converte::RemoverCopiasAntigas() {
  std::string falhas;
  try {
    const int manter = configuracao::ManterCopias();
    for (const std::string& falha : retencao::Aplicar(NaPastaAtual(kArquivoBanco), manter).Falhas)
      falhas += kCrLf + falha;
  } catch (const plataforma::FimDoPrograma&) {
    throw;
  } catch (...) {
    falhas = kCrLf + plataforma::ErroDaExcecaoAtual().Descricao;
  }
  if (!falhas.empty()) {
    plataforma::Atual().MsgBox(
        "Não foi possível remover as cópias de segurança antigas desta pasta:" + falhas, Botoes::OK,
        Icone::Aviso);
  }
}

// Counts the products of each marked item with the condition the update would use, and changes
// none. Errors go to the caller.
std::vector<Converte::ContagemPrevia> Converte::Previa() {
  Ocupacao ocupacao(*this, Fase::Levantamento);
  if (!gBaseDados.Existe() || !gBaseDados->BancoDados) AbrirBaseDados();
  // Counts read from a damaged file would be worth nothing.
  gBaseDados->BancoDados->VerificarIntegridade();
  std::vector<ContagemPrevia> contagens;
  for (size_t i = 0; i < itens_.size(); ++i) {
    if (!itens_[i].Marcado) continue;
    dao::RecordsetPtr rs = gBaseDados->CONSULTA_Carregar(
        "SELECT COUNT(*) AS QUANTOS FROM TABELA_PRO WHERE " + CondicaoDoItem(itens_[i].Texto), 0,
        -1, 270);
    const dao::Valor quantos = (*rs)["QUANTOS"];
    rs->Close();
    // The index is the position in itens_, not in the result: with items 0 and 2 marked, the
    // entries carry 0 and 2.
    contagens.push_back({static_cast<int>(i), quantos.EhNulo() ? 0 : quantos.ComoInteiro()});
  }
  return contagens;
}

void Converte::ClicarItem(int indice) { DefinirItemAtual(indice); }

void Converte::MarcarItem(int indice, bool marcado) {
  if (indice < 0 || indice >= static_cast<int>(itens_.size())) return;
  // Marked before it becomes current, because the click raised by DefinirItemAtual works out the
  // start button from the marks.
  MarcarItemSemClique(indice, marcado);
  DefinirItemAtual(indice);
}

// The caller must pass a valid index. No click is raised, so the start button is not worked out
// again here, and an unchanged mark does not disturb the view.
void Converte::MarcarItemSemClique(int indice, bool marcado) {
  if (itens_[indice].Marcado == marcado) return;
  itens_[indice].Marcado = marcado;
  if (visao_) visao_->ItemAlterado(indice);
}

// Takes -1 for "no current item", which raises no click; other indexes outside the list are
// ignored. A click follows even when the item was already current.
void Converte::DefinirItemAtual(int indice) {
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
  // Keeps the value within 0 and the maximum; a value outside raises error 380 and leaves the bar
  // unchanged. A larger range therefore needs DefinirMaximo first.
  if (valor < 0 || valor > progressoMaximo_) plataforma::LevantarErroPadrao(380);
  progressoValor_ = valor;
  if (visao_) visao_->ProgressoAlterado();
}

void Converte::DefinirMaximo(int32_t maximo) {
  if (maximo < 0) plataforma::LevantarErroPadrao(380);
  progressoMaximo_ = maximo;
  // Pulls the value down with the maximum: at 247 with a new maximum of 10, it becomes 10.
  if (progressoValor_ > maximo) progressoValor_ = maximo;
  if (visao_) visao_->ProgressoAlterado();
}

// Runs the body of a handler and turns an error into a message that names the routine. The error
// ends there, and whatever the body did before it stays done.
void Converte::Manipular(const char* rotina, const std::function<void()>& corpo) {
  try {
    corpo();
  } catch (const plataforma::FimDoPrograma&) {
    throw;
  } catch (...) {
    const plataforma::Erro erro = plataforma::ErroDaExcecaoAtual();
    plataforma::Atual().MsgBox("Ocorreu o erro " + TextoErro(erro) + kCrLf + rotina);
  }
}
