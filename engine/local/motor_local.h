// The embedded engine: database files over SQLite. The only header of
// engine/local that code outside it includes (the engine factory).
#pragma once

#include <memory>

#include "engine/dao.h"

namespace dao::local {

std::unique_ptr<Motor> NovoMotorLocal();

}  // namespace dao::local
