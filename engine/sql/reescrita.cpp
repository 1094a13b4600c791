#include "engine/sql/reescrita.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "engine/dao.h"
#include "engine/sql/varredura.h"
#include "platform/regional.h"

namespace dao::local {

namespace {

using It = std::vector<Token>::const_iterator;

bool Eh(const Token& t, const char* palavra) {
  return (t.tipo == TipoToken::Palavra || t.tipo == TipoToken::Simbolo) && t.valor == palavra;
}

[[noreturn]] void ErroSintaxe(const std::vector<Token>& toks) {
  std::string sql;
  for (const Token& t : toks) sql += (sql.empty() ? "" : " ") + t.texto;
  LevantarErroMotor(kErroSintaxeExpressao, {sql});
}

// Index of the ")" that closes the "(" at `i`, within [i, fim).
size_t Fecha(const std::vector<Token>& t, size_t i, size_t fim) {
  int prof = 0;
  for (size_t k = i; k < fim; ++k) {
    if (Eh(t[k], "("))
      ++prof;
    else if (Eh(t[k], ")") && --prof == 0)
      return k;
  }
  ErroSintaxe(t);
}

// A set of upper-case words or symbols of at most 15 bytes, looked up by
// length and first byte: a lookup costs a compare or two, not a walk down a
// tree of strings.
class Conjunto {
 public:
  Conjunto(std::initializer_list<std::string_view> itens) {
    for (std::string_view v : itens) {
      assert(!v.empty() && v.size() <= kMaior);
      baldes_[Balde(v)].push_back(v);
    }
  }
  bool Tem(std::string_view v) const {
    if (v.empty() || v.size() > kMaior) return false;
    for (std::string_view p : baldes_[Balde(v)])
      if (p == v) return true;
    return false;
  }

