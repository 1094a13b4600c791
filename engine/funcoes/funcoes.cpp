// The scalar functions of the local dialect on SQLite, with the classic
// rules: most functions give null for a null argument, conversions of a null
// fail with 94, texts that are not numbers with 13, bad arguments with 5.
//
// A failure is reported with sqlite3_result_error and the message
// "NUMBER|Description" (for example "13|Type mismatch"), so that the engine
// can raise the classic number.
//
// Dates are REAL day serials. Functions that make a date (CVDATE, CDATE,
// DATEVALUE, DATEADD, DATE, NOW, ...) mark their result with the SQLite
// subtype 'D', so that CSTR and FORMAT without a pattern write it as a date;
// the mark does not survive storage in a column.
#include "engine/funcoes/funcoes.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "engine/funcoes/funcoes_internas.h"
#include "engine/valor.h"
#include "platform/erro.h"
#include "platform/regional.h"
#include "platform/texto.h"

namespace dao::local {

namespace {

using namespace detalhe;

constexpr unsigned kSubtipoData = 'D';

[[noreturn]] void Falhar(int numero) { plataforma::LevantarErroPadrao(numero); }

bool Nulo(sqlite3_value* v) { return sqlite3_value_type(v) == SQLITE_NULL; }

bool EhData(sqlite3_value* v) {
  return sqlite3_value_type(v) == SQLITE_FLOAT && sqlite3_value_subtype(v) == kSubtipoData;
}

std::string_view TextoCru(sqlite3_value* v) {
  const char* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  int n = sqlite3_value_bytes(v);
  return p ? std::string_view(p, static_cast<size_t>(n)) : std::string_view();
}

std::string Aparado(std::string_view s) {
  size_t i = s.find_first_not_of(' ');
  if (i == std::string_view::npos) return {};
  size_t f = s.find_last_not_of(' ');
  return std::string(s.substr(i, f - i + 1));
}

std::optional<double> LerNumeroTexto(std::string_view s) {
  std::string a = Aparado(s);
  if (a.empty()) return std::nullopt;
  return regional::LerNumero(a);
}

// The value as a number: 94 for null, 13 for a text that is no number.
double Numero(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      return static_cast<double>(sqlite3_value_int64(v));
    case SQLITE_FLOAT:
      return sqlite3_value_double(v);
    case SQLITE_NULL:
      Falhar(plataforma::kUsoInvalidoDeNulo);
    case SQLITE_TEXT: {
      std::optional<double> n = LerNumeroTexto(TextoCru(v));
      if (!n) Falhar(plataforma::kTiposIncompativeis);
      return *n;
    }
    default:
      Falhar(plataforma::kTiposIncompativeis);
  }
}

// The value as text, as CStr writes it: 94 for null.
std::string Texto(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      return std::to_string(sqlite3_value_int64(v));
    case SQLITE_FLOAT:
      return EhData(v) ? regional::TextoData(sqlite3_value_double(v))
                       : regional::TextoNumero(sqlite3_value_double(v));
    case SQLITE_NULL:
      Falhar(plataforma::kUsoInvalidoDeNulo);
    default:
      return std::string(TextoCru(v));
  }
}

// A view of the value's text without a copy when it is text already.
std::string_view Vista(sqlite3_value* v, std::string& guarda) {
  if (sqlite3_value_type(v) == SQLITE_TEXT) return TextoCru(v);
  guarda = Texto(v);
  return guarda;
}

std::optional<double> LerDataTexto(std::string_view s) {
  std::string a = Aparado(s);
  if (a.empty()) return std::nullopt;
  return regional::LerData(a);
}

// The value as a day serial: numbers are serials, texts are read as regional
// dates (or numbers); 94 for null, 13 otherwise.
double Data(sqlite3_value* v) {
  double d;
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      d = Numero(v);
      break;
    case SQLITE_NULL:
      Falhar(plataforma::kUsoInvalidoDeNulo);
    case SQLITE_TEXT: {
      std::string_view s = TextoCru(v);
      std::optional<double> r = LerDataTexto(s);
      if (!r) r = LerNumeroTexto(s);
      if (!r) Falhar(plataforma::kTiposIncompativeis);
      d = *r;
      break;
    }
    default:
      Falhar(plataforma::kTiposIncompativeis);
  }
  if (!SerialValido(d)) Falhar(plataforma::kEstouro);
  return d;
}

int64_t Inteiro(sqlite3_value* v) {
  if (sqlite3_value_type(v) == SQLITE_INTEGER) return sqlite3_value_int64(v);
  double d = std::nearbyint(Numero(v));
  if (!(d > -9.3e18 && d < 9.3e18)) Falhar(plataforma::kEstouro);
  return static_cast<int64_t>(d);
}

