// A database file replaced or rewritten by another program while the engine
// has it open: the next transaction fails with 3043 saying so and writes
// nothing; under a program copying over the file in a loop, dbshell never
// crashes and every failure is an engine error.
//
// The race's length: CONVERTE_CORRIDAS_ARQUIVO_TROCADO runs of dbshell (200
// by default; tools/corrida-arquivo-trocado.sh runs more).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "engine/dao.h"
#include "tests/support/ajudas.h"
#include "tests/support/pasta_temporaria.h"

namespace {

namespace fs = std::filesystem;

// Builds a database whose table T holds rows 0 to linhas - 1, all inserted in one transaction;
// Close comes last so that the file can be copied as it stands on disk.
void Criar(const std::string& caminho, int linhas) {
  dao::DatabasePtr db = dao::DBEngine().CreateDatabase(caminho, "");
  db->Execute("CREATE TABLE T (A LONG, B TEXT(50))");
  db->BeginTrans();
  for (int i = 0; i < linhas; ++i)
    db->Execute("INSERT INTO T (A, B) VALUES (" + std::to_string(i) + ", 'linha " +
                std::to_string(i) + "')");
  db->CommitTrans();
  db->Close();
}

// Writes `origem` over `destino` in place, as cp does: truncated, then
// written from the start, the inode kept.
void CopiarPorCima(const std::string& origem, const std::string& destino) {
  const std::string dados = teste::Ler(origem);
  // O_TRUNC without O_CREAT keeps the inode, so an engine that has the file open sees its contents
  // change underneath it. A missing destination is left missing.
  const int fd = ::open(destino.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return;
  for (size_t feito = 0; feito < dados.size();) {
    // Blocks of at most 8192 bytes leave moments when the file is only partly written: 20000 bytes
    // go out as 8192, 8192 and 3616. A short write resumes from the count actually written, and an
    // error leaves the file cut there.
    const ssize_t n =
        ::write(fd, dados.data() + feito, std::min<size_t>(8192, dados.size() - feito));
    if (n <= 0) break;
    feito += static_cast<size_t>(n);
  }
  ::close(fd);
}

class ArquivoTrocado : public ::testing::Test {
 protected:
  void SetUp() override {
    a = pasta.Arquivo("a.mdb");
    b = pasta.Arquivo("b.mdb");
    w = pasta.Arquivo("w.mdb");
    // a and b differ in size, 300 rows against 3000, and stay untouched as sources; w is the copy
    // that gets opened and replaced.
    Criar(a, 300);
    Criar(b, 3000);
    fs::copy_file(a, w);
  }

  teste::PastaTemporaria pasta;
  std::string a, b, w;
};

TEST_F(ArquivoTrocado, ATransacaoSeguinteFalhaSemGravarNada) {
  struct Caso {
    const char* nome;
    void (*trocar)(const std::string& w, const std::string& outro);
  } casos[] = {
      {"another database copied over it",
       [](const std::string& w, const std::string& o) { CopiarPorCima(o, w); }},
      {"another file renamed over it",
       [](const std::string& w, const std::string& o) {
         // The rename gives the name w to a new inode, while the open database still holds the old
         // one. This is the opposite of the in-place copy above.
         fs::copy_file(o, w + ".novo");
         fs::rename(w + ".novo", w);
       }},
      {"cut to nothing", [](const std::string& w, const std::string&) { fs::resize_file(w, 0); }},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // copy_file refuses an existing target, so what the previous case left under this name has to
    // go first.
    fs::remove(w);
    fs::copy_file(a, w);
    dao::DatabasePtr db = dao::DBEngine().OpenDatabase(w, 0, 0, "");
    db->Execute("INSERT INTO T (A, B) VALUES (-1, 'antes')");
    c.trocar(w, b);
    // Taken after the swap and before any statement, these bytes are the reference for the check
    // that nothing was written.
    const std::string depois = teste::Ler(w);
    for (const char* sql :
         {"INSERT INTO T (A, B) VALUES (-2, 'depois')", "CREATE INDEX I ON T (A)"}) {
      // Stays empty if Execute does not throw, so a statement that wrongly succeeds fails the
      // comparison of messages below.
      std::string descricao;
      try {
        db->Execute(sql);
      } catch (const plataforma::Erro& e) {
        EXPECT_EQ(e.Numero, 3043) << sql;
        descricao = e.Descricao;
      }
      EXPECT_EQ(descricao,
                "Erro de disco ou de rede. O arquivo foi substituído ou alterado por outro "
                "programa enquanto estava aberto: '" +
                    w + "'. Nada foi gravado nele.")
          << sql;
    }
    EXPECT_EQ(teste::NumeroDoErro([&] { db->BeginTrans(); }), 3043);
    db->Close();
    // Compared after Close, so a write made while closing would show too. In the case cut to
    // nothing, the file must still be empty here.
    EXPECT_TRUE(teste::Ler(w) == depois) << "nothing written into what replaced it";
  }
}

TEST_F(ArquivoTrocado, CopiaEmLacoDuranteAsInstrucoesNuncaDerrubaODbshell) {
  const char* pedido = std::getenv("CONVERTE_CORRIDAS_ARQUIVO_TROCADO");
  // Unset, zero, negative or non-numeric values all give 200; "50" gives 50.
  const int corridas = pedido && std::atoi(pedido) > 0 ? std::atoi(pedido) : 200;
  const pid_t copiador = fork();
  ASSERT_GE(copiador, 0);
  if (copiador == 0) {
    // A pause after each copy lets some statements find a whole file.
    for (;;) {
      CopiarPorCima(a, w);
      ::usleep(1500);
      CopiarPorCima(b, w);
      ::usleep(1500);
    }
  }
  // Accepts only a whole line of the error output, such as "erro 3043: text", with a number from
  // 3000 to 3999.
  const std::regex erroDoMotor("(^|\n)erro 3[0-9]{3}: [^\n]+\n");
  int concluidas = 0, recusadas = 0, quedas = 0;
  for (int i = 0; i < corridas; ++i) {
    const teste::Execucao r =
        teste::Rodar(teste::Programa("dbshell"), {w, "--", "CREATE INDEX I ON T (A)"},
                     pasta.Caminho(), nullptr, {"CONVERTE_SENHA"}, {});
    if (r.codigo == 0) {
      ++concluidas;
    } else if (r.codigo == 1 && std::regex_search(r.erros, erroDoMotor)) {
      ++recusadas;
    } else {
      // Any other ending counts as a crash, including exit 1 without an engine error line. The
      // failure is non-fatal and the fourth one only leaves the loop, so the copier is still
      // killed and reaped below.
      ++quedas;
      ADD_FAILURE() << "run " << i << ": exit " << r.codigo << ", " << r.erros.substr(0, 300);
      if (quedas > 3) break;
    }
  }
  ::kill(copiador, SIGKILL);
  ::waitpid(copiador, nullptr, 0);
  EXPECT_EQ(quedas, 0);
  std::cout << corridas << " runs under the copier: " << concluidas << " done, " << recusadas
            << " refused with an engine error, " << quedas << " crashed\n";
}

}  // namespace
