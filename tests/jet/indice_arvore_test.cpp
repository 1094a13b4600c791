// The B-tree reader and the check of an index against its rows, on the
// demo copy with indexes over the job's fields, with faults planted.

#include "engine/jet/indice_arvore.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <list>
#include <random>
#include <set>

#include "engine/jet/indice_manutencao.h"
#include "engine/jet/interno.h"
#include "platform/erro.h"
#include "tests/jet/indice_material.h"

namespace jet::teste {
namespace {

struct Demo {
  MemoriaPaginas fonte;
  DefinicaoIndices def;

  Demo()
      : fonte(MemoriaPaginas::DoArquivo(PastaMaterial() / "jet4-demo-2000-indices/Brisvel.mdb")) {
    for (const TabelaDoArquivo& t : TabelasDoArquivo(fonte)) {
      if (t.nome == "TABELA_PRO") def = LerDefinicaoIndices(fonte, t.pagina);
    }
  }

  const IndiceReal& Indice(const std::string& nome) const {
    for (const IndiceReal& r : def.reais) {
      if (def.NomeIndice(r) == nome) return r;
    }
    throw std::runtime_error("sem o índice " + nome);
  }

  // Sets `flag` on the index, as if its definition said so.
  void Marcar(const std::string& nome, uint8_t flag) {
    for (IndiceReal& r : def.reais) {
      if (def.NomeIndice(r) == nome) r.flags |= flag;
    }
  }

  // The first leaf of the index (the root's first child).
  uint32_t PrimeiraFolha(const std::string& nome) {
    PaginaIndice raiz = LerPaginaIndice(fonte, Indice(nome).primeira_pagina);
    return raiz.Folha() ? raiz.numero : raiz.entradas.front().filho;
  }

  // Where the first entry of a page ends.
  static std::size_t FimPrimeiraEntrada(const uint8_t* p) { return FinsDasEntradas(p).front(); }

