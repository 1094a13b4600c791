// Camada_BaseDados: the one object through which programs reach their database.
//
// The façade of the data layer, above its three parts: the data part
// (dados::BaseDados, data/base_dados.h: the public fields, release, errors,
// lookups, password change, opening, queries, commands and the Con_
// builders), editing (edicao::, editing/edicao.h: the field/value list,
// UPDATE, INSERT, record copying, document codes) and schema (esquema::,
// schema/esquema.h: the structure queues, their executor, index
// verification, links). The data part is the base class; each editing and
// schema member here is a one-line forwarder to the class of its part, which
// works on the data part only. Neither part sees the façade, and data/ sees
// neither part: a call from below to a member of a part above does not
// build.
//
// Flags are int16_t, -1 true and 0 false; any non-zero value counts as true
// unless a comment says "-1". The error convention of
// vRotinaQueChamaTemTratamentoErro is that of data/base_dados.h: -1 lets a
// failure pass to the caller, any other value has it reported.
//
// Threads and lifetimes. A Camada_BaseDados is used by one thread at a time,
// and in practice by the program's one thread: its operations reach
// process-wide state (below) that nothing guards. The engine runs a thread of
// its own for checkpoints, which never calls back into this layer. BancoDados
// and every recordset an operation returns stay valid until the next
// BASE_Definir or Liberar of the object closes the database; a recordset is
// closed or dropped before that. References into the public fields (the
// queues, the edit list) stay valid until the next operation that changes
// that field.
//
// Process-wide state. gBaseDados (below) is the program's one object, created
// on first use; `Liberar` closes its database at once and the next use
// creates a fresh object, while the released one lives on until then, so
// that a member that releases the global it runs on (Atualizar_6x7) never
// runs on freed memory. A reference taken with *gBaseDados is valid until
// the second Liberar after it (in practice: do not keep it across a
// release). The globals of data/globais.h (gCaminhoAtual, gCaminhoSistema,
// gSenhaConexao, gSenhaBanco, gSQL, gBaseAtual) are set at start-up by the
// window's Form_Load and read by the layer. Below the layer the engine keeps
// its own (dao::DBEngine() and its error list, which each failing statement
// replaces), and the platform its own (plataforma::Atual(), the pulse
// receiver of platform/pulso.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "data/base_dados.h"
#include "data/globais.h"
#include "editing/edicao.h"
#include "schema/esquema.h"

class Camada_BaseDados : public dados::BaseDados {
 public:
  // The value kinds of EDITAR_CampoValor (vTipo): how the value is written
  // into the statement. Any other kind writes an empty text.
  static constexpr int32_t kValorTexto = 0;  // Con_Texto of the trimmed value
  static constexpr int32_t kValorNumero =
      1;  // the trimmed value, unchanged: a number or expression
  static constexpr int32_t kValorDecimal =
      2;                                    // a fixed-point number of four decimals, by Con_Valor
  static constexpr int32_t kValorData = 3;  // Con_DataHora without the time
  static constexpr int32_t kValorDataHora = 4;    // Con_DataHora with the time
  static constexpr int32_t kValorFlag = 5;        // Con_Boolean of the value as a flag
  static constexpr int32_t kValorComoNumero = 6;  // the same as kValorNumero

  // Sets the engine's options and creates the empty queues and edit list; no
  // database is open. The destructor releases (Liberar).
  Camada_BaseDados() = default;

