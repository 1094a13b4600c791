// The data part of the data layer: the object through which the layers above
// reach their database, with its public fields (in the documented order) and
// the operations of data/ (release, errors, lookups, password change, opening,
// queries, commands, and the Con_ builders of dialect/dialeto.h).
//
// It holds the open database and its kind (0 Access file, 1 SQL Server reached
// through the linked tables of a front-end file), the last error, the rows the
// last command affected, values of TABELA_CONFIG, the names of the two saved
// pass-through queries, the three queues of structure operations, the pending
// field/value edit list and the temporary document codes. The operations of
// editing/ and schema/ work on this object from the libraries above; the
// façade Camada_BaseDados (camada/camada_basedados.h) puts all of them on one
// class. Code of data/ sees only this class: it cannot call an editing or
// schema operation.
//
// Error convention: an operation that takes vRotinaQueChamaTemTratamentoErro
// lets every failure pass to its caller (as plataforma::Erro) when the flag is
// -1; with any other value it catches the failure, calls Erro_Carregar with it
// and reports through Erro_Tratar, then returns normally.
//
// Flags are int16_t, -1 true and 0 false; any non-zero value counts as true
// unless a comment says "-1". Where the caller's variable changes (vTimeOut of
// CONSULTA_Carregar, vSQL of COMANDO_Executar, ...) the parameter is a
// reference; an overload taking an rvalue lets callers pass literals.
// Operations that need an open database return at once, doing nothing, while
// BancoDados is none.
//
// Threads: one thread at a time per object, and in practice one thread for
// the process: the operations reach the process-wide engine (dao::DBEngine(),
// its error list), the platform (plataforma::Atual()) and the globals of
// data/globais.h. BancoDados and the recordsets returned stay valid until the
// next BASE_Definir or Liberar closes the database (a recordset must be closed
// or dropped before then).
#pragma once

#include <cstdint>
#include <string>

#include "data/estrutura.h"
#include "engine/dao.h"
#include "platform/erro.h"

struct AcessoInterno;  // tests reach the private operations through it

namespace dados {

class BaseDados {
 public:
  // The kinds of database, values of TipoBancoDados; every operation that
  // writes SQL chooses its dialect by it.
  static constexpr int32_t kBancoAccess = 0;     // a local database file
  static constexpr int32_t kBancoSQLServer = 1;  // SQL Server through the links of a front-end

  // Sets the engine's options and creates the empty queues and edit list; no
  // database is open.
  BaseDados();
  // Liberar().
  ~BaseDados();
  BaseDados(const BaseDados&) = delete;
  BaseDados& operator=(const BaseDados&) = delete;

  // ---- Fields, in the documented order ----
  dao::DatabasePtr BancoDados;    // the open database, or none
  std::string BancoDados_Local;   // its path, as opened
  std::string BancoDados_Senha;   // ";pwd=" + password used to open it
  int32_t RegistrosAfetados = 0;  // rows affected by the last command
  int32_t ErroNumero = 0;
  std::string ErroDescricao;
  int32_t TipoBancoDados = kBancoAccess;  // kBanco...
  std::string SQL_Servidor;
  std::string SQL_User;
  std::string SQL_Base;
  std::string SQL_Password;
  std::string cConsultaExecutar;
  std::string cConsultaPadrao;
  ColecaoEstrutura EstruturaTabela;
  ColecaoEstrutura EstruturaCampo;
  ColecaoEstrutura EstruturaIndice;
  ColecaoEstrutura EditarCampoValor;
  std::string CodigoFluxoTemp;
  std::string CodigoMovTemp;
  std::string CodigoMovBancariaTemp;
  std::string CodigoChequeTemp;
  std::string CodigoCreditoTemp;
  std::string CodigoSenhaTemp;
  std::string CodigoCupomTemp;
  int16_t MinhaUN = 0;
  std::string MinhaMaquina;
  std::string VersaoBase;
  int16_t EmTransacao = 0;
  std::string vBancoOriginal_Conexao;

  // On SQL Server, the shared front-end file and the private copy this object
  // works on (empty otherwise); the links' refresh copies one over the other.
  const std::string& BancoOriginalLocal() const { return vBancoOriginal_Local; }
  const std::string& BancoCopiaLocal() const { return vBancoCopia_Local; }

