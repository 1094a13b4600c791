// The three structure queues of the data layer: the enqueue operations and
// the two lookups of what an interrupted run already carried out.
//
// Enqueueing never looks at the database, validates nor merges: each call
// appends one record at the end of its queue.

#include <string>

#include "schema/esquema.h"

namespace esquema {

void Fila::Acrescentar(const OperacaoTabela& o) {
  Camada_BaseDados_Estrutura r;
  r.TipoOperacao = o.codigo;
  r.Tabela = o.tabela;
  r.CamposSeparadosPorVirgula = o.campos;
  r.TabelaDestino = o.destino;
  r.IgnorarErro = o.ignorarErro;
  base_.EstruturaTabela.push_back(std::move(r));
}

void Fila::Acrescentar(const OperacaoCampo& o) {
  Camada_BaseDados_Estrutura r;
  r.TipoOperacao = o.codigo;
  r.Tabela = o.tabela;
  r.Campo = o.campo;
  r.CampoDestino = o.destino;
  r.ValorPadrao = o.valorPadrao;
  r.CampoTexto = o.campoTexto;
  r.IgnorarErro = o.ignorarErro;
  base_.EstruturaCampo.push_back(std::move(r));
}

void Fila::Acrescentar(const OperacaoIndice& o) {
  Camada_BaseDados_Estrutura r;
  r.TipoOperacao = o.codigo;
  r.Tabela = o.tabela;
  r.Indice = o.indice;
  r.CamposSeparadosPorVirgula = o.campos;
  r.Unico = o.unico;
  r.Primario = o.primario;
  r.IndiceDestino = o.destino;
  r.IgnorarErro = o.ignorarErro;
  base_.EstruturaIndice.push_back(std::move(r));
}

int16_t Fila::CampoCriado(int32_t codigo, const std::string& tabela,
                          const std::string& campo) const {
  for (const auto& r : base_.EstruturaCampo) {
    if (r.TipoOperacao == codigo && r.Tabela == tabela && r.Campo == campo) return r.Criado;
  }
  return 0;
}

int16_t Fila::IndiceCriado(int32_t codigo, const std::string& tabela,
                           const std::string& indice) const {
  for (const auto& r : base_.EstruturaIndice) {
    if (r.TipoOperacao == codigo && r.Tabela == tabela && r.Indice == indice) return r.Criado;
  }
  return 0;
}

}  // namespace esquema
