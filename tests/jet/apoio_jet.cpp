#include "tests/jet/apoio_jet.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>

#include "platform/texto.h"

namespace teste_jet {

namespace {

namespace fs = std::filesystem;

// A small JSON reader: enough for the readers' dumps.
struct Json {
  enum Tipo { Nulo, Bool, Numero, Texto, Lista, Objeto } tipo = Nulo;
  bool b = false;
  double n = 0;
  std::string s;
  std::vector<Json> itens;
  std::vector<std::pair<std::string, Json>> campos;
  const Json* Campo(const std::string& k) const {
    for (const auto& [c, v] : campos)
      if (c == k) return &v;
    return nullptr;
  }
};

class LeitorJson {
 public:
  explicit LeitorJson(const std::string& t) : t_(t) {}
  Json Valor() {
    Espacos();
    if (i_ >= t_.size()) throw std::runtime_error("JSON truncado");
    Json j;
    const char c = t_[i_];
    if (c == '{') {
      j.tipo = Json::Objeto;
      ++i_;
      Espacos();
      if (t_[i_] == '}') {
        ++i_;
        return j;
      }
      for (;;) {
        Espacos();
        std::string k = Cadeia();
        Espacos();
        Esperar(':');
        j.campos.emplace_back(std::move(k), Valor());
        Espacos();
        if (t_[i_] == ',') {
          ++i_;
          continue;
        }
        Esperar('}');
        return j;
      }
    }
    if (c == '[') {
      j.tipo = Json::Lista;
      ++i_;
      Espacos();
      if (t_[i_] == ']') {
        ++i_;
        return j;
      }
      for (;;) {
        j.itens.push_back(Valor());
        Espacos();
        if (t_[i_] == ',') {
          ++i_;
          continue;
        }
        Esperar(']');
        return j;
      }
    }
    if (c == '"') {
      j.tipo = Json::Texto;
      j.s = Cadeia();
      return j;
    }
    if (t_.compare(i_, 4, "null") == 0) {
      i_ += 4;
      return j;
    }
    if (t_.compare(i_, 4, "true") == 0) {
      i_ += 4;
      j.tipo = Json::Bool;
      j.b = true;
      return j;
    }
    if (t_.compare(i_, 5, "false") == 0) {
      i_ += 5;
      j.tipo = Json::Bool;
      return j;
    }
    j.tipo = Json::Numero;
    char* fim = nullptr;
    j.n = std::strtod(t_.c_str() + i_, &fim);
    if (fim == t_.c_str() + i_) throw std::runtime_error("JSON inválido em " + std::to_string(i_));
    i_ = static_cast<size_t>(fim - t_.c_str());
    return j;
  }
  bool Fim() {
    Espacos();
    return i_ >= t_.size();
  }

