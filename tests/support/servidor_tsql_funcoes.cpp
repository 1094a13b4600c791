// The T-SQL functions of the test server, as SQLite functions named tsql_*,
// the collation TSQL and LIKE with SQL Server's patterns.
//
// A function that fails leaves its server error in Base::erroPendente and
// fails the SQLite statement; the batch runner reports the server error.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/regional.h"
#include "platform/texto.h"
#include "tests/support/servidor_tsql_decimal.h"
#include "tests/support/servidor_tsql_interno.h"

namespace teste::tsql {

namespace {

// ---- characters ----------------------------------------------------------

std::u32string Decodificar(const std::string& s) {
  // The lead byte gives the length of the sequence and its first bits, and each following byte
  // adds six more: "ç" is C3 A7, so 0x03 shifted by six and joined to 0x27 gives 0xE7. The input
  // is expected to be UTF-8; a sequence cut off by the end of the text is built from the bytes
  // present.
  std::u32string r;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    char32_t cp;
    int n;
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if ((c >> 5) == 6) {
      cp = c & 0x1f;
      n = 2;
    } else if ((c >> 4) == 14) {
      cp = c & 0x0f;
      n = 3;
    } else {
      cp = c & 0x07;
      n = 4;
    }
    for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3f);
    r += cp;
    i += n;
  }
  return r;
}

std::string Codificar(const std::u32string& s) {
  std::string r;
  for (char32_t cp : s) texto::AcrescentarUtf8(cp, r);
  return r;
}

// Case folding of a case-insensitive, accent-sensitive collation.
char32_t Dobrar(char32_t c) {
  // Folds upward one code point at a time, so folded text keeps the length and positions of the
  // original; FCharIndex and FReplace depend on that. Latin-1 small letters sit 32 above their
  // capitals (0xE7 to 0xC7), apart from 0xF7, which is the division sign, and 0xFF, whose capital
  // is U+0178. Accents stay, so "a" and "á" differ.
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c >= 0xe0 && c <= 0xfe && c != 0xf7) return c - 32;
  if (c == 0xff) return 0x178;
  return c;
}

std::u32string Dobrado(const std::string& s) {
  std::u32string r = Decodificar(s);
  for (char32_t& c : r) c = Dobrar(c);
  return r;
}

// Serves both as the SQLite collation and as the text equality of FIgual. The lengths are in bytes
// and the texts need not end in a zero byte. Trailing blanks go first, so 'abc  ' equals 'abc'.
int Collation(void*, int na, const void* a, int nb, const void* b) {
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  while (na > 0 && x[na - 1] == ' ') --na;
  while (nb > 0 && y[nb - 1] == ' ') --nb;
  bool ascii = true;
  for (int i = 0; i < na && ascii; ++i) ascii = x[i] < 0x80;
  for (int i = 0; i < nb && ascii; ++i) ascii = y[i] < 0x80;
  // Pure ASCII is compared in place, without building two decoded strings. It gives the same order
  // as the general path below: folded characters first, then the shorter text before the longer
  // one it begins.
  if (ascii) {
    int n = na < nb ? na : nb;
    for (int i = 0; i < n; ++i) {
      int cx = std::toupper(x[i]), cy = std::toupper(y[i]);
      if (cx != cy) return cx < cy ? -1 : 1;
    }
    return na == nb ? 0 : (na < nb ? -1 : 1);
  }
  // One byte past 0x7F on either side sends both texts here, where they are ordered by folded code
  // point. "É" (0xC9) therefore sorts after "Z" (0x5A), not beside "E".
  std::u32string u = Dobrado(std::string(reinterpret_cast<const char*>(x), na));
  std::u32string v = Dobrado(std::string(reinterpret_cast<const char*>(y), nb));
  return u == v ? 0 : (u < v ? -1 : 1);
}

// LIKE with %, _, [set], [^set], [a-z]; without regard to case.
bool Casar(const std::u32string& p, size_t i, const std::u32string& s, size_t j, char32_t escape) {
  // Matches the rest of pattern `p` from `i` against the rest of text `s` from `j`. Both must
  // already be folded by Dobrado, since characters are compared as they are; an `escape` of 0
  // means there is none.
  while (i < p.size()) {
    char32_t c = p[i];
    // The character after the escape is taken literally, so an escaped % matches only a percent
    // sign. An escape that ends the pattern has nothing to protect and is compared as an ordinary
    // character.
    if (escape && c == escape && i + 1 < p.size()) {
      if (j >= s.size() || s[j] != p[i + 1]) return false;
      i += 2;
      ++j;
      continue;
    }
    if (c == '%') {
      while (i < p.size() && p[i] == '%') ++i;
      // A closing % accepts whatever is left, even nothing, so no search is needed.
      if (i == p.size()) return true;
      // The % may swallow any number of characters, so the remaining pattern is tried from each
      // position. For '%b%' on 'abc', the rest 'b%' fails at 0 and matches at 1. Nested % signs
      // recurse, and the retries multiply with them.
      for (size_t k = j; k <= s.size(); ++k)
        if (Casar(p, i, s, k, escape)) return true;
      return false;
    }
    if (j >= s.size()) return false;
    if (c == '_') {
      ++i;
      ++j;
      continue;
    }
    if (c == '[') {
      // The first ']' closes the set. With no ']' at all, the '[' falls through to the plain
      // comparison below.
      size_t f = p.find(']', i + 1);
      if (f != std::u32string::npos) {
        size_t k = i + 1;
        bool nega = k < f && p[k] == '^';
        if (nega) ++k;
        bool achou = false;
        for (; k < f; ++k) {
          // A range needs a character on both sides of the '-' inside the set; in [a-] the '-' is
          // an ordinary member. Folding has already turned [a-z] into A to Z, as it did the text.
          if (k + 2 < f && p[k + 1] == '-') {
            if (s[j] >= p[k] && s[j] <= p[k + 2]) achou = true;
            k += 2;
          } else if (p[k] == s[j]) {
            achou = true;
          }
        }
        // One test for both kinds of set: a plain set fails when nothing was found, a negated one
        // when something was.
        if (achou == nega) return false;
        i = f + 1;
        ++j;
        continue;
      }
    }
    if (c != s[j]) return false;
    ++i;
    ++j;
  }
  // The pattern must use up the whole text: 'ab' does not match 'abc'.
  return j == s.size();
}

// ---- values --------------------------------------------------------------

Base* BaseDe(sqlite3_context* ctx) { return static_cast<Base*>(sqlite3_user_data(ctx)); }

// Carries no data, because Erro has already stored the server error in the Base. It only unwinds
// from a nested helper to Protegido, which must catch it before control returns to SQLite.
struct FalhaFuncao {};

// Never returns, so callers such as ValorParte and FDateAdd can end a branch with it and leave no
// value unset. The error is stored before the throw because the batch runner reads it from the
// Base, not from the exception.
[[noreturn]] void Erro(sqlite3_context* ctx, int32_t numero, const std::string& texto) {
  BaseDe(ctx)->erroPendente = ErroTSQL{numero, texto, false};
  throw FalhaFuncao{};
}

bool Nulo(sqlite3_value* v) { return sqlite3_value_type(v) == SQLITE_NULL; }

// Floats are formatted here because SQLite's own text for 1.0 is "1.0", while %.15g gives "1". A
// NULL comes back as empty text, so a caller that must tell them apart tests Nulo first.
std::string Txt(sqlite3_value* v) {
  if (sqlite3_value_type(v) == SQLITE_FLOAT) {
    char b[40];
    std::snprintf(b, sizeof b, "%.15g", sqlite3_value_double(v));
    return b;
  }
  // The text is fetched before its byte count, since fetching may convert the value and change its
  // length.
  const unsigned char* t = sqlite3_value_text(v);
  return t ? std::string(reinterpret_cast<const char*>(t), sqlite3_value_bytes(v)) : "";
}

// A function running with no session set reads dates month first.
std::string Formato(sqlite3_context* ctx) {
  Base* b = BaseDe(ctx);
  return b->sessao ? b->sessao->formatoData : "mdy";
}

// Checks the shape of the whole text before strtod, which alone would accept "12abc", "inf" or
// hexadecimal. Blank text counts as 0. With `soInteiro` a point or an exponent is refused, so
// "12.0" fails. `d` is written only on success.
bool LerNumeroTSQL(const std::string& texto, double& d, bool soInteiro) {
  std::string s = texto::Aparar(texto);
  if (s.empty()) {
    d = 0;
    return true;
  }
  size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  bool digito = false, ponto = false;
  for (; i < s.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(s[i]))) {
      digito = true;
    } else if (s[i] == '.' && !ponto && !soInteiro) {
      ponto = true;
    } else if ((s[i] == 'e' || s[i] == 'E') && digito && !soInteiro) {
      // An exponent needs a digit before the 'e' and at least one after its optional sign: "1e5"
      // and "1e-5" pass, "1e" and "e5" fail. The inner loop has then checked everything to the
      // end, so the outer one stops.
      size_t k = i + 1;
      if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
      if (k >= s.size()) return false;
      for (; k < s.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(s[k]))) return false;
      break;
    } else {
      return false;
    }
  }
  if (!digito) return false;
  d = std::strtod(s.c_str(), nullptr);
  return true;
}