void ResultadoTexto(sqlite3_context* c, const std::string& s) {
  sqlite3_result_text(c, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

void ResultadoData(sqlite3_context* c, double serial) {
  sqlite3_result_double(c, serial);
  sqlite3_result_subtype(c, kSubtipoData);
}

bool IguaisAscii(std::string_view a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (x != b[i]) return false;
  }
  return true;
}

using Corpo = void (*)(sqlite3_context*, int, sqlite3_value**);

// Reports the run-time error `numero` with its classic text from the body of
// a function.
void FalharEm(sqlite3_context* c, int32_t numero) {
  const std::string m = std::to_string(numero) + "|" + plataforma::TextoErroPadrao(numero);
  sqlite3_result_error(c, m.c_str(), static_cast<int>(m.size()));
}

template <Corpo F>
void Chamar(sqlite3_context* c, int n, sqlite3_value** v) {
  try {
    F(c, n, v);
  } catch (const plataforma::Erro& e) {
    std::string m = std::to_string(e.Numero) + "|" + e.Descricao;
    sqlite3_result_error(c, m.c_str(), static_cast<int>(m.size()));
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(c);
  } catch (const std::exception& e) {
    std::string m = "51|" + plataforma::TextoErroPadrao(51) + ": " + e.what();
    sqlite3_result_error(c, m.c_str(), static_cast<int>(m.size()));
  }
}

// --- Tests and conversions ---------------------------------------------------

void FnIsNull(sqlite3_context* c, int, sqlite3_value** v) {
  sqlite3_result_int(c, Nulo(v[0]) ? -1 : 0);
}

void FnNz(sqlite3_context* c, int n, sqlite3_value** v) {
  if (!Nulo(v[0])) {
    sqlite3_result_value(c, v[0]);
  } else if (n > 1) {
    sqlite3_result_value(c, v[1]);
  } else {
    sqlite3_result_text(c, "", 0, SQLITE_STATIC);
  }
}

void FnIif(sqlite3_context* c, int, sqlite3_value** v) {
  bool verdade = !Nulo(v[0]) && Numero(v[0]) != 0;
  sqlite3_result_value(c, verdade ? v[1] : v[2]);
}

void FnCdbl(sqlite3_context* c, int, sqlite3_value** v) { sqlite3_result_double(c, Numero(v[0])); }

void FnCsng(sqlite3_context* c, int, sqlite3_value** v) {
  double d = Numero(v[0]);
  if (std::fabs(d) > 3.402823466e38) Falhar(plataforma::kEstouro);
  sqlite3_result_double(c, static_cast<double>(static_cast<float>(d)));
}

void FnCcur(sqlite3_context* c, int, sqlite3_value** v) {
  double d = Numero(v[0]);
  if (std::fabs(d) > 922337203685477.0) Falhar(plataforma::kEstouro);
  sqlite3_result_double(c, std::nearbyint(d * 10000.0) / 10000.0);
}

template <int64_t Min, int64_t Max>
void FnInteiroLimitado(sqlite3_context* c, int, sqlite3_value** v) {
  int64_t i = Inteiro(v[0]);
  if (i < Min || i > Max) Falhar(plataforma::kEstouro);
  sqlite3_result_int64(c, i);
}

void FnCbool(sqlite3_context* c, int, sqlite3_value** v) {
  if (sqlite3_value_type(v[0]) == SQLITE_TEXT) {
    std::string a = Aparado(TextoCru(v[0]));
    if (IguaisAscii(a, "true")) return sqlite3_result_int(c, -1);
    if (IguaisAscii(a, "false")) return sqlite3_result_int(c, 0);
  }
  sqlite3_result_int(c, Numero(v[0]) != 0 ? -1 : 0);
}

void FnCstr(sqlite3_context* c, int, sqlite3_value** v) {
  if (sqlite3_value_type(v[0]) == SQLITE_TEXT) return sqlite3_result_value(c, v[0]);
  ResultadoTexto(c, Texto(v[0]));
}

void FnCvdate(sqlite3_context* c, int, sqlite3_value** v) {
  if (Nulo(v[0])) return sqlite3_result_null(c);
  ResultadoData(c, Data(v[0]));
}

void FnCdate(sqlite3_context* c, int, sqlite3_value** v) { ResultadoData(c, Data(v[0])); }

void FnIsNumeric(sqlite3_context* c, int, sqlite3_value** v) {
  bool r = false;
  switch (sqlite3_value_type(v[0])) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      r = true;
      break;
    case SQLITE_TEXT:
      r = LerNumeroTexto(TextoCru(v[0])).has_value();
      break;
    default:
      break;
  }
  sqlite3_result_int(c, r ? -1 : 0);
}

void FnIsDate(sqlite3_context* c, int, sqlite3_value** v) {
  bool r = EhData(v[0]);
  if (sqlite3_value_type(v[0]) == SQLITE_TEXT) {
    std::optional<double> d = LerDataTexto(TextoCru(v[0]));
    r = d && SerialValido(*d);
  }
  sqlite3_result_int(c, r ? -1 : 0);
}

// --- Numbers -------------------------------------------------------------------