  // ---- editing/: field/value list, UPDATE, INSERT, copying ----
  // Appends the pair vCampo = the value written by its kind vTipo (kValor...;
  // a null value is NULL) to EditarCampoValor, the one list of this object,
  // shared by every caller and consumed by the next UPDATE or INSERT. A value
  // that its kind cannot take raises (13, or 6 for a decimal out of range)
  // and appends nothing. The second form
  // takes the field's value; a null field raises 91.
  void EDITAR_CampoValor(const std::string& vCampo, const dao::Valor& vValor, int32_t vTipo) {
    Lista().Acrescentar(vCampo, vValor, static_cast<edicao::TipoValor>(vTipo));
  }
  void EDITAR_CampoValor(const std::string& vCampo, const dao::FieldPtr& vValor, int32_t vTipo) {
    Lista().Acrescentar(vCampo, vValor, static_cast<edicao::TipoValor>(vTipo));
  }
  // UPDATE vTabela SET the listed pairs [WHERE vWhere], run by COMANDO_Executar
  // with the same flags and vDefinirIdioma, then the list emptied. A blank
  // vWhere on any table but TABELA_NF and TABELA_CONFIG shows "Erro
  // catastrófico: UPDATE SEM TABELA!" and runs nothing. With the flag -1 a
  // failure passes to the caller and the list keeps its pairs.
  void EDITAR_Executar_UPDATE(const std::string& vTabela, const std::string& vWhere,
                              int16_t vRotinaQueChamaTemTratamentoErro, int16_t vRodarComoAccess,
                              int16_t vTimeOut) {
    Lista().ExecutarUpdate(vTabela, vWhere,
                           {.falhas = ModoDeFalha(vRotinaQueChamaTemTratamentoErro),
                            .rodarComoAccess = vRodarComoAccess != 0,
                            .tempoLimite = vTimeOut});
  }
  // Empties the field/value list.
  void EDITAR_Limpar() { Lista().Limpar(); }
  // INSERT INTO vTabela the listed pairs, run by COMANDO_Executar, then the
  // list emptied. After an INSERT into one of the seven document tables the
  // matching Editar_Trocar_Codigo... replaces the temporary code, unless
  // vCopiandoRegistro is -1 (the record is a copy and keeps its code). On SQL
  // Server bInsert_Key_Unidade_Negocio (and TABELA_OPER always) lets the
  // INSERT give the identity column a value. Failures follow the error
  // convention; one the command reported stays in ErroNumero after the swap.
  void EDITAR_Executar_INSERT(const std::string& vTabela, int16_t vRotinaQueChamaTemTratamentoErro,
                              int16_t vCopiandoRegistro, int16_t bInsert_Key_Unidade_Negocio) {
    Lista().ExecutarInsert(vTabela, {.falhas = ModoDeFalha(vRotinaQueChamaTemTratamentoErro),
                                     .copiandoRegistro = vCopiandoRegistro == -1,
                                     .chaveIdentidade = bInsert_Key_Unidade_Negocio != 0});
  }
  // Fills the field/value list from the current record of RSTabelaOrigem,
  // with the fields that exist in vTabelaRecebidaDireto (blank: the table the
  // recordset was read from), each by the kind of its type. vRestricoes lists
  // fields not to copy as ",A,B," (compared in upper case); those of them
  // also in vNaoNulos (upper case) are written as 0. Returns -1 when the list
  // was filled, 0 on any failure; nothing is reported or raised.
  int16_t EDITAR_CopiarRegistros(dao::RecordsetPtr& RSTabelaOrigem, const std::string& vRestricoes,
                                 const std::string& vNaoNulos,
                                 const std::string& vTabelaRecebidaDireto) {
    return Lista().CopiarRegistro(
               RSTabelaOrigem,
               {.restricoes = vRestricoes, .naoNulos = vNaoNulos, .tabela = vTabelaRecebidaDireto})
               ? -1
               : 0;
  }

  // ---- editing/: document code counters ----
  // Buscar: a new temporary code for a record of the document table (a
  // negative number from a random part, the time and MinhaMaquina), kept in
  // the matching ...Temp field and returned. Trocar: after the INSERT, reads
  // the record's counter by that code (up to ten tries, half a second apart),
  // writes the final code (from MinhaUN and the counter) and today's date by
  // EDITAR_Executar_UPDATE, and the ...Temp field then holds the final code.
  // Failures of the query and the UPDATE are reported, not raised.
  std::string Editar_Buscar_CodigoFluxo() { return Codigos().Buscar(Documento::Fluxo); }
  std::string Editar_Buscar_CodigoMov() { return Codigos().Buscar(Documento::Mov); }
  std::string Editar_Buscar_CodigoMovBancaria() { return Codigos().Buscar(Documento::MovBancaria); }
  std::string Editar_Buscar_CodigoCheque() { return Codigos().Buscar(Documento::Cheque); }
  std::string Editar_Buscar_CodigoCredito() { return Codigos().Buscar(Documento::Credito); }
  std::string Editar_Buscar_CodigoSenha() { return Codigos().Buscar(Documento::Senha); }
  std::string Editar_Buscar_CodigoCupom() { return Codigos().Buscar(Documento::Cupom); }
  void Editar_Trocar_CodigoFluxo() { Codigos().Trocar(Documento::Fluxo); }
  void Editar_Trocar_CodigoMov() { Codigos().Trocar(Documento::Mov); }
  void Editar_Trocar_CodigoMovBancaria() { Codigos().Trocar(Documento::MovBancaria); }
  void Editar_Trocar_CodigoCheque() { Codigos().Trocar(Documento::Cheque); }
  void Editar_Trocar_CodigoCredito() { Codigos().Trocar(Documento::Credito); }
  void Editar_Trocar_CodigoSenha() { Codigos().Trocar(Documento::Senha); }
  void Editar_Trocar_CodigoCupom() { Codigos().Trocar(Documento::Cupom); }

