// Saved queries from MSysQueries' rows (engine/jet/consultas.h).
//
// What each Attribute holds:
//   0    the query's first row; 255 its last (nothing in either)
//   1    its kind in Flag (TipoConsulta); Name1 the target table of a
//        make-table or append query, Name2 that table's database; a
//        pass-through or data-definition query's whole SQL in Expression
//   2    a parameter: Name1 its name, Flag its type (the engine's dbText...)
//   3    Flag bits: 1 all fields (*), 2 DISTINCT (in a union: UNION, not
//        UNION ALL), 4 WITH OWNERACCESS OPTION, 8 DISTINCTROW, 16 TOP,
//        32 PERCENT; Name1 the TOP value
//   4    the source database (IN): Name1 its path, Name2 its connect string
//        (a pass-through query's)
//   5    a source: Name1 the table or query, Name2 its alias; a subquery or
//        a union's part in Expression
//   6    an output column: Expression, Name1 its alias (in an append or an
//        update: the column written); in a crosstab, Flag 1 is the TRANSFORM
//        value and Flag 2 the PIVOT heading
//   7    a join: Name1 and Name2 the two sources (by alias when they have
//        one), Expression the ON condition, Flag 1 INNER, 2 LEFT, 3 RIGHT
//   8    WHERE; 9 a GROUP BY key; 10 HAVING (each in Expression)
//   11   an ORDER BY key: Expression, Name1 "D" when descending
#include "engine/jet/consultas.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "engine/objetos.h"
#include "platform/texto.h"

namespace jet {

namespace {

constexpr const char* kLinha = "\r\n";

enum Atributo {
  kInicio = 0,
  kTipo = 1,
  kParametro = 2,
  kOpcoes = 3,
  kBancoExterno = 4,
  kOrigem = 5,
  kColuna = 6,
  kJuncao = 7,
  kOnde = 8,
  kAgrupar = 9,
  kTendo = 10,
  kOrdenar = 11,
  kFim = 255,
};

enum Opcao {
  kTodos = 0x01,
  kDistinto = 0x02,
  kDonoAcesso = 0x04,
  kDistintoLinha = 0x08,
  kTopo = 0x10,
  kPorcento = 0x20,
};

[[noreturn]] void Ilegivel(const std::string& porque) { throw ConsultaIlegivel(porque); }

bool PalavraReservada(const std::string& nome) {
  static const std::set<std::string> p = {
      "ALL",     "AND",      "AS",     "ASC",    "BETWEEN", "BY",    "CREATE", "DELETE",
      "DESC",    "DISTINCT", "DROP",   "EXISTS", "FROM",    "FULL",  "GROUP",  "HAVING",
      "IN",      "INNER",    "INSERT", "INTO",   "IS",      "JOIN",  "LEFT",   "LIKE",
      "MOD",     "NOT",      "NULL",   "ON",     "OR",      "ORDER", "OUTER",  "PARAMETERS",
      "PERCENT", "PIVOT",    "RIGHT",  "SELECT", "SET",     "TABLE", "TOP",    "TRANSFORM",
      "UNION",   "UPDATE",   "VALUES", "WHERE",  "WITH",    "ALTER", "INDEX",  "DISTINCTROW"};
  return p.count(texto::Maiusculas(nome)) > 0;
}

// A name as Access writes it in SQL: bare when it is a plain word, in
// brackets otherwise.
std::string Nome(const std::string& nome) {
  bool simples = !nome.empty() && !std::isdigit(static_cast<unsigned char>(nome[0]));
  for (char c : nome)
    simples = simples && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
  return simples && !PalavraReservada(nome) ? nome : "[" + nome + "]";
}

// A column written by an append or an update: as the row has it when it is
// already in brackets, otherwise each part of "table.column" as a name.
std::string Destino(const std::string& coluna) {
  if (coluna.find('[') != std::string::npos) return coluna;
  std::string r;
  size_t ini = 0;
  for (size_t fim; (fim = coluna.find('.', ini)) != std::string::npos; ini = fim + 1)
    r += Nome(coluna.substr(ini, fim - ini)) + ".";
  return r + Nome(coluna.substr(ini));
}

std::string Literal(const std::string& s) {
  std::string r = "'";
  for (char c : s) {
    r += c;
    if (c == '\'') r += '\'';
  }
  return r + "'";
}

std::string Juntar(const std::vector<std::string>& partes, const char* entre) {
  std::string r;
  for (const std::string& p : partes) r += (r.empty() ? "" : entre) + p;
  return r;
}

// The type of a parameter as PARAMETERS spells it, from the engine's field
// type code.
std::string TipoParametro(int tipo) {
  switch (tipo) {
    case 0:
      return "Value";
    case 1:
      return "Bit";
    case 2:
      return "Byte";
    case 3:
      return "Short";
    case 4:
      return "Long";
    case 5:
      return "Currency";
    case 6:
      return "IEEESingle";
    case 7:
      return "IEEEDouble";
    case 8:
      return "DateTime";
    case 9:
      return "Binary";
    case 10:
      return "Text ( 255 )";
    case 11:
      return "LongBinary";
    case 12:
      return "Memo";
    case 15:
      return "Guid";
    case 20:
      return "Decimal";
  }
  Ilegivel("o parâmetro tem um tipo que não sei ler (" + std::to_string(tipo) + ")");
}

// The FROM list: the sources in their order, those that joins tie together
// nested as Access nests them, "(a INNER JOIN b ON x) LEFT JOIN c ON y".
class Origens {
 public:
  void Acrescentar(const std::string& chave, const std::string& sql) {
    grupos_.push_back({sql, {chave}, {}});
  }

