// The one place that chooses the engine of the process: `DBEngine()`
// (engine/dao.h) is the engine `NovoMotor` makes for `kMotorPadrao`, made on
// first use and kept to the end of the process.
#pragma once

#include <memory>

#include "engine/dao.h"

namespace dao {

// The engines of this build. The embedded engine serves database files and,
// through their linked tables and pass-through queries, SQL Server (the
// connections of engine/servidor.h, over unixODBC).
enum class TipoMotor { Local };

inline constexpr TipoMotor kMotorPadrao = TipoMotor::Local;

std::unique_ptr<Motor> NovoMotor(TipoMotor tipo);

}  // namespace dao
