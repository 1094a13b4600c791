// Recordsets of the embedded engine.
//
// Query recordsets (snapshot and dynaset) step a prepared statement and keep
// the rows they have visited in a cache with a memory budget; past the budget
// the cache is dropped and moving back re-runs the statement, so a forward
// read of any size needs memory for one row only. A dynaset's statement
// carries the base table's rowid as a hidden first column, by which edits are
// written back.
//
// Table-type recordsets hold the rowids of the table in the order of the
// current index and read each row when it becomes current.
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "engine/local/banco.h"
#include "engine/local/cache_linhas.h"
#include "engine/local/reescrita.h"
#include "engine/objetos.h"
#include "platform/texto.h"

namespace dao::local {

namespace {

// Bytes of visited rows a query recordset may hold, 32 MiB (33,554,432). Passar compares after
// each row it stores, so the cache can exceed this by one row before it is dropped.
constexpr size_t kOrcamentoCache = 32u << 20;

[[noreturn]] void SemRegistroAtual() { LevantarErroMotor(3021, "No current record."); }
[[noreturn]] void SomenteLeitura() {
  LevantarErroMotor(3027, "Cannot update. Database or object is read-only.");
}
[[noreturn]] void SemEdicao() {
  LevantarErroMotor(3020, "Update or CancelUpdate without AddNew or Edit.");
}
[[noreturn]] void ObjetoInvalido() { LevantarErroMotor(3420, "Object invalid or no longer set."); }

// One output column. tipo stays 0 for an expression, and TipoDe then works the type out from the
// current value. info holds the table definition's data only when temInfo is true.
struct Coluna {
  std::string nome;
  int16_t tipo = 0;
  int32_t tamanho = 0;
  std::string origem;  // column of the base table; empty when not editable
  CampoInfo info;
  bool temInfo = false;
};

class RegistroLocal;

// A field is just a column position plus a weak reference to its recordset. The recordset keeps
// its field objects in campoObjetos_, so a strong reference here would form a cycle and neither
// would be freed. A field that outlives the recordset raises 3420.
class CampoRegistro : public Field {
 public:
  CampoRegistro(std::weak_ptr<RegistroLocal> rs, size_t i) : rs_(std::move(rs)), i_(i) {}
  std::string Name() override;
  void SetName(const std::string&) override { LevantarErroMotor(3219, "Invalid operation."); }
  int16_t Type() override;
  void SetType(int16_t) override { LevantarErroMotor(3219, "Invalid operation."); }
  int32_t Size() override;
  void SetSize(int32_t) override { LevantarErroMotor(3219, "Invalid operation."); }
  Valor Value() override;
  void SetValue(const Valor& valor) override;
  std::string DefaultValue() override;
  void SetDefaultValue(const std::string&) override {
    LevantarErroMotor(3219, "Invalid operation.");
  }
  int32_t Attributes() override;
  void SetAttributes(int32_t) override { LevantarErroMotor(3219, "Invalid operation."); }
  int16_t AllowZeroLength() override;
  void SetAllowZeroLength(int16_t) override { LevantarErroMotor(3219, "Invalid operation."); }
  int16_t Required() override;
  void SetRequired(int16_t) override { LevantarErroMotor(3219, "Invalid operation."); }

 private:
  std::shared_ptr<RegistroLocal> Rs() {
    auto r = rs_.lock();
    if (!r) ObjetoInvalido();
    return r;
  }
  std::weak_ptr<RegistroLocal> rs_;
  size_t i_;
};

// Lives inside RegistroLocal as a member, so the raw pointer to the owner stays valid exactly as
// long as the collection itself does.
class CamposRegistro : public Colecao<Field> {
 public:
  explicit CamposRegistro(RegistroLocal* rs) : rs_(rs) {}
  int32_t Count() override;
  FieldPtr Item(int32_t posicao) override;
  FieldPtr Item(const std::string& nome) override;
  void Append(FieldPtr) override { LevantarErroMotor(3219, "Invalid operation."); }
  void Delete(const std::string&) override { LevantarErroMotor(3219, "Invalid operation."); }
  void Refresh() override {}

 private:
  RegistroLocal* rs_;
};

// Must be owned by a shared_ptr, because CampoDe hands out weak_from_this(). One of AbrirConsulta
// or AbrirTabela has to run before anything else, and tabela_ then selects between the cached
// statement and the rowid list in every move, edit and delete.
class RegistroLocal : public Recordset, public std::enable_shared_from_this<RegistroLocal> {
 public:
  RegistroLocal(std::shared_ptr<BancoLocal> banco, std::string nome, int32_t tipo)
      : banco_(std::move(banco)), nome_(std::move(nome)), tipo_(tipo), campos_(this) {}
  ~RegistroLocal() override { Liberar(); }

