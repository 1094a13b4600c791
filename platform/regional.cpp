#include "platform/regional.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "platform/erro.h"
#include "platform/plataforma.h"

namespace regional {
namespace {

// A finite number as 15 significant decimal digits: value = d1.d2...d15 x
// 10^expoente. Working on these digits (instead of the binary value) makes
// 2.675 round to 2.68, as the user reads the number.
struct Decimal {
  bool negativo = false;
  std::string digitos;  // 15 digits, or "0" for zero
  int expoente = 0;
};

Decimal Decompor(double valor) {
  if (!std::isfinite(valor)) plataforma::LevantarErroPadrao(plataforma::kEstouro);
  Decimal d;
  if (valor == 0) {
    d.digitos = "0";
    return d;
  }
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, valor, std::chars_format::scientific, 14);
  std::string s(buf, r.ptr);
  size_t i = 0;
  if (s[0] == '-') {
    d.negativo = true;
    i = 1;
  }
  const size_t e = s.find('e');
  for (size_t k = i; k < e; ++k) {
    if (s[k] != '.') d.digitos += s[k];
  }
  d.expoente = std::stoi(s.substr(e + 1));
  return d;
}

// Rounds half away from zero to `casas` decimals; returns the integer digits
// and exactly `casas` decimal digits.
void Arredondar(const Decimal& d, int casas, std::string& inteiro, std::string& fracao) {
  std::string digitos = d.digitos;
  int expoente = d.expoente;
  const int manter = expoente + casas + 1;  // digits kept
  if (d.digitos != "0" && manter < static_cast<int>(digitos.size())) {
    if (manter < 0) {
      digitos = "0";
      expoente = 0;
    } else {
      const bool sobe = digitos[manter] >= '5';
      digitos.resize(manter);
      if (sobe) {
        int k = manter - 1;
        for (; k >= 0 && digitos[k] == '9'; --k) digitos[k] = '0';
        if (k >= 0) {
          ++digitos[k];
        } else {
          digitos.insert(digitos.begin(), '1');
          ++expoente;
        }
      }
      if (digitos.empty()) {
        digitos = "0";
        expoente = 0;
      }
    }
  }
  if (digitos == "0" || digitos.find_first_not_of('0') == std::string::npos) {
    inteiro = "0";
    fracao.assign(casas, '0');
    return;
  }
  if (expoente >= 0) {
    if (static_cast<int>(digitos.size()) < expoente + 1) digitos.resize(expoente + 1, '0');
    inteiro = digitos.substr(0, expoente + 1);
    fracao = digitos.substr(expoente + 1);
  } else {
    inteiro = "0";
    fracao = std::string(-expoente - 1, '0') + digitos;
  }
  fracao.resize(casas, '0');
}

bool NumeroZerado(const std::string& inteiro, const std::string& fracao) {
  return inteiro.find_first_not_of('0') == std::string::npos &&
         fracao.find_first_not_of('0') == std::string::npos;
}

std::string Aparado(const std::string& s) {
  const size_t i = s.find_first_not_of(" \t");
  if (i == std::string::npos) return "";
  return s.substr(i, s.find_last_not_of(" \t") - i + 1);
}

bool SoDigitos(const std::string& s) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string DoisDigitos(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

std::string QuatroDigitos(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d", n);
  return buf;
}

// Days since 1 January 1970 of a civil date (proleptic Gregorian).
int64_t DiasDesde1970(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void DataDeDias1970(int64_t z, int& ano, int& mes, int& dia) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  dia = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  mes = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  ano = static_cast<int>(yoe + era * 400 + (mes <= 2));
}

constexpr int64_t kSerialDe1970 = 25569;

std::vector<std::string> Partir(const std::string& s, const std::string& separadores) {
  std::vector<std::string> partes(1);
  for (const char c : s) {
    if (separadores.find(c) != std::string::npos) {
      partes.emplace_back();
    } else {
      partes.back() += c;
    }
  }
  return partes;
}

bool LerParteData(const std::string& s, DataHora& d) {
  const std::vector<std::string> p = Partir(s, "/-.");
  if (p.size() != 3) return false;
  for (const std::string& x : p) {
    if (!SoDigitos(x) || x.size() > 4) return false;
  }
  std::string a, m, di;
  if (p[0].size() > 2) {
    a = p[0], m = p[1], di = p[2];
  } else {
    di = p[0], m = p[1], a = p[2];
  }
  if (m.size() > 2 || di.size() > 2 || a.size() == 1 || a.size() == 3) return false;
  d.ano = std::stoi(a);
  if (a.size() == 2) d.ano += d.ano < 30 ? 2000 : 1900;
  d.mes = std::stoi(m);
  d.dia = std::stoi(di);
  return d.ano >= 100 && d.mes >= 1 && d.mes <= 12 && d.dia >= 1 &&
         d.dia <= DiasDoMes(d.ano, d.mes);
}

bool LerParteHora(const std::string& s, DataHora& d) {
  const std::vector<std::string> p = Partir(s, ":");
  if (p.size() < 2 || p.size() > 3) return false;
  for (const std::string& x : p) {
    if (!SoDigitos(x) || x.size() > 2) return false;
  }
  d.hora = std::stoi(p[0]);
  d.minuto = std::stoi(p[1]);
  d.segundo = p.size() == 3 ? std::stoi(p[2]) : 0;
  return d.hora <= 23 && d.minuto <= 59 && d.segundo <= 59;
}

// The parts of a serial, the time rounded to the second.
struct Partes {
  int64_t serialDia;  // whole days of the serial, after rounding
  DataHora d;
  int segundosDoDia;
};

Partes Separar(double serial) {
  Partes p;
  double inteira = std::trunc(serial);
  int64_t segundos = std::llround(std::fabs(serial - inteira) * 86400.0);
  int64_t dia = static_cast<int64_t>(inteira);
  if (segundos >= 86400) {
    segundos -= 86400;
    dia += 1;
  }
  p.serialDia = dia;
  DataDeDias1970(dia - kSerialDe1970, p.d.ano, p.d.mes, p.d.dia);
  p.segundosDoDia = static_cast<int>(segundos);
  p.d.hora = p.segundosDoDia / 3600;
  p.d.minuto = p.segundosDoDia / 60 % 60;
  p.d.segundo = p.segundosDoDia % 60;
  return p;
}

bool Comeca(const std::string& s, size_t i, const char* marca) {
  for (size_t k = 0; marca[k]; ++k) {
    if (i + k >= s.size() || std::toupper(static_cast<unsigned char>(s[i + k])) != marca[k])
      return false;
  }
  return true;
}

// ---- What the appending forms share ----

// The significant digits of a normal double as Decompor rounds them, trailing
// zeros dropped: value = d[0].d[1]...d[n-1] x 10^expoente.
//
// When the double's shortest round-trip form has at most 15 digits, those are
// its 15-digit rounding too: a double's spacing is below a quarter of a step
// of the 15th digit, so the shortest form, within half a spacing of the value,
// is the nearest 15-digit decimal. Longer forms take the rounding to 15
// digits as Decompor does.
struct DigitosNormais {
  bool negativo = false;
  char d[24];
  int n = 0;
  int expoente = 0;
  bool curtos = false;  // the shortest form: the digits read back as the value
};

void LerCientifico(const char* p, const char* fim, DigitosNormais& r) {
  r.negativo = *p == '-';
  if (r.negativo) ++p;
  r.n = 0;
  for (; *p != 'e'; ++p)
    if (*p != '.') r.d[r.n++] = *p;
  ++p;
  const bool expoenteNegativo = *p == '-';
  int expoente = 0;
  for (++p; p < fim; ++p) expoente = expoente * 10 + (*p - '0');
  r.expoente = expoenteNegativo ? -expoente : expoente;
  while (r.n > 1 && r.d[r.n - 1] == '0') --r.n;
}

void Digitos(double valor, DigitosNormais& r) {
  char buf[48];
  const char* fim = std::to_chars(buf, buf + sizeof buf, valor, std::chars_format::scientific).ptr;
  LerCientifico(buf, fim, r);
  r.curtos = r.n <= 15;
  if (r.curtos) return;
  fim = std::to_chars(buf, buf + sizeof buf, valor, std::chars_format::scientific, 14).ptr;
  LerCientifico(buf, fim, r);
}

bool Normal(double valor) {
  const double absoluto = std::fabs(valor);
  return absoluto >= DBL_MIN && absoluto <= DBL_MAX;
}

char* Copiar(char* p, const char* de, int n) {
  std::memcpy(p, de, static_cast<size_t>(n));
  return p + n;
}

char* Zeros(char* p, int n) {
  std::memset(p, '0', static_cast<size_t>(n));
  return p + n;
}

char* DoisDigitosEm(char* p, int n) {
  p[0] = static_cast<char>('0' + n / 10);
  p[1] = static_cast<char>('0' + n % 10);
  return p + 2;
}

// `digitos` with a thousands point before every group of three from the right.
char* Agrupado(char* p, const char* digitos, int n) {
  for (int i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) *p++ = kSeparadorMilhar;
    *p++ = digitos[i];
  }
  return p;
}

constexpr uint64_t kPotenciasDeDez[] = {1, 10, 100, 1000, 10000};

// |valor| x 10^casas rounded half away from zero, as Arredondar rounds its 15
// digits, when that is certain from the binary value: the 15 digits move it
// by at most 5e-15 of itself and the product by 1.2e-16 more, so below 10^10
// the product is off by less than 6e-5 and can round the other way only when
// its fraction is that near one half. Within 1e-3 of it the digits decide.
bool Escalado(double valor, int casas, uint64_t& escalado) {
  if (casas >= static_cast<int>(std::size(kPotenciasDeDez))) return false;
  const double produto = std::fabs(valor) * static_cast<double>(kPotenciasDeDez[casas]);
  if (!(produto < 1e10)) return false;
  const double inteira = std::floor(produto);
  const double fracao = produto - inteira;
  if (std::fabs(fracao - 0.5) < 1e-3) return false;
  escalado = static_cast<uint64_t>(inteira) + (fracao > 0.5 ? 1 : 0);
  return true;
}

// The text of FormatarNumero for the parts of a number: `fracao` holds its
// `casas` decimals (0 when there are more than it can hold).
char* Formatado(char* p, bool negativo, uint64_t inteiro, uint64_t fracao, int casas) {
  char digitos[24];
  const int n =
      static_cast<int>(std::to_chars(digitos, digitos + sizeof digitos, inteiro).ptr - digitos);
  if (negativo) *p++ = '-';
  p = Agrupado(p, digitos, n);
  if (casas > 0) {
    *p++ = kSeparadorDecimal;
    char* fim = p + casas;
    for (char* q = fim; q > p; fracao /= 10) *--q = static_cast<char>('0' + fracao % 10);
    p = fim;
  }
  return p;
}

}  // namespace

