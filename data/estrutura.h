// One queued structure operation, or one item of the field/value edit list.
//
// A plain record with public fields. As a structure operation it describes one
// change of a table, field or index, kept in a queue of the data layer until
// `ESTRUTURA_Executar` runs it; as an edit-list item it carries a field name
// and a value already written as SQL (`comCampo`, `comValor`).
//
// A new record has code 0, empty texts and every flag false. Each Add
// operation sets the fields it names (and `Criado` false, except
// `AddCampoValor`) and leaves the others as they were.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Camada_BaseDados_Estrutura {
 public:
  int32_t TipoOperacao = 0;               // operation code within its queue
  std::string Tabela;                     // table the operation works on
  std::string Campo;                      // field; the whole definition for a field creation
  std::string Indice;                     // index name
  std::string TabelaDestino;              // new table name
  std::string CampoDestino;               // new field name; "(size)" for a size change
  std::string IndiceDestino;              // new index name
  std::string ValorPadrao;                // default value, as SQL text
  int16_t CampoTexto = 0;                 // default value is written between apostrophes
  int16_t Criado = 0;                     // set once the executor processed the operation
  int16_t Unico = 0;                      // unique index
  int16_t Primario = 0;                   // primary index
  std::string CamposSeparadosPorVirgula;  // field definitions, or indexed field names
  int16_t IgnorarErro = 0;                // failures other than a busy database are passed over
  std::string comCampo;                   // edit list: field name
  std::string comValor;                   // edit list: value as an SQL literal

  void AddTabela(int32_t newTipoOperacao, const std::string& newTabela,
                 const std::string& newCamposSeparadosPorVirgula,
                 const std::string& newTabelaDestino, int16_t newIgnorarErro) {
    TipoOperacao = newTipoOperacao;
    Tabela = newTabela;
    CamposSeparadosPorVirgula = newCamposSeparadosPorVirgula;
    TabelaDestino = newTabelaDestino;
    IgnorarErro = newIgnorarErro;
    Criado = 0;
  }

  void AddCampo(int32_t newTipoOperacao, const std::string& newTabela, const std::string& newCampo,
                const std::string& newCampoDestino, const std::string& newValorPadrao,
                int16_t newCampoTexto, int16_t newIgnorarErro) {
    TipoOperacao = newTipoOperacao;
    Tabela = newTabela;
    Campo = newCampo;
    CampoDestino = newCampoDestino;
    ValorPadrao = newValorPadrao;
    CampoTexto = newCampoTexto;
    IgnorarErro = newIgnorarErro;
    Criado = 0;
  }

  void AddIndice(int32_t newTipoOperacao, const std::string& newTabela,
                 const std::string& newIndice, const std::string& newCamposSeparadosPorVirgula,
                 int16_t newUnico, int16_t newPrimario, const std::string& newIndiceDestino,
                 int16_t newIgnorarErro) {
    TipoOperacao = newTipoOperacao;
    Tabela = newTabela;
    Indice = newIndice;
    CamposSeparadosPorVirgula = newCamposSeparadosPorVirgula;
    Unico = newUnico;
    Primario = newPrimario;
    IndiceDestino = newIndiceDestino;
    IgnorarErro = newIgnorarErro;
    Criado = 0;
  }

  void AddCampoValor(const std::string& newCampo, const std::string& newValor) {
    comCampo = newCampo;
    comValor = newValor;
  }
};

// An ordered collection of records; positions count from 1 in the lookups and
// the executor (index 0 of the vector is position 1).
using ColecaoEstrutura = std::vector<Camada_BaseDados_Estrutura>;