  void Juntar(const ParteConsulta& j) {
    const char* tipo = j.flag == 1   ? " INNER JOIN "
                       : j.flag == 2 ? " LEFT JOIN "
                       : j.flag == 3 ? " RIGHT JOIN "
                                     : nullptr;
    if (!tipo) Ilegivel("uma junção tem um tipo que não sei ler (" + std::to_string(j.flag) + ")");
    if (j.expressao.empty()) Ilegivel("uma junção não tem condição");
    const size_t e = Grupo(j.nome1), d = Grupo(j.nome2);
    if (e == d) {
      // Two sources already joined: one more condition of the join that
      // tied them (a join on two fields, or a cycle the designer closed).
      Grupo_& g = grupos_[e];
      if (g.condicoes.empty()) Ilegivel("uma junção liga a tabela " + j.nome1 + " a ela mesma");
      if (std::find(g.condicoes.begin(), g.condicoes.end(), j.expressao) == g.condicoes.end())
        g.condicoes.push_back(j.expressao);
      return;
    }
    Grupo_ novo{
        Operando(grupos_[e]) + tipo + Operando(grupos_[d]), grupos_[e].chaves, {j.expressao}};
    novo.chaves.insert(novo.chaves.end(), grupos_[d].chaves.begin(), grupos_[d].chaves.end());
    const size_t fica = std::min(e, d), sai = std::max(e, d);
    grupos_[fica] = std::move(novo);
    grupos_.erase(grupos_.begin() + static_cast<std::ptrdiff_t>(sai));
  }

  bool Vazia() const { return grupos_.empty(); }

  std::string Sql() const {
    std::vector<std::string> r;
    for (const Grupo_& g : grupos_) r.push_back(Texto(g));
    return ::jet::Juntar(r, ", ");
  }

 private:
  struct Grupo_ {
    std::string esquerda;                // up to the last ON
    std::vector<std::string> chaves;     // the sources in it, by alias or name
    std::vector<std::string> condicoes;  // of the last join; none for a lone source
  };

  static std::string Texto(const Grupo_& g) {
    if (g.condicoes.empty()) return g.esquerda;
    if (g.condicoes.size() == 1) return g.esquerda + " ON " + g.condicoes[0];
    std::vector<std::string> c;
    for (const std::string& x : g.condicoes) c.push_back("(" + x + ")");
    return g.esquerda + " ON " + ::jet::Juntar(c, " AND ");
  }
  static std::string Operando(const Grupo_& g) {
    return g.condicoes.empty() ? g.esquerda : "(" + Texto(g) + ")";
  }

  size_t Grupo(const std::string& chave) const {
    for (size_t k = 0; k < grupos_.size(); ++k)
      for (const std::string& c : grupos_[k].chaves)
        if (dao::MesmoNome(c, chave)) return k;
    Ilegivel("uma junção cita " + chave + ", que não está entre as tabelas da consulta");
  }

