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

namespace {

// Decodes index page `numero`: its header into `pg` (without entries) and
// each entry, in the page's order, to `entrada`, one object reused for all.
// `entrada` runs while the page is held: it must not read pages.
template <typename F>
void DecodificarPagina(FontePaginas& fonte, uint32_t numero, PaginaIndice& pg, F&& entrada) {
  if (numero == 0 || numero >= fonte.NumeroPaginas()) {
    throw EstruturaDanificada("página de índice " + Pag(numero) + " fora do arquivo");
  }
  const uint8_t* p = fonte.LerSozinha(numero);
  pg.numero = numero;
  pg.tipo = p[0];
  if (pg.tipo != kPaginaFolha && pg.tipo != kPaginaIntermediaria) {
    throw EstruturaDanificada("a página " + Pag(numero) + " não é uma página de índice");
  }
  pg.anterior = interno::U32(p + 12);
  pg.proxima = interno::U32(p + 16);
  pg.cauda = interno::U32(p + 20);
  const std::size_t prefixo = interno::U16(p + 24);
  const std::size_t cauda_entrada = pg.Folha() ? 4 : 8;
  const char* base = reinterpret_cast<const char*>(p + kInicioEntradas);
  std::size_t compartilhado = 0;  // bytes of the first entry the others omit
  bool primeira = true;
  EntradaIndice e;
  std::size_t inicio = 0;
  for (std::size_t i = 0; i < kInicioEntradas - kInicioMascara; ++i) {
    uint8_t b = p[kInicioMascara + i];
    for (int bit = 0; b && bit < 8; ++bit) {
      if (!(b & (1 << bit))) continue;
      std::size_t fim = i * 8 + bit;
      if (fim > kEspacoEntradas || fim <= inicio) {
        throw EstruturaDanificada("máscara de entradas inválida na página " + Pag(numero));
      }
      if (primeira) {
        if (prefixo > fim - inicio) {
          throw EstruturaDanificada("prefixo maior que a entrada na página " + Pag(numero));
        }
        compartilhado = prefixo;
        e.chave.assign(base + inicio, fim - inicio);
        primeira = false;
      } else {
        // The first entry starts at 0, so its shared bytes are the page's
        // first ones.
        e.chave.assign(base, compartilhado);
        e.chave.append(base + inicio, fim - inicio);
      }
      if (e.chave.size() < cauda_entrada + 1) {
        throw EstruturaDanificada("entrada curta demais na página " + Pag(numero));
      }
      const auto* c =
          reinterpret_cast<const uint8_t*>(e.chave.data()) + e.chave.size() - cauda_entrada;
      e.pagina = (static_cast<uint32_t>(c[0]) << 16) | (c[1] << 8) | c[2];
      e.linha = c[3];
      e.filho = pg.Folha() ? 0
                           : (static_cast<uint32_t>(c[4]) << 24) |
                                 (static_cast<uint32_t>(c[5]) << 16) | (c[6] << 8) | c[7];
      e.chave.resize(e.chave.size() - cauda_entrada);
      entrada(static_cast<const EntradaIndice&>(e));
      inicio = fim;
    }
  }
}

}  // namespace

PaginaIndice LerPaginaIndice(FontePaginas& fonte, uint32_t numero) {
  PaginaIndice pg;
  DecodificarPagina(fonte, numero, pg, [&](const EntradaIndice& e) { pg.entradas.push_back(e); });
  return pg;
}

namespace {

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

// Walks the tree from `raiz`, in order, giving each leaf entry to `aoLer`
// as it is read: only the path from the root and the last entry are held,
// whatever the index's size. Checks on the way each intermediate entry
// against its child's first and last entries and the leaf entries' order.
struct Percurso {
  FontePaginas& fonte;
  std::vector<std::string>* problemas;
  std::function<void(const EntradaIndice&)> aoLer;  // runs while the leaf is held
  std::vector<PaginaIndice> folhas;                 // leaves in tree order, without entries
  std::set<uint32_t> visitadas;
  uint64_t lidas = 0;                   // leaf entries so far
  EntradaIndice ultima;                 // the last of them
  std::string desordem;                 // the first two entries out of order
  std::vector<EntradaIndice*> pedidos;  // subtrees begun that have no entry yet

