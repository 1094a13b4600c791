#include "engine/armazenamento_jet/armazenamento_jet.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <unordered_map>

#include "engine/erros_internos.h"
#include "engine/funcoes/funcoes.h"
#include "engine/jet/consultas.h"
#include "engine/jet/jet.h"
#include "engine/sql/reescrita.h"
#include "platform/arquivos.h"
#include "platform/erro.h"
#include "platform/pulso.h"
#include "platform/segredo.h"
#include "platform/texto.h"

namespace dao::local {

namespace {

constexpr const char* kModulo = "jet";

// The rowid of a row is its address.
sqlite3_int64 Rowid(jet::Endereco e) { return static_cast<sqlite3_int64>(e.pagina) << 8 | e.linha; }
jet::Endereco Endereco(sqlite3_int64 rowid) {
  return {static_cast<uint32_t>(rowid >> 8), static_cast<uint8_t>(rowid & 0xFF)};
}

// The column as our own file declares it, so that comparisons, affinity and
// the collation of text are the same over either kind of file.
std::string Declaracao(const jet::Coluna& c) {
  std::string d = NomeSql(c.nome) + " ";
  switch (c.TipoDao()) {
    case dbText:
    case dbMemo:
    case dbGUID:
      return d + "TEXT COLLATE " + kColacaoTexto;
    case dbBoolean:
    case dbByte:
    case dbInteger:
    case dbLong:
    case dbBigInt:
      return d + "INTEGER";
    case dbBinary:
    case dbLongBinary:
      return d + "BLOB";
    default:
      return d + "REAL";
  }
}

bool Textual(const jet::Coluna& c) {
  const int t = c.TipoDao();
  return t == dbText || t == dbMemo || t == dbGUID;
}

bool Numerica(const jet::Coluna& c) {
  switch (c.TipoDao()) {
    case dbByte:
    case dbInteger:
    case dbLong:
    case dbBigInt:
    case dbSingle:
    case dbDouble:
    case dbCurrency:
    case dbDate:
      return true;
    default:
      return false;
  }
}

void Resultado(sqlite3_context* ctx, const jet::Valor& v) {
  using T = jet::Valor::Tipo;
  switch (v.tipo) {
    case T::Nulo:
      return sqlite3_result_null(ctx);
    case T::Booleano:
      return sqlite3_result_int(ctx, v.i ? -1 : 0);
    case T::Inteiro:
      return sqlite3_result_int64(ctx, v.i);
    case T::Duplo:
    case T::Data:
      return sqlite3_result_double(ctx, v.d);
    case T::Moeda:
      return sqlite3_result_double(ctx, static_cast<double>(v.i) / 10000.0);
    case T::Texto:
    case T::Guid:
      return sqlite3_result_text(ctx, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT);
    case T::Binario:
      return sqlite3_result_blob(ctx, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT);
    case T::Decimal:
      return sqlite3_result_double(ctx, std::strtod(v.s.c_str(), nullptr));
  }
}

std::string Texto(sqlite3_value* v) {
  const unsigned char* t = sqlite3_value_text(v);
  return t ? std::string(reinterpret_cast<const char*>(t),
                         static_cast<size_t>(sqlite3_value_bytes(v)))
           : std::string();
}

// A value SQLite hands over, as the engine's value.
dao::Valor DeSqlite(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
      return dao::Valor();
    case SQLITE_INTEGER:
      return dao::Valor(static_cast<int64_t>(sqlite3_value_int64(v)));
    case SQLITE_FLOAT:
      return dao::Valor(sqlite3_value_double(v));
    default:
      return dao::Valor(Texto(v));
  }
}

// A value SQLite hands over for a column of type `tipoJet`, into `celula`
// (whose text keeps its buffer): jet::DeDao(DeSqlite(v), tipoJet), without
// the engine's value in between for the kinds an update mostly sets.
void CelulaDeSqlite(sqlite3_value* v, uint8_t tipoJet, jet::Valor* celula) {
  const int tipo = sqlite3_value_type(v);
  switch (tipoJet) {
    case jet::kJetTexto:
    case jet::kJetMemo:
      if (tipo != SQLITE_TEXT) break;
      if (const unsigned char* t = sqlite3_value_text(v)) {
        celula->tipo = jet::Valor::Tipo::Texto;
        celula->s.assign(reinterpret_cast<const char*>(t),
                         static_cast<size_t>(sqlite3_value_bytes(v)));
        return;
      }
      break;
    case jet::kJetByte:
    case jet::kJetInteger:
    case jet::kJetLong:
      if (tipo != SQLITE_INTEGER) break;
      *celula = jet::Valor::Inteiro(sqlite3_value_int64(v));
      return;
    case jet::kJetSingle:
    case jet::kJetDouble:
    case jet::kJetData:
    case jet::kJetMoeda: {
      if (tipo != SQLITE_INTEGER && tipo != SQLITE_FLOAT) break;
      const double d = tipo == SQLITE_INTEGER ? static_cast<double>(sqlite3_value_int64(v))
                                              : sqlite3_value_double(v);
      if (tipoJet == jet::kJetMoeda)
        *celula = jet::Valor::Moeda(std::llround(d * 10000.0));
      else
        *celula = tipoJet == jet::kJetData ? jet::Valor::Data(d) : jet::Valor::Duplo(d);
      return;
    }
  }
  *celula = jet::DeDao(DeSqlite(v), tipoJet);
}

// The key of a value in a table's memory index: two values SQLite's
// comparison takes for equal (in the column's collation and affinity) have
// the same key. Text folds case as the collation does; a number is its
// double. Empty when the value cannot be a key (null, or text against a
// number column that does not read as a number): the index then does not
// serve.
bool Chave(const jet::Coluna& c, sqlite3_value* v, std::string* chave) {
  if (sqlite3_value_type(v) == SQLITE_NULL) return false;
  if (Textual(c)) {
    *chave = texto::Maiusculas(Texto(v));
    return true;
  }
  if (!Numerica(c)) return false;
  double d;
  if (sqlite3_value_type(v) == SQLITE_INTEGER || sqlite3_value_type(v) == SQLITE_FLOAT) {
    d = sqlite3_value_double(v);
  } else {
    const std::string t = Texto(v);
    char* fim = nullptr;
    d = std::strtod(t.c_str(), &fim);
    if (t.empty() || *fim != '\0') return false;
  }
  chave->assign(reinterpret_cast<const char*>(&d), sizeof d);
  return true;
}

bool ChaveDaCelula(const jet::Coluna& c, const jet::Valor& v, std::string* chave) {
  using T = jet::Valor::Tipo;
  if (v.EhNulo()) return false;
  if (Textual(c)) {
    if (v.tipo != T::Texto && v.tipo != T::Guid) return false;
    *chave = texto::Maiusculas(v.s);
    return true;
  }
  double d;
  switch (v.tipo) {
    case T::Inteiro:
      d = static_cast<double>(v.i);
      break;
    case T::Duplo:
    case T::Data:
      d = v.d;
      break;
    case T::Moeda:
      d = static_cast<double>(v.i) / 10000.0;
      break;
    default:
      return false;
  }
  chave->assign(reinterpret_cast<const char*>(&d), sizeof d);
  return true;
}

// "NUMBER|Description", the form the engine turns back into its error.
char* MensagemDeErro(const plataforma::Erro& e) {
  return sqlite3_mprintf("%d|%s", static_cast<int>(e.Numero), e.Descricao.c_str());
}

class ArmazenamentoJet;

// One table of the file. `ordem` (every live row's address in the file's
// order) and the memory indexes are built at their first use; rows are never
// added or removed, so `ordem` stays right, and an index is dropped when an
// update changes its column.
struct TabelaVirtual : sqlite3_vtab {
  ArmazenamentoJet* dono = nullptr;
  const jet::Tabela* tabela = nullptr;
  bool ordemLida = false;
  std::vector<jet::Endereco> ordem;
  std::unordered_map<size_t, std::unordered_map<std::string, std::vector<uint32_t>>> indices;
  std::vector<std::pair<size_t, jet::Valor>> novos;  // Atualizar's, kept for the next row
};

struct Cursor : sqlite3_vtab_cursor {
  // The rows of this scan: positions in the table's `ordem` (or, for a
  // rowid, that one address).
  std::vector<uint32_t> posicoes;
  const std::vector<uint32_t>* lista = nullptr;  // posicoes, or an index's list
  bool todas = false;                            // every row of `ordem`
  bool unico = false;
  jet::Endereco endereco;
  size_t atual = 0, total = 0;
  // The current row's bytes, read at its first column; each column asked
  // is decoded then, into `valor`, whose buffer serves every cell.
  std::unique_ptr<jet::LinhaGuardada> linha;
  bool lida = false;
  jet::Valor valor;
};

enum Plano : int { kVarredura = 0, kPorRowid = 1, kPorColuna = 2 };

class ArmazenamentoJet final : public Armazenamento {
 public:
  static std::unique_ptr<Armazenamento> Abrir(const Abertura& a);
  ~ArmazenamentoJet() override { Fechar(); }

