#include "engine/odbc/conexao_odbc.h"

#include "engine/dao.h"

namespace dao::servidor {

std::shared_ptr<Conexao> ConectarODBC(const std::string&) {
  LevantarErroServidor({ErroDoMotor{0, "ODBC connection not available yet."}});
}

}  // namespace dao::servidor