 private:
  static constexpr size_t kMaior = 15;
  static size_t Balde(std::string_view v) {
    return v.size() * 32 + (static_cast<unsigned char>(v[0]) & 31);
  }
  std::array<std::vector<std::string_view>, (kMaior + 1) * 32> baldes_;
};

// The symbols and words that end an operand of `&`.
const Conjunto& SimbolosDeLimite() {
  static const Conjunto c = {",", "=", "<>", "!=", "<", ">", "<=", ">=", ";"};
  return c;
}
const Conjunto& PalavrasDeLimite() {
  static const Conjunto c = {
      "AND",   "OR",     "NOT",      "XOR",    "EQV",    "IMP",    "LIKE",        "BETWEEN",
      "IN",    "IS",     "SELECT",   "FROM",   "WHERE",  "SET",    "THEN",        "ELSE",
      "WHEN",  "CASE",   "END",      "AS",     "ON",     "HAVING", "BY",          "GROUP",
      "ORDER", "VALUES", "INTO",     "UPDATE", "DELETE", "INSERT", "JOIN",        "INNER",
      "OUTER", "UNION",  "DISTINCT", "ALL",    "LIMIT",  "DESC",   "DISTINCTROW", "EXISTS"};
  return c;
}
// These end an operand unless a "(" follows (a call of the function).
const Conjunto& LimitesSeNaoFuncao() {
  static const Conjunto c = {"LEFT", "RIGHT", "ASC"};
  return c;
}

// Whether the bare word `texto` is `maiuscula`, compared as the lexer's
// `valor` is (a-z read as A-Z, nothing else folded).
bool MesmaPalavra(std::string_view texto, std::string_view maiuscula) {
  if (texto.size() != maiuscula.size()) return false;
  for (size_t k = 0; k < texto.size(); ++k) {
    char c = texto[k];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != maiuscula[k]) return false;
  }
  return true;
}

// The rules on bare words, the one table both paths read: the token path
// (Simples) writes each word as `sqlite` wherever it stands; the direct
// INSERT path (LerValor) takes the words marked `valor` as the values they
// are, and leaves a statement with any other word of the table, or a call of
// a function of FuncoesReescritas, to the token path.
struct RegraDePalavra {
  std::string_view palavra;  // upper case
  std::string_view sqlite;
  bool valor;  // a value that INSERT ... VALUES may hold
};
constexpr RegraDePalavra kRegrasDePalavra[] = {
    {"TRUE", "-1", true},
    {"FALSE", "0", true},
    {"MOD", "%", false},
    {"DISTINCTROW", "DISTINCT", false},
};

// The rule of the bare word `texto` (any case); null when it has none.
const RegraDePalavra* RegraDe(std::string_view texto) {
  for (const RegraDePalavra& g : kRegrasDePalavra)
    if (MesmaPalavra(texto, g.palavra)) return &g;
  return nullptr;
}

// The functions the token path spells otherwise when they are called:
// LEFT(x, n) as substr, ISNULL(x) as an IS NULL test, and LEFT, RIGHT and
// ISNULL otherwise by their quoted names (SQLite's grammar reserves them).
const Conjunto& FuncoesReescritas() {
  static const Conjunto c = {"LEFT", "RIGHT", "ISNULL"};
  return c;
}

bool LimiteDeConcatenacao(const std::vector<Token>& t, size_t k, size_t fim) {
  const Token& x = t[k];
  if (x.tipo == TipoToken::Simbolo) return SimbolosDeLimite().Tem(x.valor);
  if (x.tipo != TipoToken::Palavra) return false;
  if (PalavrasDeLimite().Tem(x.valor)) return true;
  if (LimitesSeNaoFuncao().Tem(x.valor)) return !(k + 1 < fim && Eh(t[k + 1], "("));
  return false;
}

// Appends `b` to `a`, a blank between them unless `b` opens with a comma or
// a ")" or `a` ends in "(". Each piece is appended in place, so building a
// text costs its length, not its length times its pieces.
void Juntar(std::string& a, std::string_view b) {
  if (b.empty()) return;
  if (!a.empty() && b[0] != ',' && b[0] != ')' && a.back() != '(') a += ' ';
  a += b;
}

// Splits [ini, fim) at the commas of its own level.
std::vector<std::pair<size_t, size_t>> Argumentos(const std::vector<Token>& t, size_t ini,
                                                  size_t fim) {
  std::vector<std::pair<size_t, size_t>> r;
  size_t a = ini;
  for (size_t k = ini; k < fim; ++k) {
    if (Eh(t[k], "("))
      k = Fecha(t, k, fim);
    else if (Eh(t[k], ",")) {
      r.emplace_back(a, k);
      a = k + 1;
    }
  }
  if (fim > ini) r.emplace_back(a, fim);
  return r;
}

std::string Nivel(const std::vector<Token>& t, size_t ini, size_t fim);
std::string Lista(const std::vector<Token>& v, size_t ini, size_t fim);
std::string Segmentos(const std::vector<Token>& v, size_t ini, size_t fim);

// The tokens of one operand, without `&` of its own level.
std::string Simples(const std::vector<Token>& t, size_t ini, size_t fim) {
  std::string r;
  for (size_t k = ini; k < fim; ++k) {
    const Token& x = t[k];
    if (Eh(x, "(")) {
      size_t f = Fecha(t, k, fim);
      std::string grupo = "(" + Nivel(t, k + 1, f) + ")";
      bool chamada =
          k > ini &&
          (t[k - 1].tipo == TipoToken::Palavra || t[k - 1].tipo == TipoToken::Colchetes) &&
          !LimiteDeConcatenacao(t, k - 1, fim);
      if (chamada)
        r += grupo;
      else
        Juntar(r, grupo);
      k = f;
      continue;
    }
    switch (x.tipo) {
      case TipoToken::Palavra: {
        if (NomeReservado(x.texto)) ErroSintaxe(t);
        bool chamada = k + 1 < fim && Eh(t[k + 1], "(");
        if (chamada && (x.valor == "LEFT" || x.valor == "ISNULL")) {
          size_t f = Fecha(t, k + 1, fim);
          auto args = Argumentos(t, k + 2, f);
          if (x.valor == "LEFT" && args.size() == 2) {
            Juntar(r, "substr(" + Nivel(t, args[0].first, args[0].second) + ", 1, " +
                          Nivel(t, args[1].first, args[1].second) + ")");
            k = f;
            continue;
          }
          if (x.valor == "ISNULL" && args.size() == 1) {
            Juntar(r, "(-((" + Nivel(t, args[0].first, args[0].second) + ") IS NULL))");
            k = f;
            continue;
          }
        }
        if (chamada && FuncoesReescritas().Tem(x.valor)) {
          // Reserved by SQLite's grammar: the function is called by its quoted name.
          Juntar(r, NomeSql(x.valor));
          break;
        }
        if (const RegraDePalavra* g = RegraDe(x.valor))
          Juntar(r, g->sqlite);
        else
          Juntar(r, x.texto);
        break;
      }
      case TipoToken::Colchetes:
        if (NomeReservado(x.valor)) ErroSintaxe(t);
        Juntar(r, NomeSql(x.valor));
        break;
      case TipoToken::Texto:
        Juntar(r, LiteralTexto(x.valor));
        break;
      case TipoToken::Data: {
        double s;
        if (!SerialDeLiteralData(x.valor, s)) ErroSintaxe(t);
        Juntar(r, LiteralNumero(s));
        break;
      }
      case TipoToken::Numero:
        Juntar(r, x.texto);
        break;
      case TipoToken::Simbolo:
        if (x.valor == "." && !r.empty()) {
          r += ".";
          if (k + 1 < fim) {
            const Token& y = t[k + 1];
            if (y.tipo == TipoToken::Colchetes)
              r += NomeSql(y.valor);
            else
              r += y.texto;
            ++k;
          }
        } else if (x.valor == "/") {
          // Division of the local dialect is never an integer division.
          Juntar(r, "* 1.0 /");
        } else {
          Juntar(r, x.texto);
        }
        break;
      default:
        break;
    }
  }
  return r;
}

// One parenthesis level: `&` chains become _cv_concat, SELECT TOP n becomes LIMIT n.
std::string Nivel(const std::vector<Token>& t, size_t ini, size_t fim) {
  std::string limite;
  std::vector<Token> semTop;
  const std::vector<Token>* base = &t;
  if (fim - ini >= 3 && Eh(t[ini], "SELECT")) {
    size_t k = ini + 1;
    if (k < fim && (Eh(t[k], "DISTINCT") || Eh(t[k], "DISTINCTROW") || Eh(t[k], "ALL"))) ++k;
    if (k + 1 < fim && Eh(t[k], "TOP") && t[k + 1].tipo == TipoToken::Numero &&
        !(k + 2 < fim && Eh(t[k + 2], "PERCENT"))) {
      limite = t[k + 1].texto;
      semTop.assign(t.begin() + ini, t.begin() + k);
      semTop.insert(semTop.end(), t.begin() + k + 2, t.begin() + fim);
      base = &semTop;
      ini = 0;
      fim = semTop.size();
    }
  }
  const std::vector<Token>& v = *base;
  if (fim > ini && Eh(v[ini], "SELECT")) {
    std::string sel = Lista(v, ini, fim);
    if (!limite.empty()) sel += " LIMIT " + limite;
    return sel;
  }
  return Segmentos(v, ini, fim) + (limite.empty() ? "" : " LIMIT " + limite);
}

// A truth value of the local dialect is -1: a select-list item whose value is
// a comparison or a logical operation is negated from SQLite's 1.
bool ValorLogico(const std::vector<Token>& t, size_t ini, size_t fim) {
  static const Conjunto kOperadores = {"=",  "<>",  "!=",   "<",  ">",       "<=", ">=", "AND",
                                       "OR", "NOT", "LIKE", "IS", "BETWEEN", "IN", "XOR"};
  for (size_t k = ini; k < fim; ++k) {
    if (Eh(t[k], "(")) {
      k = Fecha(t, k, fim);
      continue;
    }
    if ((t[k].tipo == TipoToken::Simbolo || t[k].tipo == TipoToken::Palavra) &&
        kOperadores.Tem(t[k].valor))
      return true;
  }
  return false;
}

// SELECT [DISTINCT | ALL] item [AS alias], ... [FROM ...]
std::string Lista(const std::vector<Token>& v, size_t ini, size_t fim) {
  std::string r = v[ini].texto;
  size_t k = ini + 1;
  if (k < fim && (Eh(v[k], "DISTINCT") || Eh(v[k], "DISTINCTROW") || Eh(v[k], "ALL"))) {
    r += Eh(v[k], "ALL") ? " ALL" : " DISTINCT";
    ++k;
  }
  size_t from = fim;
  for (size_t j = k; j < fim; ++j) {
    if (Eh(v[j], "("))
      j = Fecha(v, j, fim);
    else if (Eh(v[j], "FROM") || Eh(v[j], "INTO") || Eh(v[j], "UNION")) {
      from = j;
      break;
    }
  }
  auto itens = Argumentos(v, k, from);
  for (size_t i = 0; i < itens.size(); ++i) {
    size_t a = itens[i].first, b = itens[i].second, fimExpr = b;
    for (size_t j = a; j < b; ++j) {
      if (Eh(v[j], "("))
        j = Fecha(v, j, b);
      else if (Eh(v[j], "AS")) {
        fimExpr = j;
        break;
      }
    }
    std::string e = Segmentos(v, a, fimExpr);
    if (ValorLogico(v, a, fimExpr)) e = "(-(" + e + "))";
    if (fimExpr < b) Juntar(e, Segmentos(v, fimExpr, b));
    Juntar(r, (i ? ", " : "") + e);
  }
  if (from < fim) Juntar(r, Segmentos(v, from, fim));
  return r;
}

// A range split at the operators below `&`: chains of `&` become _cv_concat.
std::string Segmentos(const std::vector<Token>& v, size_t ini, size_t fim) {
  std::string r;
  size_t seg = ini;
  auto fecharSegmento = [&](size_t ate) {
    std::vector<std::pair<size_t, size_t>> partes;
    size_t a = seg;
    for (size_t k = seg; k < ate; ++k) {
      if (Eh(v[k], "("))
        k = Fecha(v, k, ate);
      else if (Eh(v[k], "&")) {
        partes.emplace_back(a, k);
        a = k + 1;
      }
    }
    if (partes.empty()) {
      Juntar(r, Simples(v, seg, ate));
      return;
    }
    partes.emplace_back(a, ate);
    std::string c = "_cv_concat(";
    for (size_t i = 0; i < partes.size(); ++i) {
      if (partes[i].first == partes[i].second) ErroSintaxe(v);
      c += (i ? ", " : "") + Simples(v, partes[i].first, partes[i].second);
    }
    Juntar(r, c + ")");
  };
  for (size_t k = ini; k < fim; ++k) {
    if (Eh(v[k], "(")) {
      k = Fecha(v, k, fim);
      continue;
    }
    if (LimiteDeConcatenacao(v, k, fim)) {
      fecharSegmento(k);
      Juntar(r, Simples(v, k, k + 1));
      seg = k + 1;
    }
  }
  fecharSegmento(fim);
  return r;
}

bool DataValida(int a, int m, int d) {
  if (m < 1 || m > 12 || d < 1 || a < 100 || a > 9999) return false;
  return d <= regional::DiasDoMes(a, m);
}

}  // namespace

