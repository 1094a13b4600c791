#include "engine/jet/indice_arvore.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "engine/jet/interno.h"

namespace jet {

namespace {

std::string Pag(uint32_t n) { return std::to_string(n); }

}  // namespace

bool EntradaIndice::operator<(const EntradaIndice& o) const {
  // As bytes: char may be signed.
  std::size_t n = std::min(chave.size(), o.chave.size());
  int m = std::memcmp(chave.data(), o.chave.data(), n);
  if (m != 0) return m < 0;
  if (chave.size() != o.chave.size()) return chave.size() < o.chave.size();
  if (pagina != o.pagina) return pagina < o.pagina;
  return linha < o.linha;
}

PaginaIndice LerPaginaIndice(FontePaginas& fonte, uint32_t numero) {
  if (numero == 0 || numero >= fonte.NumeroPaginas()) {
    throw EstruturaDanificada("página de índice " + Pag(numero) + " fora do arquivo");
  }
  const uint8_t* p = fonte.Ler(numero);
  PaginaIndice pg;
  pg.numero = numero;
  pg.tipo = p[0];
  if (pg.tipo != kPaginaFolha && pg.tipo != kPaginaIntermediaria) {
    throw EstruturaDanificada("a página " + Pag(numero) + " não é uma página de índice");
  }
  pg.anterior = interno::U32(p + 12);
  pg.proxima = interno::U32(p + 16);
  pg.cauda = interno::U32(p + 20);
  std::size_t prefixo = interno::U16(p + 24);
  std::size_t cauda_entrada = pg.Folha() ? 4 : 8;
  std::string compartilhado;
  std::size_t inicio = 0;
  for (std::size_t i = 0; i < kInicioEntradas - kInicioMascara; ++i) {
    uint8_t b = p[kInicioMascara + i];
    for (int bit = 0; b && bit < 8; ++bit) {
      if (!(b & (1 << bit))) continue;
      std::size_t fim = i * 8 + bit;
      if (fim > kEspacoEntradas || fim <= inicio) {
        throw EstruturaDanificada("máscara de entradas inválida na página " + Pag(numero));
      }
      std::string bytes(reinterpret_cast<const char*>(p + kInicioEntradas + inicio), fim - inicio);
      if (pg.entradas.empty()) {
        if (prefixo > bytes.size()) {
          throw EstruturaDanificada("prefixo maior que a entrada na página " + Pag(numero));
        }
        compartilhado = bytes.substr(0, prefixo);
      } else {
        bytes = compartilhado + bytes;
      }
      if (bytes.size() < cauda_entrada + 1) {
        throw EstruturaDanificada("entrada curta demais na página " + Pag(numero));
      }
      const auto* e = reinterpret_cast<const uint8_t*>(bytes.data()) + bytes.size() - cauda_entrada;
      EntradaIndice entrada;
      entrada.pagina = (static_cast<uint32_t>(e[0]) << 16) | (e[1] << 8) | e[2];
      entrada.linha = e[3];
      if (!pg.Folha()) {
        entrada.filho = (static_cast<uint32_t>(e[4]) << 24) | (static_cast<uint32_t>(e[5]) << 16) |
                        (e[6] << 8) | e[7];
      }
      bytes.resize(bytes.size() - cauda_entrada);
      entrada.chave = std::move(bytes);
      pg.entradas.push_back(std::move(entrada));
      inicio = fim;
    }
  }
  return pg;
}

namespace {

// Walks the tree from `raiz`, in order, giving each leaf to `folha` and each
// intermediate page with its children's first and last entries to `no`.
struct Percurso {
  FontePaginas& fonte;
  std::vector<std::string>* problemas;
  std::vector<EntradaIndice> entradas;
  std::vector<PaginaIndice> folhas;  // leaves in tree order, without entries
  std::set<uint32_t> visitadas;

  void Problema(const std::string& texto) {
    if (problemas) problemas->push_back(texto);
  }

