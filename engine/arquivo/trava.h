// The lock file beside an open database.
//
// Named by dao::CaminhoTrava (engine/dao.h). It holds
// one line per open of the database, in every process: "<pid> S" for a shared
// open, "<pid> X" for an exclusive one. Changes are made under flock on the
// lock file; lines of processes that are gone are dropped. The file is
// removed when its last line goes. A file under that name which is not a lock
// file (a symlink, a file of another user or with other names, or content
// that is not lock lines) is never emptied or removed: the open fails. A new
// lock file takes the permission bits of the database file.
#pragma once

#include <memory>
#include <string>

#include "engine/dao.h"

namespace dao::local {

using dao::CaminhoTrava;

class Trava {
 public:
  // Registers an open; raises 3356 when it conflicts with the opens already
  // registered (an exclusive open against any other, any open against an
  // exclusive one), 3051 naming the lock file when it cannot be written or is
  // not one.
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
