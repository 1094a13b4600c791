// The program-wide values shared by the window and the data layer.
#pragma once

#include <memory>
#include <string>

#include "data/camada_basedados.h"

extern std::string gCaminhoAtual;    // current folder at start-up, no trailing separator
extern std::string gCaminhoSistema;  // the program folder: a copy of gCaminhoAtual
extern std::string gSenhaConexao;    // ";pwd=" + current database password
extern std::string gSenhaBanco;      // the current database password
extern std::string gSQL;             // text of the survey query
extern std::string gBaseAtual;       // default database path for the upgrade program

// The one data-layer object, created on first use. `Liberar` runs the release
// steps at once (the database is closed); the object itself is destroyed only
// at the next creation or at the end of the process, so a member function that
// releases the global it runs on (Atualizar_6x7) never runs on freed memory.
class BaseDadosGlobal {
 public:
  Camada_BaseDados* operator->() { return &Obter(); }
  Camada_BaseDados& operator*() { return Obter(); }
  Camada_BaseDados& Obter();
  bool Existe() const { return atual_ != nullptr; }
  void Liberar();

 private:
  std::unique_ptr<Camada_BaseDados> atual_;
  std::unique_ptr<Camada_BaseDados> liberado_;
};

extern BaseDadosGlobal gBaseDados;
