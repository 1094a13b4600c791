/*
 * Holds a number as a 128-bit integer plus a count of decimals, and moves it between scales with
 * integer arithmetic. Doubles enter and leave only through text: one is read by parsing its
 * shortest form and produced by parsing the written digits, so binary error never reaches the
 * rounding. Numbers needing more than 38 digits come back empty.
 */
#include "tests/support/servidor_tsql_decimal.h"

#include <charconv>
#include <cstdlib>

namespace teste::tsql {

namespace {

constexpr int kMaxDigitos = 38;

// 10^38 is the largest power of ten a signed __int128 holds (its limit is near 1.7 x 10^38).
__int128 Potencia(int n) {
  __int128 r = 1;
  for (int k = 0; k < n; ++k) r *= 10;
  return r;
}

int Digitos(__int128 v) {
  unsigned __int128 u = v < 0 ? -static_cast<unsigned __int128>(v) : v;
  int n = 0;
  while (u) ++n, u /= 10;
  return n;
}

}  // namespace

std::optional<Decimal> Decimal::DeTexto(const std::string& s) {
  size_t i = 0;
  bool negativo = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negativo = s[i++] == '-';
  __int128 m = 0;
  int significativos = 0, fracao = 0;
  bool algum = false, ponto = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '.' && !ponto) {
      ponto = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    algum = true;
    // Leading zeros use up none of the 38 digits but still count as decimals: "0.005" gives m = 5,
    // fracao = 3.
    if (m == 0 && c == '0') {
      if (ponto) ++fracao;
      continue;
    }
    if (++significativos > kMaxDigitos) return std::nullopt;
    m = m * 10 + (c - '0');
    if (ponto) ++fracao;
  }
  if (!algum) return std::nullopt;
  int expoente = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    const char* ini = s.c_str() + i + 1;
    char* fim = nullptr;
    long e = std::strtol(ini, &fim, 10);
    if (fim == ini || e > 400 || e < -400) return std::nullopt;
    expoente = static_cast<int>(e);
    i = static_cast<size_t>(fim - s.c_str());
  }
  if (i != s.size()) return std::nullopt;
  Decimal r;
  // "1.5e3" has m = 15 and e = 2, so 1500 at scale 0; "1.5e-3" has e = -4, so 15 at scale 4.
  int e = expoente - fracao;
  if (e >= 0) {
    if (m != 0 && significativos + e > kMaxDigitos) return std::nullopt;
    r.unidades = m * (m == 0 ? 1 : Potencia(e));
    r.escala = 0;
  } else {
    r.unidades = m;
    r.escala = -e;
  }
  if (negativo) r.unidades = -r.unidades;
  return r;
}

std::optional<Decimal> Decimal::DeDuplo(double d) {
  char b[64];
  auto [fim, erro] = std::to_chars(b, b + sizeof b, d);
  if (erro != std::errc()) return std::nullopt;
  return DeTexto(std::string(b, fim));
}

std::optional<Decimal> Decimal::NaEscala(int s) const {
  Decimal r;
  r.escala = s;
  if (s >= escala) {
    if (unidades != 0 && Digitos(unidades) + (s - escala) > kMaxDigitos) return std::nullopt;
    r.unidades = unidades * Potencia(s - escala);
    return r;
  }
  const int corte = escala - s;
  if (corte > kMaxDigitos) return r;  // |unidades| < 10^38: rounds to zero
  const __int128 p = Potencia(corte);
  __int128 q = unidades / p, resto = unidades % p;
  if (resto < 0) resto = -resto;
  // 2.675 to two decimals: 2675 / 10 leaves q = 267 and resto = 5, so q becomes 268; -2.675 gives
  // -268.
  if (resto * 2 >= p) q += unidades < 0 ? -1 : 1;
  r.unidades = q;
  return r;
}

int Decimal::DigitosInteiros() const {
  __int128 inteiro = escala > kMaxDigitos ? 0 : unidades / Potencia(escala);
  return Digitos(inteiro);
}

std::string Decimal::Texto() const {
  unsigned __int128 u = unidades < 0 ? -static_cast<unsigned __int128>(unidades) : unidades;
  std::string d;
  while (u) d.insert(d.begin(), static_cast<char>('0' + static_cast<int>(u % 10))), u /= 10;
  // Keeps a digit before the point: 5 at scale 2 becomes "005", then "0.05".
  if (static_cast<int>(d.size()) <= escala) d.insert(0, escala + 1 - d.size(), '0');
  if (escala > 0) d.insert(d.size() - escala, ".");
  return (unidades < 0 ? "-" : "") + d;
}

double Decimal::Duplo() const { return std::strtod(Texto().c_str(), nullptr); }

}  // namespace teste::tsql
