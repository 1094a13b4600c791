// The engine's errors: every number the engine raises, and its description.
//
// One row per number, in engine/erros_motor.cpp; every raise of the engine
// takes its text from there. A description may hold the places {1}, {2}...
// filled, in order, with the arguments of the raise (a name, a path, a SQL
// text). Arguments are put in whole: a path stays one piece, whatever it holds.
// The descriptions are Brazilian Portuguese, as every message the user sees.
//
// Besides its number a raise may add a sentence of its own (a detail the
// number does not say), after the table's text.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace dao {

// The numbers the engine raises. The comment is the gist; the text is the
// table's.
enum ErroMotor : int32_t {
  kErroInterno = 3000,                // SQLite's own message, for a failure the table lacks
  kErroArgumentoInvalido = 3001,      //
  kErroTabelaJaExiste = 3010,         // {1} table
  kErroObjetoNaoEncontrado = 3011,    // {1} the link's source
  kErroObjetoJaExiste = 3012,         // {1} object
  kErroSemIndiceAtual = 3019,         //
  kErroSemEdicao = 3020,              // Update without AddNew or Edit
  kErroSemRegistroAtual = 3021,       //
  kErroChaveDuplicada = 3022,         //
  kErroArquivoNaoEncontrado = 3024,   // {1} path
  kErroSomenteLeitura = 3027,         //
  kErroSenhaInvalida = 3031,          //
  kErroSemTransacao = 3034,           //
  kErroFormatoNaoSuportado = 3041,    // {1} path, {2} the format's name
  kErroDiscoOuRede = 3043,            //
  kErroArquivoNaoPodeAbrir = 3044,    // {1} path that is not valid
  kErroArquivoEmUso = 3045,           // {1} path
  kErroBancoDanificado = 3049,        // {1} path
  kErroArquivoBloqueado = 3051,       // {1} path
  kErroPoucosParametros = 3061,       //
  kErroConsultaSelecao = 3065,        //
  kErroSintaxeExpressao = 3075,       // {1} SQL text
  kErroEntradaNaoEncontrada = 3078,   // {1} table or query
  kErroFuncaoIndefinida = 3085,       // {1} function
  kErroReferenciaCircular = 3102,     // {1} query
  kErroNomeInvalido = 3125,           // {1} name
  kErroInstrucaoInvalida = 3129,      //
  kErroSintaxeInsert = 3134,          //
  kErroSintaxeUpdate = 3144,          //
  kErroODBC = 3146,                   // the server's errors come before it in the list
  kErroCampoPequeno = 3163,           //
  kErroCampoNaoAtualizavel = 3164,    //
  kErroRegistroExcluido = 3167,       //
  kErroCampoDuplicado = 3191,         //
  kErroConflitoDeEscrita = 3197,      //
  kErroBancoJaExiste = 3204,          //
  kErroTabelaBloqueada = 3211,        //
  kErroBloqueado = 3218,              //
  kErroOperacaoInvalida = 3219,       //
  kErroOperacaoNaoSuportada = 3251,   //
  kErroTipoDeCampoInvalido = 3259,    //
  kErroSemCampos = 3264,              //
  kErroItemNaoEncontrado = 3265,      //
  kErroCampoEmIndice = 3280,          //
  kErroChavePrimariaJaExiste = 3283,  //
  kErroIndiceJaExiste = 3284,         //
  kErroSintaxeCriacao = 3290,         // {1} "CREATE TABLE" or "CREATE INDEX"
  kErroSintaxeAlterTable = 3293,      //
  kErroSintaxeDrop = 3295,            //
  kErroCampoObrigatorio = 3314,       // {1} field
  kErroComprimentoZero = 3315,        // {1} field
  kErroRegraDeValidacao = 3317,       //
  kErroPassagemSemRegistros = 3325,   //
  kErroFormatoNaoReconhecido = 3343,  // {1} path
  kErroAbertoExclusivo = 3356,        // {1} path
  kErroConsultaComplexa = 3360,       //
  kErroTabelaOuRestricaoNaoEncontrada = 3371,
  kErroIndiceNaoExiste = 3372,     // {1} index, {2} table
  kErroIndiceNomeJaExiste = 3375,  // {1} table, {2} index
  kErroTabelaNaoExiste = 3376,     // {1} table
  kErroCampoJaExiste = 3380,       // {1} field, {2} table
  kErroCampoNaoExiste = 3381,      // {1} field, {2} table
  kErroObjetoInvalido = 3420,      //
  kErroConversaoDeTipo = 3421,     //
  kErroTiposIncompativeis = 3464,  //
  kErroSenhaCompartilhado = 3621,  //
  kErroNaoEhIndice = 3800,         // {1} index
};

// The table's text of `numero` with its places filled by `argumentos`, and
// `detalhe` after it (one blank between) when not empty. A number outside the
// table gives a text that names it.
std::string DescricaoErroMotor(int32_t numero, std::initializer_list<std::string> argumentos = {},
                               const std::string& detalhe = "");

// The engine's texts that are not errors of a number: the warning of a
// journal or log of another database moved aside before an open
// (engine/arquivo/identidade.h), and the details added to an error.
//   "O arquivo '<arquivo>' não pertence a este banco de dados e não foi
//    aplicado a ele; foi guardado como '<guardado>'."
std::string DescricaoAvisoDiarioEstranho(const std::string& arquivo, const std::string& guardado);
//   "O arquivo '<arquivo>', que não pertence a este banco de dados, não pôde
//    ser posto de lado: <strerror>."
std::string TextoDiarioNaoApartado(const std::string& arquivo, int erroSistema);
//   "O arquivo foi substituído ou alterado por outro programa enquanto estava
//    aberto: '<arquivo>'. Nada foi gravado nele."
std::string TextoArquivoTrocado(const std::string& arquivo);

// True when the table has a row for `numero`.
bool ErroMotorConhecido(int32_t numero);

// Fills the engine's error list with one entry and raises it, its text taken
// from the table.
[[noreturn]] void LevantarErroMotor(ErroMotor numero,
                                    std::initializer_list<std::string> argumentos = {});
[[noreturn]] void LevantarErroMotorComDetalhe(ErroMotor numero, const std::string& detalhe,
                                              std::initializer_list<std::string> argumentos = {});

}  // namespace dao
