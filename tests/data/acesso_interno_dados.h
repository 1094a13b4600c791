// The private operations of Camada_BaseDados that the data/ tests reach.
// One definition for the whole test program: include this header rather than
// defining AcessoInterno again in another test file.
#pragma once

#include <string>

#include "camada/camada_basedados.h"

struct AcessoInterno {
  static std::string Parametro(Camada_BaseDados& b, const std::string& conexao,
                               const std::string& chave) {
    return b.Retorna_Parametro_Conexao(conexao, chave);
  }
  static int16_t VinculoDiferente(Camada_BaseDados& b, const std::string& arquivo,
                                  const std::string& conexao) {
    return b.Vinculo_Diferente(arquivo, conexao);
  }
  static const std::string& OriginalLocal(Camada_BaseDados& b) { return b.vBancoOriginal_Local; }
  static const std::string& CopiaLocal(Camada_BaseDados& b) { return b.vBancoCopia_Local; }
  static const std::string& CopiaConexao(Camada_BaseDados& b) { return b.vBancoCopia_Conexao; }
};
