// What the engine refuses on an Access file, as one table of cases: each
// refused through DBEngine() with its engine error and, where the job can meet
// it, by converte-lote with a text a retailer can act on; the file's bytes
// (and those of the .ldb beside it) unchanged either way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/dao.h"
#include "engine/erros_motor.h"
#include "platform/erro.h"
#include "tests/jet/apoio_jet.h"
#include "tests/support/ajudas.h"
#include "tests/support/pasta_temporaria.h"

namespace {

namespace fs = std::filesystem;
using teste_jet::PastaMaterial;

constexpr const char* kAtualizacao =
    "UPDATE TABELA_PRO SET CfopVendaNoEstado = '5.102' WHERE CEST = '2111000'";

// Another process holding a lock on a byte of the file far past its end, where
// Jet's workstations take theirs, for as long as this object lives.
class TravaDeOutroProcesso {
 public:
  explicit TravaDeOutroProcesso(const std::string& arquivo) {
    int pronto[2], fim[2];
    if (pipe(pronto) != 0 || pipe(fim) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(pronto[0]);
      close(fim[1]);
      const int fd = open(arquivo.c_str(), O_RDWR);
      struct flock fl = {};
      fl.l_type = F_RDLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = 0x10000000;
      fl.l_len = 1;
      const char ok = fd >= 0 && fcntl(fd, F_SETLK, &fl) == 0 ? '1' : '0';
      (void)!write(pronto[1], &ok, 1);
      char c;
      (void)!read(fim[0], &c, 1);  // until the parent closes its end
      _exit(0);
    }
    close(pronto[1]);
    close(fim[0]);
    fim_ = fim[1];
    char ok = '0';
    travado_ = read(pronto[0], &ok, 1) == 1 && ok == '1';
    close(pronto[0]);
  }
  ~TravaDeOutroProcesso() {
    if (fim_ >= 0) close(fim_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool Travado() const { return travado_; }

 private:
  pid_t pid_ = -1;
  int fim_ = -1;
  bool travado_ = false;
};

struct Caso {
  const char* nome;
  std::string origem;  // relative to the material folder
  // Changes the copy (or what is beside it) before the attempts.
  std::function<void(const std::string& arquivo)> preparar;
  std::string senha;
  std::string sql;     // what the engine is asked, after opening
  int erro;            // the engine error it must raise
  std::string noLote;  // what converte-lote --sim must say; empty: not run
  bool travaDeOutro = false;
};

// `bytes` over the file at `onde`, or as the whole of a new file.
void Escrever(const std::string& caminho, const std::string& bytes, std::streamoff onde = -1) {
  std::fstream f;
  if (onde < 0) {
    f.open(caminho, std::ios::out | std::ios::binary | std::ios::trunc);
  } else {
    f.open(caminho, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(onde);
  }
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(f.good()) << caminho;
}

// An .ldb entry: machine and user, each NUL-padded to 32 bytes.
std::string EntradaLdb(const std::string& maquina, const std::string& usuario) {
  std::string e = maquina;
  e.resize(32, '\0');
  std::string u = usuario;
  u.resize(32, '\0');
  return e + u;
}

std::vector<Caso> Casos() {
  const std::string demo = "jet4-demo-2000/Brisvel.mdb";
  return {
      // Byte 0x14 of page 0 tells the engine version: 0 is Jet 3.
      {"Jet3", demo, [](const std::string& a) { Escrever(a, std::string(1, '\0'), 0x14); }, "",
       kAtualizacao, dao::kErroFormatoNaoSuportado, "formato Jet 3 (Access 97)"},
      {"Accdb", "reais/jackcess/src/test/data/V2007/odbcLinkerTestV2007.accdb", nullptr, "",
       "SELECT 1", dao::kErroFormatoNaoSuportado, "formato ACE 12 (Access 2007, .accdb)"},
      {"LdbDeOutraEstacao", demo,
       [](const std::string& a) {
         Escrever(fs::path(a).replace_extension(".ldb").string(),
                  EntradaLdb("ESTACAO-CAIXA2", "Admin"));
       },
       "", kAtualizacao, dao::kErroAbertoExclusivo,
       "Outra estação de trabalho está com o banco de dados aberto (máquina ESTACAO-CAIXA2)"},
      {"TravaDeOutroProcesso", demo, nullptr, "", kAtualizacao, dao::kErroAbertoExclusivo,
       "Outra estação de trabalho está com o banco de dados aberto", true},
      {"SenhaErrada", "jet4-demo-2000-senha/Brisvel.mdb", nullptr, "errada", "SELECT 1",
       dao::kErroSenhaInvalida, "A base de dados do Brisvel não se encontra na versão 9!"},
      // A page of TABELA_PRO's map overwritten with what is no data page.
      {"PaginaDanificada", demo,
       [](const std::string& a) { Escrever(a, std::string(400, '\x07'), 4096 * 40); }, "",
       kAtualizacao, dao::kErroBancoDanificado, "A página 40, do mapa da tabela 'TABELA_PRO'"},
      {"Insert", demo, nullptr, "", "INSERT INTO TABELA_PRO (Codigo) VALUES ('novo')",
       dao::kErroOperacaoNaoSuportada, ""},
      {"Delete", demo, nullptr, "", "DELETE FROM TABELA_PRO WHERE Codigo = '000001'",
       dao::kErroOperacaoNaoSuportada, ""},
      {"CriarTabela", demo, nullptr, "", "CREATE TABLE T (A LONG)", dao::kErroOperacaoNaoSuportada,
       ""},
      {"AlterarTabela", demo, nullptr, "", "ALTER TABLE TABELA_PRO ADD COLUMN X TEXT(5)",
       dao::kErroOperacaoNaoSuportada, ""},
  };
}

class RecusasJet : public ::testing::TestWithParam<Caso> {
 protected:
  void SetUp() override {
    if (PastaMaterial().empty()) GTEST_SKIP() << "sem a pasta de arquivos Jet (CONVERTE_JET)";
  }
};

TEST_P(RecusasJet, ErroClaroEArquivoIntacto) {
  const Caso& c = GetParam();
  teste::PastaTemporaria pasta;
  const std::string arquivo = pasta.Arquivo("Brisvel.mdb");
  const std::string ldb = pasta.Arquivo("Brisvel.ldb");
  teste_jet::CopiarArquivo(PastaMaterial() + "/" + c.origem, arquivo);
  fs::permissions(arquivo, fs::perms::owner_read | fs::perms::owner_write);
  if (c.preparar) c.preparar(arquivo);
  std::unique_ptr<TravaDeOutroProcesso> trava;
  if (c.travaDeOutro) {
    trava = std::make_unique<TravaDeOutroProcesso>(arquivo);
    ASSERT_TRUE(trava->Travado());
  }
  const std::string antes = teste_jet::Soma(arquivo);
  const bool comLdb = fs::exists(ldb);
  const std::string ldbAntes = comLdb ? teste_jet::LerArquivo(ldb) : "";

  int erro = 0;
  std::string descricao;
  try {
    dao::DatabasePtr db = dao::DBEngine().OpenDatabase(arquivo, 0, 0, ";pwd=" + c.senha);
    try {
      db->Execute(c.sql, 128);
    } catch (...) {
      db->Close();
      throw;
    }
    db->Close();
  } catch (const plataforma::Erro& e) {
    erro = e.Numero;
    descricao = e.Descricao;
  }
  EXPECT_EQ(erro, c.erro) << descricao;
  EXPECT_EQ(teste_jet::Soma(arquivo), antes);
  EXPECT_EQ(fs::exists(ldb), comLdb);
  if (comLdb) {
    EXPECT_EQ(teste_jet::LerArquivo(ldb), ldbAntes);
  }

  if (c.noLote.empty()) return;
  const teste::Execucao r = teste::RodarComando(
      "cd '" + pasta.Caminho() + "' && CONVERTE_SENHA='" + (c.senha.empty() ? "x" : c.senha) +
      "' XDG_CONFIG_HOME='" + pasta.Caminho() + "/config' '" + teste::Programa("converte-lote") +
      "' --sim </dev/null 2>&1");
  EXPECT_NE(r.codigo, 0) << r.saida;
  EXPECT_NE(r.saida.find(c.noLote), std::string::npos) << r.saida;
  EXPECT_EQ(r.saida.find("reparada"), std::string::npos) << r.saida;
  EXPECT_EQ(teste_jet::Soma(arquivo), antes);
  EXPECT_EQ(fs::exists(ldb), comLdb);
  if (comLdb) {
    EXPECT_EQ(teste_jet::LerArquivo(ldb), ldbAntes);
  }
}

INSTANTIATE_TEST_SUITE_P(Casos, RecusasJet, ::testing::ValuesIn(Casos()),
                         [](const auto& info) { return std::string(info.param.nome); });

}  // namespace