  void Visitar(uint32_t numero, int profundidade) {
    if (profundidade > 32 || !visitadas.insert(numero).second) {
      throw EstruturaDanificada("a página de índice " + Pag(numero) +
                                " aparece duas vezes na árvore");
    }
    PaginaIndice pg = LerPaginaIndice(fonte, numero);
    if (pg.Folha()) {
      std::vector<EntradaIndice> lidas = std::move(pg.entradas);
      pg.entradas.clear();
      folhas.push_back(pg);
      for (auto& e : lidas) entradas.push_back(std::move(e));
      return;
    }
    std::set<uint32_t> filhos;
    const EntradaIndice* anterior = nullptr;
    for (const EntradaIndice& no : pg.entradas) {
      filhos.insert(no.filho);
      std::size_t primeiro = entradas.size();
      Visitar(no.filho, profundidade + 1);
      if (entradas.size() > primeiro) {
        if (no < entradas.back()) {
          Problema("a entrada da página " + Pag(numero) + " para a página " + Pag(no.filho) +
                   " é menor que a última entrada desta");
        }
        if (anterior && !(*anterior < entradas[primeiro])) {
          Problema("a página " + Pag(no.filho) + " começa antes da entrada anterior da página " +
                   Pag(numero));
        }
      }
      anterior = &no;
    }
    if (pg.cauda && !filhos.count(pg.cauda)) Visitar(pg.cauda, profundidade + 1);
  }
};

std::string Hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string h;
  for (std::size_t i = 0; i < s.size() && i < 24; ++i) {
    h.push_back(d[static_cast<uint8_t>(s[i]) >> 4]);
    h.push_back(d[static_cast<uint8_t>(s[i]) & 15]);
  }
  if (s.size() > 24) h += "...";
  return h;
}

std::string TextoLinha(uint32_t pagina, uint8_t linha) {
  return std::to_string(pagina) + ":" + std::to_string(linha);
}

// Slot offsets of a data page: the flags in the top bits, the row's start in
// the low 13.
constexpr uint16_t kLinhaExcluida = 0x8000;
constexpr uint16_t kLinhaDesviada = 0x4000;

// The bytes of row `linha` of data page `pagina`, an overflow pointer
// followed to its target.
std::vector<uint8_t> BytesDaLinha(FontePaginas& fonte, uint32_t pagina, uint8_t linha,
                                  int saltos = 0) {
  if (saltos > 8 || pagina == 0 || pagina >= fonte.NumeroPaginas()) {
    throw EstruturaDanificada("ponteiro de linha inválido: " + TextoLinha(pagina, linha));
  }
  const uint8_t* p = fonte.Ler(pagina);
  if (p[0] != 0x01) throw EstruturaDanificada("a página " + Pag(pagina) + " não é de dados");
  uint16_t n = interno::U16(p + 12);
  if (linha >= n || 14 + 2 * static_cast<std::size_t>(n) > kTamanhoPagina) {
    throw EstruturaDanificada("linha " + TextoLinha(pagina, linha) + " além das da página");
  }
  std::size_t fim = linha == 0 ? kTamanhoPagina : (interno::U16(p + 14 + 2 * (linha - 1)) & 0x1FFF);
  uint16_t off = interno::U16(p + 14 + 2 * linha);
  std::size_t inicio = off & 0x1FFF;
  if (inicio > fim || fim > kTamanhoPagina) {
    throw EstruturaDanificada("linha " + TextoLinha(pagina, linha) + " com limites inválidos");
  }
  if (off & kLinhaDesviada) {
    if (fim - inicio < 4) throw EstruturaDanificada("ponteiro de desvio curto");
    uint8_t destino_linha = p[inicio];
    uint32_t destino = p[inicio + 1] | (p[inicio + 2] << 8) | (p[inicio + 3] << 16);
    return BytesDaLinha(fonte, destino, destino_linha, saltos + 1);
  }
  return std::vector<uint8_t>(p + inicio, p + fim);
}

// The pages a usage map lists, or false when it cannot be read.
bool PaginasDoMapa(FontePaginas& fonte, uint32_t ponteiro, std::vector<uint32_t>& paginas) {
  try {
    std::vector<uint8_t> m = BytesDaLinha(fonte, ponteiro >> 8, ponteiro & 0xFF);
    if (m.empty()) return false;
    if (m[0] == 0x00 && m.size() >= 5) {
      uint32_t inicio = interno::U32(m.data() + 1);
      for (std::size_t i = 5; i < m.size(); ++i) {
        for (int b = 0; b < 8; ++b) {
          if (m[i] & (1 << b)) paginas.push_back(inicio + static_cast<uint32_t>((i - 5) * 8 + b));
        }
      }
      return true;
    }
    if (m[0] == 0x01) {
      for (std::size_t k = 0; 1 + 4 * k + 4 <= m.size(); ++k) {
        uint32_t mp = interno::U32(m.data() + 1 + 4 * k);
        if (!mp) continue;
        if (mp >= fonte.NumeroPaginas()) return false;
        const uint8_t* q = fonte.Ler(mp);
        if (q[0] != 0x05) return false;
        std::vector<uint8_t> mapa(q + 4, q + kTamanhoPagina);
        uint32_t base = static_cast<uint32_t>(k * (kTamanhoPagina - 4) * 8);
        for (std::size_t i = 0; i < mapa.size(); ++i) {
          for (int b = 0; mapa[i] && b < 8; ++b) {
            if (mapa[i] & (1 << b)) paginas.push_back(base + static_cast<uint32_t>(i * 8 + b));
          }
        }
      }
      return true;
    }
  } catch (const EstruturaDanificada&) {
  }
  return false;
}

// The links of the leaf level and the order of the entries.
void VerificarNiveis(const Percurso& percurso, std::vector<std::string>& locais) {
  for (std::size_t k = 0; k < percurso.folhas.size(); ++k) {
    const PaginaIndice& f = percurso.folhas[k];
    uint32_t anterior = k ? percurso.folhas[k - 1].numero : 0;
    uint32_t proxima = k + 1 < percurso.folhas.size() ? percurso.folhas[k + 1].numero : 0;
    if (f.anterior != anterior || f.proxima != proxima) {
      locais.push_back("a folha " + Pag(f.numero) + " liga anterior " + Pag(f.anterior) +
                       " e próxima " + Pag(f.proxima) + "; a árvore pede " + Pag(anterior) + " e " +
                       Pag(proxima));
      break;
    }
  }
  const std::vector<EntradaIndice>& entradas = percurso.entradas;
  for (std::size_t k = 1; k < entradas.size(); ++k) {
    if (!(entradas[k - 1] < entradas[k])) {
      locais.push_back("entradas fora de ordem: " + Hex(entradas[k - 1].chave) + " (" +
                       TextoLinha(entradas[k - 1].pagina, entradas[k - 1].linha) + ") antes de " +
                       Hex(entradas[k].chave) + " (" +
                       TextoLinha(entradas[k].pagina, entradas[k].linha) + ")");
      break;
    }
  }
}

}  // namespace

