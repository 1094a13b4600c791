// The command line every program shares: --version, --help, and one way of
// saying that an option is wrong; the window's own, before any display.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/ajudas.h"
#include "tests/support/pasta_temporaria.h"

namespace teste_app {
namespace {

// Starts the built programs as separate processes and compares their exit code, output and error
// text with fixed Portuguese wording. RodarPrograma runs one in a fresh temporary folder, passing
// the display variables apart from those a test adds, and the tests read codigo, saida and erros
// from the result. The window program converte is checked only where it was built, so the tests
// also run without it. Usage errors share exit code 2 and a closing line that points to --help.
teste::Execucao RodarPrograma(
    const std::string& programa, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& ambiente = {}) {
  teste::PastaTemporaria pasta;
  return teste::Rodar(teste::Programa(programa), args, pasta.Caminho(), nullptr,
                      {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}, ambiente);
}

std::vector<std::string> Programas() {
  std::vector<std::string> programas = {"converte-lote", "dbshell", "criar-base-demo"};
  // The other three are listed unconditionally, so a build that lacks one of them fails the tests
  // instead of passing unnoticed.
  if (std::filesystem::exists(teste::Programa("converte"))) programas.push_back("converte");
  return programas;
}

TEST(LinhaDeComando, VersaoAjudaEOpcaoErradaIguaisEmTodosOsProgramas) {
  for (const std::string& p : Programas()) {
    const teste::Execucao versao = RodarPrograma(p, {"--version"});
    EXPECT_EQ(versao.codigo, 0) << p;
    EXPECT_TRUE(versao.saida.starts_with(p + " (Converte) ")) << p << ": " << versao.saida;
    EXPECT_TRUE(versao.saida.ends_with("\n")) << p;
    // The first newline must also be the last character, so the version is exactly one line. With
    // empty output both sides would equal npos; the checks above catch that case.
    EXPECT_EQ(versao.saida.find('\n'), versao.saida.size() - 1) << p << ": " << versao.saida;

    const teste::Execucao ajuda = RodarPrograma(p, {"--help"});
    EXPECT_EQ(ajuda.codigo, 0) << p;
    EXPECT_TRUE(ajuda.saida.starts_with("Uso: " + p + " [")) << p << ": " << ajuda.saida;
    EXPECT_NE(ajuda.saida.find("--version"), std::string::npos) << p;
    EXPECT_EQ(ajuda.erros, "") << p;

    const teste::Execucao errada = RodarPrograma(p, {"--depressa"});
    EXPECT_EQ(errada.codigo, 2) << p;
    EXPECT_EQ(errada.saida, "") << p;
    EXPECT_EQ(errada.erros,
              p + ": opção desconhecida: --depressa\nUse --help para ver as opções.\n")
        << p;
  }
}

TEST(LinhaDeComando, OpcaoSemValorEValorInvalido) {
  const struct {
    std::string programa;
    std::vector<std::string> args;
    // Only the first line of the error text, since the loop appends the --help line. An empty
    // value, as in --lista "", counts as a missing one.
    std::string erro;
  } casos[] = {
      {"converte-lote", {"--pasta"}, "converte-lote: falta o valor de --pasta\n"},
      {"criar-base-demo", {"--produtos"}, "criar-base-demo: falta o valor de --produtos\n"},
      {"criar-base-demo",
       {"--produtos", "dois"},
       "criar-base-demo: quantidade de produtos inválida: dois\n"},
      {"dbshell", {"--senha-env"}, "dbshell: a opção --senha-env pede um valor\n"},
      {"converte", {"--pasta"}, "converte: falta o valor de --pasta\n"},
      {"converte", {"--lista", ""}, "converte: falta o valor de --lista\n"},
  };
  for (const auto& c : casos) {
    if (!std::filesystem::exists(teste::Programa(c.programa))) continue;
    const teste::Execucao r = RodarPrograma(c.programa, c.args);
    EXPECT_EQ(r.codigo, 2) << c.programa;
    EXPECT_EQ(r.erros, c.erro + "Use --help para ver as opções.\n") << c.programa;
  }
}

// Without a display Qt would abort in English; the window says why in
// Portuguese and exits with 2, also when DISPLAY names a display that is not
// there.
TEST(LinhaDeComando, JanelaSemTelaDizPorQueESaiComDois) {
  if (!std::filesystem::exists(teste::Programa("converte")))
    GTEST_SKIP() << "a janela não foi construída (sem Qt 6)";
  // Two rounds: no display variable added, then DISPLAY=:987.
  for (const auto& ambiente :
       std::vector<std::vector<std::pair<std::string, std::string>>>{{}, {{"DISPLAY", ":987"}}}) {
    const teste::Execucao r = RodarPrograma("converte", {}, ambiente);
    EXPECT_EQ(r.codigo, 2) << r.erros;
    EXPECT_TRUE(r.erros.starts_with("converte: não há tela onde abrir a janela")) << r.erros;
    EXPECT_NE(r.erros.find("converte-lote"), std::string::npos) << r.erros;
    // Qt logs its platform plugin errors under qt.qpa, so finding none means the user sees only
    // the program's own message.
    EXPECT_EQ(r.erros.find("qt.qpa"), std::string::npos) << r.erros;
  }
}

}  // namespace
}  // namespace teste_app
