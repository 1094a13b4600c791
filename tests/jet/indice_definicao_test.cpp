// Index definitions read from the table definitions of the real files,
// against what an independent reader (Jackcess) says of each file.

#include <fstream>
#include <map>
#include <sstream>

#include "tests/jet/indice_material.h"

namespace jet::teste {
namespace {

// One index as the reader's dump gives it: "index NAME (COL ASC, ) flags
// indexNumber N dataNumber M ...".
struct IndiceDespejado {
  std::string nome;
  std::string colunas;  // "COL ASC, COL2 DESC, "
  std::string flags;    // the words between the columns and indexNumber
  uint32_t real = 0;
};

std::map<std::string, std::vector<IndiceDespejado>> LerDespejo(const std::filesystem::path& p) {
  std::map<std::string, std::vector<IndiceDespejado>> tabelas;
  std::ifstream f(p);
  std::string linha, tabela;
  while (std::getline(f, linha)) {
    if (linha.rfind("TABLE ", 0) == 0) {
      tabela = linha.substr(6, linha.find(" rows ") - 6);
      tabelas[tabela];
    } else if (linha.rfind("  index ", 0) == 0) {
      IndiceDespejado d;
      std::size_t abre = linha.find(" (");
      std::size_t fecha = linha.find(") ", abre);
      std::size_t numero = linha.find("indexNumber", fecha);
      d.nome = linha.substr(8, abre - 8);
      d.colunas = linha.substr(abre + 2, fecha - abre - 2);
      d.flags = linha.substr(fecha + 2, numero - fecha - 2);
      d.real = static_cast<uint32_t>(std::stoul(linha.substr(linha.find("dataNumber ") + 11)));
      tabelas[tabela].push_back(d);
    }
  }
  return tabelas;
}

std::string FlagsDe(const IndiceLogico& l, const IndiceReal& r) {
  std::string s;
  if (l.Primario()) s += "primary ";
  if (r.Unico()) s += "unique ";
  if (r.IgnoraNulos()) s += "ignoreNulls ";
  if (r.Obrigatorio()) s += "required ";
  if (l.Estrangeiro()) s += "foreignKey ";
  return s;
}

TEST(DefinicaoIndices, IgualAoLeitorIndependenteEmCadaArquivo) {
  PULAR_SEM_MATERIAL();
  int comparados = 0;
  for (const std::string& rel : ArquivosMdb()) {
    std::filesystem::path despejo = PastaMaterial() / "despejos" / rel / "jackcess.txt";
    if (!std::filesystem::exists(despejo)) continue;
    auto esperado = LerDespejo(despejo);
    MemoriaPaginas fonte = MemoriaPaginas::DoArquivo(PastaMaterial() / rel);
    for (const TabelaDoArquivo& t : TabelasDoArquivo(fonte)) {
      auto e = esperado.find(t.nome);
      if (e == esperado.end()) continue;
      SCOPED_TRACE(rel + " " + t.nome);
      DefinicaoIndices d = LerDefinicaoIndices(fonte, t.pagina);
      ASSERT_EQ(d.logicos.size(), e->second.size());
      for (const IndiceDespejado& x : e->second) {
        const IndiceLogico* l = nullptr;
        for (const IndiceLogico& y : d.logicos) {
          if (y.nome == x.nome) l = &y;
        }
        ASSERT_NE(l, nullptr) << x.nome;
        EXPECT_EQ(l->real, x.real) << x.nome;
        const IndiceReal& r = d.reais.at(l->real);
        std::string colunas;
        for (const ColunaDeIndice& c : r.colunas) {
          colunas += d.Coluna(c.numero)->nome + (c.ascendente ? " ASC, " : " DESC, ");
        }
        EXPECT_EQ(colunas, x.colunas) << x.nome;
        EXPECT_EQ(FlagsDe(*l, r), x.flags) << x.nome;
        EXPECT_NE(r.primeira_pagina, 0u) << x.nome;
        ++comparados;
      }
    }
  }
  EXPECT_GT(comparados, 100);
}

// Foreign keys share the real index of another logical one and name the
// related table.
TEST(DefinicaoIndices, ChavesEstrangeirasCompartilhamOIndiceReal) {
  PULAR_SEM_MATERIAL();
  MemoriaPaginas fonte =
      MemoriaPaginas::DoArquivo(PastaMaterial() / "reais/npm-mdb/package/test/fruit.mdb");
  int estrangeiras = 0;
  for (const TabelaDoArquivo& t : TabelasDoArquivo(fonte)) {
    DefinicaoIndices d = LerDefinicaoIndices(fonte, t.pagina);
    for (const IndiceLogico& l : d.logicos) {
      if (!l.Estrangeiro()) continue;
      ++estrangeiras;
      EXPECT_GE(l.indice_relacionado, 0) << t.nome << "." << l.nome;
      EXPECT_NE(l.pagina_tabela_relacionada, 0u) << t.nome << "." << l.nome;
      EXPECT_TRUE(d.reais.at(l.real).estrangeiro);
    }
  }
  EXPECT_GT(estrangeiras, 0);
}

TEST(DefinicaoIndices, RecusaPaginaQueNaoEhDefinicao) {
  PULAR_SEM_MATERIAL();
  MemoriaPaginas fonte =
      MemoriaPaginas::DoArquivo(PastaMaterial() / "jet4-demo-2000-indices/Brisvel.mdb");
  EXPECT_THROW(LerDefinicaoIndices(fonte, 1), EstruturaDanificada);  // the global usage map
  EXPECT_THROW(LerDefinicaoIndices(fonte, fonte.NumeroPaginas()), EstruturaDanificada);
  // A definition continued on itself.
  uint8_t* p = fonte.Pagina(2);
  p[4] = 2, p[5] = p[6] = p[7] = 0;
  EXPECT_THROW(LerDefinicaoIndices(fonte, 2), EstruturaDanificada);
}

}  // namespace
}  // namespace jet::teste
