/*
 * Joins the pages of a table definition into one byte buffer and parses it front to back into a
 * DefinicaoIndices. After the counts at fixed offsets, the sections have no stored positions: a
 * cursor, `em`, passes from one to the next, so each must be consumed in full and in file order.
 * Reads in the joined buffer go through bounds-checked helpers that raise EstruturaDanificada.
 * Once the names are in, logical indexes are tied to real ones and key columns are checked against
 * the table's columns.
 */
#include "engine/jet/indice_definicao.h"

#include <cstring>
#include <set>

namespace jet {

namespace {

uint16_t U16(const std::vector<uint8_t>& b, std::size_t em) {
  if (em + 2 > b.size()) throw EstruturaDanificada("definição de tabela truncada");
  return static_cast<uint16_t>(b[em] | (b[em + 1] << 8));
}

// Bytes are widened before shifting, since a high byte of 0x80 or more shifted by 24 would not fit
// a signed int.
uint32_t U32(const std::vector<uint8_t>& b, std::size_t em) {
  if (em + 4 > b.size()) throw EstruturaDanificada("definição de tabela truncada");
  return static_cast<uint32_t>(b[em]) | (static_cast<uint32_t>(b[em + 1]) << 8) |
         (static_cast<uint32_t>(b[em + 2]) << 16) | (static_cast<uint32_t>(b[em + 3]) << 24);
}

uint8_t U8(const std::vector<uint8_t>& b, std::size_t em) {
  if (em >= b.size()) throw EstruturaDanificada("definição de tabela truncada");
  return b[em];
}

// Moves `em` past the length and the text, so calls in a row read consecutive names: a 6-byte name
// advances it by 8. On a throw `em` stays put.
std::string Nome(const std::vector<uint8_t>& b, std::size_t& em) {
  std::size_t n = U16(b, em);
  if (em + 2 + n > b.size()) throw EstruturaDanificada("nome além da definição de tabela");
  std::string nome = Utf16ParaUtf8(DecodificarTextoJet(b.data() + em + 2, n));
  em += 2 + n;
  return nome;
}

// Counts read from the file bound what is allocated from them: a damaged
// definition must not make us reserve gigabytes.
void Limitar(uint32_t quantos, uint32_t maximo) {
  if (quantos > maximo) throw EstruturaDanificada("contagem impossível na definição de tabela");
}

}  // namespace

std::u16string DecodificarTextoJet(const uint8_t* d, std::size_t n) {
  std::u16string saida;
  // Example: FF FE 41 42 00 34 12 00 43 gives 'A', 'B', then U+1234 after the first 00, then 'C'
  // after the second.
  if (n >= 2 && d[0] == 0xFF && d[1] == 0xFE) {
    bool comprimido = true;
    std::size_t i = 2;
    while (i < n) {
      if (d[i] == 0) {
        comprimido = !comprimido;
        ++i;
      } else if (comprimido) {
        saida.push_back(d[i++]);
      } else {
        if (i + 1 >= n) break;
        saida.push_back(static_cast<char16_t>(d[i] | (d[i + 1] << 8)));
        i += 2;
      }
    }
    return saida;
  }
  // Without the FF FE mark the bytes are plain little-endian pairs; an odd last byte is dropped.
  for (std::size_t i = 0; i + 1 < n; i += 2)
    saida.push_back(static_cast<char16_t>(d[i] | (d[i + 1] << 8)));
  return saida;
}

std::string Utf16ParaUtf8(const std::u16string& t) {
  std::string s;
  for (std::size_t i = 0; i < t.size(); ++i) {
    uint32_t c = t[i];
    // A surrogate pair becomes one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (t[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      // An unpaired surrogate has no valid UTF-8 form, so the replacement character stands in.
      c = 0xFFFD;
    }
    if (c < 0x80) {
      s.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      s.push_back(static_cast<char>(0xC0 | (c >> 6)));
      s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      s.push_back(static_cast<char>(0xE0 | (c >> 12)));
      s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      s.push_back(static_cast<char>(0xF0 | (c >> 18)));
      s.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return s;
}

std::vector<uint8_t> LerPaginasDefinicao(FontePaginas& fonte, uint32_t pagina) {
  std::vector<uint8_t> bytes;
  std::set<uint32_t> vistas;
  uint32_t atual = pagina;
  while (atual != 0) {
    // The range test comes first, so only existing pages enter `vistas`; a repeated page means the
    // chain loops and would never end.
    if (atual >= fonte.NumeroPaginas() || !vistas.insert(atual).second)
      throw EstruturaDanificada("página de definição de tabela inválida: " + std::to_string(atual));
    const uint8_t* p = fonte.Ler(atual);
    if (p[0] != 0x02) {
      throw EstruturaDanificada("a página " + std::to_string(atual) +
                                " não é uma definição de tabela");
    }
    if (bytes.empty()) {
      bytes.assign(p, p + kTamanhoPagina);
    } else {
      // The first page is kept whole so that offsets count from its start; later ones lose their
      // 8-byte header. Two pages join into 4096 + 4088 = 8184 bytes.
      bytes.insert(bytes.end(), p + 8, p + kTamanhoPagina);
    }
    atual = static_cast<uint32_t>(p[4]) | (static_cast<uint32_t>(p[5]) << 8) |
            (static_cast<uint32_t>(p[6]) << 16) | (static_cast<uint32_t>(p[7]) << 24);
  }
  return bytes;
}

DefinicaoIndices LerDefinicaoIndices(FontePaginas& fonte, uint32_t pagina) {
  std::vector<uint8_t> t = LerPaginasDefinicao(fonte, pagina);
  DefinicaoIndices d;
  d.pagina = pagina;
  d.linhas = U32(t, 16);
  uint16_t ncolunas = U16(t, 45);
  uint32_t nlogicos = U32(t, 47);
  uint32_t nreais = U32(t, 51);
  // Must precede the resizes below, which allocate by these counts.
  Limitar(nlogicos, 1000);
  Limitar(nreais, 1000);
  d.mapa_proprio = U32(t, 55);
  d.mapa_livre = U32(t, 59);

  // Skips the 12-byte records of the real indexes: with 2 of them the columns start at 63 + 24 =
  // 87.
  std::size_t em = 63 + 12 * static_cast<std::size_t>(nreais);
  d.colunas.resize(ncolunas);
  for (ColunaJet& c : d.colunas) {
    c.tipo = U8(t, em);
    c.numero = U16(t, em + 5);
    c.posicao_variavel = U16(t, em + 7);
    c.ordem = U16(t, em + 11);
    c.versao_ordem = U8(t, em + 14);
    c.flags = U8(t, em + 15);
    c.flags_extra = U8(t, em + 16);
    c.deslocamento_fixo = U16(t, em + 21);
    c.tamanho = U16(t, em + 23);
    em += 25;
  }
  for (ColunaJet& c : d.colunas) c.nome = Nome(t, em);

  d.reais.resize(nreais);
  for (uint32_t i = 0; i < nreais; ++i) {
    IndiceReal& r = d.reais[i];
    r.numero = i;
    for (int k = 0; k < 10; ++k) {
      // Slot k takes 3 bytes from 4 + 3k, so the tenth ends at byte 33, just before the map at 34.
      uint16_t coluna = U16(t, em + 4 + 3 * k);
      uint8_t ordem = U8(t, em + 6 + 3 * k);
      if (coluna != 0xFFFF) r.colunas.push_back({coluna, (ordem & 0x01) != 0});
    }
    r.mapa_paginas = U32(t, em + 34);
    r.primeira_pagina = U32(t, em + 38);
    r.flags = U8(t, em + 46);
    em += 52;
  }

  d.logicos.resize(nlogicos);
  for (IndiceLogico& l : d.logicos) {
    l.numero = U32(t, em + 4);
    l.real = U32(t, em + 8);
    l.tipo_tabela_relacionada = U8(t, em + 12);
    // The cast turns a stored FFFFFFFF into -1, the mark for no related index.
    l.indice_relacionado = static_cast<int32_t>(U32(t, em + 13));
    l.pagina_tabela_relacionada = U32(t, em + 17);
    l.atualiza_em_cascata = U8(t, em + 21) != 0;
    l.exclui_em_cascata = U8(t, em + 22) != 0;
    l.tipo = U8(t, em + 23);
    em += 28;
  }
  for (IndiceLogico& l : d.logicos) {
    l.nome = Nome(t, em);
    // Checked before `real` is used as a subscript, and after the name is read so the message can
    // give it.
    if (l.real >= d.reais.size()) {
      throw EstruturaDanificada("o índice '" + l.nome + "' aponta um índice real inexistente");
    }
    IndiceReal& r = d.reais[l.real];
    r.nomes.push_back(l.nome);
    // Flags accumulate, as several logical indexes may share this real one.
    r.primario |= l.Primario();
    r.estrangeiro |= l.Estrangeiro();
  }
  // Runs after the names are attached, because NomeIndice needs them. In a definition returned
  // from here, Coluna finds every index column.
  for (const IndiceReal& r : d.reais) {
    for (const ColunaDeIndice& c : r.colunas) {
      if (!d.Coluna(c.numero)) {
        throw EstruturaDanificada("o índice '" + d.NomeIndice(r) + "' usa a coluna " +
                                  std::to_string(c.numero) + ", que a tabela não tem");
      }
    }
  }
  return d;
}

// Searches by stored number, which need not equal the position in `colunas`. The pointer refers
// into that vector and lasts only while it is unchanged.
const ColunaJet* DefinicaoIndices::Coluna(uint16_t numero) const {
  for (const ColunaJet& c : colunas) {
    if (c.numero == numero) return &c;
  }
  return nullptr;
}

std::string DefinicaoIndices::NomeIndice(const IndiceReal& indice) const {
  return indice.nomes.empty() ? "#" + std::to_string(indice.numero) : indice.nomes.front();
}

}  // namespace jet
