// Attached definitions: the TableDefs, Fields, Indexes and QueryDefs of an
// open database. Each object names its table, field, index or query and reads
// the catalogue when asked; setting a property changes the database.
#include "engine/local/banco.h"
#include "engine/objetos.h"

namespace dao::local {

namespace {

// Gives callers live views of the catalogue. A getter goes through its object's Info(), which
// looks the entry up by name and raises an error if it is gone; only a temporary query carries its
// own definition. A setter copies the entry, changes one member and hands the result to a
// BancoLocal method. Collections build a new object for each Item call, and Append reads the given
// object through its public interface. Objects share ownership of the database, while the two
// top-level collections, which the database holds, keep a plain pointer to it.
[[noreturn]] void NaoEncontrado() { LevantarErroMotor(kErroItemNaoEncontrado); }
[[noreturn]] void Invalida() { LevantarErroMotor(kErroOperacaoInvalida); }
// Raised both when a catalogue entry no longer exists and when Append is given a null object.
[[noreturn]] void Sumiu() { LevantarErroMotor(kErroObjetoInvalido); }

// Works on any Field, attached or not, since it uses only the public interface. Gaps are filled in
// order: a type of 0 becomes text first, because the default size and the fixed or variable bit
// both depend on the type.
CampoInfo InfoDeCampo(Field& f) {
  CampoInfo c;
  c.nome = f.Name();
  c.tipo = f.Type();
  if (c.tipo == 0) c.tipo = dbText;
  c.tamanho = f.Size();
  if (!c.tamanho) c.tamanho = TamanhoPadrao(c.tipo);
  c.padrao = f.DefaultValue();
  // This bit is not part of the stored definition: CampoAnexo::Attributes adds it on reading, so
  // it is removed on the way in.
  c.atributos = f.Attributes() & ~dbUpdatableField;
  if (!(c.atributos & (dbFixedField | dbVariableField)))
    c.atributos |=
        (c.tipo == dbText || c.tipo == dbMemo || c.tipo == dbBinary || c.tipo == dbLongBinary)
            ? dbVariableField
            : dbFixedField;
  c.zero = f.AllowZeroLength() != 0;
  c.obrigatorio = f.Required() != 0;
  return c;
}

IndiceInfo InfoDeIndice(Index& i) {
  IndiceInfo r;
  r.nome = i.Name();
  r.primario = i.Primary() != 0;
  r.unico = i.Unique() != 0;
  r.ignoraNulos = i.IgnoreNulls() != 0;
  r.campos = i.Fields();
  return r;
}

// A field of a stored table, found by table and field name. Both names are copies: after the table
// is renamed through another object, this one no longer finds its entry and its calls raise an
// error.
class CampoAnexo : public Field {
 public:
  CampoAnexo(std::shared_ptr<BancoLocal> b, std::string tabela, std::string campo)
      : b_(std::move(b)), tabela_(std::move(tabela)), campo_(std::move(campo)) {}
  std::string Name() override { return Info().nome; }
  void SetName(const std::string& nome) override {
    // The database is renamed first; if that raises, the object keeps the name that still exists.
    b_->RenomearCampo(tabela_, campo_, nome);
    campo_ = nome;
  }
  int16_t Type() override { return Info().tipo; }
  void SetType(int16_t tipo) override {
    // A copy is needed, since Info() gives a const reference into the catalogue and AlterarCampo
    // expects the complete new definition. The other setters follow the same pattern.
    CampoInfo c = Info();
    c.tipo = tipo;
    c.tamanho = (tipo == dbText && c.tamanho) ? c.tamanho : TamanhoPadrao(tipo);
    b_->AlterarCampo(tabela_, campo_, c);
  }
  int32_t Size() override { return Info().tamanho; }
  void SetSize(int32_t t) override {
    CampoInfo c = Info();
    c.tamanho = t;
    b_->AlterarCampo(tabela_, campo_, c);
  }
  // A field of a table definition has no record behind it, so reading or setting a value is an
  // invalid operation.
  Valor Value() override { Invalida(); }
  void SetValue(const Valor&) override { Invalida(); }
  std::string DefaultValue() override { return Info().padrao; }
  void SetDefaultValue(const std::string& v) override {
    CampoInfo c = Info();
    c.padrao = v;
    b_->AlterarCampo(tabela_, campo_, c);
  }
  int32_t Attributes() override { return Info().atributos | dbUpdatableField; }
  void SetAttributes(int32_t a) override {
    CampoInfo c = Info();
    c.atributos = a & ~dbUpdatableField;
    b_->AlterarCampo(tabela_, campo_, c);
  }
  int16_t AllowZeroLength() override { return Bandeira(Info().zero); }
  void SetAllowZeroLength(int16_t v) override {
    CampoInfo c = Info();
    c.zero = v != 0;
    b_->AlterarCampo(tabela_, campo_, c);
  }
  int16_t Required() override { return Bandeira(Info().obrigatorio); }
  void SetRequired(int16_t v) override {
    CampoInfo c = Info();
    c.obrigatorio = v != 0;
    b_->AlterarCampo(tabela_, campo_, c);
  }

