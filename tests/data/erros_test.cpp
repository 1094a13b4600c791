// The error state of the data layer and the decisions of Erro_Tratar.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <vector>

#include "camada/camada_basedados.h"
#include "tests/support/roteirizada.h"

namespace {

using plataforma::Botoes;
using plataforma::Icone;

// Checks how Camada_BaseDados turns an error number, a database type and a few flags into a
// composed message, a result code and possibly a message box. It also covers loading an error from
// an exception and recreating the global gBaseDados after its release. The main test is a table:
// each row fills the error fields of a new object, calls Erro_Tratar under a scripted platform
// that supplies the answers and records the boxes, and compares the outcome.
const std::string kCRLF = "\r\n";

struct MensagemEsperada {
  std::string texto;
  Botoes botoes;
  Icone icone;
  std::string titulo;
};

struct Caso {
  const char* nome;
  int32_t tipo;
  int32_t numero;
  // Flags use -1 for true and 0 for false.
  int16_t mostrar, atualizacao, linkDuplicado, msgMovimentacao;
  // Rows give detalhe before rotina, while Erro_Tratar takes rotina first; swapping them in a row
  // would compile without complaint.
  std::string detalhe, rotina;
  // Answers the scripted platform gives to the box; only the two busy-database rows need one.
  std::deque<int16_t> respostas;
  // Expected: the composed message, the result (none when the program ends)
  // and the box shown, if any.
  std::string composta;
  std::optional<int16_t> resultado;
  std::optional<MensagemEsperada> caixa;
};

// Appears only in the box, in front of the composed message, and does not become part of
// ErroDescricao.
const std::string kOcupada =
    "A movimentação não pode ser efetuada pois a base de dados está ocupada!";
// Unlike kOcupada, this sentence is part of the composed message, when msgMovimentacao is set and
// the error is not a lost connection.
const std::string kMov = "A movimentação não foi efetuada. Você deve refazer a operação.";

TEST(ErroTratar, TabelaDeDecisao) {
  const std::string rot = "Camada_BaseDados.CONSULTA_Carregar";
  // The description is followed by one line break even when nothing comes after it; a routine name
  // adds another break and the name in parentheses.
  const std::string acc3022 =
      "Ocorreu o erro 3022 na base de dados (Access). dup" + kCRLF + kCRLF + "(" + rot + ")";
  const std::string sql3260 = "Ocorreu o erro 3260 na base de dados (SQL Server). ocupada" + kCRLF +
                              kCRLF + kMov + kCRLF + "(" + rot + ")";
  // The row using this text sets msgMovimentacao, yet the connection sentence stands where kMov
  // would be.
  const std::string sql3151 = "Ocorreu o erro 3151 na base de dados (SQL Server). caiu" + kCRLF +
                              "Não foi possível se conectar ao SQL Server." + kCRLF + "(" + rot +
                              ")";
  // Several rows differ mainly in database type, because the same number can lead to different
  // decisions: 1205 gives 4 for type 1 but 2 for type 0, and 2601 with linkDuplicado does the
  // same. The busy database (3260) and the lost connection (3151) show their box even with mostrar
  // at 0. Type 2 has no name to print, which leaves two spaces in the message, and gives 0 without
  // a box.
  const std::vector<Caso> casos = {
      {"3022 comum no Access",
       0,
       3022,
       -1,
       0,
       0,
       0,
       "",
       rot,
       {},
       acc3022,
       2,
       MensagemEsperada{acc3022, Botoes::OK, Icone::Erro, ""}},
      {"3022 comum sem mostrar", 0, 3022, 0, 0, 0, 0, "", rot, {}, acc3022, 2, std::nullopt},
      {"3022 com vinculo duplicado", 0, 3022, -1, 0, -1, 0, "", rot, {}, acc3022, 4, std::nullopt},
      {"2601 com vinculo duplicado no SQL Server",
       1,
       2601,
       -1,
       0,
       -1,
       0,
       "",
       "",
       {},
       "Ocorreu o erro 2601 na base de dados (SQL Server). dup" + kCRLF,
       4,
       std::nullopt},
      {"2601 com vinculo duplicado no Access e comum",
       0,
       2601,
       -1,
       0,
       -1,
       0,
       "",
       "",
       {},
       "Ocorreu o erro 2601 na base de dados (Access). dup" + kCRLF,
       2,
       MensagemEsperada{"Ocorreu o erro 2601 na base de dados (Access). dup" + kCRLF, Botoes::OK,
                        Icone::Erro, ""}},
      {"base ocupada pergunta mesmo sem mostrar: Repetir",
       1,
       3260,
       0,
       0,
       0,
       -1,
       "",
       rot,
       {plataforma::kRespostaRepetir},
       sql3260,
       4,
       MensagemEsperada{kOcupada + kCRLF + kCRLF + sql3260, Botoes::RepetirCancelar, Icone::Aviso,
                        ""}},
      {"base ocupada: Cancelar",
       1,
       3260,
       -1,
       0,
       0,
       -1,
       "",
       rot,
       {plataforma::kRespostaCancelar},
       sql3260,
       2,
       MensagemEsperada{kOcupada + kCRLF + kCRLF + sql3260, Botoes::RepetirCancelar, Icone::Aviso,
                        ""}},
      {"deadlock no SQL Server repete",
       1,
       1205,
       -1,
       0,
       0,
       0,
       "",
       "",
       {},
       "Ocorreu o erro 1205 na base de dados (SQL Server). dl" + kCRLF,
       4,
       std::nullopt},
      {"1205 no Access e comum",
       0,
       1205,
       0,
       0,
       0,
       0,
       "",
       "",
       {},
       "Ocorreu o erro 1205 na base de dados (Access). dl" + kCRLF,
       2,
       std::nullopt},
      {"conexao perdida no SQL Server encerra",
       1,
       3151,
       0,
       0,
       0,
       -1,
       "",
       rot,
       {},
       sql3151,
       std::nullopt,
       MensagemEsperada{sql3151 + kCRLF + kCRLF + "O programa será encerrado!", Botoes::OK,
                        Icone::Erro, "A T E N Ç Ã O"}},
      {"10054 no Access segue comum, sem aviso de movimentacao",
       0,
       10054,
       -1,
       0,
       0,
       -1,
       "",
       "",
       {},
       "Ocorreu o erro 10054 na base de dados (Access). caiu" + kCRLF,
       2,
       MensagemEsperada{"Ocorreu o erro 10054 na base de dados (Access). caiu" + kCRLF, Botoes::OK,
                        Icone::Erro, ""}},
      {"tipo desconhecido nada mostra",
       2,
       3260,
       -1,
       0,
       0,
       0,
       "",
       "",
       {},
       "Ocorreu o erro 3260 na base de dados  ocupada" + kCRLF,
       0,
       std::nullopt},
      {"atualizacao, detalhe e movimentacao",
       0,
       3000,
       0,
       -1,
       0,
       -1,
       "linha 1",
       "R.X",
       {},
       "Ocorreu o erro 3000 na ATUALIZAÇÃO da base de dados (Access). falha" + kCRLF + kCRLF +
           "linha 1" + kCRLF + kCRLF + kMov + kCRLF + "(R.X)",
       2,
       std::nullopt},
      {"detalhe e rotina em branco nada acrescentam",
       0,
       3000,
       0,
       0,
       0,
       0,
       "   ",
       "  ",
       {},
       "Ocorreu o erro 3000 na base de dados (Access). falha" + kCRLF,
       2,
       std::nullopt},
  };
  for (const Caso& c : casos) {
    // A new script for each row keeps the recorded boxes, remaining answers and shutdown count
    // from carrying over to the next.
    plataforma::RoteiroInstalado p;
    p.respostas = c.respostas;
    Camada_BaseDados base;
    base.TipoBancoDados = c.tipo;
    base.ErroNumero = c.numero;
    // The short descriptions must match the ones written into the expected texts above; 3151 and
    // 10054 share "caiu".
    base.ErroDescricao = c.numero == 3022 || c.numero == 2601 ? "dup"
                         : c.numero == 3260                   ? "ocupada"
                         : c.numero == 1205                   ? "dl"
                         : c.numero == 3000                   ? "falha"
                                                              : "caiu";
    // Stays empty when FimDoPrograma is thrown, which is how a row with no expected result is
    // matched.
    std::optional<int16_t> resultado;
    try {
      // The SQL text passed last appears in none of the expected messages, so showing it to the
      // user would fail the comparison.
      resultado = base.Erro_Tratar(c.mostrar, c.rotina, c.detalhe, c.atualizacao, c.linkDuplicado,
                                   c.msgMovimentacao, " SQL = SELECT 1");
    } catch (const plataforma::FimDoPrograma&) {
    }
    EXPECT_EQ(resultado, c.resultado) << c.nome;
    EXPECT_EQ(p.encerramentos, c.resultado ? 0 : 1) << c.nome;
    // Erro_Tratar writes the composed message back over the short description it started from.
    EXPECT_EQ(base.ErroDescricao, c.composta) << c.nome;
    // This has to be an ASSERT, since the checks below index the first recorded box.
    ASSERT_EQ(p.mensagens.size(), c.caixa ? 1u : 0u) << c.nome;
    if (c.caixa) {
      EXPECT_EQ(p.mensagens[0].texto, c.caixa->texto) << c.nome;
      EXPECT_EQ(p.mensagens[0].botoes, c.caixa->botoes) << c.nome;
      EXPECT_EQ(p.mensagens[0].icone, c.caixa->icone) << c.nome;
      EXPECT_EQ(p.mensagens[0].titulo, c.caixa->titulo) << c.nome;
    }
  }
}

TEST(ErroCarregar, ErroDoServidorEListaDeEdicao) {
  // The same server error is raised in both rows. Type 1 replaces the generic 3146 with the
  // server's own 2601 and text, while type 0 keeps 3146.
  struct {
    const char* nome;
    int32_t tipo;
    int32_t numero, esperadoNumero;
    const char* esperadoTexto;
  } casos[] = {
      {"ODBC no SQL Server traz o erro do servidor", 1, 3146, 2601, "Cannot insert duplicate key"},
      {"ODBC no Access fica 3146", 0, 3146, 3146, "Falha na chamada ODBC."},
  };
  for (const auto& c : casos) {
    Camada_BaseDados base;
    base.TipoBancoDados = c.tipo;
    // Starts with two entries so that the check below proves Erro_Carregar empties the edit list.
    base.EditarCampoValor.resize(2);
    try {
      dao::LevantarErroServidor({{2601, "Cannot insert duplicate key"}});
    } catch (const plataforma::Erro& e) {
      base.Erro_Carregar(e);
    }
    EXPECT_EQ(base.ErroNumero, c.esperadoNumero) << c.nome;
    EXPECT_EQ(base.ErroDescricao, c.esperadoTexto) << c.nome;
    EXPECT_TRUE(base.EditarCampoValor.empty()) << c.nome;
  }
  Camada_BaseDados base;
  // An ordinary error keeps its own number when loaded.
  base.Erro_Carregar(plataforma::Erro(13, "Tipos incompatíveis"));
  EXPECT_EQ(base.ErroNumero, 13);
  base.Erro_Limpar();
  EXPECT_EQ(base.ErroNumero, 0);
  EXPECT_EQ(base.ErroDescricao, "");
}

TEST(BaseDadosGlobal, LiberarEUsarDeNovoDaUmObjetoNovo) {
  // The marker tells the old object from the new one: after the release, MinhaMaquina must be
  // empty again.
  gBaseDados->MinhaMaquina = "marca";
  gBaseDados.Liberar();
  // Existe only reports and does not create the object; the `->` on the next line does.
  EXPECT_FALSE(gBaseDados.Existe());
  EXPECT_EQ(gBaseDados->MinhaMaquina, "");
  EXPECT_EQ(gBaseDados->BancoDados, nullptr);
  // With no database open, the lookups answer 0 and nullptr instead of throwing.
  EXPECT_EQ(gBaseDados->Existe_Tabela("TABELA_CONFIG"), 0);
  int16_t tempo = 10;
  EXPECT_EQ(gBaseDados->CONSULTA_Carregar("TABELA_CONFIG", 0, 0, tempo), nullptr);
  // Releases the object again so that the global does not carry state into tests that run later in
  // the same process.
  gBaseDados.Liberar();
}

}  // namespace
