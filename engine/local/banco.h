// The embedded engine's database: the dialect's statements, the catalogue in
// memory, definitions, transactions, hidden indexes and server routes, over
// the SQLite connection of a storage (engine/armazenamento/armazenamento.h).
// Private to engine/local.
//
// Our own kind of file (engine/local/armazenamento_sqlite.h) keeps its
// catalogue in reserved tables (prefix _cv_, which user SQL cannot name):
//
//   _cv_banco      chave TEXT PRIMARY KEY, valor     format mark, password verifier,
//                                                    key salt, index name counter
//   _cv_campos     tabela, campo, posicao, tipo, tamanho, padrao, atributos,
//                  zero (AllowZeroLength), obrigatorio (Required)
//   _cv_indices    tabela, indice, nome_sqlite, primario, unico, ignora_nulos,
//                  obrigatorio, campos (names joined by ";")
//   _cv_vinculos   nome, origem, conexao, conexao_selada, atributos
//   _cv_consultas  nome, sql, conexao, conexao_selada, retorna, timeout
//
// A connect string that holds a password is kept only sealed (secretbox with
// a key derived from the database password); `conexao` is then empty.
// Flags are stored as -1/0, dates as day serials (REAL), text columns with
// the collation ACESSO.
#pragma once

#include <sqlite3.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/armazenamento/armazenamento.h"
#include "engine/dao.h"
#include "engine/local/catalogo.h"
#include "engine/local/indices_ocultos.h"
#include "engine/local/preparadas.h"
#include "engine/local/rota_servidor.h"
#include "engine/sql/lexico.h"

namespace dao::local {

// Whether databases opened from now on build automatic hidden indexes (true
// unless the engine option dbIndicesAutomaticos or the environment variable
// CONVERTE_INDICES_AUTOMATICOS=0 turned them off). Indexes already in a file
// are kept up to date either way, and used only while this is on.
bool IndicesAutomaticosLigados();
void LigarIndicesAutomaticos(bool ligados);

class ArmazenamentoSqlite;

// How long a connection waits for another's lock (a commit in progress)
// before it fails as busy.
inline constexpr int kEsperaTravaMs = 2000;

// A failed SQLite call, as ErroDeSqlite reads it.
struct FalhaSqlite {
  int codigo = SQLITE_ERROR;  // extended result code
  std::string mensagem;       // sqlite3_errmsg
  std::string arquivo;        // the database file
  int errnoSistema = 0;       // sqlite3_system_errno
  std::string sql;            // the statement, for syntax errors
};

// The engine error of a failed SQLite call (the table in erros_banco.cpp).
// `padrao`, when given, tells a run-time error of our own (61 "Disk full",
// 7 out of memory) from an engine error.
ErroDoMotor ErroDeSqlite(const FalhaSqlite& f, bool* padrao = nullptr);

// Raises the error of ErroDeSqlite.
[[noreturn]] void LevantarFalhaSqlite(const FalhaSqlite& f);

// Raises the error of ErroDeSqlite for a failed SQLite call on `db`.
[[noreturn]] void ErroSqlite(sqlite3* db, int rc, const std::string& sql);
// The errors of a database file that cannot be opened, each naming `caminho`.
[[noreturn]] void NaoEncontrado(const std::string& caminho);
[[noreturn]] void FormatoInvalido(const std::string& caminho);
[[noreturn]] void NaoPodeAbrir(const std::string& caminho);
[[noreturn]] void CaminhoInvalido(const std::string& caminho);

// The main file of `db` as SQLite holds it open (null when closed), its first
// 100 bytes read through it (SQLite's code of the read), and the size a
// header declares (pages times page size; 0 when its count is not valid).
sqlite3_file* ArquivoAberto(sqlite3* db);
int LerCabecalhoAberto(sqlite3* db, unsigned char (&h)[100]);
int64_t TamanhoDeclarado(const unsigned char (&h)[100]);

// RAII holder of a prepared statement.
class Comando {
 public:
  Comando(sqlite3* db, const std::string& sql);
  ~Comando();
  Comando(const Comando&) = delete;
  Comando& operator=(const Comando&) = delete;
  sqlite3_stmt* get() const { return st_; }
  // Steps once: true with a row, false when done; raises on failure.
  bool Passo();
  void Executar();  // steps to the end
  Comando& Texto(int i, const std::string& v);
  Comando& Inteiro(int i, int64_t v);
  Comando& Duplo(int i, double v);
  Comando& Bytes(int i, const std::vector<uint8_t>& v);
  Comando& Nulo(int i);
  std::string ColunaTexto(int i);
  int64_t ColunaInteiro(int i);

