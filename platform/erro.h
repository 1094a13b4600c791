// The one failure type of the system.
//
// Every failure, whether raised by the database engine, by the server, or by
// our own code (a file that cannot be written, a null where a value is
// needed), travels as an `Erro` carrying the number and description that the
// messages show. Engine errors keep the engine's numbers (3010, 3022, ...);
// failures of our own code use the classic run-time numbers below.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace plataforma {

class Erro : public std::runtime_error {
 public:
  Erro(int32_t numero, std::string descricao, std::string origem = "");

  int32_t Numero;
  std::string Descricao;
  std::string Origem;
  // The file or folder the failure is about, when there is one and the
  // description does not name it (the classic texts do not): programs that
  // report on a terminal name it after the description.
  std::string Caminho;
};

// Classic run-time error numbers used by our own code.
enum ErroPadrao : int32_t {
  kRetornoSemGosub = 3,
  kChamadaInvalida = 5,  // "Invalid procedure call or argument"
  kEstouro = 6,          // "Overflow"
  kSemMemoria = 7,
  kIndiceForaDoIntervalo = 9,
  kTiposIncompativeis = 13,    // "Type mismatch"
  kArquivoNaoEncontrado = 53,  // "File not found"
  kArquivoJaAberto = 55,
  kErroEntradaSaida = 57,
  kArquivoJaExiste = 58,
  kDiscoCheio = 61,
  kPermissaoNegada = 70,       // "Permission denied"
  kErroAcessoCaminho = 75,     // "Path/File access error"
  kCaminhoNaoEncontrado = 76,  // "Path not found"
  kObjetoNaoDefinido = 91,     // "Object variable or With block variable not set"
  kUsoInvalidoDeNulo = 94,     // "Invalid use of Null"
  kNumeroDeArgumentos = 450,   // "Wrong number of arguments or invalid property assignment"
};

// The text of a classic run-time error number, in Brazilian Portuguese like
// every message the user sees ("Estouro", "Tipos incompatíveis").
std::string TextoErroPadrao(int32_t numero);

// Raises `Erro` with the number and its classic text, and the path it is
// about.
[[noreturn]] void LevantarErroPadrao(int32_t numero, const std::string& origem = "",
                                     const std::string& caminho = "");

// The description followed by the path, when the error names one that the
// description does not hold: "Caminho não encontrado: '/x/y'".
std::string DescricaoComCaminho(const Erro& erro);

// The path of the last error raised on this thread when it was `numero` and
// named a path; empty otherwise. For a message built from the number and the
// classic text alone ("Ocorreu o erro 75 - ..."), which a terminal can then
// follow with the path.
std::string CaminhoDoUltimoErro(int32_t numero);

// Raises `Erro` with a number and description of the caller's choosing.
[[noreturn]] void Levantar(int32_t numero, const std::string& descricao,
                           const std::string& origem = "");

}  // namespace plataforma

namespace plataforma {

// The failure being handled, as an `Erro`: inside a catch block, turns the
// current exception into one (an `Erro` as it is; a std::bad_alloc as 7; any
// other std::exception as 51 with its text).
Erro ErroDaExcecaoAtual();

}  // namespace plataforma
