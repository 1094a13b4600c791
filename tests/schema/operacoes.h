// The structure operations as one table, run on both database types: what each
// queues, the statements it sends, the structure it leaves, and the error that
// a second run meets and passes over.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "camada/camada_basedados.h"

namespace teste {

// A read-only view of a database's structure, from outside the executor.
class Estrutura {
 public:
  virtual ~Estrutura() = default;
  virtual bool TemTabela(const std::string& tabela) = 0;
  // Field names in upper case, in the table's order.
  virtual std::vector<std::string> Campos(const std::string& tabela) = 0;
  virtual int32_t Tamanho(const std::string& tabela, const std::string& campo) = 0;
  // Unique flag of the index; nothing when the table has no index of that name.
  virtual std::optional<bool> IndiceUnico(const std::string& tabela, const std::string& indice) = 0;
  // The first column of the first row, as text ("" for null).
  virtual std::string Valor(const std::string& sql) = 0;
};

// The starting structure of every case: TABELA_A (CODIGO, NOME text 20, UF
// text 2) with the index IX_NOME on NOME and the rows (1, 'Ana', null) and
// (2, 'Bia', 'RJ').
struct CasoOperacao {
  const char* nome;
  std::function<void(Camada_BaseDados&)> enfileirar;
  std::vector<std::string> comandosAccess;    // given to the engine, in order
  std::vector<std::string> comandosServidor;  // sent to the server, in order
  std::function<void(Estrutura&, const std::string& caso)> verificar;
  // The last failure of a second run (any of these); empty: the second run
  // fails nowhere; nullopt: not checked.
  std::optional<std::vector<int32_t>> segundaAccess;
  std::optional<std::vector<int32_t>> segundaServidor;
};

const std::vector<CasoOperacao>& CasosOperacoes();

}  // namespace teste