std::string TextoNumero(double valor) {
  const Decimal d = Decompor(valor);
  if (d.digitos == "0") return "0";
  std::string digitos = d.digitos;
  while (digitos.size() > 1 && digitos.back() == '0') digitos.pop_back();
  std::string saida = d.negativo ? "-" : "";
  if (d.expoente >= 15 || d.expoente < -4) {
    saida += digitos[0];
    if (digitos.size() > 1) {
      saida += kSeparadorDecimal;
      saida += digitos.substr(1);
    }
    saida += d.expoente < 0 ? "E-" : "E+";
    saida += DoisDigitos(std::abs(d.expoente));
    return saida;
  }
  if (d.expoente >= 0) {
    if (static_cast<int>(digitos.size()) <= d.expoente) digitos.resize(d.expoente + 1, '0');
    saida += digitos.substr(0, d.expoente + 1);
    if (static_cast<int>(digitos.size()) > d.expoente + 1) {
      saida += kSeparadorDecimal;
      saida += digitos.substr(d.expoente + 1);
    }
  } else {
    saida += "0";
    saida += kSeparadorDecimal;
    saida += std::string(-d.expoente - 1, '0') + digitos;
  }
  return saida;
}

std::string FormatarNumero(double valor, int casas) {
  if (casas < 0) casas = 0;
  std::string inteiro, fracao;
  const Decimal d = Decompor(valor);
  Arredondar(d, casas, inteiro, fracao);
  std::string saida = d.negativo && !NumeroZerado(inteiro, fracao) ? "-" : "";
  for (size_t i = 0; i < inteiro.size(); ++i) {
    if (i > 0 && (inteiro.size() - i) % 3 == 0) saida += kSeparadorMilhar;
    saida += inteiro[i];
  }
  if (casas > 0) {
    saida += kSeparadorDecimal;
    saida += fracao;
  }
  return saida;
}

