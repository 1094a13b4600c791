// Table-type recordsets: the rowids of the table in the order of the current
// index, each row read when it becomes current.
#include <unordered_map>

#include "engine/erros_internos.h"
#include "engine/local/recordset_local.h"
#include "engine/objetos.h"
#include "engine/sql/reescrita.h"

namespace dao::local {

namespace {

// chaves_ holds the rows of the recordset as rowids, and a position is an offset into it. The
// order is fixed when CarregarChaves runs, so a row that another connection inserts later is not
// found until SetIndex loads the keys again. Contents are not kept: one reused statement,
// leLinha_, reads a row by its rowid.
class RecordsetTabela : public RecordsetLocal {
 public:
  RecordsetTabela(std::shared_ptr<BancoLocal> banco, const std::string& tabela)
      : RecordsetLocal(std::move(banco), tabela, dbOpenTable) {}
  ~RecordsetTabela() override { Liberar(); }

  // Has to run before any other use, since cols_ is empty and leLinha_ null until then;
  // NovoRecordsetTabela calls it right after construction.
  void Abrir(const std::string& tabela) {
    const TabelaInfo* ti = banco_->Definicoes().TabelaLocal(tabela);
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
    std::string sql = "SELECT ";
    // The columns are selected in the order of cols_, which lets LerPorRowid store result column i
    // in atual_[i].
    for (size_t i = 0; i < cols_.size(); ++i) sql += (i ? ", " : "") + NomeSql(cols_[i].nome);
    sql += " FROM " + NomeSql(base_) + " WHERE rowid = ?";
    leLinha_ = std::make_unique<Comando>(banco_->Sqlite(), sql);
    CarregarChaves();
    Preparar();
  }

  int32_t RecordCount() override {
    Vivo();
    return static_cast<int32_t>(chaves_.size());
  }

  void MoveLast(int32_t) override {
    Vivo();
    editMode_ = dbEditNone;
    if (chaves_.empty()) {
      bof_ = eof_ = true;
      SemRegistroAtual();
    }
    Ir(static_cast<int64_t>(chaves_.size()) - 1);
  }

  void SetIndex(const std::string& nome) override {
    Vivo();
    const TabelaInfo* ti = banco_->Definicoes().TabelaLocal(base_);
    const IndiceInfo* i = ti ? ti->Indice(nome) : nullptr;
    // Checked before any member changes, so an unknown name leaves the current index and the order
    // of the rows as they were.
    if (!i) LevantarErroMotor(kErroNaoEhIndice, {nome});
    indice_ = i->nome;
    camposIndice_ = i->campos;
    CarregarChaves();
    Preparar();
  }

  void Seek(const std::string& comparacao, const std::vector<Valor>& chaves) override {
    Vivo();
    if (indice_.empty()) LevantarErroMotor(kErroSemIndiceAtual);
    // Fewer keys than index fields are accepted: they are matched against the leading fields.
    if (chaves.empty() || chaves.size() > 5 || chaves.size() > camposIndice_.size())
      LevantarErroMotor(kErroArgumentoInvalido);
    std::string op = comparacao;
    if (op != "=" && op != ">=" && op != ">" && op != "<=" && op != "<")
      LevantarErroMotor(kErroArgumentoInvalido);
    editMode_ = dbEditNone;
    std::string esquerda, direita, ordem;
    for (size_t k = 0; k < chaves.size(); ++k) {
      esquerda += (k ? ", " : "") + NomeSql(camposIndice_[k]);
      direita += k ? ", ?" : "?";
    }
    // For < and <= the index is walked backwards, so that LIMIT 1 yields the nearest row. With
    // keys 10, 20 and 30, "<" 25 gives 20; ascending order would give 10.
    bool desc = op[0] == '<';
    for (size_t k = 0; k < camposIndice_.size(); ++k)
      ordem += (k ? ", " : "") + NomeSql(camposIndice_[k]) + (desc ? " DESC" : "");
    ordem += desc ? ", rowid DESC" : ", rowid";
    std::string condicao;
    if (op == "=") {
      // A null key finds the rows whose field is null.
      for (size_t k = 0; k < chaves.size(); ++k)
        condicao += (k ? " AND " : "") + NomeSql(camposIndice_[k]) + " IS ?";
    } else {
      // A row-value comparison, decided by the first field that differs: (2, 0) > (1, 5) holds.
      condicao = "(" + esquerda + ") " + op + " (" + direita + ")";
    }
    std::string sql = "SELECT rowid FROM " + NomeSql(base_) + " WHERE " + condicao + " ORDER BY " +
                      ordem + " LIMIT 1";
    Comando q(banco_->Sqlite(), sql);
    for (size_t k = 0; k < chaves.size(); ++k) {
      int16_t tipo = 0;
      for (const Coluna& c : cols_)
        if (MesmoNome(c.nome, camposIndice_[k])) tipo = c.tipo;
      Ligar(q.get(), static_cast<int>(k + 1), chaves[k], tipo);
    }
    noMatch_ = true;
    if (q.Passo()) {
      int64_t rowid = q.ColunaInteiro(0);
      // The map from rowid to offset is built only when a Seek first needs it. Inserida keeps it
      // up to date once built, and Excluida empties it, which makes the next successful search
      // rebuild it.
      if (posicaoDe_.empty())
        for (size_t k = 0; k < chaves_.size(); ++k) posicaoDe_[chaves_[k]] = k;
      auto it = posicaoDe_.find(rowid);
      if (it != posicaoDe_.end() && Ir(static_cast<int64_t>(it->second))) noMatch_ = false;
    }
    if (noMatch_) {
      eof_ = true;
      pos_ = static_cast<int64_t>(chaves_.size());
    }
  }

