#include "engine/cadeia_conexao.h"

#include <optional>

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

namespace {

bool Sim(const std::string& v) {
  const std::string m = texto::Maiusculas(texto::Aparar(v));
  return m == "YES" || m == "TRUE" || m == "SSPI" || m == "MANDATORY" || m == "1";
}
bool Nao(const std::string& v) {
  const std::string m = texto::Maiusculas(texto::Aparar(v));
  return m == "NO" || m == "FALSE" || m == "OPTIONAL" || m == "0";
}

bool DriverDoWindows(const std::string& nome, bool& cifraPadrao) {
  const std::string m = texto::Maiusculas(texto::Aparar(nome));
  cifraPadrao = m == "ODBC DRIVER 18 FOR SQL SERVER";
  static const char* const kNomes[] = {"SQL SERVER",
                                       "SQL NATIVE CLIENT",
                                       "SQL SERVER NATIVE CLIENT 10.0",
                                       "SQL SERVER NATIVE CLIENT 11.0",
                                       "ODBC DRIVER 11 FOR SQL SERVER",
                                       "ODBC DRIVER 13 FOR SQL SERVER",
                                       "ODBC DRIVER 13.1 FOR SQL SERVER",
                                       "ODBC DRIVER 17 FOR SQL SERVER",
                                       "ODBC DRIVER 18 FOR SQL SERVER"};
  for (const char* n : kNomes)
    if (m == n) return true;
  return false;
}

// KEY=value, the value between braces ("}" doubled) when it could be read
// as more than itself.
std::string ItemTexto(const std::string& chave, const std::string& valor) {
  const bool chaves = valor.find_first_of(";{}") != std::string::npos ||
                      (!valor.empty() && (valor.front() == ' ' || valor.back() == ' '));
  if (!chaves) return chave + "=" + valor;
  std::string entre;
  for (char c : valor) {
    entre += c;
    if (c == '}') entre += '}';
  }
  return chave + "={" + entre + "}";
}

// Appends `item` as the string's last item. A value between braces that the
// string ends inside is closed first: the new item would otherwise become
// part of that value (a password, say).
void Acrescentar(std::string& s, const std::string& item) {
  const std::vector<Item> itens = Itens(s);
  if (!itens.empty() && itens.back().semFecho) s += '}';
  if (!s.empty() && s.back() != ';') s += ';';
  s += item;
}

}  // namespace

ParaFreeTDS TraduzirParaFreeTDS(const std::string& conexao) {
  ParaFreeTDS r;
  std::string s = conexao;
  const std::vector<Item> itens = Itens(conexao);
  bool windows = false, cifraPadrao = false;
  std::optional<bool> cifra, confiar;
  bool temPorta = false;
  std::string porta;
  // From the end, so that the positions of the items before stay good.
  for (auto it = itens.rbegin(); it != itens.rend(); ++it) {
    const std::string k = texto::Maiusculas(it->chave);
    auto substituir = [&](const std::string& item) {
      s.replace(it->inicioChave, it->fimValor - it->inicioChave, item);
    };
    auto tirar = [&] {
      size_t fim = it->fimValor;
      if (fim < s.size() && s[fim] == ';') ++fim;
      s.erase(it->inicioChave, fim - it->inicioChave);
    };
    if (k == "DRIVER") {
      bool padrao = false;
      if (DriverDoWindows(it->valor, padrao)) {
        windows = true;
        cifraPadrao = padrao;
        substituir("DRIVER={FreeTDS}");
      }
    } else if (k == "SERVER") {
      std::string v = texto::Aparar(it->valor);
      if (texto::Maiusculas(v.substr(0, 4)) == "TCP:") v = v.substr(4);
      const size_t virgula = v.find(',');
      const size_t barra = v.find('\\');
      if (virgula != std::string::npos) {
        porta = texto::Aparar(v.substr(virgula + 1));
        v = texto::Aparar(v.substr(0, virgula));
        substituir(ItemTexto("SERVER", v));
      } else if (barra != std::string::npos) {
        r.servidor = v.substr(0, barra);
        r.instancia = v.substr(barra + 1);
        substituir(ItemTexto("SERVER", r.servidor));
      } else if (v != it->valor) {
        substituir(ItemTexto("SERVER", v));
      }
    } else if (k == "PORT") {
      temPorta = true;
    } else if (k == "TRUSTED_CONNECTION" || k == "INTEGRATED SECURITY") {
      if (Sim(it->valor))
        r.recusa = it->chave + "=" + it->valor +
                   ": o login do Windows (autenticação integrada) não pode ser usado a partir do "
                   "Linux; use UID= e PWD= de um login do SQL Server";
      else
        tirar();
    } else if (k == "ENCRYPT") {
      const std::string m = texto::Maiusculas(texto::Aparar(it->valor));
      if (m == "STRICT") {
        r.recusa =
            "Encrypt=strict: a criptografia do TDS 8 não é suportada pelo driver FreeTDS "
            "deste sistema; use Encrypt=yes";
      } else if (Sim(it->valor) || Nao(it->valor)) {
        cifra = Sim(it->valor);
        tirar();
      } else {
        r.recusa = "Encrypt=" + it->valor + ": valor desconhecido (use yes, mandatory ou no)";
      }
    } else if (k == "CAFILE") {
      r.arquivoCA = it->valor;
      tirar();
    } else if (k == "TRUSTSERVERCERTIFICATE") {
      if (Sim(it->valor) || Nao(it->valor)) {
        confiar = Sim(it->valor);
        tirar();
      } else {
        r.recusa = "TrustServerCertificate=" + it->valor + ": valor desconhecido (use yes ou no)";
      }
    }
  }
  if (!porta.empty()) {
    if (temPorta) {
      // SERVER=host,port says the port itself; a PORT= beside it is dropped.
      for (const Item& it : Itens(s))
        if (texto::Maiusculas(it.chave) == "PORT") {
          size_t fim = it.fimValor;
          if (fim < s.size() && s[fim] == ';') ++fim;
          s.erase(it.inicioChave, fim - it.inicioChave);
          break;
        }
    }
    Acrescentar(s, ItemTexto("PORT", porta));
  }
  const bool cifrada = cifra.value_or(windows && cifraPadrao);
  if (cifra || cifrada) Acrescentar(s, cifrada ? "Encryption=require" : "Encryption=request");
  r.verificar = cifrada && !confiar.value_or(false);
  r.conexao = s;
  return r;
}

}  // namespace dao::conexao