bool AcrescentarTextoNumero(std::string& saida, double valor) {
  char buf[64];
  char* p = buf;
  if (std::trunc(valor) == valor && std::fabs(valor) < 1e15) {
    // Zero, -0 included, is "0" as Decompor makes it.
    p = std::to_chars(p, buf + sizeof buf, static_cast<int64_t>(valor)).ptr;
    saida.append(buf, p);
    return true;
  }
  if (!Normal(valor)) {
    const std::string texto = TextoNumero(valor);
    saida += texto;
    const std::optional<double> lido = LerNumero(texto);
    return lido && *lido == valor;
  }
  DigitosNormais d;
  Digitos(valor, d);
  if (d.negativo) *p++ = '-';
  if (d.expoente >= 15 || d.expoente < -4) {
    *p++ = d.d[0];
    if (d.n > 1) {
      *p++ = kSeparadorDecimal;
      p = Copiar(p, d.d + 1, d.n - 1);
    }
    *p++ = 'E';
    *p++ = d.expoente < 0 ? '-' : '+';
    const int expoente = std::abs(d.expoente);
    if (expoente >= 100) *p++ = static_cast<char>('0' + expoente / 100);
    p = DoisDigitosEm(p, expoente % 100);
  } else if (d.expoente >= 0) {
    const int inteiros = d.expoente + 1;
    if (d.n <= inteiros) {
      p = Zeros(Copiar(p, d.d, d.n), inteiros - d.n);
    } else {
      p = Copiar(p, d.d, inteiros);
      *p++ = kSeparadorDecimal;
      p = Copiar(p, d.d + inteiros, d.n - inteiros);
    }
  } else {
    *p++ = '0';
    *p++ = kSeparadorDecimal;
    p = Copiar(Zeros(p, -d.expoente - 1), d.d, d.n);
  }
  saida.append(buf, p);
  return d.curtos;
}

