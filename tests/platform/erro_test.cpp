#include "platform/erro.h"

#include <gtest/gtest.h>

TEST(Erro, TextosPadrao) {
  struct {
    int32_t numero;
    const char* texto;
  } casos[] = {{6, "Overflow"},
               {13, "Type mismatch"},
               {53, "File not found"},
               {70, "Permission denied"},
               {75, "Path/File access error"},
               {91, "Object variable or With block variable not set"},
               {94, "Invalid use of Null"}};
  for (const auto& c : casos) EXPECT_EQ(plataforma::TextoErroPadrao(c.numero), c.texto) << c.numero;
}