 private:
  void Espacos() {
    while (i_ < t_.size() && std::isspace(static_cast<unsigned char>(t_[i_]))) ++i_;
  }
  void Esperar(char c) {
    if (i_ >= t_.size() || t_[i_] != c)
      throw std::runtime_error(std::string("JSON: esperava ") + c + " em " + std::to_string(i_));
    ++i_;
  }
  std::string Cadeia() {
    Esperar('"');
    std::string r;
    while (i_ < t_.size() && t_[i_] != '"') {
      char c = t_[i_++];
      if (c != '\\') {
        r += c;
        continue;
      }
      c = t_[i_++];
      switch (c) {
        case 'n':
          r += '\n';
          break;
        case 't':
          r += '\t';
          break;
        case 'r':
          r += '\r';
          break;
        case 'b':
          r += '\b';
          break;
        case 'f':
          r += '\f';
          break;
        case 'u': {
          uint32_t cp = std::stoul(t_.substr(i_, 4), nullptr, 16);
          i_ += 4;
          if (cp >= 0xD800 && cp < 0xDC00 && t_.compare(i_, 2, "\\u") == 0) {
            const uint32_t lo = std::stoul(t_.substr(i_ + 2, 4), nullptr, 16);
            if (lo >= 0xDC00 && lo < 0xE000) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
              i_ += 6;
            }
          }
          texto::AcrescentarUtf8(static_cast<char32_t>(cp), r);
          break;
        }
        default:
          r += c;
      }
    }
    Esperar('"');
    return r;
  }
  const std::string& t_;
  size_t i_ = 0;
};

std::string Numero(double x) {
  char b[64];
  if (std::floor(x) == x && std::fabs(x) < 9e15)
    std::snprintf(b, sizeof b, "%lld", static_cast<long long>(x));
  else
    std::snprintf(b, sizeof b, "%.15g", x);
  return b;
}

int64_t DiasCivis(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// "YYYY-MM-DD[T ]HH:MM:SS[.mmm]" as milliseconds since 1970.
bool MsDeTexto(const std::string& s, int64_t* ms) {
  int y, mo, d, h = 0, mi = 0, se = 0, mil = 0;
  if (std::sscanf(s.c_str(), "%d-%d-%d%*c%d:%d:%d.%d", &y, &mo, &d, &h, &mi, &se, &mil) < 3)
    return false;
  *ms = (DiasCivis(y, mo, d) * 86400 + h * 3600 + mi * 60 + se) * 1000 + mil;
  return true;
}

// Jet's day serial as milliseconds since 1970; a negative serial keeps its
// time of day as a positive fraction.
int64_t MsDeSerial(double s) {
  const double dia = std::trunc(s);
  const double fracao = std::fabs(s - dia);
  return static_cast<int64_t>(dia - 25569) * 86400000 + std::llround(fracao * 86400000.0);
}

std::string FormaData(int64_t ms) { return "d:" + std::to_string(ms); }

std::string Hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string r = "hex:";
  for (unsigned char c : s) {
    r += d[c >> 4];
    r += d[c & 15];
  }
  return r;
}

std::string Moeda(int64_t v) {
  const bool neg = v < 0;
  const unsigned long long a = neg ? 0ull - static_cast<unsigned long long>(v) : v;
  char b[48];
  std::snprintf(b, sizeof b, "m:%s%llu.%04llu", neg ? "-" : "", a / 10000, a % 10000);
  return b;
}

// A dump cell of a column of mdb-reader's type `tipo`.
std::string FormaJson(const Json& j, const std::string& tipo) {
  switch (j.tipo) {
    case Json::Nulo:
      return "null";
    case Json::Bool:
      return j.b ? "true" : "false";
    case Json::Numero:
      return Numero(j.n);
    case Json::Texto:
      if (tipo == "currency") {
        double x = std::strtod(j.s.c_str(), nullptr);
        return Moeda(std::llround(x * 10000));
      }
      if (tipo == "numeric") return "n:" + j.s;
      if (tipo == "repid") return "g:" + j.s;
      if (j.s.rfind("hex:", 0) == 0) return j.s;
      return "s:" + j.s;
    case Json::Objeto: {
      const Json* d = j.Campo("date");
      int64_t ms;
      if (d && d->tipo == Json::Texto && MsDeTexto(d->s, &ms)) return FormaData(ms);
      return "?";
    }
    default:
      return "?";
  }
}

Despejos DeJson(const std::string& texto) {
  LeitorJson l(texto);
  const Json raiz = l.Valor();
  Despejos r;
  const Json* tabelas = raiz.Campo("tables");
  if (!tabelas) return r;
  for (const Json& t : tabelas->itens) {
    Despejo d;
    std::vector<std::string> tipos;
    for (const Json& c : t.Campo("columns")->itens) {
      d.colunas.push_back(c.Campo("name")->s);
      tipos.push_back(c.Campo("type")->s);
    }
    for (const Json& linha : t.Campo("rows")->itens) {
      std::vector<std::string> cel;
      for (size_t k = 0; k < linha.itens.size(); ++k)
        cel.push_back(FormaJson(linha.itens[k], k < tipos.size() ? tipos[k] : ""));
      d.linhas.push_back(std::move(cel));
    }
    r[t.Campo("name")->s] = std::move(d);
  }
  return r;
}

std::string Aspas(const std::string& s) {
  std::string r = "'";
  for (char c : s) {
    if (c == '\'')
      r += "'\\''";
    else
      r += c;
  }
  return r + "'";
}

bool Rodar(const std::string& cmd, std::string* saida) {
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  char b[65536];
  size_t n;
  saida->clear();
  while ((n = fread(b, 1, sizeof b, p)) > 0) saida->append(b, n);
  const int rc = pclose(p);
  return WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
}

std::string Juntar(const std::vector<std::string>& v) {
  std::string r;
  for (size_t k = 0; k < v.size(); ++k) r += (k ? " | " : "") + v[k];
  return r;
}

}  // namespace

