/*
 * Wraps a database so that stored queries with a connection string run straight on the server,
 * while other work is forwarded to the real database. Frente is the entry point and hands out
 * wrapped queries and table links through its two collections. Server queries meet in
 * RodarNoServidor, which calls the hook, connects, executes and turns the rows into an in-memory
 * snapshot. An empty Connect() is what marks a query or table as local, and it is tested on each
 * call. Refreshing a link with a connection string only checks that the source table has columns
 * on the server.
 */
#include "tests/schema/frente_servidor.h"

#include <functional>
#include <vector>

#include "engine/servidor.h"
#include "platform/texto.h"

namespace teste {

namespace {

using dao::Colecao;
using dao::Valor;

// Raises the engine's unsupported-operation error, so an attempt to write to a server result fails
// loudly instead of being ignored.
[[noreturn]] void NaoSuportado() { dao::LevantarErroMotor(dao::kErroOperacaoNaoSuportada); }

// One column of a server result, read-only.
class CampoDoResultado : public dao::Field {
 public:
  // The value is borrowed from the recordset's rows, so the field must not outlive the recordset.
  // It stays tied to the row that was current when the field was fetched; after a move, fetch it
  // again.
  CampoDoResultado(std::string nome, const Valor* valor) : nome_(std::move(nome)), valor_(valor) {}
  std::string Name() override { return nome_; }
  void SetName(const std::string&) override { NaoSuportado(); }
  // The type is reported as text and the size as 0 whatever the column holds. Only the name and
  // value come from the server.
  int16_t Type() override { return dao::dbText; }
  void SetType(int16_t) override { NaoSuportado(); }
  int32_t Size() override { return 0; }
  void SetSize(int32_t) override { NaoSuportado(); }
  Valor Value() override {
    // A null pointer means the field was fetched past the last row. Its name can still be read,
    // but its value raises the no-current-record error.
    if (!valor_) dao::LevantarErroMotor(dao::kErroSemRegistroAtual);
    return *valor_;
  }
  void SetValue(const Valor&) override { NaoSuportado(); }
  std::string DefaultValue() override { return ""; }
  void SetDefaultValue(const std::string&) override { NaoSuportado(); }
  int32_t Attributes() override { return 0; }
  void SetAttributes(int32_t) override { NaoSuportado(); }
  int16_t AllowZeroLength() override { return 0; }
  void SetAllowZeroLength(int16_t) override { NaoSuportado(); }
  int16_t Required() override { return 0; }
  void SetRequired(int16_t) override { NaoSuportado(); }

 private:
  std::string nome_;
  const Valor* valor_;
};

// A forward-only snapshot over the rows a batch returned.
class RegistrosDoResultado : public dao::Recordset, private Colecao<dao::Field> {
 public:
  // Takes over the complete result. The position starts at 0, so the first row is current at once,
  // and an empty result is at Eof from the start.
  explicit RegistrosDoResultado(dao::servidor::Resultado r) : r_(std::move(r)) {}
  std::string Name() override { return ""; }
  int32_t Type() override { return dao::dbOpenSnapshot; }
  int16_t Eof() override { return linha_ >= r_.linhas.size() ? -1 : 0; }
  int16_t Bof() override { return linha_ == 0 ? -1 : 0; }
  int32_t RecordCount() override {
    // Counts the rows reached so far, not the total. With 5 rows it gives 1 after opening and 5
    // after MoveLast; past the end the minimum keeps it at 5, and an empty result gives 0.
    return static_cast<int32_t>(std::min(linha_ + 1, r_.linhas.size()));
  }
  void MoveFirst() override { linha_ = 0; }
  // The empty case is handled apart because size() is unsigned and 0 - 1 would wrap to a huge
  // position.
  void MoveLast(int32_t) override { linha_ = r_.linhas.empty() ? 0 : r_.linhas.size() - 1; }
  void MoveNext() override {
    // Moving off the last row is allowed and sets Eof; only a further move raises the error.
    if (Eof()) dao::LevantarErroMotor(dao::kErroSemRegistroAtual);
    ++linha_;
  }
  void MovePrevious() override { NaoSuportado(); }
  // The recordset is its own field collection through the private base, so Item sees the current
  // row without a separate object to keep in step.
  Colecao<dao::Field>& Fields() override { return *this; }
  void Close() override {}
  std::string Index() override { return ""; }
  void SetIndex(const std::string&) override { NaoSuportado(); }
  void Seek(const std::string&, const std::vector<Valor>&) override { NaoSuportado(); }
  int16_t NoMatch() override { return 0; }
  void AddNew() override { NaoSuportado(); }
  void Edit() override { NaoSuportado(); }
  void Update() override { NaoSuportado(); }
  void CancelUpdate() override { NaoSuportado(); }
  void Delete() override { NaoSuportado(); }
  int16_t EditMode() override { return dao::dbEditNone; }

