#include "engine/jet/indice_manutencao.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>

#include "engine/erros_motor.h"
#include "engine/jet/interno.h"

namespace jet {

namespace {

bool Iguais(const EntradaIndice& a, const EntradaIndice& b) {
  return a.chave == b.chave && a.MesmaLinha(b);
}

// The entry's bytes as the page holds them, before prefix sharing.
std::string BytesDaEntrada(const EntradaIndice& e, bool folha) {
  std::string b = e.chave;
  b.push_back(static_cast<char>(e.pagina >> 16));
  b.push_back(static_cast<char>(e.pagina >> 8));
  b.push_back(static_cast<char>(e.pagina));
  b.push_back(static_cast<char>(e.linha));
  if (!folha) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<char>(e.filho >> (8 * i)));
  }
  return b;
}

// A page of the tree loaded for editing. `cauda` is the last child without
// an entry (0: every child has one).
struct No {
  PaginaIndice pg;
  std::array<uint8_t, kTamanhoPagina> bruta{};
  bool alterada = false;

  bool Folha() const { return pg.Folha(); }
  std::size_t Filhos() const { return pg.entradas.size() + (pg.cauda ? 1 : 0); }
  uint32_t Filho(std::size_t i) const {
    return i < pg.entradas.size() ? pg.entradas[i].filho : pg.cauda;
  }
};

// The bytes the entries take on a page, the shared prefix left out.
std::size_t Ocupado(const std::vector<EntradaIndice>& entradas, bool folha, std::size_t* prefixo) {
  // Leaves share the common start of their first and last keys, never
  // reaching into the row pointers (readers take those from the end of
  // each stored entry); intermediate pages share nothing, as the files
  // show both.
  std::size_t total = 0, comum = 0;
  if (folha && entradas.size() >= 2) {
    const std::string& a = entradas.front().chave;
    const std::string& z = entradas.back().chave;
    while (comum < a.size() && comum < z.size() && a[comum] == z[comum]) ++comum;
  }
  for (std::size_t i = 0; i < entradas.size(); ++i) {
    std::size_t n = entradas[i].chave.size() + (folha ? 4 : 8);
    total += i == 0 ? n : n - comum;
  }
  if (prefixo) *prefixo = comum;
  return total;
}

bool Cabe(const No& no) { return Ocupado(no.pg.entradas, no.Folha(), nullptr) <= kEspacoEntradas; }

class Edicao {
 public:
  Edicao(FontePaginas& fonte, const DefinicaoIndices& def, const IndiceReal& indice)
      : fonte_(fonte), def_(def), indice_(indice) {}

  struct Passo {
    uint32_t pagina;
    std::size_t posicao;  // the child taken (intermediate pages)
  };

  // The path from the root to the leaf where `alvo` is or would go.
  std::vector<Passo> Descer(const EntradaIndice& alvo) {
    std::vector<Passo> caminho;
    std::set<uint32_t> vistas;
    uint32_t n = indice_.primeira_pagina;
    while (true) {
      if (!vistas.insert(n).second || caminho.size() > 32) {
        throw EstruturaDanificada("laço na árvore do índice '" + def_.NomeIndice(indice_) + "'");
      }
      No& no = Pagina(n);
      if (no.Folha()) {
        caminho.push_back({n, 0});
        return caminho;
      }
      const auto& es = no.pg.entradas;
      std::size_t pos = 0;
      while (pos < es.size() && es[pos] < alvo) ++pos;
      if (pos == es.size() && !no.pg.cauda) {
        if (es.empty()) {
          throw EstruturaDanificada("página intermediária vazia: " + std::to_string(n));
        }
        pos = es.size() - 1;
      }
      caminho.push_back({n, pos});
      n = no.Filho(pos);
    }
  }

  bool OutraLinhaComAChave(const EntradaIndice& nova) {
    EntradaIndice alvo;
    alvo.chave = nova.chave;
    std::vector<Passo> caminho = Descer(alvo);
    uint32_t n = caminho.back().pagina;
    std::set<uint32_t> vistas;
    while (n && vistas.insert(n).second) {
      const No& folha = Pagina(n);
      for (const EntradaIndice& e : folha.pg.entradas) {
        if (e < alvo) continue;
        if (e.chave != nova.chave) return false;
        if (!e.MesmaLinha(nova)) return true;
      }
      n = folha.pg.proxima;
    }
    return false;
  }

