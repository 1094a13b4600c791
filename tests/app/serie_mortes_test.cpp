// A short pass of the crash series (tools/serie-mortes): a few kills of the
// whole job, one in each phase and one in its undo, each recovered. Long
// series are run by tools/serie-mortes.sh --mortes N.
#include <gtest/gtest.h>

#include "tests/support/ajudas.h"
#include "tests/support/pasta_temporaria.h"

namespace {

TEST(SerieMortes, CadaMorteDoTrabalhoSeRecupera) {
  teste::PastaTemporaria pasta;
  const teste::Execucao r = teste::Rodar(
      teste::Programa("serie-mortes"),
      {"--mortes", "5", "--produtos", "300", "--semente", "12", "--pasta", pasta.Arquivo("serie")},
      pasta.Caminho(), nullptr, {"CONVERTE_SENHA"}, {});
  EXPECT_EQ(r.codigo, 0) << r.saida << r.erros;
  EXPECT_NE(r.saida.find("Placar: 5 mortes, 5 recuperadas, 0 falhas"), std::string::npos)
      << r.saida;
}

}  // namespace