  std::vector<Grupo_> grupos_;
};

}  // namespace

bool ConsultaSalva::DaRegistros() const {
  switch (tipo) {
    case TipoConsulta::Selecao:
    case TipoConsulta::Uniao:
    case TipoConsulta::RefCruzada:
      return true;
    case TipoConsulta::PassagemDireta:
      return retornaRegistros;
    default:
      return false;
  }
}

ConsultaSalva MontarConsulta(std::vector<ParteConsulta> partes) {
  std::stable_sort(partes.begin(), partes.end(),
                   [](const ParteConsulta& a, const ParteConsulta& b) {
                     return a.atributo != b.atributo ? a.atributo < b.atributo : a.ordem < b.ordem;
                   });
  const ParteConsulta* tipo = nullptr;
  const ParteConsulta* opcoes = nullptr;
  const ParteConsulta* externo = nullptr;
  std::vector<const ParteConsulta*> parametros, origens, colunas, juncoes, onde, agrupar, tendo,
      ordenar;
  for (const ParteConsulta& p : partes) {
    switch (p.atributo) {
      case kInicio:
      case kFim:
        break;
      case kTipo:
        tipo = &p;
        break;
      case kOpcoes:
        opcoes = &p;
        break;
      case kBancoExterno:
        externo = &p;
        break;
      case kParametro:
        parametros.push_back(&p);
        break;
      case kOrigem:
        origens.push_back(&p);
        break;
      case kColuna:
        colunas.push_back(&p);
        break;
      case kJuncao:
        juncoes.push_back(&p);
        break;
      case kOnde:
        onde.push_back(&p);
        break;
      case kAgrupar:
        agrupar.push_back(&p);
        break;
      case kTendo:
        tendo.push_back(&p);
        break;
      case kOrdenar:
        ordenar.push_back(&p);
        break;
      default:
        Ilegivel("uma das partes tem o atributo " + std::to_string(p.atributo) +
                 ", que não sei ler");
    }
  }
  if (partes.empty()) Ilegivel("o arquivo não tem as partes da consulta");

  ConsultaSalva r;
  // A query with no kind row is a select (a form's record source is one).
  const int codigo = tipo ? tipo->flag : 1;
  if (codigo < 1 || codigo > 9)
    Ilegivel("a consulta é de um tipo que não sei ler (" + std::to_string(codigo) + ")");
  r.tipo = static_cast<TipoConsulta>(codigo);
  if (r.tipo == TipoConsulta::PassagemDireta || r.tipo == TipoConsulta::Definicao) {
    if (!tipo || tipo->expressao.empty()) Ilegivel("o arquivo não guarda o texto da consulta");
    r.sql = tipo->expressao;
    if (externo) r.conexao = !externo->nome2.empty() ? externo->nome2 : externo->nome1;
    return r;
  }

  const int flags = opcoes ? opcoes->flag : 0;
  auto expressoes = [](const std::vector<const ParteConsulta*>& ps) {
    std::vector<std::string> r;
    for (const ParteConsulta* p : ps) {
      if (p->expressao.empty()) Ilegivel("uma das partes da consulta não tem expressão");
      r.push_back(p->expressao);
    }
    return r;
  };
  auto condicao = [&](const std::vector<const ParteConsulta*>& ps) {
    std::vector<std::string> c = expressoes(ps);
    if (c.size() == 1) return c[0];
    for (std::string& x : c) x = "(" + x + ")";
    return Juntar(c, " AND ");
  };

  std::string sql;
  if (!parametros.empty()) {
    std::vector<std::string> p;
    for (const ParteConsulta* x : parametros) {
      if (x->nome1.empty()) Ilegivel("um parâmetro não tem nome");
      p.push_back(Nome(x->nome1) + " " + TipoParametro(x->flag));
    }
    sql += "PARAMETERS " + Juntar(p, ", ") + ";" + kLinha;
  }

  // The tail every kind but the union shares: FROM, WHERE, GROUP BY, HAVING.
  std::string tabelas, filtros;
  if (r.tipo != TipoConsulta::Uniao) {
    Origens o;
    for (const ParteConsulta* x : origens) {
      const std::string chave = !x->nome2.empty() ? x->nome2 : x->nome1;
      if (chave.empty() && x->expressao.empty())
        Ilegivel("uma das tabelas da consulta não tem nome");
      std::string s = !x->expressao.empty() ? "(" + x->expressao + ")" : Nome(x->nome1);
      if (!x->nome2.empty()) s += " AS " + Nome(x->nome2);
      o.Acrescentar(chave, s);
    }
    for (const ParteConsulta* j : juncoes) o.Juntar(*j);
    if (!o.Vazia()) {
      tabelas = o.Sql();
      if (externo) {
        tabelas += " IN " + Literal(externo->nome1);
        if (!externo->nome2.empty()) tabelas += " [" + externo->nome2 + "]";
      }
    }
    if (!onde.empty()) filtros += kLinha + std::string("WHERE ") + condicao(onde);
    if (!agrupar.empty())
      filtros += kLinha + std::string("GROUP BY ") + Juntar(expressoes(agrupar), ", ");
    if (!tendo.empty()) filtros += kLinha + std::string("HAVING ") + condicao(tendo);
  }
  const std::string origem =
      (tabelas.empty() ? std::string() : kLinha + std::string("FROM ") + tabelas) + filtros;

  // SELECT's predicate: DISTINCT or DISTINCTROW, TOP n [PERCENT].
  std::string predicado;
  if (flags & kDistinto) predicado += "DISTINCT ";
  if (flags & kDistintoLinha) predicado += "DISTINCTROW ";
  if (flags & (kTopo | kPorcento)) {
    if (!opcoes || opcoes->nome1.empty()) Ilegivel("a consulta tem TOP sem o número");
    predicado += "TOP " + opcoes->nome1 + ((flags & kPorcento) ? " PERCENT " : " ");
  }

  // The output columns; in a crosstab, the TRANSFORM value and the PIVOT
  // heading apart.
  std::vector<std::string> saida;
  std::string transformar, pivo;
  if (flags & kTodos) saida.push_back("*");
  for (const ParteConsulta* c : colunas) {
    if (c->expressao.empty()) Ilegivel("uma coluna da consulta não tem expressão");
    std::string s = c->expressao;
    const bool alvo = r.tipo == TipoConsulta::Acrescimo || r.tipo == TipoConsulta::Atualizacao;
    if (!c->nome1.empty() && !alvo) s += " AS " + Nome(c->nome1);
    if (r.tipo == TipoConsulta::RefCruzada && c->flag == 1)
      transformar = s;
    else if (r.tipo == TipoConsulta::RefCruzada && c->flag == 2)
      pivo = c->expressao;
    else
      saida.push_back(std::move(s));
  }

  std::string ordem;
  if (!ordenar.empty()) {
    std::vector<std::string> o;
    for (const ParteConsulta* x : ordenar) {
      if (x->expressao.empty()) Ilegivel("uma chave de ordenação não tem expressão");
      o.push_back(x->expressao + (texto::Maiusculas(x->nome1) == "D" ? " DESC" : ""));
    }
    ordem = kLinha + std::string("ORDER BY ") + Juntar(o, ", ");
  }
  const std::string fim =
      std::string((flags & kDonoAcesso) ? std::string(kLinha) + "WITH OWNERACCESS OPTION" : "") +
      ";";
  auto semColunas = [&] {
    if (saida.empty()) Ilegivel("a consulta não tem colunas");
  };

  switch (r.tipo) {
    case TipoConsulta::Selecao:
      semColunas();
      sql += "SELECT " + predicado + Juntar(saida, ", ") + origem + ordem + fim;
      break;
    case TipoConsulta::CriacaoTabela: {
      semColunas();
      if (!tipo || tipo->nome1.empty()) Ilegivel("a consulta não diz a tabela que cria");
      std::string into = " INTO " + Nome(tipo->nome1);
      if (!tipo->nome2.empty()) into += " IN " + Literal(tipo->nome2);
      sql += "SELECT " + predicado + Juntar(saida, ", ") + into + origem + ordem + fim;
      break;
    }
    case TipoConsulta::Acrescimo: {
      if (!tipo || tipo->nome1.empty()) Ilegivel("a consulta não diz a tabela em que acrescenta");
      std::vector<std::string> alvos;
      for (const ParteConsulta* c : colunas)
        if (!c->nome1.empty()) alvos.push_back(Destino(c->nome1));
      sql += "INSERT INTO " + Nome(tipo->nome1);
      if (!tipo->nome2.empty()) sql += " IN " + Literal(tipo->nome2);
      if (!alvos.empty()) {
        if (alvos.size() != colunas.size()) Ilegivel("uma coluna acrescentada não diz onde vai");
        sql += " ( " + Juntar(alvos, ", ") + " )";
      }
      semColunas();
      sql +=
          kLinha + std::string("SELECT ") + predicado + Juntar(saida, ", ") + origem + ordem + fim;
      break;
    }
    case TipoConsulta::Atualizacao: {
      std::vector<std::string> sets;
      for (const ParteConsulta* c : colunas) {
        if (c->nome1.empty()) Ilegivel("uma coluna atualizada não tem nome");
        sets.push_back(Destino(c->nome1) + " = " + c->expressao);
      }
      if (sets.empty()) Ilegivel("a consulta de atualização não diz o que muda");
      if (origens.empty()) Ilegivel("a consulta de atualização não diz a tabela");
      // UPDATE names its tables where SELECT has FROM.
      sql += "UPDATE " + tabelas + " SET " + Juntar(sets, ", ") + filtros + fim;
      break;
    }
    case TipoConsulta::Exclusao:
      if (origens.empty()) Ilegivel("a consulta de exclusão não diz a tabela");
      if (saida.empty()) saida.push_back("*");
      sql += "DELETE " + predicado + Juntar(saida, ", ") + origem + fim;
      break;
    case TipoConsulta::RefCruzada:
      if (transformar.empty() || pivo.empty())
        Ilegivel("a referência cruzada não tem o valor ou o cabeçalho das colunas");
      semColunas();
      sql += "TRANSFORM " + transformar + kLinha + "SELECT " + predicado + Juntar(saida, ", ") +
             origem + ordem + kLinha + "PIVOT " + pivo + fim;
      break;
    case TipoConsulta::Uniao: {
      std::vector<std::string> selecoes;
      for (const ParteConsulta* x : origens)
        if (!x->expressao.empty()) selecoes.push_back(x->expressao);
      if (selecoes.size() < 2) Ilegivel("a união não tem as suas partes");
      const std::string uniao =
          std::string(kLinha) + ((flags & kDistinto) ? "UNION " : "UNION ALL ");
      sql += Juntar(selecoes, uniao.c_str()) + ordem + fim;
      break;
    }
    default:
      break;
  }
  r.sql = std::move(sql);
  return r;
}

ConsultaSalva MontarConsulta(const Objeto& consulta, std::vector<ParteConsulta> partes) {
  ConsultaSalva r = MontarConsulta(std::move(partes));
  if (r.tipo != TipoConsulta::PassagemDireta) return r;
  if (r.conexao.empty()) r.conexao = consulta.connect;
  if (r.conexao.empty()) Ilegivel("a consulta de passagem direta não tem a cadeia de conexão");
  for (const Propriedade& p : consulta.propriedades) {
    const std::string nome = texto::Maiusculas(p.nome);
    if (nome == "RETURNSRECORDS" &&
        (p.valor.tipo == Valor::Tipo::Booleano || p.valor.tipo == Valor::Tipo::Inteiro))
      r.retornaRegistros = p.valor.i != 0;
    if (nome == "ODBCTIMEOUT" && p.valor.tipo == Valor::Tipo::Inteiro)
      r.tempoOdbc = static_cast<int32_t>(p.valor.i);
  }
  return r;
}

std::map<int32_t, std::vector<ParteConsulta>> PartesDasConsultas(Banco& banco) {
  std::map<int32_t, std::vector<ParteConsulta>> r;
  const Tabela* t = banco.ProcurarTabela("MSysQueries");
  if (!t) return r;
  const int cId = t->ProcurarColuna("ObjectId"), cAtributo = t->ProcurarColuna("Attribute"),
            cFlag = t->ProcurarColuna("Flag"), cNome1 = t->ProcurarColuna("Name1"),
            cNome2 = t->ProcurarColuna("Name2"), cExpressao = t->ProcurarColuna("Expression"),
            cOrdem = t->ProcurarColuna("Order");
  if (cId < 0 || cAtributo < 0) return r;
  auto texto = [](const Linha& l, int c) {
    if (c < 0) return std::string();
    Valor v = l.Celula(static_cast<size_t>(c));
    return v.tipo == Valor::Tipo::Texto || v.tipo == Valor::Tipo::Binario ? v.s : std::string();
  };
  auto inteiro = [](const Linha& l, int c) -> int64_t {
    if (c < 0) return 0;
    Valor v = l.Celula(static_cast<size_t>(c));
    return v.tipo == Valor::Tipo::Inteiro || v.tipo == Valor::Tipo::Booleano ? v.i : 0;
  };
  banco.Varrer(*t, [&](const Linha& l) {
    ParteConsulta p;
    p.atributo = static_cast<int>(inteiro(l, cAtributo));
    p.flag = static_cast<int>(inteiro(l, cFlag));
    p.nome1 = texto(l, cNome1);
    p.nome2 = texto(l, cNome2);
    p.expressao = texto(l, cExpressao);
    p.ordem = texto(l, cOrdem);
    r[static_cast<int32_t>(inteiro(l, cId))].push_back(std::move(p));
    return true;
  });
  return r;
}

}  // namespace jet