std::vector<std::string> VerificarArvoreIndice(FontePaginas& fonte, uint32_t raiz) {
  std::vector<std::string> locais;
  Percurso percurso{fonte, &locais, {}, {}, {}};
  try {
    percurso.Visitar(raiz, 0);
  } catch (const EstruturaDanificada& e) {
    locais.push_back(e.what());
    return locais;
  }
  VerificarNiveis(percurso, locais);
  return locais;
}

std::vector<EntradaIndice> LerEntradasIndice(FontePaginas& fonte, uint32_t raiz) {
  Percurso p{fonte, nullptr, {}, {}, {}};
  p.Visitar(raiz, 0);
  return std::move(p.entradas);
}

std::vector<ValorJet> ValoresDaLinha(const DefinicaoIndices& def, const uint8_t* l, std::size_t n,
                                     const std::vector<bool>* quais) {
  std::vector<ValorJet> valores(def.colunas.size());
  if (n < 2) throw EstruturaDanificada("linha curta demais");
  std::size_t colunas = interno::U16(l);
  std::size_t mascara = (colunas + 7) / 8;
  if (n < 2 + mascara + 2) throw EstruturaDanificada("linha curta demais");
  const uint8_t* nulos = l + n - mascara;
  std::size_t pos_contagem = n - mascara - 2;
  std::size_t variaveis = interno::U16(l + pos_contagem);
  for (std::size_t i = 0; i < def.colunas.size(); ++i) {
    const ColunaJet& c = def.colunas[i];
    if (quais && (i >= quais->size() || !(*quais)[i])) continue;
    bool presente = c.numero < colunas && (nulos[c.numero / 8] & (1 << (c.numero % 8)));
    if (c.tipo == kColunaBooleano) {
      valores[i] = ValorJet::Booleano(presente);
      continue;
    }
    if (!presente) continue;
    if (c.Fixa()) {
      std::size_t inicio = 2 + c.deslocamento_fixo;
      if (inicio + c.tamanho > pos_contagem) throw EstruturaDanificada("coluna fixa além da linha");
      valores[i] = ValorJet::De(std::string(reinterpret_cast<const char*>(l + inicio), c.tamanho));
      continue;
    }
    if (c.posicao_variavel >= variaveis) continue;
    std::size_t em = 2 * (c.posicao_variavel + 2);
    if (em > pos_contagem) throw EstruturaDanificada("deslocamentos variáveis além da linha");
    std::size_t a = interno::U16(l + pos_contagem - 2 * (c.posicao_variavel + 1));
    std::size_t b = interno::U16(l + pos_contagem - em);
    if (a > b || b > pos_contagem) throw EstruturaDanificada("coluna variável além da linha");
    valores[i] = ValorJet::De(std::string(reinterpret_cast<const char*>(l + a), b - a));
  }
  return valores;
}

