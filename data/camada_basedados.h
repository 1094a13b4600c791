// Camada_BaseDados: the one object through which programs reach their database.
//
// It holds the open database and its kind (0 Access file, 1 SQL Server reached
// through the linked tables of a front-end file), the last error, the rows the
// last command affected, values of TABELA_CONFIG, the names of the two saved
// pass-through queries, the three queues of structure operations, the pending
// field/value edit list and the temporary document codes.
//
// The member functions are defined in the folder of their subsystem: data/
// (object, errors, lookups, password, opening, queries, commands, and the
// Con_ members over the builders of dialect/dialeto.h), editing/ (field/value
// list, UPDATE, INSERT, record copying, document codes) and schema/ (queues,
// executor, index verification, links). editing/ and schema/ are libraries
// above data/; the target camada_basedados links all three.
//
// Error convention: an operation that takes vRotinaQueChamaTemTratamentoErro
// lets every failure pass to its caller (as plataforma::Erro) when the flag is
// -1; with any other value it catches the failure, calls Erro_Carregar with it
// and reports through Erro_Tratar, then returns normally.
//
// Flags are int16_t, -1 true and 0 false. Where the caller's variable changes
// (vTimeOut of CONSULTA_Carregar, vSQL of COMANDO_Executar, ...) the parameter
// is a reference; an overload taking an rvalue lets callers pass literals.
#pragma once

#include <cstdint>
#include <string>

#include "data/estrutura.h"
#include "engine/dao.h"
#include "platform/erro.h"

class Camada_BaseDados {
 public:
  Camada_BaseDados();
  ~Camada_BaseDados();
  Camada_BaseDados(const Camada_BaseDados&) = delete;
  Camada_BaseDados& operator=(const Camada_BaseDados&) = delete;

  // ---- Fields, in the documented order ----
  dao::DatabasePtr BancoDados;    // the open database, or none
  std::string BancoDados_Local;   // its path, as opened
  std::string BancoDados_Senha;   // ";pwd=" + password used to open it
  int32_t RegistrosAfetados = 0;  // rows affected by the last command
  int32_t ErroNumero = 0;
  std::string ErroDescricao;
  int32_t TipoBancoDados = 0;  // 0 Access, 1 SQL Server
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

  // ---- data/: release, errors, lookups ----
  // Runs the release steps (queues, close and drop the database); each step
  // ignores its own failure. The destructor calls it.
  void Liberar();
  void Erro_Limpar();
  // Loads `erro` (the failure being handled) into ErroNumero/ErroDescricao and
  // empties the edit list. For 3146 on SQL Server, item 0 of the engine's error
  // list is taken.
  void Erro_Carregar(const plataforma::Erro& erro);
  int16_t Erro_Tratar(int16_t vMostrarErro, const std::string& vRotinaErro,
                      const std::string& vDetalhe, int16_t vAtualizacao, int16_t vLinkDuplicado,
                      int16_t vMsgMovimentacao, const std::string& sSQL);
  int16_t Existe_Tabela(const std::string& vTabela);
  int16_t Existe_Campo(const std::string& vTabela, const std::string& vCampo);
  int16_t Existe_Indice(const std::string& vTabela, const std::string& vIndice);
  int16_t Existe_Indice_PrimarioExclusivo(const std::string& vTabela, const std::string& vIndice);
  int16_t Tipo_Campo_Tabela(const std::string& vTabela, const std::string& vCampo);
  int16_t Tamanho_Campo(const std::string& vTabela, const std::string& vCampo);

  // ---- data/: password change and version upgrade ----
  void Atualizar_6x7(std::string& vBase);
  void Atualizar_6x7(std::string&& vBase) { Atualizar_6x7(vBase); }

  // ---- data/: opening ----
  // vLocal changes for the caller on the forced-copy path. The two flags that
  // the forced path changes are taken by value: no caller reads them back.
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
  void BASE_Refresh();
  void Outros_Buscar_Dados_CFG();
  std::string Outros_BuscarNumeroMaquinas();
  int16_t Outros_Arquivos_ExisteDiretorio(std::string vDiretorio);
  int16_t Outros_Arquivos_ExisteArquivo(const std::string& vPath);
  std::string Outros_Arquivos_RetornaBanco(const std::string& vLocalBanco);
  void pExcluirArquivoLocal(const std::string& vArquivo);

