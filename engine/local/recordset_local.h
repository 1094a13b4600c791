// What the recordsets over local tables have in common: the columns and their
// fields, the current record, and editing by rowid. Private to engine/local.
//
// Two kinds derive from it: table-type recordsets (recordset_tabela.cpp), which
// hold the rowids of the table in the order of the current index and read
// each row when it becomes current, and query recordsets, snapshot and dynaset
// (recordset_consulta.cpp), which step a prepared statement.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/local/banco.h"
#include "engine/objetos/campos_recordset.h"

namespace dao::local {

[[noreturn]] void SemRegistroAtual();
[[noreturn]] void ObjetoInvalido();

struct Coluna {
  std::string nome;
  int16_t tipo = 0;
  int32_t tamanho = 0;
  std::string origem;  // column of the base table; empty when not editable
  CampoInfo info;
  bool temInfo = false;
};

class RecordsetLocal : public Recordset,
                       public ColunasDeRecordset,
                       public std::enable_shared_from_this<RecordsetLocal> {
 public:
  RecordsetLocal(std::shared_ptr<BancoLocal> banco, std::string nome, int32_t tipo)
      : banco_(std::move(banco)), nome_(std::move(nome)), tipo_(tipo), campos_(this) {}

  // Recordset
  std::string Name() override { return nome_; }
  int32_t Type() override { return tipo_; }
  int16_t Eof() override { return eof_ ? -1 : 0; }
  int16_t Bof() override { return bof_ ? -1 : 0; }
  void MoveFirst() override;
  void MoveNext() override;
  void MovePrevious() override;
  Colecao<Field>& Fields() override { return campos_; }
  void Close() override;
  std::string Index() override { return indice_; }
  // Table-type recordsets only: 3251 on the others.
  void SetIndex(const std::string& nome) override;
  void Seek(const std::string& comparacao, const std::vector<Valor>& chaves) override;
  int16_t NoMatch() override { return noMatch_ ? -1 : 0; }
  void AddNew() override;
  void Edit() override;
  void Update() override;
  void CancelUpdate() override;
  void Delete() override;
  int16_t EditMode() override { return editMode_; }

  // ColunasDeRecordset
  size_t NumeroColunas() override { return cols_.size(); }
  std::string NomeColuna(size_t i) override { return cols_.at(i).nome; }
  int16_t TipoColuna(size_t i) override;
  int32_t TamanhoColuna(size_t i) override;
  Valor ValorColuna(size_t i) override;
  void DefinirValorColuna(size_t i, const Valor& v) override;
  std::string PadraoColuna(size_t i) override { return cols_.at(i).info.padrao; }
  int32_t AtributosColuna(size_t i) override;
  bool ZeroColuna(size_t i) override { return cols_.at(i).info.zero; }
  bool ObrigatorioColuna(size_t i) override { return cols_.at(i).info.obrigatorio; }
  FieldPtr CampoDe(size_t i) override;

 protected:
  // Makes row n current (atual_, rowid_); false when there is no row n.
  virtual bool Buscar(int64_t n) = 0;
  // Re-reads the current row after its update.
  virtual void Reler(int64_t rowid) = 0;
  // Takes note of a row added through the recordset, and of the deletion
  // of the current one.
  virtual void Inserida(int64_t rowid) = 0;
  virtual void Excluida() = 0;
  // Lets go of the statements and cached rows.
  virtual void Liberar() = 0;
  // Column i of the current row. A kind that decodes its current row only as
  // far as it is read overrides both: CompletarAtual then fills atual_.
  virtual Valor LerAtual(size_t i) { return atual_.at(i); }
  virtual void CompletarAtual() {}

  bool Escrevivel() const {
    return tipo_ != dbOpenSnapshot && tipo_ != dbOpenForwardOnly && comRowid_;
  }
  void Vivo() {
    if (fechado_ || !banco_->Aberto()) ObjetoInvalido();
  }
  void Editavel();
  // Makes row n current; false when there is no row n.
  bool Ir(int64_t n);
  // Goes to the first row, if any.
  void Preparar();

  std::shared_ptr<BancoLocal> banco_;
  std::string nome_;
  int32_t tipo_;
  std::vector<Coluna> cols_;
  CamposDeRecordset campos_;
  std::vector<FieldPtr> campoObjetos_;
  bool fechado_ = false;
  std::string base_;
  bool comRowid_ = false;

  // The current index of a table-type recordset.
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

}  // namespace dao::local
