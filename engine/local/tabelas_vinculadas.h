// The server route of the embedded engine: linked tables and saved
// pass-through queries served over engine/servidor.h connections.
//
// Connect strings that begin with "ODBC;" are served; a link whose connect
// string names anything else (a link to another database file) learns no
// fields from its source, and opening it or naming it in a statement fails
// with 3146. Statements of the local dialect over links are written as T-SQL
// (engine/sql/para_tsql.h) and run on the links' server with a time-out of
// 60 seconds; a statement may name links of one server only.
#pragma once

#include <memory>
#include <string>

#include "engine/local/rota_servidor.h"

namespace dao::local {

// The route that the engine uses unless another is registered.
std::shared_ptr<RotaServidor> NovaRotaServidor();

}  // namespace dao::local
