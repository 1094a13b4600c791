// Index maintenance on update: the demo copy with indexes over the job's
// fields, its rows changed in place in memory as the row writer would and
// their indexes kept by the code under test; then checked by our own check,
// by the checker given with the material and by mdb-export.

#include "engine/jet/indice_manutencao.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "platform/erro.h"
#include "tests/jet/indice_material.h"

namespace jet::teste {
namespace {

namespace fs = std::filesystem;

// A row's bytes in the page held in memory (an overflow pointer followed).
uint8_t* BytesDaLinha(MemoriaPaginas& f, uint32_t pagina, uint8_t linha, std::size_t* n) {
  uint8_t* p = f.Pagina(pagina);
  auto off = [&](int i) { return static_cast<std::size_t>(p[14 + 2 * i] | (p[15 + 2 * i] << 8)); };
  std::size_t inicio = off(linha) & 0x1FFF;
  std::size_t fim = linha == 0 ? kTamanhoPagina : (off(linha - 1) & 0x1FFF);
  if (off(linha) & 0x4000) {
    return BytesDaLinha(f, p[inicio + 1] | (p[inicio + 2] << 8) | (p[inicio + 3] << 16), p[inicio],
                        n);
  }
  *n = fim - inicio;
  return p + inicio;
}

struct Demo {
  MemoriaPaginas fonte;
  DefinicaoIndices def;
  std::vector<LinhaJet> linhas;

  explicit Demo(const std::string& rel = "jet4-demo-2000-indices/Brisvel.mdb",
                const std::string& tabela = "TABELA_PRO")
      : fonte(MemoriaPaginas::DoArquivo(PastaMaterial() / rel)) {
    for (const TabelaDoArquivo& t : TabelasDoArquivo(fonte)) {
      if (t.nome == tabela) def = LerDefinicaoIndices(fonte, t.pagina);
    }
    linhas = LerLinhasTabela(fonte, def);
  }

  std::size_t Coluna(const std::string& nome) const {
    for (std::size_t i = 0; i < def.colunas.size(); ++i) {
      if (def.colunas[i].nome == nome) return i;
    }
    throw std::runtime_error("sem a coluna " + nome);
  }

  // Writes a value of the same size in place, or turns the column null or
  // back to its stored bytes (its null-mask bit), as the row writer would;
  // and keeps the indexes through the code under test.
  void Atualizar(LinhaJet& l, std::size_t coluna, const ValorJet& novo) {
    std::vector<ValorJet> novos = l.valores;
    novos[coluna] = novo;
    AtualizarIndicesDaLinha(fonte, def, l.pagina, l.linha, l.valores, novos);
    std::size_t n = 0;
    uint8_t* b = BytesDaLinha(fonte, l.pagina, l.linha, &n);
    const ColunaJet& c = def.colunas[coluna];
    std::size_t colunas = b[0] | (b[1] << 8);
    uint8_t* mascara = b + n - (colunas + 7) / 8;
    if (novo.nulo) {
      mascara[c.numero / 8] &= static_cast<uint8_t>(~(1 << (c.numero % 8)));
    } else {
      mascara[c.numero / 8] |= static_cast<uint8_t>(1 << (c.numero % 8));
      std::vector<ValorJet> lidos = ValoresDaLinha(def, b, n);
      ASSERT_EQ(lidos[coluna].bytes.size(), novo.bytes.size()) << "só valores do mesmo tamanho";
      // The stored bytes are where ValoresDaLinha found them: find them again.
      std::size_t desde = c.Fixa() ? 2 + c.deslocamento_fixo : 0;
      if (!c.Fixa()) {
        std::size_t mp = (colunas + 7) / 8, pos = n - mp - 2;
        desde = b[pos - 2 * (c.posicao_variavel + 1)] |
                (b[pos - 2 * (c.posicao_variavel + 1) + 1] << 8);
      }
      std::memcpy(b + desde, novo.bytes.data(), novo.bytes.size());
    }
    l.valores = std::move(novos);
  }