  const std::string& Caminho() const override { return caminho_; }
  bool SomenteLeitura() const override { return somenteLeitura_; }
  Capacidades Pode() const override {
    return {.definicoes = false, .insercoes = false, .exclusoes = false, .indicesOcultos = false};
  }
  sqlite3* ConexaoSqlite() override { return db_; }
  CatalogoLido LerCatalogo() override;
  int64_t VersaoCatalogo() override { return 0; }
  void PrepararEscrita() override {
    if (somenteLeitura_) LevantarErroMotor(kErroSomenteLeitura);
    Banco().PrepararEscrita();
  }
  void VerificarIntegridade(bool completa) override;
  void TrocarSenha(const std::string& antiga, const std::string& nova) override;
  void CopiarPara(const std::string& destino) override;
  void Fechar() noexcept override;

  jet::Banco& Banco() {
    if (!banco_) LevantarErroMotor(kErroObjetoInvalido);
    return *banco_;
  }
  bool Gravavel() const { return !somenteLeitura_; }

  // Every live row's address, in the file's order.
  void LerOrdem(TabelaVirtual* t);
  // The memory index of column `coluna`, built now when it is not there.
  const std::unordered_map<std::string, std::vector<uint32_t>>& Indice(TabelaVirtual* t,
                                                                       size_t coluna);

