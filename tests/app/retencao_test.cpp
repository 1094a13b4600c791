// The safety files of the runs kept in bounds: none when nothing is marked,
// no copy when asked, and the oldest copies and files of previous values
// removed beyond the retention setting once a run has completed.
#include "app/retencao.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "app/valores_anteriores.h"
#include "tests/app/ambiente.h"

namespace teste_app {
namespace {

namespace fs = std::filesystem;

class Retencao : public AmbienteConverte {
 protected:
  // Seven older copies and seven older files of previous values, a day
  // apart, and files that only look like them.
  void PastaComSobras() {
    for (int dia = 1; dia <= 7; ++dia) {
      const std::string carimbo = "2026-07-0" + std::to_string(dia) + " 08-00-00";
      Escrever("Brisvel - copia " + carimbo + ".mdb");
      Escrever("Estoque de ST - valores anteriores " + carimbo + ".csv");
    }
    Escrever(valores_anteriores::kArquivo);  // the last run's, moved aside by the next
    for (const char* outro : {"Brisvel - copia manual.mdb", "Brisvel - copia 2026-07-01.mdb",
                              "Outro - copia 2026-07-01 08-00-00.mdb", "notas.txt"})
      Escrever(outro);
  }
  void Escrever(const std::string& nome) { std::ofstream(pasta_.Arquivo(nome)) << nome; }
  std::set<std::string> Nomes() const {
    std::set<std::string> r;
    for (const auto& e : fs::directory_iterator(pasta_.Caminho()))
      if (e.is_regular_file()) r.insert(e.path().filename().string());
    return r;
  }
  static std::set<std::string> Copias(const std::set<std::string>& nomes) {
    std::set<std::string> r;
    for (const std::string& n : nomes)
      if (n.starts_with("Brisvel - copia 2026-07-") && n.size() > 35) r.insert(n);
    return r;
  }
  static std::set<std::string> Anteriores(const std::set<std::string>& nomes) {
    std::set<std::string> r;
    for (const std::string& n : nomes)
      if (n.starts_with("Estoque de ST - valores anteriores")) r.insert(n);
    return r;
  }
  void Rodar() {
    roteiro_.respostas.push_back(plataforma::kRespostaSim);
    janela_.cmdLimpaDB_Click();
  }
};

TEST_F(Retencao, DeSeteCopiasAntigasFicamAsCincoMaisNovas) {
  CriarBase({Produto("000001", "Telefone", "85171231", "2105301")});
  PastaComSobras();
  Iniciar();
  Rodar();
  ASSERT_EQ(janela_.UltimaExecucao(), ResultadoExecucao::Concluida) << roteiro_.Textos().back();

  const std::set<std::string> nomes = Nomes();
  EXPECT_EQ(Copias(nomes), (std::set<std::string>{"Brisvel - copia 2026-07-04 08-00-00.mdb",
                                                  "Brisvel - copia 2026-07-05 08-00-00.mdb",
                                                  "Brisvel - copia 2026-07-06 08-00-00.mdb",
                                                  "Brisvel - copia 2026-07-07 08-00-00.mdb",
                                                  "Brisvel - copia 2026-07-15 10-30-00.mdb"}));
  // The newest: this run's, the last run's (moved aside now, under its time
  // of change, which is today) and three of the seven.
  const std::set<std::string> anteriores = Anteriores(nomes);
  EXPECT_EQ(anteriores.size(), 5u);
  EXPECT_TRUE(anteriores.count(valores_anteriores::kArquivo));
  EXPECT_TRUE(anteriores.count("Estoque de ST - valores anteriores 2026-07-07 08-00-00.csv"));
  EXPECT_FALSE(anteriores.count("Estoque de ST - valores anteriores 2026-07-04 08-00-00.csv"));
  for (const char* outro : {"Brisvel - copia manual.mdb", "Brisvel - copia 2026-07-01.mdb",
                            "Outro - copia 2026-07-01 08-00-00.mdb", "notas.txt", "Brisvel.mdb"})
    EXPECT_TRUE(nomes.count(outro)) << outro << " is not a safety file of a run";
  EXPECT_EQ(roteiro_.mensagens.back().texto.rfind("Operação finalizada.", 0), 0u);
}

TEST_F(Retencao, NadaERemovidoQuandoAExecucaoFalha) {
  // Two products of one description would share DATA_WEB: the UPDATE fails.
  demo::Produto a = Produto("000001", "Telefone", "85171231", "2105301");
  demo::Produto b = Produto("000002", "Telefone", "85171231", "2105301");
  a.DataWeb = 46000;
  b.DataWeb = 46001;
  CriarBase({a, b});
  UnicoPorDescricaoEDataWeb();
  PastaComSobras();
  const std::set<std::string> antes = Nomes();
  Iniciar();
  Rodar();
  ASSERT_EQ(janela_.UltimaExecucao(), ResultadoExecucao::Falhou);
  const std::set<std::string> depois = Nomes();
  for (const std::string& nome : antes)
    if (nome != valores_anteriores::kArquivo) {
      EXPECT_TRUE(depois.count(nome)) << nome;
    }
  EXPECT_EQ(Copias(depois).size(), 8u);
}

TEST_F(Retencao, AConfiguracaoDizQuantasFicam) {
  const struct {
    const char* valor;
    size_t copias;  // of the eight there are after the run
    bool aviso;     // a warning box after the final message
  } casos[] = {
      {"2", 2, false},     {" 3 ", 3, false}, {"0", 8, false},  // keeps them all
      {"muitas", 8, true}, {"-1", 8, true},
  };
  for (const auto& c : casos) {
    gBaseDados.Liberar();
    for (const auto& e : fs::directory_iterator(pasta_.Caminho()))
      if (e.is_regular_file()) fs::remove(e.path());
    CriarBase({Produto("000001", "Telefone", "85171231", "2105301")});
    PastaComSobras();
    roteiro_.ambiente["CONVERTE_MANTER_COPIAS"] = c.valor;
    roteiro_.mensagens.clear();
    Converte janela;
    janela.Form_Load();
    janela.Form_Activate();
    roteiro_.respostas.push_back(plataforma::kRespostaSim);
    janela.cmdLimpaDB_Click();
    ASSERT_EQ(janela.UltimaExecucao(), ResultadoExecucao::Concluida) << c.valor;
    EXPECT_EQ(Copias(Nomes()).size(), c.copias) << c.valor;
    ASSERT_FALSE(roteiro_.mensagens.empty());
    const auto& ultima = roteiro_.mensagens.back();
    if (c.aviso) {
      EXPECT_EQ(ultima.icone, plataforma::Icone::Aviso) << c.valor;
      EXPECT_NE(ultima.texto.find("manter_copias"), std::string::npos) << ultima.texto;
    } else {
      EXPECT_EQ(ultima.texto.rfind("Operação finalizada.", 0), 0u) << c.valor << ultima.texto;
    }
  }
}

TEST_F(Retencao, SemNadaMarcadoNemCopiaNemValoresAnteriores) {
  CriarBase({Produto("000001", "Telefone", "85171231", "2105301")});
  Iniciar();
  janela_.mnu_Desmarcar_Todos_Click();  // "Iniciar" stays as it was
  Rodar();
  ASSERT_EQ(janela_.UltimaExecucao(), ResultadoExecucao::Concluida) << roteiro_.Textos().back();
  EXPECT_EQ(Nomes(), (std::set<std::string>{"Brisvel.mdb", "Estoque de ST.csv"}));
  EXPECT_TRUE(janela_.CopiaBanco().empty());
  EXPECT_TRUE(janela_.ArquivoValoresAnteriores().empty());
}

TEST_F(Retencao, SemCopiaGravaSoOsValoresAnteriores) {
  CriarBase({Produto("000001", "Telefone", "85171231", "2105301")});
  janela_.DefinirSemCopia(true);
  Iniciar();
  Rodar();
  ASSERT_EQ(janela_.UltimaExecucao(), ResultadoExecucao::Concluida) << roteiro_.Textos().back();
  EXPECT_EQ(Nomes(), (std::set<std::string>{"Brisvel.mdb", "Estoque de ST.csv",
                                            valores_anteriores::kArquivo}));
  EXPECT_EQ(janela_.Label2(), "Clique em Iniciar para atualizar os produtos.");
}

}  // namespace
}  // namespace teste_app