 private:
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
  std::string sql_;
};

// Raises the engine error of a failed sqlite3_bind_* (or other call on `st`)
// when `rc` is not SQLITE_OK.
void Conferir(sqlite3_stmt* st, int rc);

// Binds a Valor to a statement parameter, converted for a column of `tipo`
// (0: as it is).
void Ligar(sqlite3_stmt* st, int i, const Valor& v, int16_t tipo);
// Reads a column as a Valor of the engine type `tipo` (0: by its storage class).
Valor Ler(sqlite3_stmt* st, int i, int16_t tipo);
// The same from a value's storage class and its parts.
Valor Converter(int classe, int64_t inteiro, double real, const char* texto, size_t bytes,
                int16_t tipo);

class BancoLocal : public Database, public std::enable_shared_from_this<BancoLocal> {
 public:
  BancoLocal();
  ~BancoLocal() override;

  // Opens the file with the storage of its kind (engine/armazenamento/armazenamento.h):
  // a registered kind that recognises it, else our own file.
  static std::shared_ptr<BancoLocal> Abrir(const std::string& caminho, bool exclusivo,
                                           bool somenteLeitura, const std::string& conexao,
                                           bool conferirSenha = true);
  // Creates a file of our own kind.
  static std::shared_ptr<BancoLocal> Criar(const std::string& caminho, const std::string& conexao);
  // The database over an open storage.
  static std::shared_ptr<BancoLocal> Sobre(std::unique_ptr<Armazenamento> armazenamento);

  // Database
  std::string Name() override { return caminho_; }
  void Close() override;
  void NewPassword(const std::string& antiga, const std::string& nova) override {
    Sqlite();
    armazenamento_->TrocarSenha(antiga, nova);
  }
  void Execute(const std::string& sql, int32_t opcoes) override;
  int32_t RecordsAffected() override { return afetados_; }
  RecordsetPtr OpenRecordset(const std::string& origem, int32_t tipo, int32_t opcoes) override;
  Colecao<TableDef>& TableDefs() override;
  Colecao<QueryDef>& QueryDefs() override;
  QueryDefPtr CreateQueryDef(const std::string& nome, const std::string& sql) override;
  TableDefPtr CreateTableDef(const std::string& nome, int32_t atributos, const std::string& origem,
                             const std::string& conexao) override;
  void BeginTrans() override;
  void CommitTrans() override;
  void Rollback() override;
  void CopiarPara(const std::string& destino) override {
    Sqlite();
    armazenamento_->CopiarPara(destino);
  }
  void VerificarIntegridade(bool completa = false) override {
    Sqlite();
    armazenamento_->VerificarIntegridade(completa);
  }

  // For the engine's own objects.
  sqlite3* Sqlite();  // raises 3420 when closed
  // What the storage allows; each "false" is refused with 3251 before the
  // connection sees the statement.
  const Capacidades& Pode() const { return pode_; }
  bool Aberto() const { return db_ != nullptr; }
  bool SomenteLeitura() const { return somenteLeitura_; }
  [[noreturn]] void SomenteLeituraErro();
  void ExigirEscrita();

  // The catalogue, read-only (engine/local/catalogo.h says how long what it
  // returns stays valid); the definition changes below change it.
  const Catalogo& Definicoes() const { return catalogo_; }
  void RecarregarCatalogo();
  // Re-reads the catalogue when another connection changed the file's schema.
  void VerificarCatalogo();

