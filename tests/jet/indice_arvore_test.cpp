// The B-tree reader and the check of an index against its rows, on the
// demo copy with indexes over the job's fields, with faults planted.

#include "engine/jet/indice_arvore.h"

#include <functional>
#include <random>

#include "engine/jet/indice_manutencao.h"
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

  // The first leaf of the index (the root's first child).
  uint32_t PrimeiraFolha(const std::string& nome) {
    PaginaIndice raiz = LerPaginaIndice(fonte, Indice(nome).primeira_pagina);
    return raiz.Folha() ? raiz.numero : raiz.entradas.front().filho;
  }

  // Where the first entry of a page ends.
  static std::size_t FimPrimeiraEntrada(const uint8_t* p) {
    for (std::size_t i = 0;; ++i) {
      for (int b = 0; b < 8; ++b) {
        if (p[kInicioMascara + i] & (1 << b)) return kInicioEntradas + i * 8 + b;
      }
    }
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
