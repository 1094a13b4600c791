// Conversions of the engine's values.
#include "engine/valor.h"

#include <gtest/gtest.h>

#include "platform/erro.h"
#include "tests/support/ajudas.h"

namespace {

using dao::Valor;

using teste::NumeroDoErro;

TEST(Valor, Conversoes) {
  struct Caso {
    const char* nome;
    Valor v;
    int64_t inteiro;
    double duplo;
    int16_t flag;
    const char* texto;
  } casos[] = {
      {"inteiro", Valor(42), 42, 42, -1, "42"},
      {"zero", Valor(0), 0, 0, 0, "0"},
      {"duplo", Valor(2.5), 2, 2.5, -1, "2,5"},
      {"meio impar", Valor(3.5), 4, 3.5, -1, "3,5"},
      {"negativo", Valor(-2.5), -2, -2.5, -1, "-2,5"},
      {"texto regional", Valor("1.234,5"), 1234, 1234.5, -1, "1.234,5"},
      {"texto com ponto", Valor("10.5"), 10, 10.5, -1, "10.5"},
      {"flag", Valor::Flag(true), -1, -1, -1, "True"},
      {"flag falsa", Valor::Flag(false), 0, 0, 0, "False"},
      {"moeda", Valor::Moeda(1.23456), 1, 1.2346, -1, "1,2346"},
      {"data", Valor::Data(46218), 46218, 46218, -1, "15/07/2026"},
      {"texto True", Valor("true"), -1, -1, -1, "true"},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(c.v.ComoInteiro(), c.inteiro) << c.nome;
    EXPECT_DOUBLE_EQ(c.v.ComoDuplo(), c.duplo) << c.nome;
    EXPECT_EQ(c.v.ComoFlag(), c.flag) << c.nome;
    EXPECT_EQ(c.v.ComoTexto(), c.texto) << c.nome;
  }
}

TEST(Valor, FalhasClassicas) {
  struct Caso {
    const char* nome;
    std::function<void()> f;
    int erro;
  } casos[] = {
      {"nulo inteiro", [] { Valor().ComoInteiro(); }, 94},
      {"nulo texto", [] { Valor().ComoTexto(); }, 94},
      {"nulo duplo", [] { Valor().ComoDuplo(); }, 94},
      {"texto não numérico", [] { Valor("abc").ComoDuplo(); }, 13},
      {"texto vazio", [] { Valor("").ComoInteiro(); }, 13},
      {"long estoura", [] { Valor(int64_t{3000000000}).ComoLong(); }, 6},
      {"integer estoura", [] { Valor(40000).ComoInteger(); }, 6},
      {"duplo enorme", [] { Valor(1e30).ComoInteiro(); }, 6},
  };
  for (const Caso& c : casos) EXPECT_EQ(NumeroDoErro(c.f), c.erro) << c.nome;
  EXPECT_EQ(Valor().TextoOuVazio(), "");
}

TEST(Valor, IgualdadeExigeMesmoTipo) {
  EXPECT_EQ(Valor(1), Valor(int64_t{1}));
  EXPECT_NE(Valor(1), Valor(1.0));
  EXPECT_NE(Valor("a"), Valor("A"));
  EXPECT_NE(Valor::Data(1), Valor(1.0));
  EXPECT_EQ(Valor(), Valor::Nulo());
  EXPECT_TRUE(Valor::Moeda(1).EhNumero());
  EXPECT_FALSE(Valor::Data(1).EhNumero());
}

}  // namespace
