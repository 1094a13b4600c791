// The Con_ methods of Camada_BaseDados: the builders of dialeto.h applied to
// the open database's type.
#include "data/base_dados.h"
#include "dialect/dialeto.h"

std::string dados::BaseDados::Con_Texto(const std::string& vExpressao) {
  return dialeto::Texto(TipoBancoDados, vExpressao);
}
std::string dados::BaseDados::Con_Valor(dao::Valor& vValor, int16_t vDivisao) {
  return dialeto::Valor(TipoBancoDados, vValor, vDivisao);
}
std::string dados::BaseDados::Con_Boolean(int16_t vTrue) {
  return dialeto::Boolean(TipoBancoDados, vTrue);
}
std::string dados::BaseDados::Con_DataHora(const std::string& vExpressao, int16_t vComHora,
                                           int16_t vComFormatacao, int16_t vComApostrofe,
                                           int16_t vSoHora) {
  return dialeto::DataHora(TipoBancoDados, vExpressao, vComHora, vComFormatacao, vComApostrofe,
                           vSoHora);
}
std::string dados::BaseDados::Con_Data(std::string vExpressao, std::string vAlias) {
  return dialeto::Data(TipoBancoDados, vExpressao, vAlias);
}
std::string dados::BaseDados::Con_Now() { return dialeto::Now(TipoBancoDados); }
std::string dados::BaseDados::Con_Idioma() { return dialeto::Idioma(TipoBancoDados); }
std::string dados::BaseDados::Con_Str(const std::string& vExpressao) {
  return dialeto::Str(TipoBancoDados, vExpressao);
}
std::string dados::BaseDados::Con_Inteiro(const std::string& vExpressao) {
  return dialeto::Inteiro(TipoBancoDados, vExpressao);
}
std::string dados::BaseDados::Con_Val(const std::string& vExpressao) {
  return dialeto::Val(TipoBancoDados, vExpressao);
}
std::string dados::BaseDados::Con_Money(const std::string& vExpressao) {
  return dialeto::Money(TipoBancoDados, vExpressao);
}
std::string dados::BaseDados::Con_Trim(const std::string& vExpressao) {
  return dialeto::Trim(TipoBancoDados, vExpressao);
}
std::string dados::BaseDados::Con_Ucase(const std::string& vExpressao) {
  return dialeto::Ucase(TipoBancoDados, vExpressao);
}
std::string dados::BaseDados::Con_ASC(const std::string& vExpressao) {
  return dialeto::ASC(TipoBancoDados, vExpressao);
}
std::string dados::BaseDados::Con_Mid(const std::string& vExpressao, const std::string& vStart,
                                      const std::string& vLength) {
  return dialeto::Mid(TipoBancoDados, vExpressao, vStart, vLength);
}
std::string dados::BaseDados::Con_InStr(const std::string& vExpressao,
                                        const std::string& vProcurarPor, int16_t vStart) {
  return dialeto::InStr(TipoBancoDados, vExpressao, vProcurarPor, vStart);
}
std::string dados::BaseDados::Con_IsNull(const std::string& vExpressao, int16_t vNot) {
  return dialeto::IsNull(TipoBancoDados, vExpressao, vNot);
}
std::string dados::BaseDados::Con_IsNumeric(const std::string& vExpressao, int16_t vNumerico) {
  return dialeto::IsNumeric(TipoBancoDados, vExpressao, vNumerico);
}
std::string dados::BaseDados::Con_IsDate(const std::string& vExpressao) {
  return dialeto::IsDate(TipoBancoDados, vExpressao);
}
std::string dados::BaseDados::Con_IIf(const std::string& vExpressao,
                                      const std::string& vParteVerdadeira,
                                      const std::string& vParteFalsa, int16_t vNaoFinalizar) {
  return dialeto::IIf(TipoBancoDados, vExpressao, vParteVerdadeira, vParteFalsa, vNaoFinalizar);
}
std::string dados::BaseDados::Con_Not(const std::string& vCampo) {
  return dialeto::Not(TipoBancoDados, vCampo);
}
std::string dados::BaseDados::Con_CaracterEspecial(const std::string& vExpressao) {
  return dialeto::CaracterEspecial(TipoBancoDados, vExpressao);
}
std::string dados::BaseDados::Con_DateDiff(int32_t vTipoDiferenca, const std::string& vData1,
                                           const std::string& vData2) {
  return dialeto::DateDiff(TipoBancoDados, vTipoDiferenca, vData1, vData2);
}
std::string dados::BaseDados::Con_DateAdd(int32_t vTipoDiferenca, const std::string& vData1,
                                          const std::string& vData2) {
  return dialeto::DateAdd(TipoBancoDados, vTipoDiferenca, vData1, vData2);
}
std::string dados::BaseDados::Con_Format(const std::string& vExpressao, int32_t vTipoFormatacao) {
  return dialeto::Format(TipoBancoDados, vExpressao, vTipoFormatacao);
}
std::string dados::BaseDados::Con_FormatZero(const std::string& vExpressao, int16_t vQtdZeros) {
  return dialeto::FormatZero(TipoBancoDados, vExpressao, vQtdZeros);
}
std::string dados::BaseDados::Con_FormatCasasDecimais(const std::string& vExpressao,
                                                      int16_t vQtdCasas) {
  return dialeto::FormatCasasDecimais(TipoBancoDados, vExpressao, vQtdCasas);
}
std::string dados::BaseDados::Con_FormatTextoEmValor(const std::string& vExpressao,
                                                     int16_t vMonetario, int16_t vDivisor) {
  return dialeto::FormatTextoEmValor(TipoBancoDados, vExpressao, vMonetario, vDivisor);
}
