// The structure executor on an Access database: every operation applied and
// applied again, interrupted runs, the busy-database question, the primary
// index replacement and the ignore flag.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "camada/camada_basedados.h"
#include "engine/dao.h"
#include "tests/schema/banco_espiao.h"
#include "tests/schema/operacoes.h"
#include "tests/support/pasta_temporaria.h"
#include "tests/support/roteirizada.h"

namespace {

using plataforma::Botoes;
using plataforma::Icone;

// Answers the structure questions of the operation cases from the table definitions of the real
// database, so these reads go around the spy and leave its list of statements alone. The structure
// changes through SQL statements, which a loaded TableDefs collection does not reflect by itself,
// hence the Refresh before the definitions are read. The object keeps a reference: it must be
// built again after Abrir replaces the database.
class EstruturaAccess : public teste::Estrutura {
 public:
  explicit EstruturaAccess(dao::Database& db) : db_(db) {}
  // The lookup raises an error for a name that is not in the collection, and that error is the
  // "no" answer. Another engine error during the refresh or the lookup also reads as "no table".
  bool TemTabela(const std::string& t) override {
    try {
      db_.TableDefs().Refresh();
      db_.TableDefs().Item(t);
      return true;
    } catch (const plataforma::Erro&) {
      return false;
    }
  }
  std::vector<std::string> Campos(const std::string& t) override {
    std::vector<std::string> nomes;
    db_.TableDefs().Refresh();
    // Held in a local so that the definition stays alive while the loop uses the reference to its
    // field collection.
    auto definicao = db_.TableDefs().Item(t);
    auto& campos = definicao->Fields();
    for (int32_t i = 0; i < campos.Count(); ++i) nomes.push_back(campos.Item(i)->Name());
    return nomes;
  }
  // Unlike TemTabela, a missing table or field is not turned into a value here: the error leaves
  // the method and fails the test.
  int32_t Tamanho(const std::string& t, const std::string& c) override {
    db_.TableDefs().Refresh();
    return db_.TableDefs().Item(t)->Fields().Item(c)->Size();
  }
  // Three answers: no value when the table or index is missing, otherwise true or false. The
  // engine's flag is an integer, with -1 for true, so it is compared with zero.
  std::optional<bool> IndiceUnico(const std::string& t, const std::string& i) override {
    try {
      db_.TableDefs().Refresh();
      return db_.TableDefs().Item(t)->Indexes().Item(i)->Unique() != 0;
    } catch (const plataforma::Erro&) {
      return std::nullopt;
    }
  }
  // Reads the first column of the first row, so the query must return at least one row.
  std::string Valor(const std::string& sql) override {
    auto rs = db_.OpenRecordset(sql, dao::dbOpenSnapshot);
    std::string v = rs->Fields().Item(0)->Value().TextoOuVazio();
    rs->Close();
    return v;
  }

 private:
  dao::Database& db_;
};

// Leaves a known entry in the engine's error list, so that a run that fails
// nowhere can be told from one that passed over a failure.
constexpr int32_t kMarca = 1;
// Raising and swallowing an error is enough, because the engine's list keeps it afterwards. The
// next engine error takes its place, so finding kMarca after a run means that the run raised none.
void MarcarListaDeErros() {
  try {
    dao::LevantarErroMotor(kMarca, "marca");
  } catch (const plataforma::Erro&) {
  }
}
// Gives the number of item 0, or 0 for an empty list. It tells about the last failure even when
// the executor passed over it and reported nothing.
int32_t UltimaFalha() {
  const auto& lista = dao::DBEngine().Errors();
  return lista.empty() ? 0 : lista[0].Number;
}

// Runs the data layer on a spy wrapped around a real database file, with scripted message boxes.
// The folder is declared first and so destroyed last, after the objects that hold a database
// inside it have been released.
class ExecutorAccess : public ::testing::Test {
 protected:
  // A fresh TABELA_A database, open in a new data-layer object.
  void Abrir(const std::string& nome = "base.mdb") {
    if (base) base.reset();
    // CreateDatabase refuses a file that already exists, so a test that calls Abrir more than once
    // has to pass a new name each time.
    const std::string caminho = pasta.Arquivo(nome);
    auto db = dao::DBEngine().CreateDatabase(caminho);
    // The two rows differ on purpose: UF is NULL in the first and filled in the second, so an
    // update meant for empty values can be told from one that overwrites both.
    for (const char* sql : {"CREATE TABLE TABELA_A (CODIGO LONG, NOME TEXT(20), UF TEXT(2))",
                            "CREATE INDEX IX_NOME ON TABELA_A (NOME)",
                            "INSERT INTO TABELA_A (CODIGO, NOME, UF) VALUES (1, 'Ana', NULL)",
                            "INSERT INTO TABELA_A (CODIGO, NOME, UF) VALUES (2, 'Bia', 'RJ')"}) {
      db->Execute(sql, dao::dbFailOnError);
    }
    // Wrapped after the setup statements have run on the database itself, so the spy's list starts
    // without them.
    espiao = std::make_shared<teste::BancoEspiao>(db);
    base = std::make_unique<Camada_BaseDados>();
    base->BancoDados = espiao;
    base->BancoDados_Local = caminho;
    // Type 0 selects the Access behaviour. The members are filled by hand here, without the data
    // layer's own opening routine.
    base->TipoBancoDados = 0;
  }