void ParaCadaLinhaTabela(
    FontePaginas& fonte, const DefinicaoIndices& def, const std::vector<bool>* quais,
    const std::function<void(uint32_t, uint8_t, const std::vector<ValorJet>&)>& fazer) {
  std::vector<uint32_t> paginas;
  if (!PaginasDoMapa(fonte, def.mapa_proprio, paginas)) {
    paginas.clear();
    for (uint32_t n = 1; n < fonte.NumeroPaginas(); ++n) paginas.push_back(n);
  }
  for (uint32_t n : paginas) {
    if (n == 0 || n >= fonte.NumeroPaginas()) continue;
    const uint8_t* p = fonte.Ler(n);
    if (p[0] != 0x01 || p[1] != 0x01 || interno::U32(p + 4) != def.pagina) continue;
    uint16_t slots = interno::U16(p + 12);
    std::vector<uint16_t> offs(slots);
    for (uint16_t i = 0; i < slots && 14 + 2 * static_cast<std::size_t>(i) + 2 <= kTamanhoPagina;
         ++i) {
      offs[i] = interno::U16(p + 14 + 2 * i);
    }
    for (uint16_t i = 0; i < slots && i < 256; ++i) {
      if (offs[i] & kLinhaExcluida) continue;
      std::vector<uint8_t> bytes = BytesDaLinha(fonte, n, static_cast<uint8_t>(i));
      fazer(n, static_cast<uint8_t>(i), ValoresDaLinha(def, bytes.data(), bytes.size(), quais));
    }
  }
}

std::vector<LinhaJet> LerLinhasTabela(FontePaginas& fonte, const DefinicaoIndices& def,
                                      const std::vector<bool>* quais) {
  std::vector<LinhaJet> linhas;
  ParaCadaLinhaTabela(fonte, def, quais,
                      [&](uint32_t pagina, uint8_t linha, const std::vector<ValorJet>& v) {
                        linhas.push_back({pagina, linha, v});
                      });
  return linhas;
}

namespace {

// What a row gives an index: its entry (or none), and whether a key
// column is null.
struct Esperada {
  uint32_t pagina = 0;
  uint8_t linha = 0;
  bool tem_entrada = false;
  bool tem_nulo = false;
  std::string chave;
  std::string erro;  // the key could not be made
};

bool PorLinha(const Esperada& a, const Esperada& b) {
  return a.pagina != b.pagina ? a.pagina < b.pagina : a.linha < b.linha;
}

}  // namespace