std::string PastaMaterial() {
  const char* e = std::getenv("CONVERTE_JET");
  std::string p = e && *e ? e : std::string(CONVERTE_SOURCE_DIR) + "/../shared/jet";
  std::error_code ec;
  if (!fs::is_directory(p, ec)) return "";
  return fs::canonical(p, ec).string();
}

std::vector<std::string> ArquivosJet4() {
  std::vector<std::string> r;
  const std::string pasta = PastaMaterial();
  if (pasta.empty()) return r;
  const fs::path despejos = fs::path(pasta) / "despejos";
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(despejos, ec);
       it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename() != "mdb-reader.json") continue;
    const std::string rel = fs::relative(it->path().parent_path(), despejos).string();
    if (rel.size() > 6 && rel.compare(rel.size() - 6, 6, ".accdb") == 0) continue;
    if (!fs::exists(fs::path(pasta) / rel)) continue;  // the compressed one
    r.push_back(rel);
  }
  std::sort(r.begin(), r.end());
  return r;
}

std::string Forma(const jet::Valor& v, bool vazioNulo) {
  using T = jet::Valor::Tipo;
  switch (v.tipo) {
    case T::Nulo:
      return "null";
    case T::Booleano:
      return v.i ? "true" : "false";
    case T::Inteiro:
      return std::to_string(v.i);
    case T::Duplo:
      return Numero(v.d);
    case T::Moeda:
      return Moeda(v.i);
    case T::Data:
      return FormaData(MsDeSerial(v.d));
    case T::Texto:
      if (vazioNulo && v.s.empty()) return "null";
      return "s:" + v.s;
    case T::Binario:
      return Hex(v.s);
    case T::Guid:
      return "g:" + v.s;
    case T::Decimal:
      return "n:" + v.s;
  }
  return "?";
}

Despejos NossoDespejo(jet::Banco& b, bool vazioNulo) {
  Despejos r;
  for (const jet::Tabela& t : b.Tabelas()) {
    if (t.sistema && t.nome != "MSysObjects") continue;
    Despejo d;
    for (const auto& c : t.colunas) d.colunas.push_back(c.nome);
    b.Varrer(t, [&](const jet::Linha& l) {
      std::vector<std::string> cel;
      for (size_t k = 0; k < t.colunas.size(); ++k) cel.push_back(Forma(l.Celula(k), vazioNulo));
      d.linhas.push_back(std::move(cel));
      return true;
    });
    r[t.nome] = std::move(d);
  }
  return r;
}

Despejos DespejoGuardado(const std::string& relativo) {
  return DeJson(LerArquivo(PastaMaterial() + "/despejos/" + relativo + "/mdb-reader.json"));
}

Despejos DespejoDeArquivo(const std::string& caminho) { return DeJson(LerArquivo(caminho)); }

bool DespejoMdbReader(const std::string& caminho, const std::string& senha, Despejos* d,
                      std::string* porque) {
  const char* e = std::getenv("CONVERTE_NODE_MODULES");
  const std::string modulos =
      e && *e ? e : std::string(CONVERTE_SOURCE_DIR) + "/build-node/node_modules";
  if (!fs::exists(modulos + "/mdb-reader")) {
    *porque = "mdb-reader não está instalado em " + modulos + " (./test o instala)";
    return false;
  }
  std::string saida;
  const std::string cmd = "NODE_PATH=" + Aspas(modulos) + " node " +
                          Aspas(std::string(CONVERTE_SOURCE_DIR) + "/tests/jet/despejar.mjs") +
                          " " + Aspas(modulos + "/mdb-reader") + " " + Aspas(caminho) + " " +
                          Aspas(senha) + " 2>&1";
  if (!Rodar(cmd, &saida)) {
    *porque = "mdb-reader falhou: " + saida.substr(0, 2000);
    return false;
  }
  *d = DeJson(saida);
  return true;
}