template <double (*Arredonda)(double)>
void FnInt(sqlite3_context* c, int, sqlite3_value** v) {
  switch (sqlite3_value_type(v[0])) {
    case SQLITE_NULL:
      return sqlite3_result_null(c);
    case SQLITE_INTEGER:
      return sqlite3_result_value(c, v[0]);
    case SQLITE_FLOAT:
      if (EhData(v[0])) return ResultadoData(c, Arredonda(sqlite3_value_double(v[0])));
      return sqlite3_result_double(c, Arredonda(sqlite3_value_double(v[0])));
    default:
      sqlite3_result_double(c, Arredonda(Numero(v[0])));
  }
}

double Piso(double d) { return std::floor(d); }
double Truncar(double d) { return std::trunc(d); }

void FnSgn(sqlite3_context* c, int, sqlite3_value** v) {
  if (Nulo(v[0])) return sqlite3_result_null(c);
  double d = Numero(v[0]);
  sqlite3_result_int(c, d > 0 ? 1 : (d < 0 ? -1 : 0));
}

// Val: reads a number from the start of the text, blanks ignored, up to the
// first character that cannot continue it; "." is the decimal point.
double LerVal(std::string_view s) {
  std::string n;
  size_t i = 0;
  auto pular = [&] {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  };
  pular();
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) n += s[i++];
  bool digitos = false, ponto = false;
  for (;; ++i) {
    pular();
    if (i >= s.size()) break;
    char ch = s[i];
    if (ch >= '0' && ch <= '9') {
      n += ch;
      digitos = true;
    } else if (ch == '.' && !ponto) {
      n += ch;
      ponto = true;
    } else {
      break;
    }
  }
  if (digitos && i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
    size_t j = i + 1;
    std::string e = "e";
    auto pularJ = [&] {
      while (j < s.size() && (s[j] == ' ' || s[j] == '\t' || s[j] == '\n' || s[j] == '\r')) ++j;
    };
    pularJ();
    if (j < s.size() && (s[j] == '-' || s[j] == '+')) e += s[j++];
    bool temExp = false;
    for (;; ++j) {
      pularJ();
      if (j >= s.size() || s[j] < '0' || s[j] > '9') break;
      e += s[j];
      temExp = true;
    }
    if (temExp) n += e;
  }
  if (!digitos) return 0;
  return std::strtod(n.c_str(), nullptr);
}

void FnVal(sqlite3_context* c, int, sqlite3_value** v) {
  switch (sqlite3_value_type(v[0])) {
    case SQLITE_NULL:
      Falhar(plataforma::kUsoInvalidoDeNulo);
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      return sqlite3_result_double(c, sqlite3_value_double(v[0]));
    default:
      sqlite3_result_double(c, LerVal(TextoCru(v[0])));
  }
}

void FnStr(sqlite3_context* c, int, sqlite3_value** v) {
  if (Nulo(v[0])) return sqlite3_result_null(c);
  double d = Numero(v[0]);
  char b[64];
  std::snprintf(b, sizeof b, "%.15G", std::fabs(d));
  std::string s = b;
  if (s.compare(0, 2, "0.") == 0) s.erase(0, 1);
  ResultadoTexto(c, (d < 0 ? "-" : " ") + s);
}

// --- Text ------------------------------------------------------------------------

// A count or position argument: 94 for null, 5 below `minimo`.
int64_t Argumento(sqlite3_value* v, int64_t minimo) {
  int64_t n = Inteiro(v);
  if (n < minimo) Falhar(plataforma::kChamadaInvalida);
  return n;
}

// Byte offset of the character at (0-based) position `n` of `s`, or its size.
size_t Deslocamento(std::string_view s, int64_t n) {
  size_t i = 0;
  for (; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && n-- == 0) return i;
  }
  return s.size();
}

int64_t Caracteres(std::string_view s) {
  int64_t n = 0;
  for (char ch : s) n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
  return n;
}

