// The three structure queues of Camada_BaseDados: the enqueue operations and
// the two lookups of what an interrupted run already carried out.
//
// Enqueueing never looks at the database, validates nor merges: each call
// appends one record at the end of its queue.

#include <string>

#include "data/camada_basedados.h"

namespace {

const std::string kVazio;

Camada_BaseDados_Estrutura NovoTabela(int32_t codigo, const std::string& tabela,
                                      const std::string& campos, const std::string& destino,
                                      int16_t ignorar) {
  Camada_BaseDados_Estrutura r;
  r.AddTabela(codigo, tabela, campos, destino, ignorar);
  return r;
}

Camada_BaseDados_Estrutura NovoCampo(int32_t codigo, const std::string& tabela,
                                     const std::string& campo, const std::string& destino,
                                     const std::string& valorPadrao, int16_t campoTexto,
                                     int16_t ignorar) {
  Camada_BaseDados_Estrutura r;
  r.AddCampo(codigo, tabela, campo, destino, valorPadrao, campoTexto, ignorar);
  return r;
}

Camada_BaseDados_Estrutura NovoIndice(int32_t codigo, const std::string& tabela,
                                      const std::string& indice, const std::string& campos,
                                      int16_t unico, int16_t primario, const std::string& destino,
                                      int16_t ignorar) {
  Camada_BaseDados_Estrutura r;
  r.AddIndice(codigo, tabela, indice, campos, unico, primario, destino, ignorar);
  return r;
}

}  // namespace

void Camada_BaseDados::Est_Tabela_Criar(const std::string& vTabela,
                                        const std::string& vCamposSeparadosPorVirgula,
                                        int16_t vIgnorarErro) {
  EstruturaTabela.push_back(
      NovoTabela(0, vTabela, vCamposSeparadosPorVirgula, kVazio, vIgnorarErro));
}

void Camada_BaseDados::Est_Tabela_Deletar(const std::string& vTabela, int16_t vIgnorarErro) {
  EstruturaTabela.push_back(NovoTabela(1, vTabela, kVazio, kVazio, vIgnorarErro));
}

void Camada_BaseDados::Est_Tabela_AlterarNome(const std::string& vTabela,
                                              const std::string& vTabelaDestino,
                                              int16_t vIgnorarErro) {
  EstruturaTabela.push_back(NovoTabela(2, vTabela, kVazio, vTabelaDestino, vIgnorarErro));
}

void Camada_BaseDados::Est_Campo_Criar(const std::string& vTabela, const std::string& vCampo,
                                       int16_t vIgnorarErro) {
  EstruturaCampo.push_back(NovoCampo(0, vTabela, vCampo, kVazio, kVazio, 0, vIgnorarErro));
}

void Camada_BaseDados::Est_Campo_Deletar(const std::string& vTabela, const std::string& vCampo,
                                         int16_t vIgnorarErro) {
  EstruturaCampo.push_back(NovoCampo(1, vTabela, vCampo, kVazio, kVazio, 0, vIgnorarErro));
}

void Camada_BaseDados::Est_Campo_AlterarNome(const std::string& vTabela,
                                             const std::string& vCampoOrigem,
                                             const std::string& vCampoDestino,
                                             int16_t vIgnorarErro) {
  EstruturaCampo.push_back(
      NovoCampo(2, vTabela, vCampoOrigem, vCampoDestino, kVazio, 0, vIgnorarErro));
}

void Camada_BaseDados::Est_Campo_AlterarValorPadrao(const std::string& vTabela,
                                                    const std::string& vCampo,
                                                    const std::string& vValorPadrao,
                                                    int16_t vCampoTexto, int16_t vIgnorarErro) {
  EstruturaCampo.push_back(
      NovoCampo(3, vTabela, vCampo, kVazio, vValorPadrao, vCampoTexto, vIgnorarErro));
}

void Camada_BaseDados::Est_Campo_AlterarTamanho(const std::string& vTabela,
                                                const std::string& vCampo, int16_t vTamanho,
                                                int16_t vIgnorarErro) {
  const std::string tamanho = "(" + std::to_string(vTamanho) + ")";
  EstruturaCampo.push_back(NovoCampo(4, vTabela, vCampo, tamanho, kVazio, -1, vIgnorarErro));
}

void Camada_BaseDados::Est_Indice_Criar(const std::string& vTabela,
                                        const std::string& vCamposSeparadosPorVirgula,
                                        const std::string& vIndice, int16_t vUnico,
                                        int16_t vPrimario, int16_t vIgnorarErro) {
  EstruturaIndice.push_back(NovoIndice(0, vTabela, vIndice, vCamposSeparadosPorVirgula, vUnico,
                                       vPrimario, kVazio, vIgnorarErro));
}

void Camada_BaseDados::Est_Indice_Deletar(const std::string& vTabela, const std::string& vIndice,
                                          int16_t vIgnorarErro) {
  EstruturaIndice.push_back(NovoIndice(1, vTabela, vIndice, kVazio, 0, 0, kVazio, vIgnorarErro));
}

void Camada_BaseDados::Est_Indice_AlterarNome(const std::string& vTabela,
                                              const std::string& vIndiceOrigem,
                                              const std::string& vIndiceDestino,
                                              int16_t vIgnorarErro) {
  EstruturaIndice.push_back(
      NovoIndice(2, vTabela, vIndiceOrigem, kVazio, 0, 0, vIndiceDestino, vIgnorarErro));
}

int16_t Camada_BaseDados::Est_Campo_Criado(int32_t vTipoOperacao, const std::string& vTabela,
                                           const std::string& vCampo) {
  for (const auto& r : EstruturaCampo) {
    if (r.TipoOperacao == vTipoOperacao && r.Tabela == vTabela && r.Campo == vCampo) {
      return r.Criado;
    }
  }
  return 0;
}

int16_t Camada_BaseDados::Est_Indice_Criado(int32_t vTipoOperacao, const std::string& vTabela,
                                            const std::string& vIndice) {
  for (const auto& r : EstruturaIndice) {
    if (r.TipoOperacao == vTipoOperacao && r.Tabela == vTabela && r.Indice == vIndice) {
      return r.Criado;
    }
  }
  return 0;
}