 private:
  // Sqlite() is called for its effect alone and must come before the lookup. The reference
  // returned points into the catalogue: use it at once or copy it, and do not keep it across a
  // change of definition. A missing table and a missing field raise the same error.
  const CampoInfo& Info() {
    b_->Sqlite();
    const TabelaInfo* t = b_->Definicoes().Tabela(tabela_);
    const CampoInfo* c = t ? t->Campo(campo_) : nullptr;
    if (!c) Sumiu();
    return *c;
  }
  std::shared_ptr<BancoLocal> b_;
  std::string tabela_, campo_;
};

// Only the name of a stored index can change. Its other setters raise an error, so a different
// key, uniqueness or field list means deleting the index and appending a new one.
class IndiceAnexo : public Index {
 public:
  IndiceAnexo(std::shared_ptr<BancoLocal> b, std::string tabela, std::string indice)
      : b_(std::move(b)), tabela_(std::move(tabela)), indice_(std::move(indice)) {}
  std::string Name() override { return Info().nome; }
  void SetName(const std::string& nome) override {
    b_->RenomearIndice(tabela_, indice_, nome);
    indice_ = nome;
  }
  int16_t Primary() override { return Bandeira(Info().primario); }
  void SetPrimary(int16_t) override { Invalida(); }
  int16_t Unique() override { return Bandeira(Info().unico); }
  void SetUnique(int16_t) override { Invalida(); }
  int16_t IgnoreNulls() override { return Bandeira(Info().ignoraNulos); }
  void SetIgnoreNulls(int16_t) override { Invalida(); }
  std::vector<std::string> Fields() override { return Info().campos; }
  void SetFields(const std::vector<std::string>&) override { Invalida(); }

