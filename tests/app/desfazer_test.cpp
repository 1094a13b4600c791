// The safety of the update run: the previous values written before the first
// UPDATE, undoing a run with converte-lote --desfazer (embedded engine and the
// T-SQL test server), the copy of the database file, and converte-lote --previa.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "app/execucao.h"
#include "app/valores_anteriores.h"
#include "platform/regional.h"
#include "platform/texto.h"
#include "tests/app/ambiente.h"
#include "tests/support/ajudas.h"
#include "tests/support/pasta_temporaria.h"
#include "tests/support/servidor_tsql.h"

namespace teste_app {
namespace {

namespace fs = std::filesystem;

using Estado = std::map<std::string, std::vector<dao::Valor>>;  // Codigo -> the seventeen fields

using teste::Ler;

std::string Descrever(const std::vector<dao::Valor>& valores) {
  std::string r;
  for (const dao::Valor& v : valores)
    r += (v.EhNulo() ? "<null>" : "[" + v.ComoTexto() + "]") + " ";
  return r;
}

void CompararEstados(const Estado& esperado, const Estado& obtido, const std::string& caso) {
  ASSERT_EQ(esperado.size(), obtido.size()) << caso;
  for (const auto& [codigo, valores] : esperado) {
    ASSERT_TRUE(obtido.count(codigo)) << caso << " " << codigo;
    const auto& outros = obtido.at(codigo);
    for (size_t i = 0; i < valores.size(); ++i) {
      // Kinds may differ by the column (17 in a double column); values not.
      const bool iguais =
          valores[i].EhNulo() == outros[i].EhNulo() &&
          (valores[i].EhNulo() || valores[i].TextoOuVazio() == outros[i].TextoOuVazio());
      EXPECT_TRUE(iguais) << caso << " " << codigo << " " << valores_anteriores::Campos()[i] << ": "
                          << Descrever({valores[i]}) << "vs " << Descrever({outros[i]});
    }
  }
}

std::string Colunas() {
  std::string s = "Codigo";
  for (const std::string& c : valores_anteriores::Campos()) s += ", " + c;
  return s;
}

// "2026-07-15 10-30-00"
bool ComCarimbo(const std::string& s) {
  const std::string forma = "dddd-dd-dd dd-dd-dd";
  if (s.size() != forma.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (forma[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(s[i])) : s[i] != forma[i])
      return false;
  }
  return true;
}

class Seguranca : public AmbienteConverte {
 protected:
  Estado EstadoLocal() {
    Estado r;
    dao::DatabasePtr bd = AbrirBase();
    dao::RecordsetPtr rs =
        bd->OpenRecordset("SELECT " + Colunas() + " FROM TABELA_PRO", dao::dbOpenSnapshot);
    for (; !rs->Eof(); rs->MoveNext()) {
      auto& v = r[(*rs)["Codigo"].ComoTexto()];
      for (const std::string& c : valores_anteriores::Campos()) v.push_back((*rs)[c]);
    }
    rs->Close();
    bd->Close();
    return r;
  }
  // Sets fields of one product directly in the file.
  void Definir(const std::string& codigo,
               const std::vector<std::pair<std::string, dao::Valor>>& valores) {
    dao::DatabasePtr bd = AbrirBase();
    dao::RecordsetPtr rs = bd->OpenRecordset(
        "SELECT * FROM TABELA_PRO WHERE Codigo = '" + codigo + "'", dao::dbOpenDynaset);
    rs->Edit();
    for (const auto& [campo, valor] : valores) rs->Fields().Item(campo)->SetValue(valor);
    rs->Update();
    rs->Close();
    bd->Close();
  }
  void Confirmar() {
    roteiro_.respostas.push_back(plataforma::kRespostaSim);
    janela_.cmdLimpaDB_Click();
  }
  struct Saida {
    int status = -1;
    std::string texto;
  };
  // converte-lote in the test's folder, without a terminal; `argumentos` is shell text.
  Saida Lote(const std::string& argumentos) {
    const std::string comando = "cd '" + pasta_.Caminho() + "' && CONVERTE_SENHA='" + kSenha +
                                "' XDG_CONFIG_HOME='" + pasta_.Arquivo("config") + "' '" +
                                teste::Programa("converte-lote") + "' " + argumentos +
                                " </dev/null 2>&1";
    const teste::Execucao r = teste::RodarComando(comando);
    return {r.codigo, r.saida};
  }
  std::string ArquivoAnteriores() { return pasta_.Arquivo(valores_anteriores::kArquivo); }
};

// Products whose previous values cover every way of writing a value: nulls,
// an empty text, apostrophes, ";", blanks at the ends, a fraction, a time.
// The last pair fails midway: once the run gives its two products the same
// DATA_WEB, the unique index refuses the UPDATE.
TEST_F(Seguranca, ExecucaoInterrompidaDesfeitaPeloLoteVoltaAoQueEra) {
  demo::Produto c1 = Produto("000003", "Roteador", "85179999", "2111000");
  demo::Produto c2 = Produto("000004", "Roteador", "85170000", "2111000");
  c1.DataWeb = regional::SerialDeData({2025, 1, 1});
  c2.DataWeb = regional::SerialDeData({2025, 1, 2});
  CriarBase({Produto("000001", "Telefone", "85171231", "2105301"),
             Produto("000002", "Fone", "85171231", "2105301"), c1, c2,
             Produto("000005", "Refrigerante", "22021000", "0300700")});
  Definir("000001",
          {{"Cod_Beneficio_Fiscal", dao::Valor()},
           {"Aliquota_ICM_Saida_NE", 12.5},
           {"CfopVendaForaEstado", ""},
           {"DATA_TKZ", dao::Valor::Data(regional::SerialDeData({2025, 1, 2, 10, 20, 30}))}});
  Definir("000002", {{"Cod_Beneficio_Fiscal", "d'a; b"},
                     {"CfopVendaNoEstado", " 5.4 "},
                     {"Situacao_Tributaria_ICM_Entrada", dao::Valor()},
                     {"DATA_ATUALIZADO", dao::Valor()}});
  UnicoPorDescricaoEDataWeb();
  const Estado antes = EstadoLocal();

  Iniciar();
  ASSERT_EQ(Marcados(), (std::vector<int>{0, 167, 223}));
  Confirmar();
  ASSERT_EQ(janela_.UltimaExecucao(), ResultadoExecucao::Falhou);
  EXPECT_EQ(roteiro_.mensagens.back().texto.rfind("Ocorreu o erro 3022 - ", 0), 0u)
      << roteiro_.mensagens.back().texto;
  EXPECT_EQ(janela_.Itens()[167].Texto, "85171231 - 2105301 - 2 atualizado(s)");
  gBaseDados.Liberar();
  ASSERT_NE(Descrever(EstadoLocal().at("000001")), Descrever(antes.at("000001")))
      << "the run changed something";

  // The product met by both marked items is written once.
  EXPECT_EQ(
      Ler(ArquivoAnteriores()),
      "CODIGO;Situacao_Tributaria_ICM_Entrada;Situacao_Tributaria_ICM_Saida_NE;Situacao_Tributaria_"
      "ICM_Saida_FE;"
      "Modelo_Determinacao_ICM;Aliquota_ICM_Saida_NE;Base_ICM_Saida_NE;CSOSN_Geral_NE;CSOSN_"
      "Simples_NE;"
      "CSOSN_Geral_FE;CSOSN_Simples_FE;CSOSN_Ent_Simples;Cod_Beneficio_Fiscal;CfopVendaNoEstado;"
      "CfopVendaForaEstado;DATA_ATUALIZADO;DATA_TKZ;DATA_WEB;\r\n"
      "'000001';60;60;60;1;12,5;0;500;500;500;500;500;;'5.405';'';15/03/2024;02/01/2025 "
      "10:20:30;15/03/2024;\r\n"
      "'000002';;60;60;1;0;0;500;500;500;500;500;'d''a; b';' 5.4 "
      "';'6.404';;15/03/2024;15/03/2024;\r\n"
      "'000003';60;60;60;1;0;0;500;500;500;500;500;'SP070010';'5.405';'6.404';15/03/2024;15/03/"
      "2024;01/01/2025;\r\n"
      "'000004';60;60;60;1;0;0;500;500;500;500;500;'SP070010';'5.405';'6.404';15/03/2024;15/03/"
      "2024;02/01/2025;\r\n");

  const std::string argumento = "--desfazer '" + ArquivoAnteriores() + "'";
  for (int vez = 1; vez <= 2; ++vez) {
    const Saida saida = Lote(argumento);
    EXPECT_EQ(saida.status, 0) << "vez " << vez << "\n" << saida.texto;
    EXPECT_NE(saida.texto.find("Produtos restaurados: 4\nCódigos não encontrados: nenhum\n"),
              std::string::npos)
        << "vez " << vez << "\n"
        << saida.texto;
    CompararEstados(antes, EstadoLocal(), "vez " + std::to_string(vez));
  }

  {
    dao::DatabasePtr bd = AbrirBase();
    bd->Execute("DELETE FROM TABELA_PRO WHERE Codigo = '000004'", 0);
    bd->Close();
  }
  const Saida saida = Lote("--pasta / " + argumento);
  EXPECT_EQ(saida.status, 1) << "no database in / \n" << saida.texto;
  const Saida faltando = Lote(argumento);
  EXPECT_EQ(faltando.status, 0) << faltando.texto;
  EXPECT_NE(
      faltando.texto.find("Produtos restaurados: 3\nCódigos não encontrados (1):\n  000004\n"),
      std::string::npos)
      << faltando.texto;
}

// A previous-values file whose second product cannot go back: it gives
// 000003 and 000004, both "Roteador", the same DATA_WEB, which the unique index
// on description and DATA_WEB refuses. 000003 also gets another CFOP.
void GravarRestauracaoConflitante(const Estado& agora, const std::string& arquivo) {
  std::string conteudo = "CODIGO;";
  for (const std::string& c : valores_anteriores::Campos()) conteudo += c + ";";
  conteudo += "\r\n";
  for (const char* codigo : {"000003", "000004"}) {
    valores_anteriores::Produto p{dao::Valor(codigo), agora.at(codigo)};
    p.Valores[12] = dao::Valor("1.111");
    p.Valores[16] = dao::Valor::Data(regional::SerialDeData({2025, 5, 5}));
    conteudo += texto::ParaWindows1252(valores_anteriores::Linha(p)) + "\r\n";
  }
  std::ofstream(arquivo, std::ios::binary) << conteudo;
}

// A restore that fails at its second product changes nothing, not even the
// first product.
TEST_F(Seguranca, RestauracaoQueFalhaNoMeioNaoAlteraNada) {
  demo::Produto c1 = Produto("000003", "Roteador", "85179999", "2111000");
  demo::Produto c2 = Produto("000004", "Roteador", "85170000", "2111000");
  c1.DataWeb = regional::SerialDeData({2025, 1, 1});
  c2.DataWeb = regional::SerialDeData({2025, 1, 2});
  CriarBase({Produto("000001", "Telefone", "85171231", "2105301"), c1, c2});
  UnicoPorDescricaoEDataWeb();
  const Estado antes = EstadoLocal();
  GravarRestauracaoConflitante(antes, pasta_.Arquivo("conflito.csv"));

  const Saida saida = Lote("--desfazer conflito.csv");
  EXPECT_EQ(saida.status, 1) << saida.texto;
  EXPECT_NE(saida.texto.find("(erro 3022)\nNenhum produto foi alterado.\n"), std::string::npos)
      << saida.texto;
  EXPECT_EQ(saida.texto.find("Produtos restaurados"), std::string::npos) << saida.texto;
  CompararEstados(antes, EstadoLocal(), "after the failed restore");

  // The file is read as the restore goes: a malformed line after a good one
  // stops it with nothing changed either.
  {
    std::string conteudo = Ler(pasta_.Arquivo("conflito.csv"));
    conteudo = conteudo.substr(0, conteudo.rfind("'000004'")) + "'000004';1;\r\n";
    std::ofstream(pasta_.Arquivo("truncado.csv"), std::ios::binary) << conteudo;
  }
  const Saida truncado = Lote("--desfazer truncado.csv");
  EXPECT_EQ(truncado.status, 1) << truncado.texto;
  EXPECT_NE(truncado.texto.find("(linha 3: 2 campos no lugar de 18) (erro 13)"), std::string::npos)
      << truncado.texto;
  CompararEstados(antes, EstadoLocal(), "after the malformed file");

  // The database is left usable: a restore that can go through does.
  Definir("000003", {{"CfopVendaNoEstado", "9.999"}});
  valores_anteriores::Produto p{dao::Valor("000003"), antes.at("000003")};
  std::string conteudo = "CODIGO;";
  for (const std::string& c : valores_anteriores::Campos()) conteudo += c + ";";
  std::ofstream(pasta_.Arquivo("bom.csv"), std::ios::binary)
      << conteudo << "\r\n"
      << texto::ParaWindows1252(valores_anteriores::Linha(p)) << "\r\n";
  const Saida boa = Lote("--desfazer bom.csv");
  EXPECT_EQ(boa.status, 0) << boa.texto;
  CompararEstados(antes, EstadoLocal(), "after the good restore");
}

// The previous values as one selection per pair gives them: each pair's
// products in the database's order, each code once at its first occurrence.
std::string AnterioresPorPar(Camada_BaseDados& bd, const std::vector<catalogo::ItemLido>& pares) {
  std::string colunas = "CODIGO";
  for (const std::string& c : valores_anteriores::Campos()) colunas += ", " + c;
  std::string r = "CODIGO;";
  for (const std::string& c : valores_anteriores::Campos()) r += c + ";";
  r += "\r\n";
  std::set<std::string> vistos;
  for (const catalogo::ItemLido& par : pares) {
    dao::RecordsetPtr rs = bd.CONSULTA_Carregar(
        "SELECT " + colunas + " FROM TABELA_PRO WHERE " + execucao::CondicaoDoPar(par), 0, -1, 270);
    for (; !rs->Eof(); rs->MoveNext()) {
      valores_anteriores::Produto p{(*rs)["CODIGO"], {}};
      for (const std::string& c : valores_anteriores::Campos()) p.Valores.push_back((*rs)[c]);
      const std::string linha = valores_anteriores::Linha(p);
      if (vistos.insert(linha.substr(0, linha.find(';'))).second)
        r += texto::ParaWindows1252(linha) + "\r\n";
    }
    rs->Close();
  }
  return r;
}

// On the embedded engine one statement reads every pair's products; the file
// must be what one selection per pair writes, for the catalogue's order and
// its reverse. Beside the demo products: products of a pair's CEST whose NCM
// is shorter than its prefix or begins otherwise, a number as a code, a pair
// of many products, two
// null codes under a unique index on the code, and then, without the index, a
// code repeated on other rows (one of another pair, one of no pair).
TEST_F(Seguranca, ValoresAnterioresNumaPassagemIguaisAosDeUmaConsultaPorPar) {
  std::vector<demo::Produto> produtos = demo::ProdutosDemo(1500);
  const std::string repetido = produtos[700].Codigo.ComoTexto();
  produtos.push_back(Produto("curto", "Curto", "851", "2111000"));
  produtos.push_back(Produto("outro inicio", "Outro", "95171231", "2105301"));
  produtos.push_back(Produto("12", "Número", "8517", "2111000"));
  // A pair with more lines than are kept in memory at once (about 50 kB).
  for (int k = 0; k < 400; ++k) {
    const std::string n = std::to_string(1000 + k);
    produtos.push_back(Produto("grande" + n, "Roteador " + n, "8517" + n, "2111000"));
  }
  CriarBase(produtos);
  const std::vector<std::vector<std::string>> etapas = {
      {"DROP INDEX PrimaryKey ON TABELA_PRO", "CREATE UNIQUE INDEX Codigo ON TABELA_PRO (Codigo)",
       "INSERT INTO TABELA_PRO (descricao, NCM, CEST) VALUES ('Nulo', '85171231', '2105301')",
       "INSERT INTO TABELA_PRO (descricao, NCM, CEST) VALUES ('Nulo', '85170000', '2111000')"},
      {"DROP INDEX Codigo ON TABELA_PRO",
       "INSERT INTO TABELA_PRO (Codigo, descricao, NCM, CEST) VALUES ('" + repetido +
           "', 'Outro', '85171231', '2105301')",
       "INSERT INTO TABELA_PRO (Codigo, descricao, NCM, CEST) VALUES ('" + repetido +
           "', 'Fora', '22021000', '0300700')"},
  };
  janela_.Form_Load();
  std::vector<catalogo::ItemLido> pares;
  for (const catalogo::Par& p : catalogo::Pares()) pares.push_back({p.Ncm, p.Cest});
  for (size_t etapa = 0; etapa < etapas.size(); ++etapa) {
    gBaseDados.Liberar();
    {
      dao::DatabasePtr bd = AbrirBase();
      for (const std::string& sql : etapas[etapa]) bd->Execute(sql, dao::dbFailOnError);
      bd->Close();
    }
    janela_.AbrirBaseDados();
    for (const bool inverso : {false, true}) {
      std::vector<catalogo::ItemLido> ordem = pares;
      if (inverso) std::reverse(ordem.begin(), ordem.end());
      const std::string esperado = AnterioresPorPar(*gBaseDados, ordem);
      const int64_t escritos = valores_anteriores::Gravar(*gBaseDados, ordem, ArquivoAnteriores());
      const std::string caso =
          "stage " + std::to_string(etapa) + " reverse " + std::to_string(inverso);
      EXPECT_EQ(Ler(ArquivoAnteriores()), esperado) << caso;
      EXPECT_EQ(escritos, std::count(esperado.begin(), esperado.end(), '\n') - 1) << caso;
      EXPECT_GT(escritos, 1000) << caso;
      fs::remove(ArquivoAnteriores());
    }
  }
  // Nothing marked: only the header.
  valores_anteriores::Gravar(*gBaseDados, {}, ArquivoAnteriores());
  EXPECT_EQ(Ler(ArquivoAnteriores()), AnterioresPorPar(*gBaseDados, {}));
}

TEST_F(Seguranca, CopiaDoBancoAbreComASenhaETemATabelaDeAntes) {
  CriarBase({Produto("000001", "Telefone", "85171231", "2105301"),
             Produto("000002", "Roteador", "85179999", "2111000")});
  const Estado antes = EstadoLocal();
  Iniciar();
  Confirmar();
  ASSERT_EQ(janela_.UltimaExecucao(), ResultadoExecucao::Concluida) << roteiro_.Textos().back();
  EXPECT_EQ(roteiro_.mensagens.back().texto.rfind(
                "Operação finalizada.\r\n\r\n3 produtos foram alterados.", 0),
            0u);

  const std::string copia = pasta_.Arquivo("Brisvel - copia 2026-07-15 10-30-00.mdb");
  EXPECT_EQ(janela_.CopiaBanco(), copia);
  EXPECT_EQ(janela_.Label2(),
            "Cópia de segurança do banco de dados: Brisvel - copia 2026-07-15 10-30-00.mdb");
  {
    dao::DatabasePtr bd = dao::DBEngine().OpenDatabase(copia, 0, 0, std::string(";pwd=") + kSenha);
    Estado naCopia;
    dao::RecordsetPtr rs =
        bd->OpenRecordset("SELECT " + Colunas() + " FROM TABELA_PRO", dao::dbOpenSnapshot);
    for (; !rs->Eof(); rs->MoveNext()) {
      auto& v = naCopia[(*rs)["Codigo"].ComoTexto()];
      for (const std::string& c : valores_anteriores::Campos()) v.push_back((*rs)[c]);
    }
    rs->Close();
    bd->Close();
    CompararEstados(antes, naCopia, "copy");
  }
  try {
    dao::DBEngine().OpenDatabase(copia, 0, 0, ";pwd=errada");
    ADD_FAILURE() << "the copy opened with a wrong password";
  } catch (const plataforma::Erro& e) {
    EXPECT_EQ(e.Numero, 3031);
  }

  // A second run at the same clock: neither the copy nor the previous values
  // of the first run are overwritten.
  const std::string primeiro = Ler(ArquivoAnteriores());
  janela_.ClicarItem(0);
  Confirmar();
  ASSERT_EQ(janela_.UltimaExecucao(), ResultadoExecucao::Concluida) << roteiro_.Textos().back();
  EXPECT_EQ(janela_.CopiaBanco(), pasta_.Arquivo("Brisvel - copia 2026-07-15 10-30-00 (2).mdb"));
  std::vector<std::string> guardados;
  for (const auto& e : fs::directory_iterator(pasta_.Caminho())) {
    const std::string nome = e.path().filename().string();
    const std::string prefixo = "Estoque de ST - valores anteriores ";
    if (nome.starts_with(prefixo) && nome.ends_with(".csv") &&
        ComCarimbo(nome.substr(prefixo.size(), 19)) && nome.size() == prefixo.size() + 19 + 4)
      guardados.push_back(e.path().string());
  }
  ASSERT_EQ(guardados.size(), 1u);
  EXPECT_EQ(Ler(guardados[0]), primeiro);
  EXPECT_NE(Ler(ArquivoAnteriores())
                .find("'000001';0;0;0;3;17;100;101;102;101;102;102;'';'5.102';'6.102';"),
            std::string::npos)
      << Ler(ArquivoAnteriores());
  EXPECT_FALSE(fs::exists(ArquivoAnteriores() + ".tmp"));
}

// The engine's copy while another connection holds an uncommitted change: the
// copy is the committed state, and an existing file is never replaced.
TEST_F(Seguranca, CopiaDoMotorComOutroUsuarioNoMeioDeUmaAlteracao) {
  CriarBase({Produto("000001", "Telefone", "85171231", "2105301")});
  dao::DatabasePtr nosso = AbrirBase();
  dao::DatabasePtr outro = AbrirBase();
  outro->BeginTrans();
  outro->Execute("UPDATE TABELA_PRO SET CfopVendaNoEstado = '9.999'", 0);
  const std::string copia = pasta_.Arquivo("copia.mdb");
  dao::CopiarBancoParaArquivo(nosso, copia);
  outro->CommitTrans();
  outro->Close();

  dao::DatabasePtr lida = dao::DBEngine().OpenDatabase(copia, 0, 0, std::string(";pwd=") + kSenha);
  dao::RecordsetPtr rs =
      lida->OpenRecordset("SELECT CfopVendaNoEstado FROM TABELA_PRO", dao::dbOpenSnapshot);
  EXPECT_EQ((*rs)["CfopVendaNoEstado"].ComoTexto(), "5.405");
  rs->Close();
  lida->Close();

  const std::string antes = Ler(copia);
  try {
    dao::CopiarBancoParaArquivo(nosso, copia);
    ADD_FAILURE() << "an existing file was replaced";
  } catch (const plataforma::Erro& e) {
    EXPECT_EQ(e.Numero, plataforma::kArquivoJaExiste);
  }
  EXPECT_EQ(Ler(copia), antes);
  nosso->Close();
  for (const auto& e : fs::directory_iterator(pasta_.Caminho()))
    EXPECT_EQ(e.path().filename().string().find(".copia-"), std::string::npos)
        << "temporary file left";
}

// The copy's temporary name taken beforehand by a symlink: the copy is
// refused naming it, and the file it points to is left alone. A copy that
// works has the database's permission bits, whatever the umask.
TEST_F(Seguranca, CopiaRecusaVinculoNoTemporarioEGuardaAsPermissoes) {
  CriarBase({Produto("000001", "Telefone", "85171231", "2105301")});
  fs::permissions(pasta_.Arquivo("Brisvel.mdb"), fs::perms(0600));
  dao::DatabasePtr nosso = AbrirBase();
  const std::string copia = pasta_.Arquivo("copia.mdb");
  const std::string temporario = copia + dao::kMarcaCopiaTemporaria + std::to_string(getpid());
  const std::string alvo = pasta_.Arquivo("alvo");
  teste::Escrever(alvo, "");
  fs::create_symlink(alvo, temporario);
  try {
    dao::CopiarBancoParaArquivo(nosso, copia);
    ADD_FAILURE() << "copied through the symlink";
  } catch (const plataforma::Erro& e) {
    EXPECT_EQ(e.Descricao,
              "Erro de acesso ao caminho/arquivo: '" + temporario + "' é um vínculo simbólico");
  }
  EXPECT_EQ(Ler(alvo), "");
  EXPECT_FALSE(fs::exists(copia));
  fs::remove(temporario);

  const mode_t antes = ::umask(022);
  dao::CopiarBancoParaArquivo(nosso, copia);
  ::umask(antes);
  nosso->Close();
  EXPECT_EQ(fs::status(copia).permissions(), fs::perms(0600));
}

// Each kind of value is written by the table of the file's format and reads
// back as the value it was (a whole number as an integer, any other number
// as a double, a flag as its number).
TEST(ValoresAnteriores, CadaValorEscritoPeloSeuTipoVoltaComoEra) {
  const double dia = regional::SerialDeData({2026, 7, 15});
  const double momento = regional::SerialDeData({2025, 1, 2, 10, 20, 30});
  const struct {
    dao::Valor valor;
    const char* escrito;
    dao::Valor lido;
  } casos[] = {
      {dao::Valor(), "", dao::Valor()},
      {dao::Valor(""), "''", dao::Valor("")},
      {dao::Valor("d'agua"), "'d''agua'", dao::Valor("d'agua")},
      {dao::Valor("''"), "''''''", dao::Valor("''")},
      {dao::Valor("a;b\r\nc '"), "'a;b\r\nc '''", dao::Valor("a;b\r\nc '")},
      {dao::Valor("Lâmpada"), "'Lâmpada'", dao::Valor("Lâmpada")},
      {dao::Valor(17), "17", dao::Valor(17)},
      {dao::Valor(-3), "-3", dao::Valor(-3)},
      {dao::Valor(-0.0), "0", dao::Valor(0)},
      {dao::Valor(500.0), "500", dao::Valor(500)},
      {dao::Valor(12.5), "12,5", dao::Valor(12.5)},
      {dao::Valor(-0.001), "-0,001", dao::Valor(-0.001)},
      {dao::Valor(0.1 + 0.2), "0,30000000000000004", dao::Valor(0.1 + 0.2)},
      {dao::Valor(1.0 / 3), "0,33333333333333331", dao::Valor(1.0 / 3)},
      {dao::Valor(1e20), "1E+20", dao::Valor(1e20)},
      {dao::Valor(1.5e-7), "1,5E-07", dao::Valor(1.5e-7)},
      {dao::Valor(123456789012345678.0), "1,2345678901234568e+17",
       dao::Valor(123456789012345678.0)},
      {dao::Valor::Moeda(12.3456), "12,3456", dao::Valor(12.3456)},
      {dao::Valor::Flag(true), "-1", dao::Valor(-1)},
      {dao::Valor::Data(dia), "15/07/2026", dao::Valor::Data(dia)},
      {dao::Valor::Data(momento), "02/01/2025 10:20:30", dao::Valor::Data(momento)},
      {dao::Valor::Data(0.5), "12:00:00", dao::Valor::Data(0.5)},
  };
  teste::PastaTemporaria pasta;
  std::string conteudo = "CODIGO;";
  for (const std::string& c : valores_anteriores::Campos()) conteudo += c + ";";
  conteudo += "\r\n";
  for (const auto& c : casos) {
    const valores_anteriores::Produto produto{
        dao::Valor(1), std::vector<dao::Valor>(valores_anteriores::Campos().size(), c.valor)};
    std::string esperada = "1;";
    for (size_t i = 0; i < produto.Valores.size(); ++i) esperada += std::string(c.escrito) + ";";
    const std::string linha = valores_anteriores::Linha(produto);
    EXPECT_EQ(linha, esperada) << c.escrito;
    conteudo += texto::ParaWindows1252(linha) + "\r\n";
  }
  std::ofstream(pasta.Arquivo("anteriores.csv"), std::ios::binary) << conteudo;
  const std::vector<valores_anteriores::Produto> lidos =
      valores_anteriores::Ler(pasta.Arquivo("anteriores.csv"));
  ASSERT_EQ(lidos.size(), std::size(casos));
  for (size_t i = 0; i < lidos.size(); ++i) {
    for (const dao::Valor& v : lidos[i].Valores)
      EXPECT_TRUE(v == casos[i].lido) << casos[i].escrito << " read back as " << v.TextoOuVazio();
  }
}

TEST_F(Seguranca, SemOArquivoDeValoresAnterioresAExecucaoNaoComeca) {
  CriarBase({Produto("000001", "Telefone", "85171231", "2105301")});
  fs::create_directory(ArquivoAnteriores() + ".tmp");
  const Estado antes = EstadoLocal();
  Iniciar();
  Confirmar();
  EXPECT_EQ(janela_.UltimaExecucao(), ResultadoExecucao::Falhou);
  EXPECT_EQ(
      roteiro_.mensagens.back().texto,
      "Não foi possível gravar o arquivo 'Estoque de ST - valores anteriores.csv' com os valores "
      "atuais dos "
      "produtos.\r\n\r\nErro 75 - Erro de acesso ao caminho/arquivo\r\n\r\nNenhum produto foi "
      "alterado.");
  EXPECT_EQ(roteiro_.mensagens.back().icone, plataforma::Icone::Erro);
  EXPECT_EQ(janela_.Itens()[0].Texto, "85171231 - 2105301");
  EXPECT_FALSE(janela_.IniciarHabilitado());
  EXPECT_FALSE(fs::exists(ArquivoAnteriores()));
  gBaseDados.Liberar();
  CompararEstados(antes, EstadoLocal(), "not started");
  for (const auto& e : fs::directory_iterator(pasta_.Caminho()))
    EXPECT_EQ(e.path().filename().string().find("copia"), std::string::npos)
        << "no copy when the run does not start";
}

TEST_F(Seguranca, ArquivoQueNaoEDeValoresAnterioresERecusado) {
  const std::string cabecalho = [] {
    std::string s = "CODIGO;";
    for (const std::string& c : valores_anteriores::Campos()) s += c + ";";
    return s + "\r\n";
  }();
  const std::string linha =
      "'1';0;0;0;3;17;100;101;102;101;102;102;'';'5.102';'6.102';15/07/2026;15/07/2026;15/07/2026;";
  const struct {
    const char* nome;
    std::string conteudo;
    const char* trecho;
  } casos[] = {
      {"other header", "Código;Descrição;\r\n", "linha 1"},
      {"empty file", "", "linha 1"},
      {"field count", cabecalho + "'1';0;\r\n", "linha 2"},
      {"no CR LF at the end", cabecalho + linha, "linha 2"},
      {"open apostrophe", cabecalho + "'1;0;\r\n", "linha 2"},
      {"a number with a point", cabecalho + texto::Substituir(linha, ";17;", ";17.5;") + "\r\n",
       "linha 2"},
      {"not a date", cabecalho + linha.substr(0, linha.size() - 11) + "99/99/2026;\r\n", "linha 2"},
  };
  for (const auto& c : casos) {
    std::ofstream(pasta_.Arquivo("v.csv"), std::ios::binary) << c.conteudo;
    try {
      valores_anteriores::Ler(pasta_.Arquivo("v.csv"));
      ADD_FAILURE() << c.nome << ": accepted";
    } catch (const plataforma::Erro& e) {
      EXPECT_EQ(e.Numero, 13) << c.nome;
      EXPECT_NE(e.Descricao.find(c.trecho), std::string::npos) << c.nome << ": " << e.Descricao;
    }
  }
  std::ofstream(pasta_.Arquivo("v.csv"), std::ios::binary) << cabecalho << linha << "\r\n";
  EXPECT_EQ(valores_anteriores::Ler(pasta_.Arquivo("v.csv")).size(), 1u);
  try {
    valores_anteriores::Ler(pasta_.Arquivo("nenhum.csv"));
    ADD_FAILURE() << "a missing file was read";
  } catch (const plataforma::Erro& e) {
    EXPECT_EQ(e.Numero, 53);
  }
}

// Parses lines "  <pair> - <n> <palavra>" of converte-lote's output.
std::vector<std::pair<std::string, int>> Contagens(const std::string& saida,
                                                   const std::string& palavra) {
  std::vector<std::pair<std::string, int>> r;
  std::istringstream s(saida);
  for (std::string l; std::getline(s, l);) {
    if (!l.starts_with("  ") || !l.ends_with(" " + palavra)) continue;
    const std::string resto = l.substr(2, l.size() - 3 - palavra.size());
    const size_t traco = resto.rfind(" - ");
    if (traco == std::string::npos) continue;
    const std::string numero = resto.substr(traco + 3);
    if (numero.empty() || numero.find_first_not_of("0123456789") != std::string::npos) continue;
    r.emplace_back(resto.substr(0, traco), std::stoi(numero));
  }
  return r;
}

TEST_F(Seguranca, PreviaContaOQueAExecucaoAlteraESemAlterar) {
  CriarBase(demo::ProdutosDemo(400));
  const Estado antes = EstadoLocal();
  for (const char* marcas : {"", "--todos"}) {
    const Saida previa = Lote(std::string(marcas) + " --previa");
    ASSERT_EQ(previa.status, 0) << marcas << "\n" << previa.texto;
    CompararEstados(antes, EstadoLocal(), std::string("after --previa ") + marcas);
    EXPECT_FALSE(fs::exists(ArquivoAnteriores())) << marcas;
    EXPECT_FALSE(fs::exists(pasta_.Arquivo("Estoque de ST.csv"))) << marcas;
  }
  const Saida previa = Lote("--todos --previa");
  const Saida real = Lote("--todos --sim");
  ASSERT_EQ(real.status, 0) << real.texto;
  const auto esperadas = Contagens(previa.texto, "produto(s)");
  ASSERT_EQ(esperadas.size(), 247u) << previa.texto;
  EXPECT_EQ(Contagens(real.texto, "atualizado(s)"), esperadas);
  int total = 0;
  for (const auto& [par, n] : esperadas) total += n;
  ASSERT_GT(total, 0);
  EXPECT_NE(previa.texto.find("Total: " + std::to_string(total) + " produto(s) seriam alterados."),
            std::string::npos)
      << previa.texto;
  EXPECT_NE(real.texto.find(std::to_string(total) + " produtos foram alterados."),
            std::string::npos)
      << real.texto;
  EXPECT_NE(real.texto.find("Cópia do banco de dados: " + pasta_.Arquivo("Brisvel - copia ")),
            std::string::npos)
      << real.texto;
}

TEST_F(Seguranca, OpcoesNovasDoLote) {
  CriarBase({Produto("1", "Telefone", "85171231", "2105301")});
  const struct {
    const char* argumentos;
    int status;
    const char* trecho;
  } casos[] = {
      {"--help", 0, "--desfazer ARQUIVO"},
      {"--help", 0, "--previa"},
      {"--desfazer", 2, "falta o valor de --desfazer"},
      {"--desfazer x.csv --previa", 2, "não se combina"},
      {"--desfazer x.csv --todos", 2, "não se combina"},
      {"--desfazer nenhum.csv", 1, "(erro 53)"},
      {"--marcar '8517 - 2111000' --previa", 0,
       "  8517 - 2111000 - 0 produto(s)\nTotal: 0 produto(s)"},
  };
  for (const auto& c : casos) {
    const Saida saida = Lote(c.argumentos);
    EXPECT_EQ(saida.status, c.status) << c.argumentos << "\n" << saida.texto;
    EXPECT_NE(saida.texto.find(c.trecho), std::string::npos)
        << c.argumentos << ": " << c.trecho << "\n"
        << saida.texto;
  }
}

// The same undo on a SQL Server front-end: the previous values are read from
// the server, the run fails midway on a unique index of the server, and the
// restore's UPDATEs go back to the server.
// A unique index and the products of TABELA_PRO, after TabelasServidor().
constexpr char kProdutos[] =
    "CREATE UNIQUE INDEX DescricaoDataWeb ON TABELA_PRO (descricao, DATA_WEB);\n"
    "INSERT INTO TABELA_PRO (Codigo, descricao, NCM, CEST, Situacao_Tributaria_ICM_Entrada, "
    "Aliquota_ICM_Saida_NE,\n"
    "  Cod_Beneficio_Fiscal, CfopVendaNoEstado, CfopVendaForaEstado, DATA_ATUALIZADO, DATA_TKZ, "
    "DATA_WEB) VALUES\n"
    "  ('000001', 'Telefone', '85171231', '2105301', 60, 12.5, NULL, '5.405', '', '03/15/2024', "
    "'01/02/2025 10:20:30', '03/15/2024'),\n"
    "  ('000002', 'Fone', '85171231', '2105301', NULL, 0, 'd''a; b', '5.405', '6.404', NULL, NULL, "
    "NULL),\n"
    "  ('000003', 'Roteador', '85179999', '2111000', 60, 0, 'SP070010', '5.405', '6.404', "
    "'03/15/2024', "
    "'03/15/2024', '01/01/2025'),\n"
    "  ('000004', 'Roteador', '85170000', '2111000', 60, 0, 'SP070010', '5.405', '6.404', "
    "'03/15/2024', "
    "'03/15/2024', '01/02/2025');\n";

class SegurancaServidor : public Seguranca {
 protected:
  void SetUp() override {
    Seguranca::SetUp();
    base_ = "converte_desfazer_" + std::to_string(getpid());
    PrepararServidor(base_, TabelasServidor() + kProdutos);
  }
  void TearDown() override {
    Seguranca::TearDown();
    teste::ApagarBaseServidor(base_);
  }
  Estado EstadoServidor() {
    Estado r;
    const dao::servidor::Resultado rs =
        teste::ExecutarNoServidor(base_, "SELECT " + Colunas() + " FROM TABELA_PRO");
    for (const auto& linha : rs.linhas)
      r[linha[0].ComoTexto()] = std::vector<dao::Valor>(linha.begin() + 1, linha.end());
    return r;
  }

