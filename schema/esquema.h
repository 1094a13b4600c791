// The structure operations of the data layer, over its data part: the three
// queues (EstruturaTabela, EstruturaCampo, EstruturaIndice of the object),
// the executor that applies them, the check of queued index creations
// against the database's indexes, the translation of field definitions to
// SQL Server's words, and the links of a SQL Server front-end. The façade
// Camada_BaseDados (camada/camada_basedados.h) forwards its Est_ and
// ESTRUTURA_ members here.
//
// Each class holds only a reference to the data-layer object, which must
// outlive it; the queues are the object's. One thread at a time, as for the
// object.
#pragma once

#include <cstdint>
#include <string>

#include "data/base_dados.h"

namespace esquema {

// One queued operation. The flags are kept in the record as the caller gave
// them: the executor reads some of them as "non-zero" and others as "-1"
// (the record's public fields are the queue's outside form).
struct OperacaoTabela {
  int32_t codigo = 0;  // 0 create, 1 delete, 2 rename
  std::string tabela;
  std::string campos;  // field definitions of a creation, in Access words
  std::string destino;
  int16_t ignorarErro = 0;
};

struct OperacaoCampo {
  int32_t codigo = 0;  // 0 create, 1 delete, 2 rename, 3 default value, 4 size
  std::string tabela;
  std::string campo;    // the whole definition for a creation
  std::string destino;  // the new name; "(size)" for a size change
  std::string valorPadrao;
  int16_t campoTexto = 0;  // the default value goes between apostrophes
  int16_t ignorarErro = 0;
};

struct OperacaoIndice {
  int32_t codigo = 0;  // 0 create, 1 delete, 2 rename
  std::string tabela;
  std::string indice;
  std::string campos;  // indexed field names
  std::string destino;
  int16_t unico = 0;
  int16_t primario = 0;
  int16_t ignorarErro = 0;
};

class Fila {
 public:
  explicit Fila(dados::BaseDados& base) : base_(base) {}

  // Each appends one record at the end of its queue; nothing looks at the
  // database, validates or merges.
  void Acrescentar(const OperacaoTabela& operacao);
  void Acrescentar(const OperacaoCampo& operacao);
  void Acrescentar(const OperacaoIndice& operacao);
  // The Criado flag of the first queued field (index) operation of that
  // code, table and name (compared exactly); 0 when none is queued.
  int16_t CampoCriado(int32_t codigo, const std::string& tabela, const std::string& campo) const;
  int16_t IndiceCriado(int32_t codigo, const std::string& tabela, const std::string& indice) const;

 private:
  dados::BaseDados& base_;
};

// The flags an existing index is compared with.
struct FormaIndice {
  bool primario = false;
  bool unico = false;
  bool ignoraNulos = false;
};

class Executor {
 public:
  explicit Executor(dados::BaseDados& base) : base_(base) {}

  // Applies the queued operations to the open database, tables, then fields,
  // then indexes, and refreshes the links; each queue is emptied once walked.
  // A failure that stops the run is shown when `mostrarErro`.
  void Executar(bool mostrarErro);
  // Drops each existing index that a queued creation names with other flags;
  // `mensagem` then reports what was dropped, and is unchanged otherwise.
  void VerificarIndices(std::string& mensagem);
  // True when the table has no indexes, the index is missing, or it has the
  // flags of `forma`; otherwise false with the difference added to
  // `mensagem`. A failure of the lookup is shown and gives false.
  bool TemEsteIndice(const std::string& tabela, const std::string& indice, std::string& mensagem,
                     const FormaIndice& forma);
  // Drops the primary index of the table a failed statement ("... ON TABLE
  // ...") names; true when one was dropped. Never raises.
  bool ExcluirIndicePrimario(const std::string& sql);
  // A field definition in Access words ("NAME TEXT(50)") in SQL Server's.
  static std::string TrocarTipoCampo(const std::string& campo);
  // On SQL Server, links the server table into the open front-end.
  void Vincular(const std::string& tabela);
  // On SQL Server, brings the links in line with the server.
  void AtualizarVinculos();

 private:
  dados::BaseDados& base_;
};

}  // namespace esquema
