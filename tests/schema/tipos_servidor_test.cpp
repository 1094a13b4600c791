// Field definitions with Access type words rewritten for SQL Server.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camada/camada_basedados.h"
#include "platform/erro.h"

namespace {

TEST(TrocarTipoCampo, TraduzOTipoEConservaONome) {
  struct Caso {
    const char* entrada;
    const char* esperado;
  };
  const std::vector<Caso> casos = {
      {"Codigo LONG", "Codigo INT"},
      {"Nome TEXT(80)", "Nome NVARCHAR(80)"},
      {"Nome text(80) NOT NULL", "Nome NVARCHAR(80)"},  // what follows ")" is dropped
      {"TEXT(10)", "NVARCHAR(10)"},                     // no blank: no name part
      {"Obs MEMO", "Obs NVARCHAR(MAX)"},
      {"B BYTE", "B TINYINT"},
      {"I INTEGER", "I SMALLINT"},
      {"S SINGLE", "S REAL"},
      {"D DOUBLE", "D FLOAT"},
      {"Dt DATE", "Dt DATETIME"},
      {"Dt datetime", "Dt DATETIME"},
      {"V CURRENCY", "V MONEY"},
      {"Id COUNTER", "Id INT IDENTITY(1,1) NOT NULL"},
      {"Ativo YESNO", "Ativo BIT"},
      {"Codigo LONG NOT NULL", "Codigo BIT"},  // the whole type part is looked up
      {"Valor LONG ", "Valor INT"},            // trimmed before the lookup
  };
  Camada_BaseDados base;
  for (const auto& c : casos) {
    EXPECT_EQ(base.Est_TrocarTipoCampo(c.entrada), c.esperado) << c.entrada;
  }
}

TEST(TrocarTipoCampo, TextoSemTamanhoFalha) {
  Camada_BaseDados base;
  for (const char* entrada : {"Nome TEXT", "Nome TEXT(abc)", "Nome TEXT()"}) {
    EXPECT_THROW(base.Est_TrocarTipoCampo(entrada), plataforma::Erro) << entrada;
  }
}

}  // namespace
