// Index verification: a queued index creation against the index of that name
// already in the table.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camada/camada_basedados.h"
#include "engine/dao.h"
#include "tests/schema/acesso_interno_estrutura.h"
#include "tests/support/pasta_temporaria.h"
#include "tests/support/roteirizada.h"

namespace {

class VerificacaoIndices : public ::testing::Test {
 protected:
  void Abrir(const std::string& nome) {
    base = std::make_unique<Camada_BaseDados>();
    db = dao::DBEngine().CreateDatabase(pasta.Arquivo(nome));
    for (const char* sql :
         {"CREATE TABLE TABELA_A (CODIGO LONG, NOME TEXT(20))",
          "CREATE INDEX IX_NOME ON TABELA_A (NOME)", "CREATE TABLE TABELA_VAZIA (X LONG)"}) {
      db->Execute(sql, dao::dbFailOnError);
    }
    base->BancoDados = db;
    base->TipoBancoDados = 0;
  }
  bool TemIndice(const std::string& t, const std::string& i) {
    db->TableDefs().Refresh();
    return base->Existe_Indice(t, i) != 0;
  }

  teste::PastaTemporaria pasta;
  plataforma::RoteiroInstalado plataforma;
  std::unique_ptr<Camada_BaseDados> base;
  dao::DatabasePtr db;
};

const std::string kAntes = "antes";

TEST_F(VerificacaoIndices, DerrubaSoOIndiceNaoConforme) {
  struct Caso {
    const char* nome;
    std::function<void(dao::Database&)> preparar;
    std::function<void(Camada_BaseDados&)> enfileirar;
    std::string mensagem;                 // the message argument afterwards
    std::vector<std::string> existentes;  // TABELA_A indexes expected to remain
    std::vector<std::string> derrubados;  // TABELA_A indexes expected gone
  };
  const std::vector<Caso> casos = {
      {"index the table lacks",
       nullptr,
       [](Camada_BaseDados& b) { b.Est_Indice_Criar("TABELA_A", "CODIGO", "IX_OUTRO", -1, 0, 0); },
       kAntes,
       {"IX_NOME"},
       {}},
      {"table without indexes",
       nullptr,
       [](Camada_BaseDados& b) { b.Est_Indice_Criar("TABELA_VAZIA", "X", "IX_X", -1, -1, 0); },
       kAntes,
       {"IX_NOME"},
       {}},
      {"table that does not exist",
       nullptr,
       [](Camada_BaseDados& b) { b.Est_Indice_Criar("NAO_EXISTE", "X", "IX_NOME", -1, -1, 0); },
       kAntes,
       {"IX_NOME"},
       {}},
      {"same flags",
       nullptr,
       [](Camada_BaseDados& b) { b.Est_Indice_Criar("TABELA_A", "NOME", "IX_NOME", 0, 0, 0); },
       kAntes,
       {"IX_NOME"},
       {}},
      {"unique asked, plain found",
       nullptr,
       [](Camada_BaseDados& b) { b.Est_Indice_Criar("TABELA_A", "NOME", "IX_NOME", -1, 0, 0); },
       "Deletar Índice não conforme. (TABELA_A.IX_NOME) - {Unique: True; Primario: False; "
       "IgnoreNulls: False} => Unique: False <> True",
       {},
       {"IX_NOME"}},
      {"primary found, not asked",
       [](dao::Database& d) {
         d.Execute("CREATE UNIQUE INDEX PK_A ON TABELA_A (CODIGO) WITH PRIMARY",
                   dao::dbFailOnError);
       },
       [](Camada_BaseDados& b) { b.Est_Indice_Criar("TABELA_A", "CODIGO", "PK_A", -1, 0, 0); },
       "Deletar Índice não conforme. (TABELA_A.PK_A) - {Unique: True; Primario: False; "
       "IgnoreNulls: False} => Primary: True <> False",
       {"IX_NOME"},
       {"PK_A"}},
      {"ignore nulls found",
       [](dao::Database& d) {
         auto t = d.TableDefs().Item("TABELA_A");
         auto i = t->CreateIndex("IX_IGN");
         i->SetFields({"CODIGO"});
         i->SetIgnoreNulls(-1);
         t->Indexes().Append(i);
       },
       [](Camada_BaseDados& b) { b.Est_Indice_Criar("TABELA_A", "CODIGO", "IX_IGN", 0, 0, 0); },
       "Deletar Índice não conforme. (TABELA_A.IX_IGN) - {Unique: False; Primario: False; "
       "IgnoreNulls: False} => IgnoreNulls: True <> False",
       {"IX_NOME"},
       {"IX_IGN"}},
      {"only the first non-conforming index of the walk",
       [](dao::Database& d) {
         d.Execute("CREATE INDEX IX_COD ON TABELA_A (CODIGO)", dao::dbFailOnError);
       },
       [](Camada_BaseDados& b) {
         b.Est_Indice_Deletar("TABELA_A", "NAO_HA", -1);  // other codes are not looked at
         b.Est_Indice_Criar("TABELA_A", "NOME", "IX_NOME", -1, 0, 0);
         b.Est_Indice_Criar("TABELA_A", "CODIGO", "IX_COD", -1, 0, 0);
       },
       "Deletar Índice não conforme. (TABELA_A.IX_NOME) - {Unique: True; Primario: False; "
       "IgnoreNulls: False} => Unique: False <> True",
       {"IX_COD"},
       {"IX_NOME"}},
  };
  int n = 0;
  for (const auto& c : casos) {
    Abrir("caso" + std::to_string(n++) + ".mdb");
    if (c.preparar) c.preparar(*db);
    c.enfileirar(*base);
    const size_t naFila = base->EstruturaIndice.size();
    std::string mensagem = kAntes;

    base->Sub_Verifica_Se_Indice_do_DB_E_o_mesmo_que_estou_tentando_criar(mensagem);

    EXPECT_EQ(mensagem, c.mensagem) << c.nome;
    for (const auto& i : c.existentes) EXPECT_TRUE(TemIndice("TABELA_A", i)) << c.nome << ": " << i;
    for (const auto& i : c.derrubados)
      EXPECT_FALSE(TemIndice("TABELA_A", i)) << c.nome << ": " << i;
    const bool derrubou = !c.derrubados.empty();
    EXPECT_EQ(base->EstruturaIndice.size(), derrubou ? 0u : naFila)
        << c.nome << ": a drop discards the queued creations";
    EXPECT_TRUE(plataforma.mensagens.empty()) << c.nome << ": " << plataforma.Textos().front();
  }
}

TEST_F(VerificacaoIndices, ComparacaoAcrescentaADiferencaOuMostraAFalha) {
  Abrir("base.mdb");
  std::string mensagem = "x:";
  EXPECT_EQ(
      AcessoInterno::Func_Tabela_tem_este_Indice(*base, "TABELA_A", "IX_NOME", mensagem, 0, -1, 0),
      0);
  EXPECT_EQ(mensagem, "x:Unique: False <> True");
  EXPECT_EQ(
      AcessoInterno::Func_Tabela_tem_este_Indice(*base, "TABELA_A", "IX_NOME", mensagem, 0, 0, 0),
      -1);
  EXPECT_EQ(mensagem, "x:Unique: False <> True") << "a conforming index appends nothing";

  Camada_BaseDados fechada;
  EXPECT_EQ(
      AcessoInterno::Func_Tabela_tem_este_Indice(fechada, "TABELA_A", "IX_NOME", mensagem, 0, 0, 0),
      0);
  ASSERT_EQ(plataforma.mensagens.size(), 1u);
  EXPECT_EQ(plataforma.mensagens[0].texto, "Ocorreu o erro 91 - " +
                                               plataforma::TextoErroPadrao(91) +
                                               "\r\nCamada_BaseDados.Func_Tabela_tem_este_Indice");
  EXPECT_EQ(plataforma.mensagens[0].icone, plataforma::Icone::Nenhum);
  EXPECT_EQ(plataforma.mensagens[0].botoes, plataforma::Botoes::OK);
}

}  // namespace
