#include "app/execucao.h"

#include <iterator>

#include "data/camada_basedados.h"
#include "platform/texto.h"

namespace execucao {

namespace {

constexpr Campo kCampos[] = {
    {"Situacao_Tributaria_ICM_Entrada", 1, 0, nullptr, nullptr},
    {"Situacao_Tributaria_ICM_Saida_NE", 1, 0, nullptr, nullptr},
    {"Situacao_Tributaria_ICM_Saida_FE", 1, 0, nullptr, nullptr},
    {"Modelo_Determinacao_ICM", 1, 3, nullptr, nullptr},
    {"Aliquota_ICM_Saida_NE", 1, 17, nullptr, nullptr},
    {"Base_ICM_Saida_NE", 1, 100, nullptr, nullptr},
    {"CSOSN_Geral_NE", 1, 101, nullptr, nullptr},
    {"CSOSN_Simples_NE", 1, 102, nullptr, nullptr},
    {"CSOSN_Geral_FE", 1, 101, nullptr, nullptr},
    {"CSOSN_Simples_FE", 1, 102, nullptr, nullptr},
    {"CSOSN_Ent_Simples", 1, 102, nullptr, nullptr},
    {"Cod_Beneficio_Fiscal", 0, 0, "", nullptr},
    {"CfopVendaNoEstado", 0, 0, "5.102", "5.101"},
    {"CfopVendaForaEstado", 0, 0, "6.102", "6.101"},
    {"DATA_ATUALIZADO", 3, 0, nullptr, nullptr},
    {"DATA_TKZ", 3, 0, nullptr, nullptr},
    {"DATA_WEB", 3, 0, nullptr, nullptr},
};
static_assert(std::size(kCampos) == 17);

}  // namespace

std::span<const Campo> Campos() { return kCampos; }

dao::Valor ValorDoCampo(const Campo& campo, bool industria, double hoje) {
  switch (campo.Tipo) {
    case 1:
      return dao::Valor(campo.Numero);
    case 3:
      return dao::Valor::Data(hoje);
    default:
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
  return "LEFT(NCM," + std::to_string(texto::Tamanho(item.Prefixo)) + ") = '" +
         literal(item.Prefixo) + "' AND CEST = '" + literal(item.Cest) + "'";
}

}  // namespace execucao