 private:
  ArmazenamentoJet() = default;

  std::string caminho_;
  bool somenteLeitura_ = false;
  plataforma::Segredo senha_;
  std::unique_ptr<jet::Banco> banco_;
  sqlite3* db_ = nullptr;
};

void ArmazenamentoJet::LerOrdem(TabelaVirtual* t) {
  if (t->ordemLida) return;
  t->ordem.clear();
  t->ordem.reserve(t->tabela->linhas);
  Banco().Varrer(*t->tabela, [&](const jet::Linha& l) {
    t->ordem.push_back(l.Local());
    if ((t->ordem.size() & 0x3FFF) == 0) plataforma::Pulso();
    return true;
  });
  t->ordemLida = true;
}

const std::unordered_map<std::string, std::vector<uint32_t>>& ArmazenamentoJet::Indice(
    TabelaVirtual* t, size_t coluna) {
  auto it = t->indices.find(coluna);
  if (it != t->indices.end()) return it->second;
  const bool ordemLida = t->ordemLida;
  if (!ordemLida) {
    t->ordem.clear();
    t->ordem.reserve(t->tabela->linhas);
  }
  std::unordered_map<std::string, std::vector<uint32_t>> indice;
  const jet::Coluna& c = t->tabela->colunas[coluna];
  uint32_t posicao = 0;
  std::string chave;
  jet::Valor celula;
  Banco().Varrer(*t->tabela, [&](const jet::Linha& l) {
    if (!ordemLida) t->ordem.push_back(l.Local());
    l.Celula(coluna, &celula);
    if (ChaveDaCelula(c, celula, &chave)) indice[chave].push_back(posicao);
    if ((++posicao & 0x3FFF) == 0) plataforma::Pulso();
    return true;
  });
  t->ordemLida = true;
  return t->indices.emplace(coluna, std::move(indice)).first->second;
}

// --- The module -------------------------------------------------------------

int Conectar(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** vtab,
             char** erro) {
  auto* dono = static_cast<ArmazenamentoJet*>(aux);
  if (argc < 4) return SQLITE_ERROR;
  const size_t n = std::strtoul(argv[3], nullptr, 10);
  const auto& tabelas = dono->Banco().Tabelas();
  if (n >= tabelas.size()) return SQLITE_ERROR;
  const jet::Tabela& t = tabelas[n];
  std::string ddl = "CREATE TABLE x(";
  for (size_t i = 0; i < t.colunas.size(); ++i) {
    if (i) ddl += ", ";
    ddl += Declaracao(t.colunas[i]);
  }
  ddl += ")";
  const int rc = sqlite3_declare_vtab(db, ddl.c_str());
  if (rc != SQLITE_OK) {
    *erro = sqlite3_mprintf("%s", sqlite3_errmsg(db));
    return rc;
  }
  auto* v = new TabelaVirtual();
  v->dono = dono;
  v->tabela = &t;
  *vtab = v;
  return SQLITE_OK;
}

int Desconectar(sqlite3_vtab* vtab) {
  delete static_cast<TabelaVirtual*>(vtab);
  return SQLITE_OK;
}

int MelhorIndice(sqlite3_vtab* vtab, sqlite3_index_info* info) {
  auto* t = static_cast<TabelaVirtual*>(vtab);
  int porColuna = -1;
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& c = info->aConstraint[i];
    if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_EQ) continue;
    if (c.iColumn < 0) {
      info->aConstraintUsage[i].argvIndex = 1;
      info->aConstraintUsage[i].omit = 1;
      info->idxNum = kPorRowid;
      info->estimatedCost = 1;
      info->estimatedRows = 1;
      info->idxFlags = SQLITE_INDEX_SCAN_UNIQUE;
      return SQLITE_OK;
    }
    const jet::Coluna& coluna = t->tabela->colunas[static_cast<size_t>(c.iColumn)];
    if (porColuna < 0 && (Textual(coluna) || Numerica(coluna)) && coluna.TipoDao() != dbMemo)
      porColuna = i;
  }
  const double linhas = std::max<double>(t->tabela->linhas, 1);
  if (porColuna >= 0) {
    // The memory index finds a superset of the rows (a number written as
    // text, another collation): SQLite checks the condition again.
    info->aConstraintUsage[porColuna].argvIndex = 1;
    info->aConstraintUsage[porColuna].omit = 0;
    info->idxNum = kPorColuna + 4 * info->aConstraint[porColuna].iColumn;
    info->estimatedCost = 10 + linhas / 100;
    info->estimatedRows = static_cast<sqlite3_int64>(linhas / 100) + 1;
    return SQLITE_OK;
  }
  info->idxNum = kVarredura;
  info->estimatedCost = linhas * 10;
  info->estimatedRows = static_cast<sqlite3_int64>(linhas);
  return SQLITE_OK;
}