  std::vector<std::string> Problemas() { return VerificarIndicesTabela(fonte, def); }
};

template <typename T>
ValorJet Bytes(T v) {
  std::string b(sizeof v, '\0');
  std::memcpy(b.data(), &v, sizeof v);
  return ValorJet::De(b);
}

ValorJet Comprimido(const std::string& ascii) { return ValorJet::De("\xff\xfe" + ascii); }

std::string Executar(const std::string& comando, int* saida) {
  std::string texto;
  FILE* p = popen((comando + " 2>&1").c_str(), "r");
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) texto.append(buf, n);
  *saida = pclose(p);
  return texto;
}

// libmdb's walk of each index of `tabela`: per index name, the rows in the
// order it gives them. Empty when the tool was not built; nullopt when
// libmdb fails (it crashes on several of the files made by Access as they
// come).
std::optional<std::map<std::string, std::vector<std::pair<uint32_t, uint32_t>>>> IndicesPorLibmdb(
    const fs::path& arquivo, const std::string& tabela) {
  std::map<std::string, std::vector<std::pair<uint32_t, uint32_t>>> indices;
#ifdef CONVERTE_INDICES_LIBMDB
  int saida = 0;
  std::string texto = Executar(
      std::string("'") + CONVERTE_INDICES_LIBMDB + "' '" + arquivo.string() + "' '" + tabela + "'",
      &saida);
  if (saida != 0 || texto.find("ERROR") != std::string::npos ||
      texto.find("CRITICAL") != std::string::npos) {
    return std::nullopt;
  }
  std::istringstream in(texto);
  std::string palavra, nome;
  std::vector<std::pair<uint32_t, uint32_t>>* atual = nullptr;
  while (in >> palavra) {
    if (palavra == "indice") {
      std::size_t n;
      in >> nome >> n;
      atual = &indices[nome];
    } else if (atual) {
      uint32_t linha;
      in >> linha;
      atual->push_back({static_cast<uint32_t>(std::stoul(palavra)), linha});
    }
  }
#else
  (void)arquivo, (void)tabela;
#endif
  return indices;
}

// What libmdb walks of each index (it stops early on trees of more than one
// leaf: the first leaves) must be the start of what we read, in our order.
// Where libmdb reads the original file, it must read the changed one. Its
// index scan reads memory it never set on some tables, so that it may read
// a file once and crash on it the next time: a table it fails on is taken
// as one it cannot read only when it also fails on the original in one of
// a few more tries.
void ExigirLibmdb(FontePaginas& fonte, const DefinicaoIndices& def, const fs::path& arquivo,
                  const std::string& tabela, const std::string& caso, const fs::path& original) {
  if (!IndicesPorLibmdb(original, tabela)) return;
  auto libmdb = IndicesPorLibmdb(arquivo, tabela);
  if (!libmdb) {
    for (int tentativa = 0; tentativa < 3; ++tentativa) {
      if (!IndicesPorLibmdb(original, tabela)) return;
    }
  }
  ASSERT_TRUE(libmdb) << caso << ": libmdb falhou em " << tabela;
  for (const IndiceLogico& l : def.logicos) {
    auto it = libmdb->find(l.nome);
    if (it == libmdb->end()) continue;
    std::vector<EntradaIndice> nossas =
        LerEntradasIndice(fonte, def.reais.at(l.real).primeira_pagina);
    ASSERT_LE(it->second.size(), nossas.size()) << caso << " " << l.nome;
    EXPECT_TRUE(!it->second.empty() || nossas.empty()) << caso << " " << l.nome;
    for (std::size_t i = 0; i < it->second.size(); ++i) {
      ASSERT_EQ(it->second[i], std::make_pair(nossas[i].pagina, uint32_t{nossas[i].linha}))
          << caso << " " << l.nome << " entrada " << i;
    }
  }
}

// The checker given with the material, mdb-export reading every row and
// libmdb walking the indexes.
void ExigirLeitoresIndependentes(Demo& d, const std::string& nome) {
  // Named per process: runs of the suite beside each other share the folder.
  fs::path arquivo =
      fs::temp_directory_path() / ("indices-" + nome + "-" + std::to_string(getpid()) + ".mdb");
  d.fonte.Gravar(arquivo);
  ExigirLibmdb(d.fonte, d.def, arquivo, "TABELA_PRO", nome,
               PastaMaterial() / "jet4-demo-2000-indices/Brisvel.mdb");
  int saida = 0;
  std::string texto = Executar("python3 '" + (PastaMaterial() / "verificar-indices.py").string() +
                                   "' '" + arquivo.string() + "'",
                               &saida);
  EXPECT_EQ(saida, 0) << nome << ":\n" << texto;
  EXPECT_NE(texto.find(" 0 problems"), std::string::npos) << nome << ":\n" << texto;
  if (std::system("command -v mdb-export >/dev/null 2>&1") == 0) {
    texto = Executar("mdb-export '" + arquivo.string() + "' TABELA_PRO | wc -l", &saida);
    EXPECT_EQ(saida, 0) << texto;
    EXPECT_EQ(std::stoi(texto), static_cast<int>(d.linhas.size()) + 1) << nome;
  }
  fs::remove(arquivo);
}

// Every row gets a date of its own: the date index, whose 2,000 equal keys
// shared their prefix on 3 leaves, spreads out and must split.
TEST(ManutencaoIndice, DataDeCadaLinhaComDivisoesDeFolha) {
  PULAR_SEM_MATERIAL();
  Demo d;
  std::size_t data = d.Coluna("DATA_ATUALIZADO");
  std::size_t k = 0;
  for (LinhaJet& l : d.linhas) {
    d.Atualizar(l, data, Bytes<double>(40000.0 + static_cast<double>((k++ * 7919) % 5000) + 0.25));
  }
  EXPECT_GT(d.fonte.novas, 0) << "nenhuma folha dividida";
  for (const std::string& p : d.Problemas()) ADD_FAILURE() << p;
  // Equal dates on one page share more than their keys' bytes: the prefix
  // must stop at the keys, since readers take the row pointer from the end
  // of each stored entry.
  for (uint32_t n = 1; n < d.fonte.NumeroPaginas(); ++n) {
    const uint8_t* p = d.fonte.Pagina(n);
    if (p[0] != kPaginaFolha) continue;
    PaginaIndice folha = LerPaginaIndice(d.fonte, n);
    if (folha.entradas.size() < 2) continue;
    const std::string &a = folha.entradas.front().chave, &z = folha.entradas.back().chave;
    std::size_t comum = 0;
    while (comum < a.size() && comum < z.size() && a[comum] == z[comum]) ++comum;
    EXPECT_LE(static_cast<std::size_t>(p[24] | (p[25] << 8)), comum) << "folha " << n;
  }
  ExigirLeitoresIndependentes(d, "datas");
}

// Text in a two-column index, value to NULL and back in a one-column one.
TEST(ManutencaoIndice, TextoEmIndiceCompostoENulosNosDoisSentidos) {
  PULAR_SEM_MATERIAL();
  Demo d;
  std::size_t cfop = d.Coluna("CfopVendaNoEstado"), ncm = d.Coluna("NCM");
  const char* cfops[] = {"5.102", "5.933", "5.101", "1.000", "9.999"};
  for (std::size_t i = 0; i < d.linhas.size(); i += 3) {
    d.Atualizar(d.linhas[i], cfop, Comprimido(cfops[i % 5]));
  }
  std::vector<ValorJet> originais;
  for (std::size_t i = 0; i < d.linhas.size(); i += 7) {
    originais.push_back(d.linhas[i].valores[ncm]);
    d.Atualizar(d.linhas[i], ncm, ValorJet::Nulo());
  }
  for (const std::string& p : d.Problemas()) ADD_FAILURE() << "nulos: " << p;
  for (std::size_t i = 0, j = 0; i < d.linhas.size(); i += 14, j += 2) {
    d.Atualizar(d.linhas[i], ncm, originais[j]);
  }
  for (const std::string& p : d.Problemas()) ADD_FAILURE() << p;
  ExigirLeitoresIndependentes(d, "textos");
}

// What is refused is refused before any page is written.
TEST(ManutencaoIndice, RecusasSemEscreverNada) {
  PULAR_SEM_MATERIAL();
  struct Caso {
    const char* nome;
    const char* arquivo;
    const char* tabela;
    const char* coluna;
    std::function<ValorJet(Demo&)> valor;
    int32_t erro;
  } casos[] = {
      {"chave primária repetida", "jet4-demo-2000-indices/Brisvel.mdb", "TABELA_PRO", "Codigo",
       [](Demo& d) { return d.linhas[1].valores[d.Coluna("Codigo")]; }, 3022},
      {"nulo na chave primária", "jet4-demo-2000-indices/Brisvel.mdb", "TABELA_PRO", "Codigo",
       [](Demo&) { return ValorJet::Nulo(); }, 3314},
      {"índice de texto em ordem 2052", "reais/npm-node-adodb/package/examples/node-adodb.mdb",
       "MSysObjects", "Name", [](Demo&) { return ValorJet::De(std::string("x\0", 2)); }, 3251},
  };
  for (const Caso& c : casos) {
    Demo d(c.arquivo, c.tabela);
    ASSERT_FALSE(d.linhas.empty()) << c.nome;
    std::vector<ValorJet> novos = d.linhas[0].valores;
    novos[d.Coluna(c.coluna)] = c.valor(d);
    std::vector<uint8_t> antes = d.fonte.Bytes();
    try {
      AtualizarIndicesDaLinha(d.fonte, d.def, d.linhas[0].pagina, d.linhas[0].linha,
                              d.linhas[0].valores, novos);
      ADD_FAILURE() << c.nome << ": aceito";
    } catch (const plataforma::Erro& e) {
      EXPECT_EQ(e.Numero, c.erro) << c.nome << ": " << e.Descricao;
    }
    EXPECT_EQ(d.fonte.escritas, 0) << c.nome;
    EXPECT_EQ(d.fonte.novas, 0) << c.nome;
    EXPECT_TRUE(d.fonte.Bytes() == antes) << c.nome;
  }
}

// A change that leaves the key as it was (case only: the General order
// folds it) and a change of a column no index covers write nothing.
TEST(ManutencaoIndice, ChaveIgualNaoEscreve) {
  PULAR_SEM_MATERIAL();
  Demo d;
  LinhaJet& l = d.linhas[5];
  std::vector<ValorJet> novos = l.valores;
  novos[d.Coluna("Marca")] = Comprimido("qualquer");
  std::string cfop = l.valores[d.Coluna("CfopVendaNoEstado")].bytes;
  AtualizarIndicesDaLinha(d.fonte, d.def, l.pagina, l.linha, l.valores, novos);
  EXPECT_EQ(d.fonte.escritas, 0);
  EXPECT_TRUE(
      PrepararAtualizacaoIndices(d.fonte, d.def, l.pagina, l.linha, l.valores, novos).Vazia());
}

// Entries far beyond what a page holds go into a one-leaf index, then out
// again in another order: the root leaf splits, the root's halves split,
// the root of pages splits, emptied pages leave their level; each step
// leaves the tree whole and in order.
TEST(ManutencaoIndice, ArvoreCresceEEncolheComOrdemELigacoes) {
  PULAR_SEM_MATERIAL();
  Demo d("jet4-demo-2000-indices/Brisvel.mdb", "MSysObjects");
  const IndiceReal* id = nullptr;
  for (const IndiceReal& r : d.def.reais) {
    if (d.def.NomeIndice(r) == "ParentIdName") id = &r;
  }
  ASSERT_NE(id, nullptr);
  const ColunaJet& pai = *d.def.Coluna(id->colunas[0].numero);
  const ColunaJet& nome = *d.def.Coluna(id->colunas[1].numero);
  std::vector<EntradaIndice> originais = LerEntradasIndice(d.fonte, id->primeira_pagina);

  // Long names of their own, so that pages hold few entries and little
  // prefix is shared.
  std::mt19937 aleatorio(7);
  std::vector<EntradaIndice> novas;
  for (int32_t i = 0; i < 6000; ++i) {
    std::string texto;
    std::size_t n = 30 + aleatorio() % 40;
    for (std::size_t k = 0; k < n; ++k) {
      texto.push_back(static_cast<char>('a' + aleatorio() % 26));
      texto.push_back('\0');
    }
    EntradaIndice e;
    e.chave = ChaveDaColuna(pai, true, Bytes<int32_t>(7 + i % 3)) +
              ChaveDaColuna(nome, true, ValorJet::De(texto));
    e.pagina = 0x10000 + static_cast<uint32_t>(i / 200);
    e.linha = static_cast<uint8_t>(i % 200);
    novas.push_back(e);
  }
  std::shuffle(novas.begin(), novas.end(), aleatorio);
  auto exigir = [&](const std::vector<EntradaIndice>& esperadas, const char* fase) {
    for (const std::string& p : VerificarArvoreIndice(d.fonte, id->primeira_pagina)) {
      ADD_FAILURE() << fase << ": " << p;
    }
    std::vector<EntradaIndice> lidas = LerEntradasIndice(d.fonte, id->primeira_pagina);
    ASSERT_EQ(lidas.size(), esperadas.size()) << fase;
    for (std::size_t i = 0; i < lidas.size(); ++i) {
      ASSERT_TRUE(lidas[i].chave == esperadas[i].chave && lidas[i].MesmaLinha(esperadas[i]))
          << fase << " " << i;
    }
  };
  std::vector<EntradaIndice> todas = originais;
  for (std::size_t i = 0; i < novas.size(); ++i) {
    InserirEntradaIndice(d.fonte, d.def, *id, novas[i]);
    if (i == 40 || i == 3000) {
      std::vector<EntradaIndice> ate(novas.begin(), novas.begin() + static_cast<long>(i) + 1);
      ate.insert(ate.end(), originais.begin(), originais.end());
      std::sort(ate.begin(), ate.end());
      exigir(ate, "inserindo");
    }
  }
  todas.insert(todas.end(), novas.begin(), novas.end());
  std::sort(todas.begin(), todas.end());
  exigir(todas, "depois de inserir");
  PaginaIndice raiz = LerPaginaIndice(d.fonte, id->primeira_pagina);
  ASSERT_FALSE(raiz.Folha());
  EXPECT_EQ(LerPaginaIndice(d.fonte, raiz.entradas.front().filho).tipo, kPaginaIntermediaria)
      << "três níveis esperados";

  std::shuffle(novas.begin(), novas.end(), aleatorio);
  for (const EntradaIndice& e : novas) RemoverEntradaIndice(d.fonte, d.def, *id, e);
  exigir(originais, "depois de remover");
  EXPECT_THROW(RemoverEntradaIndice(d.fonte, d.def, *id, novas.front()), EstruturaDanificada);
}

}  // namespace
}  // namespace jet::teste