  void Problema(const std::string& texto) {
    if (problemas) problemas->push_back(texto);
  }

  void Folha(const EntradaIndice& e) {
    if (lidas > 0 && desordem.empty() && !(ultima < e)) {
      desordem = "entradas fora de ordem: " + Hex(ultima.chave) + " (" +
                 TextoLinha(ultima.pagina, ultima.linha) + ") antes de " + Hex(e.chave) + " (" +
                 TextoLinha(e.pagina, e.linha) + ")";
    }
    // The first entry of every subtree begun since the last entry.
    for (EntradaIndice* p : pedidos) *p = e;
    pedidos.clear();
    if (aoLer) aoLer(e);
    ultima = e;
    ++lidas;
  }

  void Visitar(uint32_t numero, int profundidade) {
    if (profundidade > 32 || !visitadas.insert(numero).second) {
      throw EstruturaDanificada("a página de índice " + Pag(numero) +
                                " aparece duas vezes na árvore");
    }
    // No page is held between pages: an intermediate page's entries are
    // copies.
    fonte.EntrePaginas();
    PaginaIndice pg;
    DecodificarPagina(fonte, numero, pg, [&](const EntradaIndice& e) {
      if (pg.Folha())
        Folha(e);
      else
        pg.entradas.push_back(e);
    });
    if (pg.Folha()) {
      folhas.push_back(std::move(pg));
      return;
    }
    std::set<uint32_t> filhos;
    const EntradaIndice* anterior = nullptr;
    for (const EntradaIndice& no : pg.entradas) {
      filhos.insert(no.filho);
      const uint64_t antes = lidas;
      EntradaIndice primeira;
      pedidos.push_back(&primeira);
      Visitar(no.filho, profundidade + 1);
      if (lidas > antes) {
        if (no < ultima) {
          Problema("a entrada da página " + Pag(numero) + " para a página " + Pag(no.filho) +
                   " é menor que a última entrada desta");
        }
        if (anterior && !(*anterior < primeira)) {
          Problema("a página " + Pag(no.filho) + " começa antes da entrada anterior da página " +
                   Pag(numero));
        }
      } else {
        // An empty subtree: its own requests were taken back the same way.
        pedidos.pop_back();
      }
      anterior = &no;
    }
    if (pg.cauda && !filhos.count(pg.cauda)) Visitar(pg.cauda, profundidade + 1);
  }
};

// Slot offsets of a data page: the flags in the top bits, the row's start in
// the low 13.
constexpr uint16_t kLinhaExcluida = 0x8000;
constexpr uint16_t kLinhaDesviada = 0x4000;

// The bytes of row `linha` of data page `pagina`, an overflow pointer
// followed to its target, into `bytes`.
void BytesDaLinha(FontePaginas& fonte, uint32_t pagina, uint8_t linha, std::vector<uint8_t>& bytes,
                  int saltos = 0) {
  if (saltos > 8 || pagina == 0 || pagina >= fonte.NumeroPaginas()) {
    throw EstruturaDanificada("ponteiro de linha inválido: " + TextoLinha(pagina, linha));
  }
  // A moved row's page is wherever its pointer says.
  const uint8_t* p = saltos ? fonte.LerSozinha(pagina) : fonte.Ler(pagina);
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
    BytesDaLinha(fonte, destino, destino_linha, bytes, saltos + 1);
    return;
  }
  bytes.assign(p + inicio, p + fim);
}