int AbrirCursor(sqlite3_vtab*, sqlite3_vtab_cursor** cursor) {
  *cursor = new Cursor();
  return SQLITE_OK;
}

int FecharCursor(sqlite3_vtab_cursor* cursor) {
  delete static_cast<Cursor*>(cursor);
  return SQLITE_OK;
}

template <typename F>
int Guardado(sqlite3_vtab* vtab, F&& f) {
  try {
    f();
    return SQLITE_OK;
  } catch (const plataforma::Erro& e) {
    sqlite3_free(vtab->zErrMsg);
    vtab->zErrMsg = MensagemDeErro(e);
    return SQLITE_ERROR;
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  } catch (const std::exception& e) {
    sqlite3_free(vtab->zErrMsg);
    vtab->zErrMsg = sqlite3_mprintf("%s", e.what());
    return SQLITE_ERROR;
  }
}

int Filtrar(sqlite3_vtab_cursor* cursor, int idxNum, const char*, int argc, sqlite3_value** argv) {
  auto* c = static_cast<Cursor*>(cursor);
  auto* t = static_cast<TabelaVirtual*>(cursor->pVtab);
  return Guardado(cursor->pVtab, [&] {
    if (!c->linha) c->linha = t->dono->Banco().NovaLinha(*t->tabela);
    c->atual = 0;
    c->lida = false;
    c->todas = c->unico = false;
    c->lista = nullptr;
    c->total = 0;
    const int plano = idxNum & 3;
    if (plano == kPorRowid && argc == 1) {
      if (sqlite3_value_type(argv[0]) != SQLITE_INTEGER) return;
      c->unico = true;
      c->endereco = Endereco(sqlite3_value_int64(argv[0]));
      // A rowid that names no live row gives no row.
      try {
        c->linha->Ler(c->endereco);
        c->lida = true;
        c->total = 1;
      } catch (const plataforma::Erro& e) {
        if (e.Numero != kErroRegistroExcluido) throw;
      }
      return;
    }
    if (plano == kPorColuna && argc == 1) {
      const size_t coluna = static_cast<size_t>(idxNum / 4);
      std::string chave;
      if (Chave(t->tabela->colunas[coluna], argv[0], &chave)) {
        const auto& indice = t->dono->Indice(t, coluna);
        auto it = indice.find(chave);
        if (it != indice.end()) {
          c->lista = &it->second;
          c->total = it->second.size();
        }
        return;
      }
      if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
    }
    t->dono->LerOrdem(t);
    c->todas = true;
    c->total = t->ordem.size();
  });
}

