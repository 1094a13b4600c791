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
//
// The files the program makes beside a database are its own: they are opened
// without following a symlink, a new one is made with O_EXCL, and an existing
// one is taken only when it is a regular file of this user with no other name
// (no hard link elsewhere), so that nobody can point a run at another file.
// Anything else is refused with 75, naming the file and why. A file made here
// takes the permission bits of the database file beside it (ModoDoBanco),
// whatever the umask.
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

// The permission bits of the files made beside the database file `banco`: its
// read and write bits (0600 for a 600 database); -1, leaving them to the
// umask, when it cannot be read.
int ModoDoBanco(const std::string& banco);

// Opens `caminho` read-write as a file of this program (above): creates it
// with O_EXCL, with the bits `modo` (none given when negative), or takes the
// existing one, which it never empties. `*criado` tells which. Raises the
// table's errors, and 75 for a file it refuses.
int AbrirArquivoProprio(const std::string& caminho, int modo, bool* criado = nullptr);

// Makes a new file `caminho` (O_EXCL), for writing, with the bits `modo`
// (none given when negative): a file a killed run left under the name (a
// regular file of this user with one name) is replaced first, anything else
// there is refused with 75.
int CriarArquivoNovo(const std::string& caminho, int modo);

// Raises 75 naming `caminho` when the open file `fd` is not one this program
// may take as its own (a regular file of this user with one name).
void ConferirArquivoProprio(int fd, const std::string& caminho);

// A file written from the start, buffered. The destructor closes it and
// ignores a failure; call Fechar to know that every byte reached the file.
class ArquivoSaida {
 public:
  ArquivoSaida() = default;
  ~ArquivoSaida();
  ArquivoSaida(const ArquivoSaida&) = delete;
  ArquivoSaida& operator=(const ArquivoSaida&) = delete;

  // Creates `caminho` or empties it, as a file of this program (above); a
  // file it creates gets the bits `modo` (the umask's when negative).
  void Abrir(const std::string& caminho, int modo = -1);
  // Makes a new `caminho` for a temporary that a rename then puts in place:
  // one a killed run left (a regular file of this user) is replaced, anything
  // else there is refused.
  void CriarTemporario(const std::string& caminho, int modo = -1);
  void Escrever(std::string_view bytes);
  // Writes what is buffered, with `sincronizar` also fsync, and closes. The
  // file stays with what reached it when this raises.
  void Fechar(bool sincronizar = false);
  void FecharIgnorandoFalha() noexcept;
  bool Aberto() const { return fd_ >= 0; }
  const std::string& Caminho() const { return caminho_; }

 private:
  void Descarregar();
  void Assumir(int fd, const std::string& caminho);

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
