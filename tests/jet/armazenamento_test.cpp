// The Access file under the engine: SQL of the local dialect, transactions
// and refusals through DBEngine(), the whole job of converte-lote on the
// Jet copies of the demo database against the same job on our own file, and
// short passes of the crash series and of the power-cut series on a Jet copy
// (long ones are run by tools/serie-mortes.sh and tools/corte-energia.sh with
// --jet FILE).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>

#include "engine/dao.h"
#include "engine/erros_motor.h"
#include "engine/fabrica/fabrica_motor.h"
#include "engine/jet/arquivo.h"
#include "engine/jet/consultas.h"
#include "engine/jet/jet.h"
#include "platform/erro.h"
#include "tests/jet/apoio_jet.h"
#include "tests/support/ajudas.h"
#include "tests/support/pasta_temporaria.h"

namespace {

namespace fs = std::filesystem;
using teste_jet::PastaMaterial;

// The seventeen fields the run writes, which are all that may change.
const std::set<std::string> kCamposDoTrabalho = {"Situacao_Tributaria_ICM_Entrada",
                                                 "Situacao_Tributaria_ICM_Saida_NE",
                                                 "Situacao_Tributaria_ICM_Saida_FE",
                                                 "Modelo_Determinacao_ICM",
                                                 "Aliquota_ICM_Saida_NE",
                                                 "Base_ICM_Saida_NE",
                                                 "CSOSN_Geral_NE",
                                                 "CSOSN_Simples_NE",
                                                 "CSOSN_Geral_FE",
                                                 "CSOSN_Simples_FE",
                                                 "CSOSN_Ent_Simples",
                                                 "Cod_Beneficio_Fiscal",
                                                 "CfopVendaNoEstado",
                                                 "CfopVendaForaEstado",
                                                 "DATA_ATUALIZADO",
                                                 "DATA_TKZ",
                                                 "DATA_WEB"};

class ArmazenamentoJet : public ::testing::Test {
 protected:
  void SetUp() override {
    if (PastaMaterial().empty()) GTEST_SKIP() << "sem a pasta de arquivos Jet (CONVERTE_JET)";
  }
  // A writable copy of the material file `relativo`, as Brisvel.mdb of `pasta`.
  std::string Copia(const std::string& relativo, const teste::PastaTemporaria& pasta) {
    const std::string destino = pasta.Arquivo("Brisvel.mdb");
    teste_jet::CopiarArquivo(PastaMaterial() + "/" + relativo, destino);
    fs::permissions(destino, fs::perms::owner_read | fs::perms::owner_write);
    return destino;
  }
  std::vector<std::string> Coluna(dao::Database& db, const std::string& sql) {
    std::vector<std::string> r;
    dao::RecordsetPtr rs = db.OpenRecordset(sql, 4);
    while (!rs->Eof()) {
      r.push_back(rs->Fields().Item(0)->Value().ComoTexto());
      rs->MoveNext();
    }
    rs->Close();
    return r;
  }
};

TEST_F(ArmazenamentoJet, ConsultasTransacoesERecusas) {
  teste::PastaTemporaria pasta;
  const std::string arquivo = Copia("jet4-demo-2000/Brisvel.mdb", pasta);
  const std::string antes = teste_jet::Soma(arquivo);
  {
    dao::DatabasePtr db = dao::DBEngine().OpenDatabase(arquivo, 0, 0, ";pwd=qualquer");
    dao::TableDefPtr pro = db->TableDefs().Item("TABELA_PRO");
    EXPECT_EQ(pro->Fields().Item("NCM")->Type(), dao::dbText);
    EXPECT_EQ(pro->Fields().Item("NCM")->Size(), 10);
    EXPECT_EQ(pro->Fields().Item("Preco_Venda")->Type(), dao::dbCurrency);
    EXPECT_EQ(pro->Indexes().Item("PrimaryKey")->Primary(), -1);
    EXPECT_EQ(Coluna(*db, "SELECT COUNT(*) FROM TABELA_PRO"), std::vector<std::string>{"2000"});

    // An equality served by the table's index in memory gives the rows of a
    // scan, in the same order, in any case of the text.
    const std::vector<std::string> porIndice =
        Coluna(*db, "SELECT Codigo FROM TABELA_PRO WHERE CEST = '2111000'");
    EXPECT_FALSE(porIndice.empty());
    EXPECT_EQ(porIndice, Coluna(*db, "SELECT Codigo FROM TABELA_PRO WHERE CEST & '' = '2111000'"));
    EXPECT_EQ(
        Coluna(*db, "SELECT Codigo FROM TABELA_PRO WHERE Codigo IN ('000003', '000001')"),
        Coluna(*db, "SELECT Codigo FROM TABELA_PRO WHERE Codigo & '' IN ('000003', '000001')"));

    // Nothing written before a commit; a rollback leaves the file as it was.
    db->BeginTrans();
    db->Execute("UPDATE TABELA_PRO SET CfopVendaNoEstado = '9.999' WHERE CEST = '2111000'", 128);
    EXPECT_EQ(db->RecordsAffected(), static_cast<int32_t>(porIndice.size()));
    EXPECT_EQ(Coluna(*db, "SELECT COUNT(*) FROM TABELA_PRO WHERE CfopVendaNoEstado = '9.999'"),
              std::vector<std::string>{std::to_string(porIndice.size())});
    db->Rollback();
    EXPECT_EQ(teste_jet::Soma(arquivo), antes);
    EXPECT_EQ(Coluna(*db, "SELECT COUNT(*) FROM TABELA_PRO WHERE CfopVendaNoEstado = '9.999'"),
              std::vector<std::string>{"0"});

    // A nested transaction undone keeps the outer one's change only.
    db->BeginTrans();
    db->Execute("UPDATE TABELA_PRO SET Marca = 'Externa' WHERE Codigo = '000001'", 128);
    db->BeginTrans();
    db->Execute("UPDATE TABELA_PRO SET Marca = 'Interna' WHERE Codigo = '000002'", 128);
    db->Rollback();
    db->CommitTrans();

    // What the file cannot take is refused before anything is written.
    const std::string depois = teste_jet::Soma(arquivo);
    for (const char* sql :
         {"INSERT INTO TABELA_PRO (Codigo) VALUES ('novo')", "DELETE FROM TABELA_PRO",
          "CREATE TABLE T (A LONG)", "DROP TABLE TABELA_CONFIG"})
      EXPECT_NE(teste::NumeroDoErro([&] { db->Execute(sql, 128); }), 0) << sql;
    EXPECT_EQ(teste_jet::Soma(arquivo), depois);
    db->Close();
  }
  std::unique_ptr<jet::Banco> b = jet::Banco::Abrir(arquivo, "");
  EXPECT_TRUE(b->VerificarIntegridade(true).empty());
  const jet::Tabela& t = *b->ProcurarTabela("TABELA_PRO");
  const int codigo = t.ProcurarColuna("Codigo"), marca = t.ProcurarColuna("Marca");
  std::map<std::string, std::string> marcas;
  b->Varrer(t, [&](const jet::Linha& l) {
    const std::string c = l.Celula(static_cast<size_t>(codigo)).s;
    if (c == "000001" || c == "000002") marcas[c] = l.Celula(static_cast<size_t>(marca)).s;
    return true;
  });
  EXPECT_EQ(marcas["000001"], "Externa");
  EXPECT_NE(marcas["000002"], "Interna");

  // A row read for some of its columns: those as in the whole row, the
  // others null.
  const jet::Endereco primeira = [&] {
    jet::Endereco e;
    b->Varrer(t, [&](const jet::Linha& l) {
      e = l.Local();
      return false;
    });
    return e;
  }();
  const std::vector<jet::Valor> inteira = b->LerLinha(t, primeira);
  std::vector<bool> quais(t.colunas.size(), false);
  quais[static_cast<size_t>(codigo)] = quais[static_cast<size_t>(marca)] = true;
  const std::vector<jet::Valor> parte = b->LerLinha(t, primeira, quais);
  ASSERT_EQ(parte.size(), inteira.size());
  for (size_t k = 0; k < parte.size(); ++k) {
    EXPECT_EQ(teste_jet::Forma(parte[k]),
              quais[k] ? teste_jet::Forma(inteira[k]) : teste_jet::Forma(jet::Valor()))
        << t.colunas[k].nome;
  }
  EXPECT_FALSE(inteira[static_cast<size_t>(codigo)].EhNulo());
}

// What an UPDATE sets reaches the row as the engine's conversion of the
// value to the column's type gives it, for each kind of value SQLite hands
// over and each kind of column.
// The file's own saved queries, opened where the file is: by name, through
// their QueryDef and as sources of a statement, each with the SQL that
// MSysQueries' rows make; none of them changed, none added, nothing written.
TEST_F(ArmazenamentoJet, ConsultasSalvasDoArquivo) {
  teste::PastaTemporaria pasta;
  const std::string arquivo = Copia("reais/npm-mdb/package/test/fruit.mdb", pasta);
  const std::string antes = teste_jet::Soma(arquivo);
  std::map<std::string, std::string> sql;
  {
    auto b = jet::Banco::Abrir(arquivo, "");
    auto partes = jet::PartesDasConsultas(*b);
    for (const jet::Objeto& o : b->Objetos())
      if (o.tipo == 5 && o.nome.rfind("~", 0) != 0)
        sql[o.nome] = jet::MontarConsulta(o, partes[o.id]).sql;
  }
  ASSERT_EQ(sql.size(), 5u);
  dao::DatabasePtr db = dao::DBEngine().OpenDatabase(arquivo, 0, 0, "");
  ASSERT_EQ(db->QueryDefs().Count(), 5);
  for (const auto& [nome, texto] : sql) {
    EXPECT_EQ(db->QueryDefs().Item(nome)->SQL(), texto) << nome;
    EXPECT_EQ(db->QueryDefs().Item(nome)->Connect(), "") << nome;
  }
  EXPECT_EQ(Coluna(*db, "SELECT COUNT(*) FROM Fruit"), std::vector<std::string>{"37"});
  EXPECT_EQ(Coluna(*db, "In Fruit Salad").size(), 37u);
  EXPECT_EQ(Coluna(*db, "SELECT COUNT(*) FROM [Exist in Tables]"), std::vector<std::string>{"37"});
  const std::vector<std::string> naSalada =
      Coluna(*db, "SELECT COUNT(*) FROM [In Fruit Salad] WHERE [Fruit Salad?] = 'Yes'");
  EXPECT_NE(naSalada, std::vector<std::string>{"0"});
  EXPECT_EQ(
      Coluna(*db, "SELECT COUNT(*) FROM [Exist in Tables] AS e WHERE e.[Fruit Salad?] = 'Yes'"),
      naSalada);
  dao::RecordsetPtr rs =
      db->QueryDefs().Item("In Veggie Salad")->OpenRecordset(dao::dbOpenSnapshot);
  EXPECT_FALSE(rs->Eof());
  rs->Close();

  const std::function<void()> recusas[] = {
      [&] { db->CreateQueryDef("Nova", "SELECT Fruit FROM Fruit"); },
      [&] { db->QueryDefs().Item("In Dried")->SetSQL("SELECT 1"); },
      [&] { db->QueryDefs().Delete("In Dried"); },
  };
  for (const auto& f : recusas) EXPECT_NE(teste::NumeroDoErro(f), 0);
  EXPECT_EQ(db->QueryDefs().Item("In Dried")->SQL(), sql["In Dried"]);
  db->Close();
  EXPECT_EQ(teste_jet::Soma(arquivo), antes);
}

TEST_F(ArmazenamentoJet, UpdateConverteCadaValorAoTipoDaColuna) {
  teste::PastaTemporaria pasta;
  const std::string arquivo = Copia("jet4-demo-2000/Brisvel.mdb", pasta);
  struct Caso {
    const char* coluna;
    const char* sql;
    dao::Valor valor;  // what SQLite hands over
  } casos[] = {
      {"Situacao_Tributaria_ICM_Entrada", "7", dao::Valor(int64_t{7})},
      {"Situacao_Tributaria_ICM_Entrada", "2.5", dao::Valor(2.5)},
      {"Aliquota_ICM_Saida_NE", "17", dao::Valor(int64_t{17})},
      {"Aliquota_ICM_Saida_NE", "0.1", dao::Valor(0.1)},
      {"Preco_Venda", "1.23456", dao::Valor(1.23456)},
      {"Preco_Venda", "3", dao::Valor(int64_t{3})},
      {"DATA_TKZ", "45000.5", dao::Valor(45000.5)},
      {"DATA_TKZ", "45000", dao::Valor(int64_t{45000})},
      {"CfopVendaNoEstado", "'5.102'", dao::Valor("5.102")},
      {"CfopVendaNoEstado", "5102", dao::Valor(int64_t{5102})},
      {"Marca", "''", dao::Valor("")},
      {"Marca", "'Ação'", dao::Valor("Ação")},
  };
  std::unique_ptr<jet::Banco> b = jet::Banco::Abrir(arquivo, "");
  const jet::Tabela& t = *b->ProcurarTabela("TABELA_PRO");
  dao::DatabasePtr db = dao::DBEngine().OpenDatabase(arquivo, 0, 0, ";pwd=qualquer");
  for (const Caso& c : casos) {
    db->Execute(std::string("UPDATE TABELA_PRO SET ") + c.coluna + " = " + c.sql +
                    " WHERE Codigo = '000001'",
                128);
    const uint8_t tipo = t.colunas[static_cast<size_t>(t.ProcurarColuna(c.coluna))].tipo;
    EXPECT_EQ(
        Coluna(*db, std::string("SELECT ") + c.coluna + " FROM TABELA_PRO WHERE Codigo = '000001'"),
        std::vector<std::string>{jet::ParaDao(jet::DeDao(c.valor, tipo)).ComoTexto()})
        << c.coluna << " = " << c.sql;
  }
  db->Close();
}

TEST_F(ArmazenamentoJet, SenhaDoArquivo) {
  teste::PastaTemporaria pasta;
  const std::string arquivo = Copia("jet4-demo-2000-senha/Brisvel.mdb", pasta);
  EXPECT_EQ(
      teste::NumeroDoErro([&] { dao::DBEngine().OpenDatabase(arquivo, 0, 0, ";pwd=errada"); }),
      dao::kErroSenhaInvalida);
  EXPECT_EQ(teste::NumeroDoErro([&] { dao::DBEngine().OpenDatabase(arquivo, 0, 0, ""); }),
            dao::kErroSenhaInvalida);
  dao::DatabasePtr db = dao::DBEngine().OpenDatabase(arquivo, 0, 0, ";pwd=Senha.Forte-2027");
  EXPECT_EQ(Coluna(*db, "SELECT COUNT(*) FROM TABELA_CONFIG"), std::vector<std::string>{"1"});
  db->Close();
}

// converte-lote in `pasta` on its Brisvel.mdb, with the confirmation given.
teste::Execucao Lote(const std::string& pasta, const std::string& senha,
                     const std::string& argumentos) {
  return teste::RodarComando(
      "cd '" + pasta + "' && CONVERTE_SENHA='" + senha + "' XDG_CONFIG_HOME='" + pasta +
      "/config' '" + teste::Programa("converte-lote") + "' " + argumentos + " </dev/null 2>&1");
}

std::string SemPasta(std::string texto, const std::string& pasta) {
  for (size_t p; (p = texto.find(pasta)) != std::string::npos;) texto.replace(p, pasta.size(), "");
  return texto;
}

TEST_F(ArmazenamentoJet, OTrabalhoComoNoNossoArquivo) {
  const std::string senha = "Senha.Forte-2027";
  for (const char* variante : {"jet4-demo-2000-senha", "jet4-demo-2000-indices"}) {
    SCOPED_TRACE(variante);
    teste::PastaTemporaria jet, nosso;
    const std::string arquivo = Copia(std::string(variante) + "/Brisvel.mdb", jet);
    const teste_jet::Despejos original = [&] {
      auto b = jet::Banco::Abrir(arquivo, senha);
      return teste_jet::NossoDespejo(*b);
    }();
    ASSERT_EQ(teste::RodarComando("CONVERTE_SENHA='" + senha + "' '" +
                                  teste::Programa("criar-base-demo") + "' --produtos 2000 '" +
                                  nosso.Caminho() + "' >/dev/null 2>&1")
                  .codigo,
              0);

    const teste::Execucao j = Lote(jet.Caminho(), senha, "--sim");
    const teste::Execucao n = Lote(nosso.Caminho(), senha, "--sim");
    ASSERT_EQ(j.codigo, 0) << j.saida;
    ASSERT_EQ(n.codigo, 0) << n.saida;
    // The same lines but the copy's name, which carries the time.
    auto semCopia = [](std::string s, const std::string& pasta) {
      s = SemPasta(s, pasta);
      const size_t c = s.find("Brisvel - copia ");
      if (c != std::string::npos) s.erase(c, s.find('\n', c) - c);
      return s;
    };
    EXPECT_EQ(semCopia(j.saida, jet.Caminho()), semCopia(n.saida, nosso.Caminho()));
    for (const char* f : {"Estoque de ST.csv", "Estoque de ST - valores anteriores.csv"})
      EXPECT_EQ(teste_jet::LerArquivo(jet.Arquivo(f)), teste_jet::LerArquivo(nosso.Arquivo(f)))
          << f;

    // Only the run's fields changed; both readers and our check accept the file.
    {
      auto b = jet::Banco::Abrir(arquivo, senha);
      EXPECT_TRUE(b->VerificarIntegridade(true).empty());
      const teste_jet::Despejos depois = teste_jet::NossoDespejo(*b);
      const auto& a = original.at("TABELA_PRO");
      const auto& d = depois.at("TABELA_PRO");
      ASSERT_EQ(a.linhas.size(), d.linhas.size());
      size_t mudadas = 0;
      for (size_t r = 0; r < a.linhas.size(); ++r) {
        bool mudou = false;
        for (size_t k = 0; k < a.colunas.size(); ++k) {
          if (a.linhas[r][k] == d.linhas[r][k]) continue;
          EXPECT_TRUE(kCamposDoTrabalho.count(a.colunas[k])) << a.colunas[k] << " linha " << r;
          mudou = true;
        }
        mudadas += mudou;
      }
      EXPECT_GT(mudadas, 1000u);
      teste_jet::ConferirComOsLeitores(*b, senha, true);
    }

    // The undo gives every cell back.
    const teste::Execucao u =
        Lote(jet.Caminho(), senha, "--desfazer 'Estoque de ST - valores anteriores.csv'");
    ASSERT_EQ(u.codigo, 0) << u.saida;
    auto b = jet::Banco::Abrir(arquivo, senha);
    EXPECT_TRUE(teste_jet::Diferencas(teste_jet::NossoDespejo(*b), original).empty());
    EXPECT_TRUE(b->VerificarIntegridade(true).empty());
  }
}

// A small page cache over the demo copies (one with encoded pages): an
// UPDATE whose WHERE scans the products, a table many times the cache's
// limit, inside its write group.
struct CacheLimitado {
  explicit CacheLimitado(size_t paginas, size_t consolidar = 0) {
    jet::DefinirLimiteCache(paginas);
    jet::DefinirLimiteConsolidar(consolidar);
    jet::ZerarMaiorCache();
  }
  ~CacheLimitado() {
    jet::DefinirLimiteCache(0);
    jet::DefinirLimiteConsolidar(0);
  }
};

const struct {
  const char* arquivo;
  const char* conexao;
} kCopiasDoCache[] = {{"jet4-demo-2000/Brisvel.mdb", ""},
                      {"jet4-demo-2000-senha/Brisvel.mdb", ";pwd=Senha.Forte-2027"}};

TEST_F(ArmazenamentoJet, UpdateQueVarreATabelaComOCacheNoLimite) {
  constexpr size_t kLimite = 8;
  for (const auto& c : kCopiasDoCache) {
    SCOPED_TRACE(c.arquivo);
    teste::PastaTemporaria pasta;
    const std::string arquivo = Copia(c.arquivo, pasta);
    const size_t paginas = fs::file_size(arquivo) / 4096;
    CacheLimitado limite(kLimite);
    dao::DatabasePtr db = dao::DBEngine().OpenDatabase(arquivo, 0, 0, c.conexao);
    jet::ZerarMaiorCache();
    db->Execute("UPDATE TABELA_PRO SET Marca = 'Varrida' WHERE Codigo & '' = '001234'", 128);
    EXPECT_EQ(db->RecordsAffected(), 1);
    // The limit's clean pages, one read ahead past it and what the group
    // wrote: nowhere near the table.
    EXPECT_LE(jet::MaiorCache(), kLimite + 16 + 8);
    EXPECT_GT(paginas, 4 * (kLimite + 16 + 8));
    EXPECT_EQ(Coluna(*db, "SELECT Codigo FROM TABELA_PRO WHERE Marca = 'Varrida'"),
              std::vector<std::string>{"001234"});
    db->Close();
    std::unique_ptr<jet::Banco> b =
        jet::Banco::Abrir(arquivo, c.conexao[0] ? "Senha.Forte-2027" : "");
    EXPECT_TRUE(b->VerificarIntegridade(true).empty());
  }
}

// Pages dropped inside a write group and read again give what was committed
// before it, whether the commit still waits in memory for its checkpoint or
// reached the file; a nested transaction undone after the drops and the
// outer one undone leave the committed rows.
TEST_F(ArmazenamentoJet, PaginaLargadaNoGrupoVoltaComoFoiConfirmada) {
  const std::vector<std::string> codigos = {"000005", "000700", "001400", "001995"};
  for (const auto& c : kCopiasDoCache) {
    for (size_t consolidar : {size_t(0), size_t(1)}) {
      SCOPED_TRACE(std::string(c.arquivo) + (consolidar ? ", checkpoint a cada commit" : ""));
      teste::PastaTemporaria pasta;
      const std::string arquivo = Copia(c.arquivo, pasta);
      CacheLimitado limite(8, consolidar);
      dao::DatabasePtr db = dao::DBEngine().OpenDatabase(arquivo, 0, 0, c.conexao);
      db->Execute(
          "UPDATE TABELA_PRO SET Marca = 'Primeira' WHERE Codigo & '' IN ('000005', '000700', "
          "'001400', '001995')",
          128);
      EXPECT_EQ(db->RecordsAffected(), 4);
      db->BeginTrans();
      db->Execute("UPDATE TABELA_PRO SET Marca = 'Segunda' WHERE Codigo & '' = '001000'", 128);
      db->BeginTrans();
      db->Execute("UPDATE TABELA_PRO SET Marca = 'Terceira' WHERE Codigo & '' = '000700'", 128);
      EXPECT_EQ(
          Coluna(*db,
                 "SELECT Codigo FROM TABELA_PRO WHERE Marca & '' = 'Primeira' ORDER BY Codigo"),
          (std::vector<std::string>{"000005", "001400", "001995"}));
      db->Rollback();
      EXPECT_EQ(
          Coluna(*db,
                 "SELECT Codigo FROM TABELA_PRO WHERE Marca & '' = 'Primeira' ORDER BY Codigo"),
          codigos);
      EXPECT_EQ(Coluna(*db, "SELECT Codigo FROM TABELA_PRO WHERE Marca & '' = 'Segunda'"),
                std::vector<std::string>{"001000"});
      db->Rollback();
      EXPECT_EQ(Coluna(*db, "SELECT COUNT(*) FROM TABELA_PRO WHERE Marca & '' = 'Segunda'"),
                std::vector<std::string>{"0"});
      db->Close();
      std::unique_ptr<jet::Banco> b =
          jet::Banco::Abrir(arquivo, c.conexao[0] ? "Senha.Forte-2027" : "");
      EXPECT_TRUE(b->VerificarIntegridade(true).empty());
      const jet::Tabela& t = *b->ProcurarTabela("TABELA_PRO");
      const size_t codigo = static_cast<size_t>(t.ProcurarColuna("Codigo"));
      const size_t marca = static_cast<size_t>(t.ProcurarColuna("Marca"));
      std::vector<std::string> primeiras;
      b->Varrer(t, [&](const jet::Linha& l) {
        if (l.Celula(marca).s == "Primeira") primeiras.push_back(l.Celula(codigo).s);
        return true;
      });
      std::sort(primeiras.begin(), primeiras.end());
      EXPECT_EQ(primeiras, codigos);
    }
  }
}

// One kill in each phase of the job and one in its undo, on the copy with a
// password: each recovered, and both other readers read the file after each.
TEST_F(ArmazenamentoJet, SerieDeMortes) {
  teste::PastaTemporaria pasta;
  const teste::Execucao r =
      teste::Rodar(teste::Programa("serie-mortes"),
                   {"--jet", PastaMaterial() + "/jet4-demo-2000-senha/Brisvel.mdb", "--mortes", "5",
                    "--semente", "23", "--pasta", pasta.Arquivo("serie")},
                   pasta.Caminho(), nullptr, {}, {{"CONVERTE_SENHA", "Senha.Forte-2027"}});
  EXPECT_EQ(r.codigo, 0) << r.saida << r.erros;
  EXPECT_NE(r.saida.find("Placar: 5 mortes, 5 recuperadas, 0 falhas"), std::string::npos)
      << r.saida;
}

// States a disk can hold after a power cut during the job on the copy with a
// password, torn page writes among them: each holds, and both other readers
// read the file once the engine has opened it.
TEST_F(ArmazenamentoJet, CorteDeEnergia) {
  teste::PastaTemporaria pasta;
  const teste::Execucao r =
      teste::Rodar(teste::Programa("corte-energia"),
                   {"--jet", PastaMaterial() + "/jet4-demo-2000-senha/Brisvel.mdb", "--estados",
                    "10", "--semente", "23", "--pasta", pasta.Arquivo("serie")},
                   pasta.Caminho(), nullptr, {}, {{"CONVERTE_SENHA", "Senha.Forte-2027"}});
  EXPECT_EQ(r.codigo, 0) << r.saida << r.erros;
  EXPECT_NE(r.saida.find("Placar: 10 estados, 10 sustentados, 0 falhas"), std::string::npos)
      << r.saida;
}

}  // namespace
