// The private operations of Camada_BaseDados that the editing tests call.
// One definition for the whole test program test_editing: add members here
// rather than defining AcessoInterno again in another test file.
#pragma once

#include <string>

#include "camada/camada_basedados.h"

struct AcessoInterno {
  static void Aguardar_Segundos(Camada_BaseDados& base, double segundos) {
    edicao::CodigosDocumento(base).AguardarSegundos(segundos);
  }
  static std::string Retorna_SQL_Consulta(Camada_BaseDados& base, const std::string& nome) {
    return edicao::ListaCampoValor(base).SqlDaConsulta(nome);
  }
};
