// The structure executor on SQL Server, through a front-end whose tables are
// links to the T-SQL test server (reached through unixODBC and FreeTDS): the statements sent, the
// server's structure after each run, the server's own error numbers, and the upkeep of the links.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camada/camada_basedados.h"
#include "engine/dao.h"
#include "engine/servidor.h"
#include "platform/texto.h"
#include "tests/schema/acesso_interno_estrutura.h"
#include "tests/schema/frente_servidor.h"
#include "tests/schema/operacoes.h"
#include "tests/support/pasta_temporaria.h"
#include "tests/support/roteirizada.h"
#include "tests/support/servidor_tsql.h"
#include "tests/support/tds_servidor.h"

namespace {

// The frame the data layer puts around a command for the server: row counts are switched off so
// that they do not come ahead of the result, and the last SELECT returns the number of affected
// rows. Comandos strips both texts by exact match, so a change in the data layer's frame, even in
// a space, has to be made here too.
const std::string kInicioComando = " SET NOCOUNT ON \r\n";
const std::string kFimComando = "\r\n SELECT @@RowCount AS RegistroAfetados ";
// Shared by the creation of the front-end and by the calls that open it, which must agree.
const std::string kSenhaArquivo = "frente";

// Answers the same questions as the Access version, but from the server's own catalog and not
// through the front-end's links. A link that is missing or out of date therefore cannot hide what
// the executor did on the server.
class EstruturaServidor : public teste::Estrutura {
 public:
  EstruturaServidor(std::string base, std::string conexao)
      : base_(std::move(base)), conexao_(std::move(conexao)) {}
  bool TemTabela(const std::string& t) override {
    for (const auto& nome : Conexao()->Tabelas()) {
      if (texto::IguaisSemCaixa(nome, t)) return true;
    }
    return false;
  }
  std::vector<std::string> Campos(const std::string& t) override {
    std::vector<std::string> nomes;
    // Upper-cased because the operation cases compare field lists exactly, and the server keeps
    // names in the case in which they were created.
    for (const auto& c : Conexao()->Colunas(t)) nomes.push_back(texto::Maiusculas(c.nome));
    return nomes;
  }
  // Gives -1 for a missing column, a value that no expected size matches, so the check fails with
  // a number instead of an error.
  int32_t Tamanho(const std::string& t, const std::string& campo) override {
    for (const auto& c : Conexao()->Colunas(t)) {
      if (texto::IguaisSemCaixa(c.nome, campo)) return c.tamanho;
    }
    return -1;
  }
  // No value means that the index does not exist, so a check can tell it from an index that is
  // merely not unique.
  std::optional<bool> IndiceUnico(const std::string& t, const std::string& i) override {
    for (const auto& x : Conexao()->Indices(t)) {
      if (texto::IguaisSemCaixa(x.nome, i)) return x.unico;
    }
    return std::nullopt;
  }
  std::string Valor(const std::string& sql) override {
    auto r = teste::ExecutarNoServidor(base_, sql);
    // A query without rows gives a text that is readable in the failure message, and the access to
    // the first row below is not reached.
    if (r.linhas.empty()) return "<no row>";
    return r.linhas[0][0].TextoOuVazio();
  }

 private:
  std::shared_ptr<dao::servidor::Conexao> Conexao() { return dao::servidor::Conectar(conexao_); }
  std::string base_, conexao_;
};

// Item 0 of the engine's list. After MarcarListaDeErros it is still 1 if nothing failed since.
int32_t UltimaFalha() {
  const auto& lista = dao::DBEngine().Errors();
  return lista.empty() ? 0 : lista[0].Number;
}

// The number 1 stands in for "no failure yet", and the test of the operation cases looks for it
// after the second run.
void MarcarListaDeErros() {
  try {
    dao::LevantarErroMotor(1, "marca");
  } catch (const plataforma::Erro&) {
  }
}

// Gives each test a server, and through Abrir a database on it, a front-end file and a data-layer
// object working on a copy of that file. Tests run the executor through Executar and read what
// reached the server through Comandos.
class ExecutorServidor : public ::testing::Test {
 protected:
  void SetUp() override {
    teste::RegistrarServidorTSQL();
    teste::OpcoesTDS opcoes;
    opcoes.senha = "s3nh@Servidor";
    // Must be running before Abrir, which asks it for the connection string.
    servidor = std::make_unique<teste::ServidorTDS>(opcoes);
  }
  void TearDown() override {
    // The data-layer object is released before the databases it works on are dropped, and the
    // engine's server connections are closed last.
    base.reset();
    for (const auto& b : bases) teste::ApagarBaseServidor(b);
    dao::servidor::FecharConexoes();
  }

