// The driver registry and the connection pool of engine/servidor.h.
//
// A connect string is served by the in-process driver that its DRIVER= names,
// when one is registered under that name, and by the default driver (unixODBC,
// registered by the engine's factory) otherwise. Each connect string (without
// its leading "ODBC;") has one pooled connection for the life of the process.
#include "engine/servidor.h"

#include <map>
#include <mutex>

#include "engine/cadeia_conexao.h"
#include "engine/erros_motor.h"
#include "platform/segredo.h"
#include "platform/texto.h"

namespace dao::servidor {

namespace {

struct Cadastro {
  std::mutex trava;
  std::map<std::string, Fabrica> drivers;  // by upper-case name, without braces
  Fabrica padrao;
  // By connect string, password included: wiped when an entry goes.
  std::map<plataforma::TextoSensivel, std::shared_ptr<Conexao>> pool;
};

Cadastro& OCadastro() {
  static Cadastro r;
  return r;
}

std::string SemChaves(std::string s) {
  s = texto::Aparar(s);
  if (s.size() >= 2 && s.front() == '{' && s.back() == '}') s = s.substr(1, s.size() - 2);
  return texto::Maiusculas(texto::Aparar(s));
}

}  // namespace

void RegistrarDriver(const std::string& nomeDriver, Fabrica fabrica) {
  Cadastro& r = OCadastro();
  std::lock_guard<std::mutex> g(r.trava);
  r.drivers[SemChaves(nomeDriver)] = std::move(fabrica);
}

void RegistrarDriverPadrao(Fabrica fabrica) {
  Cadastro& r = OCadastro();
  std::lock_guard<std::mutex> g(r.trava);
  r.padrao = std::move(fabrica);
}

std::shared_ptr<Conexao> Conectar(const std::string& conexao) {
  plataforma::TextoSensivel chave = conexao::SemPrefixoODBC(conexao);
  Cadastro& r = OCadastro();
  Fabrica fabrica;
  {
    std::lock_guard<std::mutex> g(r.trava);
    auto p = r.pool.find(chave);
    if (p != r.pool.end() && !p->second->Perdida()) return p->second;
    if (p != r.pool.end()) r.pool.erase(p);
    auto d = r.drivers.find(SemChaves(ParametroConexao(chave, "DRIVER")));
    fabrica = d != r.drivers.end() ? d->second : r.padrao;
  }
  if (!fabrica)
    LevantarErroMotorComDetalhe(kErroODBC, "Nenhum driver de servidor está registrado.");
  // Connecting may take long (a network server); the lock is not held meanwhile.
  std::shared_ptr<Conexao> nova = fabrica(chave);
  std::lock_guard<std::mutex> g(r.trava);
  auto [p, inserida] = r.pool.emplace(chave, nova);
  return p->second;
}

void FecharConexoes() {
  std::map<plataforma::TextoSensivel, std::shared_ptr<Conexao>> velhas;
  {
    Cadastro& r = OCadastro();
    std::lock_guard<std::mutex> g(r.trava);
    velhas.swap(r.pool);
  }
}

std::string ParametroConexao(const std::string& conexao, const std::string& chave) {
  return conexao::Valor(conexao, chave);
}

std::string SemSenha(const std::string& conexao) { return conexao::SemSenha(conexao); }

}  // namespace dao::servidor