  // Where each entry of a page ends.
  static std::vector<std::size_t> FinsDasEntradas(const uint8_t* p) {
    std::vector<std::size_t> fins;
    for (std::size_t i = 0; i < kInicioEntradas - kInicioMascara; ++i) {
      for (int b = 0; b < 8; ++b) {
        if (p[kInicioMascara + i] & (1 << b)) fins.push_back(kInicioEntradas + i * 8 + b);
      }
    }
    return fins;
  }
};

TEST(ArvoreIndice, LeTodasAsEntradasEmOrdemComPaginaDeCauda) {
  PULAR_SEM_MATERIAL();
  Demo d;
  const IndiceReal& ncm = d.Indice("NCM");
  PaginaIndice raiz = LerPaginaIndice(d.fonte, ncm.primeira_pagina);
  ASSERT_FALSE(raiz.Folha());
  ASSERT_NE(raiz.cauda, 0u);
  std::vector<EntradaIndice> entradas = LerEntradasIndice(d.fonte, ncm.primeira_pagina);
  ASSERT_EQ(entradas.size(), 2000u);  // the tail leaf's entries included
  for (std::size_t i = 1; i < entradas.size(); ++i) EXPECT_TRUE(entradas[i - 1] < entradas[i]) << i;
  EXPECT_TRUE(VerificarIndicesTabela(d.fonte, d.def).empty());
}

TEST(ArvoreIndice, VerificacaoAchaCadaDefeitoPlantado) {
  PULAR_SEM_MATERIAL();
  struct Caso {
    const char* nome;
    std::function<void(Demo&)> plantar;
    const char* problema;  // a piece of the text expected
  } casos[] = {
      {"byte de chave trocado",
       [](Demo& d) {
         d.fonte.Pagina(d.PrimeiraFolha("DATA_ATUALIZADO"))[kInicioEntradas + 3] ^= 1;
       },
       "os valores dão"},
      {"ponteiro desviado para outra linha",
       [](Demo& d) {
         uint8_t* p = d.fonte.Pagina(d.PrimeiraFolha("NCM"));
         p[Demo::FimPrimeiraEntrada(p) - 1] ^= 1;
       },
       "índice 'NCM'"},
      {"linha excluída sob os índices",
       [](Demo& d) {
         EntradaIndice e = LerEntradasIndice(d.fonte, d.Indice("CEST").primeira_pagina).front();
         uint8_t* p = d.fonte.Pagina(e.pagina);
         p[14 + 2 * e.linha + 1] |= 0x80;
       },
       "não é uma linha viva"},
      {"elo entre folhas quebrado",
       [](Demo& d) { d.fonte.Pagina(d.PrimeiraFolha("CfopVendaNoEstadoCodigo"))[16] ^= 1; },
       "a árvore pede"},
      {"entrada intermediária apontando a folha seguinte",
       [](Demo& d) {
         // The root's first entry gets its second's child: the first leaf
         // is reached no more, the second twice.
         uint32_t raiz = d.Indice("PrimaryKey").primeira_pagina;
         PaginaIndice pg = LerPaginaIndice(d.fonte, raiz);
         uint8_t* p = d.fonte.Pagina(raiz);
         std::size_t fim = Demo::FimPrimeiraEntrada(p);
         for (int i = 0; i < 4; ++i) {
           p[fim - 4 + i] = static_cast<uint8_t>(pg.entradas[1].filho >> (24 - 8 * i));
         }
       },
       "aparece duas vezes"},
      {"página de índice de outro tipo",
       [](Demo& d) { d.fonte.Pagina(d.PrimeiraFolha("NCM"))[0] = 0x01; },
       "não é uma página de índice"},
      // Each row still has one entry and the entries stay in order: only the
      // keys against the rows' values tell.
      {"linhas de duas entradas trocadas",
       [](Demo& d) {
         uint8_t* p = d.fonte.Pagina(d.PrimeiraFolha("PrimaryKey"));
         const std::vector<std::size_t> fins = Demo::FinsDasEntradas(p);
         for (int i = 1; i <= 4; ++i) std::swap(p[fins[0] - i], p[fins[1] - i]);
       },
       "os valores dão"},
      // Entries and rows agree, but the flags do not allow what they hold.
      {"chaves repetidas num índice único", [](Demo& d) { d.Marcar("NCM", 0x01); },
       "o índice único tem a chave"},
      {"nulo num índice obrigatório", [](Demo& d) { d.Marcar("CEST", 0x08); },
       "coluna nula num índice obrigatório"},
      {"entradas de nulos num índice que os ignora", [](Demo& d) { d.Marcar("CEST", 0x02); },
       "colunas da chave nulas e uma entrada"},
      // As many entries as rows: one row twice, the next one missing.
      {"entrada repetida no lugar da seguinte",
       [](Demo& d) {
         uint8_t* p = d.fonte.Pagina(d.PrimeiraFolha("PrimaryKey"));
         const std::vector<std::size_t> fins = Demo::FinsDasEntradas(p);
         const std::size_t prefixo = interno::U16(p + 24);
         ASSERT_EQ(fins[0] - kInicioEntradas - prefixo, fins[1] - fins[0]);
         std::memcpy(p + fins[0], p + kInicioEntradas + prefixo, fins[1] - fins[0]);
       },
       "não tem entrada"},
  };
  for (const Caso& c : casos) {
    Demo d;
    c.plantar(d);
    std::vector<std::string> problemas = VerificarIndicesTabela(d.fonte, d.def);
    std::string todos;
    for (const std::string& p : problemas) todos += p + "\n";
    EXPECT_NE(todos.find(c.problema), std::string::npos) << c.nome << ":\n" << todos;
  }
}

// A source that takes back, at each pause the check makes between pages,
// every page it handed out since the last one: it overwrites them, so that
// a page held across a pause reads as garbage.
class PaginasDevolvidas : public FontePaginas {
 public:
  explicit PaginasDevolvidas(MemoriaPaginas& f) : f_(f) {}
  const uint8_t* Ler(uint32_t pagina) override {
    emprestadas_.emplace_back(f_.Ler(pagina), f_.Ler(pagina) + kTamanhoPagina);
    distintas_.insert(pagina);
    maximo = std::max(maximo, distintas_.size());
    return emprestadas_.back().data();
  }
  void Escrever(uint32_t pagina, const uint8_t* dados) override { f_.Escrever(pagina, dados); }
  uint32_t NovaPagina() override { return f_.NovaPagina(); }
  uint32_t NumeroPaginas() const override { return f_.NumeroPaginas(); }
  void EntrePaginas() override {
    for (auto& p : emprestadas_) std::fill(p.begin(), p.end(), 0xEE);
    // Kept overwritten rather than freed: a late reader finds garbage.
    devolvidas_.splice(devolvidas_.end(), emprestadas_);
    while (devolvidas_.size() > 64) devolvidas_.pop_front();
    distintas_.clear();
    ++pausas;
  }