  bool Contem(const EntradaIndice& e) {
    const No& folha = Pagina(Descer(e).back().pagina);
    return std::any_of(folha.pg.entradas.begin(), folha.pg.entradas.end(),
                       [&](const EntradaIndice& x) { return Iguais(x, e); });
  }

  void Remover(const EntradaIndice& e) {
    std::vector<Passo> caminho = Descer(e);
    No& folha = Pagina(caminho.back().pagina);
    auto& es = folha.pg.entradas;
    auto it =
        std::find_if(es.begin(), es.end(), [&](const EntradaIndice& x) { return Iguais(x, e); });
    if (it == es.end()) {
      throw EstruturaDanificada("a entrada da linha " + std::to_string(e.pagina) + ":" +
                                std::to_string(e.linha) + " falta no índice '" +
                                def_.NomeIndice(indice_) + "'");
    }
    bool era_ultima = it + 1 == es.end();
    es.erase(it);
    folha.alterada = true;
    if (es.empty()) {
      RetirarVazia(caminho, caminho.size() - 1);
      return;
    }
    if (era_ultima) Subir(caminho, caminho.size() - 1, es.back());
    // A shorter shared prefix, or a longer entry above, may need more room.
    Acomodar(caminho);
  }

  void Inserir(const EntradaIndice& e) {
    std::vector<Passo> caminho = Descer(e);
    No& folha = Pagina(caminho.back().pagina);
    auto& es = folha.pg.entradas;
    auto it = std::lower_bound(es.begin(), es.end(), e);
    if (it != es.end() && Iguais(*it, e)) return;
    bool ultima = it == es.end();
    es.insert(it, e);
    folha.alterada = true;
    if (ultima) Subir(caminho, caminho.size() - 1, es.back());
    Acomodar(caminho);
  }

  void Gravar() {
    for (auto& [numero, no] : nos_) {
      if (!no.alterada) continue;
      std::array<uint8_t, kTamanhoPagina> p = no.bruta;
      std::size_t prefixo = 0;
      std::size_t ocupado = Ocupado(no.pg.entradas, no.Folha(), &prefixo);
      if (ocupado > kEspacoEntradas) throw EstruturaDanificada("página de índice cheia");
      p[0] = no.pg.tipo;
      p[1] = 0x01;
      interno::P16(&p[2], static_cast<uint32_t>(kEspacoEntradas - ocupado));
      interno::P32(&p[4], def_.pagina);
      interno::P32(&p[12], no.pg.anterior);
      interno::P32(&p[16], no.pg.proxima);
      interno::P32(&p[20], no.Folha() ? 0 : no.pg.cauda);
      interno::P16(&p[24], static_cast<uint32_t>(prefixo));
      std::memset(&p[kInicioMascara], 0, kTamanhoPagina - kInicioMascara);
      std::size_t fim = 0;
      for (std::size_t i = 0; i < no.pg.entradas.size(); ++i) {
        std::string b = BytesDaEntrada(no.pg.entradas[i], no.Folha());
        std::size_t desde = i == 0 ? 0 : prefixo;
        std::memcpy(&p[kInicioEntradas + fim], b.data() + desde, b.size() - desde);
        fim += b.size() - desde;
        p[kInicioMascara + fim / 8] |= static_cast<uint8_t>(1 << (fim % 8));
      }
      fonte_.Escrever(numero, p.data());
    }
  }

  No& Pagina(uint32_t n) {
    auto it = nos_.find(n);
    if (it != nos_.end()) return it->second;
    No no;
    no.pg = LerPaginaIndice(fonte_, n);
    std::memcpy(no.bruta.data(), fonte_.Ler(n), kTamanhoPagina);
    // A tail that also has an entry is an ordinary child here.
    if (!no.Folha()) {
      for (const EntradaIndice& e : no.pg.entradas) {
        if (e.filho == no.pg.cauda) no.pg.cauda = 0;
      }
    }
    return nos_.emplace(n, std::move(no)).first->second;
  }

 private:
  // Splits, bottom up, each page of the path that no longer fits.
  void Acomodar(const std::vector<Passo>& caminho) {
    for (std::size_t d = caminho.size(); d-- > 0;) {
      if (!Cabe(Pagina(caminho[d].pagina))) Dividir(caminho, d);
    }
  }

