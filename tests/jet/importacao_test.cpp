// Bringing an Access file into our own file: every cell, field and index of
// every Jet 4 file of the material equals the source's (read by the Jet
// library), the saved queries come with their SQL, the job on an imported
// demo gives the export of the job on the Jet file, and a failed import
// leaves nothing behind.
#include "engine/importacao.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "engine/dao.h"
#include "engine/jet/consultas.h"
#include "engine/jet/jet.h"
#include "platform/erro.h"
#include "platform/texto.h"
#include "tests/jet/apoio_jet.h"
#include "tests/support/ajudas.h"
#include "tests/support/pasta_temporaria.h"
#include "tests/support/servidor_tsql.h"
#include "tests/support/tds_servidor.h"

namespace {

namespace fs = std::filesystem;
using teste_jet::PastaMaterial;

std::string Senha(const std::string& relativo) {
  if (relativo.find("with-password") != std::string::npos) return "password";
  if (relativo.find("senha") != std::string::npos) return "Senha.Forte-2027";
  return "";
}

std::string Pwd(const std::string& senha) { return senha.empty() ? "" : ";pwd=" + senha; }

// The user tables of our file `caminho`, in the Jet dump's text form, each
// cell read through the engine and given the source column's Jet type.
teste_jet::Despejos DespejoImportado(const std::string& caminho, const std::string& senha,
                                     jet::Banco& fonte) {
  teste_jet::Despejos r;
  dao::DatabasePtr db = dao::DBEngine().OpenDatabase(caminho, 0, -1, Pwd(senha));
  for (const jet::Tabela& t : fonte.Tabelas()) {
    if (t.sistema) continue;
    teste_jet::Despejo d;
    for (const auto& c : t.colunas) d.colunas.push_back(c.nome);
    dao::RecordsetPtr rs = db->OpenRecordset("SELECT * FROM [" + t.nome + "]", dao::dbOpenSnapshot);
    for (; !rs->Eof(); rs->MoveNext()) {
      std::vector<std::string> linha;
      for (const auto& c : t.colunas)
        linha.push_back(teste_jet::Forma(jet::DeDao(rs->Fields().Item(c.nome)->Value(), c.tipo)));
      d.linhas.push_back(std::move(linha));
    }
    rs->Close();
    r[t.nome] = std::move(d);
  }
  db->Close();
  return r;
}

// The local tables' fields and indexes, one line each; a Decimal field as
// the Double it is imported as.
std::vector<std::string> Definicoes(const std::string& caminho, const std::string& senha) {
  std::vector<std::string> r;
  dao::DatabasePtr db = dao::DBEngine().OpenDatabase(caminho, 0, -1, Pwd(senha));
  dao::Colecao<dao::TableDef>& defs = db->TableDefs();
  for (int32_t i = 0; i < defs.Count(); ++i) {
    dao::TableDefPtr t = defs.Item(i);
    if (t->Name().rfind("MSys", 0) == 0 || !t->Connect().empty()) continue;
    r.push_back("tabela " + t->Name());
    for (int32_t k = 0; k < t->Fields().Count(); ++k) {
      dao::FieldPtr f = t->Fields().Item(k);
      const int16_t tipo = f->Type() == dao::dbDecimal ? int16_t{dao::dbDouble} : f->Type();
      r.push_back("  campo " + f->Name() + " " + std::to_string(tipo) + " " +
                  std::to_string(f->Size()) + " padrao=" + f->DefaultValue() +
                  " zero=" + std::to_string(f->AllowZeroLength()) +
                  " obrigatorio=" + std::to_string(f->Required()) +
                  " auto=" + std::to_string(f->Attributes() & dao::dbAutoIncrField));
    }
    for (int32_t k = 0; k < t->Indexes().Count(); ++k) {
      dao::IndexPtr x = t->Indexes().Item(k);
      std::string campos;
      for (const std::string& c : x->Fields()) campos += c + ",";
      r.push_back("  indice " + x->Name() + " " + campos + " p=" + std::to_string(x->Primary()) +
                  " u=" + std::to_string(x->Unique()) + " n=" + std::to_string(x->IgnoreNulls()));
    }
  }
  db->Close();
  return r;
}

class Importacao : public ::testing::Test {
 protected:
  void SetUp() override {
    if (PastaMaterial().empty()) GTEST_SKIP() << "sem a pasta de arquivos Jet (CONVERTE_JET)";
  }
};

TEST_F(Importacao, CadaArquivoJet4IgualAOrigemCelulaPorCelula) {
  const std::vector<std::string> arquivos = teste_jet::ArquivosJet4();
  ASSERT_GT(arquivos.size(), 10u);
  for (const std::string& relativo : arquivos) {
    SCOPED_TRACE(relativo);
    teste::PastaTemporaria pasta;
    const std::string origem = PastaMaterial() + "/" + relativo;
    const std::string destino = pasta.Arquivo("importado.mdb");
    const std::string senha = Senha(relativo);
    const std::string antes = teste_jet::Soma(origem);
    dao::ResultadoImportacao r;
    ASSERT_NO_THROW(r = dao::ImportarBanco(origem, senha, destino, senha));
    EXPECT_EQ(teste_jet::Soma(origem), antes);
    auto fonte = jet::Banco::Abrir(origem, senha);
    teste_jet::Despejos esperado = teste_jet::NossoDespejo(*fonte);
    esperado.erase("MSysObjects");
    for (const jet::Tabela& t : fonte->Tabelas())
      if (!t.sistema)
        for (size_t k = 0; k < t.colunas.size(); ++k)
          if (t.colunas[k].tipo == jet::kJetDecimal)
            for (auto& l : esperado[t.nome].linhas)
              if (l[k] != "null")
                l[k] = teste_jet::Forma(jet::DeDao(
                    jet::ParaDao(jet::Valor{jet::Valor::Tipo::Decimal, 0, 0, l[k].substr(2)}),
                    jet::kJetDecimal));
    const std::vector<std::string> diferencas =
        teste_jet::Diferencas(DespejoImportado(destino, senha, *fonte), esperado);
    EXPECT_TRUE(diferencas.empty()) << diferencas.front();
    size_t registros = 0;
    for (const auto& [nome, n] : r.tabelas) registros += n;
    size_t esperados = 0;
    for (const auto& [nome, d] : esperado) esperados += d.linhas.size();
    EXPECT_EQ(registros, esperados);
    EXPECT_EQ(Definicoes(destino, senha), Definicoes(origem, senha));
    // Links reach their server as they are appended; there is none here, so
    // each is listed as not brought over, with the reason.
    for (const jet::Objeto& o : fonte->Objetos())
      if (o.tipo == 4) {
        bool listado = false;
        for (const std::string& item : r.naoImportados)
          listado |= item.rfind("vínculo " + o.nome + ": erro ", 0) == 0;
        EXPECT_TRUE(listado) << o.nome;
      }
  }
}

// Sets, in the Jet file `caminho`, the cells `novos` (column name and value)
// of the rows of system table `tabela` that `escolher` picks.
void MudarLinhas(const std::string& caminho, const std::string& tabela,
                 const std::function<bool(const jet::Tabela&, const jet::Linha&)>& escolher,
                 const std::vector<std::pair<std::string, jet::Valor>>& novos) {
  auto b = jet::Banco::Abrir(caminho, "");
  // The writer takes no system table; this one is written only to make the
  // case, through a copy of its definition that does not say it is one.
  jet::Tabela t = *b->ProcurarTabela(tabela);
  t.sistema = false;
  std::vector<jet::Endereco> linhas;
  b->Varrer(t, [&](const jet::Linha& l) {
    if (escolher(t, l)) linhas.push_back(l.Local());
    return true;
  });
  ASSERT_FALSE(linhas.empty());
  std::vector<std::pair<size_t, jet::Valor>> celulas;
  for (const auto& [coluna, valor] : novos)
    celulas.emplace_back(static_cast<size_t>(t.ProcurarColuna(coluna)), valor);
  for (const jet::Endereco& e : linhas) b->AtualizarLinha(t, e, celulas);
}

jet::Valor Celula(const jet::Tabela& t, const jet::Linha& l, const char* coluna) {
  return l.Celula(static_cast<size_t>(t.ProcurarColuna(coluna)));
}

// The same for the MSysQueries rows of query `id` whose Attribute is
// `atributo` (and whose Name1 is `nome1`, when given).
void MudarPartes(const std::string& caminho, int32_t id, int atributo,
                 const std::vector<std::pair<std::string, jet::Valor>>& novos,
                 const std::string& nome1 = "") {
  MudarLinhas(
      caminho, "MSysQueries",
      [&](const jet::Tabela& t, const jet::Linha& l) {
        return Celula(t, l, "ObjectId").i == id && Celula(t, l, "Attribute").i == atributo &&
               (nome1.empty() || Celula(t, l, "Name1").s == nome1);
      },
      novos);
}

// The fruit.mdb ids of its queries.
constexpr int32_t kSecas = -2147483631, kVerduras = -2147483629, kPaes = -2147483627;

// "In Muffin/Bread" of the fruit.mdb copy `caminho` made "DELETE * FROM
// Dried": its first row becomes its kind; the rows of its join, of Dried
// and of its columns go to an object that is not there.
void ExcluirSecas(const std::string& caminho) {
  MudarPartes(caminho, kPaes, 0,
              {{"Attribute", jet::Valor::Inteiro(1)}, {"Flag", jet::Valor::Inteiro(5)}});
  const jet::Valor ninguem = jet::Valor::Inteiro(12345);
  MudarPartes(caminho, kPaes, 5, {{"ObjectId", ninguem}}, "Fruit");
  for (int atributo : {6, 7}) MudarPartes(caminho, kPaes, atributo, {{"ObjectId", ninguem}});
}

TEST_F(Importacao, ConsultasSalvasComSeuSql) {
  teste::PastaTemporaria pasta;
  const std::string origem = PastaMaterial() + "/reais/npm-mdb/package/test/fruit.mdb";
  const dao::ResultadoImportacao r = dao::ImportarBanco(origem, "", pasta.Arquivo("novo.mdb"), "");
  EXPECT_EQ(r.consultas, (std::vector<std::string>{"In Dried", "In Fruit Salad", "In Veggie Salad",
                                                   "Exist in Tables", "In Muffin/Bread"}));
  auto fonte = jet::Banco::Abrir(origem, "");
  auto partes = jet::PartesDasConsultas(*fonte);
  dao::DatabasePtr db = dao::DBEngine().OpenDatabase(pasta.Arquivo("novo.mdb"), 0, -1, "");
  for (const jet::Objeto& o : fonte->Objetos())
    if (o.tipo == 5 && o.nome.rfind("~", 0) != 0) {
      dao::QueryDefPtr q = db->QueryDefs().Item(o.nome);
      EXPECT_EQ(q->SQL(), jet::MontarConsulta(o, partes[o.id]).sql) << o.nome;
      EXPECT_EQ(q->Connect(), "") << o.nome;
    }
  // The fruits of a table of the source, whatever the case of their names.
  auto frutas = [&](const char* tabela) {
    std::set<std::string> r;
    const jet::Tabela& t = *fonte->ProcurarTabela(tabela);
    fonte->Varrer(t, [&](const jet::Linha& l) {
      r.insert(texto::Maiusculas(l.Celula(static_cast<size_t>(t.ProcurarColuna("Fruit"))).s));
      return true;
    });
    return r;
  };
  // The fruits whose column `coluna` of the query `consulta` says "Yes".
  auto sim = [&](const char* consulta, const char* coluna) {
    std::set<std::string> r;
    dao::RecordsetPtr rs = db->QueryDefs().Item(consulta)->OpenRecordset(dao::dbOpenSnapshot);
    int linhas = 0;
    for (; !rs->Eof(); rs->MoveNext(), ++linhas)
      if (rs->Fields().Item(coluna)->Value().ComoTexto() == "Yes")
        r.insert(texto::Maiusculas(rs->Fields().Item(0)->Value().ComoTexto()));
    rs->Close();
    EXPECT_EQ(linhas, 37) << consulta;
    return r;
  };
  // The queries mean in our engine what they meant in Access: "Yes" for
  // each fruit of the salad; and the query over the four queries, joined
  // in groups, one row per fruit saying where each fruit is.
  EXPECT_EQ(sim("In Fruit Salad", "Fruit Salad?"), frutas("Fruit Salad"));
  const struct {
    const char* coluna;
    const char* tabela;
  } colunas[] = {{"Fruit Salad?", "Fruit Salad"},
                 {"Veggie Salad?", "Veggie Salad"},
                 {"Bread?", "Muffin/Bread"},
                 {"Dried?", "Dried"}};
  for (const auto& c : colunas)
    EXPECT_EQ(sim("Exist in Tables", c.coluna), frutas(c.tabela)) << c.coluna;
  db->Close();
  // A form's own query stays with the form.
  for (const std::string& item : r.naoImportados) {
    EXPECT_EQ(item.find("~sq_"), std::string::npos);
    EXPECT_EQ(item.rfind("consulta ", 0), std::string::npos) << item;
  }
}

TEST_F(Importacao, PassagemDiretaAcaoEUmaConsultaQueNaoSeLe) {
  // fruit.mdb with "In Veggie Salad" made a pass-through query, "In
  // Muffin/Bread" a query that deletes every dried fruit, and a join of "In
  // Dried" given a kind no query has.
  teste::PastaTemporaria pasta;
  const std::string origem = pasta.Arquivo("fruit.mdb");
  teste_jet::CopiarArquivo(PastaMaterial() + "/reais/npm-mdb/package/test/fruit.mdb", origem);
  fs::permissions(origem, fs::perms::owner_read | fs::perms::owner_write);
  MudarPartes(origem, kVerduras, 1,
              {{"Flag", jet::Valor::Inteiro(8)},
               {"Expression", jet::Valor::Texto("SELECT CODIGO FROM TABELA_PRO")}});
  MudarPartes(origem, kVerduras, 0,
              {{"Attribute", jet::Valor::Inteiro(4)},
               {"Name2", jet::Valor::Texto("ODBC;DRIVER=FreeTDS;SERVER=loja;DATABASE=ERP;")}});
  MudarPartes(origem, kSecas, 7, {{"Flag", jet::Valor::Inteiro(9)}});
  ExcluirSecas(origem);
  const dao::ResultadoImportacao r = dao::ImportarBanco(origem, "", pasta.Arquivo("novo.mdb"), "");
  EXPECT_EQ(r.consultas,
            (std::vector<std::string>{"In Fruit Salad", "In Veggie Salad", "In Muffin/Bread"}));
  ASSERT_GE(r.naoImportados.size(), 2u);
  EXPECT_EQ(r.naoImportados[0], "consulta In Dried: uma junção tem um tipo que não sei ler (9)");
  EXPECT_EQ(r.naoImportados[1].rfind("consulta Exist in Tables: ", 0), 0u);
  dao::DatabasePtr db = dao::DBEngine().OpenDatabase(pasta.Arquivo("novo.mdb"), 0, -1, "");
  dao::QueryDefPtr q = db->QueryDefs().Item("In Veggie Salad");
  EXPECT_EQ(q->SQL(), "SELECT CODIGO FROM TABELA_PRO");
  EXPECT_EQ(q->Connect(), "ODBC;DRIVER=FreeTDS;SERVER=loja;DATABASE=ERP;");
  EXPECT_EQ(q->ReturnsRecords(), -1);
  // The check ran the delete and undid it.
  EXPECT_EQ(db->QueryDefs().Item("In Muffin/Bread")->SQL(), "DELETE *\r\nFROM Dried;");
  dao::RecordsetPtr rs = db->OpenRecordset("SELECT COUNT(*) FROM Dried", dao::dbOpenSnapshot);
  EXPECT_EQ(rs->Fields().Item(0)->Value().ComoTexto(), "12");
  rs->Close();
  db->Close();
}

TEST_F(Importacao, ConsultaDeAcaoSobreVinculoNaoCorreNoServidor) {
  // fruit.mdb with Dried made a link to the server's TABELA_PRO, and a
  // query that deletes every row of Dried: checking it there would empty
  // the server's table, which no transaction of ours undoes.
  const char* base = "importacao_consultas";
  teste::ApagarBaseServidor(base);
  teste::ExecutarNoServidor(base,
                            "CREATE TABLE TABELA_PRO (CODIGO VARCHAR(6) PRIMARY KEY);\n"
                            "INSERT INTO TABELA_PRO (CODIGO) VALUES ('000001'), ('000002');\n");
  teste::OpcoesTDS opcoes;
  opcoes.senha = "Srv.Senha-1";
  opcoes.banco = base;
  teste::ServidorTDS servidor(opcoes);
  teste::PastaTemporaria pasta;
  teste::Escrever(pasta.Arquivo("odbcinst.ini"),
                  std::string("[FreeTDS]\nDriver=") + teste::kDriverFreeTDS + "\n");
  setenv("ODBCSYSINI", pasta.Caminho().c_str(), 1);
  const std::string conexao =
      "ODBC;DRIVER=FreeTDS;SERVER=127.0.0.1;PORT=" + std::to_string(servidor.Porta()) +
      ";DATABASE=" + base + ";UID=sa;PWD=Srv.Senha-1";
  const std::string origem = pasta.Arquivo("fruit.mdb");
  teste_jet::CopiarArquivo(PastaMaterial() + "/reais/npm-mdb/package/test/fruit.mdb", origem);
  fs::permissions(origem, fs::perms::owner_read | fs::perms::owner_write);
  MudarLinhas(
      origem, "MSysObjects",
      [](const jet::Tabela& t, const jet::Linha& l) { return Celula(t, l, "Name").s == "Dried"; },
      {{"Type", jet::Valor::Inteiro(4)},
       {"Connect", jet::Valor::Texto(conexao)},
       {"ForeignName", jet::Valor::Texto("TABELA_PRO")}});
  ExcluirSecas(origem);

  const dao::ResultadoImportacao r =
      dao::ImportarBanco(origem, "", pasta.Arquivo("novo.mdb"), "Senha.Forte-2027");
  EXPECT_EQ(r.vinculos, std::vector<std::string>{"Dried"});
  EXPECT_NE(std::find(r.consultas.begin(), r.consultas.end(), "In Muffin/Bread"),
            r.consultas.end());
  EXPECT_EQ(teste::ExecutarNoServidor(base, "SELECT CODIGO FROM TABELA_PRO").linhas.size(), 2u);
  dao::servidor::FecharConexoes();
  teste::ApagarBaseServidor(base);
}

TEST_F(Importacao, OTrabalhoNoImportadoComoNoArquivoJet) {
  const std::string senha = "Senha.Forte-2027";
  teste::PastaTemporaria jet, importado;
  const std::string material = PastaMaterial() + "/jet4-demo-2000-bordas/Brisvel.mdb";
  teste_jet::CopiarArquivo(material, jet.Arquivo("Brisvel.mdb"));
  fs::permissions(jet.Arquivo("Brisvel.mdb"), fs::perms::owner_read | fs::perms::owner_write);
  dao::ImportarBanco(material, "", importado.Arquivo("Brisvel.mdb"), senha);
  auto lote = [&](const teste::PastaTemporaria& p) {
    return teste::RodarComando("cd '" + p.Caminho() + "' && CONVERTE_SENHA='" + senha +
                               "' XDG_CONFIG_HOME='" + p.Caminho() + "/config' '" +
                               teste::Programa("converte-lote") + "' --sim </dev/null 2>&1");
  };
  const teste::Execucao j = lote(jet), n = lote(importado);
  ASSERT_EQ(j.codigo, 0) << j.saida;
  ASSERT_EQ(n.codigo, 0) << n.saida;
  for (const char* f : {"Estoque de ST.csv", "Estoque de ST - valores anteriores.csv"})
    EXPECT_EQ(teste_jet::LerArquivo(jet.Arquivo(f)), teste_jet::LerArquivo(importado.Arquivo(f)))
        << f;
}

TEST_F(Importacao, FalhasNaoDeixamNadaNoLugarDoDestino) {
  teste::PastaTemporaria pasta;
  const std::string protegido = PastaMaterial() + "/jet4-demo-2000-senha/Brisvel.mdb";
  const std::string destino = pasta.Arquivo("novo.mdb");
  const std::string antes = teste_jet::Soma(protegido);
  EXPECT_EQ(teste::NumeroDoErro([&] { dao::ImportarBanco(protegido, "errada", destino, "x"); }),
            dao::kErroSenhaInvalida);
  EXPECT_EQ(teste_jet::Soma(protegido), antes);

  // A file of ours is not an Access file to import.
  dao::DBEngine().CreateDatabase(pasta.Arquivo("nosso.mdb"), "")->Close();
  EXPECT_EQ(
      teste::NumeroDoErro([&] { dao::ImportarBanco(pasta.Arquivo("nosso.mdb"), "", destino, ""); }),
      3343);

  // An existing destination is never replaced.
  std::ofstream(pasta.Arquivo("existe.mdb")) << "meu arquivo\n";
  EXPECT_EQ(teste::NumeroDoErro([&] {
              dao::ImportarBanco(protegido, "Senha.Forte-2027", pasta.Arquivo("existe.mdb"), "");
            }),
            plataforma::kArquivoJaExiste);
  EXPECT_EQ(teste_jet::LerArquivo(pasta.Arquivo("existe.mdb")), "meu arquivo\n");

  // A folder where the new file cannot be made.
  EXPECT_NE(teste::NumeroDoErro([&] {
              dao::ImportarBanco(protegido, "Senha.Forte-2027", pasta.Arquivo("nao/ha.mdb"), "");
            }),
            0);
  std::vector<std::string> restos;
  for (const auto& e : fs::directory_iterator(pasta.Caminho()))
    restos.push_back(e.path().filename().string());
  std::sort(restos.begin(), restos.end());
  EXPECT_EQ(restos, (std::vector<std::string>{"existe.mdb", "nosso.mdb"}));
}

TEST_F(Importacao, DbshellImportaEListaOQueNaoTrouxe) {
  teste::PastaTemporaria pasta;
  const std::string origem = PastaMaterial() + "/reais/jackcess/src/test/data/V2000/testV2000.mdb";
  const std::string destino = pasta.Arquivo("novo.mdb");
  const teste::Execucao e =
      teste::RodarComando("CONVERTE_SENHA='s1' '" + teste::Programa("dbshell") + "' --importar '" +
                          origem + "' '" + destino + "' 'SELECT COUNT(*) FROM Table1' 2>&1");
  ASSERT_EQ(e.codigo, 0) << e.saida;
  EXPECT_NE(e.saida.find("importada\tTable1\t2\n"), std::string::npos) << e.saida;
  EXPECT_NE(e.saida.find("não importado\tpropriedade Format do campo "), std::string::npos)
      << e.saida;
  EXPECT_NE(e.saida.find("\n2\n"), std::string::npos) << e.saida;
  // The new file is keyed with the settings' password.
  EXPECT_EQ(
      teste::NumeroDoErro([&] { dao::DBEngine().OpenDatabase(destino, 0, -1, ";pwd=outra"); }),
      dao::kErroSenhaInvalida);
  // A second import never replaces it.
  const std::string soma = teste_jet::Soma(destino);
  const teste::Execucao de_novo =
      teste::RodarComando("CONVERTE_SENHA='s1' '" + teste::Programa("dbshell") + "' --importar '" +
                          origem + "' '" + destino + "' 2>&1");
  EXPECT_EQ(de_novo.codigo, 1);
  EXPECT_NE(de_novo.saida.find("erro 58: "), std::string::npos) << de_novo.saida;
  EXPECT_EQ(teste_jet::Soma(destino), soma);
}

}  // namespace