  // ---- schema/: queue ----
  // Each appends one operation to its queue (EstruturaTabela, EstruturaCampo,
  // EstruturaIndice) for ESTRUTURA_Executar; none looks at the database or
  // fails. vIgnorarErro: when the operation fails, the run passes over it
  // (except for a busy database) instead of stopping. Field definitions are
  // "NAME TYPE" in Access words; vCamposSeparadosPorVirgula holds field
  // definitions for a table and field names for an index. The flags are kept
  // in the queued record as given.
  void Est_Tabela_Criar(const std::string& vTabela, const std::string& vCamposSeparadosPorVirgula,
                        int16_t vIgnorarErro) {
    Filas().Acrescentar(esquema::OperacaoTabela{.codigo = 0,
                                                .tabela = vTabela,
                                                .campos = vCamposSeparadosPorVirgula,
                                                .ignorarErro = vIgnorarErro});
  }
  void Est_Tabela_Deletar(const std::string& vTabela, int16_t vIgnorarErro) {
    Filas().Acrescentar(
        esquema::OperacaoTabela{.codigo = 1, .tabela = vTabela, .ignorarErro = vIgnorarErro});
  }
  void Est_Tabela_AlterarNome(const std::string& vTabela, const std::string& vTabelaDestino,
                              int16_t vIgnorarErro) {
    Filas().Acrescentar(esquema::OperacaoTabela{
        .codigo = 2, .tabela = vTabela, .destino = vTabelaDestino, .ignorarErro = vIgnorarErro});
  }
  void Est_Campo_Criar(const std::string& vTabela, const std::string& vCampo,
                       int16_t vIgnorarErro) {
    Filas().Acrescentar(esquema::OperacaoCampo{
        .codigo = 0, .tabela = vTabela, .campo = vCampo, .ignorarErro = vIgnorarErro});
  }
  void Est_Campo_Deletar(const std::string& vTabela, const std::string& vCampo,
                         int16_t vIgnorarErro) {
    Filas().Acrescentar(esquema::OperacaoCampo{
        .codigo = 1, .tabela = vTabela, .campo = vCampo, .ignorarErro = vIgnorarErro});
  }
  void Est_Campo_AlterarNome(const std::string& vTabela, const std::string& vCampoOrigem,
                             const std::string& vCampoDestino, int16_t vIgnorarErro) {
    Filas().Acrescentar(esquema::OperacaoCampo{.codigo = 2,
                                               .tabela = vTabela,
                                               .campo = vCampoOrigem,
                                               .destino = vCampoDestino,
                                               .ignorarErro = vIgnorarErro});
  }
  void Est_Campo_AlterarValorPadrao(const std::string& vTabela, const std::string& vCampo,
                                    const std::string& vValorPadrao, int16_t vCampoTexto,
                                    int16_t vIgnorarErro) {
    Filas().Acrescentar(esquema::OperacaoCampo{.codigo = 3,
                                               .tabela = vTabela,
                                               .campo = vCampo,
                                               .valorPadrao = vValorPadrao,
                                               .campoTexto = vCampoTexto,
                                               .ignorarErro = vIgnorarErro});
  }
  void Est_Campo_AlterarTamanho(const std::string& vTabela, const std::string& vCampo,
                                int16_t vTamanho, int16_t vIgnorarErro) {
    Filas().Acrescentar(esquema::OperacaoCampo{.codigo = 4,
                                               .tabela = vTabela,
                                               .campo = vCampo,
                                               .destino = "(" + std::to_string(vTamanho) + ")",
                                               .campoTexto = -1,
                                               .ignorarErro = vIgnorarErro});
  }
  void Est_Indice_Criar(const std::string& vTabela, const std::string& vCamposSeparadosPorVirgula,
                        const std::string& vIndice, int16_t vUnico, int16_t vPrimario,
                        int16_t vIgnorarErro) {
    Filas().Acrescentar(esquema::OperacaoIndice{.codigo = 0,
                                                .tabela = vTabela,
                                                .indice = vIndice,
                                                .campos = vCamposSeparadosPorVirgula,
                                                .unico = vUnico,
                                                .primario = vPrimario,
                                                .ignorarErro = vIgnorarErro});
  }
  void Est_Indice_Deletar(const std::string& vTabela, const std::string& vIndice,
                          int16_t vIgnorarErro) {
    Filas().Acrescentar(esquema::OperacaoIndice{
        .codigo = 1, .tabela = vTabela, .indice = vIndice, .ignorarErro = vIgnorarErro});
  }
  void Est_Indice_AlterarNome(const std::string& vTabela, const std::string& vIndiceOrigem,
                              const std::string& vIndiceDestino, int16_t vIgnorarErro) {
    Filas().Acrescentar(esquema::OperacaoIndice{.codigo = 2,
                                                .tabela = vTabela,
                                                .indice = vIndiceOrigem,
                                                .destino = vIndiceDestino,
                                                .ignorarErro = vIgnorarErro});
  }
  // The Criado flag of the first queued field (index) operation of that code,
  // table and name (compared exactly); 0 when none is queued.
  int16_t Est_Campo_Criado(int32_t vTipoOperacao, const std::string& vTabela,
                           const std::string& vCampo) {
    return Filas().CampoCriado(vTipoOperacao, vTabela, vCampo);
  }
  int16_t Est_Indice_Criado(int32_t vTipoOperacao, const std::string& vTabela,
                            const std::string& vIndice) {
    return Filas().IndiceCriado(vTipoOperacao, vTabela, vIndice);
  }

