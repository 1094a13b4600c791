#include "engine/sql/indices_automaticos.h"

#include "platform/texto.h"

namespace dao::local {

namespace {

bool Eh(const Token& t, const char* valor) {
  return (t.tipo == TipoToken::Palavra || t.tipo == TipoToken::Simbolo) && t.valor == valor;
}

bool EhNome(const Token& t) {
  return t.tipo == TipoToken::Palavra || t.tipo == TipoToken::Colchetes;
}

std::string Nome(const Token& t) { return t.tipo == TipoToken::Palavra ? t.texto : t.valor; }

bool MesmoTexto(const std::string& a, const std::string& b) {
  return texto::Maiusculas(a) == texto::Maiusculas(b);
}

// Words that end a FROM clause's one table or stand where an alias would.
bool FimDeOrigem(const Token& t) {
  for (const char* p : {"WHERE", "GROUP", "ORDER", "HAVING", "UNION", "INNER", "LEFT", "RIGHT",
                        "JOIN", "OUTER", "CROSS", "FULL", "IN"})
    if (Eh(t, p)) return true;
  return t.tipo == TipoToken::Simbolo;
}

// A column of `tabela` at t[i]: NAME or TABLE.NAME; the position after it.
bool Coluna(const std::vector<Token>& t, size_t i, size_t fim, const std::string& tabela,
            const std::string& alias, std::string& coluna, size_t& depois) {
  if (i >= fim || !EhNome(t[i])) return false;
  if (i + 2 < fim && Eh(t[i + 1], ".") && EhNome(t[i + 2])) {
    std::string q = Nome(t[i]);
    if (!MesmoTexto(q, tabela) && !(alias.size() && MesmoTexto(q, alias))) return false;
    coluna = Nome(t[i + 2]);
    depois = i + 3;
    return true;
  }
  if (t[i].tipo == TipoToken::Palavra) {
    for (const char* p : {"NOT", "NULL", "TRUE", "FALSE", "LEFT", "SELECT", "EXISTS"})
      if (t[i].valor == p) return false;
    if (i + 1 < fim && Eh(t[i + 1], "(")) return false;  // a function
  }
  coluna = Nome(t[i]);
  depois = i + 1;
  return true;
}

// A literal at t[i]: 'text', 12, -12; the position after it.
bool Literal(const std::vector<Token>& t, size_t i, size_t fim, size_t& depois) {
  if (i < fim && (t[i].tipo == TipoToken::Texto || t[i].tipo == TipoToken::Numero)) {
    depois = i + 1;
    return true;
  }
  if (i + 1 < fim && Eh(t[i], "-") && t[i + 1].tipo == TipoToken::Numero) {
    depois = i + 2;
    return true;
  }
  return false;
}

// LEFT(col, n) at t[i]; the position after it.
bool Esquerda(const std::vector<Token>& t, size_t i, size_t fim, const std::string& tabela,
              const std::string& alias, std::string& coluna, size_t& depois) {
  if (i + 1 >= fim || !Eh(t[i], "LEFT") || !Eh(t[i + 1], "(")) return false;
  size_t k;
  if (!Coluna(t, i + 2, fim, tabela, alias, coluna, k)) return false;
  if (k + 2 >= fim || !Eh(t[k], ",") || t[k + 1].tipo != TipoToken::Numero || !Eh(t[k + 2], ")"))
    return false;
  const std::string& n = t[k + 1].texto;
  if (n.find_first_not_of("0123456789") != std::string::npos ||
      n.find_first_not_of('0') == std::string::npos)
    return false;
  depois = k + 3;
  return true;
}

// The condition t[a, b) when it is one of the servable forms.
bool Condicao(const std::vector<Token>& t, size_t a, size_t b, const std::string& tabela,
              const std::string& alias, FiltroIndexavel& f) {
  f = FiltroIndexavel{};
  f.inicio = a;
  f.fim = b;
  size_t k;
  std::string coluna;
  // col = literal
  if (Coluna(t, a, b, tabela, alias, coluna, k) && k < b && Eh(t[k], "=")) {
    f.literal = k + 1;
    if (Literal(t, k + 1, b, k) && k == b) {
      f.coluna = coluna;
      f.fimLiteral = b;
      return true;
    }
  }
  // literal = col
  if (Literal(t, a, b, k) && k < b && Eh(t[k], "=")) {
    f.literal = a;
    f.fimLiteral = k;
    if (Coluna(t, k + 1, b, tabela, alias, coluna, k) && k == b) {
      f.coluna = coluna;
      return true;
    }
  }
  // LEFT(col, n) = 'text'
  if (Esquerda(t, a, b, tabela, alias, coluna, k) && k + 2 == b && Eh(t[k], "=") &&
      t[k + 1].tipo == TipoToken::Texto) {
    f.coluna = coluna;
    f.prefixo = true;
    f.texto = t[k + 1].valor;
    return true;
  }
  // 'text' = LEFT(col, n)
  if (a + 2 < b && t[a].tipo == TipoToken::Texto && Eh(t[a + 1], "=") &&
      Esquerda(t, a + 2, b, tabela, alias, coluna, k) && k == b) {
    f.coluna = coluna;
    f.prefixo = true;
    f.texto = t[a].valor;
    return true;
  }
  return false;
}

// The positions of the one table and of its WHERE: false when the statement
// has no such shape.
bool Localizar(const std::vector<Token>& t, std::string& tabela, std::string& alias,
               size_t& inicioWhere, size_t& fimWhere, bool& semOrdem) {
  if (t.empty()) return false;
  size_t i = 0;
  const std::string& verbo = t[0].valor;
  // Where the top-level WHERE is searched from.
  size_t desde = 0;
  if (verbo == "UPDATE") {
    if (t.size() < 3 || !EhNome(t[1]) || !Eh(t[2], "SET")) return false;
    tabela = Nome(t[1]);
    desde = 3;
    semOrdem = true;
  } else if (verbo == "SELECT" || verbo == "DELETE") {
    int nivel = 0;
    for (i = 1; i < t.size(); ++i) {
      if (Eh(t[i], "(")) ++nivel;
      if (Eh(t[i], ")")) --nivel;
      if (nivel == 0 && (Eh(t[i], "INTO") || Eh(t[i], "UNION"))) return false;
      if (nivel == 0 && Eh(t[i], "FROM")) break;
    }
    if (i + 1 >= t.size() || !EhNome(t[i + 1])) return false;
    // SELECT COUNT(*) [AS x] FROM: one row.
    semOrdem = verbo == "DELETE" || ((i == 5 || (i == 7 && Eh(t[5], "AS"))) && Eh(t[1], "COUNT") &&
                                     Eh(t[2], "(") && Eh(t[3], "*") && Eh(t[4], ")"));
    tabela = Nome(t[i + 1]);
    i += 2;
    if (i < t.size() && Eh(t[i], "AS")) ++i;
    if (i < t.size() && EhNome(t[i]) && !FimDeOrigem(t[i])) alias = Nome(t[i++]);
    if (i >= t.size() || !Eh(t[i], "WHERE")) return false;
    desde = i;
  } else {
    return false;
  }
  int nivel = 0;
  inicioWhere = fimWhere = 0;
  for (i = desde; i < t.size(); ++i) {
    const Token& k = t[i];
    if (Eh(k, "(") || Eh(k, "CASE")) ++nivel;
    if (Eh(k, ")") || Eh(k, "END")) --nivel;
    if (nivel != 0) continue;
    if (!inicioWhere) {
      if (Eh(k, "WHERE")) inicioWhere = i + 1;
      if (Eh(k, "FROM") || Eh(k, "UNION")) return false;  // UPDATE ... FROM, a union
      continue;
    }
    if (Eh(k, "GROUP") || Eh(k, "ORDER") || Eh(k, "HAVING") || Eh(k, ";")) break;
    if (Eh(k, "OR") || Eh(k, "BETWEEN") || Eh(k, "UNION")) return false;
  }
  if (!inicioWhere || nivel < 0) return false;
  fimWhere = i;
  return true;
}

// Appends to `r` the UTF-8 form of code point `c`.
void Codificar(uint32_t c, std::string& r) {
  if (c < 0x80) {
    r += static_cast<char>(c);
  } else if (c < 0x800) {
    r += static_cast<char>(0xC0 | (c >> 6));
    r += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    r += static_cast<char>(0xE0 | (c >> 12));
    r += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    r += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    r += static_cast<char>(0xF0 | (c >> 18));
    r += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    r += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    r += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The code points of valid UTF-8 text; false on a malformed sequence.
bool Decodificar(const std::string& s, std::vector<uint32_t>& r) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (n < 0) return false;
    uint32_t cp = n == 0 ? c : (c & (0x3F >> n));
    for (int k = 1; k <= n; ++k) {
      if (i + static_cast<size_t>(k) >= s.size()) return false;
      unsigned char d = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    static const uint32_t kMinimo[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMinimo[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    r.push_back(cp);
    i += static_cast<size_t>(n) + 1;
  }
  return true;
}

}  // namespace

FiltrosDaInstrucao FiltrosIndexaveis(const std::vector<Token>& t) {
  FiltrosDaInstrucao r;
  std::string tabela, alias;
  size_t a, b;
  bool semOrdem = false;
  if (!Localizar(t, tabela, alias, a, b, semOrdem)) return r;
  r.semOrdem = semOrdem;
  r.onde = a;
  r.tabela = tabela;
  int nivel = 0;
  size_t ini = a;
  for (size_t i = a; i <= b; ++i) {
    if (i < b) {
      if (Eh(t[i], "(") || Eh(t[i], "CASE")) ++nivel;
      if (Eh(t[i], ")") || Eh(t[i], "END")) --nivel;
      if (nivel != 0 || !Eh(t[i], "AND")) continue;
    }
    FiltroIndexavel f;
    if (Condicao(t, ini, i, tabela, alias, f)) r.filtros.push_back(f);
    ini = i + 1;
  }
  return r;
}

bool LimitesDoPrefixo(const std::string& prefixo, std::string& menor, std::string& maior) {
  menor.clear();
  maior.clear();
  std::vector<uint32_t> cps;
  if (prefixo.empty() || !Decodificar(prefixo, cps)) return false;
  menor = prefixo;
  // Text fields compare by their upper-case forms, byte by byte (code point
  // order). Every text that begins with `prefixo` has an upper-case form
  // that begins with P = upper(prefixo); the bound is P with its last
  // character replaced by the next one that is its own upper case, so that
  // the bound's upper-case form is itself and sorts after every such form.
  std::string p = texto::Maiusculas(prefixo);
  std::vector<uint32_t> pc;
  if (texto::Maiusculas(p) != p || !Decodificar(p, pc) || pc.empty()) return true;
  for (uint32_t c = pc.back() + 1; c <= 0x10FFFF && c < pc.back() + 0x1000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string s;
    Codificar(c, s);
    if (texto::Maiusculas(s) != s) continue;
    pc.pop_back();
    for (uint32_t x : pc) Codificar(x, maior);
    maior += s;
    return true;
  }
  return true;
}

std::vector<Token> PeloIndiceAutomatico(const std::vector<Token>& t, const FiltroIndexavel& f) {
  auto simbolo = [](const char* s) { return Token{TipoToken::Simbolo, s, s}; };
  auto texto = [](const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("''") : std::string(1, c);
    return Token{TipoToken::Texto, q + "'", s};
  };
  const std::vector<Token> coluna = {
      Token{TipoToken::Colchetes, "[" + f.coluna + "]", f.coluna},
      Token{TipoToken::Palavra, "COLLATE", "COLLATE"},
      Token{TipoToken::Palavra, kColacaoIndiceAutomatico, kColacaoIndiceAutomatico}};
  auto juntar = [&](std::vector<Token>& r, const char* op) {
    r.push_back(Token{TipoToken::Palavra, "AND", "AND"});
    r.insert(r.end(), coluna.begin(), coluna.end());
    r.push_back(simbolo(op));
  };
  std::vector<Token> r;
  r.push_back(simbolo("("));
  r.insert(r.end(), t.begin() + static_cast<std::ptrdiff_t>(f.inicio),
           t.begin() + static_cast<std::ptrdiff_t>(f.fim));
  if (!f.prefixo) {
    juntar(r, "=");
    r.insert(r.end(), t.begin() + static_cast<std::ptrdiff_t>(f.literal),
             t.begin() + static_cast<std::ptrdiff_t>(f.fimLiteral));
  } else {
    std::string menor, maior;
    if (!LimitesDoPrefixo(f.texto, menor, maior)) return {};
    juntar(r, ">=");
    r.push_back(texto(menor));
    if (!maior.empty()) {
      juntar(r, "<");
      r.push_back(texto(maior));
    }
  }
  r.push_back(simbolo(")"));
  return r;
}

}  // namespace dao::local
