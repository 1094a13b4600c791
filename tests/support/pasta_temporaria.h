// A temporary folder for one test, removed with everything in it at the end.
#pragma once

#include <string>

namespace teste {

class PastaTemporaria {
 public:
  PastaTemporaria();
  ~PastaTemporaria();
  PastaTemporaria(const PastaTemporaria&) = delete;
  PastaTemporaria& operator=(const PastaTemporaria&) = delete;

  const std::string& Caminho() const { return caminho_; }
  // Caminho() + "/" + nome.
  std::string Arquivo(const std::string& nome) const { return caminho_ + "/" + nome; }

 private:
  std::string caminho_;
};

}  // namespace teste