  // A non-empty base promises that column 0 of the statement is that table's rowid. It is left out
  // of cols_, so column i of the recordset is column i + 1 of the statement.
  void AbrirConsulta(const std::string& sql, const std::string& base) {
    base_ = base;
    comRowid_ = !base.empty();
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
      // SQLite gives null table and origin names for an expression, so such a column keeps type 0
      // and an empty origem.
      const char* t = sqlite3_column_table_name(st_, i);
      const char* o = sqlite3_column_origin_name(st_, i);
      if (t && o) {
        if (TabelaInfo* ti = banco_->TabelaLocal(t))
          if (CampoInfo* ci = ti->Campo(o)) {
            c.info = *ci;
            c.temInfo = true;
            c.tipo = ci->tipo;
            c.tamanho = ci->tamanho;
          }
        // Only columns of the base table get an origem. In a join, the other tables' columns can
        // be read, but DefinirValor refuses them with 3164.
        if (comRowid_ && MesmoNome(t, base)) c.origem = o;
      }
      cols_.push_back(c);
      tipos_.push_back(c.tipo);
    }
    Preparar();
  }

  // Fills cols_ from the table definition, then prepares the single-row read and the key list.
  // Both must exist before Preparar, whose Ir(0) reads the first row through them.
  void AbrirTabela(const std::string& tabela) {
    TabelaInfo* ti = banco_->TabelaLocal(tabela);
    if (!ti) ObjetoInvalido();
    base_ = ti->nome;
    comRowid_ = true;
    for (const CampoInfo& ci : ti->campos) {
      Coluna c;
      c.nome = ci.nome;
      c.tipo = ci.tipo;
      c.tamanho = ci.tamanho;
      c.origem = ci.nome;
      c.info = ci;
      c.temInfo = true;
      cols_.push_back(c);
    }
    tabela_ = true;
    // Columns are selected in cols_ order without a leading rowid, so here result column i is
    // cols_[i] with no offset.
    std::string sql = "SELECT ";
    for (size_t i = 0; i < cols_.size(); ++i) sql += (i ? ", " : "") + NomeSql(cols_[i].nome);
    sql += " FROM " + NomeSql(base_) + " WHERE rowid = ?";
    leLinha_ = std::make_unique<Comando>(banco_->Sqlite(), sql);
    CarregarChaves();
    Preparar();
  }

  // Recordset
  std::string Name() override { return nome_; }
  int32_t Type() override { return tipo_; }
  int16_t Eof() override { return eof_ ? -1 : 0; }
  int16_t Bof() override { return bof_ ? -1 : 0; }
  int32_t RecordCount() override {
    Vivo();
    if (tabela_) return static_cast<int32_t>(chaves_.size());
    // A query reports the rows reached so far, not the total: a non-empty one answers 1 just after
    // opening and grows as the reader advances.
    return static_cast<int32_t>(vistos_);
  }
  void MoveFirst() override {
    Vivo();
    editMode_ = dbEditNone;
    if (!Ir(0)) {
      pos_ = 0;
      bof_ = eof_ = true;
      SemRegistroAtual();
    }
  }
  void MoveLast(int32_t) override {
    Vivo();
    editMode_ = dbEditNone;
    if (tabela_) {
      if (chaves_.empty()) {
        bof_ = eof_ = true;
        SemRegistroAtual();
      }
      Ir(static_cast<int64_t>(chaves_.size()) - 1);
      return;
    }
    // Starts from the known end or else from the current position, so rows already passed are not
    // walked again. With total_ at 5, n is 4; with the end unknown and row 2 current, the loop
    // tries rows 3, 4 and so on until Passar records the total.
    int64_t n = total_ >= 0 ? total_ - 1 : (eof_ ? pos_ - 1 : pos_);
    if (n < 0) n = 0;
    while (total_ < 0 && Ir(n + 1)) ++n;
    if (!Ir(n)) {
      bof_ = eof_ = true;
      SemRegistroAtual();
    }
  }
  void MoveNext() override {
    Vivo();
    if (eof_) SemRegistroAtual();
    editMode_ = dbEditNone;
    // After a Delete the following row has already slid into pos_, so the target is pos_ itself.
    // Deleting row 2 of 0 to 4 makes the old row 3 the new row 2; adding 1 would skip it.
    int64_t alvo = apagado_ ? pos_ : pos_ + 1;
    apagado_ = false;
    if (!Ir(alvo)) {
      pos_ = alvo;
      eof_ = true;
      bof_ = false;
    }
  }
  void MovePrevious() override {
    Vivo();
    if (bof_) SemRegistroAtual();
    editMode_ = dbEditNone;
    apagado_ = false;
    // Past the end pos_ equals the row count, so stepping back by one lands on the last row.
    // Before the first row it is set to -1, from which MoveNext reaches row 0.
    int64_t alvo = pos_ - 1;
    if (alvo < 0 || !Ir(alvo)) {
      pos_ = -1;
      bof_ = true;
      eof_ = false;
    }
  }
  Colecao<Field>& Fields() override { return campos_; }
  // Afterwards Vivo raises 3420 for the operations that check it. Liberar runs again in the
  // destructor, which does no harm because finalizing a null statement is a no-op.
  void Close() override {
    Liberar();
    fechado_ = true;
  }

