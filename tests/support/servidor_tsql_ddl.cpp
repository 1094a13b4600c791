// DDL of the T-SQL test server: CREATE/DROP TABLE, CREATE/DROP INDEX, ALTER
// TABLE and EXEC SP_RENAME, with SQL Server's error numbers.
#include <algorithm>
#include <set>

#include "platform/texto.h"
#include "tests/support/servidor_tsql_interno.h"

namespace teste::tsql {

namespace {

// Parses one DDL statement from a range of tokens and applies it both to the table descriptions
// held in Base and to the SQLite database behind them. Executar looks at the leading words and
// hands over to a handler, which moves the shared cursor i_ forward through the small parsing
// helpers. Each handler calls Fim before it alters a table, so a syntax error leaves the tables as
// they were. Column changes then go through Base::Reconstruir and newly defined indexes through
// AdicionarIndice, while failures travel as exceptions. ExecutarDDL uses one object per statement
// and refreshes the catalogue once the statement has succeeded.
class Ddl {
 public:
  // The tokens are held by reference, so `t` must outlive this object, and it must not be empty
  // because Atual falls back on its last token. `fim` is one past the last token of the statement.
  Ddl(Base& base, Sessao& sessao, const std::vector<Token>& t, size_t inicio, size_t fim)
      : base_(base), sessao_(sessao), t_(t), i_(inicio), fim_(fim) {}

  // Returns false, with nothing consumed, when the first word is not CREATE, DROP, ALTER, EXEC or
  // EXECUTE. Once one of those words is accepted, the call either completes the statement and
  // returns true or throws.
  bool Executar();

 private:
  // Past fim_ this yields the last token of the whole vector, so looking ahead at the end of a
  // statement stays within bounds.
  const Token& Atual() const { return i_ < fim_ ? t_[i_] : t_[t_.size() - 1]; }
  const Token& Proximo() const { return i_ + 1 < fim_ ? t_[i_ + 1] : t_[t_.size() - 1]; }
  bool Eh(const char* p) const { return Atual().EhPalavra(p); }
  void Esperar(const char* s) {
    if (!Atual().EhSimbolo(s)) FalharSintaxe(Atual());
    ++i_;
  }
  void EsperarPalavra(const char* p) {
    if (!Eh(p)) FalharSintaxe(Atual());
    ++i_;
  }
  // Leftover tokens are a syntax error: "DROP TABLE A B" fails at B before A is dropped.
  void Fim() {
    if (i_ < fim_) FalharSintaxe(Atual());
  }
  // [db.][dbo.]name
  std::string Nome() {
    if (!Atual().EhNome()) FalharSintaxe(Atual());
    std::string n = Atual().texto;
    ++i_;
    // Each further part replaces the one before, so "LOJA.dbo.CLIENTE" returns "CLIENTE". The
    // qualifiers are dropped without being checked.
    while (Atual().EhSimbolo(".") && Proximo().EhNome()) {
      n = Proximo().texto;
      i_ += 2;
    }
    return n;
  }
  // Needs at least one name. The sort direction is accepted but not kept: "(A DESC, B)" returns A
  // and B.
  std::vector<std::string> ListaDeNomes() {
    std::vector<std::string> r;
    Esperar("(");
    for (;;) {
      if (!Atual().EhNome()) FalharSintaxe(Atual());
      r.push_back(Atual().texto);
      ++i_;
      if (Eh("ASC") || Eh("DESC")) ++i_;
      if (Atual().EhSimbolo(",")) {
        ++i_;
        continue;
      }
      Esperar(")");
      return r;
    }
  }
  // A column's data type; 2715 names the column by its position when the
  // type is not known.
  TipoTSQL TipoDaColuna(size_t posicao) {
    // LerTipo receives the cursor by reference, so the start is kept for the message to quote the
    // type as it was written.
    const size_t antes = i_;
    std::optional<TipoTSQL> tipo = LerTipo(t_, i_);
    if (!tipo) {
      // Something that cannot be a name is a syntax error; a name that is no known type is 2715.
      if (!Atual().EhNome()) FalharSintaxe(Atual());
      Falhar(2715,
             "Column, parameter, or variable #" + std::to_string(posicao) +
                 ": Cannot find data type " + t_[antes].texto + ".",
             true);
    }
    return *tipo;
  }
  // [CONSTRAINT name]: the name, "" without CONSTRAINT.
  std::string NomeDeRestricao() {
    // Where a constraint is being defined, an empty result makes the code generate a name later:
    // "DF__..." for a default, "PK__..." or "UQ__..." in AdicionarIndice.
    if (!Eh("CONSTRAINT")) return "";
    ++i_;
    if (!Atual().EhNome()) FalharSintaxe(Atual());
    std::string n = Atual().texto;
    ++i_;
    return n;
  }
  // PRIMARY KEY | UNIQUE [CLUSTERED | NONCLUSTERED]: the constraint's index, its columns
  // left for the caller to read.
  IndiceTSQL Restricao(const std::string& nome) {
    IndiceTSQL ind;
    ind.nome = nome;
    ind.restricao = true;
    ind.chavePrimaria = Eh("PRIMARY");
    if (!ind.chavePrimaria && !Eh("UNIQUE")) FalharSintaxe(Atual());
    ++i_;
    if (ind.chavePrimaria) EsperarPalavra("KEY");
    ind.unico = true;
    // A primary key is clustered and a UNIQUE constraint is not, unless the next word says
    // otherwise. "PRIMARY KEY NONCLUSTERED" therefore leaves the table's single clustered index
    // free for another.
    ind.clusterizado = ind.chavePrimaria;
    if (Eh("CLUSTERED")) {
      ind.clusterizado = true;
      ++i_;
    } else if (Eh("NONCLUSTERED")) {
      ind.clusterizado = false;
      ++i_;
    }
    return ind;
  }
  // The tokens of an expression up to a "," or ")" at depth 0, as text.
  std::string TextoDeExpressao(const std::set<std::string>& paradas = {});