  // A server database with TABELA_CONFIG and the TABELA_A of the operation
  // cases, its front-end "Brisvel.mdb" in a program folder, and a data-layer
  // object opened on it as the program opens it (on the private copy).
  void Abrir(const std::string& nome) {
    base.reset();
    // The address of the fixture keeps names from different tests apart, but it is the same
    // throughout one test. A test that calls Abrir in a loop therefore has to vary the name it
    // passes, as with "caso0" and "caso1".
    nomeBase = nome + "_" + std::to_string(reinterpret_cast<uintptr_t>(this));
    // Noted before the database is created, so TearDown also drops it when a later step here
    // fails.
    bases.push_back(nomeBase);
    conexao = servidor->ConexaoODBC(teste::kDriverFreeTDS, nomeBase);
    // TABELA_A has the same columns, index and rows as the one in the Access tests, with INT for
    // LONG and NVARCHAR for TEXT, so that one set of operation cases serves both.
    teste::ExecutarNoServidor(
        nomeBase,
        "CREATE TABLE TABELA_CONFIG (MINHA_UN INT, Versao NVARCHAR(10))\r\n"
        "INSERT INTO TABELA_CONFIG (MINHA_UN, Versao) VALUES (1, '7.0')\r\n"
        "CREATE TABLE TABELA_A (CODIGO INT, NOME NVARCHAR(20), UF NVARCHAR(2))\r\n"
        "CREATE INDEX IX_NOME ON TABELA_A (NOME)\r\n"
        "INSERT INTO TABELA_A (CODIGO, NOME, UF) VALUES (1, 'Ana', NULL)\r\n"
        "INSERT INTO TABELA_A (CODIGO, NOME, UF) VALUES (2, 'Bia', 'RJ')");
    const std::string programa = pasta.Arquivo(nome + "/programa");
    const std::string perfil = pasta.Arquivo(nome + "/perfil");
    std::filesystem::create_directories(programa);
    std::filesystem::create_directories(perfil);
    frente = programa + "/Brisvel.mdb";
    teste::CriarFrente(frente, kSenhaArquivo, conexao);
    // Set before the data layer opens the front-end, so that whatever it derives from the user's
    // profile stays inside the temporary folder.
    plataforma.ambiente["USERPROFILE"] = perfil;
    base = std::make_unique<Camada_BaseDados>();
    // Passed in a variable of its own, so that "frente" goes on naming the shared file. The checks
    // below and the link tests depend on that difference.
    std::string local = frente;
    base->BASE_Definir(local, ";pwd=" + kSenhaArquivo, -1, -1, 0, 0, 0, 0);
    ASSERT_EQ(base->TipoBancoDados, 1);
    ASSERT_FALSE(AcessoInterno::BancoCopia(*base).empty()) << "works on the private copy";
    ASSERT_NE(AcessoInterno::BancoCopia(*base), frente);
    // The probe has to see the database as the data layer opened it, so it comes before the
    // wrapping. The batches are cleared last, because opening and probing may already have sent
    // some that no test expects.
    rotaDoMotor = MotorChegaAoServidor();
    Envolver();
    teste::LimparLotes(nomeBase);
  }

  // Whether the engine runs pass-through queries on the server by itself.
  bool MotorChegaAoServidor() {
    try {
      // A query definition with an empty name is temporary and is not saved in the front-end.
      // Setting its connection makes it a pass-through query, whose text goes to the server as it
      // stands.
      auto q = base->BancoDados->CreateQueryDef("", "SELECT 1 AS X");
      q->SetConnect(conexao);
      q->SetReturnsRecords(-1);
      q->OpenRecordset()->Close();
      return true;
    } catch (const plataforma::Erro&) {
      return false;
    }
  }

