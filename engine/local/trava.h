// The lock file beside an open database.
//
// Named as the database file in upper case with every ".MDB" replaced by
// ".LDB" (".LDB" is appended when that leaves the name unchanged). It holds
// one line per open of the database, in every process: "<pid> S" for a shared
// open, "<pid> X" for an exclusive one. Changes are made under flock on the
// lock file; lines of processes that are gone are dropped. The file is
// removed when its last line goes.
#pragma once

#include <memory>
#include <string>

namespace dao::local {

std::string CaminhoTrava(const std::string& caminhoBanco);

class Trava {
 public:
  // Registers an open; raises 3356 when it conflicts with the opens already
  // registered (an exclusive open against any other, any open against an
  // exclusive one), 3051 when the lock file cannot be written.
  static std::unique_ptr<Trava> Adquirir(const std::string& caminhoBanco, bool exclusivo);
  ~Trava();
  Trava(const Trava&) = delete;
  Trava& operator=(const Trava&) = delete;

 private:
  Trava(std::string caminho, bool exclusivo)
      : caminho_(std::move(caminho)), exclusivo_(exclusivo) {}
  std::string caminho_;
  bool exclusivo_;
};

}  // namespace dao::local
