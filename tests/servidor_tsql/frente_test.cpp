// CriarFrente: a front-end file whose tables link to the test server.
#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/dao.h"
#include "engine/servidor.h"
#include "tests/support/pasta_temporaria.h"
#include "tests/support/servidor_tsql.h"

namespace {

TEST(CriarFrente, VinculaTodaTabelaDoServidorGuardandoASenha) {
  teste::PastaTemporaria pasta;
  const std::string base = "frente_" + std::to_string(getpid());
  const std::string conexao = teste::ConexaoServidorTeste(base, "s3nh@");
  teste::ExecutarNoServidor(base,
                            "CREATE TABLE TABELA_CONFIG (MINHA_UN INT, Versao NVARCHAR(10))\r\n"
                            "CREATE TABLE TABELA_PRO (CODIGO NVARCHAR(14), NCM NVARCHAR(10))\r\n"
                            "INSERT INTO TABELA_CONFIG VALUES (1, '7.0')");
  const std::string arquivo = pasta.Arquivo("Brisvel.mdb");
  teste::CriarFrente(arquivo, "frente", conexao);

  dao::DatabasePtr db = dao::DBEngine().OpenDatabase(arquivo, 0, 0, ";pwd=frente");
  std::vector<std::string> nomes;
  for (int32_t i = 0; i < db->TableDefs().Count(); ++i) {
    dao::TableDefPtr td = db->TableDefs().Item(i);
    if (td->Connect().empty()) continue;
    nomes.push_back(td->Name());
    EXPECT_EQ(td->Connect(), conexao) << td->Name();
    EXPECT_EQ(td->SourceTableName(), td->Name());
    EXPECT_NE(td->Attributes() & dao::dbAttachSavePWD, 0) << td->Name();
  }
  EXPECT_EQ(nomes, (std::vector<std::string>{"TABELA_CONFIG", "TABELA_PRO"}));
  db->Close();
  dao::servidor::FecharConexoes();
  teste::ApagarBaseServidor(base);
}

}  // namespace