bool NomeReservado(std::string_view nome) {
  const std::string_view p = kPrefixoReservado;
  if (nome.size() < p.size()) return false;
  for (size_t i = 0; i < p.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(nome[i])) != p[i]) return false;
  return true;
}

std::string LiteralTexto(const std::string& s) {
  std::string r = "'";
  for (char c : s) {
    r += c;
    if (c == '\'') r += '\'';
  }
  return r + "'";
}

std::string NomeSql(const std::string& s) {
  std::string r = "\"";
  for (char c : s) {
    r += c;
    if (c == '"') r += '"';
  }
  return r + "\"";
}

std::string LiteralNumero(double d) {
  char b[40];
  if (d == std::floor(d) && std::fabs(d) < 1e15) {
    std::snprintf(b, sizeof b, "%.0f", d);
    return b;
  }
  for (int p = 15; p <= 17; ++p) {
    std::snprintf(b, sizeof b, "%.*g", p, d);
    if (std::strtod(b, nullptr) == d) break;
  }
  return b;
}

bool SerialDeLiteralData(const std::string& texto, double& serial) {
  std::string s;
  for (char c : texto) s += c;
  // Split into the date part and the time part.
  int n[3] = {0, 0, 0};
  int partes = 0;
  size_t i = 0;
  auto pular = [&] {
    while (i < s.size() && s[i] == ' ') ++i;
  };
  auto numero = [&](int& v) {
    size_t a = i;
    v = 0;
    // At most four digits count; a longer run is refused without reading it
    // into `v`, where it would overflow.
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i)
      if (i - a < 4) v = v * 10 + (s[i] - '0');
    return i > a && i - a <= 4;
  };
  pular();
  double dias = 0;
  bool temData = false;
  size_t guarda = i;
  int v;
  char sep = 0;
  if (numero(v) && i < s.size() && (s[i] == '/' || s[i] == '-')) {
    sep = s[i];
    n[0] = v;
    partes = 1;
    while (partes < 3 && i < s.size() && s[i] == sep) {
      ++i;
      if (!numero(n[partes])) return false;
      ++partes;
    }
    if (partes != 3) return false;
    int a, m, d;
    if (n[0] > 31 || (sep == '-' && n[0] >= 100)) {
      a = n[0], m = n[1], d = n[2];
    } else {
      a = n[2];
      if (a < 100) a += a < 30 ? 2000 : 1900;
      m = n[0], d = n[1];
      if (!DataValida(a, m, d)) std::swap(m, d);
    }
    if (!DataValida(a, m, d)) return false;
    dias = static_cast<double>(regional::SerialDoDia(a, m, d));
    temData = true;
  } else {
    i = guarda;
  }
  pular();
  double fracao = 0;
  if (i < s.size()) {
    int h = 0, mi = 0, se = 0;
    if (!numero(h) || i >= s.size() || s[i] != ':') return false;
    ++i;
    if (!numero(mi)) return false;
    if (i < s.size() && s[i] == ':') {
      ++i;
      if (!numero(se)) return false;
    }
    pular();
    if (i < s.size()) {
      std::string ap = s.substr(i);
      for (char& c : ap) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (ap == "PM" && h < 12)
        h += 12;
      else if (ap == "AM" && h == 12)
        h = 0;
      else if (ap != "AM" && ap != "PM")
        return false;
    }
    if (h > 23 || mi > 59 || se > 59) return false;
    fracao = (h * 3600 + mi * 60 + se) / 86400.0;
  } else if (!temData) {
    return false;
  }
  serial = dias < 0 ? dias - fracao : dias + fracao;
  return true;
}