// `tipo` sets both the strictness and the error: "int" refuses decimals and raises 245, while
// other names allow them and raise 8114. A NULL would read as 0, so callers test for it first.
double Numero(sqlite3_context* ctx, sqlite3_value* v, const char* tipo = "int") {
  int t = sqlite3_value_type(v);
  if (t == SQLITE_INTEGER) return static_cast<double>(sqlite3_value_int64(v));
  if (t == SQLITE_FLOAT) return sqlite3_value_double(v);
  std::string s = Txt(v);
  double d = 0;
  bool inteiro = std::strcmp(tipo, "int") == 0;
  if (!LerNumeroTSQL(s, d, inteiro)) {
    if (inteiro)
      Erro(ctx, 245,
           "Conversion failed when converting the varchar value '" + s + "' to data type int.");
    Erro(ctx, 8114, std::string("Error converting data type varchar to ") + tipo + ".");
  }
  return d;
}

// Whole numbers are read directly, since a double loses digits past 2^53. Floats are cut toward
// zero (2.9 gives 2, -2.9 gives -2), and a text must be a whole number because Numero runs here
// with its "int" default.
int64_t Inteiro(sqlite3_context* ctx, sqlite3_value* v) {
  if (sqlite3_value_type(v) == SQLITE_INTEGER) return sqlite3_value_int64(v);
  return static_cast<int64_t>(std::trunc(Numero(ctx, v)));
}

// A date argument: a serial, or a text read by the session's date order.
double Data(sqlite3_context* ctx, sqlite3_value* v) {
  int t = sqlite3_value_type(v);
  if (t == SQLITE_INTEGER || t == SQLITE_FLOAT) return sqlite3_value_double(v);
  try {
    // DataDeTexto reports a bad text by throwing ErroTSQL. It is raised again through Erro so that
    // its number and message reach erroPendente, where the batch runner looks.
    return DataDeTexto(Txt(v), Formato(ctx));
  } catch (const ErroTSQL& e) {
    Erro(ctx, e.numero, e.texto);
  }
}

void ResultadoTexto(sqlite3_context* ctx, const std::string& s) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes at once; `s` is often a temporary that dies when
  // the caller returns.
  sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

using Corpo = void (*)(sqlite3_context*, int, sqlite3_value**);

// Any NULL argument among the first `n` gives NULL.
bool AlgumNulo(int argc, sqlite3_value** argv, int n = 99) {
  // The default of 99 covers every argument. FRound passes 2, because its third argument may be
  // NULL without making the result NULL.
  for (int i = 0; i < argc && i < n; ++i)
    if (Nulo(argv[i])) return true;
  return false;
}

// ---- date parts ----------------------------------------------------------

std::string Parte(sqlite3_value* v) {
  // Reduces the abbreviations to the long names that ValorParte, FDateAdd and FDateDiff compare
  // with. Y is the day of the year and W the weekday, not year and week. An unknown name passes
  // through unchanged, so the caller can quote it in error 155.
  std::string p = Chave(Txt(v));
  static const std::pair<const char*, const char*> sinonimos[] = {
      {"YY", "YEAR"},    {"YYYY", "YEAR"}, {"QQ", "QUARTER"},   {"Q", "QUARTER"},
      {"MM", "MONTH"},   {"M", "MONTH"},   {"DY", "DAYOFYEAR"}, {"Y", "DAYOFYEAR"},
      {"DD", "DAY"},     {"D", "DAY"},     {"WK", "WEEK"},      {"WW", "WEEK"},
      {"DW", "WEEKDAY"}, {"W", "WEEKDAY"}, {"HH", "HOUR"},      {"MI", "MINUTE"},
      {"N", "MINUTE"},   {"SS", "SECOND"}, {"S", "SECOND"},     {"MS", "MILLISECOND"}};
  for (auto& s : sinonimos)
    if (p == s.first) return s.second;
  return p;
}

// `d` is built from the whole days alone; the time of day must be taken from `milis`.
struct Partes {
  regional::DataHora d;
  int64_t dias;   // whole days of the serial
  int64_t milis;  // milliseconds into the day
};

// Rounding to whole milliseconds first keeps a time stored as a slightly low binary fraction from
// showing as the unit before. Floor, not truncation, keeps `milis` between 0 and 86399999 for
// negative serials too: -0.25 gives day -1 and 64800000 ms, which is 18:00.
Partes Decompor(double serial) {
  double ms = std::round(serial * 86400000.0);
  Partes p;
  p.dias = static_cast<int64_t>(std::floor(ms / 86400000.0));
  p.milis = static_cast<int64_t>(ms - static_cast<double>(p.dias) * 86400000.0);
  p.d = regional::DataDeSerial(static_cast<double>(p.dias));
  return p;
}

// Serial 1 is a Sunday. Adding 7 before the second remainder keeps the result in 1 to 7 for
// serials below 1: serial 0 gives 7, a Saturday.
int DiaDaSemana(int64_t dias) {
  return static_cast<int>(((dias - 1) % 7 + 7) % 7) + 1;
}  // Sunday 1

// `parte` must be a long name as Parte returns it. FYear, FMonth and FDay pass theirs directly,
// and FDateName uses the number returned here to index its name tables.
int64_t ValorParte(sqlite3_context* ctx, const std::string& parte, double serial) {
  Partes p = Decompor(serial);
  regional::DataHora inicioAno;
  inicioAno.ano = p.d.ano;
  inicioAno.mes = 1;
  inicioAno.dia = 1;
  int64_t jan1 = static_cast<int64_t>(regional::SerialDeData(inicioAno));
  if (parte == "YEAR") return p.d.ano;
  // Months 1 to 3 give 0 in the whole division and so quarter 1; April gives 3 / 3 + 1 = 2.
  if (parte == "QUARTER") return (p.d.mes - 1) / 3 + 1;
  if (parte == "MONTH") return p.d.mes;
  if (parte == "DAYOFYEAR") return p.dias - jan1 + 1;
  if (parte == "DAY") return p.d.dia;
  // Weeks begin on Sunday and week 1 is the one holding January 1, however short. If January 1 is
  // a Saturday (7), it gives (0 + 6) / 7 + 1 = 1, and January 2 gives (1 + 6) / 7 + 1 = 2.
  if (parte == "WEEK") return (p.dias - jan1 + DiaDaSemana(jan1) - 1) / 7 + 1;
  if (parte == "WEEKDAY") return DiaDaSemana(p.dias);
  if (parte == "HOUR") return p.milis / 3600000;
  if (parte == "MINUTE") return p.milis / 60000 % 60;
  if (parte == "SECOND") return p.milis / 1000 % 60;
  if (parte == "MILLISECOND") return p.milis % 1000;
  Erro(ctx, 155, "'" + parte + "' is not a recognized datepart option.");
}

// The first index is the language chosen in FDateName: 0 English, 1 Portuguese. The second is the
// part's number less one, so in kDias Sunday must stay first to agree with DiaDaSemana.
const char* kMeses[2][12] = {{"January", "February", "March", "April", "May", "June", "July",
                              "August", "September", "October", "November", "December"},
                             {"Janeiro", "Fevereiro", "Março", "Abril", "Maio", "Junho", "Julho",
                              "Agosto", "Setembro", "Outubro", "Novembro", "Dezembro"}};
const char* kDias[2][7] = {
    {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
    {"Domingo", "Segunda-Feira", "Terça-Feira", "Quarta-Feira", "Quinta-Feira", "Sexta-Feira",
     "Sábado"}};

void FDatePart(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AlgumNulo(argc, argv)) return sqlite3_result_null(ctx);
  sqlite3_result_int64(ctx, ValorParte(ctx, Parte(argv[0]), Data(ctx, argv[1])));
}

void FDateName(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AlgumNulo(argc, argv)) return sqlite3_result_null(ctx);
  std::string parte = Parte(argv[0]);
  double serial = Data(ctx, argv[1]);
  Base* b = BaseDe(ctx);
  // Portuguese names need exactly this session language; another language, or no session, gives
  // English. Only months and weekdays have names, and the other parts come back as their digits in
  // text.
  int idioma = b->sessao && b->sessao->idioma == "Português (Brasil)" ? 1 : 0;
  int64_t v = ValorParte(ctx, parte, serial);
  if (parte == "MONTH") return ResultadoTexto(ctx, kMeses[idioma][v - 1]);
  if (parte == "WEEKDAY") return ResultadoTexto(ctx, kDias[idioma][v - 1]);
  ResultadoTexto(ctx, std::to_string(v));
}

// Counts in months since year 0, so the carry into the year falls out of the division: November
// 2023 plus 3 is 2023 * 12 + 10 + 3 = 24289, which is year 2024, remainder 1, February.
double SomarMeses(double serial, int64_t meses) {
  Partes p = Decompor(serial);
  int64_t total = p.d.ano * 12 + (p.d.mes - 1) + meses;
  regional::DataHora d = p.d;
  d.ano = static_cast<int>(total / 12);
  d.mes = static_cast<int>(total % 12) + 1;
  static const int dias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A day the target month lacks is pulled back to its last day: January 31 plus one month is
  // February 28, or 29 in a leap year.
  int max = dias[d.mes - 1];
  if (d.mes == 2 && ((d.ano % 4 == 0 && d.ano % 100 != 0) || d.ano % 400 == 0)) max = 29;
  if (d.dia > max) d.dia = max;
  // The time of day is cleared here and added back from `milis`, so it survives the change of
  // month and is not counted twice.
  d.hora = d.minuto = d.segundo = 0;
  return regional::SerialDeData(d) + static_cast<double>(p.milis) / 86400000.0;
}

