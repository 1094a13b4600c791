/*
 * Moves, edits and column access of the local recordsets, over virtual methods that fetch,
 * re-read, add and drop rows. Moves go through Ir, which changes the position only once the row is
 * found. An edit starts with Edit or AddNew, collects values in buffer_ with a changed mark per
 * column, and ends in Update or CancelUpdate; a move drops it without writing.
 */
#include "engine/local/recordset_local.h"

#include "engine/erros_internos.h"
#include "engine/objetos.h"
#include "engine/sql/reescrita.h"
#include "platform/texto.h"

namespace dao::local {

namespace {

[[noreturn]] void SomenteLeitura() { LevantarErroMotor(kErroSomenteLeitura); }
[[noreturn]] void SemEdicao() { LevantarErroMotor(kErroSemEdicao); }

}  // namespace

void SemRegistroAtual() { LevantarErroMotor(kErroSemRegistroAtual); }
void ObjetoInvalido() { LevantarErroMotor(kErroObjetoInvalido); }

void RecordsetLocal::MoveFirst() {
  Vivo();
  editMode_ = dbEditNone;
  if (!Ir(0)) {
    pos_ = 0;
    bof_ = eof_ = true;
    SemRegistroAtual();
  }
}

void RecordsetLocal::MoveNext() {
  Vivo();
  if (eof_) SemRegistroAtual();
  editMode_ = dbEditNone;
  // After a delete the following row has taken the deleted one's number, so the same position is
  // asked for again.
  int64_t alvo = apagado_ ? pos_ : pos_ + 1;
  apagado_ = false;
  if (!Ir(alvo)) {
    // Past the end pos_ is one beyond the last row: with 3 rows it is 3, and MovePrevious then
    // goes to 2.
    pos_ = alvo;
    eof_ = true;
    bof_ = false;
  }
}

void RecordsetLocal::MovePrevious() {
  Vivo();
  if (bof_) SemRegistroAtual();
  editMode_ = dbEditNone;
  apagado_ = false;
  int64_t alvo = pos_ - 1;
  if (alvo < 0 || !Ir(alvo)) {
    // At -1, the next MoveNext lands on row 0.
    pos_ = -1;
    bof_ = true;
    eof_ = false;
  }
}

void RecordsetLocal::Close() {
  Liberar();
  fechado_ = true;
}

void RecordsetLocal::SetIndex(const std::string&) {
  Vivo();
  LevantarErroMotor(kErroOperacaoNaoSuportada);
}

void RecordsetLocal::Seek(const std::string&, const std::vector<Valor>&) {
  Vivo();
  LevantarErroMotor(kErroOperacaoNaoSuportada);
}

void RecordsetLocal::AddNew() {
  Editavel();
  if (!banco_->Pode().insercoes) LevantarErroMotor(kErroOperacaoNaoSuportada);
  buffer_.assign(cols_.size(), Valor());
  alterado_.assign(cols_.size(), false);
  editMode_ = dbEditAdd;
}

void RecordsetLocal::Edit() {
  Editavel();
  if (eof_ || bof_ || apagado_) SemRegistroAtual();
  // The row may be only partly decoded; it must be whole in atual_ before it is copied.
  CompletarAtual();
  buffer_ = atual_;
  alterado_.assign(cols_.size(), false);
  editMode_ = dbEditInProgress;
}

void RecordsetLocal::Update() {
  Vivo();
  if (editMode_ == dbEditNone) SemEdicao();
  banco_->ExigirEscrita();
  sqlite3* db = banco_->Sqlite();
  std::vector<size_t> mudados;
  for (size_t i = 0; i < cols_.size(); ++i)
    if (alterado_[i]) mudados.push_back(i);
  if (editMode_ == dbEditInProgress) {
    // Only marked columns are written. With columns b and d changed the text is SET b = ?, d = ?
    // WHERE rowid = ?, and the rowid binds as parameter 3. With none changed, nothing runs.
    if (!mudados.empty()) {
      std::string sql = "UPDATE " + NomeSql(base_) + " SET ";
      for (size_t k = 0; k < mudados.size(); ++k)
        sql += (k ? ", " : "") + NomeSql(cols_[mudados[k]].origem) + " = ?";
      sql += " WHERE rowid = ?";
      Comando c(db, sql);
      for (size_t k = 0; k < mudados.size(); ++k)
        Ligar(c.get(), static_cast<int>(k + 1), buffer_[mudados[k]], cols_[mudados[k]].tipo);
      c.Inteiro(static_cast<int>(mudados.size() + 1), rowid_);
      c.Executar();
      Reler(rowid_);
    }
  } else {
    std::string sql = "INSERT INTO " + NomeSql(base_);
    // Unset columns stay out of the INSERT, so the table's defaults apply to them; with none set,
    // SQLite needs DEFAULT VALUES in place of an empty list.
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
    // The rowid is read right after the insert, before another one on this connection can replace
    // it.
    Inserida(sqlite3_last_insert_rowid(db));
    ++vistos_;
  }
  // Reached only on success: an error raised above leaves the edit open with its buffer.
  editMode_ = dbEditNone;
}

void RecordsetLocal::CancelUpdate() {
  Vivo();
  if (editMode_ == dbEditNone) SemEdicao();
  editMode_ = dbEditNone;
}

void RecordsetLocal::Delete() {
  Editavel();
  if (!banco_->Pode().exclusoes) LevantarErroMotor(kErroOperacaoNaoSuportada);
  if (eof_ || bof_ || apagado_) SemRegistroAtual();
  Comando c(banco_->Sqlite(), "DELETE FROM " + NomeSql(base_) + " WHERE rowid = ?");
  c.Inteiro(1, rowid_);
  c.Executar();
  editMode_ = dbEditNone;
  // The position stays on the deleted row, whose values raise an error until a move succeeds or
  // MoveNext passes the end.
  apagado_ = true;
  if (vistos_ > 0) --vistos_;
  Excluida();
}

int16_t RecordsetLocal::TipoColuna(size_t i) {
  const Coluna& c = cols_.at(i);
  if (c.tipo) return c.tipo;
  // Without a declared type, the current row's value decides, so the answer can differ between
  // rows; a null gives text.
  if (!eof_ && !bof_ && i < cols_.size()) switch (LerAtual(i).Tipo()) {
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

int32_t RecordsetLocal::TamanhoColuna(size_t i) {
  int32_t t = cols_.at(i).tamanho;
  return t ? t : TamanhoPadrao(TipoColuna(i));
}

Valor RecordsetLocal::ValorColuna(size_t i) {
  Vivo();
  // During an edit the buffer answers, even with no current row, as in AddNew on an empty
  // recordset.
  if (editMode_ != dbEditNone) return buffer_.at(i);
  if (eof_ || bof_) SemRegistroAtual();
  if (apagado_) LevantarErroMotor(kErroRegistroExcluido);
  return LerAtual(i);
}

void RecordsetLocal::DefinirValorColuna(size_t i, const Valor& v) {
  Vivo();
  if (!Escrevivel()) SomenteLeitura();
  if (editMode_ == dbEditNone) SemEdicao();
  Coluna& c = cols_.at(i);
  // A column without an origin in the base table has nowhere to be written.
  if (c.origem.empty()) LevantarErroMotor(kErroCampoNaoAtualizavel);
  if (!v.EhNulo() && c.tipo == dbText && c.tamanho > 0 && v.Tipo() == TipoValor::Texto &&
      texto::Tamanho(v.ComoTexto()) > c.tamanho)
    LevantarErroMotor(kErroCampoPequeno);
  buffer_[i] = v;
  alterado_[i] = true;
}

int32_t RecordsetLocal::AtributosColuna(size_t i) {
  const Coluna& c = cols_.at(i);
  int32_t a = c.temInfo ? c.info.atributos : 0;
  if (!c.origem.empty() && !(a & dbAutoIncrField)) a |= dbUpdatableField;
  return a;
}

FieldPtr RecordsetLocal::CampoDe(size_t i) {
  if (campoObjetos_.size() != cols_.size()) campoObjetos_.resize(cols_.size());
  // Each field object is made once and then reused. It holds the recordset weakly, since a strong
  // pointer would form a cycle and keep both alive.
  if (!campoObjetos_[i])
    campoObjetos_[i] =
        std::make_shared<CampoDeRecordset>(std::weak_ptr<ColunasDeRecordset>(weak_from_this()), i);
  return campoObjetos_[i];
}

void RecordsetLocal::Editavel() {
  Vivo();
  if (!Escrevivel() || banco_->SomenteLeitura()) SomenteLeitura();
}

bool RecordsetLocal::Ir(int64_t n) {
  if (n < 0) return false;
  if (!Buscar(n)) return false;
  pos_ = n;
  bof_ = eof_ = false;
  apagado_ = false;
  // The count only grows here: reaching row 4 makes it 5, and going back to row 2 leaves it at 5.
  if (static_cast<size_t>(n) + 1 > vistos_) vistos_ = static_cast<size_t>(n) + 1;
  return true;
}

// Unlike MoveFirst, an empty result is no error here: both end flags are set instead.
void RecordsetLocal::Preparar() {
  pos_ = 0;
  apagado_ = false;
  editMode_ = dbEditNone;
  if (Ir(0)) {
    bof_ = eof_ = false;
  } else {
    bof_ = eof_ = true;
  }
}

}  // namespace dao::local
