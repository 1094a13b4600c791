// Query recordsets, snapshot and dynaset: they step a prepared statement and
// keep the rows they have visited in a cache with a memory budget; past the
// budget the cache is dropped and moving back re-runs the statement, so a
// forward read of any size needs memory for one row only. A dynaset's
// statement carries the base table's rowid as a hidden first column, by which
// edits are written back.
#include "engine/erros_internos.h"
#include "engine/local/cache_linhas.h"
#include "engine/local/recordset_local.h"
#include "engine/objetos.h"
#include "engine/sql/reescrita.h"

namespace dao::local {

namespace {

constexpr size_t kOrcamentoCache = 32u << 20;

class RecordsetConsulta : public RecordsetLocal {
 public:
  using RecordsetLocal::RecordsetLocal;
  ~RecordsetConsulta() override { Liberar(); }

  void Abrir(const std::string& sql, const std::string& base) {
    base_ = base;
    comRowid_ = !base.empty();
    // A forward-only recordset is read once: its rows are not kept.
    cacheAtivo_ = tipo_ != dbOpenForwardOnly;
    sqlite3* db = banco_->Sqlite();
    int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st_, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(st_);
      st_ = nullptr;
      ErroSqlite(db, rc, nome_);
    }
    int n = sqlite3_column_count(st_);
    for (int i = comRowid_ ? 1 : 0; i < n; ++i) {
      Coluna c;
      c.nome = sqlite3_column_name(st_, i);
      const char* t = sqlite3_column_table_name(st_, i);
      const char* o = sqlite3_column_origin_name(st_, i);
      if (t && o) {
        if (const TabelaInfo* ti = banco_->Definicoes().TabelaLocal(t))
          if (const CampoInfo* ci = ti->Campo(o)) {
            c.info = *ci;
            c.temInfo = true;
            c.tipo = ci->tipo;
            c.tamanho = ci->tamanho;
          }
        if (comRowid_ && MesmoNome(t, base)) c.origem = o;
      }
      cols_.push_back(c);
      tipos_.push_back(c.tipo);
    }
    Preparar();
  }

  int32_t RecordCount() override {
    Vivo();
    return static_cast<int32_t>(vistos_);
  }

  void MoveLast(int32_t) override {
    Vivo();
    editMode_ = dbEditNone;
    int64_t n = total_ >= 0 ? total_ - 1 : (eof_ ? pos_ - 1 : pos_);
    if (n < 0) n = 0;
    while (total_ < 0 && Ir(n + 1)) ++n;
    if (!Ir(n)) {
      bof_ = eof_ = true;
      SemRegistroAtual();
    }
  }

 protected:
  bool Buscar(int64_t n) override { return Passar(n); }

  void Reler(int64_t rowid) override {
    // Re-read the edited columns of the current row.
    CompletarAtual();
    if (!LerDaBase(rowid, atual_)) return;
    if (cacheAtivo_ && pos_ >= 0 && static_cast<size_t>(pos_) < cache_.size())
      cache_.Substituir(static_cast<size_t>(pos_), atual_);
  }

  void Inserida(int64_t rowid) override { AcrescentarAoFim(rowid); }

  void Excluida() override {
    CompletarAtual();
    if (cacheAtivo_ && static_cast<size_t>(pos_) < cache_.size()) {
      cache_.Apagar(static_cast<size_t>(pos_));
      // The statement's rows and the cache's stay one for one.
      if (stPos_ >= 0) --stPos_;
      if (total_ > 0) --total_;
    } else {
      // Without the cache the statement is re-run; the deleted row is gone from it.
      stPos_ = -2;
      total_ = -1;
    }
  }

  void Liberar() override {
    fonte_ = Fonte::Pronta;
    sqlite3_finalize(st_);
    st_ = nullptr;
    cache_.Limpar();
  }

 private:
  // Where the current row's values are read from: atual_, the cache's row
  // whose values posicoes_ points at, or the statement standing on it.
  enum class Fonte { Pronta, Cache, Comando };

  Valor LerAtual(size_t i) override {
    switch (fonte_) {
      case Fonte::Cache:
        return CacheLinhas::ValorEm(posicoes_.at(i), tipos_[i]);
      case Fonte::Comando:
        return Ler(st_, static_cast<int>(i) + (comRowid_ ? 1 : 0), cols_.at(i).tipo);
      default:
        return atual_.at(i);
    }
  }

  void CompletarAtual() override {
    if (fonte_ == Fonte::Pronta) return;
    std::vector<Valor> linha;
    linha.reserve(cols_.size());
    for (size_t i = 0; i < cols_.size(); ++i) linha.push_back(LerAtual(i));
    atual_ = std::move(linha);
    fonte_ = Fonte::Pronta;
  }

  // Makes the cache's row un current, decoded as far as it is read.
  void DoCache(size_t un) {
    rowid_ = cache_.Rowid(un);
    if (const uint8_t* p = cache_.Crua(un)) {
      CacheLinhas::Posicoes(p, cols_.size(), posicoes_);
      fonte_ = Fonte::Cache;
    } else {
      atual_ = cache_.Linha(un, tipos_);
      fonte_ = Fonte::Pronta;
    }
  }

