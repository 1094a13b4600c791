// converte-lote's command line, read without running anything.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/lote/opcoes.h"

namespace {

using lote::LerOpcoes;
using lote::Opcoes;

TEST(LoteOpcoes, ArgumentosValidosDaoAsOpcoes) {
  // Each case: what differs from the options of no arguments.
  const struct {
    const char* nome;
    std::vector<std::string> argumentos;
    void (*esperadas)(Opcoes&);
  } casos[] = {
      {"nenhum", {}, [](Opcoes&) {}},
      {"todas as chaves",
       {"--todos", "--cfop-industria", "--sim", "--previa", "--sem-copia", "--exportar-lista"},
       [](Opcoes& o) {
         o.todos = o.industria = o.sim = o.previa = o.semCopia = o.exportarLista = true;
       }},
      // Each --marcar is kept, repeats and the empty text too: the survey's
      // list decides what they name.
      {"marcar repetido",
       {"--marcar", "8517 - 2111000", "--marcar", "", "--marcar", "8517 - 2111000"},
       [](Opcoes& o) {
         o.marcar = {"8517 - 2111000", "", "8517 - 2111000"};
       }},
      // A value is taken as it is, even when it looks like an option.
      {"valor que parece opção", {"--pasta", "--sim"}, [](Opcoes& o) { o.pasta = "--sim"; }},
      {"pasta vazia é a atual", {"--pasta", ""}, [](Opcoes&) {}},
      {"a última pasta vale", {"--pasta", "a", "--pasta", "b"}, [](Opcoes& o) { o.pasta = "b"; }},
      {"desfazer com pasta e sem cópia",
       {"--desfazer", "valores.csv", "--pasta", "p", "--sem-copia", "--sim"},
       [](Opcoes& o) {
         o.pasta = "p";
         o.sim = o.semCopia = true;
         o.desfazer = "valores.csv";
       }},
      {"lista",
       {"--lista", "l.txt", "--exportar-lista"},
       [](Opcoes& o) {
         o.lista = "l.txt";
         o.exportarLista = true;
       }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    const lote::LeituraOpcoes r = LerOpcoes(c.argumentos);
    ASSERT_TRUE(r.opcoes) << r.erro;
    EXPECT_EQ(r.erro, "");
    const Opcoes& o = *r.opcoes;
    Opcoes esperadas;
    c.esperadas(esperadas);
    EXPECT_EQ(o.ajuda, esperadas.ajuda);
    EXPECT_EQ(o.pasta, esperadas.pasta);
    EXPECT_EQ(o.marcar, esperadas.marcar);
    EXPECT_EQ(o.todos, esperadas.todos);
    EXPECT_EQ(o.industria, esperadas.industria);
    EXPECT_EQ(o.sim, esperadas.sim);
    EXPECT_EQ(o.previa, esperadas.previa);
    EXPECT_EQ(o.semCopia, esperadas.semCopia);
    EXPECT_EQ(o.desfazer, esperadas.desfazer);
    EXPECT_EQ(o.lista, esperadas.lista);
    EXPECT_EQ(o.exportarLista, esperadas.exportarLista);
  }
}

TEST(LoteOpcoes, ErrosDeUsoDizemOQueFalhou) {
  const struct {
    std::vector<std::string> argumentos;
    const char* erro;
  } casos[] = {
      {{"--depressa"}, "opção desconhecida: --depressa"},
      {{"--sim", "-x"}, "opção desconhecida: -x"},
      {{"sim"}, "opção desconhecida: sim"},
      {{""}, "opção desconhecida: "},
      // Options are whole words: no "=" form, no abbreviations.
      {{"--pasta=x"}, "opção desconhecida: --pasta=x"},
      {{"--tod"}, "opção desconhecida: --tod"},
      {{"--pasta"}, "falta o valor de --pasta"},
      {{"--sim", "--marcar"}, "falta o valor de --marcar"},
      {{"--lista", ""}, "falta o valor de --lista"},
      {{"--desfazer", ""}, "falta o valor de --desfazer"},
      {{"--desfazer"}, "falta o valor de --desfazer"},
      {{"--todos", "--marcar", "8517 - 2111000"}, "use --todos ou --marcar, não ambos"},
      {{"--marcar", "8517 - 2111000", "--todos"}, "use --todos ou --marcar, não ambos"},
      {{"--desfazer", "v.csv", "--previa"},
       "--desfazer não se combina com --previa, --todos, --marcar ou --cfop-industria"},
      {{"--cfop-industria", "--desfazer", "v.csv"},
       "--desfazer não se combina com --previa, --todos, --marcar ou --cfop-industria"},
      {{"--desfazer", "v.csv", "--marcar", "x"},
       "--desfazer não se combina com --previa, --todos, --marcar ou --cfop-industria"},
      // Both conflicts: the first rule is the one told.
      {{"--desfazer", "v.csv", "--todos", "--marcar", "x"}, "use --todos ou --marcar, não ambos"},
      // The first argument not understood stops the reading.
      {{"--depressa", "--pasta"}, "opção desconhecida: --depressa"},
  };
  for (const auto& c : casos) {
    const lote::LeituraOpcoes r = LerOpcoes(c.argumentos);
    EXPECT_FALSE(r.opcoes) << c.erro;
    EXPECT_EQ(r.erro, c.erro);
  }
}

TEST(LoteOpcoes, AjudaEncerraALeituraOndeAparece) {
  for (const std::vector<std::string>& argumentos : std::vector<std::vector<std::string>>{
           {"--help"},
           {"-h"},
           {"--sim", "--help"},
           {"--help", "--depressa"},
           {"--todos", "--marcar", "x", "--help"},
           {"--help", "--pasta"},
       }) {
    const lote::LeituraOpcoes r = LerOpcoes(argumentos);
    ASSERT_TRUE(r.opcoes) << r.erro;
    EXPECT_TRUE(r.opcoes->ajuda);
    // Nothing else read is handed on with the help.
    EXPECT_FALSE(r.opcoes->sim);
    EXPECT_TRUE(r.opcoes->marcar.empty());
  }
  // What comes before --help is read first: an unknown option wins.
  EXPECT_EQ(LerOpcoes({"--depressa", "--help"}).erro, "opção desconhecida: --depressa");
  // --help as the value of an option is that value.
  const lote::LeituraOpcoes valor = LerOpcoes({"--pasta", "--help"});
  ASSERT_TRUE(valor.opcoes);
  EXPECT_FALSE(valor.opcoes->ajuda);
  EXPECT_EQ(valor.opcoes->pasta, "--help");
}

}  // namespace