  // Indexes from column constraints are only collected in novosIndices, because the column is not
  // part of the table yet. The caller adds them after the table has been built with it.
  ColunaTSQL DefinicaoDeColuna(TabelaTSQL& tab, std::vector<IndiceTSQL>& novosIndices);
  void CreateTable();
  void CreateIndex(bool unico, bool clusterizado);
  void DropTable();
  void DropIndex();
  void AlterTable();
  void SpRename();

  // `ind` is taken by value because its name and the spelling of its columns may be filled in here
  // before it is stored.
  void AdicionarIndice(TabelaTSQL& tab, IndiceTSQL ind);
  // Every column of `tab` kept under its own name, as Base::Reconstruir takes it.
  static std::map<std::string, std::string> ColunasMantidas(const TabelaTSQL& tab) {
    std::map<std::string, std::string> r;
    for (const ColunaTSQL& c : tab.colunas) r[c.nome] = c.nome;
    return r;
  }
  // Fails with 2705 or 2744 where `c` cannot join `tab`'s columns.
  static void ConferirColunaNova(TabelaTSQL& tab, const ColunaTSQL& c);

  Base& base_;
  Sessao& sessao_;
  const std::vector<Token>& t_;
  // i_ is the next token to read; fim_ is one past the last.
  size_t i_, fim_;
};

// Leaves the cursor on the token that ended the expression. For "(GETDATE()) NOT NULL" with NOT
// among `paradas`, it takes the whole parenthesised part and stops at NOT.
std::string Ddl::TextoDeExpressao(const std::set<std::string>& paradas) {
  size_t ini = i_;
  int prof = 0;
  while (i_ < fim_) {
    const Token& k = Atual();
    // Tested before the depth is changed, so a ")" that closes the surrounding column list ends
    // the expression, while one that matches a "(" inside it does not.
    if (prof == 0 && (k.EhSimbolo(",") || k.EhSimbolo(")"))) break;
    // Stop words count only outside parentheses, so a NULL among a function's arguments stays in
    // the expression.
    if (prof == 0 && k.tipo == TipoToken::Palavra && paradas.count(Chave(k.texto))) break;
    if (k.EhSimbolo("(")) ++prof;
    if (k.EhSimbolo(")")) --prof;
    ++i_;
  }
  if (i_ == ini) FalharSintaxe(Atual());
  std::string r;
  for (size_t k = ini; k < i_; ++k) {
    if (!r.empty()) r += ' ';
    // The raw form of each token is used because this text is tokenized again later. Tokens are
    // joined by one space, so "(0)" is stored as "( 0 )".
    r += t_[k].bruto;
  }
  return r;
}

ColunaTSQL Ddl::DefinicaoDeColuna(TabelaTSQL& tab, std::vector<IndiceTSQL>& novosIndices) {
  ColunaTSQL c;
  // A reserved word is refused only as a plain word token; a name token of another kind passes
  // even when its text is reserved.
  if (!Atual().EhNome() || (Atual().tipo == TipoToken::Palavra && EhReservada(Atual().texto)))
    FalharSintaxe(Atual());
  c.nome = Atual().texto;
  ++i_;
  // The position comes from the columns already in `tab`, so the caller must push each column
  // before reading the next. With two columns present, an unknown type is reported as #3.
  c.tipo = TipoDaColuna(tab.colunas.size() + 1);
  // Column options may come in any order. The first token that is not an option ends the loop and
  // is left for the caller to judge.
  for (;;) {
    if (Eh("IDENTITY")) {
      ++i_;
      c.identidade = true;
      if (Atual().EhSimbolo("(")) {
        ++i_;
        // The minus sign is a token of its own, so it is read apart from the digits: IDENTITY(-5,
        // 1) gives semente -5 and incremento 1.
        auto numero = [&]() {
          bool neg = Atual().EhSimbolo("-");
          if (neg) ++i_;
          if (Atual().tipo != TipoToken::Numero) FalharSintaxe(Atual());
          int64_t v = std::stoll(Atual().texto);
          ++i_;
          return neg ? -v : v;
        };
        c.semente = numero();
        Esperar(",");
        c.incremento = numero();
        Esperar(")");
      }
      if (!c.tipo.EhInteiro() && c.tipo.base != "decimal" && c.tipo.base != "numeric")
        Falhar(2749,
               "Identity column '" + c.nome +
                   "' must be of data type int, bigint, smallint, tinyint, or decimal or "
                   "numeric with a scale of 0, and constrained to be nonnullable.",
               true);
      // An identity column is never nullable, even when the statement does not say NOT NULL.
      c.anulavel = false;
    } else if (Eh("NOT") && Proximo().EhPalavra("NULL")) {
      i_ += 2;
      c.anulavel = false;
    } else if (Eh("NULL")) {
      ++i_;
    } else if (Eh("CONSTRAINT") || Eh("DEFAULT")) {
      // Without CONSTRAINT this returns "" and leaves the cursor in place, so "DEFAULT 0" and
      // "CONSTRAINT DF_X DEFAULT 0" share this branch.
      std::string nome = NomeDeRestricao();
      if (Eh("DEFAULT")) {
        ++i_;
        // These words can follow a default in a column definition and must not be swallowed by it:
        // "DEFAULT 0 NOT NULL" stores "0" and leaves NOT NULL for the next round.
        c.padrao = TextoDeExpressao({"NOT", "NULL", "PRIMARY", "UNIQUE", "CONSTRAINT", "IDENTITY"});
        // An unnamed default still needs a name so that it can be reported and dropped later;
        // column ATIVO of table CLIENTE gets "DF__CLIENTE__ATIVO".
        c.nomePadrao = nome.empty() ? "DF__" + tab.nome + "__" + c.nome : nome;
      } else if (Eh("PRIMARY") || Eh("UNIQUE")) {
        IndiceTSQL ind = Restricao(nome);
        ind.colunas = {c.nome};
        // A key column becomes not null by itself; otherwise AdicionarIndice would refuse the key
        // with 8111.
        if (ind.chavePrimaria) c.anulavel = false;
        novosIndices.push_back(ind);
      } else {
        FalharSintaxe(Atual());
      }
    } else if (Eh("PRIMARY") || Eh("UNIQUE")) {
      IndiceTSQL ind = Restricao("");
      ind.colunas = {c.nome};
      if (ind.chavePrimaria) c.anulavel = false;
      novosIndices.push_back(ind);
    } else if (Eh("COLLATE")) {
      // Skips the word and the collation name; the collation is not stored.
      i_ += 2;
    } else {
      break;
    }
  }
  return c;
}

void Ddl::AdicionarIndice(TabelaTSQL& tab, IndiceTSQL ind) {
  // The number comes from the counter that also gives tables their ids, so generated names do not
  // repeat: for table PEDIDO with the counter at 12 a primary key becomes "PK__PEDIDO__12".
  if (ind.nome.empty())
    ind.nome =
        (ind.chavePrimaria ? "PK__" : "UQ__") + tab.nome + "__" + std::to_string(base_.proximoId++);
  // A constraint's name is checked against the objects of the whole database, a plain index's name
  // only against its own table. Two tables may thus both have an index IX_NOME.
  if (ind.restricao && base_.ExisteObjeto(ind.nome))
    Falhar(2714, "There is already an object named '" + ind.nome + "' in the database.");
  if (tab.Indice(ind.nome))
    Falhar(1913, "The operation failed because an index or statistics with name '" + ind.nome +
                     "' already exists on table '" + tab.nome + "'.");
  // Comes before the clustered test so that a second primary key, clustered by default, reports
  // 1779 and not 1902.
  if (ind.chavePrimaria)
    for (const IndiceTSQL& x : tab.indices)
      if (x.chavePrimaria)
        Falhar(1779, "Table '" + tab.nome + "' already has a primary key defined on it.");
  if (ind.clusterizado)
    for (const IndiceTSQL& x : tab.indices)
      if (x.clusterizado)
        Falhar(1902, "Cannot create more than one clustered index on table '" + tab.nome +
                         "'. Drop the existing clustered index '" + x.nome +
                         "' before creating another.");
  // Each name is replaced by the table's own spelling, so the stored index matches the column
  // definition whatever case the statement used.
  for (std::string& c : ind.colunas) {
    ColunaTSQL* col = tab.Coluna(c);
    if (!col) Falhar(1911, "Column name '" + c + "' does not exist in the target table or view.");
    if (col->tipo.tamanho < 0 || col->tipo.base == "ntext" || col->tipo.base == "text")
      Falhar(1919, "Column '" + col->nome + "' in table '" + tab.nome +
                       "' is of a type that is invalid for use as a key column in an index.");
    c = col->nome;
  }
  if (ind.unico) {
    if (ind.chavePrimaria)
      for (const std::string& c : ind.colunas)
        if (tab.Coluna(c)->anulavel)
          Falhar(8111, "Cannot define PRIMARY KEY constraint on nullable column in table '" +
                           tab.nome + "'.");
    // The rows already in the table are checked before the index exists; duplicates raise 1505 and
    // nothing is created.
    base_.VerificarUnicos(tab, &ind, 1505);
  }
  std::string cols;
  for (const std::string& c : ind.colunas) cols += (cols.empty() ? "" : ", ") + Q(c);
  // The SQLite index is not declared UNIQUE even when `ind` is; uniqueness is left to
  // VerificarUnicos. SQLite index names are shared by the whole database, so the table id goes
  // into the name: IX_NOME on table 7 becomes "tsql_7_IX_NOME". The same formula must be used
  // wherever the index is dropped.
  base_.Sql("CREATE INDEX " + Q("tsql_" + std::to_string(tab.id) + "_" + ind.nome) + " ON " +
            Q(tab.nome) + " (" + cols + ")");
  // Recorded last, so a failure in any step above leaves the table's index list unchanged.
  tab.indices.push_back(ind);
}

// Must run before `c` is pushed into the table, or the column would be found as a duplicate of
// itself.
void Ddl::ConferirColunaNova(TabelaTSQL& tab, const ColunaTSQL& c) {
  if (tab.Coluna(c.nome))
    Falhar(2705, "Column names in each table must be unique. Column name '" + c.nome +
                     "' in table '" + tab.nome + "' is specified more than once.");
  if (c.identidade && tab.Identidade())
    Falhar(2744, "Multiple identity columns specified for table '" + tab.nome +
                     "'. Only one identity column per table is allowed.");
}

void Ddl::CreateTable() {
  std::string nome = Nome();
  // Tested before the column list is read, so a name already in use gives 2714 even if the rest of
  // the statement is malformed.
  if (base_.ExisteObjeto(nome))
    Falhar(2714, "There is already an object named '" + nome + "' in the database.");
  TabelaTSQL tab;
  tab.nome = nome;
  tab.id = base_.proximoId++;
  // Indexes wait here until every column is known, because a table constraint may name a column
  // defined after it.
  std::vector<IndiceTSQL> indices;
  Esperar("(");
  for (;;) {
    if (Eh("CONSTRAINT") || Eh("PRIMARY") || Eh("UNIQUE")) {
      std::string restricao;
      if (Eh("CONSTRAINT")) {
        ++i_;
        restricao = Atual().texto;
        ++i_;
      }
      IndiceTSQL ind = Restricao(restricao);
      ind.colunas = ListaDeNomes();
      indices.push_back(ind);
    } else {
      ColunaTSQL c = DefinicaoDeColuna(tab, indices);
      ConferirColunaNova(tab, c);
      if (!c.nomePadrao.empty() && base_.ExisteObjeto(c.nomePadrao))
        Falhar(2714, "There is already an object named '" + c.nomePadrao + "' in the database.");
      tab.colunas.push_back(c);
    }
    if (Atual().EhSimbolo(",")) {
      ++i_;
      continue;
    }
    Esperar(")");
    break;
  }
  // The filegroup after ON is accepted and ignored.
  if (Eh("ON") && (Proximo().EhNome())) i_ += 2;
  Fim();
  // Covers keys declared at table level, as in "PRIMARY KEY (A, B)". It must precede the build so
  // that the new table and the 8111 test see these columns as not null. A column that does not
  // exist is passed over here and reported by AdicionarIndice as 1911.
  for (IndiceTSQL& ind : indices)
    if (ind.chavePrimaria)
      for (const std::string& c : ind.colunas)
        if (ColunaTSQL* col = tab.Coluna(c)) col->anulavel = false;
  base_.tabelas[Chave(nome)] = tab;
  // The work goes on with the stored entry, not with the local `tab`, because AdicionarIndice
  // appends to the table it is given.
  TabelaTSQL& criada = base_.tabelas[Chave(nome)];
  // If an index is refused, for example a second clustered one with 1902, the whole table
  // disappears again. IF EXISTS is needed because Reconstruir may fail before the SQLite table is
  // there.
  try {
    // The empty map means that no column has earlier data to carry over.
    base_.Reconstruir(criada, {});
    for (IndiceTSQL& ind : indices) AdicionarIndice(criada, ind);
  } catch (...) {
    base_.Sql("DROP TABLE IF EXISTS " + Q(nome));
    base_.tabelas.erase(Chave(nome));
    throw;
  }
}

void Ddl::CreateIndex(bool unico, bool clusterizado) {
  if (!Atual().EhNome()) FalharSintaxe(Atual());
  IndiceTSQL ind;
  ind.nome = Atual().texto;
  ind.unico = unico;
  ind.clusterizado = clusterizado;
  ++i_;
  EsperarPalavra("ON");
  std::string tabela = Nome();
  ind.colunas = ListaDeNomes();
  // The index options are skipped up to the closing parenthesis and have no effect.
  if (Eh("WITH") && Proximo().EhSimbolo("(")) {
    while (i_ < fim_ && !Atual().EhSimbolo(")")) ++i_;
    ++i_;
  }
  // As in CREATE TABLE, the filegroup is read and ignored.
  if (Eh("ON")) {
    ++i_;
    if (!Atual().EhNome()) FalharSintaxe(Atual());
    ++i_;
  }
  Fim();
  TabelaTSQL* tab = base_.Tabela(tabela);
  if (!tab)
    Falhar(1088, "Cannot find the object \"" + tabela +
                     "\" because it does not exist or you do not have permissions.");
  AdicionarIndice(*tab, ind);
}

void Ddl::DropTable() {
  bool seExistir = false;
  if (Eh("IF") && Proximo().EhPalavra("EXISTS")) {
    i_ += 2;
    seExistir = true;
  }
  std::vector<std::string> nomes;
  for (;;) {
    nomes.push_back(Nome());
    if (Atual().EhSimbolo(",")) {
      ++i_;
      continue;
    }
    break;
  }
  Fim();
  // Tables are dropped one at a time in the order given, so in "DROP TABLE A, B" with B missing, A
  // has been dropped by the time 3701 is raised.
  for (const std::string& n : nomes) {
    TabelaTSQL* tab = base_.Tabela(n);
    if (!tab) {
      if (seExistir) continue;
      Falhar(3701, "Cannot drop the table '" + n +
                       "', because it does not exist or you do not have permission.");
    }
    base_.Sql("DROP TABLE " + Q(tab->nome));
    // Clears the session's IDENTITY_INSERT so that a later table of the same name does not inherit
    // it. This must come before the erase, after which `tab` points at nothing.
    if (Chave(sessao_.identityInsert) == Chave(tab->nome)) sessao_.identityInsert.clear();
    base_.tabelas.erase(Chave(n));
  }
}

void Ddl::DropIndex() {
  // DROP INDEX i ON t, or the old DROP INDEX t.i
  if (!Atual().EhNome()) FalharSintaxe(Atual());
  std::string indice = Atual().texto, tabela;
  ++i_;
  // The first name is the table or the index depending on what follows: a dot makes it the table,
  // otherwise ON and the table must come next.
  if (Atual().EhSimbolo(".")) {
    tabela = indice;
    ++i_;
    if (!Atual().EhNome()) FalharSintaxe(Atual());
    indice = Atual().texto;
    ++i_;
  } else {
    EsperarPalavra("ON");
    tabela = Nome();
  }
  Fim();
  TabelaTSQL* tab = base_.Tabela(tabela);
  // A missing table and a missing index both end in the same 3701.
  IndiceTSQL* ind = tab ? tab->Indice(indice) : nullptr;
  if (!ind)
    Falhar(3701, "Cannot drop the index '" + tabela + "." + indice +
                     "', because it does not exist or you do not have permission.");
  // An index that backs a constraint leaves only through ALTER TABLE ... DROP CONSTRAINT.
  if (ind->restricao)
    Falhar(3723, "An explicit DROP INDEX is not allowed on index '" + tab->nome + "." + ind->nome +
                     "'. It is being used for " +
                     (ind->chavePrimaria ? "PRIMARY KEY" : "UNIQUE KEY") +
                     " constraint enforcement.");
  // Runs before the erase because `ind` points into the vector that is about to shift.
  base_.Sql("DROP INDEX " + Q("tsql_" + std::to_string(tab->id) + "_" + ind->nome));
  // Subtracting the start of the array turns the pointer into the position that erase needs.
  tab->indices.erase(tab->indices.begin() + (ind - tab->indices.data()));
}

void Ddl::AlterTable() {
  std::string nome = Nome();
  TabelaTSQL* tab = base_.Tabela(nome);
  // `tab` may be null while the statement is being parsed. The branches call this only after Fim,
  // so a syntax error is reported ahead of 4902, and none may use `tab` before that test.
  auto semTabela = [&]() {
    Falhar(4902, "Cannot find the object \"" + nome +
                     "\" because it does not exist or you do not have permissions.");
  };
  if (Eh("ADD")) {
    ++i_;
    if (Eh("CONSTRAINT") || Eh("PRIMARY") || Eh("UNIQUE")) {
      std::string restricao = NomeDeRestricao();
      if (Eh("DEFAULT")) {
        ++i_;
        // The default ends at FOR: in "DEFAULT 0 FOR ATIVO" the value is "0" and the column is
        // ATIVO.
        std::string valor = TextoDeExpressao({"FOR"});
        EsperarPalavra("FOR");
        if (!Atual().EhNome()) FalharSintaxe(Atual());
        std::string coluna = Atual().texto;
        ++i_;
        Fim();
        if (!tab) semTabela();
        ColunaTSQL* col = tab->Coluna(coluna);
        if (!col)
          Falhar(1752, "Column '" + coluna + "' in table '" + tab->nome +
                           "' is invalid for creating a default constraint.");
        // A column holds one default at a time, so the old one must be dropped before another is
        // bound.
        if (!col->padrao.empty()) Falhar(1781, "Column already has a DEFAULT bound to it.");
        if (restricao.empty()) restricao = "DF__" + tab->nome + "__" + col->nome;
        if (base_.ExisteObjeto(restricao))
          Falhar(2714, "There is already an object named '" + restricao + "' in the database.");
        // The default must translate before it is stored.
        std::vector<Token> tv = Tokenizar(valor);
        // Called only for the error it may raise: the translation is discarded and the column
        // keeps the T-SQL text. The end index leaves out the last token of `tv`.
        TraduzirExpressao(base_, sessao_, tv, 0, tv.size() - 1);
        col->padrao = valor;
        col->nomePadrao = restricao;
        base_.Reconstruir(*tab, ColunasMantidas(*tab));
        return;
      }
      IndiceTSQL ind = Restricao(restricao);
      ind.colunas = ListaDeNomes();
      Fim();
      if (!tab) semTabela();
      AdicionarIndice(*tab, ind);
      return;
    }
    std::vector<ColunaTSQL> novas;
    std::vector<IndiceTSQL> indices;
    // New columns are read against a copy, so that positions and generated default names follow
    // the real table while *tab stays untouched until the checks have passed. If the table is
    // missing, an empty one serves until Fim.
    TabelaTSQL copia = tab ? *tab : TabelaTSQL{};
    for (;;) {
      ColunaTSQL c = DefinicaoDeColuna(copia, indices);
      novas.push_back(c);
      copia.colunas.push_back(c);
      if (Atual().EhSimbolo(",")) {
        ++i_;
        continue;
      }
      break;
    }
    Fim();
    if (!tab) semTabela();
    // Taken before the new columns are pushed, so it names just the columns that already hold
    // data. The same map serves the rebuild that undoes a failure.
    const std::map<std::string, std::string> origem = ColunasMantidas(*tab);
    for (const ColunaTSQL& c : novas) ConferirColunaNova(*tab, c);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(base_.db, ("SELECT COUNT(*) FROM " + Q(tab->nome)).c_str(), -1, &st,
                       nullptr);
    int64_t linhas = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
    // Closed before the rebuild, since an open SQLite statement can block changes to the schema.
    sqlite3_finalize(st);
    // Existing rows need a value for the new column. With one row in the table, "X int NOT NULL"
    // fails with 4901 while "X int NOT NULL DEFAULT 0" passes; in an empty table both are
    // accepted.
    for (const ColunaTSQL& c : novas)
      if (!c.anulavel && c.padrao.empty() && !c.identidade && linhas > 0)
        Falhar(4901,
               "ALTER TABLE only allows columns to be added that can contain nulls, or have "
               "a DEFAULT definition specified, or the column being added is an identity or "
               "timestamp column, or alternatively if none of the previous conditions are "
               "satisfied the table must be empty to allow addition of this column. Column '" +
                   c.nome + "' cannot be added to non-empty table '" + tab->nome +
                   "' because it does not satisfy these conditions.");
    TabelaTSQL antes = *tab;
    try {
      for (const ColunaTSQL& c : novas) tab->colunas.push_back(c);
      base_.Reconstruir(*tab, origem);
      for (IndiceTSQL& ind : indices) AdicionarIndice(*tab, ind);
    } catch (...) {
      *tab = antes;
      // By now SQLite may already have the new columns, so restoring the description is not
      // enough: the table is rebuilt from it before the error goes on.
      base_.Reconstruir(*tab, origem);
      throw;
    }
    return;
  }
  if (Eh("DROP")) {
    ++i_;
    if (Eh("CONSTRAINT")) {
      std::string restricao = NomeDeRestricao();
      Fim();
      if (!tab) semTabela();
      // The name is looked up among the column defaults first and then among the constraint
      // indexes. A plain index is not matched, so naming one ends in 3728.
      for (ColunaTSQL& c : tab->colunas)
        if (!c.padrao.empty() && Chave(c.nomePadrao) == Chave(restricao)) {
          c.padrao.clear();
          c.nomePadrao.clear();
          base_.Reconstruir(*tab, ColunasMantidas(*tab));
          return;
        }
      for (size_t k = 0; k < tab->indices.size(); ++k)
        if (tab->indices[k].restricao && Chave(tab->indices[k].nome) == Chave(restricao)) {
          // The SQLite index goes first because its name is built from the entry that the next
          // statement erases.
          base_.Sql("DROP INDEX " +
                    Q("tsql_" + std::to_string(tab->id) + "_" + tab->indices[k].nome));
          tab->indices.erase(tab->indices.begin() + k);
          return;
        }
      throw ErroTSQL{3728, "'" + restricao + "' is not a constraint.", false};
    }
    // The word COLUMN is optional here and after each comma, so "DROP COLUMN A, B" and "DROP
    // COLUMN A, COLUMN B" mean the same.
    if (Eh("COLUMN")) ++i_;
    std::vector<std::string> colunas;
    for (;;) {
      if (!Atual().EhNome()) FalharSintaxe(Atual());
      colunas.push_back(Atual().texto);
      ++i_;
      if (Atual().EhSimbolo(",")) {
        ++i_;
        if (Eh("COLUMN")) ++i_;
        continue;
      }
      break;
    }
    Fim();
    if (!tab) semTabela();
    // Every name is checked before any column is removed, so one bad name leaves them all in
    // place. A default or an index on the column blocks the drop with 5074 and must be dropped
    // first.
    for (const std::string& n : colunas) {
      ColunaTSQL* c = tab->Coluna(n);
      if (!c)
        Falhar(4924, "ALTER TABLE DROP COLUMN failed because column '" + n +
                         "' does not exist in table '" + tab->nome + "'.");
      if (!c->padrao.empty())
        Falhar(5074,
               "The object '" + c->nomePadrao + "' is dependent on column '" + c->nome + "'.");
      for (const IndiceTSQL& ind : tab->indices)
        for (const std::string& x : ind.colunas)
          if (Chave(x) == Chave(n))
            Falhar(5074, std::string(ind.restricao ? "The object '" : "The index '") + ind.nome +
                             "' is dependent on column '" + c->nome + "'.");
    }
    std::map<std::string, std::string> origem;
    std::vector<ColunaTSQL> restantes;
    // Builds the surviving columns in their old order together with the map of data to carry over;
    // a column left out of both is gone after the rebuild.
    for (const ColunaTSQL& c : tab->colunas) {
      bool sai = false;
      for (const std::string& n : colunas) sai = sai || Chave(n) == Chave(c.nome);
      if (!sai) {
        restantes.push_back(c);
        origem[c.nome] = c.nome;
      }
    }
    if (restantes.empty())
      Falhar(4923, "ALTER TABLE DROP COLUMN failed because '" + colunas.back() +
                       "' is the only data column in table '" + tab->nome +
                       "'. A table must have at least one data column.");
    tab->colunas = restantes;
    base_.Reconstruir(*tab, origem);
    return;
  }
  if (Eh("ALTER")) {
    ++i_;
    EsperarPalavra("COLUMN");
    if (!Atual().EhNome()) FalharSintaxe(Atual());
    std::string coluna = Atual().texto;
    ++i_;
    // The statement names a single column, so an unknown type is reported as #1.
    const TipoTSQL tipo = TipoDaColuna(1);
    // Leaving out NOT NULL makes the column nullable, even if it was not null before: the old
    // setting is not carried over.
    bool anulavel = true;
    if (Eh("NOT") && Proximo().EhPalavra("NULL")) {
      anulavel = false;
      i_ += 2;
    } else if (Eh("NULL")) {
      ++i_;
    }
    if (Eh("COLLATE")) i_ += 2;
    Fim();
    if (!tab) semTabela();
    ColunaTSQL* c = tab->Coluna(coluna);
    if (!c)
      Falhar(4924, "ALTER TABLE ALTER COLUMN failed because column '" + coluna +
                       "' does not exist in table '" + tab->nome + "'.");
    // The column is changed in place, so the old description is kept to put back if the rebuild
    // throws.
    TabelaTSQL velha = *tab;
    c->tipo = tipo;
    // An identity column stays not null whatever the statement says.
    c->anulavel = anulavel && !c->identidade;
    const std::map<std::string, std::string> origem = ColunasMantidas(*tab);
    try {
      base_.Reconstruir(*tab, origem);
    } catch (...) {
      *tab = velha;
      throw;
    }
    return;
  }
  FalharSintaxe(Atual());
}

// EXEC SP_RENAME 'obj', 'new'[, 'COLUMN' | 'INDEX' | 'OBJECT']
void Ddl::SpRename() {
  std::vector<std::string> args;
  for (;;) {
    // A parameter name such as "@objname =" is skipped, so arguments count by their position.
    if (Atual().tipo == TipoToken::Variavel && Proximo().EhSimbolo("=")) i_ += 2;
    if (Atual().tipo != TipoToken::Texto && !Atual().EhNome()) FalharSintaxe(Atual());
    args.push_back(Atual().texto);
    ++i_;
    if (Atual().EhSimbolo(",")) {
      ++i_;
      continue;
    }
    break;
  }
  Fim();
  if (args.size() < 2)
    Falhar(201,
           "Procedure or function 'sp_rename' expects parameter '@newname', which was not "
           "supplied.");
  std::string objeto = args[0], novo = args[1];
  std::string tipo = args.size() > 2 ? Chave(args[2]) : "";
  // Splits "T.[C]" or "dbo.T.C" into its parts, brackets removed.
  std::vector<std::string> partes;
  {
    // The tokenizer deals with the brackets, and only name tokens are kept: "dbo.CLIENTE.[NOME]"
    // yields dbo, CLIENTE and NOME, and the first is then removed.
    std::vector<Token> tk = Tokenizar(objeto);
    for (const Token& k : tk)
      if (k.EhNome()) partes.push_back(k.texto);
    // "dbo" is removed only when something follows it, so an object called just dbo keeps its
    // name.
    if (!partes.empty() && partes.size() > 1 && Chave(partes[0]) == "DBO")
      partes.erase(partes.begin());
  }
  if (tipo == "COLUMN" || tipo == "INDEX") {
    // Exactly a table and an item must remain; any other number of parts leaves `tab` null and
    // gives 15248.
    TabelaTSQL* tab = partes.size() == 2 ? base_.Tabela(partes[0]) : nullptr;
    auto ambiguo = [&]() {
      Falhar(15248, "Either the parameter @objname is ambiguous or the claimed @objtype (" + tipo +
                        ") is wrong.");
    };
    if (!tab) ambiguo();
    if (tipo == "COLUMN") {
      ColunaTSQL* c = tab->Coluna(partes[1]);
      if (!c) ambiguo();
      // Finding the same column again is allowed, so a rename can change just the case of the
      // name, as from Nome to NOME.
      if (tab->Coluna(novo) && tab->Coluna(novo) != c)
        Falhar(15335, "Error: The new name '" + novo +
                          "' is already in use as a COLUMN name and would cause a duplicate that "
                          "is not permitted.");
      // Copied because c->nome is overwritten below while the index lists still hold the old name.
      std::string velho = c->nome;
      base_.Sql("ALTER TABLE " + Q(tab->nome) + " RENAME COLUMN " + Q(velho) + " TO " + Q(novo));
      c->nome = novo;
      // SQLite updates its own indexes when a column is renamed; the descriptions kept here must
      // be updated by hand, or later checks would look for a column that no longer exists.
      for (IndiceTSQL& ind : tab->indices)
        for (std::string& x : ind.colunas)
          if (Chave(x) == Chave(velho)) x = novo;
      return;
    }
    IndiceTSQL* ind = tab->Indice(partes[1]);
    if (!ind) ambiguo();
    if (tab->Indice(novo) && tab->Indice(novo) != ind)
      Falhar(15335, "Error: The new name '" + novo +
                        "' is already in use as a INDEX name and would cause a duplicate that is "
                        "not permitted.");
    // Applies to constraints alone, whose names share the database-wide set; a change of case in
    // its own name passes.
    if (ind->restricao && base_.ExisteObjeto(novo) && Chave(novo) != Chave(ind->nome))
      Falhar(15335, "Error: The new name '" + novo +
                        "' is already in use as a object name and would cause a duplicate that is "
                        "not permitted.");
    // SQLite cannot rename an index, so it is dropped under the old name and created under the new
    // one. The drop must come before ind->nome changes.
    base_.Sql("DROP INDEX " + Q("tsql_" + std::to_string(tab->id) + "_" + ind->nome));
    ind->nome = novo;
    std::string cols;
    for (const std::string& c : ind->colunas) cols += (cols.empty() ? "" : ", ") + Q(c);
    base_.Sql("CREATE INDEX " + Q("tsql_" + std::to_string(tab->id) + "_" + ind->nome) + " ON " +
              Q(tab->nome) + " (" + cols + ")");
    return;
  }
  if (!tipo.empty() && tipo != "OBJECT")
    Falhar(15249, "Error: Explicit @objtype '" + args[2] + "' is unrecognized.");
  TabelaTSQL* tab = partes.size() == 1 ? base_.Tabela(partes[0]) : nullptr;
  if (!tab) {
    // A constraint can be renamed as an object too.
    Falhar(15225, "No item by the name of '" + objeto +
                      "' could be found in the current database '" + base_.nome +
                      "', given that @itemtype was input as '" +
                      (tipo.empty() ? std::string("(null)") : args[2]) + "'.");
  }
  if (base_.ExisteObjeto(novo) && Chave(novo) != Chave(tab->nome))
    Falhar(15335, "Error: The new name '" + novo +
                      "' is already in use as a object name and would cause a duplicate that is "
                      "not permitted.");
  base_.Sql("ALTER TABLE " + Q(tab->nome) + " RENAME TO " + Q(novo));
  // The map is keyed by name, so the entry is copied, erased and stored again under the new key.
  // The copy must come first, since erasing invalidates `tab`. The id goes along unchanged, which
  // keeps the table's "tsql_<id>_" index names valid.
  TabelaTSQL copia = *tab;
  base_.tabelas.erase(Chave(tab->nome));
  copia.nome = novo;
  if (Chave(sessao_.identityInsert) == Chave(objeto)) sessao_.identityInsert = novo;
  base_.tabelas[Chave(novo)] = copia;
}

bool Ddl::Executar() {
  if (Eh("CREATE")) {
    ++i_;
    if (Eh("TABLE")) {
      ++i_;
      CreateTable();
      return true;
    }
    // UNIQUE is read before CLUSTERED or NONCLUSTERED: "CREATE UNIQUE CLUSTERED INDEX" sets both
    // flags, and the reverse order is a syntax error.
    bool unico = false, clusterizado = false;
    if (Eh("UNIQUE")) {
      unico = true;
      ++i_;
    }
    if (Eh("CLUSTERED")) {
      clusterizado = true;
      ++i_;
    } else if (Eh("NONCLUSTERED")) {
      ++i_;
    }
    if (Eh("INDEX")) {
      ++i_;
      CreateIndex(unico, clusterizado);
      return true;
    }
    FalharSintaxe(Atual());
  }
  if (Eh("DROP")) {
    ++i_;
    if (Eh("TABLE")) {
      ++i_;
      DropTable();
      return true;
    }
    if (Eh("INDEX")) {
      ++i_;
      DropIndex();
      return true;
    }
    FalharSintaxe(Atual());
  }
  if (Eh("ALTER")) {
    ++i_;
    EsperarPalavra("TABLE");
    AlterTable();
    return true;
  }
  if (Eh("EXEC") || Eh("EXECUTE")) {
    ++i_;
    std::string proc = Nome();
    // Nome has already dropped any qualifier, so "EXEC dbo.sp_rename" arrives here too. Another
    // procedure name raises 2812.
    if (Chave(proc) == "SP_RENAME") {
      SpRename();
      return true;
    }
    Falhar(2812, "Could not find stored procedure '" + proc + "'.", true);
  }
  return false;
}

}  // namespace

// Runs the tokens from `inicio` up to but not including `fim`. False means the statement is not
// DDL and nothing was changed.
bool ExecutarDDL(Base& base, Sessao& sessao, const std::vector<Token>& t, size_t inicio,
                 size_t fim) {
  Ddl d(base, sessao, t, inicio, fim);
  bool feito = d.Executar();
  // Reached only when the statement succeeded, since a failure leaves by exception before it.
  if (feito) base.AtualizarCatalogo();
  return feito;
}

}  // namespace teste::tsql
