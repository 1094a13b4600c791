/*
 * Ties a uniquely named folder on disk to the lifetime of an object.
 */
#include "tests/support/pasta_temporaria.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace teste {

PastaTemporaria::PastaTemporaria() {
  // mkdtemp replaces the X's in place, so `modelo` then holds the real path.
  std::string modelo = (std::filesystem::temp_directory_path() / "converte-teste-XXXXXX").string();
  if (!mkdtemp(modelo.data())) throw std::runtime_error("mkdtemp falhou");
  caminho_ = modelo;
}

PastaTemporaria::~PastaTemporaria() {
  // Error codes keep a failed cleanup from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::permissions(caminho_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(caminho_, ec);
}

}  // namespace teste
