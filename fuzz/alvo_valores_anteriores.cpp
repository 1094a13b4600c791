// The reader of the previous-values file that --desfazer takes from the user.
// It may refuse a file only with a run-time error.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/valores_anteriores.h"
#include "platform/erro.h"

namespace {
std::string g_arquivo;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string modelo = std::filesystem::temp_directory_path() / "converte-fuzz-XXXXXX";
  if (!mkdtemp(modelo.data())) std::abort();
  g_arquivo = std::string(modelo) + "/valores anteriores.csv";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  FILE* f = std::fopen(g_arquivo.c_str(), "wb");
  if (!f) std::abort();
  if (tamanho && std::fwrite(dados, 1, tamanho, f) != tamanho) std::abort();
  std::fclose(f);
  try {
    for (const valores_anteriores::Produto& p : valores_anteriores::Ler(g_arquivo))
      valores_anteriores::Linha(p);
  } catch (const plataforma::Erro&) {
  }
  return 0;
}