 private:
  int32_t Count() override { return static_cast<int32_t>(r_.colunas.size()); }
  dao::FieldPtr Item(int32_t i) override {
    if (i < 0 || i >= Count()) dao::LevantarErroMotor(dao::kErroItemNaoEncontrado);
    // At Eof linha_ equals the number of rows, so indexing would run out of range; null is passed
    // instead.
    const Valor* v = Eof() ? nullptr : &r_.linhas[linha_][i];
    return std::make_shared<CampoDoResultado>(r_.colunas[i].nome, v);
  }
  // Names match without regard to case and the first match wins if two columns share a name. The
  // work then goes to the numeric Item, which handles Eof.
  dao::FieldPtr Item(const std::string& nome) override {
    for (int32_t i = 0; i < Count(); ++i) {
      if (texto::IguaisSemCaixa(r_.colunas[i].nome, nome)) return Item(i);
    }
    dao::LevantarErroMotor(dao::kErroItemNaoEncontrado);
  }
  void Append(dao::FieldPtr) override { NaoSuportado(); }
  void Delete(const std::string&) override { NaoSuportado(); }
  void Refresh() override {}

  dao::servidor::Resultado r_;
  size_t linha_ = 0;
};

using Gancho = std::function<void(const std::string&)>;

// Common path for opening and executing. The hook sees the SQL before the connection is made, so
// it is called even if connecting then fails; an empty hook is skipped.
dao::RecordsetPtr RodarNoServidor(dao::QueryDef& q, const Gancho& antes) {
  if (antes) antes(q.SQL());
  auto conexao = dao::servidor::Conectar(q.Connect());
  // The snapshot holds the rows itself, so it can still be read after the local connection
  // variable is gone.
  return std::make_shared<RegistrosDoResultado>(conexao->Executar(q.SQL(), {}, q.ODBCTimeout()));
}

class ConsultaNoServidor : public dao::QueryDef {
 public:
  // The hook is copied, so a query object may be kept after the front that produced it is gone.
  ConsultaNoServidor(dao::QueryDefPtr real, const Gancho& antes)
      : real_(std::move(real)), antes_(antes) {}
  std::string Name() override { return real_->Name(); }
  std::string SQL() override { return real_->SQL(); }
  void SetSQL(const std::string& s) override { real_->SetSQL(s); }
  std::string Connect() override { return real_->Connect(); }
  void SetConnect(const std::string& c) override { real_->SetConnect(c); }
  int16_t ReturnsRecords() override { return real_->ReturnsRecords(); }
  void SetReturnsRecords(int16_t r) override { real_->SetReturnsRecords(r); }
  int32_t ODBCTimeout() override { return real_->ODBCTimeout(); }
  void SetODBCTimeout(int32_t s) override { real_->SetODBCTimeout(s); }
  dao::RecordsetPtr OpenRecordset(int32_t tipo, int32_t opcoes) override {
    // Tested on each call, so setting a connection string later moves the same object to the
    // server path. On that path tipo and opcoes are not used.
    if (Connect().empty()) return real_->OpenRecordset(tipo, opcoes);
    return RodarNoServidor(*real_, antes_);
  }
  void Execute(int32_t opcoes) override {
    if (Connect().empty()) return real_->Execute(opcoes);
    // Runs the same batch as OpenRecordset and drops whatever rows come back.
    RodarNoServidor(*real_, antes_);
  }

 private:
  dao::QueryDefPtr real_;
  Gancho antes_;
};

class ConsultasNoServidor : public Colecao<dao::QueryDef> {
 public:
  // Keeps references, not copies: the database and the hook must outlive this collection. Frente
  // meets this by owning all of them.
  ConsultasNoServidor(dao::Database& real, const Gancho& antes) : real_(real), antes_(antes) {}
  int32_t Count() override { return real_.QueryDefs().Count(); }
  dao::QueryDefPtr Item(int32_t i) override {
    // Each lookup makes a new wrapper, so two lookups of one query give different objects; the
    // lasting state is in the real definition.
    return std::make_shared<ConsultaNoServidor>(real_.QueryDefs().Item(i), antes_);
  }
  dao::QueryDefPtr Item(const std::string& n) override {
    return std::make_shared<ConsultaNoServidor>(real_.QueryDefs().Item(n), antes_);
  }
  void Append(dao::QueryDefPtr q) override { real_.QueryDefs().Append(std::move(q)); }
  void Delete(const std::string& n) override { real_.QueryDefs().Delete(n); }
  void Refresh() override { real_.QueryDefs().Refresh(); }