void FDateAdd(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AlgumNulo(argc, argv)) return sqlite3_result_null(ctx);
  std::string parte = Parte(argv[0]);
  // The count is cut to a whole number, so adding 1.9 months adds 1.
  int64_t n = Inteiro(ctx, argv[1]);
  double s = Data(ctx, argv[2]);
  double r;
  // Years and quarters become months and go through SomarMeses, which respects month lengths. The
  // other parts are a plain sum, because a serial counts one per day: 6 hours add 6 / 24 = 0.25.
  if (parte == "YEAR")
    r = SomarMeses(s, n * 12);
  else if (parte == "QUARTER")
    r = SomarMeses(s, n * 3);
  else if (parte == "MONTH")
    r = SomarMeses(s, n);
  else if (parte == "DAY" || parte == "DAYOFYEAR" || parte == "WEEKDAY")
    r = s + n;
  else if (parte == "WEEK")
    r = s + 7.0 * n;
  else if (parte == "HOUR")
    r = s + n / 24.0;
  else if (parte == "MINUTE")
    r = s + n / 1440.0;
  else if (parte == "SECOND")
    r = s + n / 86400.0;
  else if (parte == "MILLISECOND")
    r = s + n / 86400000.0;
  else
    Erro(ctx, 155, "'" + parte + "' is not a recognized dateadd option.");
  sqlite3_result_double(ctx, r);
}

void FDateDiff(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AlgumNulo(argc, argv)) return sqlite3_result_null(ctx);
  std::string parte = Parte(argv[0]);
  // Counts the boundaries crossed between the two dates, not the time elapsed: December 31 to
  // January 1 is one year, one quarter, one month and one day. An end before the start gives a
  // negative count.
  Partes a = Decompor(Data(ctx, argv[1])), b = Decompor(Data(ctx, argv[2]));
  int64_t r;
  int64_t ta = a.dias * 86400000 + a.milis, tb = b.dias * 86400000 + b.milis;
  // Division that rounds down, so instants before serial 0 fall in the right unit: -1 ms belongs
  // to second -1, where plain division would give 0 and hide a boundary. For weeks, taking 1 from
  // the day first makes the quotient change on Sundays: serial 7 gives 0 and serial 8 gives 1.
  auto div = [](int64_t x, int64_t y) { return x >= 0 ? x / y : -((-x + y - 1) / y); };
  if (parte == "YEAR")
    r = b.d.ano - a.d.ano;
  else if (parte == "QUARTER")
    r = (b.d.ano * 4 + (b.d.mes - 1) / 3) - (a.d.ano * 4 + (a.d.mes - 1) / 3);
  else if (parte == "MONTH")
    r = (b.d.ano * 12 + b.d.mes) - (a.d.ano * 12 + a.d.mes);
  else if (parte == "DAY" || parte == "DAYOFYEAR" || parte == "WEEKDAY")
    r = b.dias - a.dias;
  else if (parte == "WEEK")
    r = div(b.dias - 1, 7) - div(a.dias - 1, 7);
  else if (parte == "HOUR")
    r = div(tb, 3600000) - div(ta, 3600000);
  else if (parte == "MINUTE")
    r = div(tb, 60000) - div(ta, 60000);
  else if (parte == "SECOND")
    r = div(tb, 1000) - div(ta, 1000);
  else if (parte == "MILLISECOND")
    r = tb - ta;
  else
    Erro(ctx, 155, "'" + parte + "' is not a recognized datediff option.");
  sqlite3_result_int64(ctx, r);
}

void FGetDate(sqlite3_context* ctx, int, sqlite3_value**) {
  sqlite3_result_double(ctx, regional::Agora());
}

// ---- conversions ---------------------------------------------------------

std::string TextoNumero(sqlite3_value* v, const std::string& origem) {
  // The value's guessed type decides its look. A money value stored as a whole number gets ".00";
  // other whole numbers are written as they are.
  if (sqlite3_value_type(v) == SQLITE_INTEGER) {
    if (origem == "money" || origem == "smallmoney")
      return std::to_string(sqlite3_value_int64(v)) + ".00";
    return std::to_string(sqlite3_value_int64(v));
  }
  double d = sqlite3_value_double(v);
  char b[64];
  // Money shows two decimals though it keeps four (12.3456 becomes "12.35"), a decimal shows its
  // own scale, and a float six significant digits. A value of unknown type gets up to 15 digits.
  std::optional<TipoTSQL> t = LerTipo(origem.empty() ? std::string("x") : origem);
  if (t && (t->base == "money" || t->base == "smallmoney")) {
    std::snprintf(b, sizeof b, "%.2f", d);
  } else if (t && (t->base == "decimal" || t->base == "numeric")) {
    std::snprintf(b, sizeof b, "%.*f", t->escala, d);
  } else if (t && (t->base == "float" || t->base == "real")) {
    std::snprintf(b, sizeof b, "%.6g", d);
  } else {
    std::snprintf(b, sizeof b, "%.15g", d);
  }
  return b;
}

// Tells Converter whether the type text states a length. The -2 only has to differ from the
// default passed in; it is not used as a size.
int32_t TamanhoDeclarado(const std::string& tipo, int32_t padrao) {
  return tipo.find('(') == std::string::npos ? padrao : -2;
}