jet::Endereco EnderecoAtual(const Cursor* c, const TabelaVirtual* t) {
  if (c->unico) return c->endereco;
  return t->ordem[c->todas ? c->atual : (*c->lista)[c->atual]];
}

int Proxima(sqlite3_vtab_cursor* cursor) {
  auto* c = static_cast<Cursor*>(cursor);
  ++c->atual;
  c->lida = false;
  if ((c->atual & 0xFFF) == 0) plataforma::Pulso();
  return SQLITE_OK;
}

int Fim(sqlite3_vtab_cursor* cursor) {
  auto* c = static_cast<Cursor*>(cursor);
  return c->atual >= c->total;
}

int Coluna(sqlite3_vtab_cursor* cursor, sqlite3_context* ctx, int n) {
  auto* c = static_cast<Cursor*>(cursor);
  auto* t = static_cast<TabelaVirtual*>(cursor->pVtab);
  // An UPDATE asks only for the columns it changes.
  if (sqlite3_vtab_nochange(ctx)) return SQLITE_OK;
  return Guardado(cursor->pVtab, [&] {
    if (!c->lida) {
      // The kept row belongs to the file: a file closed under the statement
      // raises here, as every other read does.
      t->dono->Banco();
      c->linha->Ler(EnderecoAtual(c, t));
      c->lida = true;
    }
    c->linha->Celula(static_cast<size_t>(n), &c->valor);
    Resultado(ctx, c->valor);
  });
}

int IdLinha(sqlite3_vtab_cursor* cursor, sqlite3_int64* rowid) {
  auto* c = static_cast<Cursor*>(cursor);
  *rowid = Rowid(EnderecoAtual(c, static_cast<TabelaVirtual*>(cursor->pVtab)));
  return SQLITE_OK;
}

int Atualizar(sqlite3_vtab* vtab, int argc, sqlite3_value** argv, sqlite3_int64*) {
  auto* t = static_cast<TabelaVirtual*>(vtab);
  return Guardado(vtab, [&] {
    if (argc == 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL ||
        sqlite3_value_int64(argv[0]) != sqlite3_value_int64(argv[1]))
      LevantarErroMotor(kErroOperacaoNaoSuportada);
    if (!t->dono->Gravavel()) LevantarErroMotor(kErroSomenteLeitura);
    std::vector<std::pair<size_t, jet::Valor>>& novos = t->novos;
    size_t n = 0;
    for (int i = 2; i < argc; ++i) {
      if (sqlite3_value_nochange(argv[i])) continue;
      const size_t k = static_cast<size_t>(i - 2);
      if (n == novos.size()) novos.emplace_back();
      novos[n].first = k;
      CelulaDeSqlite(argv[i], t->tabela->colunas[k].tipo, &novos[n].second);
      ++n;
    }
    novos.resize(n);
    if (novos.empty()) return;
    t->dono->Banco().AtualizarLinha(*t->tabela, Endereco(sqlite3_value_int64(argv[0])), novos);
    if (!t->indices.empty())
      for (const auto& [k, v] : novos) t->indices.erase(k);
  });
}

// The transaction of the file is one for all its tables: the first table
// that begins it begins it, the first sync writes it.
int Comecar(sqlite3_vtab* vtab) {
  auto* t = static_cast<TabelaVirtual*>(vtab);
  return Guardado(vtab, [&] {
    if (!t->dono->Gravavel()) LevantarErroMotor(kErroSomenteLeitura);
    if (!t->dono->Banco().EmTransacao()) t->dono->Banco().IniciarTransacao();
  });
}

