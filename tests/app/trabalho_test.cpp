// The job on its own, without the window's presenter: what it tells its
// receiver while it surveys and runs, and what it leaves behind.
#include "app/trabalho.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/catalogo.h"
#include "tests/app/ambiente.h"
#include "util/rotinas.h"

namespace teste_app {
namespace {

// Records what the job tells, one line per call, and keeps the list and the
// status line as a display would. It is the progress bar of AvancarProgresso
// while it lives.
class AndamentoGravado : public AndamentoTrabalho, public rotinas::BarraProgresso {
 public:
  // Keeps a reference to the caller's list, so marks and texts written here are what the job reads
  // on its next call; the list must outlive this object.
  explicit AndamentoGravado(std::vector<ItemLista>& itens) : itens_(itens) {}

  std::vector<std::string> eventos;
  std::string situacao = "inicial";
  int32_t valor = 0, maximo = 0;
  int liberacoes = 0;

  std::string Situacao() const override { return situacao; }
  void DefinirSituacao(const std::string& texto, bool) override { situacao = texto; }
  void DesabilitarIniciar() override { eventos.push_back("desabilitar"); }
  void MudarFase(Fase fase) override {
    eventos.push_back("fase " + std::to_string(static_cast<int>(fase)));
  }
  void DefinirIndeterminado(bool) override {}
  void ProgressoLevantamento(int32_t v, int32_t m) override {
    eventos.push_back("levantamento " + std::to_string(v) + "/" + std::to_string(m));
  }
  // Recorded only in the fields, not in eventos, so the expected event lists say nothing of the
  // bar's steps.
  void IniciarProgresso(int32_t m) override {
    maximo = m;
    valor = 0;
  }
  void Marcar(int indice) override {
    itens_[indice].Marcado = true;
    eventos.push_back("marcar " + std::to_string(indice));
  }
  void DefinirItemAtual(int indice) override {
    eventos.push_back("atual " + std::to_string(indice));
  }
  void ItemProcessado(int indice, const std::string& texto) override {
    itens_[indice].Texto = texto;
    eventos.push_back("processado " + texto);
  }
  void Resultado(ResultadoExecucao r) override {
    eventos.push_back("resultado " + std::to_string(static_cast<int>(r)));
  }
  void ArquivosDeSeguranca(const std::string& valores, const std::string& copia) override {
    valoresAnteriores = valores;
    this->copia = copia;
  }
  void LiberarBase() override {
    ++liberacoes;
    gBaseDados.Liberar();
  }

  int32_t Valor() override { return valor; }
  int32_t Maximo() override { return maximo; }
  void DefinirValor(int32_t v) override {
    // Going past the maximum raises an error instead of being clipped, so a job that advances more
    // steps than it announced shows up in the test. Before IniciarProgresso the maximum is 0 and
    // any positive value raises.
    if (v > maximo) plataforma::LevantarErroPadrao(380);
    valor = v;
  }

  std::string valoresAnteriores, copia;

