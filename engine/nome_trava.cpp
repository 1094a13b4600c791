#include "engine/dao.h"
#include "platform/texto.h"

namespace dao {

std::string CaminhoTrava(const std::string& caminhoBanco) {
  size_t barra = caminhoBanco.find_last_of('/');
  std::string pasta = barra == std::string::npos ? "" : caminhoBanco.substr(0, barra + 1);
  std::string nome = barra == std::string::npos ? caminhoBanco : caminhoBanco.substr(barra + 1);
  std::string maior = texto::Maiusculas(nome);
  std::string r;
  for (size_t i = 0; i < maior.size();) {
    if (maior.compare(i, 4, ".MDB") == 0) {
      r += ".LDB";
      i += 4;
    } else {
      r += maior[i++];
    }
  }
  if (r == nome) r += ".LDB";
  return pasta + r;
}

}  // namespace dao
