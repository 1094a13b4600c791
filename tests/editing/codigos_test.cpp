// Document code counters: temporary codes, the final code, the wait, and the
// swap after an INSERT into each of the seven document tables.

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>

#include "editing/documentos.h"
#include "platform/regional.h"
#include "tests/editing/acesso_interno_edicao.h"
#include "tests/editing/base_local.h"

namespace {

using plataforma::Erro;

// 18/12/2026 at hh:mm:ss as a day serial.
double Momento(int hora, int minuto, int segundo) {
  return regional::SerialDeData({2026, 12, 18, hora, minuto, segundo});
}

// The scripted platform with the random values a test chooses.
struct RndEscolhido : plataforma::RoteiroInstalado {
  std::deque<float> valores;
  float Rnd() override {
    const float r = valores.front();
    valores.pop_front();
    return r;
  }
};

TEST(CodigoFinal, UnidadeNaFrenteContadorEmOitoDigitos) {
  struct {
    int16_t unidade;
    int32_t contador;
    int32_t esperado;
  } casos[] = {{1, 1234, 100001234},       {12, 5, 1200000005},
               {21, 47483647, 2147483647}, {0, 7, 7},
               {1, 123456789, 1123456789}, {9, 99999999, 999999999}};
  for (const auto& c : casos) {
    EXPECT_EQ(editing::CodigoFinal(c.unidade, c.contador), c.esperado)
        << "unidade " << c.unidade << " contador " << c.contador;
  }
}

TEST(CodigoFinal, EstouroForaDe32Bits) {
  struct {
    int16_t unidade;
    int32_t contador;
  } casos[] = {{22, 1}, {21, 47483648}, {99, 99999999}, {1, 2147483647}};
  for (const auto& c : casos) {
    try {
      editing::CodigoFinal(c.unidade, c.contador);
      ADD_FAILURE() << "sem estouro: unidade " << c.unidade << " contador " << c.contador;
    } catch (const Erro& e) {
      EXPECT_EQ(e.Numero, 6) << "unidade " << c.unidade;
      EXPECT_EQ(e.Descricao, "Estouro") << "unidade " << c.unidade;
    }
  }
}

TEST(CodigoTemporario, AleatorioMinutoSegundoEMaquina) {
  struct {
    const char* caso;
    float r;
    int hora, minuto, segundo;
    const char* maquina;
    const char* esperado;
  } casos[] = {
      {"n 42 as 10:05:09", 41.5f / 987.0f, 10, 5, 9, "99", "-42050999"},
      {"n 1 a meia-noite", 0.0f, 0, 0, 0, "99", "-1000099"},
      {"maior n", 16777215.0f / 16777216.0f, 23, 59, 59, "7", "-98759597"},
      // 987 * r rounds up to 26 in single precision (26.99... in double).
      {"precisao simples", 441953.0f / 16777216.0f, 10, 5, 9, "99", "-27050999"},
  };
  for (const auto& c : casos) {
    RndEscolhido p;
    p.valores = {c.r};
    p.agora = Momento(c.hora, c.minuto, c.segundo);
    Camada_BaseDados base;
    base.MinhaMaquina = c.maquina;
    EXPECT_EQ(base.Editar_Buscar_CodigoMov(), c.esperado) << c.caso;
    EXPECT_EQ(base.CodigoMovTemp, c.esperado) << c.caso;
  }
}

TEST(CodigoTemporario, CadaTabelaGuardaNoSeuCampo) {
  using Buscar = std::string (Camada_BaseDados::*)();
  const Buscar buscas[editing::kQuantidadeDocumentos] = {
      &Camada_BaseDados::Editar_Buscar_CodigoFluxo,
      &Camada_BaseDados::Editar_Buscar_CodigoMov,
      &Camada_BaseDados::Editar_Buscar_CodigoMovBancaria,
      &Camada_BaseDados::Editar_Buscar_CodigoCheque,
      &Camada_BaseDados::Editar_Buscar_CodigoCredito,
      &Camada_BaseDados::Editar_Buscar_CodigoSenha,
      &Camada_BaseDados::Editar_Buscar_CodigoCupom};
  for (int i = 0; i < editing::kQuantidadeDocumentos; ++i) {
    const editing::DocumentoComCodigo& doc = editing::kDocumentos[i];
    RndEscolhido p;
    p.valores = {0.5f};
    p.agora = Momento(10, 5, 9);
    Camada_BaseDados base;
    base.MinhaMaquina = "99";
    EXPECT_EQ((base.*buscas[i])(), "-494050999") << doc.tabela;
    for (int j = 0; j < editing::kQuantidadeDocumentos; ++j) {
      EXPECT_EQ(base.*editing::kDocumentos[j].codigoTemp, i == j ? "-494050999" : "")
          << doc.tabela << " / campo de " << editing::kDocumentos[j].tabela;
    }
  }
}

TEST(CodigoTemporario, MesmaSequenciaACadaInicio) {
  std::string primeiros[2];
  for (std::string& primeiro : primeiros) {
    plataforma::RoteiroInstalado p;  // a fresh generator, as a new run of the program
    p.agora = Momento(10, 5, 9);
    Camada_BaseDados base;
    base.MinhaMaquina = "99";
    primeiro = base.Editar_Buscar_CodigoFluxo();
    const std::string segundo = base.Editar_Buscar_CodigoFluxo();
    EXPECT_NE(segundo, primeiro);
    EXPECT_EQ(segundo.substr(segundo.size() - 6), "050999") << segundo;
  }
  EXPECT_EQ(primeiros[0], "-697050999");
  EXPECT_EQ(primeiros[1], primeiros[0]);
}

TEST(AguardarSegundos, CedeAteOTempoPassarNoRelogioMonotonico) {
  struct {
    double segundos;
    double passo;
    int esperados;
  } casos[] = {{0, 0.125, 0}, {-1, 0.125, 0}, {0.5, 0.125, 4}, {0.5, 0.5, 1}, {0.3, 0.25, 2}};
  for (const auto& c : casos) {
    plataforma::RoteiroInstalado p;
    p.relogioFalso = true;
    p.monotonico = 1000;
    p.passoDoEvents = c.passo;
    p.agora = Momento(23, 59, 59) + 0.5 / 86400;  // half a second before midnight: not used
    Camada_BaseDados base;
    AcessoInterno::Aguardar_Segundos(base, c.segundos);
    EXPECT_EQ(p.doEvents, c.esperados) << c.segundos << " s, passo " << c.passo;
  }
}

// ---- The swap, end to end on the embedded engine ----

class TrocaDeCodigo : public ::testing::Test {
 protected:
  void SetUp() override {
    b_.plataforma.agora = Momento(10, 5, 9);
    b_.plataforma.relogioFalso = true;
    b_.plataforma.passoDoEvents = 0.25;
  }

