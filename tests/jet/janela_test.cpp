// The whole job through the window's logic (Converte on the scripted
// platform: opening and survey, "&Iniciar" answered Yes) on a Jet copy of
// the demo database, against the same job on the same products in our own
// file: the same list and marks, the same messages, the same
// "Estoque de ST.csv" and previous-values bytes, and a file both our check
// and the other readers accept afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

#include "app/converte.h"
#include "camada/camada_basedados.h"
#include "engine/dao.h"
#include "platform/regional.h"
#include "tests/jet/apoio_jet.h"
#include "tests/support/pasta_temporaria.h"
#include "tests/support/roteirizada.h"
#include "tools/base_demo/base_demo.h"

namespace {

namespace fs = std::filesystem;
using teste_jet::PastaMaterial;

constexpr const char* kSenha = "Senha.Forte-2027";  // the material copy's password

struct VisaoMuda : VisaoConverte {
  void AbrirMenu(float, float) override {}
};

struct Rodada {
  std::vector<std::string> itens;  // the list's texts, "*" before a marked one
  std::vector<std::string> mensagens;
  std::string exportado, anteriores;
};

std::string SemPasta(std::string texto, const std::string& pasta) {
  for (size_t p; (p = texto.find(pasta)) != std::string::npos;) texto.replace(p, pasta.size(), "");
  return texto;
}

// Every product's cells as text, in the order of Codigo, read through the
// engine.
std::vector<std::string> Produtos(const std::string& arquivo) {
  std::vector<std::string> r;
  dao::DatabasePtr db = dao::DBEngine().OpenDatabase(arquivo, 0, 0, std::string(";pwd=") + kSenha);
  dao::RecordsetPtr rs =
      db->OpenRecordset("SELECT * FROM TABELA_PRO ORDER BY Codigo", dao::dbOpenSnapshot);
  for (; !rs->Eof(); rs->MoveNext()) {
    std::string linha;
    for (int k = 0; k < rs->Fields().Count(); ++k) {
      const dao::Valor v = rs->Fields().Item(k)->Value();
      linha += (v.EhNulo() ? "<null>" : v.ComoTexto()) + "|";
    }
    r.push_back(linha);
  }
  rs->Close();
  db->Close();
  return r;
}

// The window's whole job on the Brisvel.mdb of `pasta`.
Rodada RodarJanela(const std::string& pasta) {
  Rodada r;
  {
    plataforma::RoteiroInstalado roteiro;
    roteiro.ambiente["CONVERTE_SENHA"] = kSenha;
    roteiro.ambiente["XDG_CONFIG_HOME"] = pasta + "/config";
    roteiro.agora = regional::SerialDeData({2026, 7, 15, 10, 30, 0});
    roteiro.MudarPasta(pasta);
    VisaoMuda visao;
    Converte janela;
    janela.DefinirVisao(&visao);
    janela.Form_Load();
    janela.Form_Activate();
    roteiro.respostas.push_back(plataforma::kRespostaSim);
    janela.cmdLimpaDB_Click();
    for (const ItemLista& i : janela.Itens()) r.itens.push_back((i.Marcado ? "*" : "") + i.Texto);
    for (const auto& m : roteiro.mensagens) r.mensagens.push_back(SemPasta(m.texto, pasta));
    gBaseDados.Liberar();
  }
  r.exportado = teste_jet::LerArquivo(pasta + "/Estoque de ST.csv");
  r.anteriores = teste_jet::LerArquivo(pasta + "/Estoque de ST - valores anteriores.csv");
  return r;
}

TEST(JanelaJet, OTrabalhoPelaJanelaComoNoNossoArquivo) {
  if (PastaMaterial().empty()) GTEST_SKIP() << "sem a pasta de arquivos Jet (CONVERTE_JET)";
  teste::PastaTemporaria jet, nosso;
  const std::string arquivo = jet.Arquivo("Brisvel.mdb");
  teste_jet::CopiarArquivo(PastaMaterial() + "/jet4-demo-2000-senha/Brisvel.mdb", arquivo);
  fs::permissions(arquivo, fs::perms::owner_read | fs::perms::owner_write);
  demo::CriarBase(nosso.Arquivo("Brisvel.mdb"), kSenha, demo::ProdutosDemo(2000));

  const Rodada j = RodarJanela(jet.Caminho());
  const Rodada n = RodarJanela(nosso.Caminho());
  ASSERT_FALSE(n.itens.empty());
  EXPECT_EQ(j.itens, n.itens);
  EXPECT_GE(n.mensagens.size(), 2u);  // the confirmation and the end
  EXPECT_EQ(j.mensagens, n.mensagens);
  EXPECT_EQ(Produtos(arquivo), Produtos(nosso.Arquivo("Brisvel.mdb")));
  EXPECT_FALSE(n.exportado.empty());
  EXPECT_EQ(j.exportado, n.exportado);
  EXPECT_FALSE(n.anteriores.empty());
  EXPECT_EQ(j.anteriores, n.anteriores);

  auto b = jet::Banco::Abrir(arquivo, kSenha);
  EXPECT_TRUE(b->VerificarIntegridade(true).empty());
  teste_jet::ConferirComOsLeitores(*b, kSenha, true);
}

}  // namespace