// CONVERT and assignment: `destino` the type text, `origem` the guessed type of
// the value ("" unknown), `estilo` -1 for none. `atribuicao` raises 8152 on
// text that does not fit instead of cutting it.
void Converter(sqlite3_context* ctx, sqlite3_value* v, const std::string& destino,
               const std::string& origem, int estilo, bool atribuicao, const std::string& coluna) {
  if (Nulo(v)) return sqlite3_result_null(ctx);
  // The family of the target type picks the branch: text, date, whole number, then the other
  // numbers. A recognized type of no such family returns the value unchanged at the end.
  std::optional<TipoTSQL> alvo = LerTipo(destino);
  if (!alvo) Erro(ctx, 243, "Type " + destino + " is not a defined system type.");
  std::optional<TipoTSQL> de = origem.empty() ? std::nullopt : LerTipo(origem);
  int tv = sqlite3_value_type(v);
  if (alvo->EhTexto()) {
    std::string s;
    if (tv == SQLITE_TEXT || tv == SQLITE_BLOB)
      s = Txt(v);
    else if (de && de->EhData())
      s = TextoDeData(sqlite3_value_double(v), estilo < 0 ? 0 : estilo);
    else
      s = TextoNumero(v, origem);
    // CONVERT to a text type with no stated length cuts at 30 characters. An assignment keeps the
    // column type's own size, and text and ntext have no limit, marked by -1.
    int32_t max = alvo->tamanho;
    if (TamanhoDeclarado(destino, 30) == 30 && !atribuicao) max = 30;
    if (alvo->base == "ntext" || alvo->base == "text") max = -1;
    if (max >= 0 && texto::Tamanho(s) > max) {
      // An assignment forgives trailing blanks beyond the size but not other characters: for
      // varchar(3), 'abc  ' is stored as 'abc' and 'abcd' raises 8152. CONVERT cuts 'abcd' to
      // 'abc' without an error.
      if (atribuicao && texto::Tamanho(texto::ApararDireita(s)) > max)
        Erro(ctx, 8152, "String or binary data would be truncated.");
      s = texto::Esquerda(s, max);
    }
    return ResultadoTexto(ctx, s);
  }
  if (alvo->EhData()) {
    double serial;
    if (tv == SQLITE_TEXT) {
      std::string formato = Formato(ctx);
      // A style that fixes the order of day, month and year overrides the session's; other styles
      // leave the session's order in force.
      if (estilo == 101 || estilo == 1 || estilo == 110 || estilo == 10)
        formato = "mdy";
      else if (estilo == 103 || estilo == 3 || estilo == 104 || estilo == 105)
        formato = "dmy";
      else if (estilo == 111 || estilo == 112 || estilo == 120 || estilo == 121 || estilo == 23)
        formato = "ymd";
      try {
        serial = DataDeTexto(Txt(v), formato);
      } catch (const ErroTSQL& e) {
        Erro(ctx, e.numero, e.texto);
      }
    } else {
      serial = sqlite3_value_double(v);
      // January 1, 1900 is serial 2, hence the shift. Dates and numbers look alike in SQLite, so
      // only the guessed type tells them apart, and a value of unknown origin is taken to be a
      // serial already.
      if (de && de->EhNumero()) serial += 2;  // numbers count days from 1900-01-01
    }
    // A date drops its time by rounding down, which also holds for serials below 0. A
    // smalldatetime keeps whole minutes, of which a day has 1440.
    if (alvo->base == "date") serial = std::floor(serial);
    if (alvo->base == "smalldatetime") serial = std::round(serial * 1440.0) / 1440.0;
    return sqlite3_result_double(ctx, serial);
  }
  if (alvo->EhInteiro()) {
    double d;
    if (tv == SQLITE_TEXT) {
      std::string s = texto::Aparar(Txt(v));
      if (alvo->base == "bit" &&
          (texto::IguaisSemCaixa(s, "true") || texto::IguaisSemCaixa(s, "false")))
        return sqlite3_result_int(ctx, texto::IguaisSemCaixa(s, "true") ? 1 : 0);
      // A text must be a whole number here: '12.5' raises 245, while the number 12.5 is cut to 12
      // in the branch below.
      if (!LerNumeroTSQL(s, d, true))
        Erro(ctx, 245,
             "Conversion failed when converting the " +
                 std::string(de && de->base[0] == 'n' ? "nvarchar" : "varchar") + " value '" +
                 Txt(v) + "' to data type " + alvo->base + ".");
    } else {
      d = std::trunc(sqlite3_value_double(v));
      if (tv == SQLITE_INTEGER) d = static_cast<double>(sqlite3_value_int64(v));
    }
    if (alvo->base == "bit") return sqlite3_result_int(ctx, d != 0 ? 1 : 0);
    // The upper limit is exclusive, so smallint ends at 32767. The bound for bigint lies a little
    // below 2^63, which keeps the cast to int64_t further down in range. Only tinyint has no
    // negative values.
    double lim = alvo->base == "int" ? 2147483648.0 : alvo->base == "smallint" ? 32768.0 : 9.2e18;
    bool fora = alvo->base == "tinyint" ? (d < 0 || d > 255) : (d < -lim || d >= lim);
    if (fora && alvo->base == "int")
      Erro(ctx, 8115, "Arithmetic overflow error converting expression to data type int.");
    if (fora)
      Erro(ctx, 220,
           "Arithmetic overflow error for data type " + alvo->base +
               ", value = " + TextoNumero(v, "") + ".");
    // A whole number is returned from its original 64 bits. `d` served only the range check, and a
    // double would change large values.
    if (tv == SQLITE_INTEGER) return sqlite3_result_int64(ctx, sqlite3_value_int64(v));
    return sqlite3_result_int64(ctx, static_cast<int64_t>(d));
  }
  if (alvo->EhNumero()) {
    double d;
    if (tv == SQLITE_TEXT) {
      std::string s = texto::Aparar(Txt(v));
      if (!s.empty() && s[0] == '$') s = s.substr(1);
      // Only the shape of the text is checked here; for money and decimal its digits are read
      // again below. The target type picks the error: 235 for the money types, 8114 for the rest.
      if (!LerNumeroTSQL(s, d, false)) {
        if (alvo->base == "money" || alvo->base == "smallmoney")
          Erro(ctx, 235,
               "Cannot convert a char value to money. The char value has incorrect syntax.");
        Erro(ctx, 8114,
             "Error converting data type varchar to " +
                 std::string(alvo->base == "real"    ? "real"
                             : alvo->base == "float" ? "float"
                                                     : "numeric") +
                 ".");
      }
    } else {
      d = sqlite3_value_double(v);
    }
    if (alvo->base == "money" || alvo->base == "smallmoney" || alvo->base == "decimal" ||
        alvo->base == "numeric") {
      // Rounded and range-checked on the number's decimal digits (the text
      // as written, or the double's shortest text), never on d * 10^s, whose
      // binary error turns 2.675 into 2.67 and misses the ends of money.
      std::optional<Decimal> exato;
      if (tv == SQLITE_TEXT) {
        std::string s = texto::Aparar(Txt(v));
        if (!s.empty() && s[0] == '$') s = s.substr(1);
        exato = Decimal::DeTexto(s);
      } else if (tv == SQLITE_INTEGER) {
        exato = Decimal{sqlite3_value_int64(v), 0};
      }
      // Floats arrive here, and so do the texts DeTexto refuses though LerNumeroTSQL took them: a
      // blank one, which counts as 0, and one past 38 digits.
      if (!exato) exato = Decimal::DeDuplo(d);
      const bool moeda = alvo->base == "money" || alvo->base == "smallmoney";
      // Rounding comes before the range checks, so a value can be pushed out of range by it:
      // 999.996 as decimal(5,2) becomes 1000.00, whose four whole digits exceed the three allowed,
      // and raises 8115.
      std::optional<Decimal> r = exato ? exato->NaEscala(moeda ? 4 : alvo->escala) : std::nullopt;
      if (moeda) {
        // money is a 64-bit count of ten-thousandths; smallmoney 32 bits.
        const __int128 limite = alvo->base == "money" ? (static_cast<__int128>(1) << 63)
                                                      : (static_cast<__int128>(1) << 31);
        // The limits are in ten-thousandths and the upper one is exclusive, so money ends at
        // 922337203685477.5807.
        if (!r || r->unidades < -limite || r->unidades >= limite)
          Erro(ctx, 8115,
               "Arithmetic overflow error converting expression to data type " + alvo->base + ".");
      } else if (!r || r->DigitosInteiros() > alvo->precisao - alvo->escala) {
        Erro(ctx, 8115,
             "Arithmetic overflow error converting " +
                 std::string(tv == SQLITE_TEXT && !(de && de->EhNumero()) ? "varchar" : "numeric") +
                 " to data type numeric.");
      }
      // A value a double holds exactly stays a number; one it cannot hold
      // (more than 15 digits) is kept as its text, which the wire sends exactly.
      d = r->Duplo();
      // Tests whether the double still stands for the same digits by reading it back at the same
      // scale. 922337203685477.5807 comes back as 922337203685477.6000, so that value is returned
      // as text.
      std::optional<Decimal> volta = Decimal::DeDuplo(d);
      volta = volta ? volta->NaEscala(r->escala) : std::nullopt;
      if (!volta || volta->unidades != r->unidades) {
        const std::string t = r->Texto();
        return sqlite3_result_text(ctx, t.c_str(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
      }
    }
    // Passing through a float drops the digits a real cannot hold; SQLite still stores the result
    // as a double.
    if (alvo->base == "real") d = static_cast<float>(d);
    return sqlite3_result_double(ctx, d);
  }
  (void)coluna;
  sqlite3_result_value(ctx, v);
}

// Takes the type, the value, then optionally the style and the value's guessed type. A missing or
// NULL style becomes -1, which leaves dates to the session's order and to text style 0.
void FConvert(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  int estilo = argc > 2 && !Nulo(argv[2]) ? static_cast<int>(sqlite3_value_int64(argv[2])) : -1;
  Converter(ctx, argv[1], Txt(argv[0]), argc > 3 ? Txt(argv[3]) : "", estilo, false, "");
}

// Takes the value, the column's type, the column's name and the value's guessed type, in another
// order than FConvert. It runs Converter in assignment mode, where text that is too long is an
// error.
void FAtrib(sqlite3_context* ctx, int, sqlite3_value** argv) {
  Converter(ctx, argv[0], Txt(argv[1]), Txt(argv[3]), -1, true, Txt(argv[2]));
}

// a / b and a % b. SQL Server 8134: a zero divisor is an error, never NULL.
// Whole numbers divide as whole numbers, truncated toward zero.
void Dividir(sqlite3_context* ctx, sqlite3_value** argv, bool resto) {
  // NULL is tested before the divisor, so NULL / 0 is NULL and not error 8134.
  if (Nulo(argv[0]) || Nulo(argv[1])) return sqlite3_result_null(ctx);
  const bool inteiros = sqlite3_value_type(argv[0]) == SQLITE_INTEGER &&
                        sqlite3_value_type(argv[1]) == SQLITE_INTEGER;
  // A text divisor is turned into a number first, so '0' raises the same error as 0.
  const double y = sqlite3_value_type(argv[1]) == SQLITE_TEXT ? Numero(ctx, argv[1], "float")
                                                              : sqlite3_value_double(argv[1]);
  if (y == 0) Erro(ctx, 8134, "Divide by zero error encountered.");
  if (inteiros) {
    const int64_t a = sqlite3_value_int64(argv[0]), b = sqlite3_value_int64(argv[1]);
    if (b == -1) return sqlite3_result_int64(ctx, resto ? 0 : -a);
    // C++ cuts toward zero as well: -7 / 2 is -3 and -7 % 2 is -1. The fmod below likewise gives
    // the remainder the sign of the dividend.
    return sqlite3_result_int64(ctx, resto ? a % b : a / b);
  }
  const double x = sqlite3_value_type(argv[0]) == SQLITE_TEXT ? Numero(ctx, argv[0], "float")
                                                              : sqlite3_value_double(argv[0]);
  sqlite3_result_double(ctx, resto ? std::fmod(x, y) : x / y);
}
void FDividir(sqlite3_context* ctx, int, sqlite3_value** argv) { Dividir(ctx, argv, false); }
void FResto(sqlite3_context* ctx, int, sqlite3_value** argv) { Dividir(ctx, argv, true); }

// DATALENGTH(x): the bytes the value takes as its type stores it: two a
// character for Unicode texts, one for the others (the server's code page
// holds the catalogue's letters in one byte), the fixed size of a number or
// date type.
void FDataLength(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (Nulo(argv[0])) return sqlite3_result_null(ctx);
  const std::string tipo = Txt(argv[1]);
  std::optional<TipoTSQL> t = tipo.empty() ? std::nullopt : LerTipo(tipo);
  const int tv = sqlite3_value_type(argv[0]);
  // A blob's size is its byte count, whatever type was guessed for it.
  if (tv == SQLITE_BLOB) return sqlite3_result_int64(ctx, sqlite3_value_bytes(argv[0]));
  if (!t || t->EhTexto() || tv == SQLITE_TEXT) {
    const std::string s = Txt(argv[0]);
    int64_t unidades = 0;
    // Counts UTF-16 units: a character past U+FFFF takes two. N'São' has 3 units and so 6 bytes,
    // though its UTF-8 form has 4. A value of unknown type is measured as Unicode.
    for (const char32_t c : Decodificar(s)) unidades += c > 0xFFFF ? 2 : 1;
    const bool unicode = !t || t->base[0] == 'n';
    return sqlite3_result_int64(ctx, unicode ? 2 * unidades : texto::Tamanho(s));
  }
  const std::string& b = t->base;
  // The starting 8 stands for the types not named below, such as bigint, float, money and
  // datetime. A decimal's size grows with its precision: decimal(18,2) takes 9 bytes.
  int64_t n = 8;
  if (b == "int" || b == "real" || b == "smallmoney" || b == "smalldatetime") n = 4;
  if (b == "smallint") n = 2;
  if (b == "tinyint" || b == "bit") n = 1;
  if (b == "date") n = 3;
  if (b == "decimal" || b == "numeric")
    n = t->precisao <= 9 ? 5 : t->precisao <= 19 ? 9 : t->precisao <= 28 ? 13 : 17;
  sqlite3_result_int64(ctx, n);
}

// Turns a text into a serial by the session's date order; a value that is already a serial passes
// unchanged.
void FData(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (Nulo(argv[0])) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, Data(ctx, argv[0]));
}

// a + b: text joined to text; otherwise numbers added, a text turned into the
// other operand's number type.
void FMais(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (Nulo(argv[0]) || Nulo(argv[1])) return sqlite3_result_null(ctx);
  int ta = sqlite3_value_type(argv[0]), tb = sqlite3_value_type(argv[1]);
  if (ta == SQLITE_TEXT && tb == SQLITE_TEXT)
    return ResultadoTexto(ctx, Txt(argv[0]) + Txt(argv[1]));
  // The other operand decides how a text is read: beside a whole number it must be whole, so '5' +
  // 1 is 6 and '5.5' + 1 raises 245, while '5.5' + 1.5 is 7.
  auto lado = [&](sqlite3_value* v, int outro) -> double {
    if (sqlite3_value_type(v) != SQLITE_TEXT) return sqlite3_value_double(v);
    return Numero(ctx, v, outro == SQLITE_INTEGER ? "int" : "float");
  };
  // Two texts have already returned, so at least one side is a whole number here and the sum stays
  // whole. A float on either side leads to the double sum below.
  if ((ta == SQLITE_INTEGER || ta == SQLITE_TEXT) && (tb == SQLITE_INTEGER || tb == SQLITE_TEXT)) {
    int64_t x = ta == SQLITE_INTEGER ? sqlite3_value_int64(argv[0])
                                     : static_cast<int64_t>(lado(argv[0], tb));
    int64_t y = tb == SQLITE_INTEGER ? sqlite3_value_int64(argv[1])
                                     : static_cast<int64_t>(lado(argv[1], ta));
    return sqlite3_result_int64(ctx, x + y);
  }
  sqlite3_result_double(ctx, lado(argv[0], tb) + lado(argv[1], ta));
}

// a = b with SQL Server's conversions: a text against a number is read as a
// number; texts compare without regard to case or trailing blanks.
void FIgual(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // A NULL operand answers 0, whereas FComparar answers NULL.
  if (Nulo(argv[0]) || Nulo(argv[1])) return sqlite3_result_int(ctx, 0);
  int ta = sqlite3_value_type(argv[0]), tb = sqlite3_value_type(argv[1]);
  if (ta == SQLITE_TEXT && tb == SQLITE_TEXT) {
    std::string a = Txt(argv[0]), b = Txt(argv[1]);
    // Uses the function registered as the TSQL collation, so equality here agrees with comparisons
    // and sorting under that collation.
    return sqlite3_result_int(ctx, Collation(nullptr, static_cast<int>(a.size()), a.data(),
                                             static_cast<int>(b.size()), b.data()) == 0);
  }
  double x = ta == SQLITE_TEXT ? Numero(ctx, argv[0], tb == SQLITE_INTEGER ? "int" : "float")
                               : sqlite3_value_double(argv[0]);
  double y = tb == SQLITE_TEXT ? Numero(ctx, argv[1], ta == SQLITE_INTEGER ? "int" : "float")
                               : sqlite3_value_double(argv[1]);
  sqlite3_result_int(ctx, x == y);
}

// a op b for a text against a number: the text is read as a number.
void FComparar(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // The operator is the middle argument, so the operands are 0 and 2. If both operands are texts,
  // both are read as floats.
  if (Nulo(argv[0]) || Nulo(argv[2])) return sqlite3_result_null(ctx);
  int ta = sqlite3_value_type(argv[0]), tb = sqlite3_value_type(argv[2]);
  double x = ta == SQLITE_TEXT ? Numero(ctx, argv[0], tb == SQLITE_INTEGER ? "int" : "float")
                               : sqlite3_value_double(argv[0]);
  double y = tb == SQLITE_TEXT ? Numero(ctx, argv[2], ta == SQLITE_INTEGER ? "int" : "float")
                               : sqlite3_value_double(argv[2]);
  std::string op = Txt(argv[1]);
  // The last branch takes ">=" and also any operator not listed, so a new operator needs its own
  // line.
  bool r = op == "="                    ? x == y
           : (op == "<>" || op == "!=") ? x != y
           : op == "<"                  ? x < y
           : op == ">"                  ? x > y
           : op == "<="                 ? x <= y
                                        : x >= y;
  sqlite3_result_int(ctx, r ? 1 : 0);
}

void FBitNot(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (Nulo(argv[0])) return sqlite3_result_null(ctx);
  int64_t v = Inteiro(ctx, argv[0]);
  // The column type is not known here, so 0 and 1 are treated as bits and swapped; other values
  // get the full complement, 5 giving -6.
  sqlite3_result_int64(ctx, v == 0 ? 1 : v == 1 ? 0 : ~v);
}

// ---- text ----------------------------------------------------------------

void FCharIndex(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AlgumNulo(argc, argv)) return sqlite3_result_null(ctx);
  // Both texts are folded for a search without regard to case, and the position counts characters,
  // not UTF-8 bytes. It starts at 1, with 0 for not found; a start below 1 is taken as 1, and an
  // empty search text gives 0.
  std::u32string p = Dobrado(Txt(argv[0])), s = Dobrado(Txt(argv[1]));
  int64_t inicio = argc > 2 ? Inteiro(ctx, argv[2]) : 1;
  if (inicio < 1) inicio = 1;
  if (p.empty()) return sqlite3_result_int(ctx, 0);
  size_t f =
      static_cast<size_t>(inicio - 1) <= s.size() ? s.find(p, inicio - 1) : std::u32string::npos;
  sqlite3_result_int64(ctx, f == std::u32string::npos ? 0 : static_cast<int64_t>(f) + 1);
}

