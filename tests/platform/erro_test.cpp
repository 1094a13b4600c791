#include "platform/erro.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/plataforma.h"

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

// The file errors of our own routines carry the path they are about, apart
// from the classic text (which the window's messages show as it is), and a
// terminal's report puts it after the description.
TEST(Erro, FalhasDeArquivoGuardamOCaminho) {
  const auto capturar = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const plataforma::Erro& e) {
      return e;
    }
    return plataforma::Erro(0, "");
  };
  const plataforma::Erro pasta =
      capturar([] { plataforma::Atual().MudarPasta("/nao/existe/pasta"); });
  EXPECT_EQ(pasta.Numero, plataforma::kCaminhoNaoEncontrado);
  EXPECT_EQ(pasta.Descricao, "Caminho não encontrado");
  EXPECT_EQ(plataforma::DescricaoComCaminho(pasta), "Caminho não encontrado: '/nao/existe/pasta'");

  const plataforma::Erro copia = capturar(
      [] { plataforma::Atual().CopiarArquivo("/nao/existe/origem.mdb", "/tmp/destino.mdb"); });
  EXPECT_EQ(copia.Numero, plataforma::kArquivoNaoEncontrado);
  EXPECT_EQ(plataforma::DescricaoComCaminho(copia),
            "Arquivo não encontrado: '/nao/existe/origem.mdb'");

  // A description that names the path already is left as it is.
  plataforma::Erro cheio(plataforma::kDiscoCheio, "Disco cheio: '/x/y.csv'");
  cheio.Caminho = "/x/y.csv";
  EXPECT_EQ(plataforma::DescricaoComCaminho(cheio), "Disco cheio: '/x/y.csv'");
  EXPECT_EQ(plataforma::DescricaoComCaminho(plataforma::Erro(5, "Chamada inválida")),
            "Chamada inválida");
}
