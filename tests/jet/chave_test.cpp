// Index keys: every key stored in the real files' index pages made again
// from its row's values, and the order of the numeric encodings.

#include "engine/jet/chave.h"

#include <cmath>
#include <cstring>

#include "tests/jet/indice_material.h"

namespace jet::teste {
namespace {

// Every index of every file: entries in order, one per live row, each key
// equal to the one made from the row. Keys over a sort order other than
// General are only checked for their rows and order.
TEST(Chave, CadaEntradaDosArquivosReaisRefeitaDosValores) {
  PULAR_SEM_MATERIAL();
  int indices = 0, recalculados = 0, sem_ordem_geral = 0;
  for (const std::string& rel : ArquivosMdb()) {
    SCOPED_TRACE(rel);
    MemoriaPaginas fonte = MemoriaPaginas::DoArquivo(PastaMaterial() / rel);
    for (const TabelaDoArquivo& t : TabelasDoArquivo(fonte)) {
      DefinicaoIndices d = LerDefinicaoIndices(fonte, t.pagina);
      for (const std::string& p : VerificarIndicesTabela(fonte, d))
        ADD_FAILURE() << t.nome << ": " << p;
      for (const IndiceReal& r : d.reais) {
        ++indices;
        bool todas = true;
        for (const ColunaDeIndice& c : r.colunas) {
          const ColunaJet& col = *d.Coluna(c.numero);
          todas &= ChaveSuportada(col);
          if (col.tipo == kColunaTexto && !ChaveSuportada(col)) ++sem_ordem_geral;
        }
        recalculados += todas;
      }
    }
  }
  EXPECT_GT(indices, 140);
  EXPECT_GT(recalculados, 130);
  EXPECT_GT(sem_ordem_geral, 0);  // node-adodb.mdb's sort order 2052
}

ColunaJet Coluna(uint8_t tipo) {
  ColunaJet c;
  c.nome = "c";
  c.tipo = tipo;
  c.ordem = kOrdemGeral;
  return c;
}

template <typename T>
ValorJet Bytes(T v) {
  std::string b(sizeof v, '\0');
  std::memcpy(b.data(), &v, sizeof v);
  return ValorJet::De(b);
}

// Keys of ascending values must ascend as bytes, and descend when the
// column is descending; null first when ascending.
template <typename T>
void ExigirOrdem(uint8_t tipo, const std::vector<T>& valores) {
  ColunaJet c = Coluna(tipo);
  for (bool asc : {true, false}) {
    std::string anterior = ChaveDaColuna(c, asc, ValorJet::Nulo());
    for (std::size_t i = 0; i < valores.size(); ++i) {
      std::string chave = ChaveDaColuna(c, asc, Bytes(valores[i]));
      if (i == 0) {
        EXPECT_EQ(asc, static_cast<uint8_t>(anterior[0]) < static_cast<uint8_t>(chave[0]))
            << "tipo " << int(tipo) << " nulo antes de " << valores[i];
      } else {
        auto menor = [](const std::string& a, const std::string& b) {
          return std::lexicographical_compare(
              a.begin(), a.end(), b.begin(), b.end(),
              [](char x, char y) { return static_cast<uint8_t>(x) < static_cast<uint8_t>(y); });
        };
        EXPECT_EQ(asc, menor(anterior, chave)) << "tipo " << int(tipo) << (asc ? " asc " : " desc ")
                                               << valores[i - 1] << " e " << valores[i];
      }
      anterior = chave;
    }
  }
}

TEST(Chave, NumerosEDatasEmOrdem) {
  ExigirOrdem<uint8_t>(kColunaByte, {0, 1, 127, 128, 255});
  ExigirOrdem<int16_t>(kColunaInteiro, {-32768, -256, -1, 0, 1, 255, 256, 32767});
  ExigirOrdem<int32_t>(kColunaLongo, {INT32_MIN, -65536, -1, 0, 1, 65536, INT32_MAX});
  ExigirOrdem<int64_t>(kColunaMoeda, {INT64_MIN, -10000, -1, 0, 1, 10000, INT64_MAX});
  ExigirOrdem<float>(kColunaSimples,
                     {-INFINITY, -1e30f, -1.5f, -1e-30f, 0.0f, 1e-30f, 1.5f, 1e30f});
  ExigirOrdem<double>(kColunaDuplo, {-1e300, -2.5, -1.0, -1e-300, 0.0, 1e-300, 1.0, 2.5, 1e300});
  // Dates: before 1899-12-30 negative, 9999-12-31 near 2.9 million.
  ExigirOrdem<double>(kColunaData, {-657434.0, -1.25, 0.0, 0.5, 45366.0, 45366.75, 2958465.0});
}

TEST(Chave, FormasConhecidas) {
  struct Caso {
    const char* nome;
    ColunaJet coluna;
    bool asc;
    ValorJet valor;
    std::string chave;
  } casos[] = {
      {"long 1", Coluna(kColunaLongo), true, Bytes<int32_t>(1), std::string("\x7f\x80\0\0\x01", 5)},
      {"long -1 desc", Coluna(kColunaLongo), false, Bytes<int32_t>(-1),
       std::string("\x80\x80\0\0\0", 5)},
      {"sim", Coluna(kColunaBooleano), true, ValorJet::Booleano(true), std::string("\x7f\0", 2)},
      {"não", Coluna(kColunaBooleano), true, ValorJet::Booleano(false), "\x7f\xff"},
      {"nulo desc", Coluna(kColunaTexto), false, ValorJet::Nulo(), "\xff"},
      // Digits and letters: one code each, case folded; then the end mark
      // and terminator.
      {"texto", Coluna(kColunaTexto), true,
       ValorJet::De(std::string("a\0B\0"
                                "1\0",
                                6)),
       std::string("\x7f\x4a\x4c\x38\x01\0", 6)},
      {"texto com espaços finais", Coluna(kColunaTexto), true,
       ValorJet::De(std::string("\xff\xfe"
                                "a  ",
                                5)),
       std::string("\x7f\x4a\x01\0", 4)},
      {"binário de 9 bytes", Coluna(kColunaBinario), true, ValorJet::De("123456789"),
       std::string("\x7f"
                   "12345678\x09"
                   "9\0\0\0\0\0\0\0\x01",
                   19)},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(ChaveDaColuna(c.coluna, c.asc, c.valor), c.chave) << c.nome;
  }
}

// Accents go to the extra codes: "é" sorts with "e", after it.
TEST(Chave, TextoAcentuadoOrdenaComALetraBase) {
  std::string e = ChaveTextoGeral(u"e", true), e_agudo = ChaveTextoGeral(u"\u00e9", true),
              f = ChaveTextoGeral(u"f", true);
  EXPECT_EQ(e_agudo[0], e[0]);
  EXPECT_LT(e, e_agudo);
  EXPECT_LT(e_agudo, f);
  EXPECT_EQ(ChaveTextoGeral(u"ABC", true), ChaveTextoGeral(u"abc", true));
}

TEST(Chave, RecusaOQueNaoSabeCodificar) {
  ColunaJet chines = Coluna(kColunaTexto);
  chines.ordem = 2052;
  std::string motivo;
  EXPECT_FALSE(ChaveSuportada(chines, &motivo));
  EXPECT_NE(motivo.find("2052"), std::string::npos);
  EXPECT_FALSE(ChaveSuportada(Coluna(kColunaMemorando)));
  EXPECT_THROW(ChaveDaColuna(chines, true, ValorJet::De("a\0")), EstruturaDanificada);
  EXPECT_THROW(ChaveDaColuna(Coluna(kColunaLongo), true, ValorJet::De("ab")), EstruturaDanificada);
}

}  // namespace
}  // namespace jet::teste

#include "engine/jet/arquivo.h"

namespace jet::teste {
namespace {

// The page-encoded file, through the file's own reader, which decodes its
// pages: its indexes made again from its rows as well.
TEST(Chave, ArquivoCodificadoPorPagina) {
  PULAR_SEM_MATERIAL();
  ArquivoJet arquivo((PastaMaterial() / "reais/jackcessencrypt/src/test/data/db-enc.mdb").string());
  int indices = 0;
  for (const TabelaDoArquivo& t : TabelasDoArquivo(arquivo)) {
    DefinicaoIndices d = LerDefinicaoIndices(arquivo, t.pagina);
    indices += static_cast<int>(d.reais.size());
    for (const std::string& p : VerificarIndicesTabela(arquivo, d)) {
      ADD_FAILURE() << t.nome << ": " << p;
    }
  }
  EXPECT_GT(indices, 0);
}

}  // namespace
}  // namespace jet::teste