namespace {

bool EhNome(const Token& t) {
  return t.tipo == TipoToken::Palavra || t.tipo == TipoToken::Colchetes;
}
const std::string& NomeDe(const Token& t) {
  return t.tipo == TipoToken::Colchetes ? t.valor : t.texto;
}

// Whether a column of type `tipo` takes a text literal that reads as a date
// or a number as that value.
bool ColunaConverte(int16_t tipo) {
  switch (tipo) {
    case dbDate:
    case dbTime:
    case dbByte:
    case dbInteger:
    case dbLong:
    case dbCurrency:
    case dbSingle:
    case dbDouble:
    case dbBigInt:
      return true;
    default:
      return false;
  }
}

// The value a column of type `tipo` stores for a text literal reading
// `valor`; nothing when the literal stays a text.
std::optional<double> ValorParaColuna(const std::string& valor, int16_t tipo) {
  if (!ColunaConverte(tipo)) return std::nullopt;
  return tipo == dbDate || tipo == dbTime ? regional::LerData(valor) : regional::LerNumero(valor);
}

// The text literal `t` as the value that a column of type `tipo` stores.
void ConverterLiteral(Token& t, int16_t tipo) {
  if (t.tipo != TipoToken::Texto) return;
  std::optional<double> v = ValorParaColuna(t.valor, tipo);
  if (!v) return;
  t.tipo = TipoToken::Numero;
  t.texto = LiteralNumero(*v);
  t.valor = t.texto;
}

// INSERT INTO t [(c, ...)] VALUES (v, ...) and UPDATE t SET c = v, ...:
// each v that is a text literal alone is converted to its column's type.
void ConverterParaColunas(std::vector<Token>& t, const TipoDeColuna& tipos) {
  const size_t n = t.size();
  if (n >= 6 && Eh(t[0], "INSERT") && Eh(t[1], "INTO") && EhNome(t[2])) {
    const std::string& tabela = NomeDe(t[2]);
    std::vector<size_t> colunas;  // token of each named column
    size_t k = 3;
    if (Eh(t[k], "(")) {
      for (++k; k < n && !Eh(t[k], ")"); ++k)
        if (EhNome(t[k]) && k + 1 < n && (Eh(t[k + 1], ",") || Eh(t[k + 1], ")")))
          colunas.push_back(k);
      ++k;
    }
    if (k + 1 >= n || !Eh(t[k], "VALUES") || !Eh(t[k + 1], "(")) return;
    size_t fim = Fecha(t, k + 1, n);
    size_t i = 0;
    for (auto [a, b] : Argumentos(t, k + 2, fim)) {
      if (b == a + 1 && t[a].tipo == TipoToken::Texto) {
        int16_t tipo = colunas.empty()      ? tipos(tabela, "", i)
                       : i < colunas.size() ? tipos(tabela, NomeDe(t[colunas[i]]), i)
                                            : 0;
        ConverterLiteral(t[a], tipo);
      }
      ++i;
    }
    return;
  }
  if (n >= 5 && Eh(t[0], "UPDATE") && EhNome(t[1]) && Eh(t[2], "SET")) {
    const std::string& tabela = NomeDe(t[1]);
    for (size_t k = 3; k + 2 < n; ++k) {
      if (Eh(t[k], "WHERE")) return;
      // c = 'text' followed by a comma, WHERE or the end.
      if (EhNome(t[k]) && Eh(t[k + 1], "=") && t[k + 2].tipo == TipoToken::Texto &&
          (k + 3 == n || Eh(t[k + 3], ",") || Eh(t[k + 3], "WHERE") || Eh(t[k + 3], ";")) &&
          (Eh(t[k - 1], "SET") || Eh(t[k - 1], ",") || Eh(t[k - 1], "."))) {
        ConverterLiteral(t[k + 2], tipos(tabela, NomeDe(t[k]), 0));
        k += 2;
      }
    }
  }
}

}  // namespace