  // Definition changes (each raises the classic errors and keeps the
  // catalogue in step).
  void CriarTabela(const TabelaInfo& t);
  void CriarVinculo(const TabelaInfo& t);
  void ExcluirTabela(const std::string& nome);
  void RenomearTabela(const std::string& de, const std::string& para);
  void AdicionarCampo(const std::string& tabela, const CampoInfo& c);
  void ExcluirCampo(const std::string& tabela, const std::string& campo);
  void RenomearCampo(const std::string& tabela, const std::string& de, const std::string& para);
  void AlterarCampo(const std::string& tabela, const std::string& campo, const CampoInfo& novo);
  void CriarIndice(const std::string& tabela, IndiceInfo i);
  void ExcluirIndice(const std::string& tabela, const std::string& indice);
  void RenomearIndice(const std::string& tabela, const std::string& de, const std::string& para);
  void AlterarVinculo(const std::string& nome, const std::string& conexao,
                      const std::string& origem, int32_t atributos);
  void SalvarConsulta(const ConsultaInfo& c, bool nova);
  void ExcluirConsulta(const std::string& nome);

  // The server routes (engine/local/rota_servidor.h); without a registered
  // route each raises 3146 saying so.
  RecordsetPtr AbrirVinculo(const TabelaInfo& t, int32_t tipo, int32_t opcoes);
  RecordsetPtr AbrirConsultaServidor(const ConsultaInfo& c, int32_t tipo, int32_t opcoes);
  void ExecutarConsultaServidor(const ConsultaInfo& c);
  void ExecutarSobreVinculos(const std::string& sql, const std::vector<Vinculo>& vinculos,
                             int32_t opcoes);
  std::vector<Vinculo> VinculosCitados(const std::vector<Token>& t);
  // The statement of tokens `toks` (blanks kept) with each FROM or JOIN
  // source that names no table but a saved local select query written as
  // that query in parentheses, under the query's name unless the statement
  // gives it an alias, and the same inside the queries it brings in. False,
  // with `expandido` untouched, when no source names such a query. For the
  // server, a query's ORDER BY without TOP is left out.
  bool ExpandirConsultas(const std::vector<Token>& toks, std::string& expandido,
                         bool paraServidor = false);
  void RefrescarVinculo(const std::string& nome);

  // Table and field of each automatic hidden index of the file.
  std::vector<std::pair<std::string, std::string>> IndicesAutomaticos() override;
  std::vector<std::string> Avisos() override;
  void VerificarIndices(const std::vector<std::string>& tabelas) override;

  // A saved query run locally.
  RecordsetPtr AbrirSql(const std::string& sql, int32_t tipo, int32_t opcoes,
                        const std::string& nome);

