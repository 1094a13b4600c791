// Injected SQLite failures during the structure executor: each ends done or
// with its message, an operation marked done exists, the file is intact, and
// the next run completes the job.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <memory>

#include "camada/camada_basedados.h"
#include "engine/arquivo/trava.h"
#include "engine/dao.h"
#include "tests/falhas/varredura.h"
#include "tests/support/roteirizada.h"

namespace {

using namespace teste;
namespace fs = std::filesystem;

class FalhasEstrutura : public ::testing::Test {
 protected:
  // The model is built once per test and closed; each case then starts from a fresh copy of it, so
  // nothing done to base.mdb carries over to the next case.
  void SetUp() override {
    modelo = pasta.Arquivo("modelo.mdb");
    caminho = pasta.Arquivo("base.mdb");
    dao::DatabasePtr db = dao::DBEngine().CreateDatabase(modelo, "");
    for (const char* sql :
         {"CREATE TABLE TABELA_A (CODIGO LONG, NOME TEXT(20))",
          "INSERT INTO TABELA_A VALUES (1, 'Ana')", "INSERT INTO TABELA_A VALUES (2, 'Bia')"})
      db->Execute(sql, dao::dbFailOnError);
    db->Close();
  }

  void Preparar() {
    // The old connection goes before its files do. A journal left beside the fresh copy could be
    // taken by SQLite as belonging to it and rolled back into it, so the side files are removed
    // before the copy.
    base.reset();
    for (const char* s : {"-journal", "-wal", "-shm"}) fs::remove(caminho + s);
    fs::remove(dao::local::CaminhoTrava(caminho));
    fs::copy_file(modelo, caminho, fs::copy_options::overwrite_existing);
    roteiro.mensagens.clear();
    base = std::make_unique<Camada_BaseDados>();
    base->BancoDados = dao::DBEngine().OpenDatabase(caminho, 0, 0, "");
    base->BancoDados_Local = caminho;
    base->TipoBancoDados = 0;
    Enfileirar(*base);
  }

  // Shared by the run under failure and the run that completes it, so both ask for the same work.
  // The index is on C1, a column the model lacks, so it depends on the field operation queued
  // before it.
  static void Enfileirar(Camada_BaseDados& b) {
    b.Est_Tabela_Criar("TABELA_C", "X LONG", 0);
    b.Est_Campo_Criar("TABELA_A", "C1 LONG", 0);
    b.Est_Indice_Criar("TABELA_A", "C1", "IX_C1", 0, 0, 0);
  }

  // Which of the three operations the file shows done.
  struct Feito {
    bool tabela = false, campo = false, indice = false;
  };
  // Opens its own connection, so the answer comes from the file and not from what the executor
  // remembers. An item counts as absent when looking it up throws; with TABELA_A gone, both the
  // field and the index would read as absent.
  Feito NoArquivo() {
    Feito f;
    dao::DatabasePtr db = dao::DBEngine().OpenDatabase(caminho, 0, 0, "");
    auto existe = [](const std::function<void()>& g) {
      try {
        g();
        return true;
      } catch (const plataforma::Erro&) {
        return false;
      }
    };
    f.tabela = existe([&] { db->TableDefs().Item("TABELA_C"); });
    f.campo = existe([&] { db->TableDefs().Item("TABELA_A")->Fields().Item("C1"); });
    f.indice = existe([&] { db->TableDefs().Item("TABELA_A")->Indexes().Item("IX_C1"); });
    db->Close();
    return f;
  }