  // The page at caminho[d] has `maximo` as its new last entry: the entries
  // above that repeat it follow.
  void Subir(const std::vector<Passo>& caminho, std::size_t d, const EntradaIndice& maximo) {
    for (; d > 0; --d) {
      No& pai = Pagina(caminho[d - 1].pagina);
      std::size_t pos = caminho[d - 1].posicao;
      if (pos >= pai.pg.entradas.size()) continue;  // the tail: the parent's last grows too
      EntradaIndice& e = pai.pg.entradas[pos];
      if (!Iguais(e, maximo)) {
        uint32_t filho = e.filho;
        e = maximo;
        e.filho = filho;
        pai.alterada = true;
      }
      if (pos + 1 < pai.pg.entradas.size() || pai.pg.cauda) return;
    }
  }

  // The page at caminho[d] has no entries left: it leaves its level's links
  // and its parent.
  void RetirarVazia(const std::vector<Passo>& caminho, std::size_t d) {
    No& vazia = Pagina(caminho[d].pagina);
    if (d == 0) {
      vazia.pg.tipo = kPaginaFolha;
      vazia.pg.cauda = 0;
      vazia.alterada = true;
      return;
    }
    if (vazia.pg.anterior) {
      No& a = Pagina(vazia.pg.anterior);
      a.pg.proxima = vazia.pg.proxima;
      a.alterada = true;
    }
    if (vazia.pg.proxima) {
      No& p = Pagina(vazia.pg.proxima);
      p.pg.anterior = vazia.pg.anterior;
      p.alterada = true;
    }
    No& pai = Pagina(caminho[d - 1].pagina);
    std::size_t pos = caminho[d - 1].posicao;
    auto& es = pai.pg.entradas;
    pai.alterada = true;
    if (pos < es.size()) {
      bool ultima = pos + 1 == es.size() && !pai.pg.cauda;
      es.erase(es.begin() + static_cast<std::ptrdiff_t>(pos));
      if (es.empty() && !pai.pg.cauda) {
        RetirarVazia(caminho, d - 1);
      } else if (ultima) {
        Subir(caminho, d - 1, es.back());
      }
      return;
    }
    // The tail went: the last child with an entry becomes the tail, and its
    // entry, the parent's new last, goes up.
    if (es.empty()) {
      pai.pg.cauda = 0;
      RetirarVazia(caminho, d - 1);
      return;
    }
    EntradaIndice maximo = es.back();
    pai.pg.cauda = maximo.filho;
    es.pop_back();
    Subir(caminho, d - 1, maximo);
  }

