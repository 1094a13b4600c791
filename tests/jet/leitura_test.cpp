// Reading Jet files: formats told apart, the password, every cell of every
// real file against the other readers, the catalogue.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "engine/jet/formato.h"
#include "engine/jet/interno.h"
#include "engine/jet/jet.h"
#include "platform/erro.h"
#include "tests/jet/apoio_jet.h"
#include "tests/support/ajudas.h"
#include "tests/support/pasta_temporaria.h"

namespace {

using teste_jet::PastaMaterial;

#define EXIGIR_MATERIAL()                                    \
  if (PastaMaterial().empty())                               \
  GTEST_SKIP() << "a pasta dos arquivos Jet (CONVERTE_JET, " \
                  "padrão ../shared/jet) não existe"

struct Falha {
  int32_t numero = 0;
  std::string texto;
};

Falha AbrirFalha(const std::string& caminho, const std::string& senha) {
  try {
    jet::Banco::Abrir(caminho, senha);
  } catch (const plataforma::Erro& e) {
    return {e.Numero, e.Descricao};
  }
  return {};
}

std::string Senha(const std::string& relativo) {
  if (relativo.find("with-password") != std::string::npos) return "password";
  if (relativo.find("senha") != std::string::npos) return "Senha.Forte-2027";
  return "";
}

// A cell's text straight to UTF-8 gives the bytes of the two steps through
// UTF-16: compressed runs and their switches, a UCS-2 unit cut short,
// surrogates paired, alone, or paired across two switches.
TEST(JetTexto, DiretoParaUtf8ComoPorUtf16) {
  const std::vector<std::vector<uint8_t>> casos = {
      {},
      {'A'},
      {'O', 0, 'l', 0, 0xE1, 0},
      {0, 0, 'a', 0},
      {0xFF, 0xFE},
      {0xFF, 0xFE, 'a', 'b'},
      {0xFF, 0xFE, 'a', 0, 0x2D, 0x4E, 0, 'b'},
      {0xFF, 0xFE, 'a', 0, 0x2D},
      {0xFF, 0xFE, 0, 0, 0, 'c'},
      {0x3D, 0xD8, 0x00, 0xDE, 'x', 0},
      {'x', 0, 0x3D, 0xD8},
      {0x00, 0xDE, 'x', 0},
      {0x3D, 0xD8, 'x', 0},
      {0x3D, 0xD8, 0x3D, 0xD8, 0x00, 0xDE},
      {0xFF, 0xFE, 0, 0x3D, 0xD8, 0, 0, 0x00, 0xDE},
      {0xFF, 0xFE, 0, 0x3D, 0xD8, 0, 'z'},
  };
  auto conferir = [](const std::vector<uint8_t>& b) {
    std::string direto = "antes";
    jet::interno::AcrescentarTexto(b.data(), b.size(), direto);
    const std::string esperado =
        "antes" + jet::Utf8DeUtf16(jet::interno::TextoDeBytes(b.data(), b.size()));
    EXPECT_EQ(direto, esperado) << testing::PrintToString(b);
  };
  for (const auto& b : casos) conferir(b);
  // Random bytes, biased towards what the decoder branches on.
  std::mt19937 gerador(23);
  const uint8_t frequentes[] = {0, 0xFF, 0xFE, 0xD8, 0xDB, 0xDC, 0xDF, 'a', 0x80, 0xE9};
  for (int n = 0; n < 3000; ++n) {
    std::vector<uint8_t> b(gerador() % 24);
    for (uint8_t& x : b)
      x = gerador() % 2 ? frequentes[gerador() % std::size(frequentes)] : uint8_t(gerador());
    if (n % 2 && b.size() >= 2) b[0] = 0xFF, b[1] = 0xFE;
    conferir(b);
  }
}

TEST(JetFormato, RecusaOQueNaoEhJet4ComOErroQueNomeiaOFormato) {
  EXIGIR_MATERIAL();
  teste::PastaTemporaria tmp;
  const std::string demo = PastaMaterial() + "/jet4-demo-2000/Brisvel.mdb";
  // A Jet 3 header: the same file with the version byte of Access 97.
  std::string jet3 = teste_jet::LerArquivo(demo);
  jet3[0x14] = 0;
  std::ofstream(tmp.Arquivo("jet3.mdb"), std::ios::binary) << jet3;
  std::ofstream(tmp.Arquivo("texto.mdb")) << "isto não é um banco de dados\n";
  std::ofstream(tmp.Arquivo("curto.mdb"), std::ios::binary)
      << jet3.substr(0, 4096).replace(0x14, 1, 1, '\1');
  struct Caso {
    std::string nome, caminho;
    int32_t numero;
    std::string trecho;
  } casos[] = {
      {"Jet 3", tmp.Arquivo("jet3.mdb"), 3041, "Jet 3 (Access 97)"},
      {"ACE", PastaMaterial() + "/reais/jackcess/src/test/data/V2007/odbcLinkerTestV2007.accdb",
       3041, "ACE 12 (Access 2007, .accdb)"},
      {"texto", tmp.Arquivo("texto.mdb"), 3343, "texto.mdb"},
      {"ausente", tmp.Arquivo("nao-existe.mdb"), 3024, "nao-existe.mdb"},
      {"truncado", tmp.Arquivo("curto.mdb"), 3049, "curto.mdb"},
  };
  for (const Caso& c : casos) {
    const std::string antes = teste_jet::Soma(c.caminho);
    const Falha f = AbrirFalha(c.caminho, "");
    EXPECT_EQ(f.numero, c.numero) << c.nome << ": " << f.texto;
    EXPECT_NE(f.texto.find(c.trecho), std::string::npos) << c.nome << ": " << f.texto;
    EXPECT_EQ(teste_jet::Soma(c.caminho), antes) << c.nome;
  }
}

TEST(JetFormato, SenhaConferidaExatamente) {
  EXIGIR_MATERIAL();
  const std::string p = PastaMaterial();
  struct Caso {
    std::string arquivo, senha;
    int32_t numero;  // 0: opens
  } casos[] = {
      {"jet4-demo-2000-senha/Brisvel.mdb", "Senha.Forte-2027", 0},
      {"jet4-demo-2000-senha/Brisvel.mdb", "", 3031},
      {"jet4-demo-2000-senha/Brisvel.mdb", "senha.forte-2027", 3031},
      {"jet4-demo-2000-senha/Brisvel.mdb", "Senha.Forte-202", 3031},
      {"jet4-demo-2000-senha/Brisvel.mdb", "Senha.Forte-20277", 3031},
      {"reais/mdb-reader/test/password/data/V2000_with-password.mdb", "password", 0},
      {"reais/mdb-reader/test/password/data/V2003_with-password.mdb", "password", 0},
      {"reais/mdb-reader/test/password/data/V2003_with-password.mdb", "errada", 3031},
      {"reais/mdb-reader/test/password/data/V2000_no-password.mdb", "", 0},
      {"reais/mdb-reader/test/password/data/V2000_no-password.mdb", "qualquer", 0},
  };
  for (const Caso& c : casos) {
    const Falha f = AbrirFalha(p + "/" + c.arquivo, c.senha);
    EXPECT_EQ(f.numero, c.numero) << c.arquivo << " '" << c.senha << "': " << f.texto;
  }
}

// Every cell of every Jet 4 file, against mdb-reader's stored dump.
TEST(JetLeitura, CadaCelulaIgualAoDespejoDoMdbReader) {
  EXIGIR_MATERIAL();
  const auto arquivos = teste_jet::ArquivosJet4();
  ASSERT_GE(arquivos.size(), 25u);
  for (const std::string& rel : arquivos) {
    SCOPED_TRACE(rel);
    std::unique_ptr<jet::Banco> b;
    try {
      b = jet::Banco::Abrir(PastaMaterial() + "/" + rel, Senha(rel));
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    const auto dif =
        teste_jet::Diferencas(teste_jet::NossoDespejo(*b), teste_jet::DespejoGuardado(rel));
    for (const auto& d : dif) ADD_FAILURE() << d;
  }
}

// The same files read the way SQL reads them: each row by its address into
// one kept row per table, its cells asked in reverse order into one value
// whose buffer goes from cell to cell and row to row (a null or a short text
// after a long one, a number after a text).
TEST(JetLeitura, LinhasPorEnderecoNumBufferSoIgualAoDespejo) {
  EXIGIR_MATERIAL();
  for (const std::string& rel : teste_jet::ArquivosJet4()) {
    SCOPED_TRACE(rel);
    auto b = jet::Banco::Abrir(PastaMaterial() + "/" + rel, Senha(rel));
    teste_jet::Despejos nosso;
    jet::Valor v;
    for (const jet::Tabela& t : b->Tabelas()) {
      if (t.sistema && t.nome != "MSysObjects") continue;
      std::vector<jet::Endereco> enderecos;
      b->Varrer(t, [&](const jet::Linha& l) {
        enderecos.push_back(l.Local());
        return true;
      });
      teste_jet::Despejo& d = nosso[t.nome];
      for (const auto& c : t.colunas) d.colunas.push_back(c.nome);
      std::unique_ptr<jet::LinhaGuardada> linha = b->NovaLinha(t);
      for (const jet::Endereco& e : enderecos) {
        linha->Ler(e);
        ASSERT_TRUE(linha->Local() == e);
        std::vector<std::string> cel(t.colunas.size());
        for (size_t k = t.colunas.size(); k-- > 0;) {
          linha->Celula(k, &v);
          cel[k] = teste_jet::Forma(v);
        }
        d.linhas.push_back(std::move(cel));
      }
    }
    for (const auto& d : teste_jet::Diferencas(nosso, teste_jet::DespejoGuardado(rel)))
      ADD_FAILURE() << d;
  }
}

TEST(JetLeitura, LinhaGuardadaSemLinhaNoEndereco) {
  EXIGIR_MATERIAL();
  auto b = jet::Banco::Abrir(PastaMaterial() + "/jet4-demo-2000/Brisvel.mdb", "");
  const jet::Tabela& t = *b->ProcurarTabela("TABELA_PRO");
  std::unique_ptr<jet::LinhaGuardada> linha = b->NovaLinha(t);
  jet::Endereco primeira;
  b->Varrer(t, [&](const jet::Linha& l) {
    primeira = l.Local();
    return false;
  });
  linha->Ler(primeira);
  // An address with no row there (a slot past the page's, a page of another
  // table) is 3167, and the row read before is not served any more.
  for (const jet::Endereco e : {jet::Endereco{primeira.pagina, 255}, jet::Endereco{1, 0}}) {
    const int32_t n = teste::NumeroDoErro([&] { linha->Ler(e); });
    EXPECT_EQ(n, 3167) << e.pagina << ":" << int(e.linha);
    jet::Valor v;
    EXPECT_EQ(teste::NumeroDoErro([&] { linha->Celula(0, &v); }), 3167);
  }
}

// The same files against mdbtools run now (which gives an empty text as null).
TEST(JetLeitura, CadaCelulaIgualAoMdbTools) {
  EXIGIR_MATERIAL();
  for (const std::string& rel : teste_jet::ArquivosJet4()) {
    SCOPED_TRACE(rel);
    auto b = jet::Banco::Abrir(PastaMaterial() + "/" + rel, Senha(rel));
    teste_jet::Despejos deles;
    std::string porque;
    if (!teste_jet::DespejoMdbTools(*b, &deles, &porque)) GTEST_SKIP() << porque;
    for (const auto& d : teste_jet::Diferencas(teste_jet::NossoDespejo(*b, true), deles))
      ADD_FAILURE() << d;
  }
}

TEST(JetCatalogo, TiposDeColunaNosCodigosDoMotor) {
  EXIGIR_MATERIAL();
  auto b =
      jet::Banco::Abrir(PastaMaterial() + "/reais/jackcess/src/test/data/V2000/testV2000.mdb", "");
  const jet::Tabela* t = b->ProcurarTabela("table1");
  ASSERT_NE(t, nullptr);
  std::vector<std::pair<std::string, int>> tipos;
  for (const auto& c : t->colunas) tipos.emplace_back(c.nome, c.TipoDao());
  const std::vector<std::pair<std::string, int>> esperado = {
      {"A", 10}, {"B", 10}, {"C", 2}, {"D", 3}, {"E", 4}, {"F", 7}, {"G", 8}, {"H", 5}, {"I", 1}};
  EXPECT_EQ(tipos, esperado);
  EXPECT_EQ(t->colunas[0].tamanho, 100);
  const jet::Tabela* t4 = b->ProcurarTabela("Table4");
  ASSERT_NE(t4, nullptr);
  EXPECT_EQ(t4->colunas[1].TipoDao(), 15);
  auto n = jet::Banco::Abrir(
      PastaMaterial() + "/reais/jackcess/src/test/data/V2000/fixedNumericTestV2000.mdb", "");
  const jet::Tabela* tn = n->ProcurarTabela("test");
  ASSERT_NE(tn, nullptr);
  EXPECT_EQ(tn->colunas[0].TipoDao(), 12);
  EXPECT_EQ(tn->colunas[1].TipoDao(), 20);
  EXPECT_EQ(tn->colunas[1].precisao, 18);
}

TEST(JetCatalogo, IndicesComColunasEPropriedades) {
  EXIGIR_MATERIAL();
  auto b = jet::Banco::Abrir(PastaMaterial() + "/jet4-demo-2000-indices/Brisvel.mdb", "");
  const jet::Tabela* t = b->ProcurarTabela("TABELA_PRO");
  ASSERT_NE(t, nullptr);
  auto nome = [&](uint16_t numero) {
    for (const auto& c : t->colunas)
      if (c.numero == numero) return c.nome;
    return std::string("?");
  };
  std::map<std::string, std::string> vistos;
  for (const auto& i : t->indices) {
    std::string d;
    for (const auto& c : i.colunas) d += nome(c.coluna) + (c.ascendente ? "+" : "-") + " ";
    d += i.Primario() ? "primary " : "";
    d += i.Unico() ? "unique" : "";
    vistos[i.nome] = d;
  }
  const std::map<std::string, std::string> esperado = {
      {"PrimaryKey", "Codigo+ primary unique"},
      {"NCM", "NCM+ "},
      {"CEST", "CEST+ "},
      {"DATA_ATUALIZADO", "DATA_ATUALIZADO+ "},
      {"CfopVendaNoEstadoCodigo", "CfopVendaNoEstado+ Codigo+ "},
  };
  EXPECT_EQ(vistos, esperado);
}

// The designer's properties of the columns (MSysObjects' LvProp), in files
// of Access and of Jackcess.
TEST(JetCatalogo, PropriedadesDasColunas) {
  EXIGIR_MATERIAL();
  struct Caso {
    std::string arquivo, tabela, coluna, propriedade, valor;
  } casos[] = {
      {"jet4-demo-2000/Brisvel.mdb", "TABELA_PRO", "Codigo", "AllowZeroLength", "true"},
      {"jet4-demo-2000/Brisvel.mdb", "TABELA_PRO", "CEST", "Required", "false"},
      {"jet4-demo-2000/Brisvel.mdb", "TABELA_PRO", "qt_estoque", "AllowZeroLength", "(none)"},
      {"reais/jackcess/src/test/data/V2000/testV2000.mdb", "Table1", "H", "Format",
       "s:$#,##0.00;($#,##0.00)"},
      {"reais/jackcess/src/test/data/V2000/testV2000.mdb", "Table1", "C", "DefaultValue", "s:0"},
      {"reais/npm-node-adodb/package/examples/node-adodb.mdb", "Users", "UserName", "Required",
       "true"},
      {"reais/npm-node-adodb/package/examples/node-adodb.mdb", "Users", "UserName", "Description",
       "s:用户姓名"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.arquivo + " " + c.coluna + "." + c.propriedade);
    auto b = jet::Banco::Abrir(PastaMaterial() + "/" + c.arquivo, "");
    const jet::Tabela* t = b->ProcurarTabela(c.tabela);
    ASSERT_NE(t, nullptr);
    const int k = t->ProcurarColuna(c.coluna);
    ASSERT_GE(k, 0);
    const jet::Propriedade* p =
        t->colunas[static_cast<size_t>(k)].ProcurarPropriedade(c.propriedade);
    EXPECT_EQ(p ? teste_jet::Forma(p->valor) : "(none)", c.valor);
  }
}

TEST(JetCatalogo, VinculosOdbcDaFrente) {
  EXIGIR_MATERIAL();
  for (const char* pasta : {"frente-odbc-dsn", "frente-odbc-driver"}) {
    auto b = jet::Banco::Abrir(PastaMaterial() + "/" + pasta + "/Brisvel.mdb", "");
    std::map<std::string, std::pair<std::string, std::string>> links;
    for (const auto& o : b->Objetos())
      if (o.tipo == 4) links[o.nome] = {o.connect, o.foreignName};
    ASSERT_EQ(links.size(), 2u) << pasta;
    EXPECT_EQ(links["TABELA_PRO"].second, "dbo.TABELA_PRO");
    EXPECT_EQ(links["TABELA_CONFIG"].second, "dbo.TABELA_CONFIG");
    EXPECT_EQ(links["TABELA_PRO"].first.rfind("ODBC;", 0), 0u) << links["TABELA_PRO"].first;
    EXPECT_NE(links["TABELA_PRO"].first.find("DATABASE=erp;UID=sa;PWD=Srv.Senha-1"),
              std::string::npos);
    EXPECT_EQ(b->ProcurarTabela("TABELA_PRO"), nullptr) << "a link is not a local table";
  }
}

}  // namespace

namespace {

TEST(JetIntegridade, ArquivosReaisSemProblemas) {
  EXIGIR_MATERIAL();
  for (const std::string& rel : teste_jet::ArquivosJet4()) {
    auto b = jet::Banco::Abrir(PastaMaterial() + "/" + rel, Senha(rel));
    for (const auto& p : b->VerificarIntegridade()) ADD_FAILURE() << rel << ": " << p;
  }
}

TEST(JetLeitura, MdbReaderRodadoAgoraLeOMesmo) {
  EXIGIR_MATERIAL();
  const std::string rel = "jet4-demo-2000-senha/Brisvel.mdb";
  auto b = jet::Banco::Abrir(PastaMaterial() + "/" + rel, Senha(rel));
  teste_jet::Despejos deles;
  std::string porque;
  if (!teste_jet::DespejoMdbReader(b->Caminho(), Senha(rel), &deles, &porque))
    GTEST_SKIP() << porque;
  EXPECT_EQ(deles.size(), 3u);
  for (const auto& d : teste_jet::Diferencas(teste_jet::NossoDespejo(*b), deles))
    ADD_FAILURE() << d;
}

}  // namespace

namespace {

// The 200,000-product copy is kept compressed; decompressing and reading it
// with its dump takes a while, so it runs only when asked.
TEST(JetLeitura, Copia200MilIgualAoDespejo) {
  EXIGIR_MATERIAL();
  const char* longos = std::getenv("CONVERTE_TESTES_LONGOS");
  if (!longos || std::string(longos) != "1")
    GTEST_SKIP() << "teste longo: rode com CONVERTE_TESTES_LONGOS=1";
  teste::PastaTemporaria tmp;
  const std::string base = PastaMaterial() + "/jet4-demo-200000/Brisvel.mdb.xz";
  const std::string despejo =
      PastaMaterial() + "/despejos/jet4-demo-200000/Brisvel.mdb/mdb-reader.json.xz";
  const std::string arq = tmp.Arquivo("Brisvel.mdb"), json = tmp.Arquivo("despejo.json");
  ASSERT_EQ(std::system(("xz -dc '" + base + "' > '" + arq + "'").c_str()), 0);
  ASSERT_EQ(std::system(("xz -dc '" + despejo + "' > '" + json + "'").c_str()), 0);
  auto b = jet::Banco::Abrir(arq, "");
  const auto dif =
      teste_jet::Diferencas(teste_jet::NossoDespejo(*b), teste_jet::DespejoDeArquivo(json));
  for (const auto& d : dif) ADD_FAILURE() << d;
  EXPECT_TRUE(b->VerificarIntegridade(false).empty());
}

}  // namespace

namespace {

// Damaged files: bytes of real files changed at random (a fixed seed per
// case), then opened, every table scanned, every row read by its address, a
// row updated and the file checked. Each either works or fails with an engine error; nothing
// may crash or read outside its pages (the sanitizer build says).
TEST(JetLeitura, ArquivoCorrompidoFalhaComErroSemDerrubar) {
  EXIGIR_MATERIAL();
  const char* arquivos[] = {"jet4-demo-2000-bordas/Brisvel.mdb",
                            "reais/jackcess/src/test/data/V2000/testV2000.mdb",
                            "reais/jackcess/src/test/data/V2000/overflowTestV2000.mdb",
                            "reais/jackcessencrypt/src/test/data/db-enc.mdb"};
  teste::PastaTemporaria tmp;
  const std::string copia = tmp.Arquivo("c.mdb");
  int falhas = 0, abertos = 0;
  // CONVERTE_JET_SEMENTES=N for a longer run by hand.
  const char* n = std::getenv("CONVERTE_JET_SEMENTES");
  const uint32_t sementes = n && *n ? static_cast<uint32_t>(std::atoi(n)) : 60;
  for (const char* rel : arquivos) {
    const std::string original = teste_jet::LerArquivo(PastaMaterial() + "/" + rel);
    const size_t paginas = original.size() / 4096;
    for (uint32_t semente = 1; semente <= sementes; ++semente) {
      SCOPED_TRACE(std::string(rel) + " semente " + std::to_string(semente));
      std::mt19937 r(semente);
      std::string d = original;
      // A few bytes of one page, or a whole page's slot table.
      const size_t pagina = 1 + r() % (paginas - 1);
      const int quantos = 1 + static_cast<int>(r() % 24);
      for (int k = 0; k < quantos; ++k) {
        const size_t em = pagina * 4096 + (semente % 3 == 0 ? r() % 64 : r() % 4096);
        d[em] = static_cast<char>(r());
      }
      std::ofstream(copia, std::ios::binary | std::ios::trunc) << d;
      try {
        auto b = jet::Banco::Abrir(copia, "");
        ++abertos;
        for (const auto& t : b->Tabelas()) {
          try {
            std::vector<jet::Endereco> es;
            b->Varrer(t, [&](const jet::Linha& l) {
              for (size_t c = 0; c < t.colunas.size(); ++c) (void)l.Celula(c);
              es.push_back(l.Local());
              return true;
            });
            for (const auto& e : es) (void)b->LerLinha(t, e);
            // And an update of the first row's first text cell.
            for (size_t c = 0; c < t.colunas.size() && !es.empty() && !t.sistema; ++c)
              if (t.colunas[c].tipo == jet::kJetTexto && !t.colunas[c].Fixa()) {
                b->AtualizarLinha(t, es[0], {{c, jet::Valor::Texto("x")}});
                break;
              }
          } catch (const plataforma::Erro&) {
            ++falhas;
          }
        }
        (void)b->VerificarIntegridade();
      } catch (const plataforma::Erro&) {
        ++falhas;
      }
    }
  }
  EXPECT_GT(abertos, 0);
  std::cerr << "[ info ] " << abertos << " abertos, " << falhas << " falhas com erro\n";
}

}  // namespace