// The pages a usage map lists, or false when it cannot be read.
bool PaginasDoMapa(FontePaginas& fonte, uint32_t ponteiro, std::vector<uint32_t>& paginas) {
  try {
    std::vector<uint8_t> m;
    BytesDaLinha(fonte, ponteiro >> 8, ponteiro & 0xFF, m);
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
  if (!percurso.desordem.empty()) locais.push_back(percurso.desordem);
}

// The columns of `def` that `quais` flags (all without it), in order.
std::vector<std::size_t> ColunasLidas(const DefinicaoIndices& def, const std::vector<bool>* quais) {
  std::vector<std::size_t> r;
  for (std::size_t i = 0; i < def.colunas.size(); ++i)
    if (!quais || (i < quais->size() && (*quais)[i])) r.push_back(i);
  return r;
}

// The values of a row's bytes into `valores` (one per column of `def`):
// only the columns `lidas` lists are set, the others left as they are
// (null, when `valores` only ever gets the same list), their strings'
// room reused from row to row.
void LerValores(const DefinicaoIndices& def, const uint8_t* l, std::size_t n,
                const std::vector<std::size_t>& lidas, std::vector<ValorJet>& valores) {
  valores.resize(def.colunas.size());
  for (std::size_t i : lidas) {
    valores[i].nulo = true;
    valores[i].bytes.clear();
  }
  if (n < 2) throw EstruturaDanificada("linha curta demais");
  std::size_t colunas = interno::U16(l);
  std::size_t mascara = (colunas + 7) / 8;
  if (n < 2 + mascara + 2) throw EstruturaDanificada("linha curta demais");
  const uint8_t* nulos = l + n - mascara;
  std::size_t pos_contagem = n - mascara - 2;
  std::size_t variaveis = interno::U16(l + pos_contagem);
  for (std::size_t i : lidas) {
    const ColunaJet& c = def.colunas[i];
    bool presente = c.numero < colunas && (nulos[c.numero / 8] & (1 << (c.numero % 8)));
    ValorJet& v = valores[i];
    if (c.tipo == kColunaBooleano) {
      v.nulo = false;
      v.bytes.assign(1, presente ? '\1' : '\0');
      continue;
    }
    if (!presente) continue;
    if (c.Fixa()) {
      std::size_t inicio = 2 + c.deslocamento_fixo;
      if (inicio + c.tamanho > pos_contagem) throw EstruturaDanificada("coluna fixa além da linha");
      v.nulo = false;
      v.bytes.assign(reinterpret_cast<const char*>(l + inicio), c.tamanho);
      continue;
    }
    if (c.posicao_variavel >= variaveis) continue;
    std::size_t em = 2 * (c.posicao_variavel + 2);
    if (em > pos_contagem) throw EstruturaDanificada("deslocamentos variáveis além da linha");
    std::size_t a = interno::U16(l + pos_contagem - 2 * (c.posicao_variavel + 1));
    std::size_t b = interno::U16(l + pos_contagem - em);
    if (a > b || b > pos_contagem) throw EstruturaDanificada("coluna variável além da linha");
    v.nulo = false;
    v.bytes.assign(reinterpret_cast<const char*>(l + a), b - a);
  }
}

}  // namespace

std::vector<std::string> VerificarArvoreIndice(FontePaginas& fonte, uint32_t raiz) {
  std::vector<std::string> locais;
  Percurso percurso{fonte, &locais, {}};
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
  std::vector<EntradaIndice> entradas;
  Percurso p{fonte, nullptr, [&](const EntradaIndice& e) { entradas.push_back(e); }};
  p.Visitar(raiz, 0);
  return entradas;
}

