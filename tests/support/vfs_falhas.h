// A SQLite VFS that makes one chosen call on a database file, or on its
// journal, fail: the way SQLite tests its own failure paths.
//
// While a `VfsComFalhas` lives it is SQLite's default VFS, so every
// connection the engine opens (it names no VFS) goes through it; it forwards
// every call to the VFS that was the default before and counts the calls of
// each kind on each kind of file. An armed `Falha` makes the Nth matching
// call (and, when persistent, every one after it) return its code instead of
// reaching the file: nothing is read or written by a failed call.
//
//   operation      calls counted              what a failure returns
//   Abrir          xOpen                      the code (the file is not opened)
//   Ler            xRead                      the code; IOERR as IOERR_READ
//   Gravar         xWrite                     the code; IOERR as IOERR_WRITE
//   Sincronizar    xSync                      the code; IOERR as IOERR_FSYNC
//   Truncar        xTruncate                  the code; IOERR as IOERR_TRUNCATE
//   Travar         xLock (not xUnlock)        the code; IOERR as IOERR_LOCK
//
// Files: `Banco` is a main database file; `Diario` its rollback journal or
// write-ahead log; `Qualquer` matches either. Temporary files are counted
// under neither and never fail.
//
// One instance at a time; not for use from several threads. Connections
// opened through it are closed before it ends.
#pragma once

#include <sqlite3.h>

#include <string>

namespace teste {

enum class Operacao { Abrir, Ler, Gravar, Sincronizar, Truncar, Travar };
enum class ArquivoSqlite { Banco, Diario, Qualquer };

struct Falha {
  Operacao operacao = Operacao::Gravar;
  ArquivoSqlite arquivo = ArquivoSqlite::Qualquer;
  int enesima = 1;            // 1: the first matching call after arming
  int codigo = SQLITE_IOERR;  // SQLITE_FULL, SQLITE_IOERR, SQLITE_BUSY, SQLITE_LOCKED
  bool persistente = false;   // every matching call from the Nth on fails
};

// "Gravar", "Diario", "FULL"...: for naming cases in messages.
std::string Nome(Operacao o);
std::string Nome(ArquivoSqlite a);
std::string NomeCodigo(int codigo);

class VfsComFalhas {
 public:
  VfsComFalhas();   // becomes the default VFS; nothing armed
  ~VfsComFalhas();  // gives the default back
  VfsComFalhas(const VfsComFalhas&) = delete;
  VfsComFalhas& operator=(const VfsComFalhas&) = delete;

  // Arms `f` and sets every count to zero.
  void Armar(const Falha& f);
  // Nothing armed; every count set to zero (a dry run counts the calls).
  void Desarmar();
  // Whether the armed failure has been returned at least once.
  bool Disparou() const;
  // Matching calls seen since the last Armar or Desarmar, failed ones
  // included.
  int Contagem(Operacao o, ArquivoSqlite a) const;
};

}  // namespace teste