  std::size_t maximo = 0;  // the most pages in use between two pauses
  int pausas = 0;

 private:
  MemoriaPaginas& f_;
  std::list<std::vector<uint8_t>> emprestadas_, devolvidas_;
  std::set<uint32_t> distintas_;
};

// The check over a table and its trees holds a few pages at a time, and
// finds the same with pages taken back between them.
TEST(ArvoreIndice, VerificacaoNaoSeguraPaginas) {
  PULAR_SEM_MATERIAL();
  for (bool estragado : {false, true}) {
    Demo d;
    if (estragado) d.fonte.Pagina(d.PrimeiraFolha("DATA_ATUALIZADO"))[kInicioEntradas + 3] ^= 1;
    const std::vector<std::string> esperados = VerificarIndicesTabela(d.fonte, d.def);
    PaginasDevolvidas fonte(d.fonte);
    EXPECT_EQ(VerificarIndicesTabela(fonte, d.def), esperados) << estragado;
    EXPECT_EQ(esperados.empty(), !estragado);
    EXPECT_GT(fonte.pausas, 100);
    EXPECT_LE(fonte.maximo, 4u) << "de " << d.fonte.NumeroPaginas() << " páginas";
  }
}

}  // namespace
}  // namespace jet::teste

namespace jet::teste {
namespace {

// Damaged index pages (random bytes changed in the table's index pages)
// give problems or a damaged-structure error: never a crash, a hang, or an
// error of another kind.
TEST(ArvoreIndice, PaginasEstragadasAoAcasoNaoDerrubam) {
  PULAR_SEM_MATERIAL();
  Demo original;
  std::vector<uint32_t> paginas;
  for (uint32_t n = 1; n < original.fonte.NumeroPaginas(); ++n) {
    uint8_t t = original.fonte.Pagina(n)[0];
    if ((t == kPaginaFolha || t == kPaginaIntermediaria) &&
        original.fonte.Pagina(n)[4] == original.def.pagina) {
      paginas.push_back(n);
    }
  }
  ASSERT_FALSE(paginas.empty());
  std::mt19937 aleatorio(23);
  int achados = 0;
  for (int rodada = 0; rodada < 100; ++rodada) {
    Demo d;
    uint32_t n = paginas[aleatorio() % paginas.size()];
    int quantos = 1 + static_cast<int>(aleatorio() % 8);
    for (int k = 0; k < quantos; ++k) {
      // Header, bitmask or entries, each as likely.
      std::size_t zona = aleatorio() % 3;
      std::size_t em = zona == 0 ? aleatorio() % kInicioMascara
                       : zona == 1
                           ? kInicioMascara + aleatorio() % (kInicioEntradas - kInicioMascara)
                           : kInicioEntradas + aleatorio() % kEspacoEntradas;
      d.fonte.Pagina(n)[em] = static_cast<uint8_t>(aleatorio());
    }
    achados += !VerificarIndicesTabela(d.fonte, d.def).empty();
    for (const IndiceReal& r : d.def.reais) {
      try {
        LerEntradasIndice(d.fonte, r.primeira_pagina);
      } catch (const EstruturaDanificada&) {
      }
    }
    // An update over the damaged trees: refused or done, the same way.
    std::vector<LinhaJet> linhas = LerLinhasTabela(d.fonte, d.def);
    const LinhaJet& l = linhas[aleatorio() % linhas.size()];
    std::vector<ValorJet> novos = l.valores;
    for (std::size_t i = 0; i < d.def.colunas.size(); ++i) {
      if (d.def.colunas[i].nome == "DATA_ATUALIZADO")
        novos[i] = ValorJet::De(std::string(8, '\x41'));
      if (d.def.colunas[i].nome == "NCM") novos[i] = ValorJet::Nulo();
    }
    try {
      AtualizarIndicesDaLinha(d.fonte, d.def, l.pagina, l.linha, l.valores, novos);
    } catch (const EstruturaDanificada&) {
    } catch (const plataforma::Erro&) {
    }
  }
  EXPECT_GT(achados, 30);
}

}  // namespace
}  // namespace jet::teste