void AcrescentarNumeroFormatado(std::string& saida, double valor, int casas) {
  if (casas < 0) casas = 0;
  // Beyond these the text is long and rare: the string form makes it.
  if (casas > 15 || !(std::fabs(valor) < 1e15) || (valor != 0 && std::fabs(valor) < DBL_MIN)) {
    saida += FormatarNumero(valor, casas);
    return;
  }
  char buf[64];
  char* p = buf;
  if (std::trunc(valor) == valor) {
    p = Formatado(p, valor < 0, static_cast<uint64_t>(std::fabs(valor)), 0, casas);
    saida.append(buf, p);
    return;
  }
  if (uint64_t escalado; Escalado(valor, casas, escalado)) {
    const uint64_t potencia = kPotenciasDeDez[casas];
    p = Formatado(p, valor < 0 && escalado != 0, escalado / potencia, escalado % potencia, casas);
    saida.append(buf, p);
    return;
  }
  // Arredondar on the digits in place: half away from zero at `casas`.
  DigitosNormais d;
  Digitos(valor, d);
  int n = d.n, expoente = d.expoente;
  char* digitos = d.d + 1;  // d.d[0] is room for a carry past the first digit
  std::memmove(digitos, d.d, static_cast<size_t>(n));
  const int manter = expoente + casas + 1;
  if (manter < n) {
    if (manter < 0) {
      n = 0;
    } else {
      const bool sobe = digitos[manter] >= '5';
      n = manter;
      if (sobe) {
        int k = manter - 1;
        for (; k >= 0 && digitos[k] == '9'; --k) digitos[k] = '0';
        if (k >= 0) {
          ++digitos[k];
        } else {
          *--digitos = '1';
          ++n;
          ++expoente;
        }
      }
    }
  }
  bool zerado = true;
  for (int i = 0; i < n && zerado; ++i) zerado = digitos[i] == '0';
  if (zerado) {
    *p++ = '0';
    if (casas > 0) {
      *p++ = kSeparadorDecimal;
      p = Zeros(p, casas);
    }
    saida.append(buf, p);
    return;
  }
  if (d.negativo) *p++ = '-';
  int fracao;  // decimal digits written from `digitos`
  if (expoente >= 0) {
    const int inteiros = expoente + 1;
    if (n < inteiros) {
      char inteiro[24];
      Zeros(Copiar(inteiro, digitos, n), inteiros - n);
      p = Agrupado(p, inteiro, inteiros);
      fracao = 0;
    } else {
      p = Agrupado(p, digitos, inteiros);
      fracao = n - inteiros;
    }
    if (casas > 0) {
      *p++ = kSeparadorDecimal;
      p = Copiar(p, digitos + inteiros, fracao);
    }
  } else {
    *p++ = '0';
    *p++ = kSeparadorDecimal;
    p = Copiar(Zeros(p, -expoente - 1), digitos, n);
    fracao = -expoente - 1 + n;
  }
  p = Zeros(p, casas - fracao);
  saida.append(buf, p);
}