  std::string Index() override { return indice_; }
  // Reloads the rowids in the new index's order and makes its first row current; the previous
  // position is not kept.
  void SetIndex(const std::string& nome) override {
    Vivo();
    if (!tabela_) LevantarErroMotor(3251, "Operation is not supported for this type of object.");
    TabelaInfo* ti = banco_->TabelaLocal(base_);
    IndiceInfo* i = ti ? ti->Indice(nome) : nullptr;
    if (!i) LevantarErroMotor(3800, "'" + nome + "' is not an index in this table.");
    indice_ = i->nome;
    camposIndice_ = i->campos;
    CarregarChaves();
    Preparar();
  }
  // Lets SQLite find the nearest row for the key, then turns its rowid into a position in chaves_
  // so that later moves continue from there. Fewer keys than index fields are accepted and compare
  // on the leading fields.
  void Seek(const std::string& comparacao, const std::vector<Valor>& chaves) override {
    Vivo();
    if (!tabela_) LevantarErroMotor(3251, "Operation is not supported for this type of object.");
    if (indice_.empty()) LevantarErroMotor(3019, "Operation invalid without a current index.");
    if (chaves.empty() || chaves.size() > 5 || chaves.size() > camposIndice_.size())
      LevantarErroMotor(3001, "Invalid argument.");
    std::string op = comparacao;
    if (op != "=" && op != ">=" && op != ">" && op != "<=" && op != "<")
      LevantarErroMotor(3001, "Invalid argument.");
    editMode_ = dbEditNone;
    std::string esquerda, direita, ordem;
    for (size_t k = 0; k < chaves.size(); ++k) {
      esquerda += (k ? ", " : "") + NomeSql(camposIndice_[k]);
      direita += k ? ", ?" : "?";
    }
    // The "less than" searches sort backwards so that LIMIT 1 returns the closest row below the
    // key. With values 1, 3 and 5, "<" 5 gives 3, where ascending order would give 1.
    bool desc = op[0] == '<';
    // Sorting uses all the index fields and then rowid, as CarregarChaves does, so among
    // duplicates "=" stops on the first one in recordset order.
    for (size_t k = 0; k < camposIndice_.size(); ++k)
      ordem += (k ? ", " : "") + NomeSql(camposIndice_[k]) + (desc ? " DESC" : "");
    ordem += desc ? ", rowid DESC" : ", rowid";
    std::string condicao;
    if (op == "=") {
      // A null key finds the rows whose field is null.
      for (size_t k = 0; k < chaves.size(); ++k)
        condicao += (k ? " AND " : "") + NomeSql(camposIndice_[k]) + " IS ?";
    } else {
      // Compares as a row value, field by field from the left: for keys (3, 7), ">=" accepts (3,
      // 7), (3, 9) and (4, 1). Separate conditions joined by AND would lose (4, 1).
      condicao = "(" + esquerda + ") " + op + " (" + direita + ")";
    }
    std::string sql = "SELECT rowid FROM " + NomeSql(base_) + " WHERE " + condicao + " ORDER BY " +
                      ordem + " LIMIT 1";
    Comando q(banco_->Sqlite(), sql);
    for (size_t k = 0; k < chaves.size(); ++k) {
      // The key is bound with the type of its indexed column, or 0 if no column has that name.
      int16_t tipo = 0;
      for (const Coluna& c : cols_)
        if (MesmoNome(c.nome, camposIndice_[k])) tipo = c.tipo;
      Ligar(q.get(), static_cast<int>(k + 1), chaves[k], tipo);
    }
    noMatch_ = true;
    if (q.Passo()) {
      int64_t rowid = q.ColunaInteiro(0);
      // The map from rowid to position is built on the first Seek that finds a row. An empty map
      // means "not built", which is why Delete and CarregarChaves only need to clear it.
      if (posicaoDe_.empty())
        for (size_t k = 0; k < chaves_.size(); ++k) posicaoDe_[chaves_[k]] = k;
      // A rowid that is not in the loaded key list, such as a row inserted elsewhere since then,
      // counts as no match.
      auto it = posicaoDe_.find(rowid);
      if (it != posicaoDe_.end() && Ir(static_cast<int64_t>(it->second))) noMatch_ = false;
    }
    // A failed search leaves the recordset past the last key with no current record.
    if (noMatch_) {
      eof_ = true;
      pos_ = static_cast<int64_t>(chaves_.size());
    }
  }
  int16_t NoMatch() override { return noMatch_ ? -1 : 0; }

