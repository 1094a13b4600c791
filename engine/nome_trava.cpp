#include "engine/dao.h"
#include "platform/texto.h"

namespace dao {

std::string CaminhoTrava(const std::string& caminhoBanco) {
  size_t barra = caminhoBanco.find_last_of('/');
  std::string pasta = barra == std::string::npos ? "" : caminhoBanco.substr(0, barra + 1);
  std::string nome = barra == std::string::npos ? caminhoBanco : caminhoBanco.substr(barra + 1);
  std::string maior = texto::Maiusculas(nome);
  std::string r;
  bool trocado = false;
  for (size_t i = 0; i < maior.size();) {
    if (maior.compare(i, 4, ".MDB") == 0) {
      r += ".LDB";
      i += 4;
      trocado = true;
    } else {
      r += maior[i++];
    }
  }
  // On a file system that tells case apart, the name in upper case alone may
  // be another database ("base.db" beside "BASE.DB"): without a ".MDB"
  // turned into ".LDB", the lock name always ends in one of its own.
  if (!trocado) r += ".LDB";
  return pasta + r;
}

}  // namespace dao
