// The job of Converte, apart from any window: the survey that marks the NCM x
// CEST pairs the products carry, the counts of a run without running it, and
// the update run (confirmation, run lock, check of the file, previous values
// and copy, the UPDATE of each marked pair with its export, the final message
// and the retention of older copies).
//
// `Trabalho` works on the data-layer object it is given and talks to its user
// through the platform (messages, questions, the current folder); what it does
// to the list, the status line and the progress bar it tells its
// `AndamentoTrabalho`. The window's presenter `Converte` is one such receiver,
// and converte-lote drives that presenter, so that the window and the batch
// run take the same steps with the same texts.
//
// Threads: everything runs on the caller's thread; a Trabalho, its data-layer
// object, its receiver and its platform are used by one thread at a time. The
// references given to the constructor must outlive the object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/catalogo.h"
#include "app/trava_execucao.h"
#include "engine/dao.h"
#include "platform/erro.h"

class Camada_BaseDados;
namespace plataforma {
class Plataforma;
}

struct ItemLista {
  std::string Texto;
  bool Marcado = false;
};

// The long work of the job, as a display follows it.
enum class Fase {
  Nenhuma,
  Levantamento,  // opening the database and marking the pairs it carries
  Preparacao,    // the previous values and the copy of the database
  Execucao,      // the UPDATE and the export of each marked pair
};

// How the last update run ended.
enum class ResultadoExecucao {
  NaoExecutada,  // never asked for
  Recusada,      // the user answered No
  Concluida,     // every marked item was processed and the final message shown
  Falhou,        // stopped on a failure, whose message was shown
  Interrompida,  // stopped between two items at the user's request
};

// What the job tells while it works. Each call comes in the middle of the
// work: the receiver updates what it shows and returns; it must not call the
// job back.
class AndamentoTrabalho {
 public:
  virtual ~AndamentoTrabalho() = default;

  // The status line: its text now, and a new one (shown at once when
  // `avisar`, otherwise with the next change).
  virtual std::string Situacao() const = 0;
  virtual void DefinirSituacao(const std::string& texto, bool avisar) = 0;
  // The run may not start again until the list changes ("&Iniciar" off).
  virtual void DesabilitarIniciar() = 0;
  // The work moved to another phase.
  virtual void MudarFase(Fase fase) = 0;
  // The progress bar cannot tell how far the work is (one long statement,
  // the copy), or can again.
  virtual void DefinirIndeterminado(bool indeterminado) = 0;
  // The survey's bar, set as it is: `valor` of `maximo`.
  virtual void ProgressoLevantamento(int32_t valor, int32_t maximo) = 0;
  // The run's bar: `maximo` steps, at 0; each processed item then moves it
  // by AvancarProgresso (util/rotinas.h). A value the bar refuses raises.
  virtual void IniciarProgresso(int32_t maximo) = 0;
  // The survey found products of item `indice`: it becomes marked.
  virtual void Marcar(int indice) = 0;
  // Item `indice` becomes the current one, as code making it current does.
  virtual void DefinirItemAtual(int indice) = 0;
  // The run processed item `indice`: its text is now `texto` (the pair and
  // the count of changed products).
  virtual void ItemProcessado(int indice, const std::string& texto) = 0;
  // How the run ended, told before its last message.
  virtual void Resultado(ResultadoExecucao resultado) = 0;
  // The run's safety files so far: the previous values and the copy of the
  // database (empty when not made).
  virtual void ArquivosDeSeguranca(const std::string& valoresAnteriores,
                                   const std::string& copia) = 0;
  // The run is done with the data-layer object: its owner releases it (the
  // database is closed). The job does not touch the object afterwards.
  virtual void LiberarBase() = 0;
};

class Trabalho {
 public:
  static constexpr const char* kArquivoBanco = "Brisvel.mdb";
  static constexpr const char* kArquivoExportacao = "Estoque de ST.csv";

  Trabalho(Camada_BaseDados& bd, AndamentoTrabalho& andamento, plataforma::Plataforma& plataforma);
  Trabalho(const Trabalho&) = delete;
  Trabalho& operator=(const Trabalho&) = delete;