 private:
  const IndiceInfo& Info() {
    b_->Sqlite();
    const TabelaInfo* t = b_->Definicoes().Tabela(tabela_);
    const IndiceInfo* i = t ? t->Indice(indice_) : nullptr;
    if (!i) Sumiu();
    return *i;
  }
  std::shared_ptr<BancoLocal> b_;
  std::string tabela_, indice_;
};

// The fields or the indexes of one table, read from the catalogue on every
// call so that they follow the table's renames. `Lista` says which list and
// how an entry is made, added and removed.
template <class Lista>
class ColecaoDaTabela : public Colecao<typename Lista::Objeto> {
 public:
  using Ptr = std::shared_ptr<typename Lista::Objeto>;
  // `tabela` points at the name held by the owning TabelaAnexa, not at a copy: when SetName
  // changes that string, the collection follows. The string must therefore outlive the collection.
  ColecaoDaTabela(std::shared_ptr<BancoLocal> b, const std::string* tabela)
      : b_(std::move(b)), tabela_(tabela) {}
  int32_t Count() override { return static_cast<int32_t>(Lista::Itens(Info()).size()); }
  Ptr Item(int32_t p) override {
    const TabelaInfo& t = Info();
    const auto& itens = Lista::Itens(t);
    // Positions start at 0; a negative one is refused before the cast to size_t could turn it into
    // a huge number.
    if (p < 0 || static_cast<size_t>(p) >= itens.size()) NaoEncontrado();
    return std::make_shared<typename Lista::Anexo>(b_, t.nome, itens[static_cast<size_t>(p)].nome);
  }
  Ptr Item(const std::string& nome) override {
    const TabelaInfo& t = Info();
    const auto* item = Lista::Achar(t, nome);
    if (!item) NaoEncontrado();
    // The object takes the name as the catalogue holds it, not as the caller wrote it.
    return std::make_shared<typename Lista::Anexo>(b_, t.nome, item->nome);
  }
  // Changes the database at once. The checks run in order: a null object, a vanished table, a
  // linked table, whose definition cannot be extended here, and then a name already in use. `o` is
  // only read, so it does not become attached; Item gives the attached object.
  void Append(Ptr o) override {
    if (!o) Sumiu();
    const TabelaInfo& t = Info();
    if (t.vinculo) Invalida();
    const auto info = Lista::InfoDe(*o);
    if (Lista::Achar(t, info.nome)) Lista::Repetido();
    Lista::Adicionar(*b_, t.nome, info);
  }
  void Delete(const std::string& nome) override {
    const TabelaInfo& t = Info();
    if (!Lista::Achar(t, nome)) NaoEncontrado();
    Lista::Excluir(*b_, t.nome, nome);
  }
  // Nothing to reload, because every call reads the catalogue again.
  void Refresh() override {}

 private:
  const TabelaInfo& Info() {
    b_->Sqlite();
    const TabelaInfo* t = b_->Definicoes().Tabela(*tabela_);
    if (!t) Sumiu();
    return *t;
  }
  std::shared_ptr<BancoLocal> b_;
  const std::string* tabela_;
};

// The field side of ColecaoDaTabela: static functions only, with no state. Repetido must not
// return, since Append would go on to add the duplicate.
struct ListaDeCampos {
  using Objeto = Field;
  using Anexo = CampoAnexo;
  static const std::vector<CampoInfo>& Itens(const TabelaInfo& t) { return t.campos; }
  static const CampoInfo* Achar(const TabelaInfo& t, const std::string& nome) {
    return t.Campo(nome);
  }
  static CampoInfo InfoDe(Field& f) { return InfoDeCampo(f); }
  [[noreturn]] static void Repetido() { LevantarErroMotor(kErroCampoDuplicado); }
  static void Adicionar(BancoLocal& b, const std::string& tabela, const CampoInfo& c) {
    b.AdicionarCampo(tabela, c);
  }
  static void Excluir(BancoLocal& b, const std::string& tabela, const std::string& nome) {
    b.ExcluirCampo(tabela, nome);
  }
};

// The index side, with the same set of functions as ListaDeCampos; a new list type has to supply
// them all.
struct ListaDeIndices {
  using Objeto = Index;
  using Anexo = IndiceAnexo;
  static const std::vector<IndiceInfo>& Itens(const TabelaInfo& t) { return t.indices; }
  static const IndiceInfo* Achar(const TabelaInfo& t, const std::string& nome) {
    return t.Indice(nome);
  }
  static IndiceInfo InfoDe(Index& i) { return InfoDeIndice(i); }
  [[noreturn]] static void Repetido() { LevantarErroMotor(kErroIndiceJaExiste); }
  static void Adicionar(BancoLocal& b, const std::string& tabela, const IndiceInfo& i) {
    b.CriarIndice(tabela, i);
  }
  static void Excluir(BancoLocal& b, const std::string& tabela, const std::string& nome) {
    b.ExcluirIndice(tabela, nome);
  }
};

using CamposTabela = ColecaoDaTabela<ListaDeCampos>;
using IndicesTabela = ColecaoDaTabela<ListaDeIndices>;

class TabelaAnexa : public TableDef {
 public:
  // `b` is copied rather than moved because three members need it. Both collections receive the
  // address of `nome_`, so this object must not be copied or moved: the new one's collections
  // would still read the old one's name.
  TabelaAnexa(std::shared_ptr<BancoLocal> b, std::string nome)
      : b_(b), nome_(std::move(nome)), campos_(b, &nome_), indices_(b, &nome_) {}
  std::string Name() override { return Info().nome; }
  void SetName(const std::string& nome) override {
    b_->RenomearTabela(nome_, nome);
    // This also redirects `campos_` and `indices_`, which read the same string. Field and index
    // objects handed out earlier keep the old table name.
    nome_ = nome;
  }
  std::string Connect() override {
    return Info().vinculo ? std::string(Info().conexao) : std::string();
  }
  // Only a linked table has a connection. AlterarVinculo takes the connection, source and
  // attributes together, so each of the three setters passes the other two as they stand.
  void SetConnect(const std::string& c) override {
    const TabelaInfo& t = Info();
    if (!t.vinculo) Invalida();
    b_->AlterarVinculo(t.nome, c, t.origem, t.atributos);
  }
  std::string SourceTableName() override { return Info().vinculo ? Info().origem : std::string(); }
  void SetSourceTableName(const std::string& n) override {
    const TabelaInfo& t = Info();
    if (!t.vinculo) Invalida();
    b_->AlterarVinculo(t.nome, t.conexao, n, t.atributos);
  }
  int32_t Attributes() override { return Info().vinculo ? Info().atributos : 0; }
  void SetAttributes(int32_t a) override {
    const TabelaInfo& t = Info();
    if (!t.vinculo) Invalida();
    b_->AlterarVinculo(t.nome, t.conexao, t.origem, a);
  }
  void RefreshLink() override {
    const TabelaInfo& t = Info();
    if (!t.vinculo) Invalida();
    b_->RefrescarVinculo(t.nome);
  }
  Colecao<Field>& Fields() override { return campos_; }
  Colecao<Index>& Indexes() override { return indices_; }
  // The new index is given neither the database nor this table; it belongs to none until it is
  // appended to Indexes(). The same goes for CreateField.
  IndexPtr CreateIndex(const std::string& nome) override { return NovoIndice(nome); }
  FieldPtr CreateField(const std::string& nome, int16_t tipo, int32_t tamanho) override {
    return NovoCampo(nome, tipo, tamanho);
  }

