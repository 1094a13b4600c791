// The private operations of Camada_BaseDados that the schema tests reach.
#pragma once

#include <string>

#include "camada/camada_basedados.h"

// Gives tests an index check answered as -1 or 0, and writable references to two strings of the
// object passed in.
struct AcessoInterno {
  static int16_t Func_Tabela_tem_este_Indice(Camada_BaseDados& b, const std::string& tabela,
                                             const std::string& indice, std::string& mensagem,
                                             int16_t primario, int16_t unico, int16_t ignora) {
    // Any nonzero flag counts as true, so -1 and 1 ask the same.
    return esquema::Executor(b).TemEsteIndice(
               tabela, indice, mensagem,
               {.primario = primario != 0, .unico = unico != 0, .ignoraNulos = ignora != 0})
               ? -1
               : 0;
  }
  // Assigning through the reference changes b itself; don't keep it past b's lifetime.
  static std::string& BancoOriginal(Camada_BaseDados& b) { return b.vBancoOriginal_Local; }
  static std::string& BancoCopia(Camada_BaseDados& b) { return b.vBancoCopia_Local; }
};
