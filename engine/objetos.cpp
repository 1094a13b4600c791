#include "engine/objetos.h"

#include <cctype>

namespace dao {

void Database::CopiarPara(const std::string&) { LevantarErroMotor(kErroOperacaoNaoSuportada); }

void Database::VerificarIntegridade(bool /*completa*/) {
  LevantarErroMotor(3251, "Operation is not supported for this type of object.");
}

void Database::VerificarIndices(const std::vector<std::string>& /*tabelas*/) {
  LevantarErroMotor(3251, "Operation is not supported for this type of object.");
}

void CopiarBancoParaArquivo(const DatabasePtr& banco, const std::string& destino) {
  if (!banco) LevantarErroMotor(kErroOperacaoNaoSuportada);
  banco->CopiarPara(destino);
}

bool MesmoNome(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

int32_t TamanhoPadrao(int16_t tipo) {
  switch (tipo) {
    case dbBoolean:
    case dbByte:
      return 1;
    case dbInteger:
      return 2;
    case dbLong:
    case dbSingle:
      return 4;
    case dbCurrency:
    case dbDouble:
    case dbDate:
    case dbBigInt:
    case dbTime:
      return 8;
    case dbGUID:
      return 16;
    case dbText:
      return 255;
    default:
      return 0;
  }
}

namespace {

class CampoSolto : public Field {
 public:
  CampoSolto(std::string nome, int16_t tipo, int32_t tamanho)
      : nome_(std::move(nome)), tipo_(tipo), tamanho_(tamanho ? tamanho : TamanhoPadrao(tipo)) {}
  std::string Name() override { return nome_; }
  void SetName(const std::string& nome) override { nome_ = nome; }
  int16_t Type() override { return tipo_; }
  void SetType(int16_t tipo) override {
    tipo_ = tipo;
    if (tipo != dbText || tamanho_ == 0) tamanho_ = TamanhoPadrao(tipo);
  }
  int32_t Size() override { return tamanho_; }
  void SetSize(int32_t tamanho) override { tamanho_ = tamanho; }
  Valor Value() override { LevantarErroMotor(kErroOperacaoInvalida); }
  void SetValue(const Valor&) override { LevantarErroMotor(kErroOperacaoInvalida); }
  std::string DefaultValue() override { return padrao_; }
  void SetDefaultValue(const std::string& valor) override { padrao_ = valor; }
  int32_t Attributes() override { return atributos_; }
  void SetAttributes(int32_t atributos) override { atributos_ = atributos; }
  int16_t AllowZeroLength() override { return zero_; }
  void SetAllowZeroLength(int16_t permite) override { zero_ = permite ? -1 : 0; }
  int16_t Required() override { return obrigatorio_; }
  void SetRequired(int16_t obrigatorio) override { obrigatorio_ = obrigatorio ? -1 : 0; }

 private:
  std::string nome_;
  int16_t tipo_;
  int32_t tamanho_;
  std::string padrao_;
  int32_t atributos_ = 0;
  int16_t zero_ = 0;
  int16_t obrigatorio_ = 0;
};

class IndiceSolto : public Index {
 public:
  explicit IndiceSolto(std::string nome) : nome_(std::move(nome)) {}
  std::string Name() override { return nome_; }
  void SetName(const std::string& nome) override { nome_ = nome; }
  int16_t Primary() override { return primario_; }
  void SetPrimary(int16_t v) override { primario_ = v ? -1 : 0; }
  int16_t Unique() override { return unico_; }
  void SetUnique(int16_t v) override { unico_ = v ? -1 : 0; }
  int16_t IgnoreNulls() override { return ignora_; }
  void SetIgnoreNulls(int16_t v) override { ignora_ = v ? -1 : 0; }
  std::vector<std::string> Fields() override { return campos_; }
  void SetFields(const std::vector<std::string>& campos) override { campos_ = campos; }

 private:
  std::string nome_;
  int16_t primario_ = 0, unico_ = 0, ignora_ = 0;
  std::vector<std::string> campos_;
};

class TabelaSolta : public TableDef {
 public:
  TabelaSolta(std::string nome, int32_t atributos, std::string origem, std::string conexao)
      : nome_(std::move(nome)),
        conexao_(std::move(conexao)),
        origem_(std::move(origem)),
        atributos_(atributos) {}
  std::string Name() override { return nome_; }
  void SetName(const std::string& nome) override { nome_ = nome; }
  std::string Connect() override { return conexao_; }
  void SetConnect(const std::string& c) override { conexao_ = c; }
  std::string SourceTableName() override { return origem_; }
  void SetSourceTableName(const std::string& n) override { origem_ = n; }
  int32_t Attributes() override { return atributos_; }
  void SetAttributes(int32_t a) override { atributos_ = a; }
  void RefreshLink() override { LevantarErroMotor(kErroOperacaoInvalida); }
  Colecao<Field>& Fields() override { return campos_; }
  Colecao<Index>& Indexes() override { return indices_; }
  IndexPtr CreateIndex(const std::string& nome) override { return NovoIndice(nome); }
  FieldPtr CreateField(const std::string& nome, int16_t tipo, int32_t tamanho) override {
    return NovoCampo(nome, tipo, tamanho);
  }

 private:
  std::string nome_, conexao_, origem_;
  int32_t atributos_;
  ColecaoSolta<Field> campos_{kErroCampoDuplicado};
  ColecaoSolta<Index> indices_{kErroIndiceJaExiste};
};

}  // namespace

FieldPtr NovoCampo(const std::string& nome, int16_t tipo, int32_t tamanho) {
  return std::make_shared<CampoSolto>(nome, tipo, tamanho);
}

IndexPtr NovoIndice(const std::string& nome) { return std::make_shared<IndiceSolto>(nome); }

TableDefPtr NovaTabela(const std::string& nome, int32_t atributos, const std::string& origem,
                       const std::string& conexao) {
  return std::make_shared<TabelaSolta>(nome, atributos, origem, conexao);
}

}  // namespace dao
