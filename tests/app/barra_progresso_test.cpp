// The progress bar that rotinas::AvancarProgresso moves while several
// Converte objects are alive.
#include <gtest/gtest.h>

#include <memory>

#include "app/converte.h"
#include "tests/support/roteirizada.h"
#include "util/rotinas.h"

namespace {

TEST(BarraProgresso, SegundoConverteNaoParaABarraDoPrimeiro) {
  plataforma::RoteiroInstalado p;
  Converte primeiro;
  {
    Converte segundo;
    AvancarProgresso();
    EXPECT_EQ(segundo.Valor(), 1);
    EXPECT_EQ(primeiro.Valor(), 0);
  }
  AvancarProgresso();
  AvancarProgresso();
  EXPECT_EQ(primeiro.Valor(), 2);

  // Ending out of order: the newer one keeps the bar.
  auto antigo = std::make_unique<Converte>();
  auto novo = std::make_unique<Converte>();
  antigo.reset();
  AvancarProgresso();
  EXPECT_EQ(novo->Valor(), 1);
  novo.reset();
  AvancarProgresso();
  EXPECT_EQ(primeiro.Valor(), 3);
}

}  // namespace