  // Makes the first "vezes" statements that contain "trecho" raise the given engine error before
  // they execute. The spy still lists such a statement. The match is on plain text, so "C1" would
  // also catch "IX_C1". The default count is far above what a test here sends, so the failure
  // lasts until the hook is removed.
  void FalharEm(const std::string& trecho, int32_t numero, int vezes = 1000) {
    espiao->antesDeExecutar = [trecho, numero, vezes](const std::string& sql) mutable {
      // The text is tested first, so statements that do not match leave the counter alone. With
      // "C2" and a count of 1, the C1 statement passes, the first C2 fails and the second C2 goes
      // through. The lambda is mutable because the counter has to survive between calls.
      if (sql.find(trecho) != std::string::npos && vezes-- > 0) {
        dao::LevantarErroMotor(numero, "Falha simulada");
      }
    };
  }

  bool FilasVazias() {
    return base->EstruturaTabela.empty() && base->EstruturaCampo.empty() &&
           base->EstruturaIndice.empty();
  }

  teste::PastaTemporaria pasta;
  plataforma::RoteiroInstalado plataforma;
  std::unique_ptr<Camada_BaseDados> base;
  std::shared_ptr<teste::BancoEspiao> espiao;
};

// The second run repeats the same operations on the structure left by the first one. It must send
// the same statements, stay silent and end with the same structure, which is what lets an update
// be applied again to a database that already has it.
TEST_F(ExecutorAccess, CadaOperacaoAplicadaEDepoisPassadaPeloErroEsperado) {
  int n = 0;
  for (const auto& c : teste::CasosOperacoes()) {
    Abrir("caso" + std::to_string(n++) + ".mdb");
    EstruturaAccess estrutura(espiao->Real());
    for (const char* rodada : {"first run", "second run"}) {
      const std::string caso = std::string(c.nome) + ", " + rodada;
      espiao->executados.clear();
      // Placed before each run, so that the check after the loop speaks of the second run and not
      // of an error left by the first.
      MarcarListaDeErros();
      c.enfileirar(*base);
      base->ESTRUTURA_Executar(-1);
      EXPECT_EQ(espiao->executados, c.comandosAccess) << caso;
      // The streamed text is evaluated only when the expectation fails, so front() is not called
      // on an empty list.
      EXPECT_TRUE(plataforma.mensagens.empty()) << caso << ": " << plataforma.Textos().front();
      EXPECT_EQ(base->ErroNumero, 0) << caso;
      EXPECT_TRUE(FilasVazias()) << caso;
      c.verificar(estrutura, caso);
      plataforma.mensagens.clear();
    }
    // Without a list the case makes no claim about the second run. An empty list demands that
    // nothing fails, and a filled one accepts whichever of its numbers the engine gives.
    if (!c.segundaAccess) continue;
    if (c.segundaAccess->empty()) {
      EXPECT_EQ(UltimaFalha(), kMarca) << c.nome << ": the second run fails nowhere";
    } else {
      EXPECT_THAT(*c.segundaAccess, ::testing::Contains(UltimaFalha()))
          << c.nome << ": the second run passes over an expected error";
    }
  }
}

// Step description of the operation on which both interrupted runs below stop, as it has to appear
// inside the report.
const char* kDetalheC2 = "Criando Campo\r\n\tTabela: TABELA_A\r\n\tCampo: C2 LONG";

// Fills the three queues with one table, three fields and one index. Stopping at C2 then shows
// three states at once: a finished queue, a half-done one and one not yet started.
void EnfileirarQuatro(Camada_BaseDados& b) {
  b.Est_Tabela_Criar("TABELA_C", "X LONG", 0);
  b.Est_Campo_Criar("TABELA_A", "C1 LONG", 0);
  b.Est_Campo_Criar("TABELA_A", "C2 LONG", 0);
  b.Est_Campo_Criar("TABELA_A", "C3 LONG", 0);
  b.Est_Indice_Criar("TABELA_A", "C1", "IX_C1", 0, 0, 0);
}

// The Criado flags in queue order: -1 for an operation already carried out, 0 for one still
// waiting.
std::vector<int16_t> Marcas(const ColecaoEstrutura& fila) {
  std::vector<int16_t> m;
  for (const auto& r : fila) m.push_back(r.Criado);
  return m;
}

// An unexpected error stops the run where it is: what was done stays done, and the rest stays
// queued. The same object can then finish the work without queueing anything again.
TEST_F(ExecutorAccess, FalhaInesperadaParaORelatoEUmaSegundaExecucaoCompleta) {
  Abrir();
  EstruturaAccess estrutura(espiao->Real());
  EnfileirarQuatro(*base);
  FalharEm("C2", 3999);

  base->ESTRUTURA_Executar(-1);

  // Tables run before fields, and their queue was released as soon as it was complete. The field
  // queue keeps its finished record too, with flags -1, 0, 0, and the index queue was not reached.
  EXPECT_TRUE(base->EstruturaTabela.empty());
  EXPECT_EQ(Marcas(base->EstruturaCampo), (std::vector<int16_t>{-1, 0, 0}));
  EXPECT_EQ(Marcas(base->EstruturaIndice), (std::vector<int16_t>{0}));
  EXPECT_EQ(base->Est_Campo_Criado(0, "TABELA_A", "C1 LONG"), -1);
  EXPECT_EQ(base->Est_Campo_Criado(0, "TABELA_A", "C2 LONG"), 0);
  EXPECT_EQ(base->ErroNumero, 3999);
  ASSERT_EQ(plataforma.mensagens.size(), 1u);
  EXPECT_EQ(
      plataforma.mensagens[0].texto,
      std::string("Ocorreu o erro 3999 na ATUALIZAÇÃO da base de dados (Access). Falha simulada"
                  "\r\n\r\n") +
          kDetalheC2 +
          "\r\n\r\nA movimentação não foi efetuada. Você deve refazer a operação.\r\n"
          "(Camada_BaseDados.ESTRUTURA_Executar)");
  EXPECT_EQ(plataforma.mensagens[0].icone, Icone::Erro);
  // C1 is there and C2 and C3 are not, so the failure neither undoes the earlier step nor lets the
  // later one run.
  EXPECT_EQ(estrutura.Campos("TABELA_A"), (std::vector<std::string>{"CODIGO", "NOME", "UF", "C1"}));
  EXPECT_TRUE(estrutura.TemTabela("TABELA_C"));

  // With the hook gone, the second run works on the queues exactly as the first one left them.
  espiao->antesDeExecutar = nullptr;
  plataforma.mensagens.clear();
  base->ESTRUTURA_Executar(-1);

  EXPECT_TRUE(plataforma.mensagens.empty());
  EXPECT_TRUE(FilasVazias());
  EXPECT_EQ(base->Est_Campo_Criado(0, "TABELA_A", "C1 LONG"), 0) << "queues were released";
  EXPECT_EQ(estrutura.Campos("TABELA_A"),
            (std::vector<std::string>{"CODIGO", "NOME", "UF", "C1", "C2", "C3"}));
  EXPECT_EQ(estrutura.IndiceUnico("TABELA_A", "IX_C1"), std::optional<bool>(false));
}

// vMostrarErro counts as true for any non-zero value; the failure is
// reported all the same.
TEST_F(ExecutorAccess, FalhaMostradaPorQualquerFlagDiferenteDeZero) {
  // Expects one message, one message and none. ErroNumero is set in the three cases, so a caller
  // that asks for silence can still find out about the failure.
  for (const int16_t mostrar : {-1, 1, 0}) {
    SCOPED_TRACE(mostrar);
    Abrir("base" + std::to_string(mostrar) + ".mdb");
    plataforma.mensagens.clear();
    base->Est_Campo_Criar("TABELA_A", "C1 LONG", 0);
    FalharEm("C1", 3999);
    base->ESTRUTURA_Executar(mostrar);
    EXPECT_EQ(base->ErroNumero, 3999);
    EXPECT_EQ(plataforma.mensagens.size(), mostrar != 0 ? 1u : 0u);
  }
}

// Errors 3211 and 3262 are treated as a busy database: the user is asked before anything is
// reported. Repeat runs the interrupted queue from its start, and Cancel turns the busy error into
// an ordinary failure.
TEST_F(ExecutorAccess, BaseOcupadaPerguntaERepetirReiniciaAFilaInterrompida) {
  const std::string pergunta =
      "As modificações na base de dados não puderam ser efetuadas pois a base de dados está "
      "ocupada!\r\n\r\nGostaria de tentar fazer a operação novamente?";
  Abrir();
  EstruturaAccess estrutura(espiao->Real());
  EnfileirarQuatro(*base);
  // Fails once, so that the attempt after Repeat goes through.
  FalharEm("C2", 3211, 1);
  plataforma.respostas.push_back(plataforma::kRespostaRepetir);

  // The flag is 0 and the question still appears, since it needs an answer and is not a report.
  base->ESTRUTURA_Executar(0);

  ASSERT_EQ(plataforma.mensagens.size(), 1u);
  EXPECT_EQ(plataforma.mensagens[0].texto, pergunta);
  EXPECT_EQ(plataforma.mensagens[0].botoes, Botoes::RepetirCancelar);
  EXPECT_EQ(plataforma.mensagens[0].icone, Icone::Erro);
  EXPECT_EQ(plataforma.mensagens[0].titulo, "");
  // Seven statements for five operations: C1 and C2 are sent twice. The restart covers the field
  // queue and not the finished table queue, so CREATE TABLE appears once. The repeated C1 meets an
  // existing field, which is passed over. The comparison is exact, down to the two spaces in
  // CREATE INDEX when the index is not unique.
  EXPECT_EQ(
      espiao->executados,
      (std::vector<std::string>{
          "CREATE TABLE TABELA_C(X LONG)", "ALTER TABLE TABELA_A ADD COLUMN C1 LONG",
          "ALTER TABLE TABELA_A ADD COLUMN C2 LONG",
          "ALTER TABLE TABELA_A ADD COLUMN C1 LONG",  // restart: 3380
          "ALTER TABLE TABELA_A ADD COLUMN C2 LONG", "ALTER TABLE TABELA_A ADD COLUMN C3 LONG",
          "CREATE  INDEX IX_C1 ON TABELA_A (C1)"}));
  EXPECT_TRUE(FilasVazias());
  EXPECT_EQ(estrutura.Campos("TABELA_A"),
            (std::vector<std::string>{"CODIGO", "NOME", "UF", "C1", "C2", "C3"}));

  // Cancel reports the busy error with the step of the operation that met it.
  Abrir("cancelar.mdb");
  EnfileirarQuatro(*base);
  FalharEm("C2", 3262);
  plataforma.mensagens.clear();
  // Assigned instead of appended, so that Cancel is the first answer whatever the list held
  // before.
  plataforma.respostas = {plataforma::kRespostaCancelar};

  base->ESTRUTURA_Executar(-1);

  // The question comes first, then the report, which is shown because this run has the flag at -1.
  ASSERT_EQ(plataforma.mensagens.size(), 2u);
  EXPECT_EQ(plataforma.mensagens[0].texto, pergunta);
  EXPECT_NE(plataforma.mensagens[1].texto.find(kDetalheC2), std::string::npos)
      << plataforma.mensagens[1].texto;
  EXPECT_EQ(base->ErroNumero, 3262);
  EXPECT_EQ(Marcas(base->EstruturaCampo), (std::vector<int16_t>{-1, 0, 0}));
  EXPECT_EQ(base->EstruturaIndice.size(), 1u);
}

// A table holds one primary index, so creating a second fails. The executor drops the existing
// one, whatever its name, and sends the creation again.
TEST_F(ExecutorAccess, IndicePrimarioNovoSubstituiOAntigo) {
  Abrir();
  EstruturaAccess estrutura(espiao->Real());
  // Runs on the real database, so it stays out of the spy's list checked below.
  espiao->Real().Execute("CREATE UNIQUE INDEX PK_OLD ON TABELA_A (CODIGO) WITH PRIMARY",
                         dao::dbFailOnError);
  base->Est_Indice_Criar("TABELA_A", "NOME", "PK_NEW", -1, -1, 0);

  base->ESTRUTURA_Executar(-1);

  const std::string criar = "CREATE UNIQUE INDEX PK_NEW ON TABELA_A (NOME) WITH PRIMARY";
  // The first creation fails because PK_OLD is primary, the drop removes it, and the same text is
  // sent once more.
  EXPECT_EQ(espiao->executados,
            (std::vector<std::string>{criar, "DROP INDEX PK_OLD ON TABELA_A", criar}));
  EXPECT_TRUE(plataforma.mensagens.empty());
  EXPECT_EQ(estrutura.IndiceUnico("TABELA_A", "PK_OLD"), std::nullopt);
  EXPECT_EQ(espiao->Real().TableDefs().Item("TABELA_A")->Indexes().Item("PK_NEW")->Primary(), -1);

  // Without a primary index to drop, the 3283 is passed over as expected.
  Abrir("sem_primario.mdb");
  base->Est_Indice_Criar("TABELA_A", "NOME", "PK_NEW", -1, -1, 0);
  // Simulates the conflict on a table that has no primary index. There is nothing to drop, so the
  // creation is not repeated and one statement is listed.
  FalharEm("PK_NEW", 3283);
  base->ESTRUTURA_Executar(-1);
  EXPECT_EQ(espiao->executados, std::vector<std::string>{criar});
  EXPECT_TRUE(plataforma.mensagens.empty());
  EXPECT_TRUE(FilasVazias());
}

TEST_F(ExecutorAccess, IgnorarErroSegueDepoisDeQualquerFalha) {
  struct Caso {
    const char* nome;
    int16_t ignorar;
    std::vector<std::string> executados;
    size_t mensagens;
  };
  // NAO_EXISTE is not a field of the table, so setting its default property fails before a
  // statement is sent. Ignoring the error lets the UPDATE follow. Otherwise the run ends there
  // with an empty list and one message.
  const std::vector<Caso> casos = {
      {"ignored: the UPDATE still runs",
       -1,
       {"UPDATE TABELA_A SET NAO_EXISTE = 0 WHERE ISNULL(NAO_EXISTE)"},
       0},
      {"not ignored: reported at the property", 0, {}, 1},
  };
  int n = 0;
  for (const auto& c : casos) {
    Abrir("caso" + std::to_string(n++) + ".mdb");
    plataforma.mensagens.clear();
    base->Est_Campo_AlterarValorPadrao("TABELA_A", "NAO_EXISTE", "0", 0, c.ignorar);
    base->ESTRUTURA_Executar(-1);
    EXPECT_EQ(espiao->executados, c.executados) << c.nome;
    EXPECT_EQ(plataforma.mensagens.size(), c.mensagens) << c.nome;
    // An ignored failure counts as finished work and the queue is released, while a reported one
    // leaves its record in the queue.
    EXPECT_EQ(base->EstruturaCampo.empty(), c.ignorar != 0) << c.nome;
  }
  // Speaks of the last case, the one not ignored, because Abrir makes a new data-layer object for
  // each.
  EXPECT_EQ(base->ErroNumero, dao::kErroItemNaoEncontrado);
}

TEST_F(ExecutorAccess, SemBaseAbertaOuCodigoDesconhecido) {
  Camada_BaseDados fechada;
  fechada.Est_Campo_Criar("TABELA_A", "C1 LONG", 0);
  fechada.ESTRUTURA_Executar(-1);
  EXPECT_EQ(fechada.EstruturaCampo.size(), 1u) << "no database: queues kept";

  Abrir();
  Camada_BaseDados_Estrutura desconhecido;
  // Added by hand because the enqueue methods do not produce code 9. The record is skipped without
  // a statement or a message, the C1 behind it still runs, and both are released.
  desconhecido.AddCampo(9, "TABELA_A", "C9 LONG", "", "", 0, 0);
  base->EstruturaCampo.push_back(desconhecido);
  base->Est_Campo_Criar("TABELA_A", "C1 LONG", 0);
  base->ESTRUTURA_Executar(-1);
  EXPECT_EQ(espiao->executados,
            std::vector<std::string>{"ALTER TABLE TABELA_A ADD COLUMN C1 LONG"});
  EXPECT_TRUE(FilasVazias());
  EXPECT_TRUE(plataforma.mensagens.empty());
}

}  // namespace
