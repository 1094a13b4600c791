// The translation of local-dialect statements into T-SQL (para_tsql.h).
#include "engine/sql/para_tsql.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "engine/objetos.h"
#include "engine/sql/reescrita.h"
#include "platform/regional.h"

namespace dao::local {

namespace {

using Faixa = std::pair<size_t, size_t>;  // tokens [first, second)

bool EhSimbolo(const Token& t, const char* s) {
  return t.tipo == TipoToken::Simbolo && t.valor == s;
}
bool EhBranco(const Token& t) {
  return t.tipo == TipoToken::Espaco || t.tipo == TipoToken::Comentario;
}

// Goes through the date serial, so both orders of day and month end up as year, month, day:
// 13/02/2026 has no month 13, is read with the two swapped and becomes '2026/02/13'. A time of
// midnight is left out, and text that does not read as a date is written as a plain string
// literal.
std::string DataTsql(const std::string& dentro) {
  double serial = 0;
  if (!SerialDeLiteralData(dentro, serial)) return LiteralTexto(dentro);
  regional::DataHora d = regional::DataDeSerial(serial);
  char b[40];
  if (d.hora || d.minuto || d.segundo)
    std::snprintf(b, sizeof b, "'%04d/%02d/%02d %02d:%02d:%02d'", d.ano, d.mes, d.dia, d.hora,
                  d.minuto, d.segundo);
  else
    std::snprintf(b, sizeof b, "'%04d/%02d/%02d'", d.ano, d.mes, d.dia);
  return b;
}

// The local wildcards * and ? of a LIKE pattern as T-SQL's % and _.
std::string PadraoTsql(const std::string& padrao) {
  std::string r;
  for (char c : padrao) r += c == '*' ? '%' : c == '?' ? '_' : c;
  return LiteralTexto(r);
}

// Dots are accepted so that a qualified name such as dbo.Itens stays bare. An empty name, a
// leading digit or any other byte, accented letters included, sends the name to brackets.
bool NomeSimples(const std::string& s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
          c == '.'))
      return false;
  return true;
}

// Translates by recursion: Traduzir walks a range, Token1 rewrites one token or a whole call, and
// Funcao renders the arguments through Arg, which calls Traduzir again, so nested calls are
// rewritten at every depth. It keeps references to the tokens and links, which must outlive it.
class Tradutor {
 public:
  Tradutor(const std::vector<Token>& t, const std::vector<Vinculo>& v) : t_(t), v_(v) {}

  std::string Traduzir(size_t ini, size_t fim) {
    std::string r;
    const Token* anterior = nullptr;
    for (size_t k = ini; k < fim; ++k) {
      const Token& x = t_[k];
      if (EhBranco(x)) {
        r += x.texto;
        continue;
      }
      size_t depois = k;
      r += Token1(k, fim, anterior, depois);
      // Blanks never become `anterior`, so a name is still seen as following a "." when blanks or
      // comments stand between them.
      anterior = &t_[depois];
      k = depois;
    }
    return r;
  }

  // Set by any date token, also inside nested arguments, and never cleared, so one object serves
  // one statement.
  bool temData = false;

 private:
  // Returns `fim` when only blanks remain, and `k` itself when it already lies past `fim`. Callers
  // must therefore test the result with < fim before indexing.
  size_t Proximo(size_t k, size_t fim) const {
    while (k < fim && EhBranco(t_[k])) ++k;
    return k;
  }

  // The arguments of the call whose "(" is at `abre`; `fecha` receives the
  // position of its ")". False when the parenthesis is never closed.
  bool Argumentos(size_t abre, size_t fim, std::vector<Faixa>& args, size_t& fecha) const {
    // The walk starts on the "(" itself, so the call's own commas are those at depth 1: (a, f(b,
    // c)) has two arguments.
    int prof = 0;
    size_t inicio = abre + 1;
    for (size_t k = abre; k < fim; ++k) {
      const Token& x = t_[k];
      if (EhSimbolo(x, "(")) {
        ++prof;
      } else if (EhSimbolo(x, ")")) {
        if (--prof == 0) {
          // A pair with nothing but blanks inside yields no arguments, which is how NOW() gets its
          // count of 0. After a comma, an empty last argument is still recorded.
          if (Proximo(inicio, k) < k || !args.empty()) args.emplace_back(inicio, k);
          fecha = k;
          return true;
        }
      } else if (prof == 1 && EhSimbolo(x, ",")) {
        args.emplace_back(inicio, k);
        inicio = k + 1;
      }
    }
    return false;
  }

  std::string Arg(const Faixa& f) {
    size_t a = Proximo(f.first, f.second);
    size_t b = f.second;
    while (b > a && EhBranco(t_[b - 1])) --b;
    return Traduzir(a, b);
  }