  // The position does not move, so after Update or CancelUpdate the row that was current before is
  // current again. Fields left unset read Null meanwhile.
  void AddNew() override {
    Editavel();
    buffer_.assign(cols_.size(), Valor());
    alterado_.assign(cols_.size(), false);
    editMode_ = dbEditAdd;
  }
  void Edit() override {
    Editavel();
    if (eof_ || bof_ || apagado_) SemRegistroAtual();
    // Works on a copy: atual_ keeps the stored values, so cancelling needs no undo.
    buffer_ = atual_;
    alterado_.assign(cols_.size(), false);
    editMode_ = dbEditInProgress;
  }
  // Writes only the columns assigned since Edit or AddNew. The mode is cleared on the last line,
  // so an exception on the way leaves the buffer and the mode in place for another Update or a
  // CancelUpdate.
  void Update() override {
    Vivo();
    if (editMode_ == dbEditNone) SemEdicao();
    banco_->ExigirEscrita();
    sqlite3* db = banco_->Sqlite();
    std::vector<size_t> mudados;
    for (size_t i = 0; i < cols_.size(); ++i)
      if (alterado_[i]) mudados.push_back(i);
    if (editMode_ == dbEditInProgress) {
      if (!mudados.empty()) {
        std::string sql = "UPDATE " + NomeSql(base_) + " SET ";
        for (size_t k = 0; k < mudados.size(); ++k)
          sql += (k ? ", " : "") + NomeSql(cols_[mudados[k]].origem) + " = ?";
        sql += " WHERE rowid = ?";
        Comando c(db, sql);
        for (size_t k = 0; k < mudados.size(); ++k)
          Ligar(c.get(), static_cast<int>(k + 1), buffer_[mudados[k]], cols_[mudados[k]].tipo);
        // The rowid follows the values: with two changed columns, parameters 1 and 2 are values
        // and 3 is the rowid.
        c.Inteiro(static_cast<int>(mudados.size() + 1), rowid_);
        c.Executar();
        // Reads the row back so that the recordset shows what the database stored rather than what
        // was assigned.
        Reler(rowid_);
      }
    } else {
      std::string sql = "INSERT INTO " + NomeSql(base_);
      // SQLite does not accept an empty column list, so an AddNew with nothing assigned needs this
      // form.
      if (mudados.empty()) {
        sql += " DEFAULT VALUES";
      } else {
        std::string v;
        sql += " (";
        for (size_t k = 0; k < mudados.size(); ++k) {
          sql += (k ? ", " : "") + NomeSql(cols_[mudados[k]].origem);
          v += k ? ", ?" : "?";
        }
        sql += ") VALUES (" + v + ")";
      }
      Comando c(db, sql);
      for (size_t k = 0; k < mudados.size(); ++k)
        Ligar(c.get(), static_cast<int>(k + 1), buffer_[mudados[k]], cols_[mudados[k]].tipo);
      c.Executar();
      // Must be read before any other insert on this connection, which would replace the value.
      int64_t novo = sqlite3_last_insert_rowid(db);
      if (tabela_) {
        // The new row goes last whatever the current index is; it takes its sorted place when the
        // keys are next loaded.
        chaves_.push_back(novo);
        if (!posicaoDe_.empty()) posicaoDe_[novo] = chaves_.size() - 1;
      } else {
        AcrescentarAoFim(novo);
      }
      ++vistos_;
    }
    editMode_ = dbEditNone;
  }
  // The buffer is left as it is, since ValorDe stops reading it once the mode is dbEditNone and
  // AddNew or Edit refill it.
  void CancelUpdate() override {
    Vivo();
    if (editMode_ == dbEditNone) SemEdicao();
    editMode_ = dbEditNone;
  }
  // Leaves a gap at the current position: apagado_ makes reads raise 3167 until a move, while the
  // list or cache has already closed up.
  void Delete() override {
    Editavel();
    if (eof_ || bof_ || apagado_) SemRegistroAtual();
    Comando c(banco_->Sqlite(), "DELETE FROM " + NomeSql(base_) + " WHERE rowid = ?");
    c.Inteiro(1, rowid_);
    c.Executar();
    editMode_ = dbEditNone;
    apagado_ = true;
    if (vistos_ > 0) --vistos_;
    if (tabela_) {
      // Every later key moves down one position, so the rowid map is out of date and is cleared.
      chaves_.erase(chaves_.begin() + pos_);
      posicaoDe_.clear();
    } else if (cacheAtivo_ && static_cast<size_t>(pos_) < cache_.size()) {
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
  int16_t EditMode() override { return editMode_; }

  // For the fields.
  size_t NumeroColunas() const { return cols_.size(); }
  Coluna& Col(size_t i) { return cols_.at(i); }
  // Each field object is created on first request and then reused, so repeated lookups of a column
  // return the same object.
  FieldPtr CampoDe(size_t i) {
    if (campoObjetos_.size() != cols_.size()) campoObjetos_.resize(cols_.size());
    if (!campoObjetos_[i]) campoObjetos_[i] = std::make_shared<CampoRegistro>(weak_from_this(), i);
    return campoObjetos_[i];
  }
  Valor ValorDe(size_t i) {
    Vivo();
    // The buffer is checked before the end flags because AddNew is valid in an empty recordset,
    // where eof_ and bof_ are both true.
    if (editMode_ != dbEditNone) return buffer_.at(i);
    if (eof_ || bof_) SemRegistroAtual();
    if (apagado_) LevantarErroMotor(3167, "Record is deleted.");
    return atual_.at(i);
  }
  void DefinirValor(size_t i, const Valor& v) {
    Vivo();
    if (!Escrevivel()) SomenteLeitura();
    if (editMode_ == dbEditNone) SemEdicao();
    Coluna& c = cols_.at(i);
    if (c.origem.empty()) LevantarErroMotor(3164, "Field cannot be updated.");
    // Only text going into a text column with a declared size is measured; size 0 means no limit
    // here. The check comes before the assignment, so a refused value leaves the buffer unchanged.
    if (!v.EhNulo() && c.tipo == dbText && c.tamanho > 0 && v.Tipo() == TipoValor::Texto &&
        texto::Tamanho(v.ComoTexto()) > c.tamanho)
      LevantarErroMotor(3163,
                        "The field is too small to accept the amount of data you attempted to add. "
                        "Try inserting or pasting less data.");
    buffer_[i] = v;
    alterado_[i] = true;
  }
  // For a column without a declared type the answer follows the current row and can differ from
  // row to row. Null, text or no current row gives dbText.
  int16_t TipoDe(size_t i) {
    const Coluna& c = cols_.at(i);
    if (c.tipo) return c.tipo;
    const Valor* v = nullptr;
    if (!eof_ && !bof_ && i < atual_.size()) v = &atual_[i];
    if (v) switch (v->Tipo()) {
        case TipoValor::Inteiro:
          return dbLong;
        case TipoValor::Duplo:
          return dbDouble;
        case TipoValor::Data:
          return dbDate;
        default:
          break;
      }
    return dbText;
  }

 private:
  // comRowid_ is required because without a rowid there is no way to address the row to be
  // written.
  bool Escrevivel() const {
    return tipo_ != dbOpenSnapshot && tipo_ != dbOpenForwardOnly && comRowid_;
  }
  // The recordset also becomes invalid when its database is closed, even if Close was never called
  // on it.
  void Vivo() {
    if (fechado_ || !banco_->Aberto()) ObjetoInvalido();
  }
  void Editavel() {
    Vivo();
    if (!Escrevivel() || banco_->SomenteLeitura()) SomenteLeitura();
  }

  void Liberar() {
    sqlite3_finalize(st_);
    st_ = nullptr;
    leLinha_.reset();
    cache_.Limpar();
  }

  // Reads straight from the statement, which must be standing on a row; used when the cache does
  // not hold the row.
  std::vector<Valor> Linha() {
    std::vector<Valor> r;
    r.reserve(cols_.size());
    int desloc = comRowid_ ? 1 : 0;
    for (size_t i = 0; i < cols_.size(); ++i)
      r.push_back(Ler(st_, static_cast<int>(i) + desloc, cols_[i].tipo));
    return r;
  }

  // Shared last step of opening and of changing the index. Both flags true is the mark of an empty
  // recordset.
  void Preparar() {
    pos_ = 0;
    apagado_ = false;
    editMode_ = dbEditNone;
    if (Ir(0)) {
      bof_ = eof_ = false;
    } else {
      bof_ = eof_ = true;
    }
  }

  void CarregarChaves() {
    chaves_.clear();
    posicaoDe_.clear();
    std::string sql = "SELECT rowid FROM " + NomeSql(base_);
    if (!camposIndice_.empty()) {
      sql += " ORDER BY ";
      for (size_t k = 0; k < camposIndice_.size(); ++k)
        sql += (k ? ", " : "") + NomeSql(camposIndice_[k]);
      // The rowid breaks ties, giving rows with equal keys a fixed order that Seek relies on.
      sql += ", rowid";
    }
    Comando q(banco_->Sqlite(), sql);
    while (q.Passo()) chaves_.push_back(q.ColunaInteiro(0));
  }

  // For a query, only the base table's columns are refreshed; joined and computed ones keep the
  // values read earlier. The cached copy is replaced too, or moving away and back would show the
  // old values.
  void Reler(int64_t rowid) {
    if (tabela_) {
      LerPorRowid(rowid);
      return;
    }
    // Re-read the edited columns of the current row.
    std::string sql = "SELECT ";
    std::vector<size_t> idx;
    for (size_t i = 0; i < cols_.size(); ++i)
      if (!cols_[i].origem.empty()) {
        sql += (idx.empty() ? "" : ", ") + NomeSql(cols_[i].origem);
        idx.push_back(i);
      }
    if (idx.empty()) return;
    sql += " FROM " + NomeSql(base_) + " WHERE rowid = ?";
    Comando q(banco_->Sqlite(), sql);
    q.Inteiro(1, rowid);
    if (q.Passo())
      for (size_t k = 0; k < idx.size(); ++k)
        atual_[idx[k]] = Ler(q.get(), static_cast<int>(k), cols_[idx[k]].tipo);
    if (cacheAtivo_ && pos_ >= 0 && static_cast<size_t>(pos_) < cache_.size())
      cache_.Substituir(static_cast<size_t>(pos_), atual_);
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
    // Reading on to the end goes through Passar, which overwrites the current row, so it is saved
    // here and put back afterwards.
    std::vector<Valor> atual = atual_;
    int64_t rowidAtual = rowid_;
    if (total_ < 0) {
      // The first row not yet cached is the one whose number equals the cache size; Passar returns
      // false at the end and sets total_.
      int64_t n = static_cast<int64_t>(cache_.size());
      while (Passar(n)) ++n;
    }
    atual_ = std::move(atual);
    rowid_ = rowidAtual;
    // Reading the remaining rows may itself have gone past the budget and turned the cache off.
    if (!cacheAtivo_) {
      stPos_ = -2;
      total_ = -1;
      return;
    }
    std::vector<Valor> linha(cols_.size(), Valor());
    std::string sql = "SELECT ";
    std::vector<size_t> idx;
    for (size_t i = 0; i < cols_.size(); ++i)
      if (!cols_[i].origem.empty()) {
        sql += (idx.empty() ? "" : ", ") + NomeSql(cols_[i].origem);
        idx.push_back(i);
      }
    if (!idx.empty()) {
      sql += " FROM " + NomeSql(base_) + " WHERE rowid = ?";
      Comando q(banco_->Sqlite(), sql);
      q.Inteiro(1, rowid);
      if (q.Passo())
        for (size_t k = 0; k < idx.size(); ++k)
          linha[idx[k]] = Ler(q.get(), static_cast<int>(k), cols_[idx[k]].tipo);
    }
    cache_.Acrescentar(std::move(linha), rowid);
    // Without the higher total, Passar would refuse the position of the added row.
    total_ = static_cast<int64_t>(cache_.size());
  }

  void LerPorRowid(int64_t rowid) {
    sqlite3_stmt* s = leLinha_->get();
    // SQLite refuses to bind parameters on a statement that is still in progress. The second
    // reset, after reading, ends the read so the statement does not keep the table locked.
    sqlite3_reset(s);
    Conferir(s, sqlite3_bind_int64(s, 1, rowid));
    // Clearing first means a row that no longer exists reads as all Null instead of showing the
    // previous row's values.
    atual_.assign(cols_.size(), Valor());
    if (leLinha_->Passo())
      for (size_t i = 0; i < cols_.size(); ++i)
        atual_[i] = Ler(s, static_cast<int>(i), cols_[i].tipo);
    sqlite3_reset(s);
    rowid_ = rowid;
  }

  // Makes row n current; false when there is no row n.
  bool Ir(int64_t n) {
    if (n < 0) return false;
    if (tabela_) {
      if (static_cast<size_t>(n) >= chaves_.size()) return false;
      LerPorRowid(chaves_[static_cast<size_t>(n)]);
    } else if (!Passar(n)) {
      return false;
    }
    pos_ = n;
    bof_ = eof_ = false;
    apagado_ = false;
    if (static_cast<size_t>(n) + 1 > vistos_) vistos_ = static_cast<size_t>(n) + 1;
    return true;
  }

  // Loads row n into atual_ and rowid_ from the cache or by stepping the statement; it does not
  // touch pos_. n must not be negative, which Ir checks.
  bool Passar(int64_t n) {
    size_t un = static_cast<size_t>(n);
    if (cacheAtivo_ && un < cache_.size()) {
      atual_ = cache_.Linha(un, tipos_);
      rowid_ = cache_.Rowid(un);
      return true;
    }
    // Once the end is known a finished statement must not be stepped again, since SQLite would
    // start it over.
    if (total_ >= 0 && n >= total_) return false;
    // A statement only goes forward. Without the cache, going from row 9 to row 4 resets it and
    // steps five times.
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
        // stPos_ is the last row's number, so 9 gives a total of 10, and an empty result gives -1
        // + 1 = 0.
        total_ = stPos_ + 1;
        // Every row is in the cache: the statement lets go of the file.
        if (cacheAtivo_) sqlite3_reset(st_);
        return false;
      }
      if (rc != SQLITE_ROW) {
        // Marks the statement for a re-run, so a later move starts from the first row instead of
        // continuing after the failure.
        stPos_ = -2;
        try {
          ErroSqlite(banco_->Sqlite(), rc, nome_);
        } catch (...) {
          sqlite3_reset(st_);
          throw;
        }
      }
      ++stPos_;
      // Rows enter the cache strictly in order, so a row's cache position is its row number.
      if (cacheAtivo_ && static_cast<size_t>(stPos_) == cache_.size()) {
        cache_.Guardar(st_, desloc, static_cast<int>(cols_.size()),
                       comRowid_ ? sqlite3_column_int64(st_, 0) : 0);
        if (cache_.Bytes() > kOrcamentoCache) {
          // Never turned back on for this recordset. The row just stepped is still in the
          // statement, so it can be read from there below.
          cacheAtivo_ = false;
          cache_.Limpar();
        }
      }
    }
    if (cacheAtivo_ && un < cache_.size()) {
      atual_ = cache_.Linha(un, tipos_);
      rowid_ = cache_.Rowid(un);
    } else {
      atual_ = Linha();
      rowid_ = comRowid_ ? sqlite3_column_int64(st_, 0) : 0;
    }
    return true;
  }

