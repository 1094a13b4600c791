#pragma once

// The index section of a Jet 4 table definition: the columns an index key is
// made of, the real indexes (each a B-tree of its own) and the logical ones
// (the names the catalogue shows, several of which may share one real index).
//
// A table definition starts on its page (type 0x02) and goes on, through the
// u32 at 4, on further pages whose bytes from 8 on are appended. Offsets in
// the joined bytes (Jet 4):
//
//   | at     | size | what                                              |
//   |--------|------|---------------------------------------------------|
//   | 16     | 4    | rows in the table                                 |
//   | 43     | 2    | variable columns                                  |
//   | 45     | 2    | columns                                           |
//   | 47     | 4    | logical indexes                                   |
//   | 51     | 4    | real indexes                                      |
//   | 55, 59 | 4, 4 | owned-pages and free-space maps (row pointers)    |
//   | 63     | 12 n | per real index: 4, row count, 4                   |
//   | then   | 25 n | per column (below)                                |
//   | then   |      | per column: u16 byte length, name in UCS-2        |
//   | then   | 52 n | per real index (below)                            |
//   | then   | 28 n | per logical index (below)                         |
//   | then   |      | per logical index: u16 byte length, name          |
//
//   column (25 bytes): type at 0, number at 5, position in the variable
//   offsets at 7, sort order at 11 (text; u16, 1033 = General), sort order
//   version at 14, flags at 15 (0x01 fixed width), more flags at 16 (0x01
//   compressed text), fixed offset at 21, length at 23.
//
//   real index (52 bytes): 4 bytes, then 10 x (u16 column number, 0xFFFF for
//   none; u8 order, 0x01 ascending), used-pages map at 34, first (root) page
//   at 38, flags at 46 (0x01 unique, 0x02 ignore nulls, 0x08 required).
//
//   logical index (28 bytes): 4 bytes, number at 4, real index at 8, related
//   table's kind at 12, related logical index at 13 (-1 when none), related
//   table's page at 17, cascade updates at 21, cascade deletes at 22, kind at
//   23 (0x01 primary key, 0x02 foreign key).
//
// Everything here is a plain value: it owns its strings and holds no
// reference to the pages it came from.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/jet/paginas.h"

namespace jet {

// A page that is not what the structure says it is (a table definition page
// of another type, a length past the end, a loop of pages, a damaged index
// page). The file is damaged; the caller names it in its engine error.
class EstruturaDanificada : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Column types of the table definition.
enum TipoColunaJet : uint8_t {
  kColunaBooleano = 0x01,
  kColunaByte = 0x02,
  kColunaInteiro = 0x03,
  kColunaLongo = 0x04,
  kColunaMoeda = 0x05,
  kColunaSimples = 0x06,
  kColunaDuplo = 0x07,
  kColunaData = 0x08,
  kColunaBinario = 0x09,
  kColunaTexto = 0x0A,
  kColunaOle = 0x0B,
  kColunaMemorando = 0x0C,
  kColunaGuid = 0x0F,
  kColunaNumerico = 0x10,
};

inline constexpr uint16_t kOrdemGeral = 1033;  // "General" sort order

struct ColunaJet {
  std::string nome;                // UTF-8
  uint8_t tipo = 0;                // TipoColunaJet
  uint16_t numero = 0;             // bit of the null mask; counts deleted columns
  uint16_t posicao_variavel = 0;   // entry in the row's variable offsets
  uint16_t ordem = 0;              // sort order of a text column
  uint8_t versao_ordem = 0;        // its version (0 in Jet 4)
  uint8_t flags = 0;               // 0x01 fixed width
  uint8_t flags_extra = 0;         // 0x01 compressed text
  uint16_t deslocamento_fixo = 0;  // of a fixed column, from the row's byte 2
  uint16_t tamanho = 0;            // bytes (0 for memo and OLE)

  bool Fixa() const { return flags & 0x01; }
};

struct ColunaDeIndice {
  uint16_t numero = 0;  // ColunaJet::numero
  bool ascendente = true;
};

struct IndiceReal {
  uint32_t numero = 0;  // position among the real indexes
  std::vector<ColunaDeIndice> colunas;
  uint32_t mapa_paginas = 0;     // row pointer of the index's used-pages map
  uint32_t primeira_pagina = 0;  // root of the B-tree
  uint8_t flags = 0;
  std::vector<std::string> nomes;  // the logical indexes over it
  bool primario = false;           // one of them is the primary key
  bool estrangeiro = false;        // one of them is a foreign key

  bool Unico() const { return flags & 0x01; }
  bool IgnoraNulos() const { return flags & 0x02; }
  bool Obrigatorio() const { return flags & 0x08; }
};

struct IndiceLogico {
  std::string nome;
  uint32_t numero = 0;
  uint32_t real = 0;  // IndiceReal::numero
  uint8_t tipo = 0;   // 0x01 primary key, 0x02 foreign key
  uint8_t tipo_tabela_relacionada = 0;
  int32_t indice_relacionado = -1;
  uint32_t pagina_tabela_relacionada = 0;
  bool atualiza_em_cascata = false;
  bool exclui_em_cascata = false;

  bool Primario() const { return tipo == 0x01; }
  bool Estrangeiro() const { return tipo == 0x02; }
};

struct DefinicaoIndices {
  uint32_t pagina = 0;  // the table definition's first page
  uint32_t linhas = 0;
  uint32_t mapa_proprio = 0;  // row pointer: row in the low byte, page above
  uint32_t mapa_livre = 0;
  std::vector<ColunaJet> colunas;
  std::vector<IndiceReal> reais;
  std::vector<IndiceLogico> logicos;

  // The column numbered `numero`, or nullptr.
  const ColunaJet* Coluna(uint16_t numero) const;
  // A name of the real index for messages: its first logical name, or "#n".
  std::string NomeIndice(const IndiceReal& indice) const;
};

// Reads the table definition that starts on `pagina`. Raises
// EstruturaDanificada when the pages do not hold one.
DefinicaoIndices LerDefinicaoIndices(FontePaginas& fonte, uint32_t pagina);

// The joined bytes of the table definition that starts on `pagina`.
std::vector<uint8_t> LerPaginasDefinicao(FontePaginas& fonte, uint32_t pagina);

// A UCS-2 or compressed text (FF FE, then runs of one-byte characters
// switched by 00) as UTF-16 code units.
std::u16string DecodificarTextoJet(const uint8_t* dados, std::size_t tamanho);

std::string Utf16ParaUtf8(const std::u16string& texto);

}  // namespace jet