 private:
  const TabelaInfo& Info() {
    b_->Sqlite();
    const TabelaInfo* t = b_->Definicoes().Tabela(nome_);
    if (!t) Sumiu();
    return *t;
  }
  std::shared_ptr<BancoLocal> b_;
  std::string nome_;
  CamposTabela campos_;
  IndicesTabela indices_;
};

// The plain pointer avoids a cycle, as the database holds this collection and a shared pointer
// back would keep both alive. The items do share ownership, through shared_from_this, so the
// database itself must be managed by a shared_ptr.
class ColecaoTabelas : public Colecao<TableDef> {
 public:
  explicit ColecaoTabelas(BancoLocal* b) : b_(b) {}
  int32_t Count() override {
    b_->Sqlite();
    return static_cast<int32_t>(b_->Definicoes().NumeroDeTabelas());
  }
  TableDefPtr Item(int32_t p) override {
    b_->Sqlite();
    if (p < 0 || static_cast<size_t>(p) >= b_->Definicoes().NumeroDeTabelas()) NaoEncontrado();
    return std::make_shared<TabelaAnexa>(b_->shared_from_this(),
                                         b_->Definicoes().TabelaEm(static_cast<size_t>(p)).nome);
  }
  TableDefPtr Item(const std::string& nome) override {
    b_->Sqlite();
    const TabelaInfo* t = b_->Definicoes().Tabela(nome);
    if (!t) NaoEncontrado();
    return std::make_shared<TabelaAnexa>(b_->shared_from_this(), t->nome);
  }
  void Append(TableDefPtr d) override {
    if (!d) Sumiu();
    b_->Sqlite();
    TabelaInfo t;
    t.nome = d->Name();
    t.conexao = d->Connect();
    // A connection text is what makes the new table a link. Its fields and indexes are then not
    // read; only the source name and attributes are.
    if (!t.conexao.empty()) {
      t.vinculo = true;
      t.origem = d->SourceTableName();
      t.atributos = d->Attributes();
      b_->CriarVinculo(t);
      return;
    }
    Colecao<Field>& fs = d->Fields();
    // The whole definition is gathered before CriarTabela is called, so fields and indexes arrive
    // in one call and an error while reading them leaves the database unchanged.
    for (int32_t k = 0; k < fs.Count(); ++k) t.campos.push_back(InfoDeCampo(*fs.Item(k)));
    Colecao<Index>& is = d->Indexes();
    for (int32_t k = 0; k < is.Count(); ++k) t.indices.push_back(InfoDeIndice(*is.Item(k)));
    b_->CriarTabela(t);
  }
  void Delete(const std::string& nome) override {
    b_->Sqlite();
    if (!b_->Definicoes().Tabela(nome)) NaoEncontrado();
    b_->ExcluirTabela(nome);
  }
  // Reloads the catalogue of the whole database, queries included.
  void Refresh() override { b_->RecarregarCatalogo(); }