  // Until it does, the test carries the front-end's server routes (the
  // database reopened by the link upkeep is wrapped again).
  void Envolver() {
    // Does nothing when the engine reaches the server by itself, when there is no database, or
    // when the current one is the wrapper made earlier. A pointer other than "envolvido" means
    // that the database has been reopened since, and the new one needs its own wrapper.
    if (rotaDoMotor || !base->BancoDados || base->BancoDados == envolvido) return;
    envolvido = teste::FrenteComServidor(base->BancoDados);
    base->BancoDados = envolvido;
  }

  // Wraps first, because the run before may have reopened the database and left a plain one in its
  // place.
  void Executar(int16_t mostrarErro = -1) {
    Envolver();
    base->ESTRUTURA_Executar(mostrarErro);
  }

  // The commands the server received since the last call, without their frame.
  std::vector<std::string> Comandos() {
    std::vector<std::string> comandos;
    for (const auto& lote : teste::LotesRecebidos(nomeBase)) {
      // Batches without the frame, such as the tests' own setup statements, are left out, so the
      // result holds the data layer's commands alone.
      if (lote.starts_with(kInicioComando) && lote.ends_with(kFimComando)) {
        // The start has 18 characters and the end 41. For "DROP TABLE T" the batch has 71, and
        // taking 71 - 18 - 41 = 12 characters from position 18 gives the command back.
        comandos.push_back(lote.substr(kInicioComando.size(),
                                       lote.size() - kInicioComando.size() - kFimComando.size()));
      }
    }
    // Empties the log, so a second call returns what came after this one.
    teste::LimparLotes(nomeBase);
    return comandos;
  }

  // A linked table has a connection string and a local one has an empty one. The answer is
  // therefore false both for a missing table and for a local table of that name.
  bool TemVinculo(dao::Database& db, const std::string& tabela) {
    db.TableDefs().Refresh();
    try {
      return !db.TableDefs().Item(tabela)->Connect().empty();
    } catch (const plataforma::Erro&) {
      return false;
    }
  }