  PastaDeVarredura pasta;
  plataforma::RoteiroInstalado roteiro;
  std::string modelo, caminho;
  // Before the database: it goes after the connections opened through it.
  VfsComFalhas vfs;
  std::unique_ptr<Camada_BaseDados> base;
};

TEST_F(FalhasEstrutura, OperacaoMarcadaFeitaExisteEASegundaExecucaoCompleta) {
  Contagem contagem;
  Varrer(
      vfs,
      ModelosDeFalha({Operacao::Ler, Operacao::Gravar, Operacao::Sincronizar, Operacao::Travar}),
      12, [&] { Preparar(); },
      [&] {
        base->ESTRUTURA_Executar(-1);
        // The executor reports its failures itself; one is a failure here.
        if (base->ErroNumero != 0)
          throw plataforma::Erro(base->ErroNumero, base->ErroDescricao, "ESTRUTURA_Executar");
      },
      [&](const Resultado& r, const Falha& f, const std::string& caso) {
        // What the queues mark as created, before the data layer goes.
        std::vector<std::pair<std::string, bool>> marcados;
        // Copied out now because the queues belong to base, which the reset below destroys; the
        // reset also lets go of the database before the file is inspected. A Criado of -1 is the
        // mark for created.
        for (const auto& t : base->EstruturaTabela) marcados.push_back({"table", t.Criado == -1});
        for (const auto& c : base->EstruturaCampo) marcados.push_back({"field", c.Criado == -1});
        for (const auto& i : base->EstruturaIndice) marcados.push_back({"index", i.Criado == -1});
        base.reset();
        Feito feito = NoArquivo();
        const std::string ocupada =
            "As modificações na base de dados não puderam ser efetuadas pois a base de dados "
            "está ocupada!";
        // No error number but a message on record: only a busy or locked failure may end this way.
        // What the file holds is not checked here, since the run may have stopped at any
        // operation.
        if (r.feito && !roteiro.mensagens.empty()) {
          // The busy-database question, answered No: the run stops without
          // an error, and is not done.
          EXPECT_TRUE(f.codigo == SQLITE_BUSY || f.codigo == SQLITE_LOCKED) << caso;
          EXPECT_EQ(roteiro.mensagens.back().texto.rfind(ocupada, 0), 0u)
              << caso << ": " << roteiro.mensagens.back().texto;
        } else if (r.feito) {
          EXPECT_TRUE(feito.tabela && feito.campo && feito.indice) << caso << ": reported done";
        } else {
          // A failed ASSERT returns from this lambda only, skipping the remaining checks of this
          // case; it also guards the dereference of r.erro below.
          ASSERT_TRUE(r.erro) << caso;
          EXPECT_TRUE(ErroEsperado(f.codigo, r.erro->Numero))
              << caso << ": error " << r.erro->Numero << " " << r.erro->Descricao;
          ASSERT_FALSE(roteiro.mensagens.empty()) << caso << ": failure without a message";
          EXPECT_EQ(roteiro.mensagens.back().texto.rfind("Ocorreu o erro ", 0), 0u)
              << caso << ": " << roteiro.mensagens.back().texto;
          // The check goes one way: a marked operation must exist in the file, while one that
          // exists without its mark is accepted. A failure after the table was created may leave
          // table marked and present, with field and index neither.
          for (const auto& [oQue, marcado] : marcados) {
            const bool existe = oQue == "table"   ? feito.tabela
                                : oQue == "field" ? feito.campo
                                                  : feito.indice;
            if (marcado) {
              EXPECT_TRUE(existe) << caso << ": " << oQue << " marked done is missing";
            }
          }
        }
        // Checked before the second run, so that damage left by the failure is not hidden by later
        // writes.
        EXPECT_EQ(Integridade(caminho), "ok") << caso;
        // Run again without failures: the job completes.
        roteiro.mensagens.clear();
        // Works on the same file without a fresh copy, so it meets whatever the first run left. If
        // only TABELA_C was created, this run must cope with finding it and still add C1 and
        // IX_C1.
        Camada_BaseDados outra;
        outra.BancoDados = dao::DBEngine().OpenDatabase(caminho, 0, 0, "");
        outra.BancoDados_Local = caminho;
        outra.TipoBancoDados = 0;
        Enfileirar(outra);
        outra.ESTRUTURA_Executar(0);
        outra.BancoDados->Close();
        // Success is judged by the file alone, read again once the second connection is closed.
        feito = NoArquivo();
        EXPECT_TRUE(feito.tabela && feito.campo && feito.indice) << caso << ": second run";
        EXPECT_EQ(Integridade(caminho), "ok") << caso;
      },
      contagem);
  std::cout << contagem.Resumo("structure executor") << "\n";
  // Guards against a sweep that passes because it hardly injected anything: at least 31 cases must
  // have run.
  EXPECT_GT(contagem.casos, 30);
}

}  // namespace
