// Private parts of the TDS endpoint shared by tds_servidor.cpp and
// tds_catalogo.cpp.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/support/servidor_tsql_sessao.h"
#include "tests/support/tds_protocolo.h"

namespace teste::tds {

// A catalogue procedure's answer: its result set, or the error that a call
// with bad arguments raises. Nothing when `nome` is no catalogue procedure.
// `base` is the session's database.
std::optional<PassoTSQL> Catalogo(const std::string& nome, const std::vector<Parametro>& args,
                                  const std::string& base);

// A LIKE pattern of the catalogue procedures (%, _, [...]), matched without
// regard to case; an empty or null pattern matches everything.
bool Casa(const std::string& padrao, const std::string& texto);

}  // namespace teste::tds