  std::unique_ptr<teste::ServidorTDS> servidor;
  teste::PastaTemporaria pasta;
  plataforma::RoteiroInstalado plataforma;
  std::unique_ptr<Camada_BaseDados> base;
  // Every database made by Abrir in this test, for TearDown to drop.
  std::vector<std::string> bases;
  std::string nomeBase, conexao, frente;
  bool rotaDoMotor = false;
  // The wrapper last placed in the data layer, kept so that Envolver can recognise it.
  dao::DatabasePtr envolvido;
};

// The same double run as on Access, with two differences: the commands are taken from what the
// server received, and the structure is read from the server. The second run has to pass over the
// server's own error numbers.
TEST_F(ExecutorServidor, CadaOperacaoAplicadaEDepoisPassadaPeloErroEsperado) {
  int n = 0;
  for (const auto& c : teste::CasosOperacoes()) {
    Abrir("caso" + std::to_string(n++));
    EstruturaServidor estrutura(nomeBase, conexao);
    for (const char* rodada : {"first run", "second run"}) {
      const std::string caso = std::string(c.nome) + ", " + rodada;
      MarcarListaDeErros();
      c.enfileirar(*base);
      Executar();
      // Reading the commands also clears them, so the second run is compared with its own commands
      // alone.
      EXPECT_EQ(Comandos(), c.comandosServidor) << caso;
      EXPECT_TRUE(plataforma.mensagens.empty()) << caso << ": " << plataforma.Textos().front();
      EXPECT_TRUE(base->EstruturaTabela.empty() && base->EstruturaCampo.empty() &&
                  base->EstruturaIndice.empty())
          << caso;
      c.verificar(estrutura, caso);
      plataforma.mensagens.clear();
    }
    // No list means no claim, an empty list means that the marker must still be there, and a
    // filled list accepts whichever of its numbers comes back.
    if (!c.segundaServidor) continue;
    if (c.segundaServidor->empty()) {
      EXPECT_EQ(UltimaFalha(), 1) << c.nome << ": the second run fails nowhere";
    } else {
      EXPECT_THAT(*c.segundaServidor, ::testing::Contains(UltimaFalha()))
          << c.nome << ": the second run passes over the server's expected error";
    }
  }
}

TEST_F(ExecutorServidor, RelatoTrazONumeroDoProprioServidor) {
  Abrir("relato");
  base->Est_Campo_Criar("NAO_EXISTE", "X LONG", 0);
  Executar();

  // The statement reaches the server with LONG translated to INT, and it is the server that
  // refuses the missing table.
  EXPECT_EQ(Comandos(), std::vector<std::string>{"ALTER TABLE NAO_EXISTE ADD X INT"});
  // The engine wraps a server failure in a general ODBC error. The data layer must report the
  // server's own number, found at item 0 of the list, since the decision to pass over an error
  // depends on it.
  EXPECT_NE(base->ErroNumero, dao::kErroODBC);
  EXPECT_EQ(base->ErroNumero, UltimaFalha()) << "item 0 of the engine's error list";
  ASSERT_EQ(plataforma.mensagens.size(), 1u);
  EXPECT_TRUE(plataforma.mensagens[0].texto.starts_with(
      "Ocorreu o erro " + std::to_string(base->ErroNumero) +
      " na ATUALIZAÇÃO da base de dados (SQL Server). "))
      << plataforma.mensagens[0].texto;
  // The reported operation stays queued and can be run again.
  EXPECT_EQ(base->EstruturaCampo.size(), 1u);
}

TEST_F(ExecutorServidor, IgnorarErroAindaRodaOUpdate) {
  Abrir("ignorar");
  base->Est_Campo_AlterarValorPadrao("TABELA_A", "NAO_EXISTE", "0", 0, -1);
  Executar();
  // A default on SQL Server is a constraint, named here from the table and the field, so the old
  // one is dropped before the new one is added. The column does not exist, and yet the three
  // commands are sent in order, because the record ignores its errors.
  EXPECT_EQ(
      Comandos(),
      (std::vector<std::string>{
          "ALTER TABLE TABELA_A DROP CONSTRAINT [VP_TABELA_A_NAO_EXISTE]",
          "ALTER TABLE TABELA_A ADD CONSTRAINT [VP_TABELA_A_NAO_EXISTE] DEFAULT 0 FOR NAO_EXISTE",
          "UPDATE TABELA_A SET NAO_EXISTE = 0 WHERE NAO_EXISTE IS NULL"}));
  EXPECT_TRUE(plataforma.mensagens.empty());
}

TEST_F(ExecutorServidor, VinculosAcompanhamAsTabelasEAFrenteEhCopiadaEReaberta) {
  Abrir("vinculos");
  // Holding the pointer keeps the first database object alive. A reopened one then cannot land on
  // the same address, and comparing pointers really tells whether it was replaced.
  dao::DatabasePtr aberta = base->BancoDados;

  // Created by the executor: linked at once; nothing is copied.
  base->Est_Tabela_Criar("TABELA_NOVA", "ID LONG", 0);
  Executar();
  EXPECT_TRUE(TemVinculo(*base->BancoDados, "TABELA_NOVA"));
  EXPECT_EQ(base->BancoDados, aberta) << "no link added by the listing: not reopened";

  // Dropped: its link goes in the refresh pass.
  base->Est_Tabela_Deletar("TABELA_A", 0);
  Executar();
  EXPECT_FALSE(TemVinculo(*base->BancoDados, "TABELA_A"));
  EXPECT_TRUE(plataforma.mensagens.empty()) << plataforma.Textos().front();

  // Already on the server (2714 passed over, no link at that point): the
  // listing adds the link, the copy replaces the shared file and is reopened.
  teste::ExecutarNoServidor(nomeBase, "CREATE TABLE TABELA_JA (X INT)");
  base->Est_Tabela_Criar("TABELA_JA", "X LONG", 0);
  Executar();
  EXPECT_TRUE(plataforma.mensagens.empty()) << plataforma.Textos().front();
  ASSERT_TRUE(base->BancoDados);
  EXPECT_NE(base->BancoDados, aberta) << "reopened";
  EXPECT_EQ(base->TipoBancoDados, 1);
  EXPECT_TRUE(TemVinculo(*base->BancoDados, "TABELA_JA"));
  // Opens the shared file by its own path and not through the data layer, which works on the copy.
  // The new links can be here only if the copy was written back. The missing TABELA_A shows that
  // its dropped link went the same way.
  auto compartilhada = dao::DBEngine().OpenDatabase(frente, 0, 0, ";pwd=" + kSenhaArquivo);
  EXPECT_TRUE(TemVinculo(*compartilhada, "TABELA_JA")) << "the shared front-end has the new link";
  EXPECT_TRUE(TemVinculo(*compartilhada, "TABELA_NOVA"));
  EXPECT_FALSE(TemVinculo(*compartilhada, "TABELA_A"));
  compartilhada->Close();
}

// Every operation meets a busy server at its first statement; Cancel reports
// it with the operation's step description.
TEST_F(ExecutorServidor, DescricaoDoPassoNoRelato) {
  struct Caso {
    std::function<void(Camada_BaseDados&)> enfileirar;
    const char* descricao;
  };
  // The table, field and index names need not exist, because the simulated busy error is raised
  // for the first command of each operation. The last argument of each call is 0, so the errors
  // are not ignored. A flag of -1 is described as "Sim" and 0 as "Não", and the size 15 appears as
  // "(15)" with the field taken as text.
  const std::vector<Caso> casos = {
      {[](Camada_BaseDados& b) { b.Est_Tabela_Criar("T", "A LONG,B TEXT(5)", 0); },
       "Criando Tabela\r\n\tTabela: T\r\n\tCampos: A LONG,B TEXT(5)"},
      {[](Camada_BaseDados& b) { b.Est_Tabela_Deletar("T", 0); },
       "Deletando Tabela\r\n\tTabela: T"},
      {[](Camada_BaseDados& b) { b.Est_Tabela_AlterarNome("T", "U", 0); },
       "Alterando Nome de Tabela\r\n\tTabela: T\r\n\tNova Tabela: U"},
      {[](Camada_BaseDados& b) { b.Est_Campo_Criar("T", "A LONG", 0); },
       "Criando Campo\r\n\tTabela: T\r\n\tCampo: A LONG"},
      {[](Camada_BaseDados& b) { b.Est_Campo_Deletar("T", "A", 0); },
       "Deletando Campo\r\n\tTabela: T\r\n\tCampo: A"},
      {[](Camada_BaseDados& b) { b.Est_Campo_AlterarNome("T", "A", "B", 0); },
       "Alterando Nome de Campo\r\n\tTabela: T\r\n\tCampo: A\r\n\tNovo Campo: B"},
      {[](Camada_BaseDados& b) { b.Est_Campo_AlterarValorPadrao("T", "A", "0", 0, 0); },
       "Alterando Valor Padrão de Campo\r\n\tTabela: T\r\n\tCampo: A\r\n\tValor Padrão: "
       "0\r\n\tCampo Texto: Não"},
      {[](Camada_BaseDados& b) { b.Est_Campo_AlterarValorPadrao("T", "A", "N", -1, 0); },
       "Alterando Valor Padrão de Campo\r\n\tTabela: T\r\n\tCampo: A\r\n\tValor Padrão: "
       "N\r\n\tCampo Texto: Sim"},
      {[](Camada_BaseDados& b) { b.Est_Campo_AlterarTamanho("T", "A", 15, 0); },
       "Alterando Tamanho do Campo\r\n\tTabela: T\r\n\tCampo: A\r\n\tTamanho: (15)\r\n\tCampo "
       "Texto: Sim"},
      {[](Camada_BaseDados& b) { b.Est_Indice_Criar("T", "A,B", "IX", -1, 0, 0); },
       "Criando Índice\r\n\tTabela: T\r\n\tÍndice: IX\r\n\tCampos: A,B\r\n\tÍndice Único: "
       "Sim\r\n\tÍndice Primário: Não"},
      {[](Camada_BaseDados& b) { b.Est_Indice_Deletar("T", "IX", 0); },
       "Deletando Índice\r\n\tTabela: T\r\n\tÍndice: IX"},
      {[](Camada_BaseDados& b) { b.Est_Indice_AlterarNome("T", "IX", "IY", 0); },
       "Alterando Nome de Índice\r\n\tTabela: T\r\n\tÍndice: IX\r\n\tNovo Índice: IY"},
  };
  Abrir("descricoes");
  // The hook raises the busy error only for batches that begin with the command frame. Other
  // traffic with the server passes.
  base->BancoDados = teste::FrenteComServidor(base->BancoDados, [](const std::string& lote) {
    if (lote.starts_with(kInicioComando)) dao::LevantarErroServidor({{3262, "Ocupado"}});
  });
  // Recorded as the current wrapper, so that Envolver would leave the one with the hook in place.
  envolvido = base->BancoDados;
  for (const auto& c : casos) {
    // A cancelled operation stays in its queue. Without clearing the queues, the next case could
    // stop at the operation of the case before and show the wrong description.
    base->EstruturaTabela.clear();
    base->EstruturaCampo.clear();
    base->EstruturaIndice.clear();
    plataforma.mensagens.clear();
    plataforma.respostas = {plataforma::kRespostaCancelar};
    c.enfileirar(*base);
    // With the flag at 0 the report is not shown, so its text is read from ErroDescricao and the
    // question is the one message left.
    base->ESTRUTURA_Executar(0);
    EXPECT_EQ(base->ErroNumero, 3262) << c.descricao;
    EXPECT_EQ(
        base->ErroDescricao,
        std::string("Ocorreu o erro 3262 na ATUALIZAÇÃO da base de dados (SQL Server). Ocupado"
                    "\r\n\r\n") +
            c.descricao +
            "\r\n\r\nA movimentação não foi efetuada. Você deve refazer a operação.\r\n"
            "(Camada_BaseDados.ESTRUTURA_Executar)");
    EXPECT_EQ(plataforma.mensagens.size(), 1u) << c.descricao << ": the question only";
  }
}

// SQL Server table creation: every comma splits, and a definition that cannot
// be translated is left out when the record's failures are ignored.
TEST_F(ExecutorServidor, CriarTabelaTraduzCadaPedacoDaLista) {
  struct Caso {
    const char* campos;
    int16_t ignorar;
    std::vector<std::string> comandos;
    bool relatado;
  };
  // The first list splits into "A LONG", "V DOUBLE(10" and "2)", since the comma inside the
  // parentheses counts too, and the pieces become "A INT", "V BIT" and "BIT". In the second, TEXT
  // without a size has no translation: with errors ignored the table is created with A alone,
  // otherwise no command is sent and the failure is reported.
  const std::vector<Caso> casos = {
      {"A LONG, V DOUBLE(10,2)", -1, {"CREATE TABLE TABELA_V(A INT,V BIT,BIT)"}, false},
      {"A LONG, B TEXT", -1, {"CREATE TABLE TABELA_V(A INT)"}, false},
      {"A LONG, B TEXT", 0, {}, true},
  };
  Abrir("traducao");
  for (const auto& c : casos) {
    plataforma.mensagens.clear();
    base->Est_Tabela_Criar("TABELA_V", c.campos, c.ignorar);
    Executar();
    EXPECT_EQ(Comandos(), c.comandos) << c.campos << " ignore " << c.ignorar;
    EXPECT_EQ(plataforma.mensagens.size(), c.relatado ? 1u : 0u)
        << c.campos << " ignore " << c.ignorar;
    if (c.relatado) {
      EXPECT_EQ(base->ErroNumero, plataforma::kChamadaInvalida)
          << "our own failure keeps its number, not a stale server error";
    }
    // The cases share one database, so the table has to go before the next one. Where no table was
    // created the drop fails, and that is expected. The statement has no frame, so it does not
    // show up in the next Comandos.
    try {
      teste::ExecutarNoServidor(nomeBase, "DROP TABLE TABELA_V");
    } catch (const plataforma::Erro&) {
    }
    // The reported case leaves its record in the queue.
    base->EstruturaTabela.clear();
  }
}

// The link refresh removes entries whose table is no longer on the server. A local table is not on
// the server either, so it must be told apart by not being a link.
TEST_F(ExecutorServidor, TabelaLocalDaFrenteNaoEhApagadaNaAtualizacaoDosVinculos) {
  Abrir("local");
  base->BancoDados->Execute("CREATE TABLE TABELA_LOCAL (X LONG)", dao::dbFailOnError);
  base->BancoDados->Execute("INSERT INTO TABELA_LOCAL (X) VALUES (7)", dao::dbFailOnError);

  base->Est_Tabela_AtualizarVinculos();

  EXPECT_TRUE(plataforma.mensagens.empty()) << plataforma.Textos().front();
  auto rs = base->BancoDados->OpenRecordset("SELECT X FROM TABELA_LOCAL", dao::dbOpenSnapshot);
  ASSERT_EQ(rs->Eof(), 0);
  // Reading the row back shows that the table kept its contents and was not merely created again
  // under the same name.
  EXPECT_EQ((*rs)["X"].ComoLong(), 7);
  rs->Close();
}

TEST_F(ExecutorServidor, FalhaAoCopiarAFrenteCompartilhadaReabreACopiaERelata) {
  Abrir("copia");
  // A server table without a link makes the refresh add one, and a new link is what leads it to
  // copy the front-end.
  teste::ExecutarNoServidor(nomeBase, "CREATE TABLE TABELA_SEM_VINCULO (X INT)");
  // Makes the file copy fail with error 70, at the point where the data layer is replacing the
  // shared file.
  plataforma.falhaCopia = plataforma::Erro(70, "Permissão negada");

  base->Est_Tabela_AtualizarVinculos();

  ASSERT_EQ(plataforma.mensagens.size(), 1u);
  EXPECT_EQ(plataforma.mensagens[0].texto,
            "Ocorreu o erro 70 na base de dados (SQL Server). Permissão negada\r\n\r\n"
            "(Camada_BaseDados.Est_Tabela_AtualizarVinculos)");
  // A failed copy must not leave the program without a database: the private copy is open again,
  // and it still has the link added before the failure.
  ASSERT_TRUE(base->BancoDados) << "the data layer keeps an open database";
  EXPECT_EQ(base->TipoBancoDados, 1);
  EXPECT_TRUE(TemVinculo(*base->BancoDados, "TABELA_SEM_VINCULO")) << "the copy keeps the new link";
}

// Type 0 means Access, where tables are not links, so both link methods must return without
// touching the file. It needs no server and therefore does not use the fixture.
TEST(Vinculos, NumaBaseAccessNadaAcontece) {
  teste::PastaTemporaria pasta;
  plataforma::RoteiroInstalado plataforma;
  Camada_BaseDados base;
  base.BancoDados = dao::DBEngine().CreateDatabase(pasta.Arquivo("base.mdb"));
  base.BancoDados->Execute("CREATE TABLE TABELA_A (X LONG)", dao::dbFailOnError);
  base.TipoBancoDados = 0;
  // Compared before and after instead of with a fixed number, because the collection also counts
  // the engine's system tables.
  const int32_t antes = base.BancoDados->TableDefs().Count();

  base.Est_Tabela_Vincular("TABELA_B");
  base.Est_Tabela_AtualizarVinculos();

  // Without the refresh, a table definition added meanwhile might not be counted.
  base.BancoDados->TableDefs().Refresh();
  EXPECT_EQ(base.BancoDados->TableDefs().Count(), antes);
  EXPECT_EQ(base.Existe_Tabela("TABELA_B"), 0);
  EXPECT_TRUE(plataforma.mensagens.empty());
}

}  // namespace