std::vector<std::string> VerificarIndicesTabela(FontePaginas& fonte, const DefinicaoIndices& def) {
  std::vector<std::string> problemas;
  if (def.reais.empty()) return problemas;
  // Rows are read once, keeping per index only what the check needs: a
  // table of many wide rows is never held whole.
  std::vector<bool> usadas(def.colunas.size(), false);
  std::vector<bool> calcula(def.reais.size(), true);
  for (const IndiceReal& r : def.reais) {
    for (const ColunaDeIndice& ci : r.colunas) {
      for (std::size_t i = 0; i < def.colunas.size(); ++i) {
        if (def.colunas[i].numero != ci.numero) continue;
        usadas[i] = true;
        if (!ChaveSuportada(def.colunas[i])) calcula[r.numero] = false;
      }
    }
  }
  std::vector<std::vector<Esperada>> esperadas(def.reais.size());
  try {
    ParaCadaLinhaTabela(fonte, def, &usadas,
                        [&](uint32_t pagina, uint8_t linha, const std::vector<ValorJet>& v) {
                          for (const IndiceReal& indice : def.reais) {
                            Esperada e;
                            e.pagina = pagina;
                            e.linha = linha;
                            e.tem_entrada = IndiceTemEntrada(def, indice, v);
                            for (const ColunaDeIndice& ci : indice.colunas) {
                              for (std::size_t i = 0; i < def.colunas.size(); ++i) {
                                if (def.colunas[i].numero == ci.numero &&
                                    def.colunas[i].tipo != kColunaBooleano && v[i].nulo) {
                                  e.tem_nulo = true;
                                }
                              }
                            }
                            if (e.tem_entrada && calcula[indice.numero]) {
                              try {
                                e.chave = ChaveDoIndice(def, indice, v);
                              } catch (const EstruturaDanificada& x) {
                                e.erro = x.what();
                              }
                            }
                            esperadas[indice.numero].push_back(std::move(e));
                          }
                        });
  } catch (const EstruturaDanificada& e) {
    problemas.push_back(std::string("linhas da tabela ilegíveis: ") + e.what());
    return problemas;
  }

  for (const IndiceReal& indice : def.reais) {
    const std::string nome = "índice '" + def.NomeIndice(indice) + "': ";
    std::vector<std::string> locais;
    Percurso percurso{fonte, &locais, {}, {}, {}};
    try {
      percurso.Visitar(indice.primeira_pagina, 0);
    } catch (const EstruturaDanificada& e) {
      problemas.push_back(nome + e.what());
      continue;
    }
    VerificarNiveis(percurso, locais);
    const std::vector<EntradaIndice>& entradas = percurso.entradas;
    std::vector<Esperada>& linhas = esperadas[indice.numero];
    std::sort(linhas.begin(), linhas.end(), PorLinha);
    auto achar = [&](uint32_t pagina, uint8_t linha) -> const Esperada* {
      Esperada alvo;
      alvo.pagina = pagina;
      alvo.linha = linha;
      auto it = std::lower_bound(linhas.begin(), linhas.end(), alvo, PorLinha);
      return it != linhas.end() && it->pagina == pagina && it->linha == linha ? &*it : nullptr;
    };

    std::vector<bool> vistas(linhas.size(), false);
    const EntradaIndice* anterior_unica = nullptr;
    for (const EntradaIndice& e : entradas) {
      const Esperada* l = achar(e.pagina, e.linha);
      if (!l) {
        locais.push_back("a entrada " + Hex(e.chave) + " aponta " + TextoLinha(e.pagina, e.linha) +
                         ", que não é uma linha viva da tabela");
        continue;
      }
      std::size_t k = static_cast<std::size_t>(l - linhas.data());
      if (vistas[k]) {
        locais.push_back("a linha " + TextoLinha(e.pagina, e.linha) + " tem duas entradas");
        continue;
      }
      vistas[k] = true;
      if (!l->tem_entrada) {
        locais.push_back("a linha " + TextoLinha(e.pagina, e.linha) +
                         " tem todas as colunas da chave nulas e uma entrada");
        continue;
      }
      if (l->tem_nulo && (indice.primario || indice.Obrigatorio())) {
        locais.push_back("a linha " + TextoLinha(e.pagina, e.linha) +
                         " tem uma coluna nula num índice obrigatório");
      }
      if (!l->erro.empty()) {
        locais.push_back("a linha " + TextoLinha(e.pagina, e.linha) + ": " + l->erro);
      } else if (calcula[indice.numero] && l->chave != e.chave) {
        locais.push_back("a entrada da linha " + TextoLinha(e.pagina, e.linha) + " tem a chave " +
                         Hex(e.chave) + "; os valores dão " + Hex(l->chave));
      }
      // Entries are in key order: equal keys are neighbours.
      if (indice.Unico() && !l->tem_nulo) {
        if (anterior_unica && anterior_unica->chave == e.chave) {
          locais.push_back("o índice único tem a chave " + Hex(e.chave) + " nas linhas " +
                           TextoLinha(anterior_unica->pagina, anterior_unica->linha) + " e " +
                           TextoLinha(e.pagina, e.linha));
        }
        anterior_unica = &e;
      }
    }
    for (std::size_t k = 0; k < linhas.size(); ++k) {
      if (vistas[k] || !linhas[k].tem_entrada) continue;
      locais.push_back("a linha " + TextoLinha(linhas[k].pagina, linhas[k].linha) +
                       " não tem entrada");
    }
    for (std::string& p : locais) problemas.push_back(nome + p);
    std::vector<Esperada>().swap(linhas);
  }
  return problemas;
}

}  // namespace jet
