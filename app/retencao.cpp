#include "app/retencao.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <tuple>

#include "app/valores_anteriores.h"

namespace retencao {

namespace {

namespace fs = std::filesystem;

// "AAAA-MM-DD HH-MM-SS".
bool EhCarimbo(const std::string& s) {
  static constexpr char kForma[] = "dddd-dd-dd dd-dd-dd";
  if (s.size() != sizeof kForma - 1) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (kForma[i] == 'd' ? (s[i] < '0' || s[i] > '9') : s[i] != kForma[i]) return false;
  }
  return true;
}

// A name of the form prefix + stamp + optional " (n)" + suffix. `ordem`
// receives what sorts it among its kind.
struct Ordem {
  std::string carimbo;  // "~" sorts after every stamp: the file without one
  long numero = 1;
  std::string nome;
  bool operator<(const Ordem& o) const {
    return std::tie(carimbo, numero, nome) < std::tie(o.carimbo, o.numero, o.nome);
  }
};

bool Casa(const std::string& nome, const std::string& prefixo, const std::string& sufixo,
          Ordem& ordem) {
  if (nome.size() < prefixo.size() + sufixo.size() ||
      nome.compare(0, prefixo.size(), prefixo) != 0 ||
      nome.compare(nome.size() - sufixo.size(), sufixo.size(), sufixo) != 0)
    return false;
  const std::string meio =
      nome.substr(prefixo.size(), nome.size() - prefixo.size() - sufixo.size());
  if (meio.size() < 19 || !EhCarimbo(meio.substr(0, 19))) return false;
  ordem.carimbo = meio.substr(0, 19);
  ordem.numero = 1;
  ordem.nome = nome;
  const std::string resto = meio.substr(19);
  if (resto.empty()) return true;
  if (resto.size() < 4 || resto.compare(0, 2, " (") != 0 || resto.back() != ')') return false;
  const std::string digitos = resto.substr(2, resto.size() - 3);
  if (digitos.empty() || digitos.size() > 6 ||
      !std::all_of(digitos.begin(), digitos.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  ordem.numero = std::stol(digitos);
  return true;
}

void RemoverExcedentes(std::vector<std::pair<Ordem, fs::path>> arquivos, int manter,
                       Resultado& resultado) {
  if (static_cast<int>(arquivos.size()) <= manter) return;
  std::sort(arquivos.begin(), arquivos.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  const size_t excedentes = arquivos.size() - static_cast<size_t>(manter);
  for (size_t i = 0; i < excedentes; ++i) {
    std::error_code erro;
    if (fs::remove(arquivos[i].second, erro)) {
      resultado.Removidos.push_back(arquivos[i].second.string());
    } else if (erro) {
      resultado.Falhas.push_back(arquivos[i].second.string() + ": " + erro.message());
    }
  }
}

}  // namespace

Resultado Aplicar(const std::string& banco, int manter) {
  Resultado resultado;
  if (manter <= 0) return resultado;
  const fs::path caminho(banco);
  const fs::path pasta = caminho.parent_path().empty() ? fs::path(".") : caminho.parent_path();
  const std::string prefixoCopia = caminho.stem().string() + " - copia ";
  const std::string extensao = caminho.extension().string();
  const fs::path valores(valores_anteriores::kArquivo);
  const std::string prefixoValores = valores.stem().string() + " ";
  const std::string extensaoValores = valores.extension().string();

  std::vector<std::pair<Ordem, fs::path>> copias;
  std::vector<std::pair<Ordem, fs::path>> anteriores;
  std::error_code erro;
  for (fs::directory_iterator it(pasta, erro), fim; !erro && it != fim; it.increment(erro)) {
    std::error_code tipo;
    if (!it->is_regular_file(tipo)) continue;
    const std::string nome = it->path().filename().string();
    Ordem ordem;
    if (Casa(nome, prefixoCopia, extensao, ordem)) {
      copias.emplace_back(ordem, it->path());
    } else if (nome == valores.string()) {
      anteriores.emplace_back(Ordem{"~", 0, nome}, it->path());
    } else if (Casa(nome, prefixoValores, extensaoValores, ordem)) {
      anteriores.emplace_back(ordem, it->path());
    }
  }
  if (erro) {
    resultado.Falhas.push_back(pasta.string() + ": " + erro.message());
    return resultado;
  }
  RemoverExcedentes(std::move(copias), manter, resultado);
  RemoverExcedentes(std::move(anteriores), manter, resultado);
  return resultado;
}

}  // namespace retencao
