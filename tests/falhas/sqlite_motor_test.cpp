// Injected SQLite failures (tests/support/vfs_falhas.h) during the opening of
// a database file and during a dbshell script: each ends done or with its
// engine error, and the file is intact and holds all of the work or none.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <sstream>

#include "engine/arquivo/trava.h"
#include "engine/dao.h"
#include "tests/falhas/varredura.h"
#include "tests/support/ajudas.h"
#include "tools/dbshell/shell.h"

namespace {

using namespace teste;
namespace fs = std::filesystem;

constexpr const char* kScript =
    "UPDATE T SET A = A + 1;\n"
    "INSERT INTO T (A, B) VALUES (100, 'novo');\n"
    "DELETE FROM T WHERE A = 2;\n"
    "CREATE TABLE U (X LONG);\n"
    "INSERT INTO U (X) SELECT A FROM T;\n";

class FalhasSqlite : public ::testing::Test {
 protected:
  void SetUp() override {
    modelo = pasta.Arquivo("modelo.mdb");
    caminho = pasta.Arquivo("Brisvel.mdb");
    dao::DatabasePtr db = dao::DBEngine().CreateDatabase(modelo, "");
    db->Execute("CREATE TABLE T (A LONG, B MEMO)");
    db->BeginTrans();
    for (int i = 1; i <= 40; ++i)
      db->Execute("INSERT INTO T VALUES (" + std::to_string(i) + ", '" + std::string(600, 'b') +
                  "')");
    db->CommitTrans();
    db->Close();
  }

  void Preparar() {
    for (const char* s : {"-journal", "-wal", "-shm"}) fs::remove(caminho + s);
    fs::remove(dao::local::CaminhoTrava(caminho));
    fs::copy_file(modelo, caminho, fs::copy_options::overwrite_existing);
  }

  // The tables and rows of the file, read through the engine (which first
  // rolls back what a failed writer left).
  std::string Conteudo() {
    dao::DatabasePtr db = dao::DBEngine().OpenDatabase(caminho, 0, 0, "");
    std::string r;
    for (const char* sql : {"SELECT COUNT(*), SUM(A) FROM T", "SELECT COUNT(*), SUM(X) FROM U"}) {
      try {
        dao::RecordsetPtr rs = db->OpenRecordset(sql, dao::dbOpenSnapshot);
        r += rs->Fields().Item(0)->Value().ComoTexto() + "/" +
             rs->Fields().Item(1)->Value().TextoOuVazio() + ";";
      } catch (const plataforma::Erro& e) {
        r += "error " + std::to_string(e.Numero) + ";";
      }
    }
    db->Close();
    return r;
  }

  // What every case leaves: nothing beside the file once it is closed again,
  // and an intact file.
  void ConferirArquivo(const std::string& caso) {
    EXPECT_FALSE(fs::exists(dao::local::CaminhoTrava(caminho))) << caso << ": stale lock file";
    // A journal may stay after a rollback that failed, but never a hot one:
    // its header is zeroed once the file is whole again.
    const std::string diario = Ler(caminho + "-journal");
    EXPECT_TRUE(diario.size() < 8 || diario.compare(0, 8, "\xd9\xd5\x05\xf9\x20\xa1\x63\xd7") != 0)
        << caso << ": hot journal left";
    EXPECT_EQ(Integridade(caminho), "ok") << caso;
  }

  void ConferirErro(const Resultado& r, const Falha& f, const std::string& caso) {
    if (r.feito) return;
    ASSERT_TRUE(r.erro) << caso;
    EXPECT_TRUE(ErroEsperado(f.codigo, r.erro->Numero))
        << caso << ": error " << r.erro->Numero << " " << r.erro->Descricao;
    EXPECT_FALSE(r.erro->Descricao.empty()) << caso;
    if (r.erro->Numero == plataforma::kDiscoCheio) {
      EXPECT_NE(r.erro->Descricao.find(caminho), std::string::npos)
          << caso << ": " << r.erro->Descricao;
    }
  }

  PastaDeVarredura pasta;
  std::string modelo, caminho;
  VfsComFalhas vfs;
};

TEST_F(FalhasSqlite, AberturaTerminaAbertaOuComSeuErroSemMudarOArquivo) {
  Preparar();
  const std::string bytes = Ler(caminho);
  const std::string antes = Conteudo();
  Contagem contagem;
  Varrer(
      vfs, ModelosDeFalha({Operacao::Abrir, Operacao::Ler, Operacao::Travar}), 40,
      [&] { Preparar(); },
      [&] {
        dao::DatabasePtr db = dao::DBEngine().OpenDatabase(caminho, 0, 0, "");
        dao::RecordsetPtr rs = db->OpenRecordset("SELECT SUM(A) FROM T", dao::dbOpenSnapshot);
        if (rs->Fields().Item(0)->Value().ComoInteiro() != 820) ADD_FAILURE() << "wrong sum";
        db->Close();
      },
      [&](const Resultado& r, const Falha& f, const std::string& caso) {
        ConferirErro(r, f, caso);
        EXPECT_EQ(Ler(caminho), bytes) << caso << ": opening changed the file";
        EXPECT_EQ(Conteudo(), antes) << caso;
        ConferirArquivo(caso);
      },
      contagem);
  std::cout << contagem.Resumo("opening") << "\n";
  EXPECT_GT(contagem.casos, 20);
}

TEST_F(FalhasSqlite, ScriptDoDbshellFazTudoOuNada) {
  Preparar();
  const std::string antes = Conteudo();
  auto rodar = [&] {
    std::ostringstream saida;
    dbshell::Sessao s(saida);
    s.Abrir(caminho, "", false);
    std::istringstream entrada(kScript);
    s.ExecutarScript(entrada);
    s.Fechar();
  };
  rodar();
  const std::string depois = Conteudo();
  ASSERT_NE(antes, depois);
  Contagem contagem;
  Varrer(
      vfs,
      ModelosDeFalha({Operacao::Abrir, Operacao::Ler, Operacao::Gravar, Operacao::Sincronizar,
                      Operacao::Truncar, Operacao::Travar}),
      16, [&] { Preparar(); }, rodar,
      [&](const Resultado& r, const Falha& f, const std::string& caso) {
        ConferirErro(r, f, caso);
        const std::string agora = Conteudo();
        if (r.feito)
          EXPECT_EQ(agora, depois) << caso << ": reported done";
        else
          EXPECT_EQ(agora, antes) << caso << ": failed, yet changed";
        ConferirArquivo(caso);
      },
      contagem);
  std::cout << contagem.Resumo("dbshell script") << "\n";
  EXPECT_GT(contagem.casos, 50);
}

}  // namespace
