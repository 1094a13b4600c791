// The structure queues: what each enqueue operation records, and the lookups
// of operations already carried out.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "camada/camada_basedados.h"

namespace {

using Registro = Camada_BaseDados_Estrutura;

// Writes a record as one line of text. The test compares these lines instead of the records, so a
// failure shows both in full. A field that is not written here is not compared, so a new one has
// to be added.
std::string Mostrar(const Registro& r) {
  std::ostringstream s;
  s << "{op " << r.TipoOperacao << " T[" << r.Tabela << "] C[" << r.Campo << "] I[" << r.Indice
    << "] TD[" << r.TabelaDestino << "] CD[" << r.CampoDestino << "] ID[" << r.IndiceDestino
    << "] VP[" << r.ValorPadrao << "] txt " << r.CampoTexto << " criado " << r.Criado << " uni "
    << r.Unico << " pri " << r.Primario << " CSV[" << r.CamposSeparadosPorVirgula << "] ign "
    << r.IgnorarErro << " com[" << r.comCampo << "|" << r.comValor << "]}";
  return s.str();
}

// The order matters: the value is used as an index into the array of queues in the test below,
// with Tabela 0, Campo 1 and Indice 2.
enum class Qual { Tabela, Campo, Indice };

struct CasoFila {
  const char* nome;
  std::function<void(Camada_BaseDados&)> enfileirar;
  Qual fila;
  Registro esperado;
};

// Builds an expected record from a default one, so "preencher" sets just what the operation should
// record. The fields it leaves out are compared too, and must still have their default values.
Registro R(int32_t op, std::function<void(Registro&)> preencher) {
  Registro r;
  r.TipoOperacao = op;
  preencher(r);
  return r;
}

TEST(FilaEstrutura, CadaOperacaoGravaUmRegistroNoFimDaSuaFila) {
  // The operation codes start at 0 in each queue: 0 creates, 1 deletes and 2 renames, while fields
  // also have 3 for the default value and 4 for the size. A code has meaning only together with
  // the queue it is in.
  const std::vector<CasoFila> casos = {
      {"Est_Tabela_Criar",
       [](Camada_BaseDados& b) { b.Est_Tabela_Criar("TABELA_X", "A LONG, B TEXT(5)", -1); },
       Qual::Tabela,
       R(0,
         [](Registro& r) {
           r.Tabela = "TABELA_X";
           // The field list is kept as one text, with its spaces and commas. It is not taken apart
           // when it is queued.
           r.CamposSeparadosPorVirgula = "A LONG, B TEXT(5)";
           r.IgnorarErro = -1;
         })},
      {"Est_Tabela_Deletar", [](Camada_BaseDados& b) { b.Est_Tabela_Deletar("TABELA_X", 0); },
       Qual::Tabela, R(1, [](Registro& r) { r.Tabela = "TABELA_X"; })},
      {"Est_Tabela_AlterarNome",
       [](Camada_BaseDados& b) { b.Est_Tabela_AlterarNome("TABELA_X", "TABELA_Y", 0); },
       Qual::Tabela,
       R(2,
         [](Registro& r) {
           r.Tabela = "TABELA_X";
           r.TabelaDestino = "TABELA_Y";
         })},
      {"Est_Campo_Criar", [](Camada_BaseDados& b) { b.Est_Campo_Criar("T", "NOME TEXT(40)", -1); },
       Qual::Campo,
       R(0,
         [](Registro& r) {
           r.Tabela = "T";
           // Name and type stay together in Campo, so a later Est_Campo_Criado has to be asked for
           // the whole "NOME TEXT(40)" and not for the name alone.
           r.Campo = "NOME TEXT(40)";
           r.IgnorarErro = -1;
         })},
      {"Est_Campo_Deletar", [](Camada_BaseDados& b) { b.Est_Campo_Deletar("T", "NOME", 0); },
       Qual::Campo,
       R(1,
         [](Registro& r) {
           r.Tabela = "T";
           r.Campo = "NOME";
         })},
      {"Est_Campo_AlterarNome",
       [](Camada_BaseDados& b) { b.Est_Campo_AlterarNome("T", "NOME", "NOME2", 0); }, Qual::Campo,
       R(2,
         [](Registro& r) {
           r.Tabela = "T";
           r.Campo = "NOME";
           r.CampoDestino = "NOME2";
         })},
      {"Est_Campo_AlterarValorPadrao",
       [](Camada_BaseDados& b) { b.Est_Campo_AlterarValorPadrao("T", "UF", "SP", -1, 0); },
       Qual::Campo,
       R(3,
         [](Registro& r) {
           r.Tabela = "T";
           r.Campo = "UF";
           r.ValorPadrao = "SP";
           r.CampoTexto = -1;
         })},
      {"Est_Campo_AlterarTamanho 80",
       [](Camada_BaseDados& b) { b.Est_Campo_AlterarTamanho("T", "NOME", 80, 0); }, Qual::Campo,
       R(4,
         [](Registro& r) {
           r.Tabela = "T";
           r.Campo = "NOME";
           // The new size travels as text in parentheses in CampoDestino, ready to follow a type
           // name. The operation marks the field as text by itself, since the caller passes no
           // such flag.
           r.CampoDestino = "(80)";
           r.CampoTexto = -1;
         })},
      {"Est_Campo_AlterarTamanho 0",
       [](Camada_BaseDados& b) { b.Est_Campo_AlterarTamanho("T", "NOME", 0, 0); }, Qual::Campo,
       R(4,
         [](Registro& r) {
           r.Tabela = "T";
           r.Campo = "NOME";
           // Zero is queued like another size: the range is not checked at this point.
           r.CampoDestino = "(0)";
           r.CampoTexto = -1;
         })},
      {"Est_Campo_AlterarTamanho negative",
       [](Camada_BaseDados& b) { b.Est_Campo_AlterarTamanho("T", "NOME", -7, 0); }, Qual::Campo,
       R(4,
         [](Registro& r) {
           r.Tabela = "T";
           r.Campo = "NOME";
           // The sign is kept as well, so -7 becomes "(-7)".
           r.CampoDestino = "(-7)";
           r.CampoTexto = -1;
         })},
      {"Est_Indice_Criar (fields before name)",
       [](Camada_BaseDados& b) { b.Est_Indice_Criar("T", "A,B", "IX", -1, -1, 0); }, Qual::Indice,
       R(0,
         [](Registro& r) {
           r.Tabela = "T";
           r.Indice = "IX";
           // The second argument ends up here and the third in Indice. Both are texts, so swapping
           // them in a call would still compile.
           r.CamposSeparadosPorVirgula = "A,B";
           r.Unico = -1;
           r.Primario = -1;
         })},
      {"Est_Indice_Deletar", [](Camada_BaseDados& b) { b.Est_Indice_Deletar("T", "IX", -1); },
       Qual::Indice,
       R(1,
         [](Registro& r) {
           r.Tabela = "T";
           r.Indice = "IX";
           r.IgnorarErro = -1;
         })},
      {"Est_Indice_AlterarNome",
       [](Camada_BaseDados& b) { b.Est_Indice_AlterarNome("T", "IX", "IX2", 0); }, Qual::Indice,
       R(2,
         [](Registro& r) {
           r.Tabela = "T";
           r.Indice = "IX";
           r.IndiceDestino = "IX2";
         })},
  };
  for (const auto& c : casos) {
    Camada_BaseDados base;
    // Something already queued in each queue: the new record goes after it.
    base.Est_Tabela_Deletar("ANTES", 0);
    base.Est_Campo_Deletar("ANTES", "C", 0);
    base.Est_Indice_Deletar("ANTES", "I", 0);
    c.enfileirar(base);
    // In the same order as the values of Qual, which index it.
    ColecaoEstrutura* filas[] = {&base.EstruturaTabela, &base.EstruturaCampo,
                                 &base.EstruturaIndice};
    for (int q = 0; q < 3; ++q) {
      const bool destaFila = q == static_cast<int>(c.fila);
      // The queue of the operation must have grown to two and the others must still have one. It
      // is an ASSERT because the record at position 1 is read below.
      ASSERT_EQ(filas[q]->size(), destaFila ? 2u : 1u) << c.nome << " queue " << q;
    }
    ColecaoEstrutura& fila = *filas[static_cast<int>(c.fila)];
    // The earlier record keeps its place at the front, so operations stay in the order in which
    // they were asked for.
    EXPECT_EQ(fila[0].Tabela, "ANTES") << c.nome;
    EXPECT_EQ(Mostrar(fila[1]), Mostrar(c.esperado)) << c.nome;
  }
}

// Queueing the same operation twice keeps both records, and the lookup answers with the flag of
// the first match.
TEST(FilaEstrutura, ConsultasAchamOPrimeiroRegistroIgualComCaixaExata) {
  Camada_BaseDados base;
  base.Est_Campo_Criar("T", "A LONG", 0);
  base.Est_Campo_Criar("T", "A LONG", 0);
  base.Est_Indice_Criar("T", "A", "IX", 0, 0, 0);
  base.Est_Indice_Criar("T", "A", "IX", 0, 0, 0);
  // Marks the second field record but the first index record. If a later match could decide, the
  // field lookup would give -1 instead of 0.
  base.EstruturaCampo[1].Criado = -1;
  base.EstruturaIndice[0].Criado = -1;

  EXPECT_EQ(base.Est_Campo_Criado(0, "T", "A LONG"), 0) << "first of two decides";
  EXPECT_EQ(base.Est_Indice_Criado(0, "T", "IX"), -1) << "first of two decides";
  // The matching index record is marked -1, so a 0 here and in the next two lines can only mean
  // that the record was not found.
  EXPECT_EQ(base.Est_Indice_Criado(0, "t", "IX"), 0) << "table compared with its case";
  EXPECT_EQ(base.Est_Indice_Criado(0, "T", "ix"), 0) << "index compared with its case";
  EXPECT_EQ(base.Est_Indice_Criado(1, "T", "IX"), 0) << "other operation code";
  // Not found and not yet carried out give the same 0, so the answer alone does not tell whether
  // the operation was queued.
  EXPECT_EQ(base.Est_Campo_Criado(0, "T", "B LONG"), 0) << "nothing queued";
}

}  // namespace
