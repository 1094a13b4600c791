// When the embedded engine builds an automatic hidden index, and how the
// statements reach it (the conditions themselves: indices_automaticos.h).
//
// Rules, counted per open of a database:
//   1. A statement counts for a field when its condition on the field is one
//      of the servable forms, no index of the catalogue leads with any field
//      the statement names (those plans stay as they are), and no hidden
//      index serves any of its conditions yet.
//   2. At the kVezes-th such statement for one field, the table has more
//      than kMinimoLinhas rows and fewer than kMaximoPorTabela hidden indexes:
//      the index is built (an equality's field before a prefix's), inside a
//      savepoint; a failure (a lock held elsewhere, a full disk) is dropped
//      and the count starts again. A table found too small is looked at again
//      when its count has doubled.
//   3. Read-only opens and dbIndicesAutomaticos = 0 build nothing and use no
//      hidden index.
#include "engine/local/indices_ocultos.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <set>

#include "engine/local/banco.h"
#include "engine/objetos.h"
#include "engine/sql/indices_automaticos.h"
#include "engine/sql/reescrita.h"
#include "platform/texto.h"

namespace dao::local {

namespace {

// Two statements may be chance; the third on the same field is a pattern,
// and an index then costs one sort of the table against a full scan for
// every statement after it.
constexpr int kVezes = 3;
// Below a few thousand rows a scan costs less than keeping an index.
constexpr int kMinimoLinhas = 5000;
// Every index slows each INSERT and each change of its field, and takes
// room in the file: a table keeps at most this many hidden ones.
constexpr size_t kMaximoPorTabela = 3;

std::atomic<bool>& Ligados() {
  static std::atomic<bool> ligados = [] {
    const char* v = std::getenv("CONVERTE_INDICES_AUTOMATICOS");
    return !(v && std::strcmp(v, "0") == 0);
  }();
  return ligados;
}

std::string ChaveFiltro(const std::string& tabela, const std::string& campo) {
  return texto::Maiusculas(tabela) + "\n" + texto::Maiusculas(campo);
}

bool Texto(const CampoInfo& c) { return c.tipo == dbText || c.tipo == dbMemo; }

// A hidden index holds the rows where its field is not null, under a
// condition only the conditions written for it imply: SQLite then never
// scans it in place of the table (as a covering index) for other
// statements.
std::string DefinicaoOculto(const std::string& nome, const std::string& tabela,
                            const std::string& campo) {
  const std::string coluna = NomeSql(campo) + " COLLATE " + kColacaoIndiceAutomatico;
  return "CREATE INDEX " + NomeSql(nome) + " ON " + NomeSql(tabela) + " (" + coluna + ") WHERE " +
         coluna + " IS NOT NULL";
}

std::string NomeDe(const Token& k) { return k.tipo == TipoToken::Palavra ? k.texto : k.valor; }
bool EhNome(const Token& k) {
  return k.tipo == TipoToken::Palavra || k.tipo == TipoToken::Colchetes;
}

// Whether SQLite might serve the statement by an index of the catalogue:
// one leads with a field named in or after the WHERE, or, when the rows'
// order is seen, one holds every field the statement reads (all of them for
// "*"), which SQLite may scan in its own order. Such statements keep their
// plan.
bool IndiceDoCatalogoServe(const TabelaInfo& ti, const std::vector<Token>& t,
                           const FiltrosDaInstrucao& f) {
  for (size_t k = f.onde; k < t.size(); ++k)
    if (EhNome(t[k]) && ti.Indexado(NomeDe(t[k]))) return true;
  if (f.semOrdem) return false;
  std::vector<std::string> lidos;
  for (const Token& k : t) {
    if (k.tipo == TipoToken::Simbolo && k.valor == "*") {
      lidos.clear();
      for (const CampoInfo& c : ti.campos) lidos.push_back(c.nome);
      break;
    }
    if (EhNome(k))
      for (const CampoInfo& c : ti.campos)
        if (MesmoNome(c.nome, NomeDe(k))) lidos.push_back(c.nome);
  }
  for (const IndiceInfo& i : ti.indices) {
    bool todos = true;
    for (const std::string& l : lidos) {
      bool tem = false;
      for (const std::string& c : i.campos) tem = tem || MesmoNome(c, l);
      todos = todos && tem;
    }
    if (todos) return true;
  }
  return false;
}

}  // namespace

int ContagemDeFiltros::Vezes(const std::string& tabela, const std::string& campo) const {
  auto p = semIndice_.find(ChaveFiltro(tabela, campo));
  return p == semIndice_.end() ? 0 : p->second;
}

int ContagemDeFiltros::Contar(const std::string& tabela, const std::string& campo) {
  return ++semIndice_[ChaveFiltro(tabela, campo)];
}

bool ContagemDeFiltros::ValeTentar(const std::string& tabela, const std::string& campo) const {
  auto p = pequenas_.find(texto::Maiusculas(tabela));
  return p == pequenas_.end() || Vezes(tabela, campo) >= 2 * p->second;
}

void ContagemDeFiltros::TabelaPequena(const std::string& tabela, const std::string& campo) {
  pequenas_[texto::Maiusculas(tabela)] = Vezes(tabela, campo);
}

void ContagemDeFiltros::Recomecar(const std::string& tabela, const std::string& campo) {
  semIndice_[ChaveFiltro(tabela, campo)] = 0;
}

bool IndicesAutomaticosLigados() { return Ligados().load(); }
void LigarIndicesAutomaticos(bool ligados) { Ligados().store(ligados); }

bool TabelaInfo::Indexado(const std::string& campo) const {
  for (const IndiceInfo& i : indices)
    if (!i.campos.empty() && MesmoNome(i.campos[0], campo)) return true;
  return false;
}

const IndiceOculto* TabelaInfo::Oculto(const std::string& campo) const {
  for (const IndiceOculto& o : ocultos)
    if (MesmoNome(o.campo, campo)) return &o;
  return nullptr;
}

std::vector<Token> BancoLocal::PelosIndicesAutomaticos(const std::vector<Token>& t) {
  if (!automaticos_ || somenteLeitura_) return t;
  FiltrosDaInstrucao f = FiltrosIndexaveis(t);
  if (f.filtros.empty()) return t;
  TabelaInfo* ti = TabelaLocal(f.tabela);
  if (!ti) return t;
  if (IndiceDoCatalogoServe(*ti, t, f)) return t;
  // The conditions a hidden index can take: a field of the table, not binary;
  // the prefix form on text fields, when the rows' order is not seen.
  auto cabe = [&](const FiltroIndexavel& x) {
    const CampoInfo* c = ti->Campo(x.coluna);
    if (!c || c->tipo == dbBinary || c->tipo == dbLongBinary) return false;
    return !x.prefixo || (Texto(*c) && f.semOrdem);
  };
  bool servida = false;
  for (const FiltroIndexavel& x : f.filtros) servida = servida || (cabe(x) && ti->Oculto(x.coluna));
  if (!servida) {
    std::string tabela = ti->nome, escolhido;
    std::set<std::string> vistos;
    for (int passo = 0; passo < 2; ++passo)
      for (const FiltroIndexavel& x : f.filtros) {
        if (x.prefixo != (passo == 1) || !cabe(x)) continue;
        if (!vistos.insert(ChaveFiltro(tabela, x.coluna)).second) continue;
        if (contagem_.Contar(tabela, x.coluna) >= kVezes && escolhido.empty()) escolhido = x.coluna;
      }
    if (!escolhido.empty() && ti->ocultos.size() < kMaximoPorTabela) {
      CriarIndiceAutomatico(tabela, escolhido);
      ti = TabelaLocal(tabela);
      if (!ti) return t;
    }
  }
  return ComIndicesAutomaticos(
      t, f.filtros, [&](const FiltroIndexavel& x) { return cabe(x) && ti->Oculto(x.coluna); });
}

void BancoLocal::CriarIndiceAutomatico(const std::string& tabela, const std::string& campo) {
  if (!contagem_.ValeTentar(tabela, campo)) return;
  bool criado = false;
  try {
    Comando n(db_, "SELECT count(*) FROM (SELECT 1 FROM " + NomeSql(tabela) + " LIMIT " +
                       std::to_string(kMinimoLinhas + 1) + ")");
    if (!n.Passo() || n.ColunaInteiro(0) <= kMinimoLinhas) {
      contagem_.TabelaPequena(tabela, campo);
      return;
    }
    // Another writer's lock is not waited for: the index is only worth it
    // when it costs the statement nothing but its own build.
    sqlite3_busy_timeout(db_, 0);
    const bool abriu = sqlite3_get_autocommit(db_) != 0;
    Sql("SAVEPOINT _cv_auto");
    try {
      std::string nome = NovoNomeIndice();
      nome = kPrefixoIndiceAutomatico + nome.substr(std::strlen(kPrefixoReservado) + 1);
      Sql(DefinicaoOculto(nome, tabela, campo));
      Sql("RELEASE _cv_auto");
      criado = true;
    } catch (...) {
      DesfazerPonto("_cv_auto", abriu);
    }
  } catch (...) {
  }
  sqlite3_busy_timeout(db_, kEsperaTravaMs);
  if (!criado) {
    contagem_.Recomecar(tabela, campo);
    return;
  }
  RecarregarCatalogo();
}

void BancoLocal::CarregarIndicesOcultos() {
  for (auto& t : catalogo_.Tabelas()) t->ocultos.clear();
  Comando q(db_,
            "SELECT m.name, m.tbl_name, i.name FROM sqlite_master AS m, pragma_index_info(m.name) "
            "AS i WHERE m.type = 'index' AND substr(m.name, 1, " +
                std::to_string(std::strlen(kPrefixoIndiceAutomatico)) + ") = '" +
                kPrefixoIndiceAutomatico + "' ORDER BY length(m.name), m.name");
  while (q.Passo())
    if (TabelaInfo* t = TabelaLocal(q.ColunaTexto(1)))
      t->ocultos.push_back(IndiceOculto{q.ColunaTexto(0), q.ColunaTexto(2)});
}

void BancoLocal::RecriarIndicesOcultos(const TabelaInfo& t,
                                       const std::vector<IndiceOculto>& antes) {
  for (const IndiceOculto& o : antes) {
    bool existe = false;
    for (const CampoInfo& c : t.campos) existe = existe || MesmoNome(c.nome, o.campo);
    if (existe) Sql(DefinicaoOculto(o.nomeSqlite, t.nome, o.campo));
  }
}

std::vector<std::pair<std::string, std::string>> BancoLocal::IndicesAutomaticos() {
  VerificarCatalogo();
  std::vector<std::pair<std::string, std::string>> r;
  for (size_t i = 0; i < catalogo_.NumeroDeTabelas(); ++i)
    for (const IndiceOculto& o : catalogo_.TabelaEm(i).ocultos)
      r.emplace_back(catalogo_.TabelaEm(i).nome, o.campo);
  return r;
}

}  // namespace dao::local
