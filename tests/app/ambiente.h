// The setting of the window tests: a temporary program folder that is the
// current folder, the scripted platform, the password setting, and helpers
// for the sample database and the window's state.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/converte.h"
#include "camada/camada_basedados.h"
#include "engine/servidor.h"
#include "platform/regional.h"
#include "tests/support/pasta_temporaria.h"
#include "tests/support/roteirizada.h"
#include "tests/support/servidor_tsql.h"
#include "tests/support/tds_servidor.h"
#include "tools/base_demo/base_demo.h"

namespace teste_app {

inline constexpr const char* kSenha = "Senha.de.teste-1";

// TABELA_CONFIG with its one row and an empty TABELA_PRO, in T-SQL: the
// statements of docs/tabelas.sql, the file the README's recipe gives to tsql,
// without its comments and its "go" lines.
inline std::string TabelasServidor() {
  std::ifstream arquivo(std::string(CONVERTE_SOURCE_DIR) + "/docs/tabelas.sql");
  if (!arquivo) throw std::runtime_error("docs/tabelas.sql não pôde ser lido");
  std::string tsql, linha;
  while (std::getline(arquivo, linha)) {
    if (linha.rfind("--", 0) == 0 || linha == "go") continue;
    tsql += linha + "\n";
  }
  return tsql;
}

inline demo::Produto Produto(const std::string& codigo, const dao::Valor& descricao,
                             const dao::Valor& ncm, const dao::Valor& cest, double estoque = 1,
                             double venda = 10, double compra = 6, double custo = 6.5) {
  demo::Produto p;
  p.Codigo = codigo;
  p.Descricao = descricao;
  p.Ncm = ncm;
  p.Cest = cest;
  p.Estoque = estoque;
  p.PrecoVenda = dao::Valor::Moeda(venda);
  p.PrecoCompra = dao::Valor::Moeda(compra);
  p.CustoMedio = dao::Valor::Moeda(custo);
  return p;
}

// Records the popup menu requests of the window logic.
struct VisaoGravada : VisaoConverte {
  int menus = 0;
  void AbrirMenu(float, float) override { ++menus; }
};

class AmbienteConverte : public ::testing::Test {
 protected:
  void SetUp() override {
    roteiro_.ambiente["CONVERTE_SENHA"] = kSenha;
    roteiro_.ambiente["XDG_CONFIG_HOME"] = pasta_.Arquivo("config");
    roteiro_.agora = regional::SerialDeData({2026, 7, 15, 10, 30, 0});
    roteiro_.MudarPasta(pasta_.Caminho());
    janela_.DefinirVisao(&visao_);
  }
  void TearDown() override {
    gBaseDados.Liberar();
    dao::servidor::FecharConexoes();
  }

  void CriarBase(const std::vector<demo::Produto>& produtos) {
    demo::CriarBase(pasta_.Arquivo("Brisvel.mdb"), kSenha, produtos);
  }
  dao::DatabasePtr AbrirBase() {
    return dao::DBEngine().OpenDatabase(pasta_.Arquivo("Brisvel.mdb"), 0, 0,
                                        std::string(";pwd=") + kSenha);
  }
  // A unique index on TABELA_PRO (descricao, DATA_WEB) in the sample file:
  // two products of one description then cannot share a DATA_WEB.
  void UnicoPorDescricaoEDataWeb() {
    dao::DatabasePtr bd = AbrirBase();
    dao::TableDefPtr tabela = bd->TableDefs().Item("TABELA_PRO");
    dao::IndexPtr indice = tabela->CreateIndex("DescricaoDataWeb");
    indice->SetFields({"descricao", "DATA_WEB"});
    indice->SetUnique(-1);
    tabela->Indexes().Append(indice);
    bd->Close();
  }
  // A database `base` on the T-SQL test server (dropped first) made by
  // `tsql` and served over TDS by `servidor_`, Brisvel.mdb in the program
  // folder as a front-end linked to it through FreeTDS, and the user's
  // profile folder.
  void PrepararServidor(const std::string& base, const std::string& tsql) {
    teste::ApagarBaseServidor(base);
    teste::ExecutarNoServidor(base, tsql);
    teste::OpcoesTDS opcoes;
    opcoes.senha = "s3nh@Servidor";
    opcoes.banco = base;
    servidor_ = std::make_unique<teste::ServidorTDS>(opcoes);
    teste::CriarFrente(pasta_.Arquivo("Brisvel.mdb"), kSenha,
                       servidor_->ConexaoODBC(teste::kDriverFreeTDS, base));
    std::filesystem::create_directories(pasta_.Arquivo("perfil"));
    roteiro_.ambiente["USERPROFILE"] = pasta_.Arquivo("perfil");
  }
  // Load and first activation, as at start-up.
  void Iniciar() {
    janela_.Form_Load();
    janela_.Form_Activate();
  }
  // Positions (from 0) of the marked items.
  std::vector<int> Marcados() const {
    std::vector<int> r;
    for (size_t i = 0; i < janela_.Itens().size(); ++i) {
      if (janela_.Itens()[i].Marcado) r.push_back(static_cast<int>(i));
    }
    return r;
  }
  int Posicao(const std::string& texto) const {
    for (size_t i = 0; i < janela_.Itens().size(); ++i) {
      if (janela_.Itens()[i].Texto == texto) return static_cast<int>(i);
    }
    return -1;
  }

  std::unique_ptr<teste::ServidorTDS> servidor_;
  teste::PastaTemporaria pasta_;
  plataforma::RoteiroInstalado roteiro_;
  VisaoGravada visao_;
  Converte janela_;
};

}  // namespace teste_app