void ResultadoTrecho(sqlite3_context* c, std::string_view s) {
  sqlite3_result_text(c, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

void FnMid(sqlite3_context* c, int n, sqlite3_value** v) {
  int64_t inicio = Argumento(v[1], 1);
  int64_t quantos = n > 2 && !Nulo(v[2]) ? Argumento(v[2], 0) : -1;
  if (Nulo(v[0])) return sqlite3_result_null(c);
  std::string g;
  std::string_view s = Vista(v[0], g);
  size_t de = Deslocamento(s, inicio - 1);
  std::string_view resto = s.substr(de);
  ResultadoTrecho(c, quantos < 0 ? resto : resto.substr(0, Deslocamento(resto, quantos)));
}

void FnLeft(sqlite3_context* c, int, sqlite3_value** v) {
  int64_t n = Argumento(v[1], 0);
  if (Nulo(v[0])) return sqlite3_result_null(c);
  std::string g;
  std::string_view s = Vista(v[0], g);
  ResultadoTrecho(c, s.substr(0, Deslocamento(s, n)));
}

void FnRight(sqlite3_context* c, int, sqlite3_value** v) {
  int64_t n = Argumento(v[1], 0);
  if (Nulo(v[0])) return sqlite3_result_null(c);
  std::string g;
  std::string_view s = Vista(v[0], g);
  int64_t total = Caracteres(s);
  ResultadoTrecho(c, n >= total ? s : s.substr(Deslocamento(s, total - n)));
}

void FnLen(sqlite3_context* c, int, sqlite3_value** v) {
  if (Nulo(v[0])) return sqlite3_result_null(c);
  std::string g;
  sqlite3_result_int64(c, Caracteres(Vista(v[0], g)));
}

template <std::string (*F)(const std::string&)>
void FnTexto(sqlite3_context* c, int, sqlite3_value** v) {
  if (Nulo(v[0])) return sqlite3_result_null(c);
  ResultadoTexto(c, F(Texto(v[0])));
}

bool SoAscii(std::string_view s) {
  for (char ch : s) {
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  }
  return true;
}

std::string MaiusculasRapido(std::string_view s) {
  if (!SoAscii(s)) return texto::Maiusculas(std::string(s));
  std::string r(s);
  for (char& ch : r) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
  }
  return r;
}

// InStr([start,] text, sought[, compare]): compare 0 is binary, anything else
// (and the default) without regard to case, as the local dialect compares.
void FnInstr(sqlite3_context* c, int n, sqlite3_value** v) {
  int64_t inicio = 1;
  int binario = 0;
  sqlite3_value* a = v[0];
  sqlite3_value* b = v[1];
  if (n >= 3) {
    inicio = Argumento(v[0], 1);
    a = v[1];
    b = v[2];
    if (n == 4 && !Nulo(v[3])) {
      int64_t modo = Inteiro(v[3]);
      if (modo < -1 || modo > 2) Falhar(plataforma::kChamadaInvalida);
      binario = modo == 0;
    }
  }
  if (Nulo(a) || Nulo(b)) return sqlite3_result_null(c);
  std::string ga, gb;
  std::string_view sa = Vista(a, ga), sb = Vista(b, gb);
  if (binario)
    return sqlite3_result_int64(c, texto::Posicao(std::string(sa), std::string(sb), inicio));
  sqlite3_result_int64(c, texto::Posicao(MaiusculasRapido(sa), MaiusculasRapido(sb), inicio));
}

void FnUcase(sqlite3_context* c, int, sqlite3_value** v) {
  if (Nulo(v[0])) return sqlite3_result_null(c);
  std::string g;
  ResultadoTexto(c, MaiusculasRapido(Vista(v[0], g)));
}

void FnAsc(sqlite3_context* c, int, sqlite3_value** v) {
  std::string s = Texto(v[0]);
  if (s.empty()) Falhar(plataforma::kChamadaInvalida);
  unsigned char b = static_cast<unsigned char>(s[0]);
  if (b < 0x80) return sqlite3_result_int(c, b);
  std::string um = texto::Meio(s, 1, 1);
  std::string ansi = texto::ParaWindows1252(um);
  sqlite3_result_int(c, ansi.empty() ? 63 : static_cast<unsigned char>(ansi[0]));
}

std::string Caractere(int64_t codigo) {
  if (codigo < 0 || codigo > 255) Falhar(plataforma::kChamadaInvalida);
  return texto::DeWindows1252(std::string(1, static_cast<char>(codigo)));
}

void FnChr(sqlite3_context* c, int, sqlite3_value** v) {
  ResultadoTexto(c, Caractere(Inteiro(v[0])));
}

void FnSpace(sqlite3_context* c, int, sqlite3_value** v) {
  ResultadoTexto(c, std::string(static_cast<size_t>(Argumento(v[0], 0)), ' '));
}

void FnString(sqlite3_context* c, int, sqlite3_value** v) {
  if (Nulo(v[0]) || Nulo(v[1])) return sqlite3_result_null(c);
  int64_t n = Argumento(v[0], 0);
  std::string um;
  if (sqlite3_value_type(v[1]) == SQLITE_TEXT) {
    std::string s(TextoCru(v[1]));
    if (s.empty()) Falhar(plataforma::kChamadaInvalida);
    um = texto::Meio(s, 1, 1);
  } else {
    um = Caractere(((Inteiro(v[1]) % 256) + 256) % 256);
  }
  std::string r;
  r.reserve(um.size() * static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) r += um;
  ResultadoTexto(c, r);
}

void FnChoose(sqlite3_context* c, int n, sqlite3_value** v) {
  if (n < 2) {
    FalharEm(c, plataforma::kNumeroDeArgumentos);
    return;
  }
  if (Nulo(v[0])) return sqlite3_result_null(c);
  int64_t i = Inteiro(v[0]);
  if (i < 1 || i >= n) return sqlite3_result_null(c);
  sqlite3_result_value(c, v[i]);
}

// --- Dates -----------------------------------------------------------------------

enum class Intervalo {
  Ano,
  Trimestre,
  Mes,
  DiaDoAno,
  Dia,
  DiaDaSemana,
  Semana,
  Hora,
  Minuto,
  Segundo
};

Intervalo LerIntervalo(sqlite3_value* v) {
  std::string s = Aparado(Texto(v));
  struct Nome {
    const char* nome;
    Intervalo i;
  };
  static const Nome kNomes[] = {{"yyyy", Intervalo::Ano},  {"q", Intervalo::Trimestre},
                                {"m", Intervalo::Mes},     {"y", Intervalo::DiaDoAno},
                                {"d", Intervalo::Dia},     {"w", Intervalo::DiaDaSemana},
                                {"ww", Intervalo::Semana}, {"h", Intervalo::Hora},
                                {"n", Intervalo::Minuto},  {"s", Intervalo::Segundo}};
  for (const Nome& n : kNomes) {
    if (IguaisAscii(s, n.nome)) return n.i;
  }
  Falhar(plataforma::kChamadaInvalida);
}

// The first day of the week argument: 0 (the system's, Sunday) or 1..7.
int PrimeiroDia(int n, sqlite3_value** v, int posicao) {
  if (n <= posicao || Nulo(v[posicao])) return 1;
  int64_t d = Inteiro(v[posicao]);
  if (d < 0 || d > 7) Falhar(plataforma::kChamadaInvalida);
  return d == 0 ? 1 : static_cast<int>(d);
}

int64_t DivisaoInferior(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

void FnDateDiff(sqlite3_context* c, int n, sqlite3_value** v) {
  Intervalo i = LerIntervalo(v[0]);
  int primeiro = PrimeiroDia(n, v, 3);
  if (Nulo(v[1]) || Nulo(v[2])) return sqlite3_result_null(c);
  double d1 = Data(v[1]), d2 = Data(v[2]);
  Momento m1 = Decompor(d1), m2 = Decompor(d2);
  int64_t dia1 = DiaDoSerial(d1), dia2 = DiaDoSerial(d2);
  int64_t r = 0;
  switch (i) {
    case Intervalo::Ano:
      r = m2.ano - m1.ano;
      break;
    case Intervalo::Trimestre:
      r = (m2.ano * 4 + (m2.mes - 1) / 3) - (m1.ano * 4 + (m1.mes - 1) / 3);
      break;
    case Intervalo::Mes:
      r = (m2.ano * 12 + m2.mes) - (m1.ano * 12 + m1.mes);
      break;
    case Intervalo::DiaDoAno:
    case Intervalo::Dia:
      r = dia2 - dia1;
      break;
    case Intervalo::DiaDaSemana:
      r = (dia2 - dia1) / 7;
      break;
    case Intervalo::Semana: {
      int64_t inicio = primeiro;  // serial 1 was a Sunday
      r = DivisaoInferior(dia2 - inicio, 7) - DivisaoInferior(dia1 - inicio, 7);
      break;
    }
    case Intervalo::Hora:
      r = DivisaoInferior(SegundosDoSerial(d2), 3600) - DivisaoInferior(SegundosDoSerial(d1), 3600);
      break;
    case Intervalo::Minuto:
      r = DivisaoInferior(SegundosDoSerial(d2), 60) - DivisaoInferior(SegundosDoSerial(d1), 60);
      break;
    case Intervalo::Segundo:
      r = SegundosDoSerial(d2) - SegundosDoSerial(d1);
      break;
  }
  sqlite3_result_int64(c, r);
}

double SomarMeses(double serial, int64_t meses) {
  Momento m = Decompor(serial);
  int64_t total = static_cast<int64_t>(m.ano) * 12 + (m.mes - 1) + meses;
  int64_t ano = DivisaoInferior(total, 12);
  if (ano < 100 || ano > 9999) Falhar(plataforma::kChamadaInvalida);
  m.ano = static_cast<int>(ano);
  m.mes = static_cast<int>(total - ano * 12) + 1;
  m.dia = std::min(m.dia, regional::DiasDoMes(m.ano, m.mes));
  return Compor(m);
}

void FnDateAdd(sqlite3_context* c, int, sqlite3_value** v) {
  Intervalo i = LerIntervalo(v[0]);
  if (Nulo(v[1]) || Nulo(v[2])) return sqlite3_result_null(c);
  double quantos = std::trunc(Numero(v[1]));
  double d = Data(v[2]);
  if (std::fabs(quantos) > 1e10) Falhar(plataforma::kChamadaInvalida);
  int64_t q = static_cast<int64_t>(quantos);
  auto segundos = [&](int64_t por) { return SerialDeSegundos(SegundosDoSerial(d) + q * por); };
  double r = d;
  switch (i) {
    case Intervalo::Ano:
      r = SomarMeses(d, q * 12);
      break;
    case Intervalo::Trimestre:
      r = SomarMeses(d, q * 3);
      break;
    case Intervalo::Mes:
      r = SomarMeses(d, q);
      break;
    case Intervalo::DiaDoAno:
    case Intervalo::Dia:
    case Intervalo::DiaDaSemana:
      r = segundos(86400);
      break;
    case Intervalo::Semana:
      r = segundos(7 * 86400);
      break;
    case Intervalo::Hora:
      r = segundos(3600);
      break;
    case Intervalo::Minuto:
      r = segundos(60);
      break;
    case Intervalo::Segundo:
      r = segundos(1);
      break;
  }
  if (!SerialValido(r)) Falhar(plataforma::kChamadaInvalida);
  ResultadoData(c, r);
}

int64_t Parte(Intervalo i, double d, int primeiro) {
  Momento m = Decompor(d);
  switch (i) {
    case Intervalo::Ano:
      return m.ano;
    case Intervalo::Trimestre:
      return (m.mes - 1) / 3 + 1;
    case Intervalo::Mes:
      return m.mes;
    case Intervalo::DiaDoAno:
      return DiaDoAno(m);
    case Intervalo::Dia:
      return m.dia;
    case Intervalo::DiaDaSemana:
      return DiaDaSemana(DiaDoSerial(d), primeiro);
    case Intervalo::Semana:
      return SemanaDoAno(m, primeiro);
    case Intervalo::Hora:
      return m.hora;
    case Intervalo::Minuto:
      return m.minuto;
    case Intervalo::Segundo:
      return m.segundo;
  }
  return 0;
}

void FnDatePart(sqlite3_context* c, int n, sqlite3_value** v) {
  Intervalo i = LerIntervalo(v[0]);
  int primeiro = PrimeiroDia(n, v, 2);
  if (Nulo(v[1])) return sqlite3_result_null(c);
  sqlite3_result_int64(c, Parte(i, Data(v[1]), primeiro));
}

template <Intervalo I>
void FnParte(sqlite3_context* c, int n, sqlite3_value** v) {
  int primeiro = PrimeiroDia(n, v, 1);
  if (Nulo(v[0])) return sqlite3_result_null(c);
  sqlite3_result_int64(c, Parte(I, Data(v[0]), primeiro));
}

void FnDateValue(sqlite3_context* c, int, sqlite3_value** v) {
  if (Nulo(v[0])) return sqlite3_result_null(c);
  ResultadoData(c, std::trunc(Data(v[0])));
}

void FnTimeValue(sqlite3_context* c, int, sqlite3_value** v) {
  if (Nulo(v[0])) return sqlite3_result_null(c);
  double d = Data(v[0]);
  ResultadoData(c, std::fabs(d - std::trunc(d)));
}

void FnDateSerial(sqlite3_context* c, int, sqlite3_value** v) {
  if (Nulo(v[0]) || Nulo(v[1]) || Nulo(v[2])) return sqlite3_result_null(c);
  int64_t ano = Inteiro(v[0]), mes = Inteiro(v[1]), dia = Inteiro(v[2]);
  if (ano >= 0 && ano < 30)
    ano += 2000;
  else if (ano >= 30 && ano < 100)
    ano += 1900;
  if (std::llabs(mes) > 1000000 || std::llabs(dia) > 100000000) Falhar(plataforma::kEstouro);
  int64_t total = ano * 12 + (mes - 1);
  Momento m;
  m.ano = static_cast<int>(DivisaoInferior(total, 12));
  m.mes = static_cast<int>(total - static_cast<int64_t>(m.ano) * 12) + 1;
  m.dia = 1;
  if (m.ano < 100 || m.ano > 9999) Falhar(plataforma::kEstouro);
  double r = Compor(m) + static_cast<double>(dia - 1);
  if (!SerialValido(r)) Falhar(plataforma::kEstouro);
  ResultadoData(c, r);
}

void FnDate(sqlite3_context* c, int, sqlite3_value**) { ResultadoData(c, regional::Hoje()); }
void FnNow(sqlite3_context* c, int, sqlite3_value**) { ResultadoData(c, regional::Agora()); }

// --- FORMAT ------------------------------------------------------------------------

void FnFormat(sqlite3_context* c, int n, sqlite3_value** v) {
  sqlite3_value* x = v[0];
  if (Nulo(x)) return sqlite3_result_null(c);
  std::string guarda;
  std::string_view padrao = n > 1 && !Nulo(v[1]) ? Vista(v[1], guarda) : std::string_view();
  int tipo = sqlite3_value_type(x);
  bool numero = tipo == SQLITE_INTEGER || tipo == SQLITE_FLOAT;
  switch (ClassificarPadrao(padrao)) {
    case TipoPadrao::Vazio:
      if (tipo == SQLITE_TEXT) return sqlite3_result_value(c, x);
      return ResultadoTexto(c, Texto(x));
    case TipoPadrao::Numero: {
      std::optional<double> d;
      if (numero)
        d = sqlite3_value_double(x);
      else if (tipo == SQLITE_TEXT)
        d = LerNumeroTexto(TextoCru(x));
      if (!d) return ResultadoTexto(c, Texto(x));
      return ResultadoTexto(c, FormatarNumeroPadrao(*d, padrao));
    }
    case TipoPadrao::Data: {
      std::optional<double> d;
      if (numero) {
        d = sqlite3_value_double(x);
      } else if (tipo == SQLITE_TEXT) {
        d = LerDataTexto(TextoCru(x));
        if (!d) d = LerNumeroTexto(TextoCru(x));
      }
      if (!d || !SerialValido(*d)) return ResultadoTexto(c, Texto(x));
      // The quarter alone is a number, so that it compares with numbers as the
      // classic engine compares it (FORMAT(d,'Q') <= 2).
      if (IguaisAscii(padrao, "q")) return sqlite3_result_int(c, (Decompor(*d).mes - 1) / 3 + 1);
      return ResultadoTexto(c, FormatarDataPadrao(*d, padrao));
    }
    case TipoPadrao::Nomeado: {
      std::optional<double> d;
      if (numero) {
        d = sqlite3_value_double(x);
      } else if (tipo == SQLITE_TEXT) {
        d = LerNumeroTexto(TextoCru(x));
        if (!d) d = LerDataTexto(TextoCru(x));
      }
      bool ok = false;
      std::string r;
      if (d) r = FormatarNomeado(*d, padrao, ok);
      return ResultadoTexto(c, ok ? r : Texto(x));
    }
  }
}

// --- LIKE and the collation ----------------------------------------------------------

void FnLike(sqlite3_context* c, int n, sqlite3_value** v) {
  if (Nulo(v[0]) || Nulo(v[1]) || (n > 2 && Nulo(v[2]))) return sqlite3_result_null(c);
  std::string gp, gt, ge;
  std::string_view padrao = Vista(v[0], gp);
  std::string_view texto = Vista(v[1], gt);
  int32_t escape = -1;
  if (n > 2) {
    std::string_view e = Vista(v[2], ge);
    if (texto::Tamanho(std::string(e)) != 1) {
      FalharEm(c, plataforma::kChamadaInvalida);
      return;
    }
    size_t i = 0;
    unsigned char b = static_cast<unsigned char>(e[0]);
    escape = b;
    if (b >= 0x80) {
      // Decode the one character.
      int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
      uint32_t cp = b & (0x3F >> extra);
      for (i = 1; i < e.size(); ++i) cp = (cp << 6) | (static_cast<unsigned char>(e[i]) & 0x3F);
      escape = static_cast<int32_t>(cp);
    }
  }
  sqlite3_result_int(c, CasarPadrao(texto, padrao, escape) ? 1 : 0);
}

int Colacao(void*, int na, const void* a, int nb, const void* b) {
  return CompararSemCaixa(static_cast<const char*>(a), na, static_cast<const char*>(b), nb);
}

struct Entrada {
  const char* nome;
  int argumentos;
  bool determinista;
  Corpo corpo;
};

const Entrada kFuncoes[] = {
    {"ISNULL", 1, true, Chamar<FnIsNull>},
    {"NZ", 1, true, Chamar<FnNz>},
    {"NZ", 2, true, Chamar<FnNz>},
    {"CDBL", 1, true, Chamar<FnCdbl>},
    {"CSNG", 1, true, Chamar<FnCsng>},
    {"CCUR", 1, true, Chamar<FnCcur>},
    {"CLNG", 1, true, Chamar<FnInteiroLimitado<INT32_MIN, INT32_MAX>>},
    {"CINT", 1, true, Chamar<FnInteiroLimitado<INT16_MIN, INT16_MAX>>},
    {"CBYTE", 1, true, Chamar<FnInteiroLimitado<0, 255>>},
    {"CBOOL", 1, true, Chamar<FnCbool>},
    {"CSTR", 1, true, Chamar<FnCstr>},
    {"CVDATE", 1, true, Chamar<FnCvdate>},
    {"CDATE", 1, true, Chamar<FnCdate>},
    {"ISNUMERIC", 1, true, Chamar<FnIsNumeric>},
    {"ISDATE", 1, true, Chamar<FnIsDate>},
    {"INT", 1, true, Chamar<FnInt<Piso>>},
    {"FIX", 1, true, Chamar<FnInt<Truncar>>},
    {"SGN", 1, true, Chamar<FnSgn>},
    {"VAL", 1, true, Chamar<FnVal>},
    {"STR", 1, true, Chamar<FnStr>},
    {"MID", 2, true, Chamar<FnMid>},
    {"MID", 3, true, Chamar<FnMid>},
    {"LEFT", 2, true, Chamar<FnLeft>},
    {"RIGHT", 2, true, Chamar<FnRight>},
    {"LEN", 1, true, Chamar<FnLen>},
    {"TRIM", 1, true, Chamar<FnTexto<texto::Aparar>>},
    {"LTRIM", 1, true, Chamar<FnTexto<texto::ApararEsquerda>>},
    {"RTRIM", 1, true, Chamar<FnTexto<texto::ApararDireita>>},
    {"UCASE", 1, true, Chamar<FnUcase>},
    {"LCASE", 1, true, Chamar<FnTexto<texto::Minusculas>>},
    {"INSTR", 2, true, Chamar<FnInstr>},
    {"INSTR", 3, true, Chamar<FnInstr>},
    {"INSTR", 4, true, Chamar<FnInstr>},
    {"ASC", 1, true, Chamar<FnAsc>},
    {"CHR", 1, true, Chamar<FnChr>},
    {"SPACE", 1, true, Chamar<FnSpace>},
    {"STRING", 2, true, Chamar<FnString>},
    {"CHOOSE", -1, true, Chamar<FnChoose>},
    {"FORMAT", 1, true, Chamar<FnFormat>},
    {"FORMAT", 2, true, Chamar<FnFormat>},
    {"DATEDIFF", 3, true, Chamar<FnDateDiff>},
    {"DATEDIFF", 4, true, Chamar<FnDateDiff>},
    {"DATEDIFF", 5, true, Chamar<FnDateDiff>},
    {"DATEADD", 3, true, Chamar<FnDateAdd>},
    {"DATEPART", 2, true, Chamar<FnDatePart>},
    {"DATEPART", 3, true, Chamar<FnDatePart>},
    {"DATEPART", 4, true, Chamar<FnDatePart>},
    {"YEAR", 1, true, Chamar<FnParte<Intervalo::Ano>>},
    {"MONTH", 1, true, Chamar<FnParte<Intervalo::Mes>>},
    {"DAY", 1, true, Chamar<FnParte<Intervalo::Dia>>},
    {"HOUR", 1, true, Chamar<FnParte<Intervalo::Hora>>},
    {"MINUTE", 1, true, Chamar<FnParte<Intervalo::Minuto>>},
    {"SECOND", 1, true, Chamar<FnParte<Intervalo::Segundo>>},
    {"WEEKDAY", 1, true, Chamar<FnParte<Intervalo::DiaDaSemana>>},
    {"WEEKDAY", 2, true, Chamar<FnParte<Intervalo::DiaDaSemana>>},
    {"DATEVALUE", 1, true, Chamar<FnDateValue>},
    {"TIMEVALUE", 1, true, Chamar<FnTimeValue>},
    {"DATESERIAL", 3, true, Chamar<FnDateSerial>},
    {"DATE", 0, false, Chamar<FnDate>},
    {"NOW", 0, false, Chamar<FnNow>},
    {"LIKE", 2, true, Chamar<FnLike>},
    {"LIKE", 3, true, Chamar<FnLike>},
};

}  // namespace

void FuncaoConcat(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  std::string r;
  bool algum = false;
  for (int i = 0; i < argc; ++i) {
    sqlite3_value* v = argv[i];
    switch (sqlite3_value_type(v)) {
      case SQLITE_NULL:
        continue;
      case SQLITE_FLOAT: {
        algum = true;
        double d = sqlite3_value_double(v);
        r += (sqlite3_value_subtype(v) == 'D' ? Valor::Data(d) : Valor(d)).ComoTexto();
        break;
      }
      default:
        algum = true;
        r.append(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                 static_cast<size_t>(sqlite3_value_bytes(v)));
    }
  }
  if (!algum)
    sqlite3_result_null(ctx);
  else
    sqlite3_result_text(ctx, r.data(), static_cast<int>(r.size()), SQLITE_TRANSIENT);
}

void RegistrarFuncoesLocais(sqlite3* db) {
  auto verificar = [db](int rc, const char* nome) {
    if (rc != SQLITE_OK) {
      plataforma::Levantar(51, plataforma::TextoErroPadrao(51) + ": ao registrar " + nome + ": " +
                                   sqlite3_errmsg(db));
    }
  };
  int comuns = SQLITE_UTF8 | SQLITE_SUBTYPE | SQLITE_INNOCUOUS;
#ifdef SQLITE_RESULT_SUBTYPE
  comuns |= SQLITE_RESULT_SUBTYPE;
#endif
  for (const Entrada& r : kFuncoes) {
    int opcoes = comuns | (r.determinista ? SQLITE_DETERMINISTIC : 0);
    verificar(sqlite3_create_function_v2(db, r.nome, r.argumentos, opcoes, nullptr, r.corpo,
                                         nullptr, nullptr, nullptr),
              r.nome);
  }
  // SQLite's own IIF evaluates only the branch it returns, as the classic
  // engine does in queries; older libraries lack it.
  if (sqlite3_libversion_number() < 3032000) {
    verificar(sqlite3_create_function_v2(db, "IIF", 3, comuns | SQLITE_DETERMINISTIC, nullptr,
                                         Chamar<FnIif>, nullptr, nullptr, nullptr),
              "IIF");
  }
  for (const char* nome : {kColacaoTexto, kColacaoIndiceAutomatico})
    verificar(sqlite3_create_collation_v2(db, nome, SQLITE_UTF8, nullptr, Colacao, nullptr), nome);
}

}  // namespace dao::local