  std::shared_ptr<BancoLocal> banco_;
  std::string nome_;
  int32_t tipo_;
  std::vector<Coluna> cols_;
  CamposRegistro campos_;
  std::vector<FieldPtr> campoObjetos_;
  bool fechado_ = false;
  std::string base_;
  bool comRowid_ = false;
  bool tabela_ = false;

  // Query recordsets.
  sqlite3_stmt* st_ = nullptr;
  int64_t stPos_ = -1;  // row of the statement; -1 before the first, -2 to re-run
  int64_t total_ = -1;  // number of rows once the end was reached
  bool cacheAtivo_ = true;
  CacheLinhas cache_;
  // Column types in cols_ order, handed to the cache to rebuild a row.
  std::vector<int16_t> tipos_;

  // Table-type recordsets.
  std::vector<int64_t> chaves_;
  std::unordered_map<int64_t, size_t> posicaoDe_;
  std::unique_ptr<Comando> leLinha_;
  std::string indice_;
  std::vector<std::string> camposIndice_;
  bool noMatch_ = false;

  // Position and the current row.
  int64_t pos_ = 0;
  bool bof_ = true, eof_ = true, apagado_ = false;
  size_t vistos_ = 0;
  std::vector<Valor> atual_;
  int64_t rowid_ = 0;

