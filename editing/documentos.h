// The seven document tables whose records receive their codes in two steps.
//
// Before the INSERT the caller takes a temporary code (a negative number made
// of a random part, the minute and second, and the workstation number) and
// writes it into the key column; right after the INSERT the swap finds the
// record by that code, reads its counter column and writes the final code
// (business unit, then the counter in eight digits) over it. The rows differ
// only in names; the order is the one in which an INSERT compares its table.
// Internal to editing/.
#pragma once

#include <string>

#include "data/base_dados.h"

namespace editing {

struct DocumentoComCodigo {
  const char* tabela;                         // upper case
  std::string dados::BaseDados::*codigoTemp;  // temporary code, then final code
  const char* contador;                       // column the engine or the caller fills
  const char* chave;                          // column that carries the code
  const char* data;                           // set to today by the swap
  const char* consulta;                       // lookup text, the temporary code follows
};

inline constexpr int kQuantidadeDocumentos = 7;
extern const DocumentoComCodigo kDocumentos[kQuantidadeDocumentos];

// Position in kDocumentos of the table named `tabela` (compared in upper
// case), or -1 when it is not a document table.
int PosicaoDocumento(const std::string& tabela);

// The final code: `unidade` with at least two digits followed by `contador`
// with at least eight, read as a signed 32-bit integer. Raises
// plataforma::Erro 6 "Overflow" when it does not fit.
int32_t CodigoFinal(int16_t unidade, int32_t contador);

}  // namespace editing
