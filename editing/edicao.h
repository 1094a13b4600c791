// The editing operations of the data layer, over its data part: the
// field/value edit list with the UPDATE and INSERT built from it, the copy of
// a record into the list, and the document code counters. The façade
// Camada_BaseDados (camada/camada_basedados.h) forwards its EDITAR_ and
// Editar_ members here.
//
// Each class holds only a reference to the data-layer object, which must
// outlive it; the list itself is the object's EditarCampoValor, shared by
// every caller of the object. One thread at a time, as for the object.
#pragma once

#include <cstdint>
#include <string>

#include "data/base_dados.h"
#include "engine/dao.h"

namespace edicao {

// How a value is written into the statement.
enum class TipoValor : int32_t {
  Texto = 0,       // Con_Texto of the trimmed value
  Numero = 1,      // the trimmed value, unchanged: a number or expression
  Decimal = 2,     // a fixed-point number of four decimals, by Con_Valor
  Data = 3,        // Con_DataHora without the time
  DataHora = 4,    // Con_DataHora with the time
  Flag = 5,        // Con_Boolean of the value as a flag
  ComoNumero = 6,  // the same as Numero
};                 // any other value writes an empty text

// What becomes of a failure of the command: passed to the caller, or
// reported by the object (Erro_Carregar, Erro_Tratar) and the call returns.
enum class Falhas { Repassar, Relatar };

struct OpcoesUpdate {
  Falhas falhas = Falhas::Relatar;
  bool rodarComoAccess = false;  // on SQL Server, through the links instead of the server
  int16_t tempoLimite = 270;     // ODBC time-out of the server route, in seconds
};

struct OpcoesInsert {
  Falhas falhas = Falhas::Relatar;
  bool copiandoRegistro = false;  // the record is a copy and keeps its document code
  bool chaveIdentidade = false;   // on SQL Server, the INSERT gives the identity column a value
};

struct OpcoesCopia {
  std::string restricoes;  // fields not to copy, as ",A,B," (compared in upper case)
  std::string naoNulos;    // those of them written as 0 (upper case)
  std::string tabela;      // the destination; blank: the table the recordset was read from
};

class ListaCampoValor {
 public:
  explicit ListaCampoValor(dados::BaseDados& base) : base_(base) {}

  // Appends the pair `campo` = the value written by its kind (a null value
  // is NULL). A value that its kind cannot take raises (13, or 6 for a
  // decimal out of range) and appends nothing. A null field raises 91.
  void Acrescentar(const std::string& campo, const dao::Valor& valor, TipoValor tipo);
  void Acrescentar(const std::string& campo, const dao::FieldPtr& valor, TipoValor tipo);
  // UPDATE `tabela` SET the listed pairs [WHERE `condicao`], then the list
  // emptied. A blank condition on any table but TABELA_NF and TABELA_CONFIG
  // shows "Erro catastrófico: UPDATE SEM TABELA!" and runs nothing. A failure
  // passed to the caller leaves the list as it was.
  void ExecutarUpdate(const std::string& tabela, const std::string& condicao,
                      const OpcoesUpdate& opcoes);
  // INSERT INTO `tabela` the listed pairs, then the list emptied, then the
  // document code swap of a document table (not for a copy).
  void ExecutarInsert(const std::string& tabela, const OpcoesInsert& opcoes);
  void Limpar();
  // Fills the list from the current record of `origem` with the fields the
  // destination has, each by the kind of its type. False on any failure;
  // nothing is reported or raised.
  bool CopiarRegistro(dao::RecordsetPtr& origem, const OpcoesCopia& copia);
  // The SQL of the saved query `nome`, or `nome` itself when there is none.
  std::string SqlDaConsulta(const std::string& nome);

 private:
  dados::BaseDados& base_;
};

// The seven document tables (editing/documentos.h), in this order.
enum class Documento { Fluxo, Mov, MovBancaria, Cheque, Credito, Senha, Cupom };

class CodigosDocumento {
 public:
  explicit CodigosDocumento(dados::BaseDados& base) : base_(base) {}

  // A new temporary code for a record of the document table, kept in the
  // object's matching ...Temp field and returned.
  std::string Buscar(Documento documento);
  // After the INSERT: reads the record's counter by its temporary code (up
  // to ten tries, half a second apart), writes the final code and today's
  // date by an UPDATE; the ...Temp field then holds the final code. Failures
  // of the query and the UPDATE are reported, not raised.
  void Trocar(Documento documento);
  // Waits, handling the platform's events.
  void AguardarSegundos(double segundos);

 private:
  dados::BaseDados& base_;
};

}  // namespace edicao
