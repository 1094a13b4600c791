// The password settings: environment first, then the owner-only settings file.
#include "data/configuracao.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/erro.h"
#include "tests/support/pasta_temporaria.h"
#include "tests/support/roteirizada.h"

namespace {

// Checks how passwords and the number of copies are resolved from environment variables and a
// settings file. The fixture points XDG_CONFIG_HOME at a temporary folder through the scripted
// `ambiente` map, so the settings file is looked up there. Tests fill that file through
// GravarSenhas or put raw text in it with EscreverArquivo, then check what the readers return or
// the text of the Erro they throw.
class Configuracao : public ::testing::Test {
 protected:
  Configuracao() {
    p.ambiente["XDG_CONFIG_HOME"] = pasta.Caminho();
    // An empty variable counts as not set: later tests expect the file's values while these are
    // empty.
    for (const char* nome :
         {"CONVERTE_SENHA", "CONVERTE_SENHA_ANTIGA_1", "CONVERTE_SENHA_ANTIGA_2"})
      p.ambiente[nome] = "";
  }

  // The explicit chmod is needed because the mode of a newly created file depends on the umask.
  void EscreverArquivo(const std::string& conteudo, mode_t modo) {
    std::filesystem::create_directories(pasta.Arquivo("converte"));
    // The stream has a block of its own so that the text is flushed and the file closed before the
    // mode changes and the settings are read.
    const std::string caminho = configuracao::ArquivoSenhas();
    { std::ofstream(caminho, std::ios::binary) << conteudo; }
    ::chmod(caminho.c_str(), modo);
  }

  teste::PastaTemporaria pasta;
  plataforma::RoteiroInstalado p;
};

TEST_F(Configuracao, GravarELerDeVolta) {
  configuracao::GravarSenhas("atual com espaço", "antigaum", "antigadois");
  struct stat st {};
  ASSERT_EQ(::stat(configuracao::ArquivoSenhas().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(configuracao::ArquivoSenhas(), pasta.Arquivo("converte/senhas.conf"));
  EXPECT_EQ(configuracao::SenhaAtual(), "atual com espaço");
  // Old passwords come back as ";pwd=" fragments in slot order, while the current one comes back
  // bare.
  EXPECT_EQ(configuracao::SenhasAntigas(),
            (std::vector<std::string>{";pwd=antigaum", ";pwd=antigadois"}));

  configuracao::GravarSenhas("nova");  // replaces the whole file
  EXPECT_EQ(configuracao::SenhaAtual(), "nova");
  EXPECT_TRUE(configuracao::SenhasAntigas().empty());
}

TEST_F(Configuracao, AmbientePrevaleceSobreOArquivo) {
  EscreverArquivo(
      "# comentario\n\n senha = doarquivo\r\nsenha_antiga_1=velha1\nsenha_antiga_2=velha2\n", 0600);
  EXPECT_EQ(configuracao::SenhaAtual(), " doarquivo");  // the value as it stands
  p.ambiente["CONVERTE_SENHA"] = "doambiente";
  // Precedence is decided per variable: slot 2 comes from the environment while slot 1 still comes
  // from the file.
  p.ambiente["CONVERTE_SENHA_ANTIGA_2"] = "outra2";
  EXPECT_EQ(configuracao::SenhaAtual(), "doambiente");
  EXPECT_EQ(configuracao::SenhasAntigas(),
            (std::vector<std::string>{";pwd=velha1", ";pwd=outra2"}));
}

TEST_F(Configuracao, SemSenhaConfigurada) {
  EXPECT_FALSE(configuracao::SenhaConfigurada());
  try {
    configuracao::SenhaAtual();
    ADD_FAILURE() << "deveria falhar";
  } catch (const plataforma::Erro& e) {
    EXPECT_NE(e.Descricao.find("CONVERTE_SENHA"), std::string::npos) << e.Descricao;
  }
  EXPECT_TRUE(configuracao::SenhasAntigas().empty());
}

TEST_F(Configuracao, ArquivoRecusado) {
  // Mode 0620 lets the group write but not read, so a check of the read bits alone would miss it.
  struct {
    const char* nome;
    const char* conteudo;
    mode_t modo;
    const char* trecho;  // part of the message
  } casos[] = {
      {"legivel pelo grupo", "senha=segredo1\n", 0640, "outros usuários"},
      {"legivel por todos", "senha=segredo1\n", 0644, "outros usuários"},
      {"gravavel pelo grupo", "senha=segredo1\n", 0620, "outros usuários"},
      {"linha sem igual", "senha=segredo1\nsegredo2\n", 0600, "linha 2"},
  };
  for (const auto& c : casos) {
    EscreverArquivo(c.conteudo, c.modo);
    try {
      configuracao::SenhaAtual();
      ADD_FAILURE() << c.nome << ": deveria recusar";
    } catch (const plataforma::Erro& e) {
      EXPECT_NE(e.Descricao.find(c.trecho), std::string::npos) << c.nome << ": " << e.Descricao;
      // In the last case the malformed line is itself "segredo2", so a message quoting it would
      // reveal a password.
      EXPECT_EQ(e.Descricao.find("segredo"), std::string::npos) << c.nome << ": senha na mensagem";
    }
  }
}

// A number of copies that cannot be read is refused saying where it was
// written: the line of the settings file, or the environment variable.
TEST_F(Configuracao, ManterCopiasIlegivelDizALinha) {
  EscreverArquivo("senha=segredo1\n# quantas copias\nmanter_copias=dois\n", 0600);
  const auto mensagem = [] {
    try {
      configuracao::ManterCopias();
    } catch (const plataforma::Erro& e) {
      return e.Descricao;
    }
    return std::string("(aceito)");
  };
  EXPECT_EQ(mensagem(), "O valor \"dois\" de manter_copias (linha 3 do arquivo " +
                            configuracao::ArquivoSenhas() +
                            ") não é um número inteiro de 0 a 100000.");
  p.ambiente["CONVERTE_MANTER_COPIAS"] = "-1";
  EXPECT_EQ(mensagem(),
            "O valor \"-1\" de manter_copias (CONVERTE_MANTER_COPIAS) não é um número inteiro de "
            "0 a 100000.");
  p.ambiente["CONVERTE_MANTER_COPIAS"] = "";
  // Spaces around the number are accepted, and a file without a `senha` line is enough here.
  EscreverArquivo("manter_copias= 7 \n", 0600);
  EXPECT_EQ(configuracao::ManterCopias(), 7);
}

}  // namespace
