// The Con_ methods write the dialect of the object's TipoBancoDados.
#include <gtest/gtest.h>

#include "camada/camada_basedados.h"
#include "dialect/dialeto.h"

namespace {

TEST(MetodosCon, SeguemOTipoDaBase) {
  for (int32_t tipo : {dialeto::kAccess, dialeto::kSQLServer}) {
    Camada_BaseDados b;
    b.TipoBancoDados = tipo;
    dao::Valor v1("1.234,5"), v2("1.234,5");
    const std::pair<std::string, std::string> casos[] = {
        {b.Con_Texto("a'b"), dialeto::Texto(tipo, "a'b")},
        {b.Con_Valor(v1, -1), dialeto::Valor(tipo, v2, -1)},
        {b.Con_Boolean(-1), dialeto::Boolean(tipo, -1)},
        {b.Con_DataHora("15/07/2024 10:00", -1, 0, -1, 0),
         dialeto::DataHora(tipo, "15/07/2024 10:00", -1, 0, -1, 0)},
        {b.Con_Data("D", "A"), dialeto::Data(tipo, "D", "A")},
        {b.Con_Now(), dialeto::Now(tipo)},
        {b.Con_Idioma(), dialeto::Idioma(tipo)},
        {b.Con_Str("E"), dialeto::Str(tipo, "E")},
        {b.Con_Inteiro("E"), dialeto::Inteiro(tipo, "E")},
        {b.Con_Val("E"), dialeto::Val(tipo, "E")},
        {b.Con_Money("E"), dialeto::Money(tipo, "E")},
        {b.Con_Trim("E"), dialeto::Trim(tipo, "E")},
        {b.Con_Ucase("E"), dialeto::Ucase(tipo, "E")},
        {b.Con_ASC("E"), dialeto::ASC(tipo, "E")},
        {b.Con_Mid("E", "1", "2"), dialeto::Mid(tipo, "E", "1", "2")},
        {b.Con_InStr("E", "p", 2), dialeto::InStr(tipo, "E", "p", 2)},
        {b.Con_IsNull("E", -1), dialeto::IsNull(tipo, "E", -1)},
        {b.Con_IsNumeric("E", 0), dialeto::IsNumeric(tipo, "E", 0)},
        {b.Con_IsDate("E"), dialeto::IsDate(tipo, "E")},
        {b.Con_IIf("E", "V", "F", -1), dialeto::IIf(tipo, "E", "V", "F", -1)},
        {b.Con_Not("E"), dialeto::Not(tipo, "E")},
        {b.Con_CaracterEspecial("*?"), dialeto::CaracterEspecial(tipo, "*?")},
        {b.Con_DateDiff(1, "A", "B"), dialeto::DateDiff(tipo, 1, "A", "B")},
        {b.Con_DateAdd(2, "A", "B"), dialeto::DateAdd(tipo, 2, "A", "B")},
        {b.Con_Format("E", 19), dialeto::Format(tipo, "E", 19)},
        {b.Con_FormatZero("E", 3), dialeto::FormatZero(tipo, "E", 3)},
        {b.Con_FormatCasasDecimais("E", 3), dialeto::FormatCasasDecimais(tipo, "E", 3)},
        {b.Con_FormatTextoEmValor("E", -1, 3), dialeto::FormatTextoEmValor(tipo, "E", -1, 3)},
    };
    int i = 0;
    for (const auto& [metodo, funcao] : casos)
      EXPECT_EQ(metodo, funcao) << "tipo " << tipo << ", caso " << i++;
    EXPECT_EQ(v1, dao::Valor("1234,5")) << "tipo " << tipo << ": Con_Valor muda a variavel";
  }
}

}  // namespace
