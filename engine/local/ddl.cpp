// Data definition statements of the local dialect: CREATE TABLE, ALTER TABLE,
// CREATE INDEX, DROP TABLE and DROP INDEX, parsed from tokens and carried out
// through the catalogue's changes of definition.
#include "engine/local/banco.h"
#include "engine/sql/reescrita.h"

namespace dao::local {

namespace {

// Reads one tokenized statement and turns it into TabelaInfo, CampoInfo and IndiceInfo values for
// BancoLocal to apply. ExecutarDdl chooses the branch by the first token and walks the tokens with
// a cursor: Aceitar tries a word, Exigir demands it. Column and table constraints go into one list
// of Restricao, which IndiceDe turns into unique indexes. Parsing finishes, leftover tokens
// included, before a change is made, so a syntax error leaves the definitions untouched. The
// reader keeps a reference to the token vector, which must outlive it.
class Leitor {
 public:
  Leitor(const std::vector<Token>& t, ErroMotor erro,
         std::initializer_list<std::string> argumentos = {})
      : t_(t), erro_(erro), texto_(DescricaoErroMotor(erro, argumentos)) {}
  bool Fim() const { return i_ >= t_.size(); }
  const Token& Atual() const {
    if (Fim()) Erro();
    return t_[i_];
  }
  // Only words and symbols can match, so a bracketed name such as [UNIQUE] never passes for a
  // keyword. Past the last token the answer is false, which lets optional clauses be tried at the
  // end.
  bool Eh(const char* p) const {
    return !Fim() && (t_[i_].tipo == TipoToken::Palavra || t_[i_].tipo == TipoToken::Simbolo) &&
           t_[i_].valor == p;
  }
  bool Aceitar(const char* p) {
    if (!Eh(p)) return false;
    ++i_;
    return true;
  }
  void Exigir(const char* p) {
    if (!Aceitar(p)) Erro();
  }
  // An unbracketed word is taken as a name even if it is a keyword elsewhere; the name comes from
  // `texto` for words and from `valor` for bracketed names.
  std::string Nome() {
    const Token& k = Atual();
    ++i_;
    if (k.tipo == TipoToken::Palavra) return k.texto;
    if (k.tipo == TipoToken::Colchetes) return k.valor;
    --i_;
    Erro();
  }
  // Digits only: a token such as 2.5 is a syntax error, not rounded.
  int32_t Inteiro() {
    const Token& k = Atual();
    if (k.tipo != TipoToken::Numero || k.texto.find_first_not_of("0123456789") != std::string::npos)
      Erro();
    ++i_;
    return static_cast<int32_t>(std::stol(k.texto));
  }
  // Posicao and Ir let a caller try one reading and go back, as RestricaoDeTabela does.
  size_t Posicao() const { return i_; }
  void Ir(size_t p) { i_ = p; }
  [[noreturn]] void Erro() const { LevantarErroMotor(erro_, texto_); }
  const std::vector<Token>& Tokens() const { return t_; }

