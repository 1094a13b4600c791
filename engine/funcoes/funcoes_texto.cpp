// Text comparison of the local dialect: the case-insensitive collation and
// the LIKE matcher. Both run on every row of a scan or a sort, so ASCII takes
// a path without allocations; other characters are folded to upper case
// through the platform's text helpers.
#include <cstring>
#include <string>

#include "engine/funcoes/funcoes_internas.h"
#include "platform/texto.h"

namespace dao::local::detalhe {

namespace {

struct TabelaMaiusculas {
  unsigned char t[128];
  constexpr TabelaMaiusculas() : t() {
    for (int i = 0; i < 128; ++i)
      t[i] = static_cast<unsigned char>(i >= 'a' && i <= 'z' ? i - 32 : i);
  }
};
constexpr TabelaMaiusculas kMaiusculas;

// Decodes the UTF-8 character at `i` and advances past it. Invalid bytes come
// out one by one as themselves.
uint32_t Proximo(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  if (extra == 0 || i + static_cast<size_t>(extra) >= s.size()) {
    ++i;
    return c;
  }
  uint32_t cp = c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    unsigned char b = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return c;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i += static_cast<size_t>(extra) + 1;
  return cp;
}

std::string Codificar(uint32_t cp) {
  std::string r;
  texto::AcrescentarUtf8(cp, r);
  return r;
}

// The upper-case form of one character.
uint32_t Dobrar(uint32_t cp) {
  if (cp < 0x80) return kMaiusculas.t[cp];
  std::string m = texto::Maiusculas(Codificar(cp));
  size_t i = 0;
  uint32_t r = m.empty() ? cp : Proximo(m, i);
  return i == m.size() ? r : cp;  // a character that grows keeps its own form
}

bool EhDigitoDecimal(uint32_t cp) { return cp >= '0' && cp <= '9'; }

// Matches the text character `c` (folded) against the bracket list that starts
// after '[' at `j`; `j` ends after the ']'. False with `j` unchanged when the
// list is not closed.
bool CasarLista(std::string_view p, size_t& j, uint32_t c, bool& fechada) {
  size_t k = j;
  bool negar = false;
  if (k < p.size() && p[k] == '!') {
    negar = true;
    ++k;
  }
  bool achou = false;
  while (k < p.size() && p[k] != ']') {
    uint32_t de = Dobrar(Proximo(p, k));
    uint32_t ate = de;
    if (k + 1 < p.size() && p[k] == '-' && p[k + 1] != ']') {
      ++k;
      ate = Dobrar(Proximo(p, k));
    }
    if (de > ate) std::swap(de, ate);
    if (c >= de && c <= ate) achou = true;
  }
  if (k >= p.size()) {
    fechada = false;
    return false;
  }
  fechada = true;
  j = k + 1;
  return achou != negar;
}

}  // namespace

int CompararSemCaixa(const char* a, int na, const char* b, int nb) {
  int n = na < nb ? na : nb;
  int i = 0;
  // Equal ASCII runs, eight bytes at a time.
  while (i + 8 <= n) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y || ((x & 0x8080808080808080ull) != 0)) break;
    i += 8;
  }
  for (; i < n; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[i]);
    if (ca == cb) {
      if (ca < 0x80) continue;
      break;
    }
    if ((ca | cb) & 0x80) break;
    unsigned char fa = kMaiusculas.t[ca], fb = kMaiusculas.t[cb];
    if (fa != fb) return fa < fb ? -1 : 1;
  }
  if (i == n) return na == nb ? 0 : (na < nb ? -1 : 1);
  // A character outside ASCII: every byte before `i` was ASCII, so both texts
  // are at a character boundary here.
  std::string fa = texto::Maiusculas(std::string(a + i, static_cast<size_t>(na - i)));
  std::string fb = texto::Maiusculas(std::string(b + i, static_cast<size_t>(nb - i)));
  int c = fa.compare(fb);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool CasarPadrao(std::string_view t, std::string_view p, int32_t escape) {
  size_t ti = 0, pi = 0;
  size_t estrelaP = std::string_view::npos, estrelaT = 0;
  while (ti < t.size()) {
    bool casou = false;
    size_t proximoP = pi;
    size_t proximoT = ti;
    if (pi < p.size()) {
      size_t j = pi;
      uint32_t pc = Proximo(p, j);
      if (escape >= 0 && pc == static_cast<uint32_t>(escape) && j < p.size()) {
        uint32_t literal = Proximo(p, j);
        uint32_t c = Proximo(t, proximoT);
        casou = Dobrar(c) == Dobrar(literal);
        proximoP = j;
      } else if (pc == '*') {
        estrelaP = j;
        estrelaT = ti;
        pi = j;
        continue;
      } else if (pc == '?') {
        Proximo(t, proximoT);
        casou = true;
        proximoP = j;
      } else if (pc == '#') {
        casou = EhDigitoDecimal(Proximo(t, proximoT));
        proximoP = j;
      } else if (pc == '[') {
        size_t depois = proximoT;
        uint32_t c = Dobrar(Proximo(t, depois));
        bool fechada = true;
        size_t k = j;
        bool r = CasarLista(p, k, c, fechada);
        if (fechada) {
          casou = r;
          proximoP = k;
          proximoT = depois;
        } else {
          casou = Proximo(t, proximoT) == '[';
          proximoP = j;
        }
      } else {
        casou = Dobrar(Proximo(t, proximoT)) == Dobrar(pc);
        proximoP = j;
      }
    }
    if (casou) {
      pi = proximoP;
      ti = proximoT;
    } else if (estrelaP != std::string_view::npos) {
      pi = estrelaP;
      Proximo(t, estrelaT);
      ti = estrelaT;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

}  // namespace dao::local::detalhe
