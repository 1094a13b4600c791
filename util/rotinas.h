// The free routines of the module Rotinas: file and folder tests, file
// operations with a retrying delete, digits of a text, the progress bar and
// focus helpers, and the copy of table definitions and records between
// databases.
//
// Paths use "/" as the separator. Flags are int16_t, -1 true and 0 false.
#pragma once

#include <cstdint>
#include <string>

#include "engine/dao.h"

namespace rotinas {

// A progress bar as the routines see it (the window's pgbProcesso).
class BarraProgresso {
 public:
  virtual ~BarraProgresso() = default;
  virtual int32_t Valor() = 0;
  virtual int32_t Maximo() = 0;
  // Refuses (raises) a value above the maximum, as the control does.
  virtual void DefinirValor(int32_t valor) = 0;
};

// A control as DarFoco sees it.
class Controle {
 public:
  virtual ~Controle() = default;
  virtual bool Enabled() = 0;
  virtual bool Visible() = 0;
  virtual void SetFocus() = 0;
};

// Makes `barra` the progress bar of AvancarProgresso for the guard's
// lifetime. Guards may overlap and end in any order: the bar of the newest
// guard still alive moves, so when a second window ends the first one's bar
// moves again.
class BarraProgressoAtiva {
 public:
  explicit BarraProgressoAtiva(BarraProgresso* barra);
  ~BarraProgressoAtiva();
  BarraProgressoAtiva(const BarraProgressoAtiva&) = delete;
  BarraProgressoAtiva& operator=(const BarraProgressoAtiva&) = delete;

 private:
  BarraProgresso* barra_;
};

// Makes `barra` the only progress bar (none with null), dropping those of the
// guards; none by default.
void DefinirBarraProgresso(BarraProgresso* barra);

}  // namespace rotinas

// Yields once, then true exactly when the file can be opened for reading. A
// folder, a missing file, an empty path or wildcards give false. Never fails.
int16_t ExisteArquivo(const std::string& vArquivo);
// True when the path exists and is a folder; any failure gives false.
int16_t ExisteDiretorio(std::string vDiretorio);
// Creates one folder level when it is missing; a failure passes to the caller.
void CriarDiretorio(const std::string& vDiretorio);
// Deletes the file, retrying for up to 10 seconds (monotonic clock).
void ExcluirArquivo(const std::string& vArquivo);
void RenomearArquivo(const std::string& vArquivoOrigem, const std::string& vArquivoDestino);
void CopiarArquivo(const std::string& vArquivoOrigem, const std::string& vArquivoDestino,
                   int16_t vExcluirOrigem);
std::string SomenteNumeros(const std::string& vTexto);
void AvancarProgresso();
void DarFoco(rotinas::Controle& vControle);

// Table and record copy between databases.
int16_t CopiarEstruturaTabela(dao::DatabasePtr vOrigem, dao::DatabasePtr vDestino,
                              const std::string& vTabelaOrigem, std::string& vTabelaDestino,
                              int16_t vCopiarIndices);
int16_t CopiarCamposRegistro(dao::RecordsetPtr vRegistroOrigem, dao::RecordsetPtr vRegistroDestino,
                             const std::string& vCamposIgnorados,
                             const std::string& vCamposZerados);
