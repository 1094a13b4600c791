// Saved queries rebuilt from MSysQueries: the real file's six queries as
// Access writes their SQL, cross-checked with mdbtools' own reading of
// them, and a table of rows for the kinds and clauses that file lacks.
#include "engine/jet/consultas.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/jet/apoio_jet.h"
#include "tests/support/ajudas.h"

namespace {

using jet::ParteConsulta;
using jet::TipoConsulta;

const char kFruta[] = "/reais/npm-mdb/package/test/fruit.mdb";

// Attribute, Flag, Name1, Name2, Expression.
ParteConsulta P(int atributo, int flag, std::string nome1 = "", std::string nome2 = "",
                std::string expressao = "") {
  return {atributo, flag, std::move(nome1), std::move(nome2), std::move(expressao), ""};
}

// The top-level pieces of `s` split at `sep`, outside parentheses,
// brackets and quotes.
std::vector<std::string> Pedacos(const std::string& s, char sep) {
  std::vector<std::string> r(1);
  int fundo = 0;
  char aspas = 0;
  for (char c : s) {
    if (aspas) {
      aspas = c == aspas ? 0 : aspas;
    } else if (c == '"' || c == '\'') {
      aspas = c;
    } else if (c == '(' || c == '[') {
      ++fundo;
    } else if (c == ')' || c == ']') {
      --fundo;
    } else if (c == sep && fundo == 0) {
      r.emplace_back();
      continue;
    }
    r.back() += c;
  }
  return r;
}

class ConsultasDoArquivo : public ::testing::Test {
 protected:
  void SetUp() override {
    if (teste_jet::PastaMaterial().empty())
      GTEST_SKIP() << "sem a pasta de arquivos Jet (CONVERTE_JET)";
    banco_ = jet::Banco::Abrir(teste_jet::PastaMaterial() + kFruta, "");
    partes_ = jet::PartesDasConsultas(*banco_);
  }
  std::map<std::string, jet::ConsultaSalva> Consultas() {
    std::map<std::string, jet::ConsultaSalva> r;
    for (const jet::Objeto& o : banco_->Objetos())
      if (o.tipo == 5) r[o.nome] = jet::MontarConsulta(o, partes_[o.id]);
    return r;
  }
  std::unique_ptr<jet::Banco> banco_;
  std::map<int32_t, std::vector<ParteConsulta>> partes_;
};

// The SQL written by hand from the rows `mdb-export fruit.mdb MSysQueries`
// shows, as Access's SQL view writes it.
TEST_F(ConsultasDoArquivo, CadaConsultaComoOAccessAEscreve) {
  const std::map<std::string, std::string> esperado = {
      {"In Dried",
       "SELECT Fruit.Fruit, IIf([muffin/bread].[fruit] Is Not Null,\"Yes\",\"No\") AS [Bread?]\r\n"
       "FROM Fruit LEFT JOIN [Muffin/Bread] ON Fruit.Fruit = [Muffin/Bread].fruit;"},
      {"In Fruit Salad",
       "SELECT [Fruit].[Fruit], IIf([fruit salad].[fruit] Is Not Null,\"Yes\",\"No\") AS [Fruit "
       "Salad?]\r\n"
       "FROM Fruit LEFT JOIN [Fruit Salad] ON [Fruit].[Fruit]=[Fruit Salad].[Fruit];"},
      {"In Veggie Salad",
       "SELECT Fruit.Fruit, IIf([Veggie salad].[fruit] Is Not Null,\"Yes\",\"No\") AS [Veggie "
       "Salad?]\r\n"
       "FROM Fruit LEFT JOIN [Veggie Salad] ON Fruit.Fruit = [Veggie Salad].fruit;"},
      // Four joins, one of them saved twice, nested in the order of the rows.
      {"Exist in Tables",
       "SELECT Fruit.Fruit AS [Fruit List], [In Fruit Salad].[Fruit Salad?], [In Veggie "
       "Salad].[Veggie Salad?], [In Dried].[Bread?], [In Muffin/Bread].[Dried?]\r\n"
       "FROM ((([In Dried] INNER JOIN Fruit ON [In Dried].Fruit = Fruit.Fruit) INNER JOIN [In "
       "Veggie Salad] ON Fruit.Fruit = [In Veggie Salad].Fruit) INNER JOIN [In Fruit Salad] ON "
       "Fruit.Fruit = [In Fruit Salad].Fruit) INNER JOIN [In Muffin/Bread] ON Fruit.Fruit = [In "
       "Muffin/Bread].Fruit;"},
      {"In Muffin/Bread",
       "SELECT Fruit.Fruit, IIf([dried].[fruit] Is Not Null,\"Yes\",\"No\") AS [Dried?]\r\n"
       "FROM Fruit LEFT JOIN Dried ON Fruit.Fruit=Dried.Fruit;"},
      // A form's record source: no kind row, all fields.
      {"~sq_fFruit", "SELECT DISTINCTROW *\r\nFROM Fruit;"},
  };
  std::map<std::string, std::string> lido;
  for (const auto& [nome, c] : Consultas()) {
    EXPECT_EQ(c.tipo, TipoConsulta::Selecao) << nome;
    lido[nome] = c.sql;
  }
  EXPECT_EQ(lido, esperado);
}

// mdbtools' mdb-queries drops joins and aliases, but what it prints (the
// output columns and the tables) must be what our SQL has.
TEST_F(ConsultasDoArquivo, OQueOMdbQueriesLeEstaNoNossoSql) {
  if (teste::RodarComando("command -v mdb-queries >/dev/null").codigo != 0)
    GTEST_SKIP() << "sem o mdb-queries do mdbtools";
  const std::string arquivo = teste_jet::PastaMaterial() + kFruta;
  for (const auto& [nome, c] : Consultas()) {
    if (nome.rfind("~", 0) == 0) continue;  // it prints no columns for "*"
    SCOPED_TRACE(nome);
    const teste::Execucao e =
        teste::RodarComando("mdb-queries '" + arquivo + "' '" + nome + "' 2>&1");
    ASSERT_EQ(e.codigo, 0) << e.saida;
    const size_t de = e.saida.find(" FROM ");
    ASSERT_EQ(e.saida.rfind("SELECT ", 0), 0u) << e.saida;
    ASSERT_NE(de, std::string::npos) << e.saida;
    const std::string selecao = c.sql.substr(0, c.sql.find("\r\n"));
    const std::string origem = c.sql.substr(c.sql.find("\r\nFROM "));
    for (const std::string& coluna : Pedacos(e.saida.substr(7, de - 7), ','))
      EXPECT_NE(selecao.find(coluna), std::string::npos) << coluna;
    std::string tabelas = e.saida.substr(de + 6);
    tabelas.erase(tabelas.find_last_not_of(" \n") + 1);
    for (std::string t : Pedacos(tabelas, ',')) {
      const std::string nu = t.substr(1, t.size() - 2);
      EXPECT_TRUE(origem.find(t) != std::string::npos ||
                  origem.find(" " + nu + " ") != std::string::npos)
          << t;
    }
  }
}

struct Caso {
  const char* nome;
  std::vector<ParteConsulta> partes;
  TipoConsulta tipo;
  const char* sql;
};

TEST(ConsultasJet, CadaTipoEClausulaDasPartes) {
  const std::vector<Caso> casos = {
      {"seleção com tudo",
       {P(0, 0), P(1, 1), P(3, 0x12, "5"), P(5, 0, "TABELA_PRO", "p"), P(6, 0, "", "", "p.CODIGO"),
        P(6, 0, "Total", "", "Sum(p.PRECO)"), P(8, 0, "", "", "p.ATIVO=True"),
        P(9, 0, "", "", "p.CODIGO"), P(10, 0, "", "", "Sum(p.PRECO)>10"),
        P(11, 0, "D", "", "Sum(p.PRECO)"), P(11, 0, "", "", "p.CODIGO"), P(255, 0)},
       TipoConsulta::Selecao,
       "SELECT DISTINCT TOP 5 p.CODIGO, Sum(p.PRECO) AS Total\r\n"
       "FROM TABELA_PRO AS p\r\n"
       "WHERE p.ATIVO=True\r\n"
       "GROUP BY p.CODIGO\r\n"
       "HAVING Sum(p.PRECO)>10\r\n"
       "ORDER BY Sum(p.PRECO) DESC, p.CODIGO;"},
      {"top por cento, parâmetros e o dono",
       {P(1, 1), P(2, 10, "Nome do cliente"), P(2, 8, "Desde"), P(3, 0x35, "10"),
        P(5, 0, "Clientes"), P(8, 0, "", "", "Clientes.Nome=[Nome do cliente]")},
       TipoConsulta::Selecao,
       "PARAMETERS [Nome do cliente] Text ( 255 ), Desde DateTime;\r\n"
       "SELECT TOP 10 PERCENT *\r\n"
       "FROM Clientes\r\n"
       "WHERE Clientes.Nome=[Nome do cliente]\r\n"
       "WITH OWNERACCESS OPTION;"},
      {"sem tabela", {P(1, 1), P(6, 0, "Um", "", "1")}, TipoConsulta::Selecao, "SELECT 1 AS Um;"},
      {"tabelas sem junção, de outro banco, e uma subconsulta",
       {P(1, 1), P(3, 1), P(4, 0, "C:\\Dados\\O'Brien.mdb"), P(5, 0, "A"), P(5, 0, "Order"),
        P(5, 0, "", "s", "SELECT X FROM Y")},
       TipoConsulta::Selecao,
       "SELECT *\r\nFROM A, [Order], (SELECT X FROM Y) AS s IN 'C:\\Dados\\O''Brien.mdb';"},
      {"junções aninhadas: grupos juntados, direita, duas condições",
       {P(1, 1), P(3, 1), P(5, 0, "A"), P(5, 0, "B"), P(5, 0, "C"), P(5, 0, "D"), P(5, 0, "E"),
        P(7, 1, "A", "B", "A.x=B.x"), P(7, 3, "C", "D", "C.y=D.y"), P(7, 1, "C", "D", "C.z=D.z"),
        P(7, 2, "B", "C", "B.w=C.w"), P(7, 1, "B", "C", "B.w=C.w")},
       TipoConsulta::Selecao,
       "SELECT *\r\nFROM (A INNER JOIN B ON A.x=B.x) LEFT JOIN (C RIGHT JOIN D ON (C.y=D.y) AND "
       "(C.z=D.z)) ON B.w=C.w, E;"},
      {"junção pelo apelido",
       {P(1, 1), P(3, 1), P(5, 0, "TABELA_PRO", "p"), P(5, 0, "TABELA_PRO", "q"),
        P(7, 1, "q", "P", "p.PAI=q.CODIGO")},
       TipoConsulta::Selecao,
       "SELECT *\r\nFROM TABELA_PRO AS q INNER JOIN TABELA_PRO AS p ON p.PAI=q.CODIGO;"},
      {"criar tabela",
       {P(1, 2, "Copia de PRO", "C:\\outro.mdb"), P(3, 1), P(5, 0, "TABELA_PRO")},
       TipoConsulta::CriacaoTabela,
       "SELECT * INTO [Copia de PRO] IN 'C:\\outro.mdb'\r\nFROM TABELA_PRO;"},
      {"acrescentar",
       {P(1, 3, "Historico"), P(5, 0, "TABELA_PRO"), P(6, 0, "CODIGO", "", "TABELA_PRO.CODIGO"),
        P(6, 0, "Data da venda", "", "Now()"), P(8, 0, "", "", "TABELA_PRO.ATIVO")},
       TipoConsulta::Acrescimo,
       "INSERT INTO Historico ( CODIGO, [Data da venda] )\r\n"
       "SELECT TABELA_PRO.CODIGO, Now()\r\nFROM TABELA_PRO\r\nWHERE TABELA_PRO.ATIVO;"},
      {"acrescentar todos",
       {P(1, 3, "Historico"), P(3, 1), P(5, 0, "TABELA_PRO")},
       TipoConsulta::Acrescimo,
       "INSERT INTO Historico\r\nSELECT *\r\nFROM TABELA_PRO;"},
      {"atualizar",
       {P(1, 4), P(5, 0, "TABELA_PRO"), P(6, 0, "TABELA_PRO.ICMS", "", "18"),
        P(6, 0, "[TABELA_PRO].[CST]", "", "\"060\""), P(6, 0, "Preço novo", "", "[PRECO]*2"),
        P(8, 0, "", "", "TABELA_PRO.NCM Like \"2202*\"")},
       TipoConsulta::Atualizacao,
       "UPDATE TABELA_PRO SET TABELA_PRO.ICMS = 18, [TABELA_PRO].[CST] = \"060\", [Preço novo] = "
       "[PRECO]*2\r\nWHERE TABELA_PRO.NCM Like \"2202*\";"},
      {"excluir",
       {P(1, 5), P(5, 0, "TABELA_PRO"), P(8, 0, "", "", "TABELA_PRO.ATIVO=False"),
        P(8, 0, "", "", "TABELA_PRO.ESTOQUE=0")},
       TipoConsulta::Exclusao,
       "DELETE *\r\nFROM TABELA_PRO\r\nWHERE (TABELA_PRO.ATIVO=False) AND "
       "(TABELA_PRO.ESTOQUE=0);"},
      {"excluir colunas",
       {P(1, 5), P(5, 0, "T"), P(6, 0, "", "", "T.*")},
       TipoConsulta::Exclusao,
       "DELETE T.*\r\nFROM T;"},
      {"referência cruzada",
       {P(1, 6), P(5, 0, "Vendas"), P(6, 1, "Total", "", "Sum(Vendas.Valor)"),
        P(6, 0, "", "", "Vendas.Loja"), P(6, 2, "", "", "Vendas.Mes"),
        P(9, 0, "", "", "Vendas.Loja"), P(9, 0, "", "", "Vendas.Mes")},
       TipoConsulta::RefCruzada,
       "TRANSFORM Sum(Vendas.Valor) AS Total\r\nSELECT Vendas.Loja\r\nFROM Vendas\r\n"
       "GROUP BY Vendas.Loja, Vendas.Mes\r\nPIVOT Vendas.Mes;"},
      {"união",
       {P(1, 9), P(3, 3), P(5, 0, "", "[%$##@_Alias]", "SELECT A FROM T"),
        P(5, 0, "", "[%$##@_Alias]", "SELECT B FROM U"), P(11, 0, "D", "", "A")},
       TipoConsulta::Uniao,
       "SELECT A FROM T\r\nUNION SELECT B FROM U\r\nORDER BY A DESC;"},
      {"união com repetidas",
       {P(1, 9), P(3, 1), P(5, 0, "", "x", "SELECT A FROM T"), P(5, 0, "", "y", "SELECT B FROM U"),
        P(5, 0, "", "z", "SELECT C FROM V")},
       TipoConsulta::Uniao,
       "SELECT A FROM T\r\nUNION ALL SELECT B FROM U\r\nUNION ALL SELECT C FROM V;"},
      {"passagem direta",
       {P(0, 0), P(1, 8, "", "", "EXEC sp_who"), P(4, 0, "", "ODBC;DSN=Loja;DATABASE=ERP")},
       TipoConsulta::PassagemDireta,
       "EXEC sp_who"},
      {"definição",
       {P(1, 7, "", "", "CREATE TABLE Nova (A TEXT(10))")},
       TipoConsulta::Definicao,
       "CREATE TABLE Nova (A TEXT(10))"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    jet::ConsultaSalva r;
    ASSERT_NO_THROW(r = jet::MontarConsulta(c.partes));
    EXPECT_EQ(r.tipo, c.tipo);
    EXPECT_EQ(r.sql, c.sql);
    EXPECT_EQ(r.conexao,
              c.tipo == TipoConsulta::PassagemDireta ? "ODBC;DSN=Loja;DATABASE=ERP" : "");
  }
}

TEST(ConsultasJet, PartesPeloAtributoEDepoisPelaOrdem) {
  // The file keeps rows in any order; Order ranks those of one attribute.
  std::vector<ParteConsulta> partes = {
      P(255, 0), P(6, 0, "", "", "B"), P(5, 0, "T"), P(6, 0, "", "", "A"), P(1, 1), P(0, 0)};
  partes[1].ordem = std::string("\x02", 1);
  partes[3].ordem = std::string("\x01", 1);
  EXPECT_EQ(jet::MontarConsulta(partes).sql, "SELECT A, B\r\nFROM T;");
}

TEST(ConsultasJet, PartesQueNaoFazemUmaConsulta) {
  const std::vector<std::pair<std::vector<ParteConsulta>, const char*>> casos = {
      {{}, "não tem as partes"},
      {{P(1, 1), P(5, 0, "T"), P(12, 0)}, "atributo 12"},
      {{P(1, 10), P(5, 0, "T")}, "tipo que não sei ler (10)"},
      {{P(1, 1), P(3, 1), P(5, 0, "A"), P(7, 1, "A", "B", "A.x=B.x")}, "cita B"},
      {{P(1, 1), P(3, 1), P(5, 0, "A"), P(5, 0, "B"), P(7, 4, "A", "B", "A.x=B.x")},
       "junção tem um tipo"},
      {{P(1, 1), P(3, 1), P(5, 0, "A"), P(5, 0, "B"), P(7, 1, "A", "B")}, "não tem condição"},
      {{P(1, 1), P(3, 0x11), P(5, 0, "A")}, "TOP sem o número"},
      {{P(1, 1), P(5, 0, "A")}, "não tem colunas"},
      {{P(1, 1), P(2, 99, "x"), P(3, 1), P(5, 0, "A")}, "parâmetro tem um tipo"},
      {{P(1, 8)}, "não guarda o texto"},
      {{P(1, 3), P(5, 0, "A"), P(6, 0, "", "", "A.x")}, "tabela em que acrescenta"},
      {{P(1, 4), P(5, 0, "A"), P(6, 0, "", "", "1")}, "coluna atualizada não tem nome"},
      {{P(1, 6), P(5, 0, "A"), P(6, 0, "", "", "A.x")}, "referência cruzada"},
      {{P(1, 9), P(5, 0, "", "x", "SELECT 1")}, "união não tem"},
  };
  for (const auto& [partes, porque] : casos) {
    SCOPED_TRACE(porque);
    try {
      jet::MontarConsulta(partes);
      ADD_FAILURE() << "montou uma consulta";
    } catch (const jet::ConsultaIlegivel& e) {
      EXPECT_NE(std::string(e.what()).find(porque), std::string::npos) << e.what();
    }
  }
}

TEST(ConsultasJet, PassagemDiretaComOQueOCatalogoGuarda) {
  jet::Objeto o;
  o.tipo = 5;
  o.connect = "ODBC;DSN=Servidor;";
  o.propriedades = {{"ReturnsRecords", jet::kJetBooleano, jet::Valor::Booleano(false)},
                    {"ODBCTimeout", jet::kJetInteger, jet::Valor::Inteiro(90)}};
  const std::vector<ParteConsulta> partes = {P(1, 8, "", "", "UPDATE X SET A = 1")};
  jet::ConsultaSalva c = jet::MontarConsulta(o, partes);
  EXPECT_EQ(c.sql, "UPDATE X SET A = 1");
  EXPECT_EQ(c.conexao, "ODBC;DSN=Servidor;");
  EXPECT_FALSE(c.retornaRegistros);
  EXPECT_FALSE(c.DaRegistros());
  EXPECT_EQ(c.tempoOdbc, 90);
  // The rows' connect string comes first; ReturnsRecords is Yes unless said.
  o.propriedades.clear();
  c = jet::MontarConsulta(o, {P(1, 8, "", "", "SELECT 1"), P(4, 0, "", "ODBC;DSN=Outro;")});
  EXPECT_EQ(c.conexao, "ODBC;DSN=Outro;");
  EXPECT_TRUE(c.DaRegistros());
  EXPECT_EQ(c.tempoOdbc, -1);
  o.connect.clear();
  EXPECT_THROW(jet::MontarConsulta(o, partes), jet::ConsultaIlegivel);
}

}  // namespace
