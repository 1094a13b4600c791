// What a power cut leaves: the states of a recorded run (tools/corte-energia)
// checked in a short pass, and the lock files whose last write did not reach
// the disk (zeros where the lock's line was) taken for the locks they are.
//
// The pass's length: CONVERTE_ESTADOS_CORTE states (30 by default;
// tools/corte-energia.sh runs as many as asked).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/trava_execucao.h"
#include "engine/arquivo/trava.h"
#include "engine/dao.h"
#include "tests/support/ajudas.h"
#include "tests/support/pasta_temporaria.h"

namespace {

namespace fs = std::filesystem;

TEST(CorteDeEnergia, CadaEstadoDeUmaRodadaGravadaSeSustenta) {
  const char* pedido = std::getenv("CONVERTE_ESTADOS_CORTE");
  const std::string estados = pedido && std::atoi(pedido) > 0 ? pedido : "30";
  teste::PastaTemporaria pasta;
  const teste::Execucao r =
      teste::Rodar(teste::Programa("corte-energia"),
                   {"--estados", estados, "--produtos", "200", "--pasta", pasta.Arquivo("serie")},
                   pasta.Caminho(), nullptr, {"CONVERTE_SENHA"}, {});
  EXPECT_EQ(r.codigo, 0) << r.saida << r.erros;
  EXPECT_NE(r.saida.find("Placar: " + estados + " estados, " + estados + " sustentados, 0 falhas"),
            std::string::npos)
      << r.saida;
  std::cout << r.saida.substr(r.saida.find("Placar"));
}

// The run lock and the engine's lock file, as a cut can leave them: the line
// lost to a block of zeros, or kept with zeros after it.
TEST(CorteDeEnergia, TravaComZerosDeUmaGravacaoPerdidaEAceita) {
  const std::string kZeros(4096, '\0');
  struct Caso {
    const char* nome;
    std::string execucao, ldb;
  } casos[] = {
      {"a block of zeros", kZeros, kZeros},
      {"a line and zeros after it", "4194303\n" + std::string(100, '\0'),
       "4194303 S\n" + std::string(100, '\0')},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    teste::PastaTemporaria pasta;
    const std::string banco = pasta.Arquivo("Brisvel.mdb");
    dao::DBEngine().CreateDatabase(banco, "")->Close();
    teste::Escrever(trava_execucao::CaminhoDaTrava(banco), c.execucao);
    teste::Escrever(dao::local::CaminhoTrava(banco), c.ldb);
    long dono = -1;
    EXPECT_NE(trava_execucao::Adquirir(banco, &dono), nullptr);
    dao::DatabasePtr db = dao::DBEngine().OpenDatabase(banco, 0, 0, "");
    db->Execute("CREATE TABLE T (A LONG)");
    db->Close();
  }
  // Anything else under those names is still someone else's file.
  teste::PastaTemporaria pasta;
  const std::string banco = pasta.Arquivo("Brisvel.mdb");
  dao::DBEngine().CreateDatabase(banco, "")->Close();
  teste::Escrever(trava_execucao::CaminhoDaTrava(banco), std::string(30, '\0') + "x");
  long dono = -1;
  EXPECT_EQ(teste::NumeroDoErro([&] { trava_execucao::Adquirir(banco, &dono); }), 75);
}

}  // namespace