void FPatIndex(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AlgumNulo(argc, argv)) return sqlite3_result_null(ctx);
  std::u32string p = Dobrado(Txt(argv[0])), s = Dobrado(Txt(argv[1]));
  // Without a leading % the pattern must match at the first character.
  bool flutua = !p.empty() && p[0] == '%';
  // The leading % is removed and replaced by moving the start, because the start of the match is
  // the answer. Casar must still reach the end of the text: '%b%' on 'abc' gives 2, while '%b'
  // gives 0.
  std::u32string corpo = flutua ? p.substr(1) : p;
  for (size_t i = 0; i <= s.size() && (flutua || i == 0); ++i)
    if (Casar(corpo, 0, s.substr(i), 0, 0))
      return sqlite3_result_int64(ctx, static_cast<int64_t>(i) + 1);
  sqlite3_result_int(ctx, 0);
}

void FSubstring(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AlgumNulo(argc, argv)) return sqlite3_result_null(ctx);
  std::u32string s = Decodificar(Txt(argv[0]));
  int64_t inicio = Inteiro(ctx, argv[1]), n = Inteiro(ctx, argv[2]);
  if (n < 0) Erro(ctx, 537, "Invalid length parameter passed to the LEFT or SUBSTRING function.");
  // The end is worked out from the start as given, so a start below 1 uses up part of the length:
  // SUBSTRING('abcdef', 0, 3) ends at 2 and returns 'ab'. An end past the text is pulled back, and
  // an empty span gives empty text.
  int64_t primeiro = inicio < 1 ? 1 : inicio, ultimo = inicio + n - 1;
  if (ultimo > static_cast<int64_t>(s.size())) ultimo = static_cast<int64_t>(s.size());
  if (ultimo < primeiro) return ResultadoTexto(ctx, "");
  ResultadoTexto(ctx, Codificar(s.substr(primeiro - 1, ultimo - primeiro + 1)));
}

void FLeft(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AlgumNulo(argc, argv)) return sqlite3_result_null(ctx);
  int64_t n = Inteiro(ctx, argv[1]);
  if (n < 0) Erro(ctx, 536, "Invalid length parameter passed to the left function.");
  ResultadoTexto(ctx, texto::Esquerda(Txt(argv[0]), n));
}

void FRight(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AlgumNulo(argc, argv)) return sqlite3_result_null(ctx);
  int64_t n = Inteiro(ctx, argv[1]);
  if (n < 0) Erro(ctx, 536, "Invalid length parameter passed to the right function.");
  ResultadoTexto(ctx, texto::Direita(Txt(argv[0]), n));
}

void FLen(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (Nulo(argv[0])) return sqlite3_result_null(ctx);
  // Trailing blanks are left out of the count, unlike in FDataLength.
  sqlite3_result_int64(ctx, texto::Tamanho(texto::ApararDireita(Txt(argv[0]))));
}

void FLTrim(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (Nulo(argv[0])) return sqlite3_result_null(ctx);
  ResultadoTexto(ctx, texto::ApararEsquerda(Txt(argv[0])));
}

void FRTrim(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (Nulo(argv[0])) return sqlite3_result_null(ctx);
  ResultadoTexto(ctx, texto::ApararDireita(Txt(argv[0])));
}

void FUpper(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (Nulo(argv[0])) return sqlite3_result_null(ctx);
  ResultadoTexto(ctx, texto::Maiusculas(Txt(argv[0])));
}

void FLower(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (Nulo(argv[0])) return sqlite3_result_null(ctx);
  ResultadoTexto(ctx, texto::Minusculas(Txt(argv[0])));
}

void FAscii(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (Nulo(argv[0])) return sqlite3_result_null(ctx);
  // The code is that of the Windows-1252 byte, so 'ç' gives 231 and not 195, its first byte in
  // UTF-8. An empty text has no first character and gives NULL.
  std::string s = texto::ParaWindows1252(Txt(argv[0]));
  if (s.empty()) return sqlite3_result_null(ctx);
  sqlite3_result_int(ctx, static_cast<unsigned char>(s[0]));
}

