// The engine's error list, kept by engine/erros.cpp. Private to engine/.
#pragma once

#include <vector>

#include "engine/dao.h"

namespace dao {

std::vector<ErroDoMotor>& ListaDeErrosDoMotor();

}  // namespace dao