void DigitosArredondados(double valor, int casas, std::string& inteiro, std::string& fracao) {
  Arredondar(Decompor(std::fabs(valor)), casas < 0 ? 0 : casas, inteiro, fracao);
}

std::optional<double> LerNumero(const std::string& texto) {
  std::string s = Aparado(texto);
  std::string sinal;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    if (s[0] == '-') sinal = "-";
    s = s.substr(1);
  }
  std::string expoente;
  const size_t e = s.find_first_of("eE");
  if (e != std::string::npos) {
    expoente = s.substr(e + 1);
    s = s.substr(0, e);
    std::string digitos = expoente;
    if (!digitos.empty() && (digitos[0] == '-' || digitos[0] == '+')) digitos = digitos.substr(1);
    if (!SoDigitos(digitos)) return std::nullopt;
  }
  const size_t virgula = s.find(kSeparadorDecimal);
  std::string inteiro, fracao;
  if (virgula != std::string::npos) {
    inteiro = s.substr(0, virgula);
    fracao = s.substr(virgula + 1);
    std::erase(inteiro, kSeparadorMilhar);
  } else if (std::count(s.begin(), s.end(), '.') == 1) {
    const size_t ponto = s.find('.');
    inteiro = s.substr(0, ponto);
    fracao = s.substr(ponto + 1);
  } else {
    inteiro = s;
    std::erase(inteiro, kSeparadorMilhar);
  }
  if (inteiro.empty() && fracao.empty()) return std::nullopt;
  if ((!inteiro.empty() && !SoDigitos(inteiro)) || (!fracao.empty() && !SoDigitos(fracao)))
    return std::nullopt;
  std::string normal = sinal + (inteiro.empty() ? "0" : inteiro);
  if (!fracao.empty()) normal += "." + fracao;
  if (!expoente.empty()) normal += "e" + expoente;
  double valor = 0;
  const auto r = std::from_chars(normal.data(), normal.data() + normal.size(), valor);
  if (r.ec != std::errc() || r.ptr != normal.data() + normal.size()) return std::nullopt;
  return valor;
}

