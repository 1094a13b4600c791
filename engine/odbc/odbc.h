// The server connection over unixODBC, as the rest of the engine asks for it.
// Everything else in engine/odbc is private to the folder.
#pragma once

namespace dao::servidor {

// Makes unixODBC the default driver of engine/servidor.h (the driver of every
// connect string whose DRIVER= names no in-process driver). The engine's
// factory calls it when it makes an engine; programs and tests that connect
// without an engine call it themselves. Calling it again changes nothing.
void RegistrarOdbcComoPadrao();

}  // namespace dao::servidor
