#include "engine/local/campos_recordset.h"

#include "engine/erros_internos.h"
#include "engine/objetos.h"

namespace dao::local {

void CampoDeRecordset::Invalida() { LevantarErroMotor(kErroOperacaoInvalida); }

std::shared_ptr<ColunasDeRecordset> CampoDeRecordset::Rs() {
  if (forte_) return forte_;
  std::shared_ptr<ColunasDeRecordset> r = fraco_.lock();
  if (!r) LevantarErroMotor(kErroObjetoInvalido);
  return r;
}

FieldPtr CamposDeRecordset::Item(int32_t posicao) {
  if (posicao < 0 || static_cast<size_t>(posicao) >= rs_->NumeroColunas())
    LevantarErroMotor(kErroItemNaoEncontrado);
  return rs_->CampoDe(static_cast<size_t>(posicao));
}

FieldPtr CamposDeRecordset::Item(const std::string& nome) {
  for (size_t i = 0; i < rs_->NumeroColunas(); ++i)
    if (MesmoNome(rs_->NomeColuna(i), nome)) return rs_->CampoDe(i);
  // "T.F" names a column F of T.
  size_t ponto = nome.find('.');
  if (ponto != std::string::npos) {
    std::string f = nome.substr(ponto + 1);
    for (size_t i = 0; i < rs_->NumeroColunas(); ++i)
      if (MesmoNome(rs_->NomeColuna(i), f)) return rs_->CampoDe(i);
  }
  LevantarErroMotor(kErroItemNaoEncontrado);
}

void CamposDeRecordset::Append(FieldPtr) { LevantarErroMotor(kErroOperacaoInvalida); }

void CamposDeRecordset::Delete(const std::string&) { LevantarErroMotor(kErroOperacaoInvalida); }

}  // namespace dao::local
