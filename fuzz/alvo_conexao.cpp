// The readers of connect strings: any text, any key.
#include <cstdint>
#include <string>

#include "engine/servidor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  const std::string conexao(reinterpret_cast<const char*>(dados), tamanho);
  for (const char* chave : {"PWD", "UID", "DRIVER", "SERVER", "DATABASE", "PORT"})
    dao::servidor::ParametroConexao(conexao, chave);
  dao::servidor::SemSenha(conexao);
  return 0;
}
