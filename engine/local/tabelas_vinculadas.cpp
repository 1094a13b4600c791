// The server route (tabelas_vinculadas.h): pass-through queries, linked tables and
// statements over them, each run on the server of its connect string.
#include "engine/local/tabelas_vinculadas.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <optional>

#include "engine/local/banco.h"
#include "engine/objetos.h"
#include "engine/objetos/recordset_servidor.h"
#include "engine/sql/para_tsql.h"
#include "engine/tipos_servidor.h"

namespace dao::local {

namespace {

constexpr int32_t kTempoPadrao = 60;  // seconds, for statements over links

std::string Minusculas(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool EhOdbc(const std::string& conexao) {
  size_t i = conexao.find_first_not_of(' ');
  return i != std::string::npos && Minusculas(conexao.substr(i, 5)) == "odbc;";
}

[[noreturn]] void NaoOdbc(const std::string& nome) {
  LevantarErroMotorComDetalhe(
      kErroODBC, "A tabela vinculada '" + nome + "' não está vinculada a uma fonte de dados ODBC.");
}

std::string Origem(const Vinculo& v) { return v.origem.empty() ? v.nome : v.origem; }

// The one connect string of the links a statement names.
const std::string& ConexaoUnica(const std::vector<Vinculo>& vinculos) {
  for (const Vinculo& v : vinculos) {
    if (!EhOdbc(v.conexao)) NaoOdbc(v.nome);
    if (v.conexao != vinculos[0].conexao)
      LevantarErroMotorComDetalhe(
          kErroODBC, "Uma instrução não pode juntar as tabelas vinculadas '" + vinculos[0].nome +
                         "' e '" + v.nome + "', de servidores diferentes.");
  }
  return vinculos[0].conexao;
}

// Whether the statement (tokens without blanks) is a plain SELECT of the
// link's rows (no grouping, joins, unions, DISTINCT or aggregates): the rows
// a dynaset may write back.
bool SelecaoDoVinculo(const std::vector<Token>& t, const Vinculo& v) {
  const std::string nome = TabelaUnicaDoSelect(t);
  return !nome.empty() && MesmoNome(nome, v.nome);
}

// The fields of the link's primary key, else of its first unique index.
std::vector<std::string> Chave(Database& banco, const Vinculo& v, servidor::Conexao& c) {
  std::vector<servidor::Indice> indices;
  if (auto* b = dynamic_cast<BancoLocal*>(&banco))
    if (const TabelaInfo* t = b->Definicoes().Tabela(v.nome))
      for (const IndiceInfo& i : t->indices)
        indices.push_back({i.nome, i.campos, i.unico, i.primario});
  if (indices.empty()) indices = c.Indices(Origem(v));
  for (const servidor::Indice& i : indices)
    if (i.primario && !i.campos.empty()) return i.campos;
  for (const servidor::Indice& i : indices)
    if (i.unico && !i.campos.empty()) return i.campos;
  return {};
}

class RotaOdbc : public RotaServidor {
 public:
  RecordsetPtr AbrirVinculo(Database& banco, const Vinculo& v, int32_t tipo, int32_t) override {
    if (!EhOdbc(v.conexao)) NaoOdbc(v.nome);
    if (tipo == dbOpenTable) LevantarErroMotor(kErroOperacaoInvalida);
    return Abrir(banco, v.nome, "SELECT * FROM " + NomeTsql(Origem(v)), false, v.conexao, tipo, &v);
  }

  RecordsetPtr AbrirConsulta(Database&, const ConsultaServidor& c, int32_t tipo, int32_t) override {
    if (!c.retornaRegistros) LevantarErroMotor(kErroOperacaoInvalida);
    std::shared_ptr<servidor::Conexao> con = servidor::Conectar(c.conexao);
    servidor::Resultado r = con->Executar(c.sql, {}, c.timeout);
    if (!r.TemColunas()) LevantarErroMotor(kErroPassagemSemRegistros);
    return NovoRecordsetServidor(c.nome,
                                 tipo == dbOpenForwardOnly ? dbOpenForwardOnly : dbOpenSnapshot,
                                 std::move(r), std::nullopt);
  }

  int64_t ExecutarConsulta(Database&, const ConsultaServidor& c) override {
    std::shared_ptr<servidor::Conexao> con = servidor::Conectar(c.conexao);
    servidor::Resultado r = con->Executar(c.sql, {}, c.timeout);
    return r.TemColunas() ? r.linhasAfetadas : LinhasAfetadas(*con, r, c.timeout);
  }

  RecordsetPtr AbrirSql(Database& banco, const std::string& sql,
                        const std::vector<Vinculo>& vinculos, int32_t tipo, int32_t) override {
    const std::string& conexao = ConexaoUnica(vinculos);
    std::vector<Token> toks = Analisar(sql);
    TraducaoTsql t = ParaTsql(toks, vinculos);
    const Vinculo* base = vinculos.size() == 1 && SelecaoDoVinculo(SemEspacos(toks), vinculos[0])
                              ? &vinculos[0]
                              : nullptr;
    return Abrir(banco, sql, t.sql, t.temData, conexao, tipo, base);
  }

  int64_t ExecutarSql(Database&, const std::string& sql, const std::vector<Vinculo>& vinculos,
                      int32_t) override {
    std::shared_ptr<servidor::Conexao> con = servidor::Conectar(ConexaoUnica(vinculos));
    TraducaoTsql t = ParaTsql(sql, vinculos);
    if (t.temData) Ingles(con);
    servidor::Resultado r = con->Executar(t.sql, {}, kTempoPadrao);
    return LinhasAfetadas(*con, r, kTempoPadrao);
  }

  DefinicaoVinculo Definicao(const Vinculo& v) override {
    DefinicaoVinculo d;
    if (!EhOdbc(v.conexao)) return d;
    std::shared_ptr<servidor::Conexao> con = servidor::Conectar(v.conexao);
    d.colunas = con->Colunas(Origem(v));
    if (d.colunas.empty()) LevantarErroMotor(kErroObjetoNaoEncontrado, {Origem(v)});
    for (servidor::Coluna& c : d.colunas)
      if (c.tipo == 0) {
        servidor::TipoMotor m = servidor::TipoDoServidor(c.tipoServidor, c.tamanho);
        c.tipo = m.tipo;
        c.tamanho = m.tamanho;
      }
    d.indices = con->Indices(Origem(v));
    return d;
  }

 private:
  // The dates written as 'yyyy/mm/dd' are read so only in an English
  // session (a login may start in another language, which reads them as
  // year/day/month): each connection is told once, before its first such
  // statement. The sessions of the pool keep their settings.
  void Ingles(const std::shared_ptr<servidor::Conexao>& c) {
    {
      std::lock_guard<std::mutex> g(trava_);
      std::erase_if(ingleses_,
                    [](const std::weak_ptr<servidor::Conexao>& w) { return w.expired(); });
      for (const auto& w : ingleses_)
        if (w.lock() == c) return;
    }
    c->Executar(" SET LANGUAGE 'English' ", {}, kTempoPadrao);
    std::lock_guard<std::mutex> g(trava_);
    ingleses_.push_back(c);
  }

  RecordsetPtr Abrir(Database& banco, const std::string& nome, const std::string& tsql,
                     bool temData, const std::string& conexao, int32_t tipo, const Vinculo* base) {
    std::shared_ptr<servidor::Conexao> con = servidor::Conectar(conexao);
    if (temData) Ingles(con);
    servidor::Resultado r = con->Executar(tsql, {}, kTempoPadrao);
    bool dynaset = tipo == 0 || tipo == dbOpenDynaset || tipo == dbOpenTable;
    std::optional<EscritaServidor> escrita;
    if (dynaset && base) {
      std::vector<size_t> posicoes;
      std::vector<std::string> chave = Chave(banco, *base, *con);
      for (const std::string& campo : chave)
        for (size_t i = 0; i < r.colunas.size(); ++i)
          if (MesmoNome(r.colunas[i].nome, campo)) {
            posicoes.push_back(i);
            break;
          }
      if (!chave.empty() && posicoes.size() == chave.size())
        escrita = EscritaServidor{con, NomeTsql(Origem(*base)), posicoes, kTempoPadrao};
    }
    return NovoRecordsetServidor(nome, dynaset ? dbOpenDynaset : tipo, std::move(r),
                                 std::move(escrita));
  }

  std::mutex trava_;
  std::vector<std::weak_ptr<servidor::Conexao>> ingleses_;
};

}  // namespace

std::shared_ptr<RotaServidor> NovaRotaServidor() { return std::make_shared<RotaOdbc>(); }

}  // namespace dao::local
