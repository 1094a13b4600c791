// A saved query rebuilt from any MSysQueries rows: rows that make no query
// may be refused only with ConsultaIlegivel. Each row of the input is an
// Attribute byte, a Flag byte, then Name1, Name2, Expression and Order
// separated by 0x1F, the row ended by 0x1E.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/jet/consultas.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  std::vector<jet::ParteConsulta> partes;
  size_t p = 0;
  while (p + 2 <= tamanho) {
    jet::ParteConsulta parte;
    parte.atributo = dados[p] == 0xFF ? 255 : dados[p] % 16;
    parte.flag = dados[p + 1];
    p += 2;
    std::string* campos[] = {&parte.nome1, &parte.nome2, &parte.expressao, &parte.ordem};
    size_t k = 0;
    for (; p < tamanho && dados[p] != 0x1E; ++p) {
      if (dados[p] == 0x1F) {
        if (k < 3) ++k;
        continue;
      }
      *campos[k] += static_cast<char>(dados[p]);
    }
    ++p;
    partes.push_back(std::move(parte));
  }
  jet::Objeto consulta;
  consulta.tipo = 5;
  consulta.connect = "ODBC;DSN=x;";
  try {
    jet::MontarConsulta(consulta, partes);
  } catch (const jet::ConsultaIlegivel&) {
  }
  return 0;
}