  // Opens "Brisvel.mdb" of the current folder with gSenhaConexao (a failure
  // to open is reported by the data layer and ends the program).
  void AbrirBaseDados();
  // Opens the database when the object holds none.
  void AbrirSeFechada();

  // Takes the run lock of "Brisvel.mdb" of the current folder
  // (app/trava_execucao.h). When another run holds it, shows why in an error
  // box and returns null; a lock file that cannot be made raises.
  std::unique_ptr<trava_execucao::Trava> TomarTravaDaExecucao();

  // Opens the database and marks the items of `itens` that some product
  // carries. A failure of the query is shown ("Erro N - ..."), not raised;
  // false then, so that a batch run can report the failure.
  bool Levantamento(const std::vector<ItemLista>& itens);

  // What a run would change, without changing anything: for each marked item
  // in list order, the number of products its selection holds now. Opens the
  // database when it is not open and checks the file first (3343 when it is
  // damaged); a failure passes to the caller.
  struct ContagemPrevia {
    int indice;
    int64_t quantos;
  };
  std::vector<ContagemPrevia> Previa(const std::vector<ItemLista>& itens);

  // The confirmation of the run; false when the user refused it (the result
  // is then told as Recusada).
  bool Confirmar();
  // The run lock, told as a failure when it cannot be taken.
  std::unique_ptr<trava_execucao::Trava> TravaParaExecutar();
  // The update run of the marked items of `itens`, under the run lock:
  // `industria` is "Colocar CFOP de Indústria" checked, `semCopia` leaves a
  // local database without its copy. Every failure is shown and told; only
  // the end of the program passes on.
  void Executar(const std::vector<ItemLista>& itens, bool industria, bool semCopia);

 private:
  std::string NaPastaAtual(const std::string& nome);
  void MarcarPelosGrupos(const std::vector<ItemLista>& itens, dao::Recordset& grupos);
  // Before anything is written: removes the temporary files of copies a
  // killed run left and checks the database file. False (after saying why)
  // when it is damaged.
  bool ConferirBase();
  // Before the first UPDATE: writes the previous values and, on the embedded
  // engine, copies the database file. False (after saying why) when the run
  // must not start.
  bool PrepararDesfazer(const std::vector<ItemLista>& itens, bool semCopia);
  // After a completed run: the oldest copies of the database and files of
  // previous values of this folder beyond the retention setting go; what
  // cannot be removed is said in a warning.
  void RemoverCopiasAntigas();

  Camada_BaseDados& bd_;
  AndamentoTrabalho& andamento_;
  plataforma::Plataforma& plataforma_;
  bool liberada_ = false;
  std::string arquivoValoresAnteriores_;
  std::string copiaBanco_;
};

// For a failure of the server (3146), its own errors as the engine's error
// list holds them, to add to a message: CR LF CR LF "Erros do servidor:", then
// CR LF and "<number> - <text>" for each. Empty for any other failure. Read it
// before anything else reaches the engine, which replaces the list.
std::string LinhasDoServidor(const plataforma::Erro& erro);

// The selection of the products of a list item (its text, with or without
// the count of a run), the same on both database types: "LEFT(NCM,n) =
// '<prefix>' AND CEST = '<cest>'".
std::string CondicaoDoItem(const std::string& textoItem);

// The lines of "Estoque de ST.csv" for the rows of a recordset holding
// Codigo, descricao, NCM, CEST, qt_estoque, Preco_Venda, Preco_Compra and
// Custo_Medio. The fields are looked up once, here (a missing one raises
// 3265); the recordset must outlive this object.
class LinhasExportacao {
 public:
  explicit LinhasExportacao(dao::Recordset& produtos);
  // The current row's line (UTF-8, without the line end), valid until the
  // next call.
  const std::string& Linha();

 private:
  dao::FieldPtr descricao_, codigo_, ncm_, cest_;
  dao::FieldPtr estoque_, precoVenda_, precoCompra_, custoMedio_;
  std::string descricao_texto_;
  std::string linha_;
};

// The line of the current row of `produto`, as LinhasExportacao gives it.
std::string LinhaExportacao(dao::Recordset& produto);
