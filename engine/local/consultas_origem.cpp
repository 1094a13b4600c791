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
// each level: past this size, or this depth, the statement is refused as
// too complex instead of being built.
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
bool EhNome(const Token& t) {
  return t.tipo == TipoToken::Palavra || t.tipo == TipoToken::Colchetes;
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
    std::vector<size_t> sig;
    for (size_t k = 0; k < toks.size(); ++k)
      if (!EhBranco(toks[k])) sig.push_back(k);
    // Per parenthesis level: whether a comma there separates sources, and
    // whether the level itself opened where a source goes (a group of
    // joins, or a subquery).
    struct Nivel {
      bool emFrom = false;
      bool grupo = false;
    };
    std::vector<Nivel> niveis(1);
    const bool exclusao = !sig.empty() && EhPalavra(toks[sig[0]], "DELETE");
    bool mudou = false;
    size_t copiado = 0;  // toks before this are in `saida`
    for (size_t i = 0; i < sig.size(); ++i) {
      const Token& x = toks[sig[i]];
      const Token* antes = i ? &toks[sig[i - 1]] : nullptr;
      const Token* depois = i + 1 < sig.size() ? &toks[sig[i + 1]] : nullptr;
      Nivel& nivel = niveis.back();
      bool origem = false;
      if (antes) {
        // The FROM of DELETE FROM t names what is deleted from: no source.
        if (EhPalavra(*antes, "FROM"))
          origem = !(exclusao && niveis.size() == 1);
        else if (EhPalavra(*antes, "JOIN"))
          origem = true;
        else if (EhSimbolo(*antes, ","))
          origem = nivel.emFrom;
        else if (EhSimbolo(*antes, "("))
          origem = nivel.grupo;
      }
      if (EhSimbolo(x, "(")) {
        niveis.push_back(Nivel{origem, origem});
        continue;
      }
      if (EhSimbolo(x, ")")) {
        if (niveis.size() > 1) niveis.pop_back();
        continue;
      }
      if (EhPalavra(x, "FROM")) {
        nivel.emFrom = !(exclusao && niveis.size() == 1);
        continue;
      }
      if (FechaOrigens(x)) {
        nivel.emFrom = false;
        continue;
      }
      if (!origem || !EhNome(x)) continue;
      if (depois && (EhSimbolo(*depois, ".") || EhSimbolo(*depois, "("))) continue;
      const std::string nome = x.tipo == TipoToken::Palavra ? x.texto : x.valor;
      if (tabela_(nome)) continue;
      const ConsultaInfo* c = consulta_(nome);
      if (!c || !c->conexao.empty()) continue;
      std::string corpo = CorpoDeSelecao(c->sql, semOrdem_);
      if (corpo.empty()) continue;
      for (const std::string& p : pilha_)
        if (MesmoNome(p, c->nome)) LevantarErroMotor(kErroReferenciaCircular, {c->nome});
      if (pilha_.size() == kMaiorProfundidade) LevantarErroMotor(kErroConsultaComplexa);
      for (; copiado < sig[i]; ++copiado) saida += toks[copiado].texto;
      copiado = sig[i] + 1;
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
  Expansao e([this](const std::string& n) { return Tabela(n) != nullptr; },
             [this](const std::string& n) -> const ConsultaInfo* { return Consulta(n); },
             paraServidor);
  std::string r;
  if (!e.Expandir(toks, r)) return false;
  expandido = std::move(r);
  return true;
}

}  // namespace dao::local
