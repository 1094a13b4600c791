#pragma once

// The saved queries of a Jet 4 file. Access keeps no text of a query it can
// parse: MSysQueries holds it in parts, one row each (its kind, each table,
// output column, join, condition, grouping and sort key), keyed by the
// query's Id in MSysObjects. This turns those rows back into the Access SQL
// text, as Access's SQL view writes it: clauses on lines of their own
// (CR LF), a ";" at the end. Pass-through and data-definition queries keep
// their whole text in one row, which is given as it is.

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/jet/jet.h"

namespace jet {

// A row of MSysQueries.
struct ParteConsulta {
  int atributo = 0;       // Attribute: what the row is (see consultas.cpp)
  int flag = 0;           // Flag: its variant (the kind, a join's kind, a parameter's type...)
  std::string nome1;      // Name1
  std::string nome2;      // Name2
  std::string expressao;  // Expression
  std::string ordem;      // Order: the bytes that order the rows of one attribute
};

enum class TipoConsulta {
  Selecao = 1,
  CriacaoTabela = 2,  // SELECT ... INTO
  Acrescimo = 3,      // INSERT INTO ... SELECT
  Atualizacao = 4,
  Exclusao = 5,
  RefCruzada = 6,  // TRANSFORM ... PIVOT
  Definicao = 7,   // data definition (CREATE, ALTER, DROP)
  PassagemDireta = 8,
  Uniao = 9,
};

struct ConsultaSalva {
  TipoConsulta tipo = TipoConsulta::Selecao;
  std::string sql;
  // A pass-through query's: where its SQL goes, and whether it returns rows.
  std::string conexao;
  bool retornaRegistros = true;
  int32_t tempoOdbc = -1;  // ODBCTimeout in seconds; -1 when the file keeps none

  // Whether running it gives rows (a select, union or crosstab, or a
  // pass-through that returns records).
  bool DaRegistros() const;
};

// Rows that do not make a query this reader knows; what() says why, in
// words fit for the list of what an import did not bring.
class ConsultaIlegivel : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The query that the rows `partes` of one query describe (in any order:
// they are taken by attribute, then by Order, then as given). Raises
// ConsultaIlegivel when they do not make one.
ConsultaSalva MontarConsulta(std::vector<ParteConsulta> partes);

// The same for the query `consulta` (an object of type 5): its rows, and
// what MSysObjects keeps of it (a pass-through's connect string, when its
// rows have none; ReturnsRecords and ODBCTimeout among its properties).
ConsultaSalva MontarConsulta(const Objeto& consulta, std::vector<ParteConsulta> partes);

// Every row of the file's MSysQueries, by the query's Id, in the file's
// order; empty when the file has no MSysQueries.
std::map<int32_t, std::vector<ParteConsulta>> PartesDasConsultas(Banco& banco);

}  // namespace jet