  // ---- data/: release, errors, lookups ----
  // Runs the release steps (queues, close and drop the database); each step
  // ignores its own failure. The destructor calls it.
  void Liberar();
  // ErroNumero 0, ErroDescricao empty.
  void Erro_Limpar();
  // Loads `erro` (the failure being handled) into ErroNumero/ErroDescricao and
  // empties the edit list. For 3146 on SQL Server, item 0 of the engine's error
  // list is taken (the server's own number and text).
  void Erro_Carregar(const plataforma::Erro& erro);
  // Composes the message of the loaded error into ErroDescricao: the number,
  // " na ATUALIZAÇÃO da" for vAtualizacao, the database kind, the description,
  // vDetalhe when not blank, the notice that the operation was not done for
  // vMsgMovimentacao, and vRotinaErro between parentheses when not blank
  // (sSQL is not used). Then decides: a busy or locked database asks
  // Retry/Cancel whatever vMostrarErro says and returns the answer (4 or 2);
  // a duplicate key with vLinkDuplicado, and a deadlock on SQL Server, return
  // 4 silently; a lost SQL Server connection shows the message and ends the
  // program; any other error shows the message when vMostrarErro and returns
  // 2. A kind that is neither Access nor SQL Server shows nothing and returns 0.
  int16_t Erro_Tratar(int16_t vMostrarErro, const std::string& vRotinaErro,
                      const std::string& vDetalhe, int16_t vAtualizacao, int16_t vLinkDuplicado,
                      int16_t vMsgMovimentacao, const std::string& sSQL);
  // The catalogue lookups, by name in the open database's definitions: -1
  // when the table (field, index) exists, 0 otherwise, when no database is
  // open, or when the lookup fails. They never raise.
  int16_t Existe_Tabela(const std::string& vTabela);
  int16_t Existe_Campo(const std::string& vTabela, const std::string& vCampo);
  int16_t Existe_Indice(const std::string& vTabela, const std::string& vIndice);
  // -1 only for an existing index that is both primary and unique.
  int16_t Existe_Indice_PrimarioExclusivo(const std::string& vTabela, const std::string& vIndice);
  // The field's engine type code (dao::TipoCampo); 0 when the lookup fails.
  int16_t Tipo_Campo_Tabela(const std::string& vTabela, const std::string& vCampo);
  // The field's size; 0 when the lookup fails or the size does not fit.
  int16_t Tamanho_Campo(const std::string& vTabela, const std::string& vCampo);

  // ---- data/: password change and version upgrade ----
  // Hands the database vBase (gBaseAtual when blank; a bare name is taken in
  // the program folder, and the caller's variable gets the full path) to the
  // upgrade program, releases gBaseDados and ends the program. Shows a message
  // and ends when the upgrade program is missing; a failure of its own steps
  // is shown ("Error n°:") and the call returns without ending the program.
  void Atualizar_6x7(std::string& vBase);
  void Atualizar_6x7(std::string&& vBase) { Atualizar_6x7(vBase); }

  // ---- data/: opening ----
  // Closes any open database and opens vLocal (a relative path in the current
  // folder) with the connect-string password vSenha (";pwd=..."), setting
  // BancoDados, BancoDados_Local/_Senha and TipoBancoDados (SQL Server when
  // TABELA_CONFIG is a link, with SQL_Servidor, SQL_User, SQL_Base and
  // SQL_Password from its connect string), then MinhaUN, VersaoBase and
  // MinhaMaquina.
  //   vRotinaQueChamaTemTratamentoErro  -1: failures pass to the caller;
  //       otherwise they are reported with the step that failed and the
  //       program ends.
  //   vCopiarSQLParaTemp  on SQL Server, works on a private copy of the
  //       front-end file in the user's profile (BancoDados_Local ends as the
  //       copy's path; an old copy whose lock file is gone is replaced).
  //   vTenhoDadosBancoOriginal  -1: the object already holds the shared
  //       file's path and link; they are not taken from this file.
  //   vTrocarSenha  first re-keys a file still keyed with a former password.
  //   vSQLServerNaoExcluirTemporario  -1: an existing copy is kept.
  //   vForcarUtilizacaoSQLServerLocal  opens the copy in the profile directly,
  //       without copying; vLocal then changes for the caller. The two flags
  //       this path changes are taken by value: no caller reads them back.
  void BASE_Definir(std::string& vLocal, std::string vSenha,
                    int16_t vRotinaQueChamaTemTratamentoErro, int16_t vCopiarSQLParaTemp,
                    int16_t vTenhoDadosBancoOriginal, int16_t vTrocarSenha,
                    int16_t vSQLServerNaoExcluirTemporario,
                    int16_t vForcarUtilizacaoSQLServerLocal);
  void BASE_Definir(std::string&& vLocal, std::string vSenha,
                    int16_t vRotinaQueChamaTemTratamentoErro, int16_t vCopiarSQLParaTemp,
                    int16_t vTenhoDadosBancoOriginal, int16_t vTrocarSenha,
                    int16_t vSQLServerNaoExcluirTemporario,
                    int16_t vForcarUtilizacaoSQLServerLocal) {
    BASE_Definir(vLocal, std::move(vSenha), vRotinaQueChamaTemTratamentoErro, vCopiarSQLParaTemp,
                 vTenhoDadosBancoOriginal, vTrocarSenha, vSQLServerNaoExcluirTemporario,
                 vForcarUtilizacaoSQLServerLocal);
  }
  // BASE_Definir again on BancoDados_Local with BancoDados_Senha, failures
  // reported, on a copy when SQL Server.
  void BASE_Refresh();
  // MinhaUN (1 when absent or null) and VersaoBase (the major version, "" when
  // absent) from TABELA_CONFIG; a failure of the query passes to the caller.
  void Outros_Buscar_Dados_CFG();
  // The workstation number, "99".
  std::string Outros_BuscarNumeroMaquinas();
  // -1 when the path is a folder (ExisteDiretorio) or a file that can be
  // opened for reading (ExisteArquivo), 0 otherwise; they never raise.
  int16_t Outros_Arquivos_ExisteDiretorio(std::string vDiretorio);
  int16_t Outros_Arquivos_ExisteArquivo(const std::string& vPath);
  // The file name part of a path.
  std::string Outros_Arquivos_RetornaBanco(const std::string& vLocalBanco);
  // Deletes the file (relative to the current folder); a failure is ignored.
  void pExcluirArquivoLocal(const std::string& vArquivo);

