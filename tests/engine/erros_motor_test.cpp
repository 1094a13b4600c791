// The engine's error table: texts filled in by place, paths kept whole, and
// the raises that take their text from it.
#include "engine/erros_motor.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/dao.h"
#include "tests/support/pasta_temporaria.h"

namespace {

TEST(TabelaErrosMotor, TextosComSeusLugaresPreenchidos) {
  const std::string caminho = "/home/usuário/Área de Trabalho/Brisvel Matriz/Brisvel.mdb";
  const struct {
    int32_t numero;
    std::vector<std::string> argumentos;
    std::string detalhe;
    std::string esperado;
  } casos[] = {
      {dao::kErroTabelaJaExiste, {"TABELA_PRO"}, "", "A tabela 'TABELA_PRO' já existe."},
      {dao::kErroCampoNaoExiste,
       {"NCM", "TABELA_PRO"},
       "",
       "Não há campo chamado 'NCM' na tabela 'TABELA_PRO'."},
      // An argument that looks like a place stays as it is.
      {dao::kErroCampoNaoExiste, {"{2}", "T"}, "", "Não há campo chamado '{2}' na tabela 'T'."},
      {dao::kErroArquivoNaoEncontrado,
       {caminho},
       "",
       "Não foi possível encontrar o arquivo '" + caminho + "'."},
      {dao::kErroSintaxeCriacao,
       {"CREATE INDEX"},
       "",
       "Erro de sintaxe na instrução CREATE INDEX."},
      {dao::kErroODBC,
       {},
       "A tabela vinculada 'X' não está vinculada a uma fonte de dados ODBC.",
       "Falha na chamada ODBC. A tabela vinculada 'X' não está vinculada a uma fonte de dados "
       "ODBC."},
      {dao::kErroSemRegistroAtual, {}, "", "Não há registro atual."},
      {9999, {}, "", "Erro 9999 do mecanismo de banco de dados."},
  };
  for (const auto& c : casos) {
    std::string texto;
    switch (c.argumentos.size()) {
      case 0:
        texto = dao::DescricaoErroMotor(c.numero, {}, c.detalhe);
        break;
      case 1:
        texto = dao::DescricaoErroMotor(c.numero, {c.argumentos[0]}, c.detalhe);
        break;
      default:
        texto = dao::DescricaoErroMotor(c.numero, {c.argumentos[0], c.argumentos[1]}, c.detalhe);
    }
    EXPECT_EQ(texto, c.esperado) << c.numero;
    EXPECT_EQ(texto.find_first_of("\r\n"), std::string::npos) << c.numero;
  }
  EXPECT_TRUE(dao::ErroMotorConhecido(dao::kErroNaoEhIndice));
  EXPECT_FALSE(dao::ErroMotorConhecido(9999));
}

// A raise of the engine fills its error list with the table's text.
TEST(TabelaErrosMotor, OMotorLevantaOTextoDaTabela) {
  teste::PastaTemporaria pasta;
  std::filesystem::create_directory(pasta.Arquivo("pasta com espaço"));
  const std::string falta = pasta.Arquivo("pasta com espaço/Falta.mdb");
  try {
    dao::DBEngine().OpenDatabase(falta, 0, 0, ";pwd=x");
    FAIL() << "opened a missing file";
  } catch (const plataforma::Erro& e) {
    EXPECT_EQ(e.Numero, dao::kErroArquivoNaoEncontrado);
    EXPECT_EQ(e.Descricao, dao::DescricaoErroMotor(dao::kErroArquivoNaoEncontrado, {falta}));
    ASSERT_EQ(dao::DBEngine().Errors().size(), 1u);
    EXPECT_EQ(dao::DBEngine().Errors()[0].Description, e.Descricao);
  }
}

}  // namespace
