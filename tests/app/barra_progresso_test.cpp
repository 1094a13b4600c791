// The progress bar that rotinas::AvancarProgresso moves while several
// Converte objects are alive.
#include <gtest/gtest.h>

#include <memory>

#include "app/converte.h"
#include "platform/pulso.h"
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

// While the engine waits for the server past a few seconds, the status line
// (the window's label and converte-lote's progress line) says so, counting;
// otherwise it is the label itself.
TEST(BarraProgresso, LinhaDeSituacaoDizQueOServidorEAguardado) {
  plataforma::RoteiroInstalado p;
  Converte janela;
  const std::string rotulo = janela.Label2();
  plataforma::DefinirEsperaServidor(75.4);
  EXPECT_EQ(janela.LinhaDeSituacao(), "Aguardando a resposta do servidor SQL Server (1:15)...");
  plataforma::DefinirEsperaServidor(0);
  EXPECT_EQ(janela.LinhaDeSituacao(), rotulo);
}

}  // namespace
