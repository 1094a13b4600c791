// A linked table as the statements that name it see it: its name in the
// file, the table it stands for on the server and how to reach that server.
#pragma once

#include <cstdint>
#include <string>

#include "platform/segredo.h"

namespace dao::local {

struct Vinculo {
  std::string nome;                   // the link's name in the file
  std::string origem;                 // SourceTableName on the server
  plataforma::TextoSensivel conexao;  // "ODBC;DRIVER=...;PWD=...", wiped when it goes
  int32_t atributos = 0;
};

}  // namespace dao::local