std::vector<ValorJet> ValoresDaLinha(const DefinicaoIndices& def, const uint8_t* l, std::size_t n,
                                     const std::vector<bool>* quais) {
  std::vector<ValorJet> valores;
  LerValores(def, l, n, ColunasLidas(def, quais), valores);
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
  const std::vector<std::size_t> lidas = ColunasLidas(def, quais);
  std::vector<uint16_t> offs;
  std::vector<uint8_t> bytes;
  std::vector<ValorJet> valores;
  for (uint32_t n : paginas) {
    if (n == 0 || n >= fonte.NumeroPaginas()) continue;
    // Nothing of the last page is held here: its slots were copied, its
    // rows' values are copies.
    fonte.EntrePaginas();
    const uint8_t* p = fonte.Ler(n);
    if (p[0] != 0x01 || p[1] != 0x01 || interno::U32(p + 4) != def.pagina) continue;
    uint16_t slots = interno::U16(p + 12);
    offs.assign(slots, 0);
    for (uint16_t i = 0; i < slots && 14 + 2 * static_cast<std::size_t>(i) + 2 <= kTamanhoPagina;
         ++i) {
      offs[i] = interno::U16(p + 14 + 2 * i);
    }
    for (uint16_t i = 0; i < slots && i < 256; ++i) {
      if (offs[i] & kLinhaExcluida) continue;
      BytesDaLinha(fonte, n, static_cast<uint8_t>(i), bytes);
      LerValores(def, bytes.data(), bytes.size(), lidas, valores);
      fazer(n, static_cast<uint8_t>(i), valores);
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

// An index as the check sees it: where its key columns are among the
// table's, and whether its keys can be made here.
struct IndiceVerificado {
  const IndiceReal* real = nullptr;
  std::vector<std::size_t> posicoes;  // in def.colunas, one per key column found
  bool calcula = true;
};

std::vector<IndiceVerificado> IndicesVerificados(const DefinicaoIndices& def,
                                                 std::vector<bool>* usadas) {
  std::vector<IndiceVerificado> r;
  for (const IndiceReal& real : def.reais) {
    IndiceVerificado v;
    v.real = &real;
    for (const ColunaDeIndice& ci : real.colunas) {
      for (std::size_t i = 0; i < def.colunas.size(); ++i) {
        if (def.colunas[i].numero != ci.numero) continue;
        v.posicoes.push_back(i);
        (*usadas)[i] = true;
        if (!ChaveSuportada(def.colunas[i])) v.calcula = false;
      }
    }
    r.push_back(std::move(v));
  }
  return r;
}

Esperada EsperadaDaLinha(const DefinicaoIndices& def, const IndiceVerificado& iv, uint32_t pagina,
                         uint8_t linha, const std::vector<ValorJet>& v) {
  Esperada e;
  e.pagina = pagina;
  e.linha = linha;
  e.tem_entrada = IndiceTemEntrada(def, *iv.real, v);
  for (std::size_t i : iv.posicoes) {
    if (def.colunas[i].tipo != kColunaBooleano && v[i].nulo) e.tem_nulo = true;
  }
  if (e.tem_entrada && iv.calcula) {
    try {
      e.chave = ChaveDoIndice(def, *iv.real, v);
    } catch (const EstruturaDanificada& x) {
      e.erro = x.what();
    }
  }
  return e;
}

// A strong 64-bit hash of an entry (its key, its row): the check adds them
// up over the rows and over the leaves, so that the two sides are compared
// as multisets without holding either.
uint64_t Misturar(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

uint64_t HashEntrada(const std::string& chave, uint32_t pagina, uint8_t linha) {
  uint64_t h = Misturar(0x9e3779b97f4a7c15ull ^ (uint64_t(pagina) << 8 | linha) ^
                        (uint64_t(chave.size()) << 40));
  std::size_t k = 0;
  for (; k + 8 <= chave.size(); k += 8) {
    uint64_t w;
    std::memcpy(&w, chave.data() + k, 8);
    h = Misturar(h ^ w);
  }
  uint64_t w = 0;
  std::memcpy(&w, chave.data() + k, chave.size() - k);
  return Misturar(h ^ w ^ 0xff);
}

// One index's entries compared with its rows one by one: the rows' expected
// entries and the leaves' entries both held, each difference named. Only
// for an index whose summary already differs from its rows'.
void CompararEntradas(FontePaginas& fonte, const DefinicaoIndices& def, const IndiceVerificado& iv,
                      std::vector<std::string>& locais) {
  const IndiceReal& indice = *iv.real;
  std::vector<bool> usadas(def.colunas.size(), false);
  for (std::size_t i : iv.posicoes) usadas[i] = true;
  std::vector<Esperada> linhas;
  std::vector<EntradaIndice> entradas;
  try {
    ParaCadaLinhaTabela(fonte, def, &usadas,
                        [&](uint32_t pagina, uint8_t linha, const std::vector<ValorJet>& v) {
                          linhas.push_back(EsperadaDaLinha(def, iv, pagina, linha, v));
                        });
    entradas = LerEntradasIndice(fonte, indice.primeira_pagina);
  } catch (const EstruturaDanificada& e) {
    locais.push_back(e.what());
    return;
  }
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
    } else if (iv.calcula && l->chave != e.chave) {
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
}

// What the rows say an index must hold, summed up.
struct Resumo {
  uint64_t entradas = 0;        // rows that give an entry
  uint64_t soma = 0;            // the sum of their entries' hashes
  bool suspeito = false;        // a row the comparison one by one must name
  std::vector<uint64_t> nulas;  // unique indexes: rows with a null key column
};

uint64_t PosicaoLinha(uint32_t pagina, uint8_t linha) { return uint64_t(pagina) << 8 | linha; }

}  // namespace

std::vector<std::string> VerificarIndicesTabela(FontePaginas& fonte, const DefinicaoIndices& def) {
  std::vector<std::string> problemas;
  if (def.reais.empty()) return problemas;
  // Rows are read once for all the indexes, and each index's leaves once:
  // of each side only a count and a sum of the entries' hashes are kept,
  // so that the check's memory does not grow with the table. Only an index
  // whose sides differ is compared again entry by entry, to name what.
  std::vector<bool> usadas(def.colunas.size(), false);
  const std::vector<IndiceVerificado> indices = IndicesVerificados(def, &usadas);
  std::vector<Resumo> resumos(indices.size());
  try {
    ParaCadaLinhaTabela(
        fonte, def, &usadas, [&](uint32_t pagina, uint8_t linha, const std::vector<ValorJet>& v) {
          for (std::size_t k = 0; k < indices.size(); ++k) {
            const IndiceVerificado& iv = indices[k];
            Resumo& r = resumos[k];
            Esperada e = EsperadaDaLinha(def, iv, pagina, linha, v);
            if (e.tem_nulo && iv.real->Unico()) r.nulas.push_back(PosicaoLinha(pagina, linha));
            if (!e.tem_entrada) continue;
            if (!e.erro.empty() || (e.tem_nulo && (iv.real->primario || iv.real->Obrigatorio())))
              r.suspeito = true;
            ++r.entradas;
            r.soma += HashEntrada(e.chave, pagina, linha);
          }
        });
  } catch (const EstruturaDanificada& e) {
    problemas.push_back(std::string("linhas da tabela ilegíveis: ") + e.what());
    return problemas;
  }

  for (std::size_t k = 0; k < indices.size(); ++k) {
    const IndiceVerificado& iv = indices[k];
    const IndiceReal& indice = *iv.real;
    Resumo& r = resumos[k];
    std::sort(r.nulas.begin(), r.nulas.end());
    const std::string nome = "índice '" + def.NomeIndice(indice) + "': ";
    std::vector<std::string> locais;
    uint64_t soma = 0;
    bool unica_anterior = false;
    std::string chave_anterior;
    Percurso percurso{fonte, &locais, [&](const EntradaIndice& e) {
                        soma +=
                            HashEntrada(iv.calcula ? e.chave : std::string(), e.pagina, e.linha);
                        // Entries are in key order: equal keys are neighbours.
                        if (!indice.Unico() || std::binary_search(r.nulas.begin(), r.nulas.end(),
                                                                  PosicaoLinha(e.pagina, e.linha)))
                          return;
                        if (unica_anterior && chave_anterior == e.chave) r.suspeito = true;
                        unica_anterior = true;
                        chave_anterior = e.chave;
                      }};
    try {
      percurso.Visitar(indice.primeira_pagina, 0);
    } catch (const EstruturaDanificada& e) {
      problemas.push_back(nome + e.what());
      continue;
    }
    VerificarNiveis(percurso, locais);
    if (r.suspeito || percurso.lidas != r.entradas || soma != r.soma)
      CompararEntradas(fonte, def, iv, locais);
    for (std::string& p : locais) problemas.push_back(nome + p);
    std::vector<uint64_t>().swap(r.nulas);
  }
  return problemas;
}

}  // namespace jet