  // ---- data/: queries ----
  // Opens vSQL (a query, or a table name) on the open database. On Access the
  // engine opens it: with vEdit -1 as it chooses (table-type for a table,
  // dynaset for a query), otherwise as a snapshot. On SQL Server a name
  // beginning "TABELA_" becomes SELECT * FROM it; with vEdit an editable
  // dynaset over the links is opened; without, the query goes to the server
  // through the saved pass-through query cConsultaPadrao, after the language
  // and READ UNCOMMITTED statements, with ODBC time-out vTimeOut. EmTransacao
  // first sets vTimeOut (the caller's variable) to 3 seconds. Returns none
  // when no database is open, for an unknown kind, or after a failure
  // reported under the error convention.
  dao::RecordsetPtr CONSULTA_Carregar(std::string vSQL, int16_t vEdit,
                                      int16_t vRotinaQueChamaTemTratamentoErro, int16_t& vTimeOut);
  dao::RecordsetPtr CONSULTA_Carregar(std::string vSQL, int16_t vEdit,
                                      int16_t vRotinaQueChamaTemTratamentoErro,
                                      int16_t&& vTimeOut) {
    return CONSULTA_Carregar(std::move(vSQL), vEdit, vRotinaQueChamaTemTratamentoErro, vTimeOut);
  }
  // Makes sure the saved pass-through query exists (named on first use after
  // the running program): cConsultaExecutar with vExecutar, cConsultaPadrao
  // without, connected as TABELA_CONFIG's link. Failures are reported through
  // Erro_Tratar, never raised.
  void CONSULTA_CriarConsultaPassagem(int16_t vExecutar);
  // Deletes the saved queries this program made; failures are ignored.
  void CONSULTA_Limpar();
  // Completes the record count of a recordset that has visited one record
  // (MoveLast, then MoveFirst), when vNoAccess is set and the database is
  // Access, or vNoSQLServer and it is SQL Server. A null recordset raises 91.
  void CONSULTA_Refresh(dao::RecordsetPtr& vRecordset, int16_t vNoAccess, int16_t vNoSQLServer);
  // The maximum length of a text field, from gBaseDados (not this object):
  // the field's Size on Access, INFORMATION_SCHEMA on SQL Server; -1 when it
  // cannot be read. Never raises.
  int16_t CONSULTA_TamanhoCampo(const std::string& vTabela, const std::string& vCampo);
  // A keyed lookup. vCampos, vValores and vFormato are lists separated by
  // "|" (a value "Null", any case, looks for a null). On Access, an index seek of
  // vIndex on vRecordset, a table-type recordset. On SQL Server, vRecordset
  // is replaced by a query of vTabela with a WHERE on the fields, the values
  // written by their formats. Returns -1 when no record matched, 0 when one
  // did, when no database is open, and after a failure reported under the
  // error convention.
  int16_t CONSULTA_Seek(dao::RecordsetPtr& vRecordset, const std::string& vTabela,
                        const std::string& vIndex, const std::string& vCampos,
                        const std::string& vValores, const std::string& vFormato,
                        int16_t vRotinaQueChamaTemTratamentoErro);

