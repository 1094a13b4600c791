// The update run of "&Iniciar": the products changed, the counts in the list,
// the exact bytes of "Estoque de ST.csv", the messages, and the failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/app/ambiente.h"

namespace teste_app {
namespace {

using plataforma::Botoes;
using plataforma::Icone;

constexpr char kConfirmacao[] =
    "As alterações que serão realizadas nos produtos dependem de informações que estão gravadas no "
    "cadastro "
    "dos seus produtos, como NCM e CEST, e são de inteira responsabilidade da sua empresa.\r\n\r\n"
    "A Vorpa se isenta de qualquer responsabilidade quanto as alterações que serão "
    "realizadas.\r\n\r\n"
    "Você deseja continuar?\r\n\r\n"
    "Clique em SIM para iniciar\r\n"
    "Clique em NÃO caso não concorde";

// The header line in Windows-1252.
constexpr char kCabecalho[] =
    "C\xF3"
    "digo;Descri\xE7\xE3o;NCM;CEST;Estoque;Pre\xE7oVenda;Pre\xE7oCompra;CustoM\xE9"
    "dio;\r\n";

// Zero-based positions in janela_.Itens(), so they depend on the order of the built-in catalogue.
// The same pair sits at 0 and 167, and a test that needs its products handled once must mark only
// one of the two.
constexpr int kPar85171231 = 0;  // 85171231 - 2105301, also at 167
constexpr int kPar85171231b = 167;
constexpr int kPar8517 = 223;  // 8517 - 2111000

// Tests build a database with CriarBase, load the window with Iniciar, run through Confirmar, then
// read the results back from the messages, the export and the stored columns. The survey in
// Iniciar marks the matching items, so a test that wants other marks calls SoMarcar between
// Iniciar and Confirmar.
class Execucao : public AmbienteConverte {
 protected:
  // Binary mode keeps the \r\n endings and the Windows-1252 bytes as they are on disk. A file that
  // can't be opened gives an empty string, so this can't tell a missing export from an empty one.
  std::string Exportado() {
    std::ifstream f(pasta_.Arquivo("Estoque de ST.csv"), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // A column of the products, by Codigo.
  std::map<std::string, dao::Valor> Coluna(const std::string& campo) {
    // Reads through a connection of its own, so the values are those stored in the database and
    // not those held by the window. Tests whose run leaves gBaseDados open call Liberar before
    // this. campo goes into the SQL unquoted and must be a plain column name.
    std::map<std::string, dao::Valor> r;
    dao::DatabasePtr bd = AbrirBase();
    dao::RecordsetPtr rs =
        bd->OpenRecordset("SELECT Codigo, " + campo + " FROM TABELA_PRO", dao::dbOpenSnapshot);
    for (; !rs->Eof(); rs->MoveNext()) r[(*rs)["Codigo"].ComoTexto()] = (*rs)[campo];
    rs->Close();
    bd->Close();
    return r;
  }
  void Confirmar() {
    // The answer has to be queued first, because the click asks its question and performs the run
    // before it returns.
    roteiro_.respostas.push_back(plataforma::kRespostaSim);
    janela_.cmdLimpaDB_Click();
  }
  void SoMarcar(std::initializer_list<int> posicoes) {
    // Clears the marks left by the survey, so that only the given positions take part in the run.
    janela_.mnu_Desmarcar_Todos_Click();
    for (int p : posicoes) janela_.MarcarItem(p, true);
  }
};

TEST_F(Execucao, AtualizaOsParesMarcadosContaEExporta) {
  demo::Produto semCusto =
      Produto("000002", "Fone d'ouvido Ação", "85171231", "2105301", 3, 59.9, 30);
  // A null cost must come out as an empty last field, not as 0,00; the expected line for this
  // product ends in "30,00;;".
  semCusto.CustoMedio = dao::Valor();
  // Product 3 matches only through the four-digit prefix 8517. Product 4 has a pair that marks
  // nothing and serves as the control that must stay unchanged.
  CriarBase({
      Produto("000001", "Telefone; sem fio", "85171231", "2105301", 12.5, 12345.5, 100, 101.25),
      semCusto,
      Produto("000003", "Roteador", "85179999", "2111000", 0, 1000, 500, 510),
      Produto("000004", "Refrigerante", "22021000", "0300700"),
  });
  Iniciar();
  ASSERT_EQ(Marcados(), (std::vector<int>{kPar85171231, kPar85171231b, kPar8517}));
  Confirmar();

  ASSERT_EQ(roteiro_.mensagens.size(), 2u);
  EXPECT_EQ(roteiro_.mensagens[0].texto, kConfirmacao);
  EXPECT_EQ(roteiro_.mensagens[0].botoes, Botoes::SimNao);
  EXPECT_EQ(roteiro_.mensagens[0].icone, Icone::Pergunta);
  // The total adds up the counts per item, not distinct products: 2 at position 0, the same 2
  // again at 167, and 1 at 223 make 5, although only three products changed.
  EXPECT_EQ(roteiro_.mensagens[1].texto,
            "Operação finalizada.\r\n\r\n5 produtos foram alterados.\r\n\r\nO arquivo 'Estoque de "
            "ST.csv' foi "
            "gerado com a lista dos produtos que foram alterados e o seus respectivos estoques.");
  EXPECT_EQ(roteiro_.mensagens[1].botoes, Botoes::OK);
  EXPECT_EQ(roteiro_.mensagens[1].icone, Icone::Nenhum);

  // The pair that occurs twice is updated, counted and exported twice.
  EXPECT_EQ(janela_.Itens()[kPar85171231].Texto, "85171231 - 2105301 - 2 atualizado(s)");
  EXPECT_EQ(janela_.Itens()[kPar85171231b].Texto, "85171231 - 2105301 - 2 atualizado(s)");
  EXPECT_EQ(janela_.Itens()[kPar8517].Texto, "8517 - 2111000 - 1 atualizado(s)");
  EXPECT_EQ(Marcados(), (std::vector<int>{kPar85171231, kPar85171231b, kPar8517})) << "marks stay";
  EXPECT_FALSE(janela_.IniciarHabilitado());
  EXPECT_FALSE(gBaseDados.Existe()) << "the data layer is released";
  // The progress runs over the whole list of 247 items, not just the three marked ones.
  EXPECT_EQ(janela_.Valor(), 247);
  EXPECT_EQ(janela_.Maximo(), 247);
  EXPECT_EQ(janela_.UltimaExecucao(), ResultadoExecucao::Concluida);

  // Codes are wrapped in apostrophes, the semicolon in the description becomes a comma so it can't
  // split the field, and prices get a thousands dot and two decimals: 12345.5 is written as
  // 12.345,50. The stock keeps only the decimals it has, 12,5 or 3.
  const std::string telefone =
      "'000001';Telefone, sem fio;'85171231';'2105301';12,5;12.345,50;100,00;101,25;\r\n";
  const std::string fone =
      "'000002';Fone d'ouvido A\xE7\xE3o;'85171231';'2105301';3;59,90;30,00;;\r\n";
  // Rows follow the list order: position 0, then 167 with the same two products, then 223.
  EXPECT_EQ(Exportado(),
            std::string(kCabecalho) + telefone + fone + telefone + fone +
                "'000003';Roteador;'85179999';'2111000';0;1.000,00;500,00;510,00;\r\n");

  const double hoje = regional::SerialDeData({2026, 7, 15});
  const struct {
    const char* campo;
    dao::Valor alterado;  // products 1 to 3
    dao::Valor intocado;  // product 4
  } campos[] = {
      {"Situacao_Tributaria_ICM_Entrada", 0, 60},
      {"Situacao_Tributaria_ICM_Saida_NE", 0, 60},
      {"Situacao_Tributaria_ICM_Saida_FE", 0, 60},
      {"Modelo_Determinacao_ICM", 3, 1},
      {"Aliquota_ICM_Saida_NE", 17.0, 0.0},
      {"Base_ICM_Saida_NE", 100.0, 0.0},
      {"CSOSN_Geral_NE", 101, 500},
      {"CSOSN_Simples_NE", 102, 500},
      {"CSOSN_Geral_FE", 101, 500},
      {"CSOSN_Simples_FE", 102, 500},
      {"CSOSN_Ent_Simples", 102, 500},
      {"Cod_Beneficio_Fiscal", "", "SP070010"},
      {"CfopVendaNoEstado", "5.102", "5.405"},
      {"CfopVendaForaEstado", "6.102", "6.404"},
  };
  // Values are compared as text, which lets one table hold integers, decimals and strings.
  for (const auto& c : campos) {
    const auto valores = Coluna(c.campo);
    for (const char* codigo : {"000001", "000002", "000003"})
      EXPECT_EQ(valores.at(codigo).TextoOuVazio(), c.alterado.TextoOuVazio())
          << c.campo << " " << codigo;
    EXPECT_EQ(valores.at("000004").TextoOuVazio(), c.intocado.TextoOuVazio()) << c.campo;
  }
  for (const char* campo : {"DATA_ATUALIZADO", "DATA_TKZ", "DATA_WEB"}) {
    const auto valores = Coluna(campo);
    // Dates are compared as serial numbers, so a time of day stored along with the date would fail
    // here.
    EXPECT_DOUBLE_EQ(valores.at("000001").ComoDuplo(), hoje) << campo;
    EXPECT_DOUBLE_EQ(valores.at("000004").ComoDuplo(), regional::SerialDeData({2024, 3, 15}))
        << campo;
  }
}

TEST_F(Execucao, OpcaoDeIndustriaSoContaMarcada) {
  CriarBase({Produto("000001", "Telefone", "85171231", "2105301")});
  Iniciar();
  // Only the value 1 selects 5.101 and 6.101; both 0 and 2 give 5.102 and 6.102. The last case
  // repeats 1 to show that a later run also overwrites the codes written by an earlier one.
  const struct {
    int16_t check1;
    const char* noEstado;
    const char* foraEstado;
  } casos[] = {
      {1, "5.101", "6.101"}, {0, "5.102", "6.102"}, {2, "5.102", "6.102"}, {1, "5.101", "6.101"}};
  for (const auto& c : casos) {
    janela_.DefinirCheck1(c.check1);
    // A completed run disables the start button, and clicking an item enables it again while its
    // mark stays.
    janela_.ClicarItem(0);
    Confirmar();
    ASSERT_EQ(janela_.UltimaExecucao(), ResultadoExecucao::Concluida) << roteiro_.Textos().back();
    EXPECT_EQ(Coluna("CfopVendaNoEstado").at("000001").ComoTexto(), c.noEstado)
        << "Check1 " << c.check1;
    EXPECT_EQ(Coluna("CfopVendaForaEstado").at("000001").ComoTexto(), c.foraEstado)
        << "Check1 " << c.check1;
  }
}

TEST_F(Execucao, RespostaNaoNaoMudaNada) {
  CriarBase({Produto("000001", "Telefone", "85171231", "2105301")});
  Iniciar();
  roteiro_.respostas.push_back(plataforma::kRespostaNao);
  janela_.cmdLimpaDB_Click();
  EXPECT_EQ(roteiro_.mensagens.size(), 1u);
  EXPECT_EQ(janela_.UltimaExecucao(), ResultadoExecucao::Recusada);
  EXPECT_FALSE(std::filesystem::exists(pasta_.Arquivo("Estoque de ST.csv")));
  EXPECT_EQ(janela_.Itens()[0].Texto, "85171231 - 2105301");
  EXPECT_TRUE(janela_.IniciarHabilitado());
  // Refusing leaves the data layer open, unlike a completed run, hence the release before the
  // column is read.
  EXPECT_TRUE(gBaseDados.Existe() && gBaseDados->BancoDados);
  gBaseDados.Liberar();
  EXPECT_EQ(Coluna("CfopVendaNoEstado").at("000001").ComoTexto(), "5.405");
}

TEST_F(Execucao, NenhumProdutoNoParMarcado) {
  CriarBase({Produto("000001", "Telefone", "85171231", "2105301")});
  Iniciar();
  SoMarcar({121});  // 85287 - 2106900
  Confirmar();
  EXPECT_EQ(janela_.Itens()[121].Texto, "85287 - 2106900 - 0 atualizado(s)");
  // The export is created with its header even when no product matches.
  EXPECT_EQ(Exportado(), kCabecalho);
  EXPECT_EQ(roteiro_.mensagens.back().texto,
            "Operação finalizada.\r\n\r\nNenhum produto foi alterado.");
}

TEST_F(Execucao, FalhaNoMeioParaComMensagemEGuardaOQueFoiFeito) {
  // Two products of the second pair with the same description: once the run
  // gives them the same DATA_WEB, the unique index refuses the UPDATE.
  demo::Produto a = Produto("000001", "Telefone", "85171231", "2105301");
  demo::Produto b1 = Produto("000002", "Roteador", "85179999", "2111000");
  demo::Produto b2 = Produto("000003", "Roteador", "85170000", "2111000");
  // The dates differ so that the unique index accepts the initial rows; the conflict arises only
  // when the run stamps both with the same day.
  b1.DataWeb = regional::SerialDeData({2025, 1, 1});
  b2.DataWeb = regional::SerialDeData({2025, 1, 2});
  CriarBase({a, b1, b2});
  UnicoPorDescricaoEDataWeb();
  Iniciar();
  // Position 0 comes first in the list, so one pair is finished before the other fails. Leaving
  // out 167 keeps its count and its exported row at one.
  SoMarcar({kPar85171231, kPar8517});
  Confirmar();

  ASSERT_EQ(roteiro_.mensagens.size(), 2u);
  const std::string& falha = roteiro_.mensagens[1].texto;
  EXPECT_EQ(falha.rfind("Ocorreu o erro 3022 - ", 0), 0u) << falha;
  EXPECT_TRUE(falha.ends_with("\r\nConverte.cmdLimpaDB_Click")) << falha;
  EXPECT_EQ(roteiro_.mensagens[1].icone, Icone::Nenhum);
  EXPECT_EQ(janela_.UltimaExecucao(), ResultadoExecucao::Falhou);

  EXPECT_EQ(janela_.Itens()[kPar85171231].Texto, "85171231 - 2105301 - 1 atualizado(s)");
  // The failed item gets no count at all, not even a zero.
  EXPECT_EQ(janela_.Itens()[kPar8517].Texto, "8517 - 2111000");
  EXPECT_FALSE(janela_.IniciarHabilitado());
  ASSERT_TRUE(gBaseDados.Existe()) << "the data layer is not released after a failure";
  EXPECT_TRUE(gBaseDados->BancoDados);
  EXPECT_TRUE(gBaseDados->EditarCampoValor.empty())
      << "the failed UPDATE's pairs must not reach the next one";
  EXPECT_EQ(Exportado(), std::string(kCabecalho) +
                             "'000001';Telefone;'85171231';'2105301';1;10,00;6,00;6,50;\r\n");

  gBaseDados.Liberar();
  const auto cfop = Coluna("CfopVendaNoEstado");
  EXPECT_EQ(cfop.at("000001").ComoTexto(), "5.102") << "the pair done before the failure stays";
  // Neither product of the failed pair keeps a change, although the index conflict needs both of
  // them: the UPDATE takes effect as a whole or not at all.
  EXPECT_EQ(cfop.at("000002").ComoTexto(), "5.405");
  EXPECT_EQ(cfop.at("000003").ComoTexto(), "5.405");
}

TEST_F(Execucao, ArquivoQueNaoPodeSerEscritoParaAntesDeAlterar) {
  CriarBase({Produto("000001", "Telefone", "85171231", "2105301")});
  // A directory with the export's name makes opening the file for writing fail. As the products
  // keep 5.405, the file must be opened before the first UPDATE.
  std::filesystem::create_directory(pasta_.Arquivo("Estoque de ST.csv"));
  Iniciar();
  Confirmar();
  EXPECT_EQ(roteiro_.mensagens.back().texto,
            "Ocorreu o erro 75 - Erro de acesso ao caminho/arquivo\r\nConverte.cmdLimpaDB_Click");
  EXPECT_FALSE(janela_.IniciarHabilitado());
  gBaseDados.Liberar();
  EXPECT_EQ(Coluna("CfopVendaNoEstado").at("000001").ComoTexto(), "5.405");
}

// Descriptions: a null one gives an empty field and the run goes on; ";"
// becomes ","; one that a spreadsheet would take for a formula gets a leading
// apostrophe.
TEST_F(Execucao, DescricoesNulasEDeFormulaSaoEscritasComSeguranca) {
  // Only the first character decides on the apostrophe: "=", "+", "-" and "@" get one, while "
  // =espaço" starts with a space and is left alone.
  const struct {
    dao::Valor descricao;
    const char* campo;  // in Windows-1252
  } casos[] = {
      {dao::Valor(), ""},
      {"=HYPERLINK(\"x\")", "'=HYPERLINK(\"x\")"},
      {"+55 11 5555", "'+55 11 5555"},
      {"-30% Lixa", "'-30% Lixa"},
      {"@SOMA(A1)", "'@SOMA(A1)"},
      {"Cabo; USB", "Cabo, USB"},
      {" =espaço", " =espa\xE7o"},
      {"Lâmpada 9W", "L\xE2mpada 9W"},
  };
  std::vector<demo::Produto> produtos;
  std::string esperado = kCabecalho;
  int n = 0;
  for (const auto& c : casos) {
    // Gives six-digit codes only up to nine cases; a tenth would yield 0000010.
    const std::string codigo = "00000" + std::to_string(++n);
    produtos.push_back(Produto(codigo, c.descricao, "85171231", "2105301"));
    esperado += "'" + codigo + "';" + c.campo + ";'85171231';'2105301';1;10,00;6,00;6,50;\r\n";
  }
  CriarBase(produtos);
  Iniciar();
  // With position 167 also marked, the rows would appear a second time and the expected text would
  // not match.
  SoMarcar({kPar85171231});
  Confirmar();
  EXPECT_EQ(janela_.UltimaExecucao(), ResultadoExecucao::Concluida) << roteiro_.Textos().back();
  EXPECT_EQ(Exportado(), esperado);
}

TEST_F(Execucao, SegundaExecucaoReabreABaseEMostraAContagemUmaVez) {
  CriarBase({Produto("000001", "Telefone", "85171231", "2105301"),
             Produto("000002", "Telefone 2", "85171231", "2105301")});
  Iniciar();
  SoMarcar({kPar85171231});
  Confirmar();
  ASSERT_EQ(janela_.UltimaExecucao(), ResultadoExecucao::Concluida);
  ASSERT_FALSE(janela_.IniciarHabilitado());

  janela_.ClicarItem(kPar85171231);
  ASSERT_TRUE(janela_.IniciarHabilitado()) << "a click re-enables the button";
  Confirmar();
  EXPECT_EQ(janela_.UltimaExecucao(), ResultadoExecucao::Concluida) << roteiro_.Textos().back();
  // The second count replaces the first in the item's text instead of being appended after it.
  EXPECT_EQ(janela_.Itens()[kPar85171231].Texto, "85171231 - 2105301 - 2 atualizado(s)");
  EXPECT_EQ(roteiro_.mensagens.back().texto.rfind(
                "Operação finalizada.\r\n\r\n2 produtos foram alterados.", 0),
            0u)
      << roteiro_.mensagens.back().texto;
  const std::string exportado = Exportado();
  // Three line ends are the header and two products. Had the second run appended to the earlier
  // export, there would be more.
  EXPECT_EQ(std::count(exportado.begin(), exportado.end(), '\n'), 3) << exportado;
}

}  // namespace
}  // namespace teste_app