 private:
  BancoLocal* b_;
};

// For a saved query only the name in `c_` counts, as the key of the lookup; the rest of `c_` may
// be out of date. For a temporary one `c_` is the definition itself.
class ConsultaAnexa : public QueryDef {
 public:
  // Saved (`temporaria` false: reads the catalogue by name) or temporary.
  ConsultaAnexa(std::shared_ptr<BancoLocal> b, ConsultaInfo c, bool temporaria)
      : b_(std::move(b)), c_(std::move(c)), temporaria_(temporaria) {}
  std::string Name() override { return Info().nome; }
  std::string SQL() override { return Info().sql; }
  void SetSQL(const std::string& sql) override {
    ConsultaInfo c = Info();
    c.sql = sql;
    Salvar(c);
  }
  std::string Connect() override { return Info().conexao; }
  void SetConnect(const std::string& v) override {
    ConsultaInfo c = Info();
    c.conexao = v;
    Salvar(c);
  }
  int16_t ReturnsRecords() override { return Bandeira(Info().retorna); }
  void SetReturnsRecords(int16_t v) override {
    ConsultaInfo c = Info();
    c.retorna = v != 0;
    Salvar(c);
  }
  int32_t ODBCTimeout() override { return Info().timeout; }
  void SetODBCTimeout(int32_t s) override {
    ConsultaInfo c = Info();
    c.timeout = s;
    Salvar(c);
  }
  // A connection text sends the query to the server; otherwise its SQL runs locally. A query is
  // not a base table, so dbOpenTable is turned into dbOpenDynaset. A query without a name passes
  // its SQL text as the name.
  RecordsetPtr OpenRecordset(int32_t tipo, int32_t opcoes) override {
    ConsultaInfo c = Info();
    if (!c.conexao.empty()) return b_->AbrirConsultaServidor(c, tipo, opcoes);
    return b_->AbrirSql(c.sql, tipo == dbOpenTable ? dbOpenDynaset : tipo, opcoes,
                        c.nome.empty() ? c.sql : c.nome);
  }
  void Execute(int32_t opcoes) override {
    // Copied, because the reference from Info() lasts only as long as its catalogue entry, and
    // running a statement may change the catalogue.
    ConsultaInfo c = Info();
    if (!c.conexao.empty()) {
      b_->ExecutarConsultaServidor(c);
      return;
    }
    b_->Execute(c.sql, opcoes);
  }