bool Bissexto(int ano) { return (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0; }

int DiasDoMes(int ano, int mes) {
  static const int kDias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (mes == 2 && Bissexto(ano)) return 29;
  return kDias[mes - 1];
}

int64_t SerialDoDia(int64_t ano, int mes, int dia) {
  return DiasDesde1970(ano, mes, dia) + kSerialDe1970;
}

double SerialDeData(const DataHora& d) {
  const double dia = static_cast<double>(DiasDesde1970(d.ano, d.mes, d.dia) + kSerialDe1970);
  const double hora = (d.hora * 3600.0 + d.minuto * 60.0 + d.segundo) / 86400.0;
  return dia >= 0 ? dia + hora : dia - hora;
}

DataHora DataDeSerial(double serial) { return Separar(serial).d; }

std::optional<double> LerData(const std::string& texto) {
  std::string s = Aparado(texto);
  if (s.size() > 10 && s[10] == 'T') s[10] = ' ';
  DataHora d;
  const size_t espaco = s.find(' ');
  if (espaco == std::string::npos) {
    if (s.find(':') != std::string::npos) {
      if (!LerParteHora(s, d)) return std::nullopt;
      return (d.hora * 3600.0 + d.minuto * 60.0 + d.segundo) / 86400.0;
    }
    if (!LerParteData(s, d)) return std::nullopt;
    return SerialDeData(d);
  }
  if (!LerParteData(s.substr(0, espaco), d) || !LerParteHora(Aparado(s.substr(espaco + 1)), d))
    return std::nullopt;
  return SerialDeData(d);
}

std::string TextoData(double serial) {
  const Partes p = Separar(serial);
  const std::string hora =
      DoisDigitos(p.d.hora) + ":" + DoisDigitos(p.d.minuto) + ":" + DoisDigitos(p.d.segundo);
  if (p.serialDia == 0) return hora;
  std::string saida =
      DoisDigitos(p.d.dia) + "/" + DoisDigitos(p.d.mes) + "/" + QuatroDigitos(p.d.ano);
  if (p.segundosDoDia != 0) saida += " " + hora;
  return saida;
}

void AcrescentarTextoData(std::string& saida, double serial) {
  // Beyond the years 0 to 9999 (or not finite) the string form makes it.
  if (!(std::fabs(serial) < 2958466.0)) {
    saida += TextoData(serial);
    return;
  }
  const Partes p = Separar(serial);
  if (p.d.ano < 0 || p.d.ano > 9999) {
    saida += TextoData(serial);
    return;
  }
  char buf[20];
  char* fim = buf;
  if (p.serialDia != 0) {
    fim = DoisDigitosEm(fim, p.d.dia);
    *fim++ = '/';
    fim = DoisDigitosEm(fim, p.d.mes);
    *fim++ = '/';
    fim = DoisDigitosEm(DoisDigitosEm(fim, p.d.ano / 100), p.d.ano % 100);
    if (p.segundosDoDia != 0) *fim++ = ' ';
  }
  if (p.serialDia == 0 || p.segundosDoDia != 0) {
    fim = DoisDigitosEm(fim, p.d.hora);
    *fim++ = ':';
    fim = DoisDigitosEm(fim, p.d.minuto);
    *fim++ = ':';
    fim = DoisDigitosEm(fim, p.d.segundo);
  }
  saida.append(buf, fim);
}

std::string FormatarData(double serial, const std::string& padrao) {
  const DataHora d = Separar(serial).d;
  std::string saida;
  bool depoisDaHora = false;
  for (size_t i = 0; i < padrao.size();) {
    if (Comeca(padrao, i, "YYYY")) {
      saida += QuatroDigitos(d.ano), i += 4, depoisDaHora = false;
    } else if (Comeca(padrao, i, "YY")) {
      saida += DoisDigitos(d.ano % 100), i += 2, depoisDaHora = false;
    } else if (Comeca(padrao, i, "DD")) {
      saida += DoisDigitos(d.dia), i += 2, depoisDaHora = false;
    } else if (Comeca(padrao, i, "HH")) {
      saida += DoisDigitos(d.hora), i += 2, depoisDaHora = true;
    } else if (Comeca(padrao, i, "NN")) {
      saida += DoisDigitos(d.minuto), i += 2, depoisDaHora = false;
    } else if (Comeca(padrao, i, "SS")) {
      saida += DoisDigitos(d.segundo), i += 2, depoisDaHora = false;
    } else if (Comeca(padrao, i, "MM")) {
      // Minutes right after the hour or right before the seconds; else month.
      size_t j = i + 2;
      while (j < padrao.size() && !std::isalpha(static_cast<unsigned char>(padrao[j]))) ++j;
      const bool minutos = depoisDaHora || Comeca(padrao, j, "SS");
      saida += DoisDigitos(minutos ? d.minuto : d.mes), i += 2, depoisDaHora = false;
    } else {
      saida += padrao[i++];
    }
  }
  return saida;
}

double Agora() { return plataforma::Atual().Agora(); }

double Hoje() { return std::floor(Agora()); }

}  // namespace regional
