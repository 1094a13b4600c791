// The Fields of every recordset of the engine: local tables and queries, and
// server results. Private to engine/.
//
// One Field class and one Fields collection serve every recordset kind, so
// that a field answers the same way whatever the recordset: Item by position
// (from 0) or by name without regard to case, "T.F" finding the column F
// when no column is named "T.F", 3265 for a missing item; 3219 for changing
// a recordset field's definition or the collection.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/dao.h"

namespace dao::local {

// What the fields ask of their recordset, by column position.
class ColunasDeRecordset {
 public:
  virtual ~ColunasDeRecordset() = default;
  virtual size_t NumeroColunas() = 0;
  virtual std::string NomeColuna(size_t i) = 0;
  virtual int16_t TipoColuna(size_t i) = 0;
  virtual int32_t TamanhoColuna(size_t i) = 0;
  virtual Valor ValorColuna(size_t i) = 0;
  virtual void DefinirValorColuna(size_t i, const Valor& v) = 0;
  virtual std::string PadraoColuna(size_t i) = 0;
  virtual int32_t AtributosColuna(size_t i) = 0;
  virtual bool ZeroColuna(size_t i) = 0;
  virtual bool ObrigatorioColuna(size_t i) = 0;
  // The Field object of column i: the recordset decides whether it keeps
  // one per column and whether the field keeps the recordset alive.
  virtual FieldPtr CampoDe(size_t i) = 0;
};

class CampoDeRecordset : public Field {
 public:
  // A field that keeps its recordset alive.
  CampoDeRecordset(std::shared_ptr<ColunasDeRecordset> rs, size_t i)
      : forte_(std::move(rs)), i_(i) {}
  // A field that refers to its recordset weakly: 3420 once it is gone.
  CampoDeRecordset(std::weak_ptr<ColunasDeRecordset> rs, size_t i) : fraco_(std::move(rs)), i_(i) {}

  std::string Name() override { return Rs()->NomeColuna(i_); }
  void SetName(const std::string&) override { Invalida(); }
  int16_t Type() override { return Rs()->TipoColuna(i_); }
  void SetType(int16_t) override { Invalida(); }
  int32_t Size() override { return Rs()->TamanhoColuna(i_); }
  void SetSize(int32_t) override { Invalida(); }
  Valor Value() override { return Rs()->ValorColuna(i_); }
  void SetValue(const Valor& valor) override { Rs()->DefinirValorColuna(i_, valor); }
  std::string DefaultValue() override { return Rs()->PadraoColuna(i_); }
  void SetDefaultValue(const std::string&) override { Invalida(); }
  int32_t Attributes() override { return Rs()->AtributosColuna(i_); }
  void SetAttributes(int32_t) override { Invalida(); }
  int16_t AllowZeroLength() override { return Rs()->ZeroColuna(i_) ? -1 : 0; }
  void SetAllowZeroLength(int16_t) override { Invalida(); }
  int16_t Required() override { return Rs()->ObrigatorioColuna(i_) ? -1 : 0; }
  void SetRequired(int16_t) override { Invalida(); }

 private:
  [[noreturn]] static void Invalida();
  std::shared_ptr<ColunasDeRecordset> Rs();

  std::shared_ptr<ColunasDeRecordset> forte_;
  std::weak_ptr<ColunasDeRecordset> fraco_;
  size_t i_;
};

class CamposDeRecordset : public Colecao<Field> {
 public:
  explicit CamposDeRecordset(ColunasDeRecordset* rs) : rs_(rs) {}
  int32_t Count() override { return static_cast<int32_t>(rs_->NumeroColunas()); }
  FieldPtr Item(int32_t posicao) override;
  FieldPtr Item(const std::string& nome) override;
  void Append(FieldPtr) override;
  void Delete(const std::string&) override;
  void Refresh() override {}

 private:
  // The position of the first column named `nome` without regard to case;
  // false when there is none.
  bool Posicao(const std::string& nome, size_t& i);

  ColunasDeRecordset* rs_;
  // The columns by their lower-case names, made at the first lookup (a
  // recordset's columns do not change once it is open).
  std::unordered_map<std::string, size_t> porNome_;
  size_t indexadas_ = 0;
};

}  // namespace dao::local
