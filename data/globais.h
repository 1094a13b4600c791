// The program-wide values shared by the window and the data layer.
//
// These are process-wide: set once at start-up (the window's Form_Load) on
// the program's one thread and read by the data layer afterwards; nothing
// guards them against another thread.
#pragma once

#include <string>

#include "data/base_dados.h"

extern std::string gCaminhoAtual;    // current folder at start-up, no trailing separator
extern std::string gCaminhoSistema;  // the program folder: a copy of gCaminhoAtual
extern std::string gSenhaConexao;    // ";pwd=" + current database password
extern std::string gSenhaBanco;      // the current database password
extern std::string gSQL;             // text of the survey query

// Sets gSenhaConexao and gSenhaBanco from the password `senha`, wiping what
// they held; while they hold one the process stays out of core dumps
// (platform/segredo.h), and they are wiped at the end of the process.
void GuardarSenhas(const std::string& senha);
extern std::string gBaseAtual;  // default database path for the upgrade program

namespace dados {

// The program's one data-layer object, the façade's gBaseDados
// (camada/camada_basedados.h), as data/ reaches it: the lookup of the field
// size reads it, the upgrade releases it. The façade installs the three
// functions before main runs; without it there is no such object (Existe
// false, Obter raises 91, Liberar does nothing).
struct AcessoGlobal {
  BaseDados& (*obter)() = nullptr;  // creates the object on first use
  bool (*existe)() = nullptr;
  void (*liberar)() = nullptr;
};
void DefinirAcessoGlobal(const AcessoGlobal& acesso);
BaseDados& ObterGlobal();
bool GlobalExiste();
void LiberarGlobal();

}  // namespace dados
