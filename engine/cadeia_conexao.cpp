#include "engine/cadeia_conexao.h"

#include "platform/texto.h"

namespace dao::conexao {

namespace {

std::string ChaveLimpa(std::string k) {
  k = texto::Aparar(k);
  if (k.size() >= 2 && k.front() == '{' && k.back() == '}')
    k = texto::Aparar(k.substr(1, k.size() - 2));
  return k;
}

}  // namespace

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
    it.inicioChave = i;
    it.chave = ChaveLimpa(s.substr(i, igual - i));
    size_t j = igual + 1;
    while (j < s.size() && s[j] == ' ') ++j;
    it.inicioValor = j;
    if (j < s.size() && s[j] == '{') {
      size_t k = j + 1;
      std::string v;
      it.semFecho = true;
      while (k < s.size()) {
        if (s[k] == '}') {
          if (k + 1 < s.size() && s[k + 1] == '}') {
            v += '}';
            k += 2;
            continue;
          }
          ++k;
          it.semFecho = false;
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
    itens.push_back(std::move(it));
  }
  return itens;
}

bool EhChaveDeSenha(const std::string& chave) {
  std::string k = texto::Maiusculas(ChaveLimpa(chave));
  return k == "PWD" || k == "PASSWORD";
}

std::string Valor(const std::string& conexao, const std::string& chave) {
  std::string procurada = texto::Maiusculas(ChaveLimpa(chave));
  for (const Item& it : Itens(conexao))
    if (texto::Maiusculas(it.chave) == procurada) return it.valor;
  return std::string();
}

bool TemSenha(const std::string& conexao) {
  for (const Item& it : Itens(conexao))
    if (EhChaveDeSenha(it.chave)) return true;
  return false;
}

std::string SemSenha(const std::string& conexao) {
  std::string r = conexao;
  std::vector<Item> itens = Itens(conexao);
  for (auto it = itens.rbegin(); it != itens.rend(); ++it)
    if (EhChaveDeSenha(it->chave))
      r.replace(it->inicioValor, it->fimValor - it->inicioValor, "***");
  return r;
}

std::string ComSenha(const std::string& conexao, const std::string& senha) {
  std::string r = conexao;
  const std::vector<Item> itens = Itens(conexao);
  if (!itens.empty() && itens.back().semFecho) r += '}';
  if (!r.empty() && r.back() != ';') r += ';';
  bool chaves = senha.find_first_of(";{}") != std::string::npos ||
                (!senha.empty() && (senha.front() == ' ' || senha.back() == ' '));
  if (!chaves) return r + "PWD=" + senha;
  std::string entre;
  for (char c : senha) {
    entre += c;
    if (c == '}') entre += '}';
  }
  return r + "PWD={" + entre + "}";
}

std::string SemPrefixoODBC(const std::string& conexao) {
  std::string s = texto::ApararEsquerda(conexao);
  if (s.size() >= 5 && texto::Maiusculas(s.substr(0, 5)) == "ODBC;") return s.substr(5);
  return s;
}

std::string SenhaDoBanco(const std::string& conexao) {
  for (const Item& it : Itens(conexao))
    if (EhChaveDeSenha(it.chave)) return conexao.substr(conexao.find('=', it.inicioChave) + 1);
  return std::string();
}

}  // namespace dao::conexao
