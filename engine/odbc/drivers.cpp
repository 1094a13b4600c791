// The driver registry and the connection pool of engine/servidor.h.
//
// A connect string is served by the in-process driver that its DRIVER= names,
// when one is registered under that name, and by unixODBC otherwise. Each
// connect string (without its leading "ODBC;") has one pooled connection for
// the life of the process.
#include <map>
#include <mutex>

#include "engine/odbc/conexao_odbc.h"
#include "engine/servidor.h"
#include "platform/texto.h"

namespace dao::servidor {

namespace {

struct Registro {
  std::mutex trava;
  std::map<std::string, Fabrica> drivers;  // by upper-case name, without braces
  std::map<std::string, std::shared_ptr<Conexao>> pool;
};

Registro& ORegistro() {
  static Registro r;
  return r;
}

std::string SemChaves(std::string s) {
  s = texto::Aparar(s);
  if (s.size() >= 2 && s.front() == '{' && s.back() == '}') s = s.substr(1, s.size() - 2);
  return texto::Maiusculas(texto::Aparar(s));
}

// The items KEY=value of a connect string, in order. A value between braces
// may hold ";" and "}}" stands for "}" inside it.
struct Item {
  std::string chave;
  std::string valor;       // braces removed
  size_t inicioValor = 0;  // where the raw value begins in the string
  size_t fimValor = 0;     // one past its end
};

std::vector<Item> Itens(const std::string& s) {
  std::vector<Item> itens;
  size_t i = 0;
  while (i < s.size()) {
    size_t igual = s.find('=', i);
    size_t pv = s.find(';', i);
    if (igual == std::string::npos || (pv != std::string::npos && pv < igual)) {
      if (pv == std::string::npos) break;
      i = pv + 1;
      continue;
    }
    Item it;
    it.chave = texto::Aparar(s.substr(i, igual - i));
    size_t j = igual + 1;
    while (j < s.size() && s[j] == ' ') ++j;
    it.inicioValor = j;
    if (j < s.size() && s[j] == '{') {
      size_t k = j + 1;
      std::string v;
      while (k < s.size()) {
        if (s[k] == '}') {
          if (k + 1 < s.size() && s[k + 1] == '}') {
            v += '}';
            k += 2;
            continue;
          }
          ++k;
          break;
        }
        v += s[k++];
      }
      it.valor = v;
      it.fimValor = k;
      size_t fim = s.find(';', k);
      i = fim == std::string::npos ? s.size() : fim + 1;
    } else {
      size_t fim = s.find(';', j);
      if (fim == std::string::npos) fim = s.size();
      it.valor = texto::ApararDireita(s.substr(j, fim - j));
      it.fimValor = fim;
      i = fim + 1;
    }
    itens.push_back(it);
  }
  return itens;
}

}  // namespace

std::string SemPrefixoODBC(const std::string& conexao) {
  std::string s = texto::ApararEsquerda(conexao);
  if (s.size() >= 5 && texto::Maiusculas(s.substr(0, 5)) == "ODBC;") return s.substr(5);
  return s;
}

void RegistrarDriver(const std::string& nomeDriver, Fabrica fabrica) {
  Registro& r = ORegistro();
  std::lock_guard<std::mutex> g(r.trava);
  r.drivers[SemChaves(nomeDriver)] = std::move(fabrica);
}

std::shared_ptr<Conexao> Conectar(const std::string& conexao) {
  std::string chave = SemPrefixoODBC(conexao);
  Registro& r = ORegistro();
  Fabrica fabrica;
  {
    std::lock_guard<std::mutex> g(r.trava);
    auto p = r.pool.find(chave);
    if (p != r.pool.end()) return p->second;
    auto d = r.drivers.find(SemChaves(ParametroConexao(chave, "DRIVER")));
    if (d != r.drivers.end()) fabrica = d->second;
  }
  // Connecting may take long (a network server); the lock is not held meanwhile.
  std::shared_ptr<Conexao> nova = fabrica ? fabrica(chave) : ConectarODBC(chave);
  std::lock_guard<std::mutex> g(r.trava);
  auto [p, inserida] = r.pool.emplace(chave, nova);
  return p->second;
}

void FecharConexoes() {
  std::map<std::string, std::shared_ptr<Conexao>> velhas;
  {
    Registro& r = ORegistro();
    std::lock_guard<std::mutex> g(r.trava);
    velhas.swap(r.pool);
  }
}

std::string ParametroConexao(const std::string& conexao, const std::string& chave) {
  std::string procurada = texto::Maiusculas(texto::Aparar(chave));
  for (const Item& it : Itens(conexao))
    if (texto::Maiusculas(it.chave) == procurada) return it.valor;
  return std::string();
}

std::string SemSenha(const std::string& conexao) {
  std::string r = conexao;
  std::vector<Item> itens = Itens(conexao);
  for (auto it = itens.rbegin(); it != itens.rend(); ++it)
    if (texto::Maiusculas(it->chave) == "PWD")
      r.replace(it->inicioValor, it->fimValor - it->inicioValor, "***");
  return r;
}

}  // namespace dao::servidor