int Sincronizar(sqlite3_vtab* vtab) {
  auto* t = static_cast<TabelaVirtual*>(vtab);
  return Guardado(vtab, [&] { t->dono->Banco().ConfirmarTransacao(); });
}

int Confirmar(sqlite3_vtab* vtab) { return Sincronizar(vtab); }

int Desfazer(sqlite3_vtab* vtab) {
  auto* t = static_cast<TabelaVirtual*>(vtab);
  t->dono->Banco().DesfazerTransacao();
  // What the indexes in memory had seen of the transaction is gone with it.
  t->indices.clear();
  return SQLITE_OK;
}

int Marcar(sqlite3_vtab* vtab, int n) {
  auto* t = static_cast<TabelaVirtual*>(vtab);
  return Guardado(vtab, [&] { t->dono->Banco().MarcarPonto(n); });
}
int Liberar(sqlite3_vtab* vtab, int n) {
  auto* t = static_cast<TabelaVirtual*>(vtab);
  return Guardado(vtab, [&] { t->dono->Banco().LiberarPonto(n); });
}
int VoltarA(sqlite3_vtab* vtab, int n) {
  auto* t = static_cast<TabelaVirtual*>(vtab);
  t->indices.clear();
  return Guardado(vtab, [&] { t->dono->Banco().VoltarAoPonto(n); });
}

sqlite3_module Modulo() {
  sqlite3_module m = {};
  m.iVersion = 2;
  m.xCreate = Conectar;
  m.xConnect = Conectar;
  m.xBestIndex = MelhorIndice;
  m.xDisconnect = Desconectar;
  m.xDestroy = Desconectar;
  m.xOpen = AbrirCursor;
  m.xClose = FecharCursor;
  m.xFilter = Filtrar;
  m.xNext = Proxima;
  m.xEof = Fim;
  m.xColumn = Coluna;
  m.xRowid = IdLinha;
  m.xUpdate = Atualizar;
  m.xBegin = Comecar;
  m.xSync = Sincronizar;
  m.xCommit = Confirmar;
  m.xRollback = Desfazer;
  m.xSavepoint = Marcar;
  m.xRelease = Liberar;
  m.xRollbackTo = VoltarA;
  return m;
}

const sqlite3_module kModuloJet = Modulo();

// --- The storage ------------------------------------------------------------

void Sql(sqlite3* db, const std::string& sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
    std::string m = msg ? msg : "";
    sqlite3_free(msg);
    LevantarErroMotor(kErroInterno, {m});
  }
}

