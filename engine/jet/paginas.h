#pragma once

// Page access of a Jet 4 file, the seam between the file (its reading,
// page encoding, journal and allocation) and what works on pages (rows,
// indexes). Pages are 4096 bytes; page 0 is the header.

#include <cstddef>
#include <cstdint>

namespace jet {

inline constexpr std::size_t kTamanhoPagina = 4096;

class FontePaginas {
 public:
  virtual ~FontePaginas() = default;

  // The page's bytes, decoded. Valid until the next call on this object.
  virtual const uint8_t* Ler(uint32_t pagina) = 0;

  // Replaces the page's bytes (kTamanhoPagina of them). Inside a write the
  // page's before-image is journaled before the file is touched.
  virtual void Escrever(uint32_t pagina, const uint8_t* dados) = 0;

  // A new page at the end of the file, marked used in the file's free-page
  // map; its content is for the caller to write.
  virtual uint32_t NovaPagina() = 0;

  virtual uint32_t NumeroPaginas() const = 0;

  // Said by code that reads many pages (the checks, a table's rows), between
  // two of them, when it holds no page of this object: a source that caches
  // pages may drop them here. Nothing by default.
  virtual void EntrePaginas() {}

  // As Ler, for a page reached by a pointer (an index page, a moved row's):
  // a source that reads ahead need not. As Ler by default.
  virtual const uint8_t* LerSozinha(uint32_t pagina) { return Ler(pagina); }
};

}  // namespace jet