std::string Reescrever(std::vector<Token> t, const TipoDeColuna& tipos) {
  t.erase(std::remove_if(t.begin(), t.end(),
                         [](const Token& k) {
                           return k.tipo == TipoToken::Espaco || k.tipo == TipoToken::Comentario;
                         }),
          t.end());
  if (tipos) ConverterParaColunas(t, tipos);
  return Reescrever(std::move(t));
}

std::string Reescrever(std::vector<Token> t) {
  t.erase(std::remove_if(t.begin(), t.end(),
                         [](const Token& k) {
                           return k.tipo == TipoToken::Espaco || k.tipo == TipoToken::Comentario;
                         }),
          t.end());
  // DELETE * FROM t, DELETE t.* FROM t
  if (!t.empty() && Eh(t[0], "DELETE")) {
    size_t k = 1;
    while (k < t.size() && !Eh(t[k], "FROM")) ++k;
    if (k < t.size() && k > 1) t.erase(t.begin() + 1, t.begin() + k);
  }
  while (!t.empty() && Eh(t.back(), ";")) t.pop_back();
  return Nivel(t, 0, t.size());
}

std::string Reescrever(const std::string& sql) { return Reescrever(Analisar(sql)); }

namespace {

// A token of the direct rewrite: its type and its span in the statement.
struct Trecho {
  TipoToken tipo = TipoToken::Espaco;
  size_t ini = 0, fim = 0;
};

// The tokens of a statement one at a time, blanks and comments skipped,
// read by the lexer's own scanner.
class Leitor {
 public:
  explicit Leitor(const std::string& sql) : sql_(sql) {}