  // A call of a local function written the server's way; false when the
  // name is not one of the rewritten functions or its arguments do not fit.
  bool Funcao(const std::string& nome, const std::vector<Faixa>& a, std::string& r) {
    // The argument count is part of each match, which keeps the server's own two-argument ISNULL
    // apart from the local one. No argument is translated until a rule has matched.
    size_t n = a.size();
    if (nome == "ISNULL" && n == 1)
      r = "(" + Arg(a[0]) + " IS NULL)";
    else if (nome == "UCASE" && n == 1)
      r = "UPPER(" + Arg(a[0]) + ")";
    else if (nome == "LCASE" && n == 1)
      r = "LOWER(" + Arg(a[0]) + ")";
    else if (nome == "MID" && n == 3)
      r = "SUBSTRING(" + Arg(a[0]) + ", " + Arg(a[1]) + ", " + Arg(a[2]) + ")";
    else if (nome == "MID" && n == 2) {
      // The first argument is translated once and written twice, the second time inside LEN.
      std::string x = Arg(a[0]);
      r = "SUBSTRING(" + x + ", " + Arg(a[1]) + ", LEN(" + x + "))";
    } else if (nome == "TRIM" && n == 1)
      r = "LTRIM(RTRIM(" + Arg(a[0]) + "))";
    else if (nome == "INSTR" && n == 2)
      r = "CHARINDEX(" + Arg(a[1]) + ", " + Arg(a[0]) + ")";
    else if (nome == "INSTR" && n == 3)
      r = "CHARINDEX(" + Arg(a[2]) + ", " + Arg(a[1]) + ", " + Arg(a[0]) + ")";
    else if (nome == "IIF" && n == 3)
      r = "(CASE WHEN " + Arg(a[0]) + " THEN " + Arg(a[1]) + " ELSE " + Arg(a[2]) + " END)";
    else if (nome == "NOW" && n == 0)
      r = "GETDATE()";
    else
      return false;
    return true;
  }

  // The result points into the caller's vector of links. The first link whose name matches wins.
  const Vinculo* VinculoDe(const Token& x) const {
    const std::string& nome = x.tipo == TipoToken::Colchetes ? x.valor : x.texto;
    for (const Vinculo& v : v_)
      if (MesmoNome(v.nome, nome)) return &v;
    return nullptr;
  }

  // Translates the token at `k` (and, for a call, its arguments); `ultimo`
  // receives the position of the last token consumed.
  std::string Token1(size_t k, size_t fim, const Token* anterior, size_t& ultimo) {
    const Token& x = t_[k];
    ultimo = k;
    switch (x.tipo) {
      case TipoToken::Simbolo:
        if (x.valor == "&") return "+";
        return x.texto;
      case TipoToken::Data:
        temData = true;
        return DataTsql(x.valor);
      case TipoToken::Texto:
        // Only double-quoted strings are written again, from their value: "it's" becomes 'it''s'.
        // Strings between apostrophes already have the form the server reads.
        if (x.texto[0] == '"') return LiteralTexto(x.valor);
        return x.texto;
      case TipoToken::Colchetes:
      case TipoToken::Palavra:
        break;
      default:
        return x.texto;
    }
    // After a "." the name is a column, so it is taken neither for a keyword or function nor for a
    // link.
    bool depoisDePonto = anterior && EhSimbolo(*anterior, ".");
    size_t p = Proximo(k + 1, fim);
    if (x.tipo == TipoToken::Palavra && !depoisDePonto) {
      if (p < fim && EhSimbolo(t_[p], "(")) {
        std::vector<Faixa> args;
        size_t fecha = 0;
        std::string r;
        if (Argumentos(p, fim, args, fecha) && Funcao(x.valor, args, r)) {
          ultimo = fecha;
          return r;
        }
        // Only the name is consumed here. The caller's loop goes on with the "(" and translates
        // the arguments token by token, so an IIF inside an unknown function is still rewritten.
        return x.texto;
      }
      if (x.valor == "TRUE") return "1";
      if (x.valor == "FALSE") return "0";
      if (x.valor == "MOD") return "%";
      if (x.valor == "DISTINCTROW") return "DISTINCT";
      // Wildcards are changed only when the pattern is a literal right after LIKE. A parameter or
      // expression there is translated as ordinary tokens, its value untouched.
      if (x.valor == "LIKE" && p < fim && t_[p].tipo == TipoToken::Texto) {
        ultimo = p;
        return x.texto + std::string(" ") + PadraoTsql(t_[p].valor);
      }
      if (x.valor == "DELETE" && p < fim) {
        // DELETE * FROM t and DELETE t.* FROM t
        if (EhSimbolo(t_[p], "*")) {
          ultimo = p;
          return x.texto;
        }
        // When the tokens run out, `ponto` or `estrela` lands at or past `fim`. Testing `estrela`
        // is enough, since it lies beyond `ponto`.
        size_t ponto = Proximo(p + 1, fim), estrela = Proximo(ponto + 1, fim);
        if (estrela < fim && EhSimbolo(t_[ponto], ".") && EhSimbolo(t_[estrela], "*")) {
          ultimo = estrela;
          return x.texto;
        }
      }
    }
    if (!depoisDePonto) {
      if (const Vinculo* v = VinculoDe(x)) {
        std::string origem = v->origem.empty() ? v->nome : v->origem;
        std::string escrito = x.tipo == TipoToken::Colchetes ? x.valor : x.texto;
        // A link that has the same name on the server keeps its spelling, brackets included.
        if (origem == escrito) return x.texto;
        return NomeTsql(origem);
      }
    }
    return x.texto;
  }

  const std::vector<Token>& t_;
  const std::vector<Vinculo>& v_;
};

}  // namespace

// A closing bracket inside the name is doubled, so a]b is written [a]]b].
std::string NomeTsql(const std::string& nome) {
  if (NomeSimples(nome)) return nome;
  std::string r = "[";
  for (char c : nome) r += c == ']' ? std::string("]]") : std::string(1, c);
  return r + "]";
}

TraducaoTsql ParaTsql(const std::string& sql, const std::vector<Vinculo>& vinculos) {
  return ParaTsql(Analisar(sql), vinculos);
}

TraducaoTsql ParaTsql(const std::vector<Token>& t, const std::vector<Vinculo>& vinculos) {
  Tradutor tr(t, vinculos);
  TraducaoTsql r;
  r.sql = tr.Traduzir(0, t.size());
  // Read after Traduzir, which sets it along the way.
  r.temData = tr.temData;
  return r;
}

}  // namespace dao::local
