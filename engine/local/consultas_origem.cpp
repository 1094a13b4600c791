// Saved select queries named where a statement names a table (FROM q,
// JOIN q, a subquery's FROM): each is written into the statement as the
// parenthesised subquery it is, so SQLite and the server route see only
// tables.
#include "engine/erros_internos.h"
#include "engine/local/banco.h"
#include "engine/objetos.h"

namespace dao::local {

namespace {

// A query named twice by each of the queries above it doubles the text at
// each level: past this size, or this depth of queries in queries, the
// statement is refused as too complex instead of being built. (The depth
// also bounds the parentheses in which a source is looked for.)
constexpr size_t kMaiorExpansao = size_t{4} << 20;
constexpr size_t kMaiorProfundidade = 64;

bool EhBranco(const Token& t) {
  return t.tipo == TipoToken::Espaco || t.tipo == TipoToken::Comentario;
}
bool EhSimbolo(const Token& t, const char* s) {
  return t.tipo == TipoToken::Simbolo && t.valor == s;
}
bool EhPalavra(const Token& t, const char* s) {
  return t.tipo == TipoToken::Palavra && t.valor == s;
}

// Whether `t`, written right after a source, is no alias of it.
bool SemAlias(const Token* t) {
  if (!t) return true;
  if (t->tipo == TipoToken::Colchetes) return false;
  if (t->tipo != TipoToken::Palavra) return true;
  static const char* kPalavras[] = {"WHERE", "INNER", "LEFT", "RIGHT", "OUTER",  "FULL",
                                    "CROSS", "JOIN",  "ON",   "ORDER", "GROUP",  "HAVING",
                                    "UNION", "IN",    "WITH", "LIMIT", "NATURAL"};
  for (const char* p : kPalavras)
    if (t->valor == p) return true;
  return false;
}

// Words after which a name in the list of the same level is no source.
bool FechaOrigens(const Token& t) {
  static const char* kPalavras[] = {"SELECT", "WHERE", "GROUP",  "ORDER", "HAVING",
                                    "UNION",  "SET",   "VALUES", "ON"};
  if (t.tipo != TipoToken::Palavra) return false;
  for (const char* p : kPalavras)
    if (t.valor == p) return true;
  return false;
}

// The text of a saved query that a statement may take as a source: its
// tokens from the first to the last, a trailing ";" left out, and with
// `semOrdem` its closing ORDER BY too unless it has a TOP (SQL Server takes
// no ORDER BY in a derived table without one). Empty when the query is no
// plain select (an action or make-table query, a crosstab, a PARAMETERS
// query): naming one stays an error.
std::string CorpoDeSelecao(const std::string& sql, bool semOrdem) {
  std::vector<Token> t = Analisar(sql);
  size_t ini = 0, fim = t.size();
  while (ini < fim && EhBranco(t[ini])) ++ini;
  while (fim > ini && (EhBranco(t[fim - 1]) || EhSimbolo(t[fim - 1], ";"))) --fim;
  size_t primeira = ini;
  while (primeira < fim && (EhBranco(t[primeira]) || EhSimbolo(t[primeira], "("))) ++primeira;
  if (primeira == fim || !EhPalavra(t[primeira], "SELECT")) return "";
  int prof = 0;
  size_t ordem = fim;
  for (size_t k = ini; k < fim; ++k) {
    if (EhSimbolo(t[k], "("))
      ++prof;
    else if (EhSimbolo(t[k], ")"))
      --prof;
    else if (prof == 0 && EhPalavra(t[k], "INTO"))
      return "";
    else if (prof == 0 && EhPalavra(t[k], "ORDER"))
      ordem = k;
  }
  if (semOrdem && ordem < fim) {
    size_t k = primeira + 1;
    auto proxima = [&] {
      while (k < fim && EhBranco(t[k])) ++k;
    };
    proxima();
    if (k < fim &&
        (EhPalavra(t[k], "DISTINCT") || EhPalavra(t[k], "DISTINCTROW") || EhPalavra(t[k], "ALL"))) {
      ++k;
      proxima();
    }
    if (!(k < fim && EhPalavra(t[k], "TOP"))) {
      fim = ordem;
      while (fim > ini && EhBranco(t[fim - 1])) --fim;
    }
  }
  std::string r;
  for (size_t k = ini; k < fim; ++k) r += t[k].texto;
  return r;
}

class Expansao {
 public:
  using Tabela = std::function<bool(const std::string&)>;
  using Consulta = std::function<const ConsultaInfo*(const std::string&)>;
  Expansao(Tabela tabela, Consulta consulta, bool semOrdem)
      : tabela_(std::move(tabela)), consulta_(std::move(consulta)), semOrdem_(semOrdem) {}