  // TABELA_MOV with CONTADOR filled by the caller, or by the engine.
  void CriarTabelaMov(bool contadorAutomatico) {
    b_.Executar(std::string("CREATE TABLE TABELA_MOV (CONTADOR ") +
                (contadorAutomatico ? "COUNTER" : "LONG") +
                ", CODIGO_CONTADOR LONG, DATA_INCLUSAO DATETIME, HISTORICO TEXT(30))");
  }

  teste::BaseLocal b_;
};

struct CasoDocumento {
  const char* tabela;
  const char* contador;
  const char* chave;
  const char* data;
  bool contadorAutomatico;  // COUNTER column, else a LONG the INSERT fills
  int16_t unidade;
  int32_t contadorEsperado;
  const char* codigoFinal;
};

TEST_F(TrocaDeCodigo, CadaTabelaDeDocumentoRecebeOCodigoFinal) {
  const CasoDocumento casos[] = {
      {"TABELA_FLUXO", "CODIGO", "CODIGO_FLUXO", "DATA_INCLUSAO", true, 1, 1, "100000001"},
      {"TABELA_MOV", "CONTADOR", "CODIGO_CONTADOR", "DATA_INCLUSAO", false, 1, 1234, "100001234"},
      {"TABELA_MOV_BANCARIA", "CODIGO", "CODIGO_MOV_BANCARIA", "DATA_INCLUSAO", true, 3, 1,
       "300000001"},
      {"TABELA_CHEQUE", "CONTADOR", "CODIGO", "DATA_INCLUSAO", false, 12, 5, "1200000005"},
      {"TABELA_CREDITOS", "CODIGO", "CODIGO_CONTADOR", "DATA_ATUALIZADO", true, 21, 1,
       "2100000001"},
      {"TABELA_USO_SENHA", "CONTADOR", "CODIGO_CONTADOR", "DATA_INCLUSAO", false, 1, 47,
       "100000047"},
      {"TABELA_USO_CUPONS", "CONTADOR", "CODIGO_CONTADOR", "DATA_ATUALIZADO", true, 2, 1,
       "200000001"},
  };
  using Buscar = std::string (Camada_BaseDados::*)();
  const Buscar buscas[] = {&Camada_BaseDados::Editar_Buscar_CodigoFluxo,
                           &Camada_BaseDados::Editar_Buscar_CodigoMov,
                           &Camada_BaseDados::Editar_Buscar_CodigoMovBancaria,
                           &Camada_BaseDados::Editar_Buscar_CodigoCheque,
                           &Camada_BaseDados::Editar_Buscar_CodigoCredito,
                           &Camada_BaseDados::Editar_Buscar_CodigoSenha,
                           &Camada_BaseDados::Editar_Buscar_CodigoCupom};
  const std::string campoTemp[] = {"CodigoFluxoTemp",  "CodigoMovTemp",     "CodigoMovBancariaTemp",
                                   "CodigoChequeTemp", "CodigoCreditoTemp", "CodigoSenhaTemp",
                                   "CodigoCupomTemp"};
  const double hoje = std::floor(Momento(10, 5, 9));

  for (int i = 0; i < editing::kQuantidadeDocumentos; ++i) {
    const CasoDocumento& c = casos[i];
    Camada_BaseDados& base = b_.base;
    const std::string tabela = c.tabela;
    base.MinhaUN = c.unidade;
    b_.Executar("CREATE TABLE " + tabela + " (" + c.contador + " " +
                (c.contadorAutomatico ? "COUNTER" : "LONG") + ", " + c.chave + " LONG, " + c.data +
                " DATETIME, HISTORICO TEXT(30))");

    const std::string temporario = (base.*buscas[i])();
    ASSERT_EQ(temporario.substr(0, 1), "-") << tabela;
    base.EDITAR_CampoValor(c.chave, dao::Valor(temporario), 1);
    if (!c.contadorAutomatico)
      base.EDITAR_CampoValor(c.contador, dao::Valor(c.contadorEsperado), 1);
    base.EDITAR_CampoValor("HISTORICO", dao::Valor("novo"), 0);
    base.EDITAR_Executar_INSERT(tabela, -1, 0, 0);

    EXPECT_EQ(base.*editing::kDocumentos[i].codigoTemp, c.codigoFinal)
        << tabela << " " << campoTemp[i];
    const std::string registro = "SELECT * FROM " + tabela + " WHERE HISTORICO = 'novo'";
    EXPECT_EQ(b_.Ler(registro, c.chave).ComoTexto(), c.codigoFinal) << tabela;
    EXPECT_EQ(b_.Ler(registro, c.contador).ComoLong(), c.contadorEsperado) << tabela;
    EXPECT_EQ(b_.Ler(registro, c.data).ComoDuplo(), hoje) << tabela;
    EXPECT_TRUE(base.EditarCampoValor.empty()) << tabela;
    EXPECT_EQ(base.ErroNumero, 0) << tabela << ": " << base.ErroDescricao;
  }
  EXPECT_TRUE(b_.plataforma.mensagens.empty());
  EXPECT_EQ(b_.plataforma.doEvents, 0) << "a record found at the first lookup waits for nothing";
}

TEST_F(TrocaDeCodigo, CopiaDeRegistroNaoTroca) {
  CriarTabelaMov(true);
  Camada_BaseDados& base = b_.base;
  const std::string temporario = base.Editar_Buscar_CodigoMov();
  base.EDITAR_CampoValor("CODIGO_CONTADOR", dao::Valor(temporario), 1);
  base.EDITAR_Executar_INSERT("TABELA_MOV", -1, -1, 0);
  EXPECT_EQ(base.CodigoMovTemp, temporario);
  EXPECT_EQ(b_.Ler("SELECT CODIGO_CONTADOR FROM TABELA_MOV", "CODIGO_CONTADOR").ComoTexto(),
            temporario);
  EXPECT_TRUE(b_.Ler("SELECT DATA_INCLUSAO FROM TABELA_MOV", "DATA_INCLUSAO").EhNulo());
}

TEST_F(TrocaDeCodigo, SemRegistroDezTentativasEmSilencio) {
  CriarTabelaMov(true);
  b_.Executar("INSERT INTO TABELA_MOV (CODIGO_CONTADOR) VALUES (100000007)");
  Camada_BaseDados& base = b_.base;
  const std::string temporario = base.Editar_Buscar_CodigoMov();
  base.Editar_Trocar_CodigoMov();
  EXPECT_EQ(b_.plataforma.doEvents, 20) << "ten waits of half a second, 0.25 s per yield";
  EXPECT_EQ(base.CodigoMovTemp, temporario);
  EXPECT_TRUE(b_.plataforma.mensagens.empty());
  EXPECT_EQ(base.ErroNumero, 0);
  EXPECT_TRUE(base.EditarCampoValor.empty());
}

TEST_F(TrocaDeCodigo, UnidadeQueEstouraMantemOCodigoTemporario) {
  CriarTabelaMov(false);
  Camada_BaseDados& base = b_.base;
  base.MinhaUN = 22;
  const std::string temporario = base.Editar_Buscar_CodigoMov();
  base.EDITAR_CampoValor("CODIGO_CONTADOR", dao::Valor(temporario), 1);
  base.EDITAR_CampoValor("CONTADOR", dao::Valor(1234), 1);
  try {
    base.EDITAR_Executar_INSERT("TABELA_MOV", 0, 0, 0);
    ADD_FAILURE() << "the overflow must reach the caller";
  } catch (const Erro& e) {
    EXPECT_EQ(e.Numero, 6);
    EXPECT_EQ(e.Descricao, "Estouro");
  }
  EXPECT_TRUE(base.EditarCampoValor.empty()) << "nothing added before the conversion";
  EXPECT_EQ(base.CodigoMovTemp, temporario);
  EXPECT_EQ(b_.Ler("SELECT CODIGO_CONTADOR FROM TABELA_MOV", "CODIGO_CONTADOR").ComoTexto(),
            temporario);
}

TEST_F(TrocaDeCodigo, ContadorNuloFalhaParaOChamador) {
  CriarTabelaMov(false);
  Camada_BaseDados& base = b_.base;
  const std::string temporario = base.Editar_Buscar_CodigoMov();
  base.EDITAR_CampoValor("CODIGO_CONTADOR", dao::Valor(temporario), 1);
  try {
    base.EDITAR_Executar_INSERT("TABELA_MOV", 0, 0, 0);
    ADD_FAILURE() << "a null counter must reach the caller";
  } catch (const Erro& e) {
    EXPECT_EQ(e.Numero, 94);
  }
  EXPECT_EQ(base.CodigoMovTemp, temporario);
}

TEST_F(TrocaDeCodigo, ConsultaQueFalhaERelatadaEInterrompeATroca) {
  Camada_BaseDados& base = b_.base;  // no TABELA_CHEQUE at all
  base.Editar_Buscar_CodigoCheque();
  try {
    base.Editar_Trocar_CodigoCheque();
    ADD_FAILURE() << "the swap must fail when the lookup gives no result";
  } catch (const Erro& e) {
    EXPECT_EQ(e.Numero, 91);
  }
  ASSERT_EQ(b_.plataforma.mensagens.size(), 1u);
  EXPECT_NE(b_.plataforma.mensagens[0].texto.find("(Camada_BaseDados.CONSULTA_Carregar)"),
            std::string::npos)
      << b_.plataforma.mensagens[0].texto;
  EXPECT_EQ(b_.plataforma.doEvents, 0);
}

// The UPDATE of the swap fails (the table has no date column): the failure is
// reported and stays in ErroNumero, the record keeps its temporary code, and
// the temp field receives the final code all the same.
TEST_F(TrocaDeCodigo, AtualizacaoQueFalhaEhRelatadaEOCampoRecebeOCodigoFinal) {
  b_.Executar("CREATE TABLE TABELA_MOV (CONTADOR COUNTER, CODIGO_CONTADOR LONG)");
  Camada_BaseDados& base = b_.base;
  const std::string temporario = base.Editar_Buscar_CodigoMov();
  base.EDITAR_CampoValor("CODIGO_CONTADOR", dao::Valor(temporario), 1);
  base.EDITAR_Executar_INSERT("TABELA_MOV", 0, 0, 0);
  EXPECT_NE(base.ErroNumero, 0);
  ASSERT_EQ(b_.plataforma.mensagens.size(), 1u);
  EXPECT_NE(b_.plataforma.mensagens[0].texto.find("(Camada_BaseDados.COMANDO_Executar)"),
            std::string::npos);
  EXPECT_EQ(b_.Ler("SELECT CODIGO_CONTADOR FROM TABELA_MOV", "CODIGO_CONTADOR").ComoTexto(),
            temporario);
  EXPECT_EQ(base.CodigoMovTemp, "100000001");
  EXPECT_TRUE(base.EditarCampoValor.empty());
}

}  // namespace