 private:
  // The catalogue for changing it (local or link; null when missing).
  TabelaInfo* Tabela(const std::string& nome) { return catalogo_.Tabela(nome); }
  TabelaInfo* TabelaLocal(const std::string& nome) { return catalogo_.TabelaLocal(nome); }
  ConsultaInfo* Consulta(const std::string& nome) { return catalogo_.Consulta(nome); }
  std::string TabelaBase(const std::vector<Token>& t);
  // A statement's conditions served by the automatic indexes, after building
  // one when its rules say so (engine/local/indices_ocultos.cpp).
  std::vector<Token> PelosIndicesAutomaticos(const std::vector<Token>& t);
  void CriarIndiceAutomatico(const std::string& tabela, const std::string& campo);
  void CarregarIndicesOcultos();
  // Makes again, after a rebuild of `t`, the hidden indexes of `antes` whose
  // field `t` still has.
  void RecriarIndicesOcultos(const TabelaInfo& t, const std::vector<IndiceOculto>& antes);
  void Iniciar(std::unique_ptr<Armazenamento> armazenamento);
  // The field type of a column of a local table (TipoDeColuna of
  // engine/sql/reescrita.h).
  int16_t TipoDeColuna(const std::string& tabela, const std::string& coluna, size_t posicao);
  // Prepares `alvo`, the SQLite text of the DML `sql` whose first word is
  // `verbo`; raises the errors of `sql` that SQLite finds.
  Preparada PrepararDml(const std::string& sql, const std::string& verbo, const std::string& alvo);
  // Runs `st`, prepared for `sql`; all its rows or none.
  void ExecutarDml(sqlite3_stmt* st, const std::string& sql);
  void ExecutarDdl(const std::vector<Token>& t, const std::string& sql);
  void Reconstruir(TabelaInfo& t, const std::vector<std::pair<std::string, std::string>>& copiar);
  void GravarCampos(const TabelaInfo& t);
  void GravarIndices(const TabelaInfo& t);
  void CriarIndiceSqlite(const TabelaInfo& t, const IndiceInfo& i);
  std::string NovoNomeIndice();
  std::string DeclaracaoColuna(const CampoInfo& c, bool unicoContador);
  // Connect strings with a password, sealed for the file (our own kind's
  // definitions only).
  std::vector<uint8_t> Selar(const std::string& texto);
  void Sql(const std::string& sql);  // runs internal SQL
  // Undoes the savepoint `nome` and everything after it, never failing. When
  // the savepoint began the transaction (`abriuTransacao`) the transaction
  // is rolled back instead of released: a release would commit an empty
  // transaction, and SQLite (3.40) dereferences a null page when the read of
  // the first page that such a commit needs fails (a file replaced
  // underneath).
  void DesfazerPonto(const std::string& nome, bool abriuTransacao);
  // Whether the savepoint of a definition change began the transaction.
  bool InicioAlteracao();
  void FimAlteracao(bool ok, bool abriuTransacao);
  // After the failure `e` of a read of the catalogue: the error of a file
  // replaced underneath when it was (our own kind of file).
  void ConferirDepoisDaFalha(const plataforma::Erro& e);
  // Runs a definition change in a savepoint. Its release (a commit outside a
  // transaction) may fail too; the change is then undone like any other
  // failure, and the catalogue in memory read again.
  template <class F>
  void Alterar(F f) {
    if (!pode_.definicoes) LevantarErroMotor(kErroOperacaoNaoSuportada);
    const bool abriu = InicioAlteracao();
    try {
      f();
      FimAlteracao(true, abriu);
    } catch (...) {
      FimAlteracao(false, abriu);
      throw;
    }
  }

  std::unique_ptr<Armazenamento> armazenamento_;
  Capacidades pode_;
  sqlite3* db_ = nullptr;  // its connection, until Close
  std::string caminho_;
  bool somenteLeitura_ = false;
  int32_t afetados_ = 0;
  int nivelTransacao_ = 0;
  int64_t versaoCatalogo_ = -1;
  Catalogo catalogo_;
  CacheDeInstrucoes cache_;
  bool automaticos_ = true;
  ContagemDeFiltros contagem_;  // the automatic indexes' counts since the open
  std::unique_ptr<Colecao<TableDef>> colecaoTabelas_;
  std::unique_ptr<Colecao<QueryDef>> colecaoConsultas_;
};

// The registered server route; raises 3146 naming `oQue` when there is none.
std::shared_ptr<RotaServidor> ExigirRota(const std::string& oQue);

// Engine type code and size of a local type word ("TEXT", "LONG", ...);
// false when the word is not a type.
bool TipoDePalavra(const std::string& palavra, int16_t& tipo, int32_t& tamanho, int32_t& atributos);

// Makes the recordsets (engine/local/recordset_consulta.cpp,
// recordset_tabela.cpp).
// `base`: the one table a dynaset's rows come from (editable by rowid);
// empty for a read-only recordset.
RecordsetPtr NovoRecordsetSql(std::shared_ptr<BancoLocal> banco, const std::string& sqlite,
                              const std::string& nome, int32_t tipo, const std::string& base);
RecordsetPtr NovoRecordsetTabela(std::shared_ptr<BancoLocal> banco, const std::string& tabela);

// Attached definition collections (engine/local/definicoes.cpp).
std::unique_ptr<Colecao<TableDef>> NovaColecaoTabelas(BancoLocal* banco);
std::unique_ptr<Colecao<QueryDef>> NovaColecaoConsultas(BancoLocal* banco);
QueryDefPtr NovaConsultaTemporaria(BancoLocal* banco, const std::string& sql);

}  // namespace dao::local