  // Reads the columns that come from the base table, of its row `rowid`, into
  // their places in `linha` (left as they were when the row is not there).
  // False when no column comes from the base table.
  bool LerDaBase(int64_t rowid, std::vector<Valor>& linha) {
    std::string sql = "SELECT ";
    std::vector<size_t> idx;
    for (size_t i = 0; i < cols_.size(); ++i)
      if (!cols_[i].origem.empty()) {
        sql += (idx.empty() ? "" : ", ") + NomeSql(cols_[i].origem);
        idx.push_back(i);
      }
    if (idx.empty()) return false;
    sql += " FROM " + NomeSql(base_) + " WHERE rowid = ?";
    Comando q(banco_->Sqlite(), sql);
    q.Inteiro(1, rowid);
    if (q.Passo())
      for (size_t k = 0; k < idx.size(); ++k)
        linha[idx[k]] = Ler(q.get(), static_cast<int>(k), cols_[idx[k]].tipo);
    return true;
  }

  // A row added through a query recordset comes after all of the
  // statement's rows, as the classic engine shows it: the statement is read
  // to its end into the cache and the row, read from the base table by its
  // rowid, goes after them. Columns that are not of the base table read Null.
  // Without the cache (past its budget) re-running the statement shows it.
  void AcrescentarAoFim(int64_t rowid) {
    if (!cacheAtivo_) {
      stPos_ = -2;
      total_ = -1;
      return;
    }
    CompletarAtual();
    std::vector<Valor> atual = atual_;
    int64_t rowidAtual = rowid_;
    if (total_ < 0) {
      int64_t n = static_cast<int64_t>(cache_.size());
      while (Passar(n)) ++n;
    }
    atual_ = std::move(atual);
    fonte_ = Fonte::Pronta;
    rowid_ = rowidAtual;
    if (!cacheAtivo_) {
      stPos_ = -2;
      total_ = -1;
      return;
    }
    std::vector<Valor> linha(cols_.size(), Valor());
    LerDaBase(rowid, linha);
    cache_.Acrescentar(std::move(linha), rowid);
    total_ = static_cast<int64_t>(cache_.size());
  }

  bool Passar(int64_t n) {
    size_t un = static_cast<size_t>(n);
    if (cacheAtivo_ && un < cache_.size()) {
      DoCache(un);
      return true;
    }
    if (total_ >= 0 && n >= total_) return false;
    if (stPos_ == -2 || stPos_ > n) {
      sqlite3_reset(st_);
      stPos_ = -1;
      total_ = -1;
      if (cacheAtivo_) cache_.Limpar();
    }
    int desloc = comRowid_ ? 1 : 0;
    while (stPos_ < n) {
      int rc = sqlite3_step(st_);
      if (rc == SQLITE_DONE) {
        total_ = stPos_ + 1;
        // Every row is in the cache: the statement lets go of the file.
        // Without the cache the statement stands past its last row, which
        // must be read again by re-running it.
        if (cacheAtivo_)
          sqlite3_reset(st_);
        else
          stPos_ = -2;
        return false;
      }
      if (rc != SQLITE_ROW) {
        stPos_ = -2;
        try {
          ErroSqlite(banco_->Sqlite(), rc, nome_);
        } catch (...) {
          sqlite3_reset(st_);
          throw;
        }
      }
      ++stPos_;
      if (cacheAtivo_ && static_cast<size_t>(stPos_) == cache_.size()) {
        cache_.Guardar(st_, desloc, static_cast<int>(cols_.size()),
                       comRowid_ ? sqlite3_column_int64(st_, 0) : 0);
        if (cache_.Bytes() > kOrcamentoCache) {
          cacheAtivo_ = false;
          cache_.Limpar();
        }
      }
    }
    if (cacheAtivo_ && un < cache_.size()) {
      DoCache(un);
    } else {
      fonte_ = Fonte::Comando;
      rowid_ = comRowid_ ? sqlite3_column_int64(st_, 0) : 0;
    }
    return true;
  }

  sqlite3_stmt* st_ = nullptr;
  int64_t stPos_ = -1;  // row of the statement; -1 before the first, -2 to re-run
  int64_t total_ = -1;  // number of rows once the end was reached
  bool cacheAtivo_ = true;
  CacheLinhas cache_;
  std::vector<int16_t> tipos_;
  Fonte fonte_ = Fonte::Pronta;
  std::vector<const uint8_t*> posicoes_;  // the values of the cache's current row
};

}  // namespace

RecordsetPtr NovoRecordsetSql(std::shared_ptr<BancoLocal> banco, const std::string& sqlite,
                              const std::string& nome, int32_t tipo, const std::string& base) {
  auto r = std::make_shared<RecordsetConsulta>(banco, nome, tipo);
  if (tipo == dbOpenDynaset && !base.empty() && !banco->SomenteLeitura()) {
    std::string sql = sqlite;
    // The rewrite writes SELECT first; the rowid goes right after it.
    sql = "SELECT " + NomeSql(base) + ".rowid, " + sql.substr(6);
    r->Abrir(sql, base);
  } else {
    r->Abrir(sqlite, "");
  }
  return r;
}

}  // namespace dao::local
