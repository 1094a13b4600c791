#pragma once

// Page 0 of a Jet file (the database definition page) and the RC4 cipher that
// masks part of it and, in an "encrypted" database, every other page.
//
//   offset  size  field (0x18..0x97 masked with RC4 under C7 DA 39 6B)
//   0x00    4     00 01 00 00
//   0x04    16    "Standard Jet DB" / "Standard ACE DB", NUL-terminated
//   0x14    1     version: 0 Jet 3, 1 Jet 4, 2.. ACE (Access 2007 and later)
//   0x3C    2     code page
//   0x3E    4     page key: 0 when pages are not encoded
//   0x42    40    database password, UCS-2, each byte also XORed with the
//                 bytes of (int32) creation date, cycling
//   0x6E    4     sort order (2 bytes order, 1 version)
//   0x72    8     creation date (double)

#include <cstddef>
#include <cstdint>
#include <string>

namespace jet {

enum class Formato { NaoEhJet, Jet3, Jet4, Ace };

struct Cabecalho {
  Formato formato = Formato::NaoEhJet;
  uint8_t versao = 0;
  uint32_t chavePaginas = 0;
  uint16_t ordenacao = 0;
  double dataCriacao = 0;
  std::u16string senha;  // empty: no password
};

// RC4 over `dados` in place with the key `chave`.
void Rc4(const uint8_t* chave, size_t tamChave, uint8_t* dados, size_t tam);

// Encodes or decodes (the same operation) page `numero` of a file whose page
// key is `chave` (not 0).
void CifrarPagina(uint32_t chave, uint32_t numero, uint8_t* pagina, size_t tam);

// The header read from page 0's first bytes (at least 0x98 of them).
Cabecalho LerCabecalho(const uint8_t* pagina0, size_t tam);

// Writes `senha` (at most 20 UTF-16 units) into page 0's masked field.
void GravarSenha(uint8_t* pagina0, const std::u16string& senha);

std::u16string Utf16DeUtf8(const std::string& s);
std::string Utf8DeUtf16(const std::u16string& s);

// "Jet 3 (Access 97)", "ACE 12 (Access 2007, .accdb)", ... for messages.
std::string NomeFormato(const Cabecalho& c);

}  // namespace jet