  // ---- data/: queries ----
  dao::RecordsetPtr CONSULTA_Carregar(std::string vSQL, int16_t vEdit,
                                      int16_t vRotinaQueChamaTemTratamentoErro, int16_t& vTimeOut);
  dao::RecordsetPtr CONSULTA_Carregar(std::string vSQL, int16_t vEdit,
                                      int16_t vRotinaQueChamaTemTratamentoErro,
                                      int16_t&& vTimeOut) {
    return CONSULTA_Carregar(std::move(vSQL), vEdit, vRotinaQueChamaTemTratamentoErro, vTimeOut);
  }
  void CONSULTA_CriarConsultaPassagem(int16_t vExecutar);
  void CONSULTA_Limpar();
  void CONSULTA_Refresh(dao::RecordsetPtr& vRecordset, int16_t vNoAccess, int16_t vNoSQLServer);
  int16_t CONSULTA_TamanhoCampo(const std::string& vTabela, const std::string& vCampo);
  int16_t CONSULTA_Seek(dao::RecordsetPtr& vRecordset, const std::string& vTabela,
                        const std::string& vIndex, const std::string& vCampos,
                        const std::string& vValores, const std::string& vFormato,
                        int16_t vRotinaQueChamaTemTratamentoErro);

  // ---- data/: commands ----
  void COMANDO_Executar(std::string& vSQL, int16_t vRotinaQueChamaTemTratamentoErro,
                        int16_t vRodarComoAccess, int16_t vDefinirIdioma, int16_t vTimeOut);
  void COMANDO_Executar(std::string&& vSQL, int16_t vRotinaQueChamaTemTratamentoErro,
                        int16_t vRodarComoAccess, int16_t vDefinirIdioma, int16_t vTimeOut) {
    COMANDO_Executar(vSQL, vRotinaQueChamaTemTratamentoErro, vRodarComoAccess, vDefinirIdioma,
                     vTimeOut);
  }

  // ---- data/ over dialect/: literals and scalar functions ----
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
  std::string Con_Format(const std::string& vExpressao, int32_t vTipoFormatacao);
  std::string Con_FormatZero(const std::string& vExpressao, int16_t vQtdZeros);
  std::string Con_FormatCasasDecimais(const std::string& vExpressao, int16_t vQtdCasas);
  std::string Con_FormatTextoEmValor(const std::string& vExpressao, int16_t vMonetario,
                                     int16_t vDivisor);

  // ---- editing/: field/value list, UPDATE, INSERT, copying ----
  void EDITAR_CampoValor(const std::string& vCampo, const dao::Valor& vValor, int32_t vTipo);
  void EDITAR_CampoValor(const std::string& vCampo, const dao::FieldPtr& vValor, int32_t vTipo);
  void EDITAR_Executar_UPDATE(const std::string& vTabela, const std::string& vWhere,
                              int16_t vRotinaQueChamaTemTratamentoErro, int16_t vRodarComoAccess,
                              int16_t vTimeOut);
  void EDITAR_Limpar();
  void EDITAR_Executar_INSERT(const std::string& vTabela, int16_t vRotinaQueChamaTemTratamentoErro,
                              int16_t vCopiandoRegistro, int16_t bInsert_Key_Unidade_Negocio);
  int16_t EDITAR_CopiarRegistros(dao::RecordsetPtr& RSTabelaOrigem, const std::string& vRestricoes,
                                 const std::string& vNaoNulos,
                                 const std::string& vTabelaRecebidaDireto);

  // ---- editing/: document code counters ----
  std::string Editar_Buscar_CodigoFluxo();
  std::string Editar_Buscar_CodigoMov();
  std::string Editar_Buscar_CodigoMovBancaria();
  std::string Editar_Buscar_CodigoCheque();
  std::string Editar_Buscar_CodigoCredito();
  std::string Editar_Buscar_CodigoSenha();
  std::string Editar_Buscar_CodigoCupom();
  void Editar_Trocar_CodigoFluxo();
  void Editar_Trocar_CodigoMov();
  void Editar_Trocar_CodigoMovBancaria();
  void Editar_Trocar_CodigoCheque();
  void Editar_Trocar_CodigoCredito();
  void Editar_Trocar_CodigoSenha();
  void Editar_Trocar_CodigoCupom();

