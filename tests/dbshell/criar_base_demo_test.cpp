// criar-base-demo, run as a program.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/ajudas.h"
#include "tests/support/pasta_temporaria.h"

namespace {

// Runs the demo program as a separate process, first on a folder path that does not exist and then
// on one that cannot be created, and checks the exit code, the error text and the resulting file.
TEST(CriarBaseDemo, CriaAPastaQueFalta) {
  teste::PastaTemporaria pasta;
  // The parent folder nova is missing too, so both levels have to be made.
  const std::string destino = pasta.Arquivo("nova/demo");
  const teste::Execucao r =
      teste::Rodar(teste::Programa("criar-base-demo"), {"--produtos", "3", destino},
                   pasta.Caminho(), nullptr, {}, {{"CONVERTE_SENHA", "demo"}});
  ASSERT_EQ(r.codigo, 0) << r.erros;
  EXPECT_TRUE(std::filesystem::exists(destino + "/Brisvel.mdb"));

  // A folder that cannot be made is said, and nothing else happens.
  const teste::Execucao arquivo =
      teste::Rodar(teste::Programa("criar-base-demo"), {destino + "/Brisvel.mdb/x"},
                   pasta.Caminho(), nullptr, {}, {{"CONVERTE_SENHA", "demo"}});
  // The database file made by the first run stands where a folder would be needed, so the folder
  // cannot be created.
  EXPECT_EQ(arquivo.codigo, 1);
  EXPECT_NE(arquivo.erros.find("não foi possível criar a pasta"), std::string::npos)
      << arquivo.erros;
}

}  // namespace
