// A database the user may read but not write: converte-lote surveys and
// previews it, and refuses the run and the undo saying which folder or file
// it cannot write, with the database untouched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/app/ambiente.h"
#include "tests/support/ajudas.h"

namespace teste_app {
namespace {

// Runs the real converte-lote program against a database it can read but not write. SetUp picks
// the user it runs as and makes the base, TirarGravacao takes the write permission away, Rodar
// starts the program in that folder, and TearDown gives the permission back.
class SomenteLeitura : public AmbienteConverte {
 protected:
  void SetUp() override {
    AmbienteConverte::SetUp();
    // root writes anywhere: as root the program runs as nobody.
    if (::geteuid() == 0) {
      // Permission bits do not stop root, so without setpriv to change user the refusals could not
      // be provoked and the test is skipped.
      if (teste::RodarComando("command -v setpriv >/dev/null").codigo != 0)
        GTEST_SKIP() << "sem setpriv, o programa não pode rodar como outro usuário";
      prefixo_ = "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
      // The test -x runs as nobody too, so it also fails when a folder on the way to the program
      // is closed to that user.
      if (teste::RodarComando(prefixo_ + "test -x '" + teste::Programa("converte-lote") + "'")
              .codigo != 0)
        GTEST_SKIP() << "o usuário nobody não chega ao programa construído";
    }
    CriarBase({Produto("1", "Telefone", "85171231", "2105301"),
               Produto("2", "Roteador", "85179999", "2111000")});
    ::chmod(pasta_.Caminho().c_str(), 0755);
  }

  teste::Execucao Rodar(const std::string& argumentos) {
    return teste::RodarComando("cd '" + pasta_.Caminho() + "' && " + prefixo_ +
                               "env CONVERTE_SENHA='" + kSenha + "' HOME=/nonexistent '" +
                               teste::Programa("converte-lote") + "' " + argumentos +
                               " </dev/null 2>&1");
  }

  // The database is read-only for the program: its folder (`pasta`) or only
  // the file.
  void TirarGravacao(bool pasta) {
    // As root the files belong to root and nobody falls under the "other" bits: 0644 is already
    // read-only for it, and 0777 leaves the folder writable, so that only the file refuses. As an
    // ordinary user, who owns the file, the file itself needs 0444.
    const bool root = ::geteuid() == 0;
    ::chmod(pasta_.Arquivo("Brisvel.mdb").c_str(), pasta || root ? 0644 : 0444);
    ::chmod(pasta_.Caminho().c_str(), pasta ? 0555 : (root ? 0777 : 0755));
  }

  void TearDown() override {
    ::chmod(pasta_.Caminho().c_str(), 0755);
    // The write bit is back by now; without it an ordinary user could not delete anything inside
    // the folder.
    AmbienteConverte::TearDown();
  }

  std::string prefixo_;
};

TEST_F(SomenteLeitura, PreviaFuncionaEAExecucaoDizOQueNaoPodeSerGravado) {
  for (const bool pasta : {true, false}) {
    // Sets the modes of both file and folder on each pass, so nothing of the folder case is left
    // in the file case.
    TirarGravacao(pasta);
    const std::string alvo = pasta ? "A pasta \"" + pasta_.Caminho() + "\""
                                   : "O arquivo \"" + pasta_.Arquivo("Brisvel.mdb") + "\"";
    const std::string recusa = alvo +
                               " não permite gravação por este usuário: o banco de dados "
                               "foi aberto só para leitura e nenhum produto foi alterado.";

    const teste::Execucao previa = Rodar("--previa");
    EXPECT_EQ(previa.codigo, 0) << previa.saida;
    EXPECT_NE(previa.saida.find("Total: 3 produto(s) seriam alterados."), std::string::npos)
        << previa.saida;

    // x.csv is not made here: the undo has to give the same refusal as the run even with no such
    // file to read.
    for (const std::string& argumentos : {std::string("--sim"), std::string("--desfazer x.csv")}) {
      const teste::Execucao r = Rodar(argumentos);
      EXPECT_EQ(r.codigo, 1) << argumentos << "\n" << r.saida;
      EXPECT_NE(r.saida.find(recusa), std::string::npos) << argumentos << "\n" << r.saida;
      // A file that cannot be written must not be reported as one held by another user.
      EXPECT_EQ(r.saida.find("exclusiva por outro usuário"), std::string::npos) << r.saida;
    }
    EXPECT_FALSE(std::filesystem::exists(pasta_.Arquivo("Estoque de ST.csv")));
    ::chmod(pasta_.Caminho().c_str(), 0755);
    dao::DatabasePtr bd = AbrirBase();
    dao::RecordsetPtr rs =
        bd->OpenRecordset("SELECT COUNT(*) AS N FROM TABELA_PRO WHERE CfopVendaNoEstado = '5.405'",
                          dao::dbOpenSnapshot);
    EXPECT_EQ((*rs)["N"].ComoTexto(), "2") << "the products were changed";
    rs->Close();
    bd->Close();
  }
}

}  // namespace
}  // namespace teste_app
