// The private operations of Camada_BaseDados that the schema tests reach.
#pragma once

#include <string>

#include "data/camada_basedados.h"

// Each function passes straight through to the object given. The two string accessors return
// references to its own members, not copies, so a write changes the object and the reference is
// valid only while it lives.
struct AcessoInterno {
  static int16_t Func_Tabela_tem_este_Indice(Camada_BaseDados& b, const std::string& tabela,
                                             const std::string& indice, std::string& mensagem,
                                             int16_t primario, int16_t unico, int16_t ignora) {
    return b.Func_Tabela_tem_este_Indice(tabela, indice, mensagem, primario, unico, ignora);
  }
  static std::string& BancoOriginal(Camada_BaseDados& b) { return b.vBancoOriginal_Local; }
  static std::string& BancoCopia(Camada_BaseDados& b) { return b.vBancoCopia_Local; }
};
