// Writing the program's own files: the stock export, the previous values,
// the copy of the database file, and the renames and links that put them in
// place.
//
// Every operation first asks the platform in use whether a fault is injected
// for it (Plataforma::FalhaArquivo; the scripted platform can make the Nth
// operation fail with the errno of its choice), then does the real system
// call. Real and injected failures raise the same `Erro`:
//
//   | errno                  | number | description                                     |
//   |------------------------|--------|-------------------------------------------------|
//   | ENOSPC, EDQUOT         | 61     | "Disco cheio: '<path>'"                         |
//   | EIO                    | 57     | "Erro de entrada/saída no dispositivo: '<path>'" |
//   | EACCES, EPERM, EROFS   | 70     | "Permissão negada"                              |
//   | other, on open/rename  | 75     | "Erro de acesso ao caminho/arquivo"             |
//   | other, on write/close  | 57     | "Erro de entrada/saída no dispositivo: '<path>'" |
//
// (the classic texts of platform/erro.h). A write that fails names its file; a
// refused open keeps the classic text.
#pragma once

#include <string>
#include <string_view>

namespace plataforma {

enum class OperacaoArquivo {
  Abrir,     // open for writing (create or empty)
  Escrever,  // one call of ArquivoSaida::Escrever
  Fechar,    // flush, optional sync, close
  Renomear,  // rename(2) over the target
  Vincular,  // link(2): a new name that never replaces a file
  Copiar,    // the engine's copy of a database file, as a whole
};

// "Abrir", "Escrever", ... for test messages.
const char* NomeOperacao(OperacaoArquivo operacao);

// Raises the `Erro` of the table above for `erro` (an errno) on `caminho`.
[[noreturn]] void LevantarFalhaArquivo(OperacaoArquivo operacao, int erro,
                                       const std::string& caminho);

// Asks the platform in use for an injected fault of `operacao` on `caminho`
// and raises it; returns when there is none.
void ConferirFalhaInjetada(OperacaoArquivo operacao, const std::string& caminho);

// A file written from the start, buffered. The destructor closes it and
// ignores a failure; call Fechar to know that every byte reached the file.
class ArquivoSaida {
 public:
  ArquivoSaida() = default;
  ~ArquivoSaida();
  ArquivoSaida(const ArquivoSaida&) = delete;
  ArquivoSaida& operator=(const ArquivoSaida&) = delete;

  // Creates `caminho` (mode 0666 less the umask) or empties it.
  void Abrir(const std::string& caminho);
  void Escrever(std::string_view bytes);
  // Writes what is buffered, with `sincronizar` also fsync, and closes. The
  // file stays with what reached it when this raises.
  void Fechar(bool sincronizar = false);
  void FecharIgnorandoFalha() noexcept;
  bool Aberto() const { return fd_ >= 0; }
  const std::string& Caminho() const { return caminho_; }

 private:
  void Descarregar();

  int fd_ = -1;
  std::string caminho_;
  std::string buffer_;
};

// Renames `origem` over `destino`.
void Renomear(const std::string& origem, const std::string& destino);

// Gives `origem` the new name `destino` as well (a hard link), never
// replacing a file. Returns 0 when done, EEXIST when `destino` exists, and
// ENOTSUP when the file system has no hard links there (EPERM, EXDEV,
// EOPNOTSUPP, EMLINK), so that the caller picks another way; raises on any
// other failure.
int Vincular(const std::string& origem, const std::string& destino);

}  // namespace plataforma