  int16_t editMode_ = dbEditNone;
  std::vector<Valor> buffer_;
  std::vector<bool> alterado_;
};

std::string CampoRegistro::Name() { return Rs()->Col(i_).nome; }
int16_t CampoRegistro::Type() { return Rs()->TipoDe(i_); }
int32_t CampoRegistro::Size() {
  auto r = Rs();
  // Without a declared size, the default for the column's type is reported.
  int32_t t = r->Col(i_).tamanho;
  return t ? t : TamanhoPadrao(r->TipoDe(i_));
}
Valor CampoRegistro::Value() { return Rs()->ValorDe(i_); }
void CampoRegistro::SetValue(const Valor& v) { Rs()->DefinirValor(i_, v); }
std::string CampoRegistro::DefaultValue() { return Rs()->Col(i_).info.padrao; }
int32_t CampoRegistro::Attributes() {
  auto r = Rs();
  const Coluna& c = r->Col(i_);
  int32_t a = c.temInfo ? c.info.atributos : 0;
  // Only columns that can be written back have an origem, so fields of a snapshot never get this
  // bit.
  if (!c.origem.empty() && !(a & dbAutoIncrField)) a |= dbUpdatableField;
  return a;
}
int16_t CampoRegistro::AllowZeroLength() { return Rs()->Col(i_).info.zero; }
int16_t CampoRegistro::Required() { return Rs()->Col(i_).info.obrigatorio; }

int32_t CamposRegistro::Count() { return static_cast<int32_t>(rs_->NumeroColunas()); }
FieldPtr CamposRegistro::Item(int32_t posicao) {
  if (posicao < 0 || static_cast<size_t>(posicao) >= rs_->NumeroColunas())
    LevantarErroMotor(kErroItemNaoEncontrado, "Item not found in this collection.");
  return rs_->CampoDe(static_cast<size_t>(posicao));
}
// The full name is tried first, so a column whose own name contains a dot is still found.
// Otherwise the text after the first dot is used and the table part is not checked; with repeated
// names the first column wins.
FieldPtr CamposRegistro::Item(const std::string& nome) {
  for (size_t i = 0; i < rs_->NumeroColunas(); ++i)
    if (MesmoNome(rs_->Col(i).nome, nome)) return rs_->CampoDe(i);
  // "T.F" names a column F of T.
  size_t ponto = nome.find('.');
  if (ponto != std::string::npos) {
    std::string f = nome.substr(ponto + 1);
    for (size_t i = 0; i < rs_->NumeroColunas(); ++i)
      if (MesmoNome(rs_->Col(i).nome, f)) return rs_->CampoDe(i);
  }
  LevantarErroMotor(kErroItemNaoEncontrado, "Item not found in this collection.");
}

}  // namespace

