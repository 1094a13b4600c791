// Injected SQLite failures during the update run of the window logic: the run
// ends done or with its message, each pair is wholly updated or untouched,
// an item shows a count only for a pair that was updated, and the file is
// intact.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <memory>

#include "tests/app/ambiente.h"
#include "tests/falhas/varredura.h"

namespace {

using namespace teste;
namespace fs = std::filesystem;

// Both constants are positions in janela->Itens(). Preparar asserts that the two items are ticked,
// because the run is expected to update both pairs.
constexpr int kPar85171231 = 0;  // 85171231 - 2105301, also at 167
constexpr int kPar8517 = 223;    // 8517 - 2111000

// The first number after "erro " in a message of the run.
int32_t NumeroNaMensagem(const std::string& m) {
  // Searching for "rro " finds both "Erro" and "erro". A match without a digit after it is
  // skipped, so "erro ao gravar: erro 10" gives 10; a message with no number gives -1.
  for (size_t p = 0; (p = m.find("rro ", p)) != std::string::npos; p += 4) {
    size_t i = p + 4;
    if (i < m.size() && std::isdigit(static_cast<unsigned char>(m[i])))
      return static_cast<int32_t>(std::stol(m.substr(i)));
  }
  return -1;
}

// Runs the real window against a scripted platform: Preparar builds a fresh folder and window,
// Rodar presses the button, and Cfops reads the outcome from the file. The model lives in a folder
// of its own because Preparar empties the working one.
class FalhasExecucao : public ::testing::Test {
 protected:
  void SetUp() override {
    roteiro.ambiente["CONVERTE_SENHA"] = teste_app::kSenha;
    roteiro.ambiente["XDG_CONFIG_HOME"] = pasta.Arquivo("config");
    roteiro.agora = regional::SerialDeData({2026, 7, 15, 10, 30, 0});
    modelo = modelos.Arquivo("Brisvel.mdb");
    // Two products per pair are the least that can show a half-done update. The last two only
    // begin with 8517, so their pair has to reach them by prefix.
    demo::CriarBase(modelo, teste_app::kSenha,
                    {teste_app::Produto("000001", "Telefone", "85171231", "2105301"),
                     teste_app::Produto("000002", "Fone", "85171231", "2105301"),
                     teste_app::Produto("000003", "Roteador", "85179999", "2111000"),
                     teste_app::Produto("000004", "Modem", "85170000", "2111000")});
  }
  // gBaseDados is global and outlives the fixture, so it is released here, while the folders and
  // vfs still exist.
  void TearDown() override { gBaseDados.Liberar(); }

  void Preparar() {
    // The database and the window are let go before the folder is emptied, so that no open file is
    // deleted or carried into the next case.
    gBaseDados.Liberar();
    janela.reset();
    for (const auto& e : fs::directory_iterator(pasta.Caminho())) fs::remove_all(e.path());
    fs::copy_file(modelo, pasta.Arquivo("Brisvel.mdb"));
    roteiro.mensagens.clear();
    // An answer left unused by the previous case would otherwise reply to the first question of
    // this one.
    roteiro.respostas.clear();
    roteiro.MudarPasta(pasta.Caminho());
    janela = std::make_unique<Converte>();
    janela->DefinirVisao(&visao);
    janela->Form_Load();
    janela->Form_Activate();
    ASSERT_TRUE(janela->Itens()[kPar85171231].Marcado);
    ASSERT_TRUE(janela->Itens()[kPar8517].Marcado);
  }

  // The click reports failure by a message and not by an exception. Here that message becomes an
  // Erro, with the number taken from its text, so the sweep can handle it like other failures;
  // without a number it carries -1.
  void Rodar() {
    roteiro.respostas.push_back(plataforma::kRespostaSim);
    janela->cmdLimpaDB_Click();
    if (janela->UltimaExecucao() == ResultadoExecucao::Concluida) return;
    const std::string m = roteiro.mensagens.empty() ? "" : roteiro.mensagens.back().texto;
    throw plataforma::Erro(NumeroNaMensagem(m), m);
  }

