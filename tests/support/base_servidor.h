// A server database of its own for the running test, reached over FreeTDS.
#pragma once

#include <memory>
#include <string>

#include "tests/support/tds_servidor.h"

namespace teste {

struct BaseServidor {
  std::string nome;  // `prefixo` and the running test's name
  std::unique_ptr<ServidorTDS> servidor;
  std::string conexao;  // the ODBC connect string to `nome` through FreeTDS
};

// Registers the test server, drops what an earlier run left in the database,
// and starts an endpoint whose login has `senha` and `nome` as its database.
BaseServidor NovaBaseServidor(const std::string& prefixo, const std::string& senha);

}  // namespace teste