 protected:
  bool Buscar(int64_t n) override {
    // The cast turns a negative n into a huge number, so -1 is refused by the same test as an
    // offset past the end.
    if (static_cast<size_t>(n) >= chaves_.size()) return false;
    LerPorRowid(chaves_[static_cast<size_t>(n)]);
    return true;
  }

  void Reler(int64_t rowid) override { LerPorRowid(rowid); }

  void Inserida(int64_t rowid) override {
    // A new row goes to the end whatever its key; it takes its place in the index order at the
    // next CarregarChaves.
    chaves_.push_back(rowid);
    if (!posicaoDe_.empty()) posicaoDe_[rowid] = chaves_.size() - 1;
  }

  void Excluida() override {
    // pos_ must still be the offset of the deleted row. Later rows move down by one: from {7, 8,
    // 9}, removing offset 1 puts 9 there, which is why the offsets in posicaoDe_ can't be kept.
    chaves_.erase(chaves_.begin() + pos_);
    posicaoDe_.clear();
  }

  void Liberar() override { leLinha_.reset(); }

 private:
  void CarregarChaves() {
    chaves_.clear();
    posicaoDe_.clear();
    std::string sql = "SELECT rowid FROM " + NomeSql(base_);
    if (!camposIndice_.empty()) {
      sql += " ORDER BY ";
      for (size_t k = 0; k < camposIndice_.size(); ++k)
        sql += (k ? ", " : "") + NomeSql(camposIndice_[k]);
      // Rows with equal keys are ordered by rowid, the same tie-break that Seek uses.
      sql += ", rowid";
    }
    Comando q(banco_->Sqlite(), sql);
    while (q.Passo()) chaves_.push_back(q.ColunaInteiro(0));
  }

  void LerPorRowid(int64_t rowid) {
    sqlite3_stmt* s = leLinha_->get();
    sqlite3_reset(s);
    Conferir(s, sqlite3_bind_int64(s, 1, rowid));
    // Filled with default values first, so a rowid whose row is gone does not show the previous
    // row's data.
    atual_.assign(cols_.size(), Valor());
    if (leLinha_->Passo())
      for (size_t i = 0; i < cols_.size(); ++i)
        atual_[i] = Ler(s, static_cast<int>(i), cols_[i].tipo);
    // Ends the read at once; a statement left in mid-step would keep its read transaction open.
    sqlite3_reset(s);
    rowid_ = rowid;
  }

  std::vector<int64_t> chaves_;
  std::unordered_map<int64_t, size_t> posicaoDe_;
  std::unique_ptr<Comando> leLinha_;
};

}  // namespace

RecordsetPtr NovoRecordsetTabela(std::shared_ptr<BancoLocal> banco, const std::string& tabela) {
  auto r = std::make_shared<RecordsetTabela>(banco, tabela);
  r->Abrir(tabela);
  return r;
}

}  // namespace dao::local