  // ---- data/: commands ----
  // Runs an action statement and sets RegistrosAfetados (0 first, then the
  // rows it changed). On Access, and on SQL Server with vRodarComoAccess, the
  // engine runs it over the tables or links. Otherwise it goes to the server
  // through the saved pass-through query cConsultaExecutar, framed so that
  // the server returns its row count, with Con_Idioma first when
  // vDefinirIdioma, and with ODBC time-out vTimeOut; the caller's vSQL then
  // holds the framed text. On the engine route an INSERT that adds no row
  // fails with 3022 and empties the field/value list. Failures follow the
  // error convention (RegistrosAfetados 0); a reported failure whose first
  // server message is 5701 or 5703 gets the data-limit text in ErroDescricao.
  void COMANDO_Executar(std::string& vSQL, int16_t vRotinaQueChamaTemTratamentoErro,
                        int16_t vRodarComoAccess, int16_t vDefinirIdioma, int16_t vTimeOut);
  void COMANDO_Executar(std::string&& vSQL, int16_t vRotinaQueChamaTemTratamentoErro,
                        int16_t vRodarComoAccess, int16_t vDefinirIdioma, int16_t vTimeOut) {
    COMANDO_Executar(vSQL, vRotinaQueChamaTemTratamentoErro, vRodarComoAccess, vDefinirIdioma,
                     vTimeOut);
  }

  // ---- data/ over dialect/: literals and scalar functions ----
  // Each returns a piece of SQL text in the dialect of TipoBancoDados (the
  // builders of dialect/dialeto.h); none keeps state, none reports: a failure
  // (a text that is not a number or date where one is needed) passes to the
  // caller.
  std::string Con_Texto(const std::string& vExpressao);
  std::string Con_Valor(dao::Valor& vValor, int16_t vDivisao);
  std::string Con_Valor(dao::Valor&& vValor, int16_t vDivisao) {
    return Con_Valor(vValor, vDivisao);
  }
  std::string Con_Boolean(int16_t vTrue);
  std::string Con_DataHora(const std::string& vExpressao, int16_t vComHora, int16_t vComFormatacao,
                           int16_t vComApostrofe, int16_t vSoHora);
  std::string Con_Data(std::string vExpressao, std::string vAlias);
  std::string Con_Now();
  std::string Con_Idioma();
  std::string Con_Str(const std::string& vExpressao);
  std::string Con_Inteiro(const std::string& vExpressao);
  std::string Con_Val(const std::string& vExpressao);
  std::string Con_Money(const std::string& vExpressao);
  std::string Con_Trim(const std::string& vExpressao);
  std::string Con_Ucase(const std::string& vExpressao);
  std::string Con_ASC(const std::string& vExpressao);
  std::string Con_Mid(const std::string& vExpressao, const std::string& vStart,
                      const std::string& vLength);
  std::string Con_InStr(const std::string& vExpressao, const std::string& vProcurarPor,
                        int16_t vStart);
  std::string Con_IsNull(const std::string& vExpressao, int16_t vNot);
  std::string Con_IsNumeric(const std::string& vExpressao, int16_t vNumerico);
  std::string Con_IsDate(const std::string& vExpressao);
  std::string Con_IIf(const std::string& vExpressao, const std::string& vParteVerdadeira,
                      const std::string& vParteFalsa, int16_t vNaoFinalizar);
  std::string Con_Not(const std::string& vCampo);
  std::string Con_CaracterEspecial(const std::string& vExpressao);
  std::string Con_DateDiff(int32_t vTipoDiferenca, const std::string& vData1,
                           const std::string& vData2);
  std::string Con_DateAdd(int32_t vTipoDiferenca, const std::string& vData1,
                          const std::string& vData2);
  // ---- data/ over dialect/: formatting expressions ----
  // Con_Format: an expression formatting vExpressao by the code
  // vTipoFormatacao (0 to 23; empty text for any other); Con_FormatZero: at
  // least vQtdZeros digits; Con_FormatCasasDecimais: exactly vQtdCasas
  // decimals; Con_FormatTextoEmValor: the text read as a number divided by 10
  // to the vDivisor, as money with vMonetario.
  std::string Con_Format(const std::string& vExpressao, int32_t vTipoFormatacao);
  std::string Con_FormatZero(const std::string& vExpressao, int16_t vQtdZeros);
  std::string Con_FormatCasasDecimais(const std::string& vExpressao, int16_t vQtdCasas);
  std::string Con_FormatTextoEmValor(const std::string& vExpressao, int16_t vMonetario,
                                     int16_t vDivisor);

 private:
  friend struct ::AcessoInterno;

  // ---- data/ ----
  std::string vBancoOriginal_Local;
  std::string vBancoCopia_Conexao;
  std::string vBancoCopia_Local;
  void Trocar_Senha_Base(std::string vLocal, std::string vSenha);
  std::string Retorna_Parametro_Conexao(const std::string& vConexao, const std::string& vChave);
  int16_t Vinculo_Diferente(std::string vArquivo, std::string vConexao);
  int16_t Existe_Consulta(const std::string& vNome);
};

}  // namespace dados
