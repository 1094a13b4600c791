#include "engine/fabrica/fabrica_motor.h"

#include "engine/local/motor_local.h"
#include "engine/odbc/odbc.h"

namespace dao {

std::unique_ptr<Motor> NovoMotor(TipoMotor tipo) {
  servidor::RegistrarOdbcComoPadrao();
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
