// The NCM x CEST list read from a file: the reading of its lines, and the
// whole job of converte-lote on such a list.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "app/catalogo.h"
#include "tests/app/ambiente.h"
#include "tests/support/ajudas.h"

namespace teste_app {
namespace {

// The list in `conteudo`, or the message of its failure after "ERRO ".
std::string Ler(const std::string& conteudo) {
  try {
    const catalogo::Lista lista = catalogo::LerTextoLista(conteudo, "lista.txt");
    std::string itens;
    for (const std::string& item : lista.Itens) itens += (itens.empty() ? "" : "|") + item;
    return (lista.Titulo.empty() ? "" : "[" + lista.Titulo + "]") + itens;
  } catch (const catalogo::ErroLista& erro) {
    return std::string("ERRO ") + erro.what();
  }
}

TEST(ListaArquivo, LinhasBoasERuins) {
  using namespace std::string_literals;
  const struct {
    std::string conteudo;  // a std::string, so that a NUL byte can stand in it
    const char* esperado;
  } casos[] = {
      // prefix lengths: 2 to 8 digits
      {"85 - 2105301\n", "85 - 2105301"},
      {"85171231 - 2105301\n", "85171231 - 2105301"},
      {"8 - 2105301\n", "ERRO lista.txt: linha 1: NCM com 1 dígito: '8'"},
      {"851712311 - 2105301\n", "ERRO lista.txt: linha 1: NCM com 9 dígitos: '851712311'"},
      // CEST lengths: exactly 7, leading zeros kept
      {"40169990 - 0800100", "40169990 - 0800100"},
      {"x\n\n8517 - 123456\n",
       "ERRO lista.txt: linha 3: CEST com 6 dígitos: '123456'"},  // "x": a heading row
      {"8517 - 12345678\n", "ERRO lista.txt: linha 1: CEST com 8 dígitos: '12345678'"},
      // blanks around the separator, tabs, no-break spaces, none at all
      {"  8517-2111000  \n8517   -\t2111000\n8517\xC2\xA0-\xC2\xA0"
       "2111000\n",
       "8517 - 2111000|8517 - 2111000|8517 - 2111000"},
      // spreadsheet columns: ";" or tab, quotes, further columns ignored
      {"NCM;CEST;Descrição\n\"8517\";\"2111000\";Telefones\n8518\t2105700\n",
       "8517 - 2111000|8518 - 2105700"},
      // points as the decrees print the numbers
      {"8517.12.31 - 21.053.01\n", "85171231 - 2105301"},
      {"8517..1 - 2105301\n",
       "ERRO lista.txt: linha 1: NCM com caractere que não é dígito: '8517..1'"},
      // non-digits, missing pieces, text after the CEST
      {"85A7 - 2111000\n", "ERRO lista.txt: linha 1: NCM com caractere que não é dígito: '85A7'"},
      {"8517 - 211100O\n",
       "ERRO lista.txt: linha 1: CEST com caractere que não é dígito: '211100O'"},
      {"8517 - 2105301\n85172111000\n",
       "ERRO lista.txt: linha 2: falta o separador \" - \" entre o NCM e o CEST: '85172111000'"},
      {"8517 - \n", "ERRO lista.txt: linha 1: falta o CEST depois do separador"},
      {"- 2111000\n", "ERRO lista.txt: linha 1: falta o NCM antes do separador"},
      {"8517 - 2111000 - 3 atualizado(s)\n",
       "ERRO lista.txt: linha 1: texto depois do CEST: '- 3 atualizado(s)'"},
      // comments, blank lines, CR LF, a pair twice kept twice, file order kept
      {"# comentário\r\n\r\n9608 - 1903000\r\n  # recuado\r\n8517 - 2111000\r\n9608 - 1903000",
       "9608 - 1903000|8517 - 2111000|9608 - 1903000"},
      // the title: first line only, "título" and any case, UTF-8 with its mark
      {"# titulo: Decreto 12.345\n8517 - 2111000\n", "[Decreto 12.345]8517 - 2111000"},
      {"\xEF\xBB\xBF# Título:  Convênio ICMS 142  \n8517 - 2111000\n",
       "[Convênio ICMS 142]8517 - 2111000"},
      {"8517 - 2111000\n# titulo: tarde demais\n", "8517 - 2111000"},
      // Windows-1252: accents of the title decoded
      {"# titulo: Resolu\xE7\xE3o n\xBA 7\r\n8517 - 2111000\r\n", "[Resolução nº 7]8517 - 2111000"},
      // not text, or nothing in it
      {"8517 - 2111000\n\0\n"s,
       "ERRO lista.txt: não é um arquivo de texto (byte nulo na linha 2); "
       "salve a lista como texto UTF-8 ou Windows-1252"},
      {"8517 - 2111000\n\x81\n",
       "ERRO lista.txt: não é um arquivo de texto (não é UTF-8 nem Windows-1252, linha 2)"},
      {"\xEF\xBB\xBF"
       "8517 - 2111000\n\xE7\n",
       "ERRO lista.txt: linha 2: texto UTF-8 inválido num arquivo marcado como UTF-8"},
      {"# titulo: vazia\n\n# nada\n", "ERRO lista.txt: a lista não tem nenhum par NCM x CEST"},
      {"", "ERRO lista.txt: a lista não tem nenhum par NCM x CEST"},
  };
  for (const auto& c : casos) EXPECT_EQ(Ler(c.conteudo), c.esperado) << c.conteudo;
}

TEST(ListaArquivo, AListaEmbutidaNoFormatoDoArquivoELidaDeVolta) {
  const catalogo::Lista embutida = catalogo::ListaEmbutida();
  ASSERT_EQ(embutida.Itens.size(), 247u);
  const catalogo::Lista lida =
      catalogo::LerTextoLista(catalogo::TextoArquivoLista(embutida), "exportada.txt");
  EXPECT_EQ(lida.Titulo, "Decreto 56.541");
  EXPECT_EQ(lida.Itens, embutida.Itens);
  EXPECT_EQ(lida.Origem, "exportada.txt");
}

TEST(ListaArquivo, ArquivoQueNaoSePodeLer) {
  teste::PastaTemporaria pasta;
  try {
    catalogo::LerArquivoLista(pasta.Arquivo("falta.txt"));
    FAIL();
  } catch (const catalogo::ErroLista& erro) {
    EXPECT_EQ(std::string(erro.what()), pasta.Arquivo("falta.txt") + ": arquivo não encontrado");
  }
}

// The heading names the list's decree; the built-in list keeps its own text.
TEST(ListaArquivo, Cabecalho) {
  Converte janela;
  EXPECT_EQ(janela.Cabecalho(), Converte::kCabecalho);
  const std::string inicio =
      "Este programa irá atualizar os produtos com os NCMs x CEST marcados na lista abaixo como "
      "Tributados Integralmente de ICMS, segundo ";
  const struct {
    const char* titulo;
    const char* fim;
  } casos[] = {
      {"Decreto 12.345", "o Decreto 12.345"},
      {"a Lei 17.293", "a Lei 17.293"},
      {"", "a lista \"Minha lista.txt\""},
  };
  for (const auto& c : casos) {
    janela.DefinirListaNcm({c.titulo, {"8517 - 2111000"}, "/pasta/Minha lista.txt"});
    EXPECT_EQ(janela.Cabecalho(), inicio + c.fim);
  }
}

class ListaLote : public AmbienteConverte {
 protected:
  teste::Execucao Lote(const std::string& argumentos) {
    return teste::RodarComando("cd '" + pasta_.Caminho() + "' && CONVERTE_SENHA='" + kSenha +
                               "' XDG_CONFIG_HOME='" + pasta_.Arquivo("config") + "' '" +
                               teste::Programa("converte-lote") + "' " + argumentos +
                               " </dev/null 2>&1");
  }
  std::vector<demo::Produto> Produtos() {
    return {Produto("1", "Telefone", "85171231", "2105301", 3, 100, 60, 61),
            Produto("2", "Roteador", "85179999", "2111000", 2, 200, 120, 121),
            Produto("3", "Caneta", "96081000", "1902700", 40, 2, 1, 1.1),
            Produto("4", "Lâmpada", "94052000", "2112400", 5, 15, 9, 9.2),
            Produto("5", "Fora da lista", "85171231", "9999999")};
  }
  std::vector<std::string> Situacoes() {
    std::vector<std::string> saida;
    dao::DatabasePtr bd = AbrirBase();
    dao::RecordsetPtr rs = bd->OpenRecordset(
        "SELECT Codigo, Situacao_Tributaria_ICM_Saida_NE, CfopVendaNoEstado FROM TABELA_PRO "
        "ORDER BY Codigo",
        dao::dbOpenSnapshot);
    for (; !rs->Eof(); rs->MoveNext())
      saida.push_back((*rs)["Codigo"].ComoTexto() + ":" +
                      (*rs)["Situacao_Tributaria_ICM_Saida_NE"].ComoTexto() + ":" +
                      (*rs)["CfopVendaNoEstado"].ComoTexto());
    rs->Close();
    bd->Close();
    return saida;
  }
};

// A ten-pair list: the survey marks its pairs only, the run changes their
// products only and exports them in the list's order.
TEST_F(ListaLote, OTrabalhoInteiroComUmaListaDeDezPares) {
  CriarBase(Produtos());
  const std::vector<std::string> antes = Situacoes();
  teste::Escrever(pasta_.Arquivo("dez.txt"),
                  "# titulo: Decreto 99.999\r\n"
                  "9405 - 2112400\r\n8517 - 2111000\r\n1234 - 1234567\r\n"
                  "96081000 - 1902700\r\n85171231 - 2105301\r\n8517 - 2105301\r\n"
                  "4802 - 1900700\r\n7013 - 1400100\r\n8544 - 1200700\r\n8517 - 2111100\r\n");
  teste::Execucao r = Lote("--lista dez.txt --previa");
  ASSERT_EQ(r.codigo, 0) << r.saida;
  EXPECT_NE(r.saida.find("Itens marcados (5):\n  9405 - 2112400\n  8517 - 2111000\n"
                         "  96081000 - 1902700\n  85171231 - 2105301\n  8517 - 2105301\n"),
            std::string::npos)
      << r.saida;

  r = Lote("--lista dez.txt --marcar '8517 - 2105301' --marcar '9405 - 2112400' --sim");
  ASSERT_EQ(r.codigo, 0) << r.saida;
  EXPECT_NE(r.saida.find("  9405 - 2112400 - 1 atualizado(s)\n  8517 - 2105301 - 1 atualizado(s)"),
            std::string::npos)
      << r.saida;
  const std::string csv = teste::Ler(pasta_.Arquivo("Estoque de ST.csv"));
  const size_t lampada = csv.find("'4';L\xE2mpada;'94052000';'2112400';");
  const size_t telefone = csv.find("'1';Telefone;'85171231';'2105301';");
  EXPECT_NE(lampada, std::string::npos) << csv;
  EXPECT_NE(telefone, std::string::npos) << csv;
  EXPECT_LT(lampada, telefone) << "the list's order";
  EXPECT_EQ(csv.find("Roteador"), std::string::npos) << csv;
  const std::vector<std::string> depois = Situacoes();
  ASSERT_EQ(depois.size(), 5u);
  for (size_t i : {0u, 3u}) EXPECT_NE(depois[i], antes[i]) << "changed: " << depois[i];
  for (size_t i : {1u, 2u, 4u}) EXPECT_EQ(depois[i], antes[i]) << "untouched: " << depois[i];

  // A pair of the built-in list that this list lacks cannot be marked.
  r = Lote("--lista dez.txt --marcar '85235200 - 2106300'");
  EXPECT_EQ(r.codigo, 2) << r.saida;
}

// A bad list stops everything before the database is touched.
TEST_F(ListaLote, ListaRuimNaoRodaNada) {
  CriarBase(Produtos());
  teste::Escrever(pasta_.Arquivo("ruim.txt"), "8517 - 2111000\n8517 - 211100\n");
  const std::string antes = teste::Ler(pasta_.Arquivo("Brisvel.mdb"));
  const teste::Execucao r = Lote("--lista ruim.txt --todos --sim");
  EXPECT_EQ(r.codigo, 2);
  EXPECT_EQ(r.saida, "converte-lote: ruim.txt: linha 2: CEST com 6 dígitos: '211100'\n");
  EXPECT_EQ(teste::Ler(pasta_.Arquivo("Brisvel.mdb")), antes);
  EXPECT_FALSE(std::filesystem::exists(pasta_.Arquivo("Estoque de ST.csv")));
}

// --exportar-lista read back with --lista runs exactly as the built-in list.
TEST_F(ListaLote, ListaExportadaRodaComoAEmbutida) {
  const teste::Execucao exportada = Lote("--exportar-lista");
  ASSERT_EQ(exportada.codigo, 0);
  EXPECT_EQ(exportada.saida.rfind("# titulo: Decreto 56.541\n", 0), 0u);
  teste::Escrever(pasta_.Arquivo("catalogo.txt"), exportada.saida);

  CriarBase(Produtos());
  const teste::Execucao embutida = Lote("--sim");
  ASSERT_EQ(embutida.codigo, 0) << embutida.saida;
  const std::string csvEmbutida = teste::Ler(pasta_.Arquivo("Estoque de ST.csv"));
  const std::vector<std::string> situacoesEmbutida = Situacoes();

  std::filesystem::remove(pasta_.Arquivo("Brisvel.mdb"));
  for (const auto& entrada : std::filesystem::directory_iterator(pasta_.Caminho()))
    if (entrada.path().filename().string().rfind("Estoque de ST", 0) == 0 ||
        entrada.path().filename().string().rfind("Brisvel - copia", 0) == 0)
      std::filesystem::remove(entrada.path());
  CriarBase(Produtos());
  const teste::Execucao daLista = Lote("--lista catalogo.txt --sim");
  ASSERT_EQ(daLista.codigo, 0) << daLista.saida;
  auto semArquivos = [](std::string s) {
    // The names of the safety files carry the time of the run.
    std::string saida;
    std::istringstream linhas(s);
    for (std::string linha; std::getline(linhas, linha);)
      if (linha.rfind("Valores anteriores:", 0) != 0 && linha.rfind("Cópia do banco", 0) != 0)
        saida += linha + "\n";
    return saida;
  };
  EXPECT_EQ(semArquivos(daLista.saida), semArquivos(embutida.saida));
  EXPECT_EQ(teste::Ler(pasta_.Arquivo("Estoque de ST.csv")), csvEmbutida);
  EXPECT_EQ(Situacoes(), situacoesEmbutida);
}

}  // namespace
}  // namespace teste_app