namespace jet::teste {
namespace {

// The stored bytes of a cell in the row held in memory, or nullptr (null,
// or a row older than the column).
uint8_t* Celula(MemoriaPaginas& f, const DefinicaoIndices& def, const LinhaJet& l,
                std::size_t coluna, std::size_t* n) {
  std::size_t tamanho = 0;
  uint8_t* b = BytesDaLinha(f, l.pagina, l.linha, &tamanho);
  const ColunaJet& c = def.colunas[coluna];
  std::size_t colunas = b[0] | (b[1] << 8);
  if (c.numero >= colunas || l.valores[coluna].nulo) return nullptr;
  *n = l.valores[coluna].bytes.size();
  if (c.Fixa()) return b + 2 + c.deslocamento_fixo;
  std::size_t pos = tamanho - (colunas + 7) / 8 - 2;
  std::size_t em = pos - 2 * (c.posicao_variavel + 1);
  return b + (b[em] | (b[em + 1] << 8));
}

// A one-to-one change of a stored value that keeps its size and changes
// its place in the index: integers and Byte bitwise inverted, floating
// numbers and dates negated, Yes/No flipped, text and binary reversed.
// False when the value is left as it is.
bool Transformar(const ColunaJet& c, std::string& v) {
  switch (c.tipo) {
    case kColunaByte:
    case kColunaInteiro:
    case kColunaLongo:
    case kColunaMoeda:
      for (char& x : v) x = static_cast<char>(~x);
      return true;
    case kColunaSimples:
    case kColunaDuplo:
    case kColunaData:
      v.back() = static_cast<char>(v.back() ^ 0x80);
      return true;
    case kColunaBinario:
    case kColunaGuid:
      std::reverse(v.begin(), v.end());
      return true;
    case kColunaTexto:
      if (v.size() >= 2 && v[0] == '\xff' && v[1] == '\xfe') {
        if (v.find('\0', 2) != std::string::npos) return false;
        std::reverse(v.begin() + 2, v.end());
        return true;
      }
      for (std::size_t i = 0, j = v.size() / 2; i < j / 2; ++i) {
        std::swap(v[2 * i], v[2 * (j - 1 - i)]);
        std::swap(v[2 * i + 1], v[2 * (j - 1 - i) + 1]);
      }
      return true;
    default:
      return false;
  }
}

// Every indexed column of every kind in the files made by Access (Long,
// Date/Time and Text are the kinds they index), and in the demo copy with
// the job's indexes: each
// row's value changed one to one (so that unique indexes stay unique), its
// indexes kept by the code under test; then our check and the given checker.
TEST(ManutencaoIndice, CadaTipoDeChaveNosArquivosReais) {
  PULAR_SEM_MATERIAL();
  std::map<int, int> por_tipo;
  int recusas = 0;
  for (const std::string& rel : ArquivosMdb()) {
    if (rel.rfind("reais/", 0) != 0 && rel != "jet4-demo-2000-indices/Brisvel.mdb") continue;
    SCOPED_TRACE(rel);
    MemoriaPaginas fonte = MemoriaPaginas::DoArquivo(PastaMaterial() / rel);
    int mudancas = 0;
    std::vector<std::pair<std::string, DefinicaoIndices>> tabelas;
    for (const TabelaDoArquivo& t : TabelasDoArquivo(fonte)) {
      if (t.nome.rfind("MSys", 0) == 0) continue;
      tabelas.emplace_back(t.nome, LerDefinicaoIndices(fonte, t.pagina));
      const DefinicaoIndices& def = tabelas.back().second;
      std::set<std::size_t> colunas;
      for (const IndiceReal& r : def.reais) {
        for (const ColunaDeIndice& ci : r.colunas) {
          for (std::size_t i = 0; i < def.colunas.size(); ++i) {
            if (def.colunas[i].numero == ci.numero) colunas.insert(i);
          }
        }
      }
      std::vector<LinhaJet> linhas = LerLinhasTabela(fonte, def);
      for (std::size_t coluna : colunas) {
        const ColunaJet& c = def.colunas[coluna];
        if (c.tipo == kColunaBooleano || !ChaveSuportada(c)) continue;
        for (LinhaJet& l : linhas) {
          std::size_t n = 0;
          uint8_t* celula = Celula(fonte, def, l, coluna, &n);
          if (!celula) continue;
          std::vector<ValorJet> novos = l.valores;
          if (!Transformar(c, novos[coluna].bytes)) continue;
          try {
            AtualizarIndicesDaLinha(fonte, def, l.pagina, l.linha, l.valores, novos);
          } catch (const plataforma::Erro& e) {
            // Done one row at a time, a one-to-one change may meet a value
            // another row still holds: a unique index refuses it.
            ASSERT_EQ(e.Numero, 3022) << t.nome << "." << c.nome << ": " << e.Descricao;
            ++recusas;
            continue;
          }
          // The update may have added pages, moving the bytes held.
          celula = Celula(fonte, def, l, coluna, &n);
          std::memcpy(celula, novos[coluna].bytes.data(), n);
          l.valores = std::move(novos);
          ++por_tipo[c.tipo];
          ++mudancas;
        }
      }
      for (const std::string& p : VerificarIndicesTabela(fonte, def)) {
        ADD_FAILURE() << t.nome << ": " << p;
      }
    }
    if (mudancas == 0) continue;
    // Named per process: runs of the suite beside each other share the folder.
    fs::path arquivo =
        fs::temp_directory_path() / ("indices-reais-" + std::to_string(getpid()) + ".mdb");
    fonte.Gravar(arquivo);
    for (const auto& [nome, def] : tabelas) {
      ExigirLibmdb(fonte, def, arquivo, nome, rel, PastaMaterial() / rel);
    }
    int saida = 0;
    std::string texto = Executar("python3 '" + (PastaMaterial() / "verificar-indices.py").string() +
                                     "' '" + arquivo.string() + "'",
                                 &saida);
    EXPECT_EQ(saida, 0) << texto;
    fs::remove(arquivo);
  }
  for (int tipo : {kColunaLongo, kColunaData, kColunaTexto}) {
    EXPECT_GT(por_tipo[tipo], 0) << "nenhuma mudança do tipo " << tipo;
  }
  EXPECT_GT(recusas, 0);  // "000100" reversed is another product's code
}

}  // namespace
}  // namespace jet::teste