  std::string base_;
};

TEST_F(SegurancaServidor, ExecucaoInterrompidaNoServidorEDesfeita) {
  const Estado antes = EstadoServidor();
  Iniciar();
  ASSERT_EQ(gBaseDados->TipoBancoDados, 1);
  ASSERT_EQ(Marcados(), (std::vector<int>{0, 167, 223}));
  Confirmar();
  ASSERT_EQ(janela_.UltimaExecucao(), ResultadoExecucao::Falhou) << roteiro_.Textos().back();
  EXPECT_EQ(janela_.Itens()[0].Texto, "85171231 - 2105301 - 2 atualizado(s)");
  EXPECT_EQ(janela_.CopiaBanco(), "") << "the front-end holds no data: no copy";
  ASSERT_NE(Descrever(EstadoServidor().at("000002")), Descrever(antes.at("000002")));
  const std::string anteriores = Ler(ArquivoAnteriores());
  EXPECT_NE(anteriores.find("\r\n'000001';60;;;;12,5;;;;;;;;'5.405';'';15/03/2024;02/01/2025 "
                            "10:20:30;15/03/2024;\r\n"),
            std::string::npos)
      << anteriores;
  EXPECT_NE(anteriores.find("\r\n'000002';;;;;0;;;;;;;'d''a; b';'5.405';'6.404';;;;\r\n"),
            std::string::npos)
      << anteriores;

  for (int vez = 1; vez <= 2; ++vez) {
    gBaseDados.Liberar();
    janela_.AbrirBaseDados();
    const valores_anteriores::Restauracao r =
        valores_anteriores::Restaurar(*gBaseDados, ArquivoAnteriores());
    EXPECT_EQ(r.Restaurados, 4) << "vez " << vez;
    EXPECT_TRUE(r.NaoEncontrados.empty()) << "vez " << vez;
    CompararEstados(antes, EstadoServidor(), "vez " + std::to_string(vez));
  }
}

TEST_F(SegurancaServidor, RestauracaoQueFalhaNoMeioNaoAlteraNadaNoServidor) {
  const Estado antes = EstadoServidor();
  GravarRestauracaoConflitante(antes, pasta_.Arquivo("conflito.csv"));
  janela_.Form_Load();
  janela_.AbrirBaseDados();
  ASSERT_EQ(gBaseDados->TipoBancoDados, 1);
  try {
    valores_anteriores::Restaurar(*gBaseDados, pasta_.Arquivo("conflito.csv"));
    ADD_FAILURE() << "the conflicting restore went through";
  } catch (const plataforma::Erro&) {
  }
  CompararEstados(antes, EstadoServidor(), "after the failed restore");
  // The server's transaction was closed: the next statement stands alone.
  gBaseDados->COMANDO_Executar("UPDATE TABELA_PRO SET CfopVendaNoEstado = '7.777'", -1, 0, 0, 270);
  gBaseDados.Liberar();
  EXPECT_EQ(EstadoServidor().at("000001")[12].TextoOuVazio(), "7.777");
}

}  // namespace
}  // namespace teste_app
