/*
 * Checks a table of runtime error numbers against their default Portuguese texts, which must match
 * byte for byte, accents included; a failing row prints its number.
 */
#include "platform/erro.h"

#include <gtest/gtest.h>

TEST(Erro, TextosPadrao) {
  struct {
    int32_t numero;
    const char* texto;
  } casos[] = {{6, "Estouro"},
               {13, "Tipos incompatíveis"},
               {53, "Arquivo não encontrado"},
               {70, "Permissão negada"},
               {75, "Erro de acesso ao caminho/arquivo"},
               {91, "Variável de objeto ou variável de bloco With não definida"},
               {94, "Uso inválido de Null"}};
  for (const auto& c : casos) EXPECT_EQ(plataforma::TextoErroPadrao(c.numero), c.texto) << c.numero;
}