  // Splits the page at caminho[d], too full, into as few pieces as hold
  // its entries (two, unless a shared prefix was lost), each about as full.
  void Dividir(const std::vector<Passo>& caminho, std::size_t d) {
    No& x = Pagina(caminho[d].pagina);
    bool folha = x.Folha();
    // The children as one list, the tail last without a key.
    std::vector<EntradaIndice> itens = x.pg.entradas;
    bool tinha_cauda = !folha && x.pg.cauda;
    if (tinha_cauda) {
      EntradaIndice c;
      c.filho = x.pg.cauda;
      itens.push_back(c);
    }
    if (itens.size() < 2) throw EstruturaDanificada("entrada de índice maior que a página");
    auto tamanho = [&](const EntradaIndice& e) {
      return e.chave.empty() && !folha ? 0 : e.chave.size() + (folha ? 4 : 8);
    };
    std::size_t total = 0;
    for (const auto& e : itens) total += tamanho(e);
    std::size_t partes = std::max<std::size_t>(2, (total + kEspacoEntradas - 1) / kEspacoEntradas);
    std::size_t alvo = (total + partes - 1) / partes;
    std::vector<std::vector<EntradaIndice>> grupos(1);
    std::size_t atual = 0;
    for (auto& e : itens) {
      std::size_t t = tamanho(e);
      if (!grupos.back().empty() && atual + t > alvo) {
        grupos.emplace_back();
        atual = 0;
      }
      grupos.back().push_back(std::move(e));
      atual += t;
    }
    if (grupos.size() < 2) {
      grupos.emplace_back();
      grupos.back().push_back(std::move(grupos.front().back()));
      grupos.front().pop_back();
    }
    // A node's keyless tail does not make a page of its own: the child
    // before it goes with it.
    if (tinha_cauda && grupos.back().size() == 1) {
      auto& penultimo = grupos[grupos.size() - 2];
      grupos.back().insert(grupos.back().begin(), std::move(penultimo.back()));
      penultimo.pop_back();
      if (penultimo.empty()) grupos.erase(grupos.end() - 2);
      if (grupos.size() < 2)
        throw EstruturaDanificada("página intermediária cheia com dois filhos");
    }

    // Fills a page with a piece; returns the entry above it (its last).
    auto preencher = [&](No& no, std::vector<EntradaIndice> es, bool ultimo_sem_chave) {
      no.pg.tipo = folha ? kPaginaFolha : kPaginaIntermediaria;
      no.pg.cauda = 0;
      EntradaIndice maximo = es.back();
      if (!folha && ultimo_sem_chave) {
        no.pg.cauda = es.back().filho;
        es.pop_back();
      }
      no.pg.entradas = std::move(es);
      no.alterada = true;
      return maximo;
    };

    uint32_t raiz = caminho[0].pagina;
    std::vector<uint32_t> paginas;
    for (std::size_t g = 0; g < grupos.size(); ++g) {
      paginas.push_back(d > 0 && g == 0 ? x.pg.numero : Nova());
    }
    uint32_t seguinte = d > 0 ? Pagina(paginas[0]).pg.proxima : 0;
    uint32_t anterior = d > 0 ? Pagina(paginas[0]).pg.anterior : 0;
    std::vector<EntradaIndice> acima;
    for (std::size_t g = 0; g < grupos.size(); ++g) {
      No& no = Pagina(paginas[g]);
      bool ultimo = g + 1 == grupos.size();
      acima.push_back(preencher(no, std::move(grupos[g]), !ultimo || tinha_cauda));
      acima.back().filho = paginas[g];
      no.pg.anterior = g == 0 ? anterior : paginas[g - 1];
      no.pg.proxima = ultimo ? seguinte : paginas[g + 1];
    }
    if (seguinte) {
      No& s = Pagina(seguinte);
      s.pg.anterior = paginas.back();
      s.alterada = true;
    }

    if (d == 0) {
      // The root keeps its page: the pieces go below it.
      No& r = Pagina(raiz);
      r.pg.tipo = kPaginaIntermediaria;
      r.pg.anterior = r.pg.proxima = 0;
      r.pg.cauda = paginas.back();
      acima.pop_back();
      r.pg.entradas = std::move(acima);
      r.alterada = true;
      return;
    }

    No& pai = Pagina(caminho[d - 1].pagina);
    std::size_t pos = caminho[d - 1].posicao;
    auto& es = pai.pg.entradas;
    if (pos < es.size()) {
      // The old entry stays the last piece's: its key is that piece's last.
      es[pos].filho = paginas.back();
      acima.pop_back();
      es.insert(es.begin() + static_cast<std::ptrdiff_t>(pos), acima.begin(), acima.end());
    } else {
      pai.pg.cauda = paginas.back();
      acima.pop_back();
      es.insert(es.end(), acima.begin(), acima.end());
    }
    pai.alterada = true;
  }

  // A new page of the index, marked in its used-pages map.
  uint32_t Nova() {
    uint32_t n = fonte_.NovaPagina();
    MarcarNoMapa(n);
    No no;
    no.pg.numero = n;
    no.pg.tipo = kPaginaFolha;
    no.alterada = true;
    nos_.emplace(n, std::move(no));
    return n;
  }

