// Recordsets over a server's result (recordset_servidor.h).
#include "engine/objetos/recordset_servidor.h"

#include "engine/objetos.h"
#include "engine/objetos/campos_recordset.h"
#include "engine/sql/para_tsql.h"
#include "platform/regional.h"

namespace dao::local {

namespace {

[[noreturn]] void SemRegistroAtual() { LevantarErroMotor(kErroSemRegistroAtual); }
[[noreturn]] void SomenteLeitura() { LevantarErroMotor(kErroSomenteLeitura); }
[[noreturn]] void SemEdicao() { LevantarErroMotor(kErroSemEdicao); }
[[noreturn]] void NaoSuportada() { LevantarErroMotor(kErroOperacaoNaoSuportada); }

// A value given to a field, in the kind its server column takes: a text
// given to a date or number column is read in the regional form.
Valor ParaColuna(const Valor& v, int16_t tipo) {
  if (v.Tipo() != TipoValor::Texto) return v;
  switch (tipo) {
    case dbDate:
    case dbTime:
      if (auto d = regional::LerData(v.ComoTexto())) return Valor::Data(*d);
      return v;
    case dbByte:
    case dbInteger:
    case dbLong:
    case dbBigInt:
      return Valor(v.ComoInteiro());
    case dbSingle:
    case dbDouble:
      return Valor(v.ComoDuplo());
    case dbCurrency:
      return Valor::Moeda(v.ComoDuplo());
    case dbBoolean:
      return Valor::Flag(v.ComoFlag() != 0);
    default:
      return v;
  }
}

class RecordsetServidor : public Recordset,
                          public ColunasDeRecordset,
                          public std::enable_shared_from_this<RecordsetServidor> {
 public:
  RecordsetServidor(std::string nome, int32_t tipo, servidor::Resultado r,
                    std::optional<EscritaServidor> e)
      : nome_(std::move(nome)),
        tipo_(tipo),
        colunas_(std::move(r.colunas)),
        linhas_(std::move(r.linhas)),
        excluida_(linhas_.size(), false),
        escrita_(std::move(e)),
        campos_(this) {
    vistos_ = linhas_.empty() ? 0 : 1;
  }

  std::string Name() override { return nome_; }
  int32_t Type() override { return tipo_; }
  int16_t Eof() override { return Vazio() || pos_ >= Total() ? -1 : 0; }
  int16_t Bof() override { return Vazio() || pos_ < 0 ? -1 : 0; }
  int32_t RecordCount() override {
    Vivo();
    int32_t n = 0;
    for (int64_t k = 0; k < vistos_; ++k) n += excluida_[static_cast<size_t>(k)] ? 0 : 1;
    return n;
  }
  void MoveFirst() override {
    Vivo();
    modo_ = dbEditNone;
    pos_ = Seguinte(0, +1);
    if (pos_ >= Total()) SemRegistroAtual();
    Visitar();
  }
  void MoveLast(int32_t) override {
    Vivo();
    modo_ = dbEditNone;
    pos_ = Seguinte(Total() - 1, -1);
    if (pos_ < 0) {
      pos_ = Total();
      SemRegistroAtual();
    }
    vistos_ = Total();
  }
  void MoveNext() override {
    Vivo();
    if (Eof()) SemRegistroAtual();
    modo_ = dbEditNone;
    pos_ = Seguinte(pos_ + 1, +1);
    Visitar();
  }
  void MovePrevious() override {
    Vivo();
    if (Bof()) SemRegistroAtual();
    modo_ = dbEditNone;
    pos_ = Seguinte(pos_ - 1, -1);
  }
  Colecao<Field>& Fields() override {
    Vivo();
    return campos_;
  }
  void Close() override {
    Vivo();
    fechado_ = true;
    linhas_.clear();
    escrita_.reset();
  }

  std::string Index() override { return ""; }
  void SetIndex(const std::string&) override { NaoSuportada(); }
  void Seek(const std::string&, const std::vector<Valor>&) override { NaoSuportada(); }
  int16_t NoMatch() override { return 0; }

  void AddNew() override {
    Editavel();
    buffer_.assign(colunas_.size(), Valor());
    mudou_.assign(colunas_.size(), false);
    modo_ = dbEditAdd;
  }
  void Edit() override {
    Editavel();
    Atual();
    buffer_ = linhas_[static_cast<size_t>(pos_)];
    mudou_.assign(colunas_.size(), false);
    modo_ = dbEditInProgress;
  }
  void Update() override {
    Vivo();
    if (modo_ == dbEditNone) SemEdicao();
    if (modo_ == dbEditAdd)
      Inserir();
    else
      Regravar();
    modo_ = dbEditNone;
  }
  void CancelUpdate() override {
    Vivo();
    if (modo_ == dbEditNone) SemEdicao();
    modo_ = dbEditNone;
  }
  void Delete() override {
    Editavel();
    Atual();
    std::vector<Valor> p;
    std::string sql = "DELETE FROM " + escrita_->tabela + " WHERE " +
                      Condicao(linhas_[static_cast<size_t>(pos_)], p);
    Rodar(sql, p);
    excluida_[static_cast<size_t>(pos_)] = true;
    modo_ = dbEditNone;
  }
  int16_t EditMode() override { return static_cast<int16_t>(modo_); }

  // ColunasDeRecordset
  size_t NumeroColunas() override { return colunas_.size(); }
  std::string NomeColuna(size_t i) override { return Coluna(i).nome; }
  int16_t TipoColuna(size_t i) override { return Coluna(i).tipo; }
  int32_t TamanhoColuna(size_t i) override { return Coluna(i).tamanho; }
  Valor ValorColuna(size_t i) override { return Valor_(i); }
  void DefinirValorColuna(size_t i, const Valor& v) override { DarValor(i, v); }
  std::string PadraoColuna(size_t) override { return ""; }
  int32_t AtributosColuna(size_t i) override {
    const servidor::Coluna& c = Coluna(i);
    bool variavel =
        c.tipo == dbText || c.tipo == dbMemo || c.tipo == dbBinary || c.tipo == dbLongBinary;
    int32_t a = variavel ? dbVariableField : dbFixedField;
    if (c.identidade) a |= dbAutoIncrField;
    if (Gravavel() && !c.identidade) a |= dbUpdatableField;
    return a;
  }
  bool ZeroColuna(size_t) override { return false; }
  bool ObrigatorioColuna(size_t i) override { return !Coluna(i).anulavel; }
  // A field keeps the server recordset alive.
  FieldPtr CampoDe(size_t i) override {
    return std::make_shared<CampoDeRecordset>(
        std::shared_ptr<ColunasDeRecordset>(shared_from_this()), i);
  }

  const servidor::Coluna& Coluna(size_t i) {
    Vivo();
    return colunas_.at(i);
  }
  size_t Colunas() { return colunas_.size(); }
  bool Gravavel() const { return escrita_.has_value(); }
  Valor Valor_(size_t i) {
    Vivo();
    if (modo_ != dbEditNone) return buffer_.at(i);
    Atual();
    return linhas_[static_cast<size_t>(pos_)].at(i);
  }
  void DarValor(size_t i, const Valor& v) {
    Vivo();
    if (!escrita_) SomenteLeitura();
    if (modo_ == dbEditNone) SemEdicao();
    buffer_.at(i) = ParaColuna(v, colunas_.at(i).tipo);
    mudou_.at(i) = true;
  }
  void Vivo() const {
    if (fechado_) LevantarErroMotor(kErroObjetoInvalido);
  }

 private:
  int64_t Total() const { return static_cast<int64_t>(linhas_.size()); }
  bool Vazio() const {
    for (bool e : excluida_)
      if (!e) return false;
    return true;
  }
  // The first row from `k` in the direction `passo` that is not deleted; one
  // past either end when none.
  int64_t Seguinte(int64_t k, int passo) const {
    while (k >= 0 && k < Total() && excluida_[static_cast<size_t>(k)]) k += passo;
    return k < 0 ? -1 : (k >= Total() ? Total() : k);
  }
  void Visitar() {
    if (pos_ >= 0 && pos_ < Total() && pos_ + 1 > vistos_) vistos_ = pos_ + 1;
  }
  void Atual() {
    if (pos_ < 0 || pos_ >= Total()) SemRegistroAtual();
    if (excluida_[static_cast<size_t>(pos_)]) LevantarErroMotor(kErroRegistroExcluido);
  }
  void Editavel() {
    Vivo();
    if (!escrita_) SomenteLeitura();
  }

  // Columns between brackets: a column may bear a reserved word's name.
  static std::string Nome(const std::string& coluna) {
    std::string r = "[";
    for (char c : coluna) r += c == ']' ? std::string("]]") : std::string(1, c);
    return r + "]";
  }

  std::string Condicao(const std::vector<Valor>& linha, std::vector<Valor>& p) {
    std::string c;
    for (size_t k : escrita_->chave) {
      if (!c.empty()) c += " AND ";
      if (linha[k].EhNulo()) {
        c += Nome(colunas_[k].nome) + " IS NULL";
      } else {
        c += Nome(colunas_[k].nome) + " = ?";
        p.push_back(linha[k]);
      }
    }
    return c;
  }

  int64_t Rodar(const std::string& sql, const std::vector<Valor>& p) {
    servidor::Resultado r = escrita_->conexao->Executar(sql, p, escrita_->timeout);
    int64_t n = LinhasAfetadas(*escrita_->conexao, r, escrita_->timeout);
    if (n == 0) LevantarErroMotor(kErroConflitoDeEscrita);
    return n;
  }

  void Regravar() {
    std::vector<Valor>& linha = linhas_[static_cast<size_t>(pos_)];
    std::string sets;
    std::vector<Valor> p;
    for (size_t i = 0; i < colunas_.size(); ++i) {
      if (!mudou_[i]) continue;
      sets += (sets.empty() ? "" : ", ") + Nome(colunas_[i].nome) + " = ?";
      p.push_back(buffer_[i]);
    }
    if (sets.empty()) return;
    std::string sql =
        "UPDATE " + escrita_->tabela + " SET " + sets + " WHERE " + Condicao(linha, p);
    Rodar(sql, p);
    linha = buffer_;
  }

  void Inserir() {
    std::string nomes, marcas;
    std::vector<Valor> p;
    bool identidadeDada = false;
    for (size_t i = 0; i < colunas_.size(); ++i) {
      if (!mudou_[i]) continue;
      identidadeDada = identidadeDada || colunas_[i].identidade;
      nomes += (nomes.empty() ? "" : ", ") + Nome(colunas_[i].nome);
      marcas += std::string(marcas.empty() ? "" : ", ") + "?";
      p.push_back(buffer_[i]);
    }
    std::string sql = nomes.empty() ? "INSERT INTO " + escrita_->tabela + " DEFAULT VALUES"
                                    : "INSERT INTO " + escrita_->tabela + " (" + nomes +
                                          ") VALUES (" + marcas + ")";
    Rodar(sql, p);
    if (!identidadeDada)
      for (size_t i = 0; i < colunas_.size(); ++i)
        if (colunas_[i].identidade) {
          servidor::Resultado r =
              escrita_->conexao->Executar("SELECT @@IDENTITY", {}, escrita_->timeout);
          if (!r.linhas.empty() && !r.linhas[0].empty()) buffer_[i] = r.linhas[0][0];
        }
    bool todosVistos = vistos_ == Total();
    linhas_.push_back(buffer_);
    excluida_.push_back(false);
    if (todosVistos) vistos_ = Total();
    if (pos_ >= Total() - 1) pos_ = Total();  // the current record stays where it was
  }

  std::string nome_;
  int32_t tipo_;
  std::vector<servidor::Coluna> colunas_;
  std::vector<std::vector<Valor>> linhas_;
  std::vector<bool> excluida_;
  std::optional<EscritaServidor> escrita_;
  CamposDeRecordset campos_;
  int64_t pos_ = 0;
  int64_t vistos_ = 0;
  int32_t modo_ = dbEditNone;
  std::vector<Valor> buffer_;
  std::vector<bool> mudou_;
  bool fechado_ = false;
};

}  // namespace

RecordsetPtr NovoRecordsetServidor(std::string nome, int32_t tipo, servidor::Resultado resultado,
                                   std::optional<EscritaServidor> escrita) {
  return std::make_shared<RecordsetServidor>(std::move(nome), tipo, std::move(resultado),
                                             std::move(escrita));
}

int64_t LinhasAfetadas(servidor::Conexao& conexao, const servidor::Resultado& r, int32_t timeout) {
  if (r.linhasAfetadas >= 0) return r.linhasAfetadas;
  servidor::Resultado c = conexao.Executar("SELECT @@ROWCOUNT", {}, timeout);
  if (c.linhas.empty() || c.linhas[0].empty() || c.linhas[0][0].EhNulo()) return -1;
  return c.linhas[0][0].ComoInteiro();
}

}  // namespace dao::local