std::unique_ptr<Armazenamento> ArmazenamentoJet::Abrir(const Abertura& a) {
  std::unique_ptr<ArmazenamentoJet> s(new ArmazenamentoJet());
  s->caminho_ = a.caminho;
  s->senha_ = plataforma::Segredo(a.senha);
  s->banco_ = jet::Banco::Abrir(a.caminho, a.senha);
  s->somenteLeitura_ = a.somenteLeitura || ::access(a.caminho.c_str(), W_OK) != 0;
  // An exclusive open (a password change) takes the file now.
  if (a.exclusivo && !s->somenteLeitura_) s->banco_->PrepararEscrita();
  if (sqlite3_open_v2(":memory:", &s->db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK)
    LevantarErroMotor(kErroInterno, {"sqlite3_open_v2"});
  // The columns' collation must be known when the tables are declared.
  RegistrarFuncoesLocais(s->db_);
  if (sqlite3_create_module_v2(s->db_, kModulo, &kModuloJet, s.get(), nullptr) != SQLITE_OK)
    LevantarErroMotor(kErroInterno, {"sqlite3_create_module_v2"});
  const auto& tabelas = s->banco_->Tabelas();
  for (size_t i = 0; i < tabelas.size(); ++i) {
    if (tabelas[i].sistema) continue;
    Sql(s->db_, "CREATE VIRTUAL TABLE " + NomeSql(tabelas[i].nome) + " USING " + kModulo + "(" +
                    std::to_string(i) + ")");
  }
  return s;
}

CatalogoLido ArmazenamentoJet::LerCatalogo() {
  CatalogoLido r;
  for (const jet::Tabela& t : Banco().Tabelas()) {
    if (t.sistema) continue;
    auto info = std::make_shared<TabelaInfo>();
    info->nome = t.nome;
    for (const jet::Coluna& c : t.colunas) {
      CampoInfo f;
      f.nome = c.nome;
      f.tipo = static_cast<int16_t>(c.TipoDao());
      f.tamanho = c.TipoDao() == dbText ? c.tamanho / 2 : c.tamanho;
      f.atributos = c.Fixa() ? dbFixedField : dbVariableField;
      if (c.flags & 0x04) f.atributos |= dbAutoIncrField;
      const jet::Propriedade* p = c.ProcurarPropriedade("AllowZeroLength");
      f.zero = p && !p->valor.EhNulo() && p->valor.i != 0;
      p = c.ProcurarPropriedade("Required");
      f.obrigatorio = p && !p->valor.EhNulo() && p->valor.i != 0;
      p = c.ProcurarPropriedade("DefaultValue");
      if (p && p->valor.tipo == jet::Valor::Tipo::Texto) f.padrao = p->valor.s;
      info->campos.push_back(std::move(f));
    }
    for (const jet::Indice& x : t.indices) {
      // Foreign keys are relationships, not indexes of the table.
      if (x.tipo == 2) continue;
      IndiceInfo i;
      i.nome = x.nome;
      i.primario = x.Primario();
      i.unico = x.Unico() || x.Primario();
      i.ignoraNulos = x.IgnoraNulos();
      i.obrigatorio = x.Obrigatorio() || x.Primario();
      for (const jet::ColunaIndice& ci : x.colunas)
        for (const jet::Coluna& c : t.colunas)
          if (c.numero == ci.coluna) i.campos.push_back(c.nome);
      info->indices.push_back(std::move(i));
    }
    r.tabelas.push_back(std::move(info));
  }
  // The file's saved queries, read-only (the storage takes no definition):
  // by name, and as sources of statements, as on our own file. Those of
  // forms and reports ("~...") stay with them; one whose parts do not make
  // a query is left out, as the catalogue of a file is read whole or not at
  // all.
  std::map<int32_t, std::vector<jet::ParteConsulta>> partes;
  bool temConsultas = false;
  for (const jet::Objeto& o : Banco().Objetos())
    temConsultas = temConsultas || (o.tipo == 5 && o.nome.rfind("~", 0) != 0);
  if (temConsultas) {
    try {
      partes = jet::PartesDasConsultas(Banco());
    } catch (const std::exception&) {
      partes.clear();
    }
  }
  for (const jet::Objeto& o : Banco().Objetos()) {
    if (o.tipo != 5 || o.nome.rfind("~", 0) == 0) continue;
    auto it = partes.find(o.id);
    if (it == partes.end()) continue;
    try {
      const jet::ConsultaSalva q = jet::MontarConsulta(o, it->second);
      ConsultaInfo c;
      c.nome = o.nome;
      c.sql = q.sql;
      c.conexao = q.conexao;
      c.retorna = q.retornaRegistros;
      if (q.tempoOdbc >= 0) c.timeout = q.tempoOdbc;
      r.consultas.push_back(std::move(c));
    } catch (const jet::ConsultaIlegivel&) {
    }
  }
  // The ODBC links of a front-end; a link to another Access file is kept
  // but not served, as the engine keeps every link whose string does not
  // begin with "ODBC;".
  for (const jet::Objeto& o : Banco().Objetos()) {
    if (o.tipo != 4 && o.tipo != 6) continue;
    auto info = std::make_shared<TabelaInfo>();
    info->nome = o.nome;
    info->vinculo = true;
    info->origem = o.foreignName;
    if (o.tipo == 4) {
      std::string c = o.connect;
      if (texto::Maiusculas(c.substr(0, 5)) != "ODBC;") c = "ODBC;" + c;
      info->conexao = c;
      info->atributos = dbAttachSavePWD;
    } else {
      info->conexao = ";DATABASE=" + o.database;
    }
    r.tabelas.push_back(std::move(info));
  }
  return r;
}

void ArmazenamentoJet::VerificarIntegridade(bool completa) {
  const std::vector<std::string> problemas = Banco().VerificarIntegridade(completa);
  if (!problemas.empty())
    LevantarErroMotorComDetalhe(kErroFormatoNaoReconhecido, problemas.front(), {caminho_});
}

void ArmazenamentoJet::TrocarSenha(const std::string& antiga, const std::string& nova) {
  if (somenteLeitura_) LevantarErroMotor(kErroSomenteLeitura);
  Banco().NovaSenha(antiga, nova);
  senha_ = plataforma::Segredo(nova);
}

// A temporary file of the copy, removed unless it took its name.
struct Temporario {
  std::string caminho;
  ~Temporario() {
    if (caminho.empty()) return;
    std::error_code ignorado;
    std::filesystem::remove(caminho, ignorado);
  }
};

void ArmazenamentoJet::CopiarPara(const std::string& destino) {
  // The copy reads the file's bytes: what was committed goes there first.
  // Its check below reads the copy through a cache of its own, which the
  // pages cached here would only double.
  Banco().Consolidar();
  Banco().LargarPaginasLimpas();
  std::error_code erro;
  if (std::filesystem::exists(destino, erro) || erro)
    plataforma::LevantarErroPadrao(plataforma::kArquivoJaExiste);
  plataforma::ConferirFalhaInjetada(plataforma::OperacaoArquivo::Copiar, destino);
  Temporario temporario{destino + kMarcaCopiaTemporaria + std::to_string(getpid())};
  {
    const int saida =
        plataforma::CriarArquivoNovo(temporario.caminho, plataforma::ModoDoBanco(caminho_));
    const int entrada = ::open(caminho_.c_str(), O_RDONLY | O_CLOEXEC);
    int falha = entrada < 0 ? errno : 0;
    std::vector<char> bloco(1 << 20);
    off_t posicao = 0;
    while (falha == 0) {
      const ssize_t lidos = ::pread(entrada, bloco.data(), bloco.size(), posicao);
      if (lidos < 0) {
        if (errno == EINTR) continue;
        falha = errno;
        break;
      }
      if (lidos == 0) break;
      for (ssize_t feito = 0; feito < lidos && falha == 0;) {
        const ssize_t n = ::pwrite(saida, bloco.data() + feito, static_cast<size_t>(lidos - feito),
                                   posicao + feito);
        if (n < 0 && errno != EINTR) falha = errno;
        if (n > 0) feito += n;
      }
      posicao += lidos;
      plataforma::Pulso();
    }
    if (falha == 0 && ::fsync(saida) != 0) falha = errno;
    if (entrada >= 0) ::close(entrada);
    ::close(saida);
    if (falha != 0)
      plataforma::LevantarFalhaArquivo(plataforma::OperacaoArquivo::Copiar, falha, destino);
  }
  // What was written is read back, every index against its rows, before the
  // copy takes its name.
  {
    std::unique_ptr<jet::Banco> copia =
        jet::Banco::Abrir(temporario.caminho, std::string(senha_.Ver()));
    const std::vector<std::string> problemas = copia->VerificarIntegridade(true);
    if (!problemas.empty())
      LevantarErroMotorComDetalhe(kErroFormatoNaoReconhecido, problemas.front(), {destino});
  }
  const int vinculo = plataforma::Vincular(temporario.caminho, destino);
  if (vinculo == EEXIST) plataforma::LevantarErroPadrao(plataforma::kArquivoJaExiste);
  if (vinculo != 0) {
    if (std::filesystem::exists(destino, erro) || erro)
      plataforma::LevantarErroPadrao(plataforma::kArquivoJaExiste);
    plataforma::Renomear(temporario.caminho, destino);
    temporario.caminho.clear();
  }
}

void ArmazenamentoJet::Fechar() noexcept {
  if (db_) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  if (banco_) {
    banco_->DesfazerTransacao();
    banco_.reset();
  }
  senha_.Limpar();
}

bool CabecalhoJet(const std::vector<uint8_t>& c) {
  static const char kJet[] = "Standard Jet DB";
  static const char kAce[] = "Standard ACE DB";
  if (c.size() < 20) return false;
  const char* p = reinterpret_cast<const char*>(c.data()) + 4;
  return std::memcmp(p, kJet, sizeof kJet) == 0 || std::memcmp(p, kAce, sizeof kAce) == 0;
}

}  // namespace

TipoArmazenamento TipoArmazenamentoJet() {
  return {.nome = "Jet", .reconhece = CabecalhoJet, .abrir = [](const Abertura& a) {
            return ArmazenamentoJet::Abrir(a);
          }};
}

}  // namespace dao::local
