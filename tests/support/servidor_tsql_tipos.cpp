// Types, dates and names of the T-SQL test server.
#include <cmath>
#include <cstdio>

#include "engine/dao.h"
#include "engine/tipos_servidor.h"
#include "platform/regional.h"
#include "platform/texto.h"
#include "tests/support/servidor_tsql_decimal.h"
#include "tests/support/servidor_tsql_interno.h"

namespace teste::tsql {

// Holds the type, quoting, error and date helpers that the T-SQL test server shares. LerTipo turns
// tokens into a TipoTSQL, Declaracao writes that as a SQLite column type, and the LerTipo that
// takes a text reads the declaration back, so those two must change together. Date texts go
// through Interpretar, which gives a serial number of days or one of the error numbers 241 and
// 242; LerDataTSQL turns a failure into an empty result, while DataDeTexto raises it. TextoDeData
// goes the other way and formats a serial in a CONVERT style.
void Falhar(int32_t numero, const std::string& texto, bool lote) {
  throw ErroTSQL{numero, texto, lote};
}

// Does not return: each path ends in a throw, and callers rely on that by leaving out a return
// after it. The end token has no text to quote, so it is reported as a ")". Reserved words get
// error 156 with the word in upper case; other tokens get 102 with their text as the lexer kept
// it.
void FalharSintaxe(const Token& t) {
  if (t.tipo == TipoToken::Fim) Falhar(102, "Incorrect syntax near ')'.", true);
  if (t.tipo == TipoToken::Palavra && EhReservada(t.texto))
    Falhar(156, "Incorrect syntax near the keyword '" + Chave(t.texto) + "'.", true);
  Falhar(102, "Incorrect syntax near '" + t.texto + "'.", true);
}

std::string Chave(const std::string& nome) { return texto::Maiusculas(nome); }

// Quotes a name for SQLite, doubling a quote inside it: a"b becomes "a""b".
std::string Q(const std::string& nome) {
  std::string r = "\"";
  for (char c : nome) {
    if (c == '"') r += '"';
    r += c;
  }
  return r + "\"";
}

// Quotes a text for SQLite, doubling an apostrophe inside it: O'Brien becomes 'O''Brien'. The
// translator also uses it to pass type names and column names to the tsql_* functions.
std::string Literal(const std::string& s) {
  std::string r = "'";
  for (char c : s) {
    if (c == '\'') r += '\'';
    r += c;
  }
  return r + "'";
}

// The type names the server accepts; their engine types are the engine's one
// server-type table (engine/tipos_servidor.h).
namespace {

const char* const kTipos[] = {
    "nvarchar",      "varchar",
    "nchar",         "char",
    "ntext",         "text",
    "int",           "smallint",
    "tinyint",       "bigint",
    "bit",           "money",
    "smallmoney",    "real",
    "float",         "datetime",
    "smalldatetime", "date",
    "datetime2",     "decimal",
    "numeric",       "uniqueidentifier",
    "varbinary",     "image",
};

// Compares letter by letter, so the caller must have put the name in lower case and replaced
// aliases such as "integer" first.
bool Conhecido(const std::string& base) {
  for (const char* k : kTipos)
    if (base == k) return true;
  return false;
}

}  // namespace

bool TipoTSQL::EhTexto() const {
  return base == "nvarchar" || base == "varchar" || base == "nchar" || base == "char" ||
         base == "ntext" || base == "text";
}
// bit counts as a whole number here, so it also passes EhNumero.
bool TipoTSQL::EhInteiro() const {
  return base == "int" || base == "smallint" || base == "tinyint" || base == "bigint" ||
         base == "bit";
}
bool TipoTSQL::EhNumero() const {
  return EhInteiro() || base == "money" || base == "smallmoney" || base == "real" ||
         base == "float" || base == "decimal" || base == "numeric";
}
bool TipoTSQL::EhData() const {
  return base == "datetime" || base == "smalldatetime" || base == "date" || base == "datetime2";
}

// The T-SQL spelling, which LerTipo reads back: a negative size becomes "nvarchar(max)", a decimal
// carries both numbers as in "decimal(12,2)", and the other types are their bare name.
std::string TipoTSQL::Texto() const {
  if (base == "nvarchar" || base == "varchar" || base == "nchar" || base == "char" ||
      base == "varbinary")
    return base + "(" + (tamanho < 0 ? std::string("max") : std::to_string(tamanho)) + ")";
  if (base == "decimal" || base == "numeric")
    return base + "(" + std::to_string(precisao) + "," + std::to_string(escala) + ")";
  return base;
}

std::string TipoTSQL::Declaracao() const {
  // SQLite takes only numbers as type sizes: MAX is written -1.
  std::string d = Chave(tamanho < 0 ? base + "(-1)" : Texto());
  // Dates are kept as REAL, so that arithmetic on them is never integer
  // arithmetic. Money and decimals are kept as the assignment made them: a
  // REAL, or the exact text of a value a double cannot hold, which a column
  // without affinity ("BLOB") keeps as it is. SQLite takes a type's sizes
  // only after its last word: "DECIMAL BLOB(12,2)".
  const bool exato =
      base == "money" || base == "smallmoney" || base == "decimal" || base == "numeric";
  if (exato || EhData()) {
    // The affinity word goes before the parenthesis, or at the end when there is none:
    // DECIMAL(12,2) has it at 7 and gives "DECIMAL BLOB(12,2)", while DATETIME gives "DATETIME
    // FLOAT". SQLite finds "FLOA" in the latter and gives the column REAL affinity.
    size_t p = d.find('(');
    d.insert(p == std::string::npos ? d.size() : p, exato ? " BLOB" : " FLOAT");
  }
  if (EhTexto()) d += " COLLATE TSQL";
  return d;
}

// Reads a type at t[i] and moves i past it. When the name is no known type the result is empty,
// and i stays put. A bad size raises an error instead, since by then the name has been recognized.
// The tokens must end with Fim, because the code looks one token past the name.
std::optional<TipoTSQL> LerTipo(const std::vector<Token>& t, size_t& i) {
  if (!t[i].EhNome()) return std::nullopt;
  TipoTSQL tipo;
  tipo.base = texto::Minusculas(t[i].texto);
  if (tipo.base == "integer") tipo.base = "int";
  if (tipo.base == "character") tipo.base = "char";
  if (tipo.base == "dec") tipo.base = "decimal";
  if (tipo.base == "double" && t[i + 1].EhPalavra("PRECISION")) {
    tipo.base = "float";
    ++i;
  }
  if (!Conhecido(tipo.base)) return std::nullopt;
  ++i;
  bool comTamanho = tipo.base == "nvarchar" || tipo.base == "varchar" || tipo.base == "nchar" ||
                    tipo.base == "char" || tipo.base == "varbinary";
  // A sized type written without a length is one character or byte: VARCHAR means varchar(1).
  // CONVERT and CAST have another default, so the translator checks for itself whether a length
  // was written.
  if (comTamanho) tipo.tamanho = 1;
  if (tipo.base == "decimal" || tipo.base == "numeric") {
    // DECIMAL alone is decimal(18,0), and DECIMAL(10) changes just the precision, leaving the
    // scale at 0.
    tipo.precisao = 18;
    tipo.escala = 0;
  }
  if (t[i].EhSimbolo("(")) {
    size_t j = i + 1;
    auto numero = [&](int32_t& destino) {
      if (t[j].tipo != TipoToken::Numero) FalharSintaxe(t[j]);
      destino = std::stoi(t[j].texto);
      ++j;
    };
    if (comTamanho) {
      if (t[j].EhPalavra("MAX")) {
        tipo.tamanho = -1;
        ++j;
      } else {
        numero(tipo.tamanho);
        // Among the types that reach this branch, nvarchar and nchar are the ones that begin with
        // "n"; they stop at 4000 characters and the others at 8000. So varchar(8000) passes and
        // nvarchar(4001) raises 2717.
        if (tipo.tamanho <= 0 || tipo.tamanho > 8000 ||
            (tipo.base[0] == 'n' && tipo.tamanho > 4000))
          Falhar(2717,
                 "The size (" + std::to_string(tipo.tamanho) + ") given to the type '" + tipo.base +
                     "' exceeds the maximum allowed (" + (tipo.base[0] == 'n' ? "4000" : "8000") +
                     ").",
                 true);
      }
    } else if (tipo.base == "decimal" || tipo.base == "numeric") {
      numero(tipo.precisao);
      if (t[j].EhSimbolo(",")) {
        ++j;
        numero(tipo.escala);
      }
    } else if (tipo.base == "float") {
      int32_t bits = 53;
      numero(bits);
      // FLOAT(24) becomes real and FLOAT(25) stays float; the number itself is not kept.
      if (bits <= 24) tipo.base = "real";
    } else {
      return tipo;  // "INT (" is no type size; let the caller see the parenthesis
    }
    if (!t[j].EhSimbolo(")")) FalharSintaxe(t[j]);
    i = j + 1;
  }
  return tipo;
}

std::optional<TipoTSQL> LerTipo(const std::string& texto) {
  std::string s = texto;
  // Undoes what Declaracao added, so that a declared column type reads as T-SQL again:
  // "NVARCHAR(-1) COLLATE TSQL" becomes "NVARCHAR(max)" and "DECIMAL BLOB(12,2)" becomes
  // "DECIMAL(12,2)".
  if (size_t p = s.find("(-1)"); p != std::string::npos) s.replace(p, 4, "(max)");
  if (size_t p = Chave(s).find(" COLLATE"); p != std::string::npos) s = s.substr(0, p);
  // The blank in front matters: it removes the suffix in "DATETIME FLOAT" but leaves the type
  // FLOAT itself alone.
  if (size_t p = Chave(s).find(" FLOAT"); p != std::string::npos) s.erase(p, 6);
  if (size_t p = Chave(s).find(" BLOB"); p != std::string::npos) s.erase(p, 5);
  std::vector<Token> t = Tokenizar(s);
  size_t i = 0;
  std::optional<TipoTSQL> r = LerTipo(t, i);
  // The text must be a type and nothing more; "int x" gives an empty result.
  if (r && t[i].tipo != TipoToken::Fim) return std::nullopt;
  return r;
}

// Keeps the server's type name beside the engine type and size that the engine's table gives for
// it, since several server types may share one engine type.
dao::servidor::Coluna ColunaDoMotor(const std::string& nome, const TipoTSQL& tipo) {
  dao::servidor::Coluna c;
  c.nome = nome;
  c.tipoServidor = tipo.base;
  dao::servidor::TipoMotor m = dao::servidor::TipoDoServidor(tipo.base, tipo.tamanho);
  c.tipo = m.tipo;
  c.tamanho = m.tamanho;
  return c;
}

// ---- Dates ---------------------------------------------------------------

namespace {

const char* kMesesIngles[] = {"January",   "February", "March",    "April",
                              "May",       "June",     "July",     "August",
                              "September", "October",  "November", "December"};

bool Digitos(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool DataValida(int a, int m, int d) {
  if (m < 1 || m > 12 || d < 1) return false;
  static const int dias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int max = dias[m - 1];
  // Gregorian leap years: 2000 and 2024 have a 29 February, 1900 does not.
  if (m == 2 && ((a % 4 == 0 && a % 100 != 0) || a % 400 == 0)) max = 29;
  return d <= max;
}

// 0 ok; 241 not a date; 242 out of range.
int Interpretar(const std::string& entrada, const std::string& formato, double& serial) {
  std::string s = texto::Aparar(entrada);
  if (s.empty()) {
    serial = 2;  // an empty text is 1900-01-01 on SQL Server
    return 0;
  }
  std::string data = s, hora;
  size_t sep = s.find_first_of(" T");
  if (sep != std::string::npos) {
    data = s.substr(0, sep);
    hora = texto::Aparar(s.substr(sep + 1));
  }
  int a = 1900, m = 1, d = 1, hh = 0, mi = 0;
  double ss = 0;
  // A colon before the first blank means there is no date part. The whole text is then the time,
  // so that "10:30 PM" keeps its PM, and the day stays at the default 1900-01-01.
  bool soHora = data.find(':') != std::string::npos;
  if (soHora) {
    hora = s;
    data.clear();
  }
  bool mesPorNome = false;
  if (!data.empty()) {
    // "Jul 15 2024 ..." (style 0)
    for (int k = 0; k < 12; ++k) {
      std::string abrev = std::string(kMesesIngles[k]).substr(0, 3);
      if (data.size() >= 3 && texto::IguaisSemCaixa(data.substr(0, 3), abrev)) {
        // The month name form needs the whole text, because the split at the first blank left just
        // "Jul" in data. Four tokens are the least accepted: month, day, year and the closing Fim.
        std::vector<Token> partes = Tokenizar(s);
        if (partes.size() >= 4 && partes[1].tipo == TipoToken::Numero &&
            partes[2].tipo == TipoToken::Numero) {
          m = k + 1;
          d = std::stoi(partes[1].texto);
          a = std::stoi(partes[2].texto);
          mesPorNome = true;
          // The time is what follows the year. The search starts at the year token's own position,
          // so equal digits earlier in the text are not taken for it.
          size_t p = s.find(partes[2].texto, partes[2].posicao) + partes[2].texto.size();
          hora = texto::Aparar(s.substr(p));
        } else {
          return 241;
        }
        break;
      }
    }
  }
  if (!data.empty() && !mesPorNome) {
    char separador = 0;
    for (char c : data)
      if (c == '/' || c == '-' || c == '.') {
        separador = c;
        break;
      }
    if (!separador) {
      if (!Digitos(data) || (data.size() != 8 && data.size() != 6)) return 241;
      if (data.size() == 8) {
        a = std::stoi(data.substr(0, 4));
        m = std::stoi(data.substr(4, 2));
        d = std::stoi(data.substr(6, 2));
      } else {
        a = 2000 + std::stoi(data.substr(0, 2));
        m = std::stoi(data.substr(2, 2));
        d = std::stoi(data.substr(4, 2));
      }
    } else {
      std::vector<std::string> p;
      size_t ini = 0;
      for (;;) {
        size_t f = data.find(separador, ini);
        p.push_back(data.substr(ini, f == std::string::npos ? std::string::npos : f - ini));
        if (f == std::string::npos) break;
        ini = f + 1;
      }
      if (p.size() != 3) return 241;
      for (const std::string& x : p)
        if (!Digitos(x)) return 241;
      int v0 = std::stoi(p[0]), v1 = std::stoi(p[1]), v2 = std::stoi(p[2]);
      if (p[0].size() == 4) {
        // A year first: ISO order with "-" and T, otherwise the session's order.
        a = v0;
        // For day-first sessions a year-first date is read year, day, month: under dmy
        // "2024-07-06" is 7 June, under mdy 6 July.
        if (formato == "dmy" || formato == "ydm") {
          d = v1;
          m = v2;
        } else {
          m = v1;
          d = v2;
        }
        // The ISO form with T does not depend on the session: "2024-07-06T00:00:00" is 6 July
        // under dmy too, so this overrides the choice made above.
        if (sep != std::string::npos && s[sep] == 'T') {
          m = v1;
          d = v2;
        }
      } else {
        a = v2;
        // Two-digit years turn at 50: 49 is 2049 and 50 is 1950.
        if (p[2].size() <= 2) a = v2 < 50 ? 2000 + v2 : 1900 + v2;
        if (formato == "mdy") {
          m = v0;
          d = v1;
        } else {
          d = v0;
          m = v1;
        }
      }
    }
  }
  if (!hora.empty()) {
    std::string h = hora;
    bool pm = false, am = false;
    std::string fim = texto::Maiusculas(h.size() >= 2 ? h.substr(h.size() - 2) : "");
    if (fim == "AM" || fim == "PM") {
      pm = fim == "PM";
      am = !pm;
      h = texto::Aparar(h.substr(0, h.size() - 2));
    }
    int lidos = 0;
    int x = 0, y = 0;
    double z = 0;
    char resto = 0;
    // The extra %c catches text after the seconds: a fourth value read means trailing characters,
    // and the form is refused. Two values are hours and minutes, three add seconds with a
    // fraction.
    lidos = std::sscanf(h.c_str(), "%d:%d:%lf%c", &x, &y, &z, &resto);
    if (lidos < 2 || lidos > 3) {
      // An hour alone counts as a time just when AM or PM was given, as in "3 PM".
      if (!(am || pm) || std::sscanf(h.c_str(), "%d%c", &x, &resto) != 1) return 241;
      lidos = 1;
    }
    if (x < 0 || x > 23 || y < 0 || y > 59 || z < 0 || z >= 60) return 241;
    // 12 PM stays 12 and 12 AM becomes 0; the other PM hours gain 12, so 3 PM is 15.
    if (pm && x < 12) x += 12;
    if (am && x == 12) x = 0;
    hh = x;
    mi = y;
    ss = z;
  }
  if (!DataValida(a, m, d)) return 242;
  // datetime begins in 1753, so an earlier year is a real date out of range (242), not a malformed
  // one (241).
  if (a < 1753 || a > 9999) return 242;
  regional::DataHora dh;
  dh.ano = a;
  dh.mes = m;
  dh.dia = d;
  serial = regional::SerialDeData(dh);
  // The time is a fraction of a day: 06:00 adds 21600 / 86400 = 0.25.
  serial += (hh * 3600.0 + mi * 60.0 + ss) / 86400.0;
  return 0;
}

std::string Dois(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

}  // namespace

// For callers that want to test a text: both kinds of failure give an empty result, and nothing is
// raised for them.
std::optional<double> LerDataTSQL(const std::string& s, const std::string& formato) {
  double serial = 0;
  if (Interpretar(s, formato, serial) != 0) return std::nullopt;
  return serial;
}

// Raises 241 or 242 when the text is no date.
double DataDeTexto(const std::string& s, const std::string& formato) {
  double serial = 0;
  int r = Interpretar(s, formato, serial);
  if (r == 241)
    Falhar(241, "Conversion failed when converting date and/or time from character string.");
  if (r == 242)
    Falhar(242,
           "The conversion of a varchar data type to a datetime data type resulted in an "
           "out-of-range value.");
  return serial;
}

std::string TextoDeData(double serial, int estilo) {
  // Round to the millisecond before splitting into parts.
  double ms = std::round(serial * 86400000.0);
  // floor, not truncation, keeps the time positive for serials below zero: -0.75 is -64800000 ms,
  // day -1 with 21600000 ms left, which is 06:00.
  double dias = std::floor(ms / 86400000.0);
  int64_t resto = static_cast<int64_t>(ms - dias * 86400000.0);
  regional::DataHora d = regional::DataDeSerial(dias);
  int h = static_cast<int>(resto / 3600000), mi = static_cast<int>(resto / 60000 % 60),
      s = static_cast<int>(resto / 1000 % 60), mil = static_cast<int>(resto % 1000);
  std::string a4 = std::to_string(d.ano), a2 = Dois(d.ano % 100), mm = Dois(d.mes),
              dd = Dois(d.dia);
  std::string hms = Dois(h) + ":" + Dois(mi) + ":" + Dois(s);
  char milis[8];
  std::snprintf(milis, sizeof milis, "%03d", mil);
  switch (estilo) {
    case 1:
      return mm + "/" + dd + "/" + a2;
    case 101:
      return mm + "/" + dd + "/" + a4;
    case 2:
      return a2 + "." + mm + "." + dd;
    case 102:
      return a4 + "." + mm + "." + dd;
    case 3:
      return dd + "/" + mm + "/" + a2;
    case 103:
      return dd + "/" + mm + "/" + a4;
    case 4:
      return dd + "." + mm + "." + a2;
    case 104:
      return dd + "." + mm + "." + a4;
    case 5:
      return dd + "-" + mm + "-" + a2;
    case 105:
      return dd + "-" + mm + "-" + a4;
    case 8:
    case 108:
      return hms;
    case 10:
      return mm + "-" + dd + "-" + a2;
    case 110:
      return mm + "-" + dd + "-" + a4;
    case 11:
      return a2 + "/" + mm + "/" + dd;
    case 111:
      return a4 + "/" + mm + "/" + dd;
    case 12:
      return a2 + mm + dd;
    case 112:
      return a4 + mm + dd;
    case 20:
    case 120:
      return a4 + "-" + mm + "-" + dd + " " + hms;
    case 21:
    case 121:
      return a4 + "-" + mm + "-" + dd + " " + hms + "." + milis;
    case 23:
      return a4 + "-" + mm + "-" + dd;
    case 126:
      // Style 126 leaves out the fraction when the milliseconds are zero, unlike style 121, which
      // writes ".000".
      return a4 + "-" + mm + "-" + dd + "T" + hms + (mil ? std::string(".") + milis : "");
    default: {
      // Style 0: "Jul 15 2024 12:00AM".
      std::string dia = std::to_string(d.dia);
      if (dia.size() < 2) dia = " " + dia;
      // Midnight and noon print as 12: hour 0 gives 12AM and hour 12 gives 12PM. Styles without a
      // case of their own end up here too.
      int h12 = h % 12 == 0 ? 12 : h % 12;
      std::string hora = std::to_string(h12);
      if (hora.size() < 2) hora = " " + hora;
      return std::string(kMesesIngles[d.mes - 1]).substr(0, 3) + " " + dia + " " + a4 + " " + hora +
             ":" + Dois(mi) + (h < 12 ? "AM" : "PM");
    }
  }
}

}  // namespace teste::tsql
