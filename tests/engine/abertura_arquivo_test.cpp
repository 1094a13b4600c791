// Opening database files: passwords, files that are not databases, the lock
// file and exclusive opens (in this process and across processes), read-only
// opens, password changes and the sealed connect strings.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

#include "engine/arquivo/trava.h"
#include "engine/dao.h"
#include "engine/local/rota_servidor.h"
#include "tests/support/ajudas.h"
#include "tests/support/pasta_temporaria.h"

namespace {

using namespace dao;
namespace fs = std::filesystem;

using teste::NumeroDoErro;

// Checks how database files are opened, locked and protected by a password, looking at error
// numbers and also at the raw bytes and side files on disk. The fixture creates a file with a
// password and closes it, so a test starts with no open handle and no lock file. Tests then open
// it through `Abrir`, and the lifetime of the returned pointer decides how long the open lasts.
// Block scopes and discarded results therefore matter: an open held too long makes a later
// exclusive open fail.
std::string Bytes(const std::string& caminho) {
  std::ifstream in(caminho, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary that is flushed and closed at the end of the statement, so the file is
// complete on return. An existing file is replaced.
void Gravar(const std::string& caminho, const std::string& bytes) {
  std::ofstream(caminho, std::ios::binary) << bytes;
}

class Abertura : public ::testing::Test {
 protected:
  void SetUp() override {
    caminho = pasta.Arquivo("Brisvel.mdb");
    DatabasePtr db = DBEngine().CreateDatabase(caminho, ";pwd=Primeira#1");
    db->Execute("CREATE TABLE TABELA_CONFIG (MINHA_UN TEXT(10), Versao LONG)");
    db->Execute("INSERT INTO TABELA_CONFIG VALUES ('UN', 7)");
    db->Close();
  }
  // The flags follow the -1 for true, 0 for false convention. A caller that ignores the result
  // releases the open at the end of that statement.
  DatabasePtr Abrir(int16_t exclusivo = 0, int16_t leitura = 0,
                    const std::string& senha = "Primeira#1") {
    return DBEngine().OpenDatabase(caminho, exclusivo, leitura, ";pwd=" + senha);
  }
  teste::PastaTemporaria pasta;
  std::string caminho;
};

// Passwords are case-sensitive, and an empty one counts as wrong. A missing file in an existing
// folder gives 3024, while a path that is itself a folder, or whose folder is missing, gives 3044.
// An empty description in the table means the text is not checked.
TEST_F(Abertura, ErrosDeAberturaComDescricao) {
  struct Caso {
    std::string caminho, senha;
    int erro;
    std::string descricao;
  } casos[] = {
      {caminho, "errada", 3031, "Senha inválida."},
      {caminho, "", 3031, "Senha inválida."},
      {caminho, "PRIMEIRA#1", 3031, "Senha inválida."},
      {pasta.Arquivo("Falta.mdb"), "Primeira#1", 3024,
       "Não foi possível encontrar o arquivo '" + pasta.Arquivo("Falta.mdb") + "'."},
      {pasta.Caminho(), "Primeira#1", 3044, ""},
      {pasta.Arquivo("sem/pasta.mdb"), "Primeira#1", 3044, ""},
  };
  for (const Caso& c : casos) {
    try {
      DBEngine().OpenDatabase(c.caminho, 0, 0, ";pwd=" + c.senha);
      ADD_FAILURE() << c.caminho << " " << c.senha;
    } catch (const plataforma::Erro& e) {
      EXPECT_EQ(e.Numero, c.erro) << c.caminho << " " << c.senha;
      if (!c.descricao.empty()) {
        EXPECT_EQ(e.Descricao, c.descricao) << c.caminho;
      }
      // Exactly one entry is expected after each failure, so the list starts afresh rather than
      // growing from case to case.
      ASSERT_EQ(DBEngine().Errors().size(), 1u);
      EXPECT_EQ(DBEngine().Errors()[0].Number, c.erro);
    }
  }
  // The refused opens must leave no lock file, and the good open that follows shows they did not
  // harm the database.
  EXPECT_FALSE(fs::exists(local::CaminhoTrava(caminho)));
  EXPECT_EQ(Abrir()->OpenRecordset("TABELA_CONFIG")->Fields().Item("Versao")->Value().ComoInteiro(),
            7);
}

TEST_F(Abertura, ArquivosQueNaoSaoBancoSaoRecusadosSemSeremTocados) {
  // The fixed seed makes the random file the same in every run, so a failure can be repeated.
  std::mt19937 gerador(42);
  std::string aleatorio(16384, '\0');
  for (char& c : aleatorio) c = static_cast<char>(gerador());
  std::string valido = Bytes(caminho);
  std::string cabecalhoSo = valido.substr(0, 100);
  std::string truncado = valido.substr(0, valido.size() / 2 + 100);
  std::string estragado = valido;
  // Inverts every seventh byte from offset 100 on. The first 100 bytes stay intact, so the damage
  // only shows further into the file.
  for (size_t i = 100; i < estragado.size(); i += 7)
    estragado[i] = static_cast<char>(~estragado[i]);
  // A genuine SQLite file made with the plain library: well formed, but not a database of this
  // engine, so it must be refused like the others.
  std::string sqliteAlheio;
  {
    std::string outro = pasta.Arquivo("alheio.db");
    sqlite3* s = nullptr;
    sqlite3_open(outro.c_str(), &s);
    sqlite3_exec(s, "CREATE TABLE clientes (id INTEGER); INSERT INTO clientes VALUES (1);", nullptr,
                 nullptr, nullptr);
    sqlite3_close(s);
    sqliteAlheio = Bytes(outro);
  }
  struct Caso {
    const char* nome;
    std::string bytes;
  } casos[] = {
      {"aleatorio.mdb", aleatorio},
      {"vazio.mdb", ""},
      {"texto.mdb", "CODIGO;NCM\r\n1;8517\r\n"},
      {"cabecalho.mdb", cabecalhoSo},
      {"truncado.mdb", truncado},
      {"estragado.mdb", estragado},
      {"alheio.mdb", sqliteAlheio},
  };
  for (const Caso& c : casos) {
    std::string p = pasta.Arquivo(c.nome);
    Gravar(p, c.bytes);
    // Both modes are tried on the same file, so the first refusal must not change what the second
    // one sees.
    for (int16_t exclusivo : {0, -1}) {
      try {
        DBEngine().OpenDatabase(p, exclusivo, 0, ";pwd=Primeira#1");
        ADD_FAILURE() << c.nome;
      } catch (const plataforma::Erro& e) {
        EXPECT_EQ(e.Numero, 3343) << c.nome;
        EXPECT_EQ(e.Descricao, "Formato de banco de dados não reconhecido: '" + p + "'.") << c.nome;
      }
    }
    // Besides the unchanged bytes, no lock file may remain and neither may SQLite's -journal and
    // -wal side files.
    EXPECT_EQ(Bytes(p), c.bytes) << c.nome;
    EXPECT_FALSE(fs::exists(local::CaminhoTrava(p))) << c.nome;
    EXPECT_FALSE(fs::exists(p + "-journal")) << c.nome;
    EXPECT_FALSE(fs::exists(p + "-wal")) << c.nome;
  }
}

TEST_F(Abertura, ArquivoDeTravaNomeEVida) {
  struct Caso {
    const char* banco;
    const char* trava;
  } nomes[] = {
      {"/a/Brisvel.mdb", "/a/BRISVEL.LDB"},
      {"/a/b.mdb.mdb", "/a/B.LDB.LDB"},
      {"Dados.Mdb", "DADOS.LDB"},
      {"/a/base.db", "/a/BASE.DB.LDB"},  // never the name of a database "BASE.DB"
      {"/a/BASE.DB", "/a/BASE.DB.LDB"},
      {"/a/BASE", "/a/BASE.LDB"},
      {"/a/x.ldb", "/a/X.LDB.LDB"},
      {"/a/Brisvél.mdb", "/a/BRISVÉL.LDB"},
      {"/a/ÉÇÃ", "/a/ÉÇÃ.LDB"},
  };
  for (const Caso& c : nomes) EXPECT_EQ(local::CaminhoTrava(c.banco), c.trava) << c.banco;

  std::string trava = local::CaminhoTrava(caminho);
  EXPECT_EQ(trava, pasta.Arquivo("BRISVEL.LDB"));
  DatabasePtr a = Abrir();
  EXPECT_TRUE(fs::exists(trava));
  DatabasePtr b = Abrir();
  a->Close();
  EXPECT_TRUE(fs::exists(trava));
  b.reset();  // released without Close
  EXPECT_FALSE(fs::exists(trava));

  // An accented name: the engine writes the very file the data layer looks for.
  const std::string acentuado = pasta.Arquivo("Brisvél.mdb");
  DatabasePtr c = DBEngine().CreateDatabase(acentuado, "");
  EXPECT_TRUE(fs::exists(pasta.Arquivo("BRISVÉL.LDB")));
  c->Close();
  EXPECT_FALSE(fs::exists(pasta.Arquivo("BRISVÉL.LDB")));
}

// Whatever sits under the lock file's name without being a lock file (a
// database in upper case, a symlink, a file with another name, text that is
// not lock lines) is left as it was: the open of the database fails naming
// it, or, for a file the name never meets, works beside it.
TEST_F(Abertura, ArquivoDeTravaNuncaApagaOutroArquivo) {
  const std::string alvo = pasta.Arquivo("alvo");
  Gravar(alvo, "conteúdo alheio\n");

  // base.db beside a real BASE.DB: the lock name is BASE.DB.LDB.
  const std::string maior = pasta.Arquivo("BASE.DB");
  DBEngine().CreateDatabase(maior, "")->Close();
  const std::string bytesMaior = Bytes(maior);
  DBEngine().CreateDatabase(pasta.Arquivo("base.db"), "")->Close();
  DBEngine().OpenDatabase(pasta.Arquivo("base.db"))->Close();
  EXPECT_EQ(Bytes(maior), bytesMaior);
  DBEngine().OpenDatabase(maior)->Close();

  const std::string trava = local::CaminhoTrava(caminho);
  struct Caso {
    const char* nome;
    std::function<void()> plantar;
    std::string esperado;  // what stays under the lock's name
  } casos[] = {
      {"a database", [&] { fs::copy_file(maior, trava); }, bytesMaior},
      {"text", [&] { Gravar(trava, "1 S\nnão é trava\n"); }, "1 S\nnão é trava\n"},
      {"a symlink", [&] { fs::create_symlink(alvo, trava); }, "conteúdo alheio\n"},
      {"a hard link", [&] { fs::create_hard_link(alvo, trava); }, "conteúdo alheio\n"},
  };
  for (const Caso& c : casos) {
    c.plantar();
    try {
      Abrir();
      ADD_FAILURE() << c.nome;
    } catch (const plataforma::Erro& e) {
      EXPECT_EQ(e.Numero, 3051) << c.nome;
      EXPECT_NE(e.Descricao.find("'" + trava + "'"), std::string::npos) << c.nome << e.Descricao;
    }
    EXPECT_EQ(Bytes(trava), c.esperado) << c.nome;
    EXPECT_EQ(Bytes(alvo), "conteúdo alheio\n") << c.nome;
    fs::remove(trava);
  }
  // A lock file of a killed process (no line of a live one) is taken.
  Gravar(trava, "999999999 X\n");
  Abrir()->Close();
  EXPECT_FALSE(fs::exists(trava));
}

// The lock file takes the database's permission bits, whatever the umask.
TEST_F(Abertura, ArquivoDeTravaComAsPermissoesDoBanco) {
  const mode_t antes = ::umask(0);
  for (fs::perms modo : {fs::perms(0600), fs::perms(0640), fs::perms(0664)}) {
    fs::permissions(caminho, modo);
    DatabasePtr db = Abrir();
    EXPECT_EQ(fs::status(local::CaminhoTrava(caminho)).permissions(), modo)
        << static_cast<int>(modo);
    db->Close();
  }
  ::umask(antes);
}

TEST_F(Abertura, ExclusivoContraCompartilhadoNoMesmoProcesso) {
  {
    // The block ends the exclusive open; if `x` lived on, the shared open after it would be
    // refused with 3356 too.
    DatabasePtr x = Abrir(-1);
    EXPECT_EQ(NumeroDoErro([&] { Abrir(); }), 3356);
    EXPECT_EQ(NumeroDoErro([&] { Abrir(-1); }), 3356);
    EXPECT_EQ(NumeroDoErro([&] { Abrir(0, -1); }), 3356);
  }
  DatabasePtr s = Abrir();
  // One shared open is enough to keep an exclusive one out, while a second shared open is
  // accepted.
  EXPECT_EQ(NumeroDoErro([&] { Abrir(-1); }), 3356);
  DatabasePtr s2 = Abrir();
  s2->Execute("UPDATE TABELA_CONFIG SET Versao = 8");
  EXPECT_EQ(s->OpenRecordset("TABELA_CONFIG")->Fields().Item(1)->Value().ComoInteiro(), 8);
  // A table made through the other open is seen without a Refresh.
  s2->Execute("CREATE TABLE TABELA_NOVA (A TEXT(5))");
  EXPECT_EQ(s->TableDefs().Item("TABELA_NOVA")->Fields().Item("A")->Size(), 5);
  EXPECT_EQ(s->OpenRecordset("TABELA_NOVA")->Type(), dbOpenTable);
}

TEST_F(Abertura, ExclusivoEntreProcessos) {
  // `sinal` carries the child's result to the parent, and `fim` tells the child when it may let go
  // of the database.
  int sinal[2], fim[2];
  ASSERT_EQ(pipe(sinal), 0);
  ASSERT_EQ(pipe(fim), 0);
  pid_t filho = fork();
  ASSERT_GE(filho, 0);
  if (filho == 0) {
    // The child sends 'f' if the open throws and 'x' once it holds the file, so the parent gets a
    // byte to read in both cases.
    char c = 'f';
    try {
      DatabasePtr db = DBEngine().OpenDatabase(caminho, -1, 0, ";pwd=Primeira#1");
      c = 'x';
      (void)!write(sinal[1], &c, 1);
      (void)!read(fim[0], &c, 1);
    } catch (...) {
      (void)!write(sinal[1], &c, 1);
    }
    // Leaves without running the exit handlers and test-framework code copied by fork. `db` went
    // out of scope with the try block, so its lock is already released.
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(sinal[0], &c, 1), 1);
  ASSERT_EQ(c, 'x');
  EXPECT_EQ(NumeroDoErro([&] { Abrir(); }), 3356);
  (void)!write(fim[1], &c, 1);
  int estado = 0;
  // Waits for the child to finish, and so to release its open, before checking that the lock file
  // is gone.
  waitpid(filho, &estado, 0);
  EXPECT_FALSE(fs::exists(local::CaminhoTrava(caminho)));
  EXPECT_NO_THROW(Abrir(-1));
  for (int f : {sinal[0], sinal[1], fim[0], fim[1]}) close(f);
}

TEST_F(Abertura, LinhaDeProcessoMortoNaoConta) {
  pid_t filho = fork();
  if (filho == 0) _exit(0);
  // Reaping the child matters: until then its process number would still exist and the lock line
  // could pass for a live one.
  waitpid(filho, nullptr, 0);
  // A lock line holds the process number and a mark, X for an exclusive open. The open below must
  // drop the dead line and write its own.
  Gravar(local::CaminhoTrava(caminho), std::to_string(filho) + " X\n");
  DatabasePtr db = Abrir(-1);
  EXPECT_EQ(Bytes(local::CaminhoTrava(caminho)), std::to_string(getpid()) + " X\n");
  db->Close();
  EXPECT_FALSE(fs::exists(local::CaminhoTrava(caminho)));
}

TEST_F(Abertura, SomenteLeituraRecusaEscrita) {
  DatabasePtr db = Abrir(0, -1);
  EXPECT_EQ(NumeroDoErro([&] { db->Execute("UPDATE TABELA_CONFIG SET Versao = 1"); }), 3027);
  EXPECT_EQ(NumeroDoErro([&] { db->Execute("CREATE TABLE X (A LONG)"); }), 3027);
  RecordsetPtr rs = db->OpenRecordset("TABELA_CONFIG");
  // Edit itself is refused, before any value is set, while reading the same recordset still works.
  EXPECT_EQ(NumeroDoErro([&] { rs->Edit(); }), 3027);
  EXPECT_EQ((*rs)["MINHA_UN"].ComoTexto(), "UN");
}

TEST_F(Abertura, TrocaDeSenhaExigeExclusivoEReselaAsConexoes) {
  // No server here: the links are only kept, never reached.
  local::RegistrarRotaServidor(nullptr);
  const std::string conexao =
      "ODBC;DRIVER=SQL Server;SERVER=srv01;UID=sa;PWD=Segr3do-Do-Servidor;DATABASE=erp";
  {
    DatabasePtr db = Abrir();
    TableDefPtr link = db->CreateTableDef("TABELA_PRO");
    link->SetConnect(conexao);
    link->SetSourceTableName("TABELA_PRO");
    link->SetAttributes(dbAttachSavePWD);
    db->TableDefs().Append(link);
    QueryDefPtr q = db->CreateQueryDef("ConsultaPadraoconverte", "SELECT 1");
    q->SetConnect(conexao);
    // A shared open may not change the password, even when the old one is right; this gives 3621
    // rather than the 3031 of a wrong password.
    EXPECT_EQ(NumeroDoErro([&] { db->NewPassword("Primeira#1", "Segunda#2"); }), 3621);
  }
  // The block above has released the database, so the file is read as it stands on disk: the
  // server password must not appear there as plain text.
  EXPECT_EQ(Bytes(caminho).find("Segr3do-Do-Servidor"), std::string::npos);
  {
    DatabasePtr db = Abrir(-1);
    EXPECT_EQ(NumeroDoErro([&] { db->NewPassword("errada", "Segunda#2"); }), 3031);
    db->NewPassword("Primeira#1", "Segunda#2");
  }
  EXPECT_EQ(NumeroDoErro([&] { Abrir(0, 0, "Primeira#1"); }), 3031);
  // The connect strings must come back whole under the new password, for the linked table as well
  // as the saved query, so the change has to seal them again.
  DatabasePtr db = Abrir(0, 0, "Segunda#2");
  TableDefPtr link = db->TableDefs().Item("TABELA_PRO");
  EXPECT_EQ(link->Connect(), conexao);
  EXPECT_EQ(link->SourceTableName(), "TABELA_PRO");
  EXPECT_EQ(link->Attributes(), dbAttachSavePWD);
  EXPECT_EQ(db->TableDefs().Item("TABELA_CONFIG")->Connect(), "");
  EXPECT_EQ(db->QueryDefs().Item("ConsultaPadraoconverte")->Connect(), conexao);
  db->Close();
  // Read after Close, and searched for the server password and for both database passwords.
  std::string bytes = Bytes(caminho);
  EXPECT_EQ(bytes.find("Segr3do-Do-Servidor"), std::string::npos);
  EXPECT_EQ(bytes.find("Primeira#1"), std::string::npos);
  EXPECT_EQ(bytes.find("Segunda#2"), std::string::npos);
}

// Without a password in the file, whatever the caller passes is accepted. Creating over an
// existing file gives 3204 instead of replacing it.
TEST_F(Abertura, BancoSemSenhaAceitaQualquerSenha) {
  std::string outro = pasta.Arquivo("Livre.mdb");
  DBEngine().CreateDatabase(outro, "")->Close();
  EXPECT_NO_THROW(DBEngine().OpenDatabase(outro, 0, 0, ""));
  EXPECT_NO_THROW(DBEngine().OpenDatabase(outro, 0, 0, ";pwd=qualquer"));
  EXPECT_EQ(NumeroDoErro([&] { DBEngine().CreateDatabase(outro, ""); }), 3204);
}

}  // namespace