  // ---- schema/: queue ----
  void Est_Tabela_Criar(const std::string& vTabela, const std::string& vCamposSeparadosPorVirgula,
                        int16_t vIgnorarErro);
  void Est_Tabela_Deletar(const std::string& vTabela, int16_t vIgnorarErro);
  void Est_Tabela_AlterarNome(const std::string& vTabela, const std::string& vTabelaDestino,
                              int16_t vIgnorarErro);
  void Est_Campo_Criar(const std::string& vTabela, const std::string& vCampo, int16_t vIgnorarErro);
  void Est_Campo_Deletar(const std::string& vTabela, const std::string& vCampo,
                         int16_t vIgnorarErro);
  void Est_Campo_AlterarNome(const std::string& vTabela, const std::string& vCampoOrigem,
                             const std::string& vCampoDestino, int16_t vIgnorarErro);
  void Est_Campo_AlterarValorPadrao(const std::string& vTabela, const std::string& vCampo,
                                    const std::string& vValorPadrao, int16_t vCampoTexto,
                                    int16_t vIgnorarErro);
  void Est_Campo_AlterarTamanho(const std::string& vTabela, const std::string& vCampo,
                                int16_t vTamanho, int16_t vIgnorarErro);
  void Est_Indice_Criar(const std::string& vTabela, const std::string& vCamposSeparadosPorVirgula,
                        const std::string& vIndice, int16_t vUnico, int16_t vPrimario,
                        int16_t vIgnorarErro);
  void Est_Indice_Deletar(const std::string& vTabela, const std::string& vIndice,
                          int16_t vIgnorarErro);
  void Est_Indice_AlterarNome(const std::string& vTabela, const std::string& vIndiceOrigem,
                              const std::string& vIndiceDestino, int16_t vIgnorarErro);
  int16_t Est_Campo_Criado(int32_t vTipoOperacao, const std::string& vTabela,
                           const std::string& vCampo);
  int16_t Est_Indice_Criado(int32_t vTipoOperacao, const std::string& vTabela,
                            const std::string& vIndice);
  // ---- schema/: executor, index verification, links ----
  void ESTRUTURA_Executar(int16_t vMostrarErro);
  void Sub_Verifica_Se_Indice_do_DB_E_o_mesmo_que_estou_tentando_criar(std::string& vMensagem);
  std::string Est_TrocarTipoCampo(const std::string& vCampo);
  void Est_Tabela_Vincular(const std::string& vTabela);
  void Est_Tabela_AtualizarVinculos();

 private:
  friend struct AcessoInterno;  // tests reach the private operations through it

  // ---- data/ ----
  std::string vBancoOriginal_Local;
  std::string vBancoCopia_Conexao;
  std::string vBancoCopia_Local;
  void Trocar_Senha_Base(std::string vLocal, std::string vSenha);
  std::string Retorna_Parametro_Conexao(const std::string& vConexao, const std::string& vChave);
  int16_t Vinculo_Diferente(std::string vArquivo, std::string vConexao);
  int16_t Existe_Consulta(const std::string& vNome);
  // data/ private state goes here.

  // ---- editing/ ----
  std::string Retorna_SQL_Consulta(const std::string& vNome);
  void Aguardar_Segundos(double vSegundos);
  // editing/ private state goes here.
  // The swap of the document at `vDocumento` of the table of document codes
  // (editing/documentos.h); the seven Editar_Trocar_Codigo... call it.
  void TrocarCodigoDocumento(int vDocumento);

  // ---- schema/ ----
  int16_t Excluir_Indice_Primario(const std::string& vSQL);
  int16_t Func_Tabela_tem_este_Indice(const std::string& vTabela, const std::string& vIndice,
                                      std::string& vMensagem, int16_t vPrimario, int16_t vUnico,
                                      int16_t vIgnoreNulls);
  // schema/ private state goes here.
};
