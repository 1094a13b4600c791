// Secrets in memory: the process out of dumps while one lives, unless the
// setting asks for core dumps, and texts wiped in place.
#include "platform/segredo.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <cstdlib>
#include <cstring>

namespace {

int Despejavel() { return prctl(PR_GET_DUMPABLE, 0, 0, 0, 0); }

TEST(Segredo, ProcessoForaDeDespejosEnquantoVive) {
  ::unsetenv("CONVERTE_PERMITIR_CORE");
  ASSERT_EQ(Despejavel(), 1);
  {
    plataforma::Segredo a("senha de teste");
    EXPECT_EQ(a.Ver(), "senha de teste");
    EXPECT_EQ(Despejavel(), 0);
    plataforma::Segredo b = std::move(a);
    EXPECT_TRUE(a.Vazio());
    {
      plataforma::SemDespejo outro;
      EXPECT_EQ(Despejavel(), 0);
    }
    EXPECT_EQ(Despejavel(), 0) << "b still lives";
  }
  EXPECT_EQ(plataforma::SegredosVivos(), 0);
  EXPECT_EQ(Despejavel(), 1);

  ::setenv("CONVERTE_PERMITIR_CORE", "1", 1);
  {
    plataforma::Segredo c("outra");
    EXPECT_EQ(Despejavel(), 1);
  }
  ::unsetenv("CONVERTE_PERMITIR_CORE");
}

// Apagar overwrites the bytes where they are, in a short text's inline
// buffer as in a long one's heap block; a TextoSensivel does it when it goes
// or is given another value.
TEST(Segredo, TextosApagadosNoLugar) {
  for (const char* valor : {"curta", "uma senha longa demais para o buffer interno"}) {
    std::string s = valor;
    const char* dados = s.data();
    const size_t n = s.size();
    plataforma::Apagar(s);
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(std::memchr(dados, valor[1], n), nullptr) << valor;
  }
  alignas(plataforma::TextoSensivel) unsigned char lugar[sizeof(plataforma::TextoSensivel)];
  auto* t = new (lugar) plataforma::TextoSensivel("PWD=curta");
  const char* dados = t->data();
  *t = std::string("x");
  EXPECT_EQ(std::memcmp(dados, "x\0", 2), 0) << "the old value overwritten";
  const char* interno = t->data();  // the inline buffer, inside `lugar`
  t->~TextoSensivel();
  EXPECT_EQ(interno[0], '\0');
}

}  // namespace
