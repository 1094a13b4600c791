/*
 * Checks the text functions on UTF-8 strings: change of case, trimming, cutting and searching, and
 * conversion to and from Windows-1252. Lengths and positions count characters, not bytes, and
 * positions start at 1, with 0 for not found. Malformed bytes are part of the tables, because a
 * change of case has to keep them while Windows-1252 output replaces them with a question mark.
 */
#include "platform/texto.h"

#include <gtest/gtest.h>

#include "platform/erro.h"

namespace {

// Minusculas starts from the uppercase column, so each row goes there and back. ß, ÷ and × stay as
// they are, while ÿ has its capital outside Latin-1.
TEST(Texto, CaixaComAcentos) {
  struct {
    const char* entrada;
    const char* maiusculas;
    const char* minusculas;
  } casos[] = {
      {"ação", "AÇÃO", "ação"},
      {"Código É ótimo", "CÓDIGO É ÓTIMO", "código é ótimo"},
      {"ÿ ß ÷ ×", "Ÿ ß ÷ ×", "ÿ ß ÷ ×"},
      {"łódź", "ŁÓDŹ", "łódź"},
      {"abc123", "ABC123", "abc123"},
      {"", "", ""},
      {"a\xff"
       "b",
       "A\xff"
       "B",
       "a\xff"
       "b"},  // a stray byte passes through untouched
  };
  for (const auto& c : casos) {
    EXPECT_EQ(texto::Maiusculas(c.entrada), c.maiusculas) << c.entrada;
    EXPECT_EQ(texto::Minusculas(c.maiusculas), c.minusculas) << c.entrada;
  }
  EXPECT_TRUE(texto::IguaisSemCaixa("Situação", "SITUAÇÃO"));
  EXPECT_FALSE(texto::IguaisSemCaixa("Situacao", "SITUAÇÃO"));
}

// Only the space is trimmed: the tab stops the cut and keeps the space before it.
TEST(Texto, AparaSoEspacos) {
  EXPECT_EQ(texto::Aparar("  ação \t "), "ação \t");
  EXPECT_EQ(texto::ApararEsquerda("  a b  "), "a b  ");
  EXPECT_EQ(texto::ApararDireita("  a b  "), "  a b");
  EXPECT_EQ(texto::Aparar("    "), "");
}

// A length past the end is cut to the text and a start past the end gives nothing, but a negative
// length or a start of 0 raises.
TEST(Texto, CortesPorCaractere) {
  const std::string s = "Ação Única";  // 10 characters, 13 bytes
  EXPECT_EQ(texto::Tamanho(s), 10);
  EXPECT_EQ(texto::Esquerda(s, 3), "Açã");
  EXPECT_EQ(texto::Esquerda(s, 50), s);
  EXPECT_EQ(texto::Esquerda(s, 0), "");
  EXPECT_EQ(texto::Direita(s, 5), "Única");
  EXPECT_EQ(texto::Direita(s, 50), s);
  EXPECT_EQ(texto::Meio(s, 3, 2), "ão");
  EXPECT_EQ(texto::Meio(s, 6), "Única");
  EXPECT_EQ(texto::Meio(s, 11), "");
  EXPECT_THROW(texto::Esquerda(s, -1), plataforma::Erro);
  EXPECT_THROW(texto::Meio(s, 0), plataforma::Erro);
}

// In "çç - x" the match is at character 3, although it is byte 5. An empty search text is found at
// the start position itself.
TEST(Texto, Posicao) {
  struct {
    const char* s;
    const char* procurado;
    int64_t inicio;
    int64_t esperado;
  } casos[] = {
      {"NCM - CEST", " - ", 1, 4}, {"çç - x", " - ", 1, 3}, {"ação ação", "ação", 2, 6},
      {"abc", "d", 1, 0},          {"abc", "", 2, 2},       {"", "a", 1, 0},
      {"abc", "a", 4, 0},          {"aBc", "b", 1, 0},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(texto::Posicao(c.s, c.procurado, c.inicio), c.esperado)
        << c.s << " / " << c.procurado << " @" << c.inicio;
  }
  EXPECT_EQ(texto::Substituir("a;b;;c", ";", "\r\n"), "a\r\nb\r\n\r\nc");
}

// The rows sit on both sides of each change in encoded length, such as 0x7FF and 0x800.
TEST(Texto, AcrescentarUtf8NosQuatroTamanhos) {
  struct {
    char32_t c;
    const char* esperado;
  } casos[] = {
      {U'A', "A"},
      {0x7F, "\x7F"},
      {0xE7, "ç"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x20AC, "€"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : casos) {
    std::string saida = "x";
    texto::AcrescentarUtf8(c.c, saida);
    EXPECT_EQ(saida, std::string("x") + c.esperado) << static_cast<uint32_t>(c.c);
  }
}

TEST(Texto, Windows1252) {
  struct {
    const char* utf8;
    const char* cp1252;
  } casos[] = {
      {"Código",
       "C\xf3"
       "digo"},
      {"AÇÃO", "A\xc7\xc3O"},
      {"€ – “x”", "\x80 \x96 \x93x\x94"},
      {"Š Ÿ", "\x8a \x9f"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(texto::ParaWindows1252(c.utf8), c.cp1252) << c.utf8;
    EXPECT_EQ(texto::DeWindows1252(c.cp1252), c.utf8) << c.utf8;
  }
  // Without a code, or not UTF-8: "?" for each character or stray byte.
  const struct {
    const char* utf8;
    const char* cp1252;
  } perdidos[] = {{"中x", "?x"}, {"a\xff\xc3", "a??"}, {"\xe2\x82z", "??z"}, {"\xc2\x81", "?"}};
  // A sequence cut short gives one mark per byte, so E2 82 before z becomes two; C2 81 is one
  // whole character without a code and gives one.
  for (const auto& c : perdidos) EXPECT_EQ(texto::ParaWindows1252(c.utf8), c.cp1252) << c.utf8;
  std::string saida = "x;";
  texto::AcrescentarWindows1252("ab Código 中", saida);
  EXPECT_EQ(saida,
            "x;ab C\xf3"
            "digo ?");
}

}  // namespace