 private:
  const std::vector<Token>& t_;
  size_t i_ = 0;
  int erro_;
  std::string texto_;
};

// At least one name is needed, since () fails in Nome. A sort direction is read but not kept: (a
// DESC, b) gives a and b.
std::vector<std::string> ListaDeNomes(Leitor& l) {
  std::vector<std::string> r;
  l.Exigir("(");
  do {
    r.push_back(l.Nome());
    if (!l.Aceitar("ASC")) l.Aceitar("DESC");
  } while (l.Aceitar(","));
  l.Exigir(")");
  return r;
}

// `primaria` false means a UNIQUE constraint; an empty `nome` makes IndiceDe invent one.
struct Restricao {
  std::string nome;
  bool primaria = false;
  std::vector<std::string> campos;
};

// name type[(n[, m])] [NOT NULL | NULL | PRIMARY KEY | UNIQUE | DEFAULT x |
// CONSTRAINT c PRIMARY KEY | CONSTRAINT c UNIQUE | WITH COMPRESSION]...
CampoInfo Definicao(Leitor& l, std::vector<Restricao>& restricoes) {
  CampoInfo c;
  c.nome = l.Nome();
  // This refers to the token itself, not to the cursor, so it still names the type after Ir moves
  // on.
  const Token& tipo = l.Atual();
  if (tipo.tipo != TipoToken::Palavra) l.Erro();
  if (!TipoDePalavra(tipo.valor, c.tipo, c.tamanho, c.atributos))
    LevantarErroMotor(kErroTipoDeCampoInvalido);
  l.Ir(l.Posicao() + 1);
  if (tipo.valor == "DOUBLE") l.Aceitar("PRECISION");
  if (tipo.valor == "CHARACTER") l.Aceitar("VARYING");
  if (l.Aceitar("(")) {
    int32_t n = l.Inteiro();
    // The second number, as in (10, 2), is read and dropped. The first counts only for text and
    // binary fields; other types keep the size TipoDePalavra gave.
    if (l.Aceitar(",")) l.Inteiro();
    l.Exigir(")");
    if (c.tipo == dbText || c.tipo == dbBinary) {
      if (n <= 0) LevantarErroMotor(kErroTipoDeCampoInvalido);
      c.tamanho = n;
    }
  }
  // Clauses may come in any order. The first token that starts none of them ends the loop and
  // stays for the caller, normally a comma or a closing parenthesis. A lone NULL changes nothing.
  for (;;) {
    if (l.Aceitar("NOT")) {
      l.Exigir("NULL");
      c.obrigatorio = true;
    } else if (l.Aceitar("NULL")) {
    } else if (l.Aceitar("PRIMARY")) {
      l.Exigir("KEY");
      restricoes.push_back({"PrimaryKey", true, {c.nome}});
    } else if (l.Aceitar("UNIQUE")) {
      restricoes.push_back({"", false, {c.nome}});
    } else if (l.Aceitar("CONSTRAINT")) {
      std::string n = l.Nome();
      if (l.Aceitar("PRIMARY")) {
        l.Exigir("KEY");
        restricoes.push_back({n, true, {c.nome}});
      } else {
        l.Exigir("UNIQUE");
        restricoes.push_back({n, false, {c.nome}});
      }
    } else if (l.Aceitar("WITH")) {
      if (!l.Aceitar("COMPRESSION")) l.Exigir("COMP");
    } else if (l.Aceitar("DEFAULT")) {
      // The default runs up to a comma, closing parenthesis or listed clause word outside
      // parentheses. For DEFAULT F(1, 2) NOT NULL the inner comma is passed at depth 1, the scan
      // stops at NOT, and the text kept is "F ( 1 , 2 )".
      size_t ini = l.Posicao();
      int prof = 0;
      const auto& t = l.Tokens();
      size_t k = ini;
      for (; k < t.size(); ++k) {
        const Token& x = t[k];
        if (x.valor == "(")
          ++prof;
        else if (x.valor == ")") {
          // This parenthesis closes the column list, not the expression, and the caller still has
          // to read it.
          if (prof == 0) break;
          --prof;
        } else if (prof == 0 &&
                   (x.valor == "," || x.valor == "NOT" || x.valor == "NULL" ||
                    x.valor == "PRIMARY" || x.valor == "UNIQUE" || x.valor == "CONSTRAINT"))
          break;
      }
      if (k == ini) l.Erro();
      std::string texto;
      for (size_t j = ini; j < k; ++j) texto += (j > ini ? " " : "") + t[j].texto;
      c.padrao = texto;
      l.Ir(k);
    } else {
      break;
    }
  }
  if (c.tipo == dbText || c.tipo == dbMemo) c.zero = false;
  return c;
}

// `semNome` is the caller's counter, shared by the constraints of one statement: two unnamed ones
// on table T become Index_T_1 and Index_T_2.
IndiceInfo IndiceDe(const Restricao& r, const std::string& tabela, int& semNome) {
  IndiceInfo i;
  i.nome = r.nome;
  if (i.nome.empty()) i.nome = "Index_" + tabela + "_" + std::to_string(++semNome);
  i.campos = r.campos;
  i.unico = true;
  if (r.primaria) {
    i.primario = true;
    i.obrigatorio = true;
  }
  return i;
}

// CONSTRAINT name PRIMARY KEY (f, ...) | CONSTRAINT name UNIQUE (f, ...)
bool RestricaoDeTabela(Leitor& l, std::vector<Restricao>& restricoes) {
  size_t p = l.Posicao();
  Restricao r;
  if (l.Aceitar("CONSTRAINT")) r.nome = l.Nome();
  if (l.Aceitar("PRIMARY")) {
    l.Exigir("KEY");
    r.primaria = true;
    if (r.nome.empty()) r.nome = "PrimaryKey";
  } else if (!l.Aceitar("UNIQUE")) {
    // Going back gives Definicao the item from its first token. A column written CONSTRAINT TEXT
    // is first read as a constraint named TEXT, then reread here as a column.
    l.Ir(p);
    return false;
  }
  r.campos = ListaDeNomes(l);
  restricoes.push_back(r);
  return true;
}

}  // namespace

void BancoLocal::ExecutarDdl(const std::vector<Token>& t, const std::string&) {
  // Write access is demanded before any parsing. The token list must not be empty, as its first
  // token is read unchecked.
  ExigirEscrita();
  const std::string& verbo = t[0].valor;
  afetados_ = 0;
  if (verbo == "CREATE") {
    Leitor l(t, kErroSintaxeCriacao, {"CREATE TABLE"});
    l.Exigir("CREATE");
    if (l.Aceitar("TABLE")) {
      TabelaInfo ti;
      ti.nome = l.Nome();
      std::vector<Restricao> restricoes;
      l.Exigir("(");
      do {
        // The constraint reading goes first because it can undo itself; Definicao cannot.
        if (!RestricaoDeTabela(l, restricoes)) ti.campos.push_back(Definicao(l, restricoes));
      } while (l.Aceitar(","));
      l.Exigir(")");
      l.Aceitar(";");
      if (!l.Fim()) l.Erro();
      int semNome = 0;
      for (const Restricao& r : restricoes) ti.indices.push_back(IndiceDe(r, ti.nome, semNome));
      CriarTabela(ti);
      return;
    }
    // A second reader starts over from the first token so that errors from here on speak of CREATE
    // INDEX.
    Leitor li(t, kErroSintaxeCriacao, {"CREATE INDEX"});
    li.Exigir("CREATE");
    IndiceInfo i;
    if (li.Aceitar("UNIQUE")) i.unico = true;
    li.Exigir("INDEX");
    i.nome = li.Nome();
    li.Exigir("ON");
    std::string tabela = li.Nome();
    i.campos = ListaDeNomes(li);
    if (li.Aceitar("WITH")) {
      // Options follow one another without commas, up to the end or a semicolon.
      do {
        if (li.Aceitar("PRIMARY"))
          i.primario = true;
        else if (li.Aceitar("DISALLOW")) {
          li.Exigir("NULL");
          i.obrigatorio = true;
        } else if (li.Aceitar("IGNORE")) {
          li.Exigir("NULL");
          i.ignoraNulos = true;
        } else {
          li.Erro();
        }
      } while (!li.Fim() && !li.Eh(";"));
    }
    li.Aceitar(";");
    if (!li.Fim()) li.Erro();
    CriarIndice(tabela, i);
    return;
  }
  if (verbo == "DROP") {
    Leitor l(t, kErroSintaxeDrop);
    l.Exigir("DROP");
    if (l.Aceitar("TABLE")) {
      std::string nome = l.Nome();
      l.Aceitar(";");
      if (!l.Fim()) l.Erro();
      ExcluirTabela(nome);
      return;
    }
    l.Exigir("INDEX");
    std::string indice = l.Nome();
    l.Exigir("ON");
    std::string tabela = l.Nome();
    l.Aceitar(";");
    if (!l.Fim()) l.Erro();
    ExcluirIndice(tabela, indice);
    return;
  }
  Leitor l(t, kErroSintaxeAlterTable);
  l.Exigir("ALTER");
  l.Exigir("TABLE");
  std::string tabela = l.Nome();
  // The table is looked up before the rest is parsed, so an unknown table is reported ahead of a
  // later syntax error.
  if (!TabelaLocal(tabela)) LevantarErroMotor(kErroTabelaOuRestricaoNaoEncontrada);
  if (l.Aceitar("ADD")) {
    std::vector<Restricao> restricoes;
    if (RestricaoDeTabela(l, restricoes)) {
      l.Aceitar(";");
      if (!l.Fim()) l.Erro();
      int semNome = 0;
      CriarIndice(tabela, IndiceDe(restricoes[0], tabela, semNome));
      return;
    }
    l.Aceitar("COLUMN");
    CampoInfo c = Definicao(l, restricoes);
    l.Aceitar(";");
    if (!l.Fim()) l.Erro();
    // The field must exist before an index can name it.
    AdicionarCampo(tabela, c);
    int semNome = 0;
    for (const Restricao& r : restricoes) CriarIndice(tabela, IndiceDe(r, tabela, semNome));
    return;
  }
  if (l.Aceitar("DROP")) {
    if (l.Aceitar("CONSTRAINT")) {
      std::string nome = l.Nome();
      l.Aceitar(";");
      if (!l.Fim()) l.Erro();
      TabelaInfo* ti = TabelaLocal(tabela);
      // Constraints are stored as indexes, so dropping one drops the index of that name.
      if (!ti->Indice(nome)) LevantarErroMotor(kErroTabelaOuRestricaoNaoEncontrada);
      ExcluirIndice(tabela, nome);
      return;
    }
    l.Aceitar("COLUMN");
    std::string campo = l.Nome();
    l.Aceitar(";");
    if (!l.Fim()) l.Erro();
    ExcluirCampo(tabela, campo);
    return;
  }
  if (l.Aceitar("ALTER")) {
    l.Aceitar("COLUMN");
    std::vector<Restricao> restricoes;
    CampoInfo c = Definicao(l, restricoes);
    l.Aceitar(";");
    if (!l.Fim()) l.Erro();
    TabelaInfo* ti = TabelaLocal(tabela);
    CampoInfo* atual = ti->Campo(c.nome);
    if (!atual) LevantarErroMotor(kErroCampoNaoExiste, {c.nome, ti->nome});
    // The new definition replaces the old one whole, so what the statement leaves out is carried
    // over here: the default if none was given, and the zero-length setting regardless of the one
    // Definicao chose.
    if (c.padrao.empty()) c.padrao = atual->padrao;
    c.zero = atual->zero;
    AlterarCampo(tabela, c.nome, c);
    int semNome = 0;
    for (const Restricao& r : restricoes) CriarIndice(tabela, IndiceDe(r, tabela, semNome));
    return;
  }
  l.Erro();
}

}  // namespace dao::local
