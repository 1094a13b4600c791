/*
 * Walks UTF-8 strings one character at a time, so that counting, cutting, searching and case
 * changes never split a well-formed sequence. Nearly all of it rests on one decoder, which reports
 * a code point and its byte length, and callers advance by that length. Public positions are in
 * characters and are turned into byte offsets, and back, by scanning from the start, so their cost
 * grows with the text. The functions share no state besides a constant table, which serves both
 * directions of the Windows-1252 conversion.
 */
#include "platform/texto.h"

#include "platform/erro.h"

namespace texto {
namespace {

// One decoded character: its code point and how many bytes it takes. A byte
// that does not start a well-formed sequence counts as one character of its
// own (code point kInvalido), so no text is ever lost or reordered.
constexpr char32_t kInvalido = 0xFFFFFFFF;

struct Caractere {
  char32_t codigo;
  size_t bytes;
};

// Requires i < s.size(). The lead byte gives the length and the first bits, then each following
// byte adds six: C3 A7 starts as 3 and becomes (3 << 6) | 0x27 = 0xE7, "ç".
Caractere Decodificar(const std::string& s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  size_t n;
  char32_t c;
  char32_t minimo;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, c = b0 & 0x1F, minimo = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, c = b0 & 0x0F, minimo = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, c = b0 & 0x07, minimo = 0x10000;
  } else {
    return {kInvalido, 1};
  }
  // A sequence cut off by the end of the text gives up only its first byte; the remaining bytes
  // are decoded in their own turn.
  if (i + n > s.size()) return {kInvalido, 1};
  for (size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return {kInvalido, 1};
    c = (c << 6) | (b & 0x3F);
  }
  // Rejects values written with more bytes than they need (below minimo), values past the Unicode
  // limit and the surrogate range.
  if (c < minimo || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {kInvalido, 1};
  return {c, n};
}

// Case pairs covered: ASCII, Latin-1 (à..þ, ÿ/Ÿ), Latin Extended-A, basic
// Greek and Cyrillic. Other characters keep their case.
char32_t ParaMaiuscula(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c < 0xE0) return c;
  // 0xF7 is the division sign, which sits among the letters but has no case pair.
  if (c <= 0xFE) return c == 0xF7 ? c : c - 0x20;
  if (c == 0xFF) return 0x178;
  // In these ranges the capital is even and its small letter is the next odd number. 0x130 and
  // 0x131, the dotted and dotless i, do not form such a pair.
  if ((c >= 0x100 && c <= 0x137 && c != 0x130 && c != 0x131) || (c >= 0x14A && c <= 0x177))
    return (c & 1) ? c - 1 : c;
  // Here the parity is reversed: 0x139 is the capital and 0x13A its small letter.
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
  // 0x3C2 is the final sigma; subtracting 0x20 would give 0x3A2, which is not a letter.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

// Mirrors the ranges of ParaMaiuscula, so a pair added to one must be added to the other.
char32_t ParaMinuscula(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if (c < 0xC0) return c;
  if (c <= 0xDE) return c == 0xD7 ? c : c + 0x20;
  if (c == 0x178) return 0xFF;
  if ((c >= 0x100 && c <= 0x137 && c != 0x130 && c != 0x131) || (c >= 0x14A && c <= 0x177))
    return (c & 1) ? c : c + 1;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

template <typename Mapa>
std::string MudarCaixa(const std::string& s, Mapa mapa) {
  std::string saida;
  saida.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const Caractere c = Decodificar(s, i);
    // The raw byte is copied without passing through mapa, because kInvalido is a marker and not a
    // code point that could be encoded.
    if (c.codigo == kInvalido) {
      saida += s[i];
    } else {
      AcrescentarUtf8(mapa(c.codigo), saida);
    }
    i += c.bytes;
  }
  return saida;
}

// Byte offset of character number `n` (0-based); s.size() when beyond.
size_t DeslocamentoDe(const std::string& s, int64_t n) {
  size_t i = 0;
  for (int64_t k = 0; k < n && i < s.size(); ++k) i += Decodificar(s, i).bytes;
  return i;
}

// Counts the characters that start before byte `fim`, the inverse of DeslocamentoDe.
int64_t CaracteresAte(const std::string& s, size_t fim) {
  int64_t n = 0;
  for (size_t i = 0; i < fim && i < s.size(); ++n) i += Decodificar(s, i).bytes;
  return n;
}

// The code points 0x80..0x9F of Windows-1252; 0 where the code page has none.
constexpr char16_t kWindows1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

}  // namespace

std::string Maiusculas(const std::string& s) { return MudarCaixa(s, ParaMaiuscula); }
std::string Minusculas(const std::string& s) { return MudarCaixa(s, ParaMinuscula); }

// Only the space character is trimmed; tabs and line breaks stay. A text made of spaces alone
// gives an empty string.
std::string ApararEsquerda(const std::string& s) {
  const size_t i = s.find_first_not_of(' ');
  return i == std::string::npos ? std::string() : s.substr(i);
}

std::string ApararDireita(const std::string& s) {
  const size_t i = s.find_last_not_of(' ');
  return i == std::string::npos ? std::string() : s.substr(0, i + 1);
}

std::string Aparar(const std::string& s) { return ApararDireita(ApararEsquerda(s)); }

int64_t Tamanho(const std::string& s) { return CaracteresAte(s, s.size()); }

std::string Esquerda(const std::string& s, int64_t n) {
  if (n < 0) plataforma::LevantarErroPadrao(plataforma::kChamadaInvalida);
  return s.substr(0, DeslocamentoDe(s, n));
}

std::string Direita(const std::string& s, int64_t n) {
  if (n < 0) plataforma::LevantarErroPadrao(plataforma::kChamadaInvalida);
  const int64_t total = Tamanho(s);
  // Returning early keeps total - n positive below.
  if (n >= total) return s;
  return s.substr(DeslocamentoDe(s, total - n));
}

std::string Meio(const std::string& s, int64_t inicio, int64_t n) {
  if (inicio < 1) plataforma::LevantarErroPadrao(plataforma::kChamadaInvalida);
  // A start beyond the end gives s.size(), for which substr returns an empty string instead of
  // throwing.
  const size_t de = DeslocamentoDe(s, inicio - 1);
  if (n < 0) return s.substr(de);
  size_t ate = de;
  for (int64_t k = 0; k < n && ate < s.size(); ++k) ate += Decodificar(s, ate).bytes;
  return s.substr(de, ate - de);
}

// The order of the tests decides the edge cases: an empty `s` gives 0 even when `procurado` is
// empty too, while an empty `procurado` is found at `inicio`. The search runs on bytes and its
// result is converted back: "o" in "ação" is found at byte 5, after three characters, so the
// answer is 4.
int64_t Posicao(const std::string& s, const std::string& procurado, int64_t inicio) {
  if (inicio < 1) plataforma::LevantarErroPadrao(plataforma::kChamadaInvalida);
  if (s.empty()) return 0;
  const int64_t total = Tamanho(s);
  if (inicio > total) return 0;
  if (procurado.empty()) return inicio;
  const size_t achado = s.find(procurado, DeslocamentoDe(s, inicio - 1));
  return achado == std::string::npos ? 0 : CaracteresAte(s, achado) + 1;
}

std::string Substituir(const std::string& s, const std::string& de, const std::string& para) {
  // An empty `de` would match at every position without moving forward, and the loop would not
  // end.
  if (de.empty()) return s;
  std::string saida;
  size_t i = 0;
  // The search resumes after the match in the source, so inserted text is not searched again:
  // "aaa" with "aa" replaced by "b" gives "ba".
  for (size_t achado; (achado = s.find(de, i)) != std::string::npos; i = achado + de.size()) {
    saida.append(s, i, achado - i);
    saida += para;
  }
  saida.append(s, i, std::string::npos);
  return saida;
}

bool IguaisSemCaixa(const std::string& a, const std::string& b) {
  return a == b || Maiusculas(a) == Maiusculas(b);
}

std::string ParaWindows1252(const std::string& utf8) {
  std::string saida;
  saida.reserve(utf8.size());
  AcrescentarWindows1252(utf8, saida);
  return saida;
}

void AcrescentarWindows1252(const std::string& utf8, std::string& saida) {
  for (size_t i = 0; i < utf8.size();) {
    // A run of ASCII is the same bytes.
    size_t fim = i;
    while (fim < utf8.size() && static_cast<unsigned char>(utf8[fim]) < 0x80) ++fim;
    saida.append(utf8, i, fim - i);
    if (fim == utf8.size()) return;
    i = fim;
    const Caractere c = Decodificar(utf8, i);
    i += c.bytes;
    // From 0xA0 to 0xFF the Windows-1252 byte equals the code point.
    if (c.codigo < 0x80 || (c.codigo >= 0xA0 && c.codigo <= 0xFF)) {
      saida += static_cast<char>(c.codigo);
      continue;
    }
    // The "?" remains when the table has no match, which includes each malformed byte, since
    // kInvalido is not in it.
    char byte = '?';
    for (int k = 0; k < 32; ++k) {
      if (kWindows1252[k] != 0 && kWindows1252[k] == c.codigo) {
        // The index is the distance from 0x80: the euro sign, 0x20AC, is entry 0 and becomes byte
        // 0x80.
        byte = static_cast<char>(0x80 + k);
        break;
      }
    }
    saida += byte;
  }
}

std::string DeWindows1252(const std::string& cp1252) {
  std::string saida;
  saida.reserve(cp1252.size() + cp1252.size() / 4);
  for (const char ch : cp1252) {
    const auto b = static_cast<unsigned char>(ch);
    // A byte without a table entry, such as 0x81, becomes the code point of the same number.
    if (b >= 0x80 && b <= 0x9F && kWindows1252[b - 0x80] != 0) {
      AcrescentarUtf8(kWindows1252[b - 0x80], saida);
    } else {
      AcrescentarUtf8(b, saida);
    }
  }
  return saida;
}

// The value is encoded without checks, so the caller must pass a valid code point. For 0x20AC the
// three-byte branch writes E2 82 AC.
void AcrescentarUtf8(char32_t c, std::string& saida) {
  if (c < 0x80) {
    saida += static_cast<char>(c);
  } else if (c < 0x800) {
    saida += static_cast<char>(0xC0 | (c >> 6));
    saida += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    saida += static_cast<char>(0xE0 | (c >> 12));
    saida += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    saida += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    saida += static_cast<char>(0xF0 | (c >> 18));
    saida += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    saida += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    saida += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace texto