  // Sets the page's bit in the index's used-pages map (a row of a
  // usage-map page: type 0, a start page and a bitmap; or type 1, pointers
  // to map pages of 4092 bytes of bits each).
  void MarcarNoMapa(uint32_t pagina) {
    uint32_t ponteiro = indice_.mapa_paginas;
    uint32_t pm = ponteiro >> 8;
    uint8_t linha = static_cast<uint8_t>(ponteiro & 0xFF);
    if (pm == 0 || pm >= fonte_.NumeroPaginas()) {
      throw EstruturaDanificada("o índice '" + def_.NomeIndice(indice_) +
                                "' não tem mapa de páginas");
    }
    std::array<uint8_t, kTamanhoPagina> p;
    std::memcpy(p.data(), fonte_.Ler(pm), kTamanhoPagina);
    uint16_t linhas = interno::U16(&p[12]);
    if (p[0] != 0x01 || linha >= linhas) {
      throw EstruturaDanificada("mapa de páginas do índice ilegível");
    }
    std::size_t fim =
        linha == 0 ? kTamanhoPagina : (interno::U16(&p[14 + 2 * (linha - 1)]) & 0x1FFF);
    std::size_t inicio = interno::U16(&p[14 + 2 * linha]) & 0x1FFF;
    if (inicio >= fim || fim > kTamanhoPagina) {
      throw EstruturaDanificada("mapa de páginas do índice ilegível");
    }
    if (p[inicio] == 0x00 && fim - inicio >= 5) {
      uint32_t base = interno::U32(&p[inicio + 1]);
      std::size_t bit = pagina - base;
      if (pagina < base || 5 + bit / 8 >= fim - inicio) ForaDoMapa(pagina);
      p[inicio + 5 + bit / 8] |= static_cast<uint8_t>(1 << (bit % 8));
      fonte_.Escrever(pm, p.data());
      return;
    }
    if (p[inicio] == 0x01) {
      const std::size_t por_pagina = (kTamanhoPagina - 4) * 8;
      std::size_t k = pagina / por_pagina;
      if (1 + 4 * k + 4 > fim - inicio) throw EstruturaDanificada("mapa de páginas curto");
      uint32_t mp = interno::U32(&p[inicio + 1 + 4 * k]);
      if (mp == 0 || mp >= fonte_.NumeroPaginas()) ForaDoMapa(pagina);
      std::array<uint8_t, kTamanhoPagina> q;
      std::memcpy(q.data(), fonte_.Ler(mp), kTamanhoPagina);
      if (q[0] != 0x05) throw EstruturaDanificada("página de mapa inválida");
      std::size_t bit = pagina % por_pagina;
      q[4 + bit / 8] |= static_cast<uint8_t>(1 << (bit % 8));
      fonte_.Escrever(mp, q.data());
      return;
    }
    throw EstruturaDanificada("mapa de páginas do índice de tipo desconhecido");
  }

  // Growing the map itself (a map page more, or an inline map turned into
  // pointers to map pages) rewrites the table's usage maps: not done here.
  [[noreturn]] void ForaDoMapa(uint32_t pagina) {
    dao::LevantarErroMotorComDetalhe(dao::kErroOperacaoNaoSuportada,
                                     "O índice '" + def_.NomeIndice(indice_) +
                                         "' precisaria da página nova " + std::to_string(pagina) +
                                         ", que o seu mapa de páginas não alcança.");
  }

  FontePaginas& fonte_;
  const DefinicaoIndices& def_;
  const IndiceReal& indice_;
  std::map<uint32_t, No> nos_;
};

// Pages written into memory over the file's: a dry run of a change, to
// find what would fail before anything is written.
class Rascunho : public FontePaginas {
 public:
  explicit Rascunho(FontePaginas& base) : base_(base), total_(base.NumeroPaginas()) {}

  const uint8_t* Ler(uint32_t pagina) override {
    auto it = paginas_.find(pagina);
    if (it != paginas_.end()) return it->second.data();
    return base_.Ler(pagina);
  }
  void Escrever(uint32_t pagina, const uint8_t* dados) override {
    std::memcpy(paginas_[pagina].data(), dados, kTamanhoPagina);
  }
  uint32_t NovaPagina() override {
    paginas_[total_].fill(0);
    return total_++;
  }
  uint32_t NumeroPaginas() const override { return total_; }

 private:
  FontePaginas& base_;
  uint32_t total_;
  std::map<uint32_t, std::array<uint8_t, kTamanhoPagina>> paginas_;
};

bool MesmoValor(const ValorJet& a, const ValorJet& b) {
  return a.nulo == b.nulo && (a.nulo || a.bytes == b.bytes);
}

const ValorJet& ValorNa(const std::vector<ValorJet>& v, std::size_t i) {
  static const ValorJet nulo;
  return i < v.size() ? v[i] : nulo;
}

}  // namespace

