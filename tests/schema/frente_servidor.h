// A front-end file whose server routes are carried by the test itself.
//
// It forwards everything to the real front-end database, except what goes to
// the server: a saved pass-through query (a query definition with a connect
// string) runs its SQL, unchanged, on the server of its connect string, and a
// link's RefreshLink checks that the server table still exists (3011 when it
// is gone). Everything else (the links' definitions, appending and deleting
// them, the saved queries' texts) is the real front-end's.
//
// Tests use it to put a failure in front of any batch (a busy server), and to
// run the SQL Server side where the engine has no server route of its own.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/dao.h"

namespace teste {

// Wraps `real`; the result is what a data-layer object's BancoDados holds.
// `antesDoServidor`, when set, is called with each batch before it is sent and
// may raise in its place (dao::LevantarErroServidor).
dao::DatabasePtr FrenteComServidor(
    dao::DatabasePtr real, std::function<void(const std::string&)> antesDoServidor = nullptr);

}  // namespace teste