 private:
  std::vector<ItemLista>& itens_;
  // Declared last, so it is destroyed first, while the fields that the progress methods use still
  // exist.
  rotinas::BarraProgressoAtiva barra_{this};
};

class TrabalhoSemJanela : public AmbienteConverte {
 protected:
  void SetUp() override {
    AmbienteConverte::SetUp();
    CriarBase({Produto("1", "Telefone", "85171231", "2105301"),
               Produto("2", "Roteador", "85179999", "2111000"),
               Produto("3", "Cabo", "85444900", "")});
    // No window loads here to fill in the connection password, so it is set by hand before the job
    // opens the base.
    gSenhaConexao = std::string(";pwd=") + kSenha;
    // An item's position in this list is the index that the events carry, so a change to the
    // built-in catalogue shifts the numbers expected below.
    for (const std::string& texto : catalogo::ListaEmbutida().Itens) itens_.push_back({texto});
  }
  std::vector<ItemLista> itens_;
  // Must come after itens_, whose reference it takes; the list may still grow in SetUp, since the
  // reference is to the vector and not to its elements.
  AndamentoGravado andamento_{itens_};
};

TEST_F(TrabalhoSemJanela, LevantamentoEExecucaoContamAoReceptor) {
  Trabalho(*gBaseDados, andamento_, roteiro_).Levantamento(itens_);
  // One mark for each of the three products, between the first and last progress reports, and then
  // the selection goes back to the top. The survey asks and tells the user nothing.
  const std::vector<std::string> levantamento = {"levantamento 0/247",   "marcar 0",
                                                 "marcar 167",           "marcar 223",
                                                 "levantamento 247/247", "atual 0"};
  EXPECT_EQ(andamento_.eventos, levantamento);
  EXPECT_TRUE(roteiro_.mensagens.empty());

  andamento_.eventos.clear();
  itens_[0].Marcado = false;  // the user's choice: only two of the three
  roteiro_.respostas.push_back(plataforma::kRespostaSim);
  Trabalho trabalho(*gBaseDados, andamento_, roteiro_);
  // Uses up the scripted yes; with a no it would return false and report a result, as the refusal
  // test shows.
  ASSERT_TRUE(trabalho.Confirmar());
  // Held in a variable until the end of the test, so that it covers the whole of Executar.
  const auto trava = trabalho.TravaParaExecutar();
  ASSERT_TRUE(trava);
  trabalho.Executar(itens_, false, false);

  // Item 0 was unmarked and leaves no event at all. Phase and result appear as the integers of
  // their enums, so reordering either enum changes these texts. The old count is cut from the
  // item's text before the new one is added.
  const std::vector<std::string> execucao = {
      "fase 3",
      "atual 167",
      "processado " + catalogo::SemContagem(itens_[167].Texto) + " - 1 atualizado(s)",
      "atual 223",
      "processado 8517 - 2111000 - 1 atualizado(s)",
      "desabilitar",
      "resultado 2",
  };
  EXPECT_EQ(andamento_.eventos, execucao);
  // The bar ends at the length of the whole list although only two items were run.
  EXPECT_EQ(andamento_.valor, 247);
  // The status line the preparation left comes back after the run's own.
  EXPECT_EQ(andamento_.situacao, "Cópia de segurança do banco de dados: " +
                                     std::filesystem::path(andamento_.copia).filename().string());
  // The job lets go of the base through its receiver, and exactly once; afterwards the global
  // object no longer exists.
  EXPECT_EQ(andamento_.liberacoes, 1);
  EXPECT_FALSE(gBaseDados.Existe());
  EXPECT_EQ(andamento_.valoresAnteriores, pasta_.Arquivo("Estoque de ST - valores anteriores.csv"));
  EXPECT_TRUE(std::filesystem::exists(andamento_.valoresAnteriores));
  EXPECT_TRUE(std::filesystem::exists(andamento_.copia));
  EXPECT_TRUE(std::filesystem::exists(pasta_.Arquivo("Estoque de ST.csv")));
  ASSERT_EQ(roteiro_.mensagens.size(), 2u);  // the question and the final message
  // rfind with position 0 can match only at the start, so this checks how the message begins and
  // leaves the rest free.
  EXPECT_EQ(roteiro_.mensagens[1].texto.rfind("Operação finalizada.\r\n\r\n2 produtos", 0), 0u);
}

// Confirmar itself reports the refusal as a result, and does so before any database handle is
// open: BancoDados is still empty afterwards.
TEST_F(TrabalhoSemJanela, RecusaNaoTocaNaBase) {
  roteiro_.respostas.push_back(plataforma::kRespostaNao);
  EXPECT_FALSE(Trabalho(*gBaseDados, andamento_, roteiro_).Confirmar());
  EXPECT_EQ(andamento_.eventos, std::vector<std::string>{"resultado 1"});
  EXPECT_FALSE(gBaseDados->BancoDados);
}

}  // namespace
}  // namespace teste_app
