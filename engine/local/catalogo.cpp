#include "engine/local/catalogo.h"

#include <algorithm>
#include <cctype>

#include "engine/objetos.h"

namespace dao::local {

std::string ChaveNome(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

namespace {

void OrdenarTabelas(std::vector<std::shared_ptr<TabelaInfo>>& v) {
  std::sort(v.begin(), v.end(),
            [](const auto& a, const auto& b) { return ChaveNome(a->nome) < ChaveNome(b->nome); });
}

void OrdenarConsultas(std::vector<ConsultaInfo>& v) {
  std::sort(v.begin(), v.end(),
            [](const auto& a, const auto& b) { return ChaveNome(a.nome) < ChaveNome(b.nome); });
}

}  // namespace

const TabelaInfo* Catalogo::Tabela(const std::string& nome) const {
  for (const auto& t : tabelas_)
    if (MesmoNome(t->nome, nome)) return t.get();
  return nullptr;
}

const TabelaInfo* Catalogo::TabelaLocal(const std::string& nome) const {
  const TabelaInfo* t = Tabela(nome);
  return t && !t->vinculo ? t : nullptr;
}

const ConsultaInfo* Catalogo::Consulta(const std::string& nome) const {
  for (const ConsultaInfo& c : consultas_)
    if (MesmoNome(c.nome, nome)) return &c;
  return nullptr;
}

TabelaInfo* Catalogo::Tabela(const std::string& nome) {
  return const_cast<TabelaInfo*>(static_cast<const Catalogo&>(*this).Tabela(nome));
}

TabelaInfo* Catalogo::TabelaLocal(const std::string& nome) {
  return const_cast<TabelaInfo*>(static_cast<const Catalogo&>(*this).TabelaLocal(nome));
}

ConsultaInfo* Catalogo::Consulta(const std::string& nome) {
  return const_cast<ConsultaInfo*>(static_cast<const Catalogo&>(*this).Consulta(nome));
}

bool Catalogo::TemVinculos() const {
  for (const auto& t : tabelas_)
    if (t->vinculo) return true;
  return false;
}

void Catalogo::Substituir(CatalogoLido lido) {
  OrdenarTabelas(lido.tabelas);
  OrdenarConsultas(lido.consultas);
  tabelas_ = std::move(lido.tabelas);
  consultas_ = std::move(lido.consultas);
}

void Catalogo::Acrescentar(std::shared_ptr<TabelaInfo> t) {
  tabelas_.push_back(std::move(t));
  OrdenarTabelas(tabelas_);
}

void Catalogo::RetirarTabela(const std::string& nome) {
  std::erase_if(tabelas_, [&](const auto& x) { return MesmoNome(x->nome, nome); });
}

void Catalogo::Gravar(const ConsultaInfo& c) {
  if (ConsultaInfo* x = Consulta(c.nome)) {
    *x = c;
    return;
  }
  consultas_.push_back(c);
  OrdenarConsultas(consultas_);
}

void Catalogo::RetirarConsulta(const std::string& nome) {
  std::erase_if(consultas_, [&](const auto& x) { return MesmoNome(x.nome, nome); });
}

}  // namespace dao::local