AtualizacaoIndices PrepararAtualizacaoIndices(FontePaginas& fonte, const DefinicaoIndices& def,
                                              uint32_t pagina, uint8_t linha,
                                              const std::vector<ValorJet>& antigos,
                                              const std::vector<ValorJet>& novos) {
  AtualizacaoIndices plano;
  for (const IndiceReal& indice : def.reais) {
    bool muda = false, nulo_novo = false;
    for (const ColunaDeIndice& ci : indice.colunas) {
      for (std::size_t i = 0; i < def.colunas.size(); ++i) {
        const ColunaJet& c = def.colunas[i];
        if (c.numero != ci.numero) continue;
        if (MesmoValor(ValorNa(antigos, i), ValorNa(novos, i))) continue;
        muda = true;
        std::string motivo;
        if (!ChaveSuportada(c, &motivo)) {
          dao::LevantarErroMotorComDetalhe(
              dao::kErroOperacaoNaoSuportada,
              "O índice '" + def.NomeIndice(indice) + "' não pode ser atualizado: " + motivo + ".");
        }
      }
    }
    if (!muda) continue;
    for (const ColunaDeIndice& ci : indice.colunas) {
      for (std::size_t i = 0; i < def.colunas.size(); ++i) {
        const ColunaJet& c = def.colunas[i];
        if (c.numero != ci.numero || c.tipo == kColunaBooleano || !ValorNa(novos, i).nulo) continue;
        nulo_novo = true;
        if (indice.primario || indice.Obrigatorio()) {
          dao::LevantarErroMotor(dao::kErroCampoObrigatorio, {c.nome});
        }
      }
    }
    AtualizacaoIndices::Mudanca m;
    m.indice = indice.numero;
    if (IndiceTemEntrada(def, indice, antigos)) {
      m.antiga = EntradaIndice{ChaveDoIndice(def, indice, antigos), pagina, linha, 0};
    }
    if (IndiceTemEntrada(def, indice, novos)) {
      m.nova = EntradaIndice{ChaveDoIndice(def, indice, novos), pagina, linha, 0};
    }
    if (m.antiga && m.nova && m.antiga->chave == m.nova->chave) continue;
    if (!m.antiga && !m.nova) continue;
    Edicao leitura(fonte, def, indice);
    if (m.nova && indice.Unico() && !nulo_novo && leitura.OutraLinhaComAChave(*m.nova)) {
      dao::LevantarErroMotor(dao::kErroChaveDuplicada);
    }
    if (m.antiga && !leitura.Contem(*m.antiga)) {
      throw EstruturaDanificada("a entrada da linha " + std::to_string(pagina) + ":" +
                                std::to_string(linha) + " falta no índice '" +
                                def.NomeIndice(indice) + "'");
    }
    plano.mudancas.push_back(std::move(m));
  }
  // What only the writing itself finds (a split the index's page map cannot
  // take) is found here, in memory.
  if (!plano.Vazia()) {
    Rascunho rascunho(fonte);
    AplicarAtualizacaoIndices(rascunho, def, plano);
  }
  return plano;
}

void AplicarAtualizacaoIndices(FontePaginas& fonte, const DefinicaoIndices& def,
                               const AtualizacaoIndices& atualizacao) {
  for (const AtualizacaoIndices::Mudanca& m : atualizacao.mudancas) {
    const IndiceReal& indice = def.reais.at(m.indice);
    Edicao edicao(fonte, def, indice);
    if (m.antiga) edicao.Remover(*m.antiga);
    if (m.nova) edicao.Inserir(*m.nova);
    edicao.Gravar();
  }
}

void InserirEntradaIndice(FontePaginas& fonte, const DefinicaoIndices& def,
                          const IndiceReal& indice, const EntradaIndice& entrada) {
  Edicao edicao(fonte, def, indice);
  edicao.Inserir(entrada);
  edicao.Gravar();
}

void RemoverEntradaIndice(FontePaginas& fonte, const DefinicaoIndices& def,
                          const IndiceReal& indice, const EntradaIndice& entrada) {
  Edicao edicao(fonte, def, indice);
  edicao.Remover(entrada);
  edicao.Gravar();
}

void AtualizarIndicesDaLinha(FontePaginas& fonte, const DefinicaoIndices& def, uint32_t pagina,
                             uint8_t linha, const std::vector<ValorJet>& antigos,
                             const std::vector<ValorJet>& novos) {
  AplicarAtualizacaoIndices(fonte, def,
                            PrepararAtualizacaoIndices(fonte, def, pagina, linha, antigos, novos));
}

}  // namespace jet
