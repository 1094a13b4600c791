#include "engine/objetos/campos_recordset.h"

#include <cctype>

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

namespace {

std::string Minusculas(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

}  // namespace

bool CamposDeRecordset::Posicao(const std::string& nome, size_t& i) {
  const size_t n = rs_->NumeroColunas();
  if (indexadas_ != n || porNome_.size() > n) {
    porNome_.clear();
    for (size_t k = 0; k < n; ++k) porNome_.emplace(Minusculas(rs_->NomeColuna(k)), k);
    indexadas_ = n;
  }
  const auto achado = porNome_.find(Minusculas(nome));
  if (achado == porNome_.end()) return false;
  i = achado->second;
  return true;
}

FieldPtr CamposDeRecordset::Item(const std::string& nome) {
  size_t i;
  if (Posicao(nome, i)) return rs_->CampoDe(i);
  // "T.F" names a column F of T.
  size_t ponto = nome.find('.');
  if (ponto != std::string::npos && Posicao(nome.substr(ponto + 1), i)) return rs_->CampoDe(i);
  LevantarErroMotor(kErroItemNaoEncontrado);
}

void CamposDeRecordset::Append(FieldPtr) { LevantarErroMotor(kErroOperacaoInvalida); }

void CamposDeRecordset::Delete(const std::string&) { LevantarErroMotor(kErroOperacaoInvalida); }

}  // namespace dao::local