 private:
  dao::Database& real_;
  const Gancho& antes_;
};

class VinculoNoServidor : public dao::TableDef {
 public:
  explicit VinculoNoServidor(dao::TableDefPtr real) : real_(std::move(real)) {}
  std::string Name() override { return real_->Name(); }
  void SetName(const std::string& n) override { real_->SetName(n); }
  std::string Connect() override { return real_->Connect(); }
  void SetConnect(const std::string& c) override { real_->SetConnect(c); }
  std::string SourceTableName() override { return real_->SourceTableName(); }
  void SetSourceTableName(const std::string& n) override { real_->SetSourceTableName(n); }
  int32_t Attributes() override { return real_->Attributes(); }
  void SetAttributes(int32_t a) override { real_->SetAttributes(a); }
  void RefreshLink() override {
    if (Connect().empty()) return real_->RefreshLink();
    // An empty column list is taken to mean that the source table does not exist, and the error
    // names it. The real RefreshLink is not called for such links.
    if (dao::servidor::Conectar(Connect())->Colunas(SourceTableName()).empty()) {
      dao::LevantarErroMotor(dao::kErroObjetoNaoEncontrado, {SourceTableName()});
    }
  }
  Colecao<dao::Field>& Fields() override { return real_->Fields(); }
  Colecao<dao::Index>& Indexes() override { return real_->Indexes(); }
  dao::IndexPtr CreateIndex(const std::string& n) override { return real_->CreateIndex(n); }
  dao::FieldPtr CreateField(const std::string& n, int16_t t, int32_t s) override {
    return real_->CreateField(n, t, s);
  }

 private:
  dao::TableDefPtr real_;
};

class VinculosNoServidor : public Colecao<dao::TableDef> {
 public:
  explicit VinculosNoServidor(dao::Database& real) : real_(real) {}
  int32_t Count() override { return real_.TableDefs().Count(); }
  dao::TableDefPtr Item(int32_t i) override {
    return std::make_shared<VinculoNoServidor>(real_.TableDefs().Item(i));
  }
  dao::TableDefPtr Item(const std::string& n) override {
    return std::make_shared<VinculoNoServidor>(real_.TableDefs().Item(n));
  }
  void Append(dao::TableDefPtr t) override { real_.TableDefs().Append(std::move(t)); }
  void Delete(const std::string& n) override { real_.TableDefs().Delete(n); }
  void Refresh() override { real_.TableDefs().Refresh(); }

 private:
  dao::Database& real_;
};

class Frente : public dao::Database {
 public:
  // The collections are built from *real_ and antes_, so those two members must stay declared
  // before them. real must not be null, since it is dereferenced here.
  Frente(dao::DatabasePtr real, Gancho antes)
      : real_(std::move(real)),
        antes_(std::move(antes)),
        consultas_(*real_, antes_),
        vinculos_(*real_) {}
  std::string Name() override { return real_->Name(); }
  void Close() override { real_->Close(); }
  void NewPassword(const std::string& a, const std::string& n) override {
    real_->NewPassword(a, n);
  }
  // Direct SQL text goes to the real database; only stored queries are checked for a connection
  // string.
  void Execute(const std::string& sql, int32_t opcoes) override { real_->Execute(sql, opcoes); }
  int32_t RecordsAffected() override { return real_->RecordsAffected(); }
  dao::RecordsetPtr OpenRecordset(const std::string& origem, int32_t tipo,
                                  int32_t opcoes) override {
    try {
      // The source is first tried as the name of a stored query. One with a connection string runs
      // on the server, while one without falls through to the real database.
      auto q = real_->QueryDefs().Item(origem);
      if (!q->Connect().empty()) return RodarNoServidor(*q, antes_);
    } catch (const plataforma::Erro&) {
    }
    return real_->OpenRecordset(origem, tipo, opcoes);
  }
  Colecao<dao::TableDef>& TableDefs() override { return vinculos_; }
  Colecao<dao::QueryDef>& QueryDefs() override { return consultas_; }
  dao::QueryDefPtr CreateQueryDef(const std::string& n, const std::string& sql) override {
    return std::make_shared<ConsultaNoServidor>(real_->CreateQueryDef(n, sql), antes_);
  }
  dao::TableDefPtr CreateTableDef(const std::string& n, int32_t a, const std::string& o,
                                  const std::string& c) override {
    return real_->CreateTableDef(n, a, o, c);
  }
  // Transactions are forwarded to the real database only; RodarNoServidor takes no part in them.
  void BeginTrans() override { real_->BeginTrans(); }
  void CommitTrans() override { real_->CommitTrans(); }
  void Rollback() override { real_->Rollback(); }

 private:
  dao::DatabasePtr real_;
  Gancho antes_;
  ConsultasNoServidor consultas_;
  VinculosNoServidor vinculos_;
};

}  // namespace

// Both arguments are moved into the front, which shares ownership of the real database. An empty
// hook is accepted.
dao::DatabasePtr FrenteComServidor(dao::DatabasePtr real, Gancho antesDoServidor) {
  return std::make_shared<Frente>(std::move(real), std::move(antesDoServidor));
}

}  // namespace teste
