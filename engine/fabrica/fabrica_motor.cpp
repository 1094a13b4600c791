#include "engine/fabrica/fabrica_motor.h"

#include "engine/armazenamento/armazenamento.h"
#include "engine/armazenamento_jet/armazenamento_jet.h"
#include "engine/local/motor_local.h"
#include "engine/odbc/odbc.h"

namespace dao {

std::unique_ptr<Motor> NovoMotor(TipoMotor tipo) {
  servidor::RegistrarOdbcComoPadrao();
  // The ERP's own Access files open beside our own kind of file.
  local::RegistrarArmazenamento(local::TipoArmazenamentoJet());
  switch (tipo) {
    case TipoMotor::Local:
      break;
  }
  return local::NovoMotorLocal();
}

Motor& DBEngine() {
  static const std::unique_ptr<Motor> motor = NovoMotor(kMotorPadrao);
  return *motor;
}

}  // namespace dao