  // "5.102" for every product of the pair, "5.405" for none, else "mixed".
  std::map<std::string, std::string> Cfops() {
    // The application's database is released first, so the values come from a separate opening of
    // the file. The map has one entry per product code; Varrer joins them into pairs.
    gBaseDados.Liberar();
    dao::DatabasePtr bd = dao::DBEngine().OpenDatabase(pasta.Arquivo("Brisvel.mdb"), 0, 0,
                                                       std::string(";pwd=") + teste_app::kSenha);
    std::map<std::string, std::string> r;
    dao::RecordsetPtr rs =
        bd->OpenRecordset("SELECT Codigo, CfopVendaNoEstado FROM TABELA_PRO", dao::dbOpenSnapshot);
    for (; !rs->Eof(); rs->MoveNext())
      r[(*rs)["Codigo"].ComoTexto()] = (*rs)["CfopVendaNoEstado"].TextoOuVazio();
    rs->Close();
    bd->Close();
    return r;
  }

  // This name hides the free function of the same name, hence the qualified call below.
  void Varrer(const std::vector<Operacao>& operacoes, const std::string& nome) {
    std::vector<Falha> modelosDeFalha = ModelosDeFalha(operacoes);
    Contagem contagem;
    teste::Varrer(
        vfs, modelosDeFalha, 3, [&] { Preparar(); }, [&] { Rodar(); },
        [&](const Resultado& r, const Falha& f, const std::string& caso) {
          const std::string par1 = janela->Itens()[kPar85171231].Texto;
          const std::string par2 = janela->Itens()[kPar8517].Texto;
          if (!r.feito) {
            ASSERT_TRUE(r.erro) << caso;
            EXPECT_TRUE(ErroEsperado(f.codigo, r.erro->Numero))
                << caso << ": " << r.erro->Descricao;
          }
          std::map<std::string, std::string> cfop = Cfops();
          // If product 000001 had 5.102 and 000002 still had 5.405, the pair would come out as
          // "mixed", meaning that its update was only partly stored.
          auto estado = [&](const char* a, const char* b) {
            return cfop[a] != cfop[b] ? "mixed" : cfop[a];
          };
          const std::string e1 = estado("000001", "000002"), e2 = estado("000003", "000004");
          EXPECT_NE(e1, "mixed") << caso;
          EXPECT_NE(e2, "mixed") << caso;
          if (r.feito) {
            EXPECT_EQ(e1, "5.102") << caso;
            EXPECT_EQ(e2, "5.102") << caso;
          }
          // A count on the item promises stored data, so the products must agree with it. The
          // reverse is not required: a pair may be updated although its item shows no count.
          if (par1.ends_with("atualizado(s)")) {
            EXPECT_EQ(e1, "5.102") << caso << ": " << par1;
          }
          if (par2.ends_with("atualizado(s)")) {
            EXPECT_EQ(e2, "5.102") << caso << ": " << par2;
          }
          // This closing sentence is a promise to the user, so it is allowed only when both pairs
          // still have their starting value.
          if (r.erro && r.erro->Descricao.ends_with("Nenhum produto foi alterado.")) {
            EXPECT_EQ(e1, "5.405") << caso;
            EXPECT_EQ(e2, "5.405") << caso;
          }
          EXPECT_EQ(Integridade(pasta.Arquivo("Brisvel.mdb"), teste_app::kSenha), "ok") << caso;
        },
        contagem);
    std::cout << contagem.Resumo(nome) << "\n";
    // A sweep with too few injected failures would prove nothing, so it has to reach a minimum
    // number of cases.
    EXPECT_GT(contagem.casos, 10);
  }

  PastaDeVarredura pasta, modelos;
  plataforma::RoteiroInstalado roteiro;
  teste_app::VisaoGravada visao;
  std::unique_ptr<Converte> janela;
  std::string modelo;
  VfsComFalhas vfs;
};

// One sweep per kind of call, so that they run side by side.
TEST_F(FalhasExecucao, Gravacoes) { Varrer({Operacao::Gravar}, "update run, writes"); }

TEST_F(FalhasExecucao, Sincronizacoes) {
  Varrer({Operacao::Sincronizar, Operacao::Truncar}, "update run, syncs and truncations");
}

TEST_F(FalhasExecucao, AberturasELeituras) {
  Varrer({Operacao::Abrir, Operacao::Ler}, "update run, opens and reads");
}

TEST_F(FalhasExecucao, Travas) { Varrer({Operacao::Travar}, "update run, locks"); }

}  // namespace
