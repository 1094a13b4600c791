#include "engine/odbc/odbc.h"

#include "engine/odbc/conexao_odbc.h"
#include "engine/servidor.h"

namespace dao::servidor {

void RegistrarOdbcComoPadrao() { RegistrarDriverPadrao(&ConectarODBC); }

}  // namespace dao::servidor