void FChar(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (Nulo(argv[0])) return sqlite3_result_null(ctx);
  int64_t c = Inteiro(ctx, argv[0]);
  if (c < 0 || c > 255) return sqlite3_result_null(ctx);
  // The inverse of FAscii: the number is a Windows-1252 byte, which must become UTF-8 before
  // SQLite gets it. Numbers outside 0 to 255 have no character and give NULL.
  ResultadoTexto(ctx, texto::DeWindows1252(std::string(1, static_cast<char>(c))));
}

void FStr(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AlgumNulo(argc, argv)) return sqlite3_result_null(ctx);
  double d = Numero(ctx, argv[0], "float");
  // The width defaults to 10 and the decimals to none. The result is padded on the left to exactly
  // the width, and no more than 16 decimals are written.
  int64_t largura = argc > 1 ? Inteiro(ctx, argv[1]) : 10;
  int64_t casas = argc > 2 ? Inteiro(ctx, argv[2]) : 0;
  if (largura <= 0) return sqlite3_result_null(ctx);
  if (casas < 0) return sqlite3_result_null(ctx);
  if (casas > 16) casas = 16;
  char b[128];
  std::snprintf(b, sizeof b, "%.*f", static_cast<int>(casas), d);
  std::string s = b;
  if (static_cast<int64_t>(s.size()) > largura) {
    // Fewer decimals when the integer part fits.
    size_t ponto = s.find('.');
    // STR(123.456, 5, 2) first gives "123.46", six characters; the whole part takes three and the
    // point one, so one decimal is left and the result is "123.5". If the whole part alone is too
    // wide, as in STR(1234, 3), the field is filled with asterisks.
    std::string inteira = ponto == std::string::npos ? s : s.substr(0, ponto);
    if (static_cast<int64_t>(inteira.size()) > largura)
      return ResultadoTexto(ctx, std::string(largura, '*'));
    int resto = static_cast<int>(largura - inteira.size() - 1);
    std::snprintf(b, sizeof b, "%.*f", resto < 0 ? 0 : resto, d);
    s = b;
    // Rounding to fewer decimals can add a whole digit. This keeps the text within the width,
    // without which the unsigned subtraction below would wrap to a huge padding.
    if (static_cast<int64_t>(s.size()) > largura) s = inteira;
  }
  ResultadoTexto(ctx, std::string(largura - s.size(), ' ') + s);
}

void FIsNumeric(sqlite3_context* ctx, int, sqlite3_value** argv) {
  int t = sqlite3_value_type(argv[0]);
  if (t == SQLITE_NULL) return sqlite3_result_int(ctx, 0);
  if (t == SQLITE_INTEGER || t == SQLITE_FLOAT) return sqlite3_result_int(ctx, 1);
  std::string s = texto::Aparar(Txt(argv[0]));
  // A sign, a point or a dollar sign alone counts as numeric, though LerNumeroTSQL would refuse it
  // for lack of a digit.
  if (s == "+" || s == "-" || s == "." || s == "$") return sqlite3_result_int(ctx, 1);
  if (!s.empty() && s[0] == '$') s = s.substr(1);
  // Commas are dropped wherever they stand, so '1,2,3' is numeric as well as '1,234'.
  std::string semVirgulas;
  for (char c : s)
    if (c != ',') semVirgulas += c;
  double d;
  // The test for emptiness is needed because LerNumeroTSQL reads blank text as 0, and blank text
  // is not numeric here.
  sqlite3_result_int(ctx, !semVirgulas.empty() && LerNumeroTSQL(semVirgulas, d, false) ? 1 : 0);
}

void FIsDate(sqlite3_context* ctx, int, sqlite3_value** argv) {
  int t = sqlite3_value_type(argv[0]);
  if (t == SQLITE_NULL) return sqlite3_result_int(ctx, 0);
  if (t == SQLITE_FLOAT || t == SQLITE_INTEGER) return sqlite3_result_int(ctx, 0);
  std::string s = Txt(argv[0]);
  // The answer follows the session's date order, so the same text can change its answer after a
  // SET LANGUAGE. Blank text is ruled out before the parser sees it.
  sqlite3_result_int(ctx, !texto::Aparar(s).empty() && LerDataTSQL(s, Formato(ctx)) ? 1 : 0);
}

void FReplace(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AlgumNulo(argc, argv)) return sqlite3_result_null(ctx);
  std::u32string s = Decodificar(Txt(argv[0])), de = Decodificar(Txt(argv[1])),
                 para = Decodificar(Txt(argv[2]));
  // An empty search text would match at every position without moving forward, and the loop below
  // would never end.
  if (de.empty()) return ResultadoTexto(ctx, Txt(argv[0]));
  // The search runs on folded copies while the output is taken from `s`, so text outside the
  // matches keeps its case. One index serves both because folding changes no lengths.
  std::u32string ds = s, dd = de;
  for (char32_t& c : ds) c = Dobrar(c);
  for (char32_t& c : dd) c = Dobrar(c);
  std::u32string r;
  size_t i = 0;
  while (i < s.size()) {
    if (ds.compare(i, dd.size(), dd) == 0) {
      // Continues after the match in the source, so the replacement is never searched again and
      // matches do not overlap.
      r += para;
      i += dd.size();
    } else {
      r += s[i++];
    }
  }
  ResultadoTexto(ctx, Codificar(r));
}

void FReplicate(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AlgumNulo(argc, argv)) return sqlite3_result_null(ctx);
  int64_t n = Inteiro(ctx, argv[1]);
  if (n < 0) return sqlite3_result_null(ctx);
  std::string s = Txt(argv[0]), r;
  // The limit is tested in bytes before each copy, and a copy is then added whole.
  for (int64_t i = 0; i < n && r.size() < 8000; ++i) r += s;
  ResultadoTexto(ctx, r);
}

void FSpace(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (Nulo(argv[0])) return sqlite3_result_null(ctx);
  int64_t n = Inteiro(ctx, argv[0]);
  if (n < 0) return sqlite3_result_null(ctx);
  // The count is cut to 8000 before the string is built, so a huge argument allocates no more than
  // that.
  ResultadoTexto(ctx, std::string(static_cast<size_t>(n > 8000 ? 8000 : n), ' '));
}

void FYear(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (Nulo(argv[0])) return sqlite3_result_null(ctx);
  sqlite3_result_int64(ctx, ValorParte(ctx, "YEAR", Data(ctx, argv[0])));
}
void FMonth(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (Nulo(argv[0])) return sqlite3_result_null(ctx);
  sqlite3_result_int64(ctx, ValorParte(ctx, "MONTH", Data(ctx, argv[0])));
}
void FDay(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (Nulo(argv[0])) return sqlite3_result_null(ctx);
  sqlite3_result_int64(ctx, ValorParte(ctx, "DAY", Data(ctx, argv[0])));
}

void FRound(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AlgumNulo(argc, argv, 2)) return sqlite3_result_null(ctx);
  double d = Numero(ctx, argv[0], "float");
  int64_t casas = Inteiro(ctx, argv[1]);
  // A third argument other than 0 cuts instead of rounding; NULL or a missing one rounds.
  bool truncar = argc > 2 && !Nulo(argv[2]) && Inteiro(ctx, argv[2]) != 0;
  // A negative count rounds to the left of the point: ROUND(1234, -2) scales to 12.34, rounds to
  // 12 and scales back to 1200.
  double f = std::pow(10.0, static_cast<double>(casas));
  double r = truncar ? std::trunc(d * f) / f : std::round(d * f) / f;
  // A whole number stays whole, so the result still divides and prints as one.
  if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER)
    return sqlite3_result_int64(ctx, static_cast<int64_t>(r));
  sqlite3_result_double(ctx, r);
}

void FFloor(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (Nulo(argv[0])) return sqlite3_result_null(ctx);
  // A whole number is its own floor; returning it as it came keeps its type and all 64 bits.
  // FCeiling does the same.
  if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER) return sqlite3_result_value(ctx, argv[0]);
  sqlite3_result_double(ctx, std::floor(Numero(ctx, argv[0], "float")));
}

void FCeiling(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (Nulo(argv[0])) return sqlite3_result_null(ctx);
  if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER) return sqlite3_result_value(ctx, argv[0]);
  sqlite3_result_double(ctx, std::ceil(Numero(ctx, argv[0], "float")));
}

void FLike(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  // SQLite calls like(pattern, text[, escape]).
  if (AlgumNulo(argc, argv)) return sqlite3_result_null(ctx);
  char32_t escape = 0;
  if (argc > 2) {
    std::u32string e = Decodificar(Txt(argv[2]));
    // The escape is folded because the pattern is folded too: with ESCAPE 'x' the pattern holds
    // 'X', and an unfolded escape would never be found.
    if (!e.empty()) escape = Dobrar(e[0]);
  }
  sqlite3_result_int(ctx,
                     Casar(Dobrado(Txt(argv[0])), 0, Dobrado(Txt(argv[1])), 0, escape) ? 1 : 0);
}

void FIdentidade(sqlite3_context* ctx, int, sqlite3_value** argv) {
  Base* b = BaseDe(ctx);
  TabelaTSQL* t = b->Tabela(Txt(argv[0]));
  if (!t || !t->Identidade()) return sqlite3_result_null(ctx);
  const ColunaTSQL* c = t->Identidade();
  // The first row takes the seed itself and later ones add the increment: seed 10 with increment 5
  // gives 10, 15, 20. The flag is needed because the current value alone does not tell whether it
  // has been used.
  t->identidadeAtual = t->identidadeUsada ? t->identidadeAtual + c->incremento : c->semente;
  t->identidadeUsada = true;
  // Records the value in the session as well as in the table, so the last identity generated there
  // can be read without knowing the table.
  if (b->sessao) b->sessao->identidade = t->identidadeAtual;
  sqlite3_result_int64(ctx, t->identidadeAtual);
}

