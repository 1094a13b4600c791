// converte-lote, run as a program on a sample database.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/app/ambiente.h"
#include "tests/support/ajudas.h"

namespace teste_app {
namespace {

// Rodar fills this from a finished run: `texto` mixes standard output and error output, so one
// search finds both results and messages, and `status` is the exit code.
struct Saida {
  int status = -1;
  std::string texto;
};

std::string Programa() { return teste::Programa("converte-lote"); }

class Lote : public AmbienteConverte {
 protected:
  // Runs converte-lote in `pasta` without a terminal; `argumentos` is shell text.
  Saida Rodar(const std::string& pasta, const std::string& argumentos) {
    // `argumentos` goes in unquoted so the shell splits it, which is why a value with spaces
    // carries its own quotes; the other pieces are single-quoted and must not contain an
    // apostrophe. The settings folder is under `pasta_` even when `pasta` is another folder. With
    // input from /dev/null a confirmation question gets end of file instead of blocking the test.
    const std::string comando = "cd '" + pasta + "' && CONVERTE_SENHA='" + kSenha +
                                "' XDG_CONFIG_HOME='" + pasta_.Arquivo("config") + "' '" +
                                Programa() + "' " + argumentos + " </dev/null 2>&1";
    const teste::Execucao r = teste::RodarComando(comando);
    return {r.codigo, r.saida};
  }
};

TEST_F(Lote, OpcoesResultadosESaida) {
  // Exit codes expected here: 0 for done or help, 1 for a failed job, 2 for arguments refused, 3
  // for a confirmation not given. The total adds up the counts of the items, not distinct
  // products: two marked items match product 1 and one matches product 2, so two rows give 1 + 1 +
  // 1 = 3.
  const struct {
    const char* nome;
    const char* argumentos;
    int status;
    std::vector<std::string> trechos;  // expected in the output
    bool exporta;
  } casos[] = {
      {"confirmado",
       "--sim",
       0,
       {"Itens marcados (3):", "  85171231 - 2105301 - 1 atualizado(s)",
        "  8517 - 2111000 - 1 atualizado(s)", "3 produtos foram alterados."},
       true},
      {"sem resposta", "", 3, {"Itens marcados (3):", "Operação cancelada"}, false},
      {"marcar",
       "--marcar '8517 - 2111000' --sim",
       0,
       {"Itens marcados (1):", "  8517 - 2111000 - 1 atualizado(s)", "1 produtos foram alterados."},
       true},
      {"todos", "--todos --sim", 0, {"Itens marcados (247):", "3 produtos foram alterados."}, true},
      {"fora do catálogo", "--marcar '9999 - 1234567'", 2, {"9999 - 1234567"}, false},
      {"opção desconhecida", "--depressa", 2, {"--depressa"}, false},
      {"pasta que não existe",
       "--pasta /nao/existe",
       1,
       {"converte-lote: Caminho não encontrado: '/nao/existe' (erro 76)"},
       false},
      {"desfazer sem arquivo",
       "--desfazer /nao/existe.csv",
       1,
       {"Arquivo não encontrado: '/nao/existe.csv' (erro 53)"},
       false},
      {"ajuda", "--help", 0, {"--marcar", "--cfop-industria", "--sim", "--pasta"}, false},
  };
  for (const auto& c : casos) {
    // A new folder and database for each case: a run changes the products and leaves its export
    // behind, which would spoil the counts and the `exporta` check of the next case.
    teste::PastaTemporaria pasta;
    demo::CriarBase(pasta.Arquivo("Brisvel.mdb"), kSenha,
                    {Produto("1", "Telefone", "85171231", "2105301"),
                     Produto("2", "Roteador", "85179999", "2111000")});
    const Saida saida = Rodar(pasta.Caminho(), c.argumentos);
    EXPECT_EQ(saida.status, c.status) << c.nome << "\n" << saida.texto;
    // Each piece is searched for on its own, so neither order nor repetition is checked.
    for (const std::string& trecho : c.trechos)
      EXPECT_NE(saida.texto.find(trecho), std::string::npos) << c.nome << ": " << trecho << "\n"
                                                             << saida.texto;
    // Checked both ways: a cancelled, refused or failed run must leave no export.
    EXPECT_EQ(std::filesystem::exists(pasta.Arquivo("Estoque de ST.csv")), c.exporta) << c.nome;
  }
}

TEST_F(Lote, PastaEOpcaoDeIndustria) {
  CriarBase({Produto("1", "Telefone", "85171231", "2105301")});
  // Started from "/", so the database can only be found through --pasta.
  const Saida saida = Rodar("/", "--pasta '" + pasta_.Caminho() + "' --cfop-industria --sim");
  ASSERT_EQ(saida.status, 0) << saida.texto;
  dao::DatabasePtr bd = AbrirBase();
  dao::RecordsetPtr rs =
      bd->OpenRecordset("SELECT CfopVendaNoEstado FROM TABELA_PRO", dao::dbOpenSnapshot);
  // Without --cfop-industria the same field would become 5.102.
  EXPECT_EQ((*rs)["CfopVendaNoEstado"].ComoTexto(), "5.101");
  rs->Close();
  bd->Close();
}

TEST_F(Lote, FalhaDaExecucaoSaiComUmEMostraAMensagem) {
  CriarBase({Produto("1", "Telefone", "85171231", "2105301")});
  // A folder already holding the export's name makes the file impossible to create, whatever the
  // user's permissions.
  std::filesystem::create_directory(pasta_.Arquivo("Estoque de ST.csv"));
  const Saida saida = Rodar(pasta_.Caminho(), "--sim");
  EXPECT_EQ(saida.status, 1) << saida.texto;
  EXPECT_NE(saida.texto.find(
                "Ocorreu o erro 75 - Erro de acesso ao caminho/arquivo\nConverte.cmdLimpaDB_Click\n"
                "Arquivo: '" +
                pasta_.Arquivo("Estoque de ST.csv") + "'"),
            std::string::npos)
      << saida.texto;
}

}  // namespace
}  // namespace teste_app
