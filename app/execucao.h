// What the update run writes: the seventeen product fields with their values
// and kinds, and the selection of a pair's products. The run's UPDATE, the
// file of previous values and the benchmarks all read this one table.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "app/catalogo.h"
#include "engine/valor.h"

class Camada_BaseDados;

namespace execucao {

struct Campo {
  const char* Nome;  // the field of TABELA_PRO
  int32_t Tipo;      // the kind given to EDITAR_CampoValor: 1 number, 0 text, 3 date
  int Numero;        // the value of kind 1
  // The text of kind 0; the CFOPs have a second one for "Colocar CFOP de
  // Indústria" (null for the other texts). Kind 3 is always today's date.
  const char* Texto;
  const char* TextoIndustria;
};

// The fields in the run's order.
std::span<const Campo> Campos();

// The value the run gives `campo`: `industria` is Check1 checked, `hoje` the
// day serial of today.
dao::Valor ValorDoCampo(const Campo& campo, bool industria, double hoje);

// Adds the seventeen field/value pairs of the run to the edit list of `bd`, in
// order.
void AdicionarCampos(Camada_BaseDados& bd, bool industria, double hoje);

// The selection of a pair's products, the same on both database types:
// "LEFT(NCM,<characters of the prefix>) = '<prefix>' AND CEST = '<cest>'".
std::string CondicaoDoPar(const catalogo::ItemLido& item);

}  // namespace execucao
