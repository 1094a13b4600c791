#include "tests/schema/operacoes.h"

#include <gtest/gtest.h>

namespace teste {

namespace {

using Campos = std::vector<std::string>;

}  // namespace

const std::vector<CasoOperacao>& CasosOperacoes() {
  static const std::vector<CasoOperacao> casos = {
      {"create table",
       [](Camada_BaseDados& b) {
         b.Est_Tabela_Criar("TABELA_NOVA", "ID LONG, DESCRICAO TEXT(30)", 0);
       },
       {"CREATE TABLE TABELA_NOVA(ID LONG, DESCRICAO TEXT(30))"},
       {"CREATE TABLE TABELA_NOVA(ID INT,DESCRICAO NVARCHAR(30))"},
       [](Estrutura& e, const std::string& caso) {
         EXPECT_EQ(e.Campos("TABELA_NOVA"), (Campos{"ID", "DESCRICAO"})) << caso;
         EXPECT_EQ(e.Tamanho("TABELA_NOVA", "DESCRICAO"), 30) << caso;
       },
       std::vector<int32_t>{3010},
       std::vector<int32_t>{2714}},
      {"delete table",
       [](Camada_BaseDados& b) { b.Est_Tabela_Deletar("TABELA_A", 0); },
       {"DROP TABLE TABELA_A"},
       {"DROP TABLE TABELA_A"},
       [](Estrutura& e, const std::string& caso) { EXPECT_FALSE(e.TemTabela("TABELA_A")) << caso; },
       std::vector<int32_t>{3376, 3265},
       std::vector<int32_t>{3701}},
      {"rename table",
       [](Camada_BaseDados& b) { b.Est_Tabela_AlterarNome("TABELA_A", "TABELA_B", 0); },
       {},
       {"EXEC SP_RENAME 'TABELA_A', 'TABELA_B'"},
       [](Estrutura& e, const std::string& caso) {
         EXPECT_FALSE(e.TemTabela("TABELA_A")) << caso;
         EXPECT_EQ(e.Campos("TABELA_B"), (Campos{"CODIGO", "NOME", "UF"})) << caso;
       },
       std::vector<int32_t>{3265},
       std::vector<int32_t>{15225}},
      {"create field",
       [](Camada_BaseDados& b) { b.Est_Campo_Criar("TABELA_A", "OBS TEXT(30)", 0); },
       {"ALTER TABLE TABELA_A ADD COLUMN OBS TEXT(30)"},
       {"ALTER TABLE TABELA_A ADD OBS NVARCHAR(30)"},
       [](Estrutura& e, const std::string& caso) {
         EXPECT_EQ(e.Campos("TABELA_A"), (Campos{"CODIGO", "NOME", "UF", "OBS"})) << caso;
         EXPECT_EQ(e.Tamanho("TABELA_A", "OBS"), 30) << caso;
       },
       std::vector<int32_t>{3380},
       std::vector<int32_t>{2705}},
      {"delete field",
       [](Camada_BaseDados& b) { b.Est_Campo_Deletar("TABELA_A", "UF", 0); },
       {"ALTER TABLE TABELA_A DROP COLUMN UF"},
       {"ALTER TABLE TABELA_A DROP CONSTRAINT [VP_TABELA_A_UF]",
        "ALTER TABLE TABELA_A DROP COLUMN UF"},
       [](Estrutura& e, const std::string& caso) {
         EXPECT_EQ(e.Campos("TABELA_A"), (Campos{"CODIGO", "NOME"})) << caso;
       },
       std::vector<int32_t>{3381, 3265, 3371},
       std::vector<int32_t>{4924, 4902}},
      {"rename field",
       [](Camada_BaseDados& b) { b.Est_Campo_AlterarNome("TABELA_A", "NOME", "DESCRICAO", 0); },
       {},
       {"EXEC SP_RENAME 'TABELA_A.[NOME]', 'DESCRICAO', 'COLUMN'"},
       [](Estrutura& e, const std::string& caso) {
         EXPECT_EQ(e.Campos("TABELA_A"), (Campos{"CODIGO", "DESCRICAO", "UF"})) << caso;
         EXPECT_EQ(e.Valor("SELECT DESCRICAO FROM TABELA_A WHERE CODIGO = 2"), "Bia") << caso;
       },
       std::vector<int32_t>{3265, 3191},
       std::vector<int32_t>{15248, 15335}},
      {"change default value of a text field",
       [](Camada_BaseDados& b) { b.Est_Campo_AlterarValorPadrao("TABELA_A", "UF", "SP", -1, 0); },
       {"UPDATE TABELA_A SET UF = 'SP' WHERE ISNULL(UF)"},
       {"ALTER TABLE TABELA_A DROP CONSTRAINT [VP_TABELA_A_UF]",
        "ALTER TABLE TABELA_A ADD CONSTRAINT [VP_TABELA_A_UF] DEFAULT 'SP' FOR UF",
        "UPDATE TABELA_A SET UF = 'SP' WHERE UF IS NULL"},
       [](Estrutura& e, const std::string& caso) {
         EXPECT_EQ(e.Valor("SELECT UF FROM TABELA_A WHERE CODIGO = 1"), "SP") << caso;
         EXPECT_EQ(e.Valor("SELECT UF FROM TABELA_A WHERE CODIGO = 2"), "RJ") << caso;
       },
       std::vector<int32_t>{},
       std::vector<int32_t>{}},
      {"change text size",
       [](Camada_BaseDados& b) { b.Est_Campo_AlterarTamanho("TABELA_A", "UF", 10, 0); },
       {"ALTER TABLE TABELA_A ALTER COLUMN UF TEXT(10)"},
       {"ALTER TABLE TABELA_A ALTER COLUMN UF NVARCHAR(10)"},
       [](Estrutura& e, const std::string& caso) {
         EXPECT_EQ(e.Tamanho("TABELA_A", "UF"), 10) << caso;
         EXPECT_EQ(e.Valor("SELECT UF FROM TABELA_A WHERE CODIGO = 2"), "RJ") << caso;
       },
       std::vector<int32_t>{},
       std::vector<int32_t>{}},
      {"create unique index",
       [](Camada_BaseDados& b) { b.Est_Indice_Criar("TABELA_A", "CODIGO", "IX_CODIGO", -1, 0, 0); },
       {"CREATE UNIQUE INDEX IX_CODIGO ON TABELA_A (CODIGO)"},
       {"CREATE  UNIQUE  INDEX IX_CODIGO ON TABELA_A (CODIGO)"},
       [](Estrutura& e, const std::string& caso) {
         EXPECT_EQ(e.IndiceUnico("TABELA_A", "IX_CODIGO"), std::optional<bool>(true)) << caso;
       },
       std::vector<int32_t>{3375},
       std::vector<int32_t>{1913}},
      {"create plain index",
       [](Camada_BaseDados& b) { b.Est_Indice_Criar("TABELA_A", "UF", "IX_UF", 0, 0, 0); },
       {"CREATE  INDEX IX_UF ON TABELA_A (UF)"},
       {"CREATE  INDEX IX_UF ON TABELA_A (UF)"},
       [](Estrutura& e, const std::string& caso) {
         EXPECT_EQ(e.IndiceUnico("TABELA_A", "IX_UF"), std::optional<bool>(false)) << caso;
       },
       std::vector<int32_t>{3375},
       std::vector<int32_t>{1913}},
      {"create primary index",
       [](Camada_BaseDados& b) { b.Est_Indice_Criar("TABELA_A", "CODIGO", "PK_A", -1, -1, 0); },
       {"CREATE UNIQUE INDEX PK_A ON TABELA_A (CODIGO) WITH PRIMARY"},
       {"CREATE  UNIQUE  CLUSTERED  INDEX PK_A ON TABELA_A (CODIGO) ON [PRIMARY]"},
       [](Estrutura& e, const std::string& caso) {
         EXPECT_EQ(e.IndiceUnico("TABELA_A", "PK_A"), std::optional<bool>(true)) << caso;
       },
       std::nullopt,
       std::vector<int32_t>{1913, 1902}},
      {"delete index",
       [](Camada_BaseDados& b) { b.Est_Indice_Deletar("TABELA_A", "IX_NOME", 0); },
       {"DROP INDEX IX_NOME ON TABELA_A"},
       {"DROP INDEX IX_NOME ON TABELA_A"},
       [](Estrutura& e, const std::string& caso) {
         EXPECT_EQ(e.IndiceUnico("TABELA_A", "IX_NOME"), std::nullopt) << caso;
       },
       std::vector<int32_t>{3372, 3265, 3371},
       std::vector<int32_t>{3701}},
      {"rename index",
       [](Camada_BaseDados& b) { b.Est_Indice_AlterarNome("TABELA_A", "IX_NOME", "IX_NOME2", 0); },
       {},
       {"EXEC SP_RENAME 'TABELA_A.[IX_NOME]', 'IX_NOME2', 'INDEX'"},
       [](Estrutura& e, const std::string& caso) {
         EXPECT_EQ(e.IndiceUnico("TABELA_A", "IX_NOME"), std::nullopt) << caso;
         EXPECT_EQ(e.IndiceUnico("TABELA_A", "IX_NOME2"), std::optional<bool>(false)) << caso;
       },
       std::vector<int32_t>{3265},
       std::vector<int32_t>{15248}},
  };
  return casos;
}

}  // namespace teste
