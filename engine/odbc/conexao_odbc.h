// The server connection over unixODBC (private to engine/odbc).
#pragma once

#include <memory>
#include <string>

#include "engine/servidor.h"

namespace dao::servidor {

// The connect string without its leading "ODBC;" (any case), if it has one.
std::string SemPrefixoODBC(const std::string& conexao);

// Opens a connection through the ODBC driver manager with SQLDriverConnect.
// `conexao` has no "ODBC;" prefix. Without DRIVER= and DSN= the FreeTDS driver
// is named; with FreeTDS the client character set is UTF-8 unless the string
// names one. A failure raises through dao::LevantarErroServidor.
std::shared_ptr<Conexao> ConectarODBC(const std::string& conexao);

}  // namespace dao::servidor
