/*
 * Holds one constant table of product fields and turns its rows into values for an update.
 * ValorDoCampo picks a row's value from its kind, the industry option and today's date;
 * AdicionarCampos passes each result to the database layer in table order. CondicaoDoPar
 * separately builds the SQL condition that selects the products.
 */
#include "app/execucao.h"

#include <iterator>

#include "camada/camada_basedados.h"
#include "platform/texto.h"

namespace execucao {

namespace {

constexpr int32_t kNumero = Camada_BaseDados::kValorNumero;
constexpr int32_t kTexto = Camada_BaseDados::kValorTexto;
constexpr int32_t kData = Camada_BaseDados::kValorData;

// Tipo decides which later columns count: kNumero reads Numero, kTexto the two texts, kData none
// of them. A kTexto row needs a non-null Texto, the fallback in ValorDoCampo.
constexpr Campo kCampos[] = {
    {"Situacao_Tributaria_ICM_Entrada", kNumero, 0, nullptr, nullptr},
    {"Situacao_Tributaria_ICM_Saida_NE", kNumero, 0, nullptr, nullptr},
    {"Situacao_Tributaria_ICM_Saida_FE", kNumero, 0, nullptr, nullptr},
    {"Modelo_Determinacao_ICM", kNumero, 3, nullptr, nullptr},
    {"Aliquota_ICM_Saida_NE", kNumero, 17, nullptr, nullptr},
    {"Base_ICM_Saida_NE", kNumero, 100, nullptr, nullptr},
    {"CSOSN_Geral_NE", kNumero, 101, nullptr, nullptr},
    {"CSOSN_Simples_NE", kNumero, 102, nullptr, nullptr},
    {"CSOSN_Geral_FE", kNumero, 101, nullptr, nullptr},
    {"CSOSN_Simples_FE", kNumero, 102, nullptr, nullptr},
    {"CSOSN_Ent_Simples", kNumero, 102, nullptr, nullptr},
    {"Cod_Beneficio_Fiscal", kTexto, 0, "", nullptr},
    {"CfopVendaNoEstado", kTexto, 0, "5.102", "5.101"},
    {"CfopVendaForaEstado", kTexto, 0, "6.102", "6.101"},
    {"DATA_ATUALIZADO", kData, 0, nullptr, nullptr},
    {"DATA_TKZ", kData, 0, nullptr, nullptr},
    {"DATA_WEB", kData, 0, nullptr, nullptr},
};
static_assert(std::size(kCampos) == 17);

}  // namespace

// The span views static storage, so callers may keep it.
std::span<const Campo> Campos() { return kCampos; }

dao::Valor ValorDoCampo(const Campo& campo, bool industria, double hoje) {
  switch (campo.Tipo) {
    case kNumero:
      return dao::Valor(campo.Numero);
    case kData:
      return dao::Valor::Data(hoje);
    default:
      // With industria set, CfopVendaNoEstado gives "5.101" instead of "5.102"; a null
      // TextoIndustria keeps Texto.
      return dao::Valor(industria && campo.TextoIndustria ? campo.TextoIndustria : campo.Texto);
  }
}

void AdicionarCampos(Camada_BaseDados& bd, bool industria, double hoje) {
  for (const Campo& c : kCampos)
    bd.EDITAR_CampoValor(c.Nome, ValorDoCampo(c, industria, hoje), c.Tipo);
}

std::string CondicaoDoPar(const catalogo::ItemLido& item) {
  // The texts come from the catalogue; an apostrophe would still be doubled.
  const auto literal = [](const std::string& s) { return texto::Substituir(s, "'", "''"); };
  // The length is taken before apostrophes are doubled, since LEFT counts stored characters: 8517
  // with 2111000 gives LEFT(NCM,4) = '8517' AND CEST = '2111000'.
  return "LEFT(NCM," + std::to_string(texto::Tamanho(item.Prefixo)) + ") = '" +
         literal(item.Prefixo) + "' AND CEST = '" + literal(item.Cest) + "'";
}

}  // namespace execucao
