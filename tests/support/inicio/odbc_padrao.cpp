// Linked into every test program as an object of its own, so that it runs
// before main: unixODBC as the default server driver, as the engine's factory
// registers it, for the tests that connect to a server before (or without)
// making DBEngine().
#include "engine/odbc/odbc.h"

namespace {

const bool registrado = [] {
  dao::servidor::RegistrarOdbcComoPadrao();
  return true;
}();

}  // namespace