  // The next token; false at the end of the text.
  bool Proximo(Trecho& t) {
    const size_t n = sql_.size();
    while (i_ < n) {
      if (varredura::Classe(sql_[i_], varredura::kEspaco)) {
        ++i_;
        continue;
      }
      t.ini = i_;
      i_ = varredura::Fim(sql_, i_, t.tipo, nullptr);
      t.fim = i_;
      if (t.tipo != TipoToken::Comentario) return true;
    }
    return false;
  }

  std::string_view Texto(const Trecho& t) const {
    return std::string_view(sql_).substr(t.ini, t.fim - t.ini);
  }

  // Whether `t` is the word `maiuscula`, compared as the lexer's `valor` is
  // (a-z read as A-Z, nothing else folded).
  bool Eh(const Trecho& t, std::string_view maiuscula) const {
    return t.tipo == TipoToken::Palavra && MesmaPalavra(Texto(t), maiuscula);
  }

  // Whether `t` is the one-byte symbol `c`.
  bool Eh(const Trecho& t, char c) const {
    return t.tipo == TipoToken::Simbolo && t.fim == t.ini + 1 && sql_[t.ini] == c;
  }

 private:
  const std::string& sql_;
  size_t i_ = 0;
};

// Whether the bare word `texto`, as a table or column name, is written by
// the rewrite as it is and leaves the spacing around it alone: no keyword
// that ends an operand, no function the rewrite spells otherwise, no word it
// replaces, no reserved name.
bool PalavraComum(std::string_view texto) {
  if (NomeReservado(texto)) return false;
  if (texto.size() > 15) return true;
  char b[16];
  for (size_t k = 0; k < texto.size(); ++k) {
    char c = texto[k];
    b[k] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  std::string_view v(b, texto.size());
  return !PalavrasDeLimite().Tem(v) && !LimitesSeNaoFuncao().Tem(v) && !RegraDe(v) &&
         !FuncoesReescritas().Tem(v);
}

// A table or column name: a common bare word or a bracketed name that is
// not reserved. `nome` gets the name as the catalogue knows it; its SQLite
// spelling is appended to `alvo`.
bool LerNome(const Leitor& l, const Trecho& t, std::string_view& nome, std::string& alvo) {
  std::string_view x = l.Texto(t);
  if (t.tipo == TipoToken::Palavra) {
    if (!PalavraComum(x)) return false;
    nome = x;
    alvo.append(x);
    return true;
  }
  if (t.tipo != TipoToken::Colchetes) return false;
  nome = x.substr(1, x.size() - 2);
  if (NomeReservado(nome)) return false;
  alvo += NomeSql(std::string(nome));
  return true;
}

// The string literal `x` as the rewrite writes it (`valor` a buffer).
void EscreverTexto(std::string_view x, std::string& valor, std::string& alvo) {
  if (x[0] == '\'') {
    alvo.append(x);  // doubling the apostrophes of the value gives `x` again
    return;
  }
  varredura::ValorDoTexto(x.data(), x.size(), valor);
  alvo += LiteralTexto(valor);
}

// Calls nested deeper than this take the full path.
constexpr int kChamadasDiretas = 8;

// A value whose first token is `t`: a number (a sign before it allowed), a
// string, NULL, TRUE, FALSE, or a call of a function of common name on such
// values, appended to `alvo` as the rewrite writes it; `t` is left on the
// token after it. False (with `t` and `alvo` anywhere) for anything else,
// and when no token follows.
bool LerValor(Leitor& l, Trecho& t, int chamadas, std::string& valor, std::string& alvo) {
  using namespace std::string_view_literals;
  std::string_view x = l.Texto(t);
  if (t.tipo == TipoToken::Numero) {
    alvo.append(x);
  } else if (t.tipo == TipoToken::Simbolo && (x == "-" || x == "+")) {
    alvo.append(x);
    if (!l.Proximo(t) || t.tipo != TipoToken::Numero) return false;
    alvo += ' ';
    alvo.append(l.Texto(t));
  } else if (t.tipo == TipoToken::Texto) {
    EscreverTexto(x, valor, alvo);
  } else if (l.Eh(t, "NULL")) {
    alvo.append(x);
  } else if (const RegraDePalavra* g = t.tipo == TipoToken::Palavra ? RegraDe(x) : nullptr) {
    if (!g->valor) return false;
    alvo.append(g->sqlite);
  } else if (t.tipo == TipoToken::Palavra) {
    // F(a, b): the name as written, the parenthesis against it.
    if (chamadas == kChamadasDiretas || !PalavraComum(x)) return false;
    alvo.append(x);
    if (!l.Proximo(t) || !l.Eh(t, '(')) return false;
    alvo += '(';
    if (!l.Proximo(t)) return false;
    if (!l.Eh(t, ')')) {
      for (;;) {
        if (!LerValor(l, t, chamadas + 1, valor, alvo)) return false;
        if (l.Eh(t, ')')) break;
        if (!l.Eh(t, ',')) return false;
        alvo += ", "sv;
        if (!l.Proximo(t)) return false;
      }
    }
    alvo += ')';
  } else {
    return false;
  }
  return l.Proximo(t);
}

}  // namespace

bool ReescreverInsercaoDireta(const std::string& sql, const TipoDeColuna& tipos,
                              std::string& alvo) {
  using namespace std::string_view_literals;
  Leitor l(sql);
  Trecho t;
  alvo.clear();
  alvo.reserve(sql.size() + 16);
  if (!l.Proximo(t) || !l.Eh(t, "INSERT")) return false;
  alvo.append(l.Texto(t));
  if (!l.Proximo(t) || !l.Eh(t, "INTO")) return false;
  alvo += ' ';
  alvo.append(l.Texto(t));
  std::string_view tabela;
  alvo += ' ';
  if (!l.Proximo(t) || !LerNome(l, t, tabela, alvo)) return false;
  if (!l.Proximo(t)) return false;
  // The named columns (left unset beyond nColunas); a longer list takes the
  // full path.
  struct Coluna {
    const char* nome;
    size_t bytes;
  } colunas[64];
  size_t nColunas = 0;
  if (l.Eh(t, '(')) {
    alvo += '(';
    for (;;) {
      if (nColunas == std::size(colunas)) return false;
      if (nColunas) alvo += ", "sv;
      std::string_view nome;
      if (!l.Proximo(t) || !LerNome(l, t, nome, alvo)) return false;
      colunas[nColunas++] = {nome.data(), nome.size()};
      if (!l.Proximo(t)) return false;
      if (l.Eh(t, ')')) break;
      if (!l.Eh(t, ',')) return false;
    }
    alvo += ')';
    if (!l.Proximo(t)) return false;
  }
  if (!l.Eh(t, "VALUES")) return false;
  alvo += ' ';
  alvo.append(l.Texto(t));
  if (!l.Proximo(t) || !l.Eh(t, '(')) return false;
  alvo += " ("sv;
  const std::string nomeTabela(tabela);
  std::string valor;
  for (size_t i = 0;; ++i) {
    if (!l.Proximo(t)) return false;
    if (i) alvo += ", "sv;
    if (t.tipo == TipoToken::Texto) {
      // A text alone as the value of a column of dates or numbers is written
      // as the value it reads as.
      std::string_view x = l.Texto(t);
      int16_t tipo = nColunas == 0 ? tipos(nomeTabela, std::string(), i)
                     : i < nColunas
                         ? tipos(nomeTabela, std::string(colunas[i].nome, colunas[i].bytes), i)
                         : 0;
      std::optional<double> v;
      if (ColunaConverte(tipo)) {
        varredura::ValorDoTexto(x.data(), x.size(), valor);
        v = ValorParaColuna(valor, tipo);
      }
      if (v)
        alvo += LiteralNumero(*v);
      else
        EscreverTexto(x, valor, alvo);
      if (!l.Proximo(t)) return false;
    } else if (!LerValor(l, t, 0, valor, alvo)) {
      return false;
    }
    if (l.Eh(t, ')')) break;
    if (!l.Eh(t, ',')) return false;
  }
  alvo += ')';
  return !l.Proximo(t);
}

}  // namespace dao::local