// Only a dynaset with a base table on a writable database gets the rowid column. For base t,
// "SELECT a FROM t" becomes SELECT "t".rowid, a FROM t. The text must start with the six letters
// of SELECT, and one starting SELECT DISTINCT would not parse after this, so it needs an empty
// base.
RecordsetPtr NovoRegistroSql(std::shared_ptr<BancoLocal> banco, const std::string& sqlite,
                             const std::string& nome, int32_t tipo, const std::string& base) {
  auto r = std::make_shared<RegistroLocal>(banco, nome, tipo);
  if (tipo == dbOpenDynaset && !base.empty() && !banco->SomenteLeitura()) {
    std::string sql = sqlite;
    // The rewrite writes SELECT first; the rowid goes right after it.
    sql = "SELECT " + NomeSql(base) + ".rowid, " + sql.substr(6);
    r->AbrirConsulta(sql, base);
  } else {
    // With an empty base the recordset refuses edits even when its type is dynaset.
    r->AbrirConsulta(sqlite, "");
  }
  return r;
}

RecordsetPtr NovoRegistroTabela(std::shared_ptr<BancoLocal> banco, const std::string& tabela) {
  auto r = std::make_shared<RegistroLocal>(banco, tabela, dbOpenTable);
  r->AbrirTabela(tabela);
  return r;
}

}  // namespace dao::local