bool DespejoMdbTools(jet::Banco& b, Despejos* d, std::string* porque) {
  std::string saida;
  if (!Rodar("command -v mdb-json", &saida)) {
    *porque = "mdb-json (mdbtools) não está instalado";
    return false;
  }
  d->clear();
  for (const jet::Tabela& t : b.Tabelas()) {
    if (t.sistema) continue;
    const std::string cmd =
        "mdb-json -T '%Y-%m-%d %H:%M:%S' " + Aspas(b.Caminho()) + " " + Aspas(t.nome) + " 2>&1";
    if (!Rodar(cmd, &saida)) {
      *porque = "mdb-json falhou em " + t.nome + ": " + saida.substr(0, 2000);
      return false;
    }
    Despejo dt;
    for (const auto& c : t.colunas) dt.colunas.push_back(c.nome);
    std::istringstream linhas(saida);
    std::string linha;
    while (std::getline(linhas, linha)) {
      if (linha.empty()) continue;
      LeitorJson l(linha);
      const Json o = l.Valor();
      std::vector<std::string> cel;
      for (const auto& c : t.colunas) {
        const Json* v = o.Campo(c.nome);
        if (!v) {
          cel.push_back(c.tipo == jet::kJetBooleano ? "false" : "null");
          continue;
        }
        switch (c.tipo) {
          case jet::kJetBooleano:
            cel.push_back(v->n != 0 ? "true" : "false");
            break;
          case jet::kJetMoeda:
            cel.push_back(Moeda(std::llround(v->n * 10000)));
            break;
          case jet::kJetData: {
            int64_t ms = 0;
            // libmdb's known fault: dates before 1900 and in 9999 come out as day 0.
            if (v->s.rfind("1900-01-00", 0) == 0)
              cel.push_back("(data que o libmdb não lê)");
            else
              cel.push_back(MsDeTexto(v->s, &ms) ? FormaData(ms) : "?" + v->s);
            break;
          }
          case jet::kJetBinario:
          case jet::kJetOle:
            cel.push_back("(binário)");
            break;
          case jet::kJetDecimal:
            cel.push_back("n:" + (v->tipo == Json::Texto ? v->s : Numero(v->n)));
            break;
          default:
            cel.push_back(v->tipo == Json::Texto ? "s:" + v->s : Numero(v->n));
        }
      }
      dt.linhas.push_back(std::move(cel));
    }
    (*d)[t.nome] = std::move(dt);
  }
  return true;
}

std::vector<std::string> Diferencas(const Despejos& nosso, const Despejos& outro, size_t maximo) {
  std::vector<std::string> r;
  for (const auto& [nome, o] : outro) {
    auto it = nosso.find(nome);
    if (it == nosso.end()) {
      r.push_back("tabela " + nome + ": não a lemos");
      continue;
    }
    const Despejo& n = it->second;
    if (n.colunas != o.colunas) {
      r.push_back("tabela " + nome + ": colunas " + Juntar(n.colunas) + " / " + Juntar(o.colunas));
      continue;
    }
    auto a = n.linhas, b = o.linhas;
    if (a != b) {
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
    }
    if (a.size() != b.size())
      r.push_back("tabela " + nome + ": " + std::to_string(a.size()) + " linhas / " +
                  std::to_string(b.size()));
    for (size_t k = 0; k < std::min(a.size(), b.size()) && r.size() < maximo; ++k)
      for (size_t c = 0; c < a[k].size() && c < b[k].size(); ++c)
        if (a[k][c] != b[k][c] && b[k][c].rfind("(", 0) != 0) {
          r.push_back("tabela " + nome + " linha " + std::to_string(k) + " coluna " + n.colunas[c] +
                      ": " + a[k][c].substr(0, 200) + " / " + b[k][c].substr(0, 200));
          break;
        }
  }
  return r;
}

std::string LerArquivo(const std::string& caminho) {
  std::ifstream f(caminho, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string Soma(const std::string& caminho) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : LerArquivo(caminho)) h = (h ^ c) * 1099511628211ull;
  char b[20];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(h));
  return b;
}

void CopiarArquivo(const std::string& de, const std::string& para) {
  fs::copy_file(de, para, fs::copy_options::overwrite_existing);
  fs::permissions(para, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
}

void ConferirComOsLeitores(jet::Banco& b, const std::string& senha, bool exigirMdbTools) {
  Despejos deles;
  std::string porque;
  if (DespejoMdbReader(b.Caminho(), senha, &deles, &porque)) {
    for (const auto& d : Diferencas(NossoDespejo(b), deles)) ADD_FAILURE() << "mdb-reader: " << d;
  } else {
    std::cerr << "[ aviso ] " << porque << "\n";
  }
  if (DespejoMdbTools(b, &deles, &porque)) {
    for (const auto& d : Diferencas(NossoDespejo(b, true), deles))
      ADD_FAILURE() << "mdbtools: " << d;
  } else if (exigirMdbTools) {
    ADD_FAILURE() << porque;
  } else {
    std::cerr << "[ aviso ] " << porque << "\n";
  }
}

}  // namespace teste_jet