  // ---- schema/: executor, index verification, links ----
  // Applies the queued operations to the open database, tables, then fields,
  // then indexes, and refreshes the links; each queue is emptied once walked.
  // Errors meaning the change is already in place are passed over; a busy
  // database asks Retry/Cancel and runs again on Retry; any other failure
  // (unless its operation ignores errors) is reported, shown when
  // vMostrarErro, and stops the run, the remaining queues kept.
  void ESTRUTURA_Executar(int16_t vMostrarErro) { Estrutura().Executar(vMostrarErro != 0); }
  // Drops each existing index that a queued creation names with other flags
  // (primary, unique, ignore nulls), so that the run creates it again;
  // vMensagem then reports what was dropped, and is unchanged otherwise.
  void Sub_Verifica_Se_Indice_do_DB_E_o_mesmo_que_estou_tentando_criar(std::string& vMensagem) {
    Estrutura().VerificarIndices(vMensagem);
  }
  // A field definition in Access words ("NAME TEXT(50)") in SQL Server's.
  std::string Est_TrocarTipoCampo(const std::string& vCampo) {
    return esquema::Executor::TrocarTipoCampo(vCampo);
  }
  // On SQL Server, links the server table vTabela into the open front-end
  // (connected as TABELA_CONFIG, keeping the login); nothing on Access.
  void Est_Tabela_Vincular(const std::string& vTabela) { Estrutura().Vincular(vTabela); }
  // On SQL Server, brings the links in line with the server: refreshes them,
  // drops those that no longer resolve, links the server tables without one,
  // and keeps the result in the shared front-end file; nothing on Access.
  void Est_Tabela_AtualizarVinculos() { Estrutura().AtualizarVinculos(); }

 private:
  using Documento = edicao::Documento;
  static edicao::Falhas ModoDeFalha(int16_t vRotinaQueChamaTemTratamentoErro) {
    return vRotinaQueChamaTemTratamentoErro == -1 ? edicao::Falhas::Repassar
                                                  : edicao::Falhas::Relatar;
  }
  // The parts hold only a reference to this object: one is made per call.
  edicao::ListaCampoValor Lista() { return edicao::ListaCampoValor(*this); }
  edicao::CodigosDocumento Codigos() { return edicao::CodigosDocumento(*this); }
  esquema::Fila Filas() { return esquema::Fila(*this); }
  esquema::Executor Estrutura() { return esquema::Executor(*this); }
};

// The one data-layer object of the program, created on first use. `Liberar`
// runs the release steps at once (the database is closed); the object itself
// is destroyed only at the next creation or at the end of the process, so a
// member function that releases the global it runs on (Atualizar_6x7) never
// runs on freed memory.
class BaseDadosGlobal {
 public:
  // Lets data/ reach the object (data/globais.h).
  BaseDadosGlobal();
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