  // `toks` with its sources expanded, appended to `saida`; whether any was
  // (the statement itself, outside any query, is appended only then).
  bool Expandir(const std::vector<Token>& toks, std::string& saida) {
    const size_t n = toks.size();
    auto significativo = [&](size_t k) {
      while (k < n && EhBranco(toks[k])) ++k;
      return k;
    };
    // Per parenthesis level: whether a comma there separates sources, and
    // whether the level itself opened where a source goes (a group of
    // joins, or a subquery). Levels deeper than the array hold no source.
    struct Nivel {
      bool emFrom = false;
      bool grupo = false;
    };
    Nivel niveis[kMaiorProfundidade];
    size_t prof = 0, alem = 0;
    const size_t primeiro = significativo(0);
    const bool exclusao = primeiro < n && EhPalavra(toks[primeiro], "DELETE");
    bool mudou = false;
    size_t copiado = 0;  // toks before this are in `saida`
    const Token* antes = nullptr;
    for (size_t k = primeiro; k < n; k = significativo(k + 1)) {
      const Token& x = toks[k];
      const Token* anterior = antes;
      antes = &x;
      Nivel& nivel = niveis[prof];
      bool origem = false;
      if (anterior && !alem) {
        // The FROM of DELETE FROM t names what is deleted from: no source.
        if (EhPalavra(*anterior, "FROM"))
          origem = !(exclusao && prof == 0);
        else if (EhPalavra(*anterior, "JOIN"))
          origem = true;
        else if (EhSimbolo(*anterior, ","))
          origem = nivel.emFrom;
        else if (EhSimbolo(*anterior, "("))
          origem = nivel.grupo;
      }
      if (x.tipo == TipoToken::Simbolo) {
        if (x.valor == "(") {
          if (alem || prof + 1 == kMaiorProfundidade)
            ++alem;
          else
            niveis[++prof] = Nivel{origem, origem};
        } else if (x.valor == ")") {
          if (alem)
            --alem;
          else if (prof)
            --prof;
        }
        continue;
      }
      if (x.tipo == TipoToken::Palavra) {
        if (x.valor == "FROM") {
          nivel.emFrom = !(exclusao && prof == 0);
          continue;
        }
        if (FechaOrigens(x)) {
          nivel.emFrom = false;
          continue;
        }
      } else if (x.tipo != TipoToken::Colchetes) {
        continue;
      }
      if (!origem) continue;
      const size_t seguinte = significativo(k + 1);
      const Token* depois = seguinte < n ? &toks[seguinte] : nullptr;
      if (depois && (EhSimbolo(*depois, ".") || EhSimbolo(*depois, "("))) continue;
      const std::string& nome = x.tipo == TipoToken::Palavra ? x.texto : x.valor;
      if (tabela_(nome)) continue;
      const ConsultaInfo* c = consulta_(nome);
      if (!c || !c->conexao.empty()) continue;
      std::string corpo = CorpoDeSelecao(c->sql, semOrdem_);
      if (corpo.empty()) continue;
      for (const std::string& p : pilha_)
        if (MesmoNome(p, c->nome)) LevantarErroMotor(kErroReferenciaCircular, {c->nome});
      if (pilha_.size() == kMaiorProfundidade) LevantarErroMotor(kErroConsultaComplexa);
      for (; copiado < k; ++copiado) saida += toks[copiado].texto;
      copiado = k + 1;
      const bool alias = !SemAlias(depois);
      pilha_.push_back(c->nome);
      saida += '(';
      Expandir(Analisar(corpo), saida);
      saida += ')';
      pilha_.pop_back();
      if (!alias) saida += " AS [" + nome + "]";
      if (saida.size() > kMaiorExpansao) LevantarErroMotor(kErroConsultaComplexa);
      mudou = true;
    }
    // A statement with no query in it is left as it is, uncopied.
    if (!mudou && pilha_.empty()) return false;
    for (; copiado < toks.size(); ++copiado) saida += toks[copiado].texto;
    return mudou;
  }

 private:
  Tabela tabela_;
  Consulta consulta_;
  bool semOrdem_;
  std::vector<std::string> pilha_;  // the queries being expanded, outermost first
};

}  // namespace

bool BancoLocal::ExpandirConsultas(const std::vector<Token>& toks, std::string& expandido,
                                   bool paraServidor) {
  if (catalogo_.NumeroDeConsultas() == 0) return false;
  // Most statements of a run (UPDATE ... SET ... WHERE) have no source to
  // look at: they cost this loop and nothing more.
  bool temOrigem = false;
  for (const Token& k : toks)
    if (k.tipo == TipoToken::Palavra && (k.valor == "FROM" || k.valor == "JOIN")) {
      temOrigem = true;
      break;
    }
  if (!temOrigem) return false;
  Expansao e([this](const std::string& n) { return Tabela(n) != nullptr; },
             [this](const std::string& n) -> const ConsultaInfo* { return Consulta(n); },
             paraServidor);
  std::string r;
  if (!e.Expandir(toks, r)) return false;
  expandido = std::move(r);
  return true;
}

}  // namespace dao::local
