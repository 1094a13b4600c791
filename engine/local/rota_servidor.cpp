// The links and pass-through queries of a database file, run through the
// registered server route.
#include "engine/erros_internos.h"
#include "engine/local/banco.h"
#include "engine/local/tabelas_vinculadas.h"
#include "engine/objetos.h"

namespace dao::local {

namespace {

// The server connections of engine/servidor.h serve, until another route is
// registered.
std::shared_ptr<RotaServidor>& Rota() {
  static std::shared_ptr<RotaServidor> rota = NovaRotaServidor();
  return rota;
}

Vinculo VinculoDe(const TabelaInfo& t) { return Vinculo{t.nome, t.origem, t.conexao, t.atributos}; }

ConsultaServidor ConsultaDe(const ConsultaInfo& c) {
  return ConsultaServidor{.nome = c.nome,
                          .sql = c.sql,
                          .conexao = c.conexao,
                          .timeout = c.timeout,
                          .retornaRegistros = c.retorna};
}

}  // namespace

std::shared_ptr<RotaServidor> ExigirRota(const std::string& oQue) {
  std::shared_ptr<RotaServidor> r = Rota();
  if (!r)
    LevantarErroMotorComDetalhe(kErroODBC,
                                "A rota do servidor para " + oQue + " não está disponível.");
  return r;
}

// The server routes: everything that runs on a server goes through the
// registered route (engine/local/rota_servidor.h).

void RegistrarRotaServidor(std::shared_ptr<RotaServidor> rota) { Rota() = std::move(rota); }
std::shared_ptr<RotaServidor> RotaServidorAtual() { return Rota(); }

std::vector<Vinculo> BancoLocal::VinculosCitados(const std::vector<Token>& t) {
  std::vector<Vinculo> r;
  for (const Token& k : t) {
    if (k.tipo != TipoToken::Palavra && k.tipo != TipoToken::Colchetes) continue;
    TabelaInfo* ti = Tabela(k.tipo == TipoToken::Palavra ? k.texto : k.valor);
    if (!ti || !ti->vinculo) continue;
    bool visto = false;
    for (const Vinculo& v : r) visto = visto || MesmoNome(v.nome, ti->nome);
    if (!visto) r.push_back(VinculoDe(*ti));
  }
  return r;
}

RecordsetPtr BancoLocal::AbrirVinculo(const TabelaInfo& t, int32_t tipo, int32_t opcoes) {
  return ExigirRota("a tabela vinculada '" + t.nome + "'")
      ->AbrirVinculo(*this, VinculoDe(t), tipo, opcoes);
}

RecordsetPtr BancoLocal::AbrirConsultaServidor(const ConsultaInfo& c, int32_t tipo,
                                               int32_t opcoes) {
  return ExigirRota("a consulta de passagem '" + c.nome + "'")
      ->AbrirConsulta(*this, ConsultaDe(c), tipo, opcoes);
}

void BancoLocal::ExecutarConsultaServidor(const ConsultaInfo& c) {
  afetados_ = 0;
  int64_t n =
      ExigirRota("a consulta de passagem '" + c.nome + "'")->ExecutarConsulta(*this, ConsultaDe(c));
  afetados_ = n < 0 ? 0 : static_cast<int32_t>(n);
}

void BancoLocal::RefrescarVinculo(const std::string& nome) {
  TabelaInfo* t = Tabela(nome);
  if (!t || !t->vinculo) LevantarErroMotor(kErroOperacaoInvalida);
  DefinicaoVinculo d =
      ExigirRota("refreshing the linked table '" + t->nome + "'")->Definicao(VinculoDe(*t));
  std::string n = t->nome;
  Alterar([&] {
    TabelaInfo* v = Tabela(n);
    v->campos.clear();
    for (const servidor::Coluna& c : d.colunas) {
      CampoInfo ci;
      ci.nome = c.nome;
      ci.tipo = c.tipo ? c.tipo : static_cast<int16_t>(dbText);
      ci.tamanho = c.tamanho ? c.tamanho : TamanhoPadrao(ci.tipo);
      ci.obrigatorio = !c.anulavel;
      bool variavel =
          ci.tipo == dbText || ci.tipo == dbMemo || ci.tipo == dbBinary || ci.tipo == dbLongBinary;
      ci.atributos = static_cast<int32_t>(variavel ? dbVariableField : dbFixedField) |
                     static_cast<int32_t>(c.identidade ? dbAutoIncrField : 0);
      v->campos.push_back(ci);
    }
    v->indices.clear();
    for (const servidor::Indice& i : d.indices) {
      IndiceInfo ii;
      ii.nome = i.nome;
      ii.campos = i.campos;
      ii.unico = i.unico || i.primario;
      ii.primario = i.primario;
      v->indices.push_back(ii);
    }
    GravarCampos(*v);
    GravarIndices(*v);
  });
}

void BancoLocal::ExecutarSobreVinculos(const std::string& sql, const std::vector<Vinculo>& vinculos,
                                       int32_t opcoes) {
  afetados_ = 0;
  int64_t n =
      ExigirRota("statements over linked tables")->ExecutarSql(*this, sql, vinculos, opcoes);
  afetados_ = n < 0 ? 0 : static_cast<int32_t>(n);
}

}  // namespace dao::local