// SUM of money and decimal: added on the values' decimal digits, so that
// many values sum to the ten-thousandth; a double only past 38 digits.
struct Soma {
  // The exact sum so far, as units at `escala`; it is no longer updated once `aproximada` is set,
  // and `duplo` is then the result.
  __int128 unidades;
  int escala;
  bool algum, aproximada;
  double duplo;
};

// An empty result means the value is not a number's text or needs more than 38 digits. A NULL
// would read as 0, so callers test for it first.
std::optional<Decimal> DecimalDe(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      return Decimal{sqlite3_value_int64(v), 0};
    case SQLITE_TEXT:
    case SQLITE_BLOB:
      return Decimal::DeTexto(texto::Aparar(Txt(v)));
    default:
      return Decimal::DeDuplo(sqlite3_value_double(v));
  }
}

// SQLite's aggregate memory is aligned to 8 bytes, not to the 16 an
// __int128 needs: the state is copied in and out.
void SomaPasso(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (Nulo(argv[0])) return;
  // SQLite fills this memory with zeros on the first call of a group, so a Soma of all zeros must
  // remain a valid empty sum.
  void* mem = sqlite3_aggregate_context(ctx, sizeof(Soma));
  if (!mem) return sqlite3_result_error_nomem(ctx);
  Soma s;
  std::memcpy(&s, mem, sizeof s);
  s.algum = true;
  // The double sum runs from the first row, even while the exact one holds, because a later
  // fallback cannot return to the rows already passed.
  s.duplo += sqlite3_value_double(argv[0]);
  if (!s.aproximada) {
    std::optional<Decimal> x = DecimalDe(argv[0]);
    // Both sides go to the larger scale before the sum: 1.5 and 0.25 become 150 and 25 at scale 2,
    // giving 175. The running scale therefore never shrinks.
    const int escala = x ? std::max(x->escala, s.escala) : 0;
    std::optional<Decimal> a = x ? x->NaEscala(escala) : std::nullopt;
    std::optional<Decimal> t = Decimal{s.unidades, s.escala}.NaEscala(escala);
    std::optional<Decimal> r;
    __int128 soma;
    // The last NaEscala changes no digits; it rejects a sum of 39 digits, which can still fit in
    // 128 bits.
    if (a && t && !__builtin_add_overflow(a->unidades, t->unidades, &soma))
      r = Decimal{soma, escala}.NaEscala(escala);
    if (r) {
      s.unidades = r->unidades;
      s.escala = escala;
    } else {
      // Stays set for the rest of the group, since the exact sum now lacks this row.
      s.aproximada = true;
    }
  }
  std::memcpy(mem, &s, sizeof s);
}