 private:
  const ConsultaInfo& Info() {
    b_->Sqlite();
    if (temporaria_) return c_;
    const ConsultaInfo* c = b_->Definicoes().Consulta(c_.nome);
    if (!c) Sumiu();
    return *c;
  }
  // A temporary query changes only in memory. The flag is false here because the query exists
  // already; Append and CreateQueryDef pass true for a new one.
  void Salvar(const ConsultaInfo& c) {
    if (temporaria_)
      c_ = c;
    else
      b_->SalvarConsulta(c, false);
  }
  std::shared_ptr<BancoLocal> b_;
  ConsultaInfo c_;
  bool temporaria_;
};

class ColecaoConsultas : public Colecao<QueryDef> {
 public:
  explicit ColecaoConsultas(BancoLocal* b) : b_(b) {}
  int32_t Count() override {
    b_->Sqlite();
    return static_cast<int32_t>(b_->Definicoes().NumeroDeConsultas());
  }
  QueryDefPtr Item(int32_t p) override {
    b_->Sqlite();
    if (p < 0 || static_cast<size_t>(p) >= b_->Definicoes().NumeroDeConsultas()) NaoEncontrado();
    return std::make_shared<ConsultaAnexa>(
        b_->shared_from_this(), b_->Definicoes().ConsultaEm(static_cast<size_t>(p)), false);
  }
  QueryDefPtr Item(const std::string& nome) override {
    b_->Sqlite();
    const ConsultaInfo* c = b_->Definicoes().Consulta(nome);
    if (!c) NaoEncontrado();
    return std::make_shared<ConsultaAnexa>(b_->shared_from_this(), *c, false);
  }
  // Copies the definition into the database. `q` itself is left as it was: a temporary query stays
  // temporary, and later changes to it do not reach the saved one.
  void Append(QueryDefPtr q) override {
    if (!q) Sumiu();
    ConsultaInfo c;
    c.nome = q->Name();
    c.sql = q->SQL();
    c.conexao = q->Connect();
    c.retorna = q->ReturnsRecords() != 0;
    c.timeout = q->ODBCTimeout();
    b_->SalvarConsulta(c, true);
  }
  void Delete(const std::string& nome) override { b_->ExcluirConsulta(nome); }
  void Refresh() override { b_->RecarregarCatalogo(); }

 private:
  BancoLocal* b_;
};

}  // namespace

// The collection classes are local to this namespace, so the database gets its collections through
// these two functions. `banco` must outlive the result, which does not own it.
std::unique_ptr<Colecao<TableDef>> NovaColecaoTabelas(BancoLocal* banco) {
  return std::make_unique<ColecaoTabelas>(banco);
}

std::unique_ptr<Colecao<QueryDef>> NovaColecaoConsultas(BancoLocal* banco) {
  return std::make_unique<ColecaoConsultas>(banco);
}

// Calls shared_from_this, so `banco` must already be owned by a shared_ptr. The name stays empty.
QueryDefPtr NovaConsultaTemporaria(BancoLocal* banco, const std::string& sql) {
  ConsultaInfo c;
  c.sql = sql;
  return std::make_shared<ConsultaAnexa>(banco->shared_from_this(), c, true);
}

Colecao<TableDef>& BancoLocal::TableDefs() {
  // The catalogue is checked before the collection is handed out, and again on each later call of
  // TableDefs or QueryDefs, though not when a kept reference is used.
  VerificarCatalogo();
  return *colecaoTabelas_;
}

Colecao<QueryDef>& BancoLocal::QueryDefs() {
  VerificarCatalogo();
  return *colecaoConsultas_;
}

QueryDefPtr BancoLocal::CreateQueryDef(const std::string& nome, const std::string& sql) {
  Sqlite();
  // Without a name nothing is stored. With one, the query is saved at once and then fetched
  // through the collection, so the caller gets an object attached to the catalogue.
  if (nome.empty()) return NovaConsultaTemporaria(this, sql);
  ConsultaInfo c;
  c.nome = nome;
  c.sql = sql;
  SalvarConsulta(c, true);
  return QueryDefs().Item(nome);
}

TableDefPtr BancoLocal::CreateTableDef(const std::string& nome, int32_t atributos,
                                       const std::string& origem, const std::string& conexao) {
  Sqlite();
  // The table is not created yet: NovaTabela is not given the database, and the definition reaches
  // it only through TableDefs().Append.
  return NovaTabela(nome, atributos, origem, conexao);
}

}  // namespace dao::local
