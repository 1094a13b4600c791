#pragma once

// The .ldb beside a Jet file: the list of who has the file open, 64 bytes an
// entry (32 machine name, 32 user name, NUL-padded), which Jet keeps while
// the file is open and removes when the last user closes it.
//
// We write only in exclusive use. An entry of another machine means the
// file is open there (or was, by a workstation that ended without closing
// it: the file is then still refused until that workstation opens and closes
// it again, or the .ldb is removed). An entry of this machine is ours, left
// by a process of ours that was stopped: the lock on the file itself tells
// whether that process still runs. While we write, the .ldb holds our entry,
// so that a workstation opening the file meanwhile sees who has it; when we
// are done it is removed again, so that the next workstation finds the file
// as Jet leaves it after the last user closes.

#include <string>

namespace jet {

class TravaLdb {
 public:
  // The .ldb of a database file: its name with the extension ".ldb" (".LDB"
  // when the extension is upper case).
  static std::string Caminho(const std::string& caminhoBanco);
  // True when the .ldb names another machine; `maquina` gets its name.
  static bool OutroUsuario(const std::string& caminhoBanco, std::string* maquina);
  // This machine's name as an entry holds it.
  static std::string EstaMaquina();

  // Puts our entry in the .ldb (creating it when absent).
  void Registrar(const std::string& caminhoBanco);
  // Removes the .ldb Registrar made or took over.
  void Liberar();

 private:
  std::string caminho_;
  bool nosso_ = false;
};

}  // namespace jet