void SomaFim(sqlite3_context* ctx) {
  // A size of 0 asks for the memory without creating it. None exists when the group had no rows or
  // only NULLs, because SomaPasso returns before allocating, and the sum is then NULL.
  void* mem = sqlite3_aggregate_context(ctx, 0);
  if (!mem) return sqlite3_result_null(ctx);
  Soma s;
  std::memcpy(&s, mem, sizeof s);
  if (!s.algum) return sqlite3_result_null(ctx);
  if (s.aproximada) return sqlite3_result_double(ctx, s.duplo);
  const Decimal r{s.unidades, s.escala};
  const double d = r.Duplo();
  // The same round trip as in ResultadoExato: the double is used only if reading it back gives the
  // same units.
  std::optional<Decimal> volta = Decimal::DeDuplo(d);
  volta = volta ? volta->NaEscala(r.escala) : std::nullopt;
  if (volta && volta->unidades == r.unidades) return sqlite3_result_double(ctx, d);
  const std::string t = r.Texto();
  sqlite3_result_text(ctx, t.c_str(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
}

// A money or decimal result as the server keeps it: a double when one holds
// it exactly, otherwise its exact text.
void ResultadoExato(sqlite3_context* ctx, const Decimal& r) {
  const double d = r.Duplo();
  // 0.30 is 30 at scale 2; its double reads back as "0.3", which at scale 2 is 30 again, so the
  // double is kept.
  std::optional<Decimal> volta = Decimal::DeDuplo(d);
  volta = volta ? volta->NaEscala(r.escala) : std::nullopt;
  if (volta && volta->unidades == r.unidades) return sqlite3_result_double(ctx, d);
  const std::string t = r.Texto();
  sqlite3_result_text(ctx, t.c_str(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
}

// `n` may not pass 38, since 10^39 does not fit in 128 bits; OperarExato checks that first. Zero
// or less gives 1.
__int128 Dez(int n) {
  __int128 r = 1;
  while (n-- > 0) r *= 10;
  return r;
}

// a op b on the operands' decimal digits; nothing when 128 bits do not hold
// a step (the caller then goes through a double). `escala` is the result's.
std::optional<Decimal> OperarExato(char op, Decimal a, Decimal b, int escala) {
  __int128 r;
  if (op == '+' || op == '-') {
    // Sums are made at the larger of the two scales, where no digit is lost, and rounded once to
    // the result's scale.
    const int e = std::max(a.escala, b.escala);
    std::optional<Decimal> x = a.NaEscala(e), y = b.NaEscala(e);
    if (!x || !y) return std::nullopt;
    if (op == '+' ? __builtin_add_overflow(x->unidades, y->unidades, &r)
                  : __builtin_sub_overflow(x->unidades, y->unidades, &r))
      return std::nullopt;
    return Decimal{r, e}.NaEscala(escala);
  }
  if (op == '*') {
    // The scales add up in a product: 1.25 * 0.5 is 125 * 5 = 625 at scale 3, or 0.625.
    if (__builtin_mul_overflow(a.unidades, b.unidades, &r)) return std::nullopt;
    return Decimal{r, a.escala + b.escala}.NaEscala(escala);
  }
  // a / b to one digit past the result's scale, truncated, then rounded half
  // away from zero on that digit.
  int k = escala + 1 + b.escala - a.escala;
  // `k` is the shift that gives the quotient its extra digit. For 2 / 3 at scale 4, k is 5, and
  // 200000 / 3 is 66666 at scale 5, which rounds to 0.6667.
  __int128 n = a.unidades, m = b.unidades;
  if (k > 38 || k < -38) return std::nullopt;
  // A negative shift multiplies the divisor instead, so that both sides stay whole numbers.
  if (k >= 0 ? __builtin_mul_overflow(n, Dez(k), &n) : __builtin_mul_overflow(m, Dez(-k), &m))
    return std::nullopt;
  // One extra digit is enough, because rounding half away from zero looks only at the first digit
  // dropped. The divisor cannot be zero: FExato raises 8134 before calling.
  return Decimal{n / m, escala + 1}.NaEscala(escala);
}

// tsql_exato(op, a, b, type): + - * / of money and decimal operands, the
// result rounded to `type` (money or decimal(p,s)) and 8115 past its ends.
void FExato(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (Nulo(argv[1]) || Nulo(argv[2])) return sqlite3_result_null(ctx);
  const char op = Txt(argv[0])[0];
  std::optional<TipoTSQL> tipo = LerTipo(Txt(argv[3]));
  const bool moeda = tipo && (tipo->base == "money" || tipo->base == "smallmoney");
  // Money results keep four decimals whatever the operands have; an unreadable result type leaves
  // none.
  const int escala = moeda ? 4 : tipo ? tipo->escala : 0;
  std::optional<Decimal> a = DecimalDe(argv[1]), b = DecimalDe(argv[2]);
  // Passing argv + 1 to FDividir skips the operator, so the two operands land where it expects
  // them.
  if (!a || !b) {
    // Not a number's digits: the double arithmetic and its errors.
    if (op == '/') return FDividir(ctx, 2, argv + 1);
    const double x = sqlite3_value_double(argv[1]), y = sqlite3_value_double(argv[2]);
    return sqlite3_result_double(ctx, op == '+' ? x + y : op == '-' ? x - y : x * y);
  }
  if (op == '/' && b->unidades == 0) Erro(ctx, 8134, "Divide by zero error encountered.");
  std::optional<Decimal> r = OperarExato(op, *a, *b, escala);
  // Reached when a step overflows 128 bits or 38 digits. The double gives up the last digits, and
  // its result is still rounded to the scale and checked below.
  if (!r) {
    const double x = a->Duplo(), y = b->Duplo();
    const double d = op == '+' ? x + y : op == '-' ? x - y : op == '*' ? x * y : x / y;
    r = Decimal::DeDuplo(d);
    if (r) r = r->NaEscala(escala);
  }
  const __int128 limite = tipo && tipo->base == "smallmoney" ? (static_cast<__int128>(1) << 31)
                                                             : (static_cast<__int128>(1) << 63);
  // An empty `r` raises the error too, and Erro does not return, so `r` holds a value on the last
  // line. Without a readable type, up to 38 whole digits pass.
  if (moeda ? !r || r->unidades < -limite || r->unidades >= limite
            : !r || r->DigitosInteiros() > (tipo ? tipo->precisao : 38) - escala)
    Erro(ctx, 8115,
         std::string("Arithmetic overflow error converting expression to data type ") +
             (moeda ? tipo->base : "numeric") + ".");
  ResultadoExato(ctx, *r);
}

// A text that sorts as the number sorts (byte order): its sign, the count of
// its whole digits, then its digits without trailing zeros; a negative
// number's digits complemented and closed by '~'. Compares a value kept as
// exact text with one kept as a double, which SQLite alone orders as text
// after every number.
std::string Chave(const Decimal& x) {
  // The first character puts negatives ("0") before zero ("1") before positives ("2"). 12.5
  // becomes "202125" and 3 becomes "2013", so 3 sorts first though its digit is larger.
  std::string t = x.Texto();
  const bool negativo = !t.empty() && t[0] == '-';
  if (negativo) t.erase(0, 1);
  std::string inteiro = t.substr(0, t.find('.')), fracao;
  if (size_t p = t.find('.'); p != std::string::npos) fracao = t.substr(p + 1);
  // Leading zeros must go, because the count of whole digits ranks the numbers: 0.5 has none and
  // becomes "2005".
  inteiro.erase(0, std::min(inteiro.find_first_not_of('0'), inteiro.size()));
  while (!fracao.empty() && fracao.back() == '0') fracao.pop_back();
  if (inteiro.empty() && fracao.empty()) return "1";
  const int n = static_cast<int>(inteiro.size());
  std::string digitos = inteiro + fracao;
  char b[12];  // two digits: a whole part has at most 38
  // For negatives the count is reversed, so more whole digits sort earlier: -12.5 begins "097" and
  // -3 begins "098".
  std::snprintf(b, sizeof b, "%02d", negativo ? 99 - n : n);
  if (!negativo) return "2" + std::string(b) + digitos;
  for (char& c : digitos) c = static_cast<char>('9' - (c - '0'));
  // The '~' sorts after every digit, which puts the longer of two negatives first: -1.5 is
  // "09884~" and -1 is "0988~", so -1.5 comes before -1. Without it the shorter key would win.
  return "0" + std::string(b) + digitos + "~";
}

void FChave(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (Nulo(argv[0])) return sqlite3_result_null(ctx);
  std::optional<Decimal> x = DecimalDe(argv[0]);
  // A value that is not a number is its own key and sorts as SQLite sorts it.
  if (!x) return sqlite3_result_value(ctx, argv[0]);
  const std::string k = Chave(*x);
  sqlite3_result_text(ctx, k.c_str(), static_cast<int>(k.size()), SQLITE_TRANSIENT);
}

// MIN and MAX of money and decimal, compared on their digits.
struct Extremo {
  // Both pointers are owned by the group's state. They are raw because SQLite supplies zeroed
  // memory and runs no constructors or destructors on it; ExtremoFim releases them.
  sqlite3_value* valor;
  std::string* chave;
};

void ExtremoPasso(sqlite3_context* ctx, sqlite3_value* v, bool maximo) {
  if (Nulo(v)) return;
  auto* e = static_cast<Extremo*>(sqlite3_aggregate_context(ctx, sizeof(Extremo)));
  if (!e) return sqlite3_result_error_nomem(ctx);
  std::optional<Decimal> x = DecimalDe(v);
  // A value that is not a number is ranked by its text, against the keys of the others.
  std::string k = x ? Chave(*x) : Txt(v);
  // Only a strictly better key replaces the current value, so among equals the first one seen
  // stays.
  if (e->valor && (maximo ? k <= *e->chave : k >= *e->chave)) return;
  sqlite3_value_free(e->valor);
  // The argument belongs to SQLite and is valid only during this call, so a copy is kept. The
  // previous copy was freed just above; freeing a null one on the first row does nothing.
  e->valor = sqlite3_value_dup(v);
  if (!e->chave) e->chave = new std::string;
  *e->chave = std::move(k);
}
void MinPasso(sqlite3_context* ctx, int, sqlite3_value** argv) {
  ExtremoPasso(ctx, argv[0], false);
}
void MaxPasso(sqlite3_context* ctx, int, sqlite3_value** argv) { ExtremoPasso(ctx, argv[0], true); }
void ExtremoFim(sqlite3_context* ctx) {
  auto* e = static_cast<Extremo*>(sqlite3_aggregate_context(ctx, 0));
  // No state means the group had no rows or only NULLs, and the result is NULL.
  if (!e || !e->valor) return sqlite3_result_null(ctx);
  // SQLite takes its own copy of the result, so the kept value can be freed right after.
  sqlite3_result_value(ctx, e->valor);
  sqlite3_value_free(e->valor);
  delete e->chave;
}

// Makes a plain function around each body, with the signature SQLite calls. C++ exceptions must
// not pass through SQLite's C code, so they end here and become a failed statement.
template <Corpo F>
void Protegido(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  try {
    F(ctx, argc, argv);
  } catch (const FalhaFuncao&) {
    // The real error is already in erroPendente; this text only makes the statement fail.
    sqlite3_result_error(ctx, "tsql", -1);
  } catch (const std::exception& e) {
    // An exception from a library call has no server error yet, so it is recorded as 8114 with its
    // own message.
    BaseDe(ctx)->erroPendente = ErroTSQL{8114, e.what(), false};
    sqlite3_result_error(ctx, e.what(), -1);
  }
}

}  // namespace

// `base` becomes the user data that BaseDe hands to each function, so it must live as long as `db`
// can run statements.
void RegistrarFuncoes(sqlite3* db, Base* base) {
  struct Def {
    const char* nome;
    int args;
    Corpo f;
    bool determinista;
  };
  // SQLite picks a function by name and argument count, so each accepted count has its own row.
  // The "like" rows replace SQLite's built-in function, and with it the LIKE operator.
  const Def defs[] = {
      {"tsql_convert", 2, Protegido<FConvert>, true},
      {"tsql_convert", 3, Protegido<FConvert>, true},
      {"tsql_convert", 4, Protegido<FConvert>, true},
      {"tsql_atrib", 4, Protegido<FAtrib>, true},
      {"tsql_data", 1, Protegido<FData>, true},
      {"tsql_mais", 2, Protegido<FMais>, true},
      {"tsql_dividir", 2, Protegido<FDividir>, true},
      {"tsql_exato", 4, Protegido<FExato>, true},
      {"tsql_chave", 1, Protegido<FChave>, true},
      {"tsql_resto", 2, Protegido<FResto>, true},
      {"tsql_datalength", 2, Protegido<FDataLength>, true},
      {"tsql_bitnot", 1, Protegido<FBitNot>, true},
      {"tsql_igual", 2, Protegido<FIgual>, true},
      {"tsql_comparar", 3, Protegido<FComparar>, true},
      {"tsql_datepart", 2, Protegido<FDatePart>, true},
      {"tsql_datename", 2, Protegido<FDateName>, true},
      {"tsql_dateadd", 3, Protegido<FDateAdd>, true},
      {"tsql_datediff", 3, Protegido<FDateDiff>, true},
      {"tsql_getdate", 0, Protegido<FGetDate>, false},
      {"tsql_charindex", 2, Protegido<FCharIndex>, true},
      {"tsql_charindex", 3, Protegido<FCharIndex>, true},
      {"tsql_patindex", 2, Protegido<FPatIndex>, true},
      {"tsql_substring", 3, Protegido<FSubstring>, true},
      {"tsql_left", 2, Protegido<FLeft>, true},
      {"tsql_right", 2, Protegido<FRight>, true},
      {"tsql_len", 1, Protegido<FLen>, true},
      {"tsql_ltrim", 1, Protegido<FLTrim>, true},
      {"tsql_rtrim", 1, Protegido<FRTrim>, true},
      {"tsql_upper", 1, Protegido<FUpper>, true},
      {"tsql_lower", 1, Protegido<FLower>, true},
      {"tsql_ascii", 1, Protegido<FAscii>, true},
      {"tsql_char", 1, Protegido<FChar>, true},
      {"tsql_str", 1, Protegido<FStr>, true},
      {"tsql_str", 2, Protegido<FStr>, true},
      {"tsql_str", 3, Protegido<FStr>, true},
      {"tsql_isnumeric", 1, Protegido<FIsNumeric>, true},
      {"tsql_isdate", 1, Protegido<FIsDate>, true},
      {"tsql_replace", 3, Protegido<FReplace>, true},
      {"tsql_replicate", 2, Protegido<FReplicate>, true},
      {"tsql_space", 1, Protegido<FSpace>, true},
      {"tsql_year", 1, Protegido<FYear>, true},
      {"tsql_month", 1, Protegido<FMonth>, true},
      {"tsql_day", 1, Protegido<FDay>, true},
      {"tsql_round", 2, Protegido<FRound>, true},
      {"tsql_round", 3, Protegido<FRound>, true},
      {"tsql_floor", 1, Protegido<FFloor>, true},
      {"tsql_ceiling", 1, Protegido<FCeiling>, true},
      {"like", 2, Protegido<FLike>, true},
      {"like", 3, Protegido<FLike>, true},
      {"tsql_identidade", 1, Protegido<FIdentidade>, false},
  };
  // The deterministic flag lets SQLite reuse a result for the same arguments. The clock and the
  // next identity value must be computed at each call, so those two rows go without it.
  for (const Def& d : defs)
    sqlite3_create_function(db, d.nome, d.args,
                            SQLITE_UTF8 | (d.determinista ? SQLITE_DETERMINISTIC : 0), base, d.f,
                            nullptr, nullptr);
  // Aggregates take a step and a final function in place of the single one, so they are registered
  // apart from the table. MIN and MAX differ only in their step.
  sqlite3_create_function(db, "tsql_min", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, base, nullptr,
                          MinPasso, ExtremoFim);
  sqlite3_create_function(db, "tsql_max", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, base, nullptr,
                          MaxPasso, ExtremoFim);
  sqlite3_create_function(db, "tsql_soma", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, base, nullptr,
                          SomaPasso, SomaFim);
  sqlite3_create_collation(db, "TSQL", SQLITE_UTF8, nullptr, Collation);
}

}  // namespace teste::tsql
