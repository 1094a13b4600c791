// Opening an Access database file: failures, password migration, the
// upgrade hand-over and the configuration read.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/data/acesso_interno_dados.h"
#include "tests/data/base_teste.h"

namespace {

using plataforma::Botoes;
using plataforma::FimDoPrograma;
using plataforma::Icone;

const std::string kCRLF = "\r\n";

class Abertura : public teste::BaseTeste {
 protected:
  std::string Arquivo() const { return pasta.Arquivo("Brisvel.mdb"); }
  Camada_BaseDados base;
};

TEST_F(Abertura, ArquivoAusenteMostraAPastaEOPasso310EEncerra) {
  std::string local = Arquivo();
  EXPECT_THROW(base.BASE_Definir(local, ";pwd=senhaatual", 0, -1, 0, 0, 0, 0), FimDoPrograma);
  ASSERT_EQ(p.mensagens.size(), 1u);
  const auto& m = p.mensagens[0];
  EXPECT_EQ(m.texto.rfind("Ocorreu o erro 3024 na base de dados (Access). ", 0), 0u) << m.texto;
  const std::string fim = kCRLF + kCRLF +
                          "O programa não encontrou a base de dados. Para instalá-la use o CD "
                          "original do Brisvel. Erro na linha: 310" +
                          kCRLF + "(Base de dados = " + Arquivo() + ")" + kCRLF + kCRLF +
                          "(Camada_BaseDados.BASE_Definir)";
  ASSERT_GE(m.texto.size(), fim.size());
  EXPECT_EQ(m.texto.substr(m.texto.size() - fim.size()), fim);
  EXPECT_EQ(m.icone, Icone::Erro);
  EXPECT_EQ(m.botoes, Botoes::OK);
  EXPECT_EQ(p.encerramentos, 1);
  EXPECT_EQ(base.ErroNumero, 3024);
}

TEST_F(Abertura, SenhaErradaMostraOTextoDaVersaoEEncerra) {
  CriarBase(Arquivo(), "outra", "9.1");
  std::string local = Arquivo();
  EXPECT_THROW(base.BASE_Definir(local, ";pwd=senhaatual", 0, -1, 0, 0, 0, 0), FimDoPrograma);
  ASSERT_EQ(p.mensagens.size(), 1u);
  EXPECT_EQ(p.mensagens[0].texto,
            "A base de dados do Brisvel não se encontra na versão 9! Erro na linha: 310");
  EXPECT_EQ(p.mensagens[0].icone, Icone::Erro);
  EXPECT_EQ(p.encerramentos, 1);
}

TEST_F(Abertura, ComTratamentoDoChamadorAFalhaPassa) {
  std::string local = Arquivo();
  try {
    base.BASE_Definir(local, ";pwd=senhaatual", -1, -1, 0, 0, 0, 0);
    ADD_FAILURE() << "deveria falhar";
  } catch (const plataforma::Erro& e) {
    EXPECT_EQ(e.Numero, 3024);
  }
  EXPECT_TRUE(p.mensagens.empty());
  EXPECT_EQ(base.BancoDados, nullptr);
}

TEST_F(Abertura, CaminhoRelativoNaPastaAtual) {
  CriarBase(Arquivo(), "senhaatual");
  p.MudarPasta(pasta.Caminho());
  base.BASE_Definir("Brisvel.mdb", ";pwd=senhaatual", 0, -1, 0, 0, 0, 0);
  ASSERT_NE(base.BancoDados, nullptr);
  EXPECT_EQ(base.BancoDados_Local, "Brisvel.mdb");
  EXPECT_EQ(base.BancoDados_Senha, ";pwd=senhaatual");
}

TEST_F(Abertura, SemTabelaConfigEAccessComValoresPadrao) {
  CriarBase(Arquivo(), "senhaatual");
  base.MinhaUN = 7;
  base.VersaoBase = "x";
  base.BASE_Definir(Arquivo(), ";pwd=senhaatual", 0, -1, 0, 0, 0, 0);
  ASSERT_NE(base.BancoDados, nullptr);
  EXPECT_EQ(base.TipoBancoDados, 0);
  EXPECT_EQ(base.MinhaUN, 1);
  EXPECT_EQ(base.VersaoBase, "");
  EXPECT_EQ(base.MinhaMaquina, "99");
  EXPECT_TRUE(p.mensagens.empty());
}

TEST_F(Abertura, TabelaConfigVinculadaAOutroArquivoContaComoSQLServer) {
  CriarBase(pasta.Arquivo("Dados.mdb"), "senhaatual", "9.1");
  {
    dao::DatabasePtr db = dao::DBEngine().CreateDatabase(Arquivo(), ";pwd=senhaatual");
    db->TableDefs().Append(db->CreateTableDef("TABELA_CONFIG", 0, "TABELA_CONFIG",
                                              ";DATABASE=" + pasta.Arquivo("Dados.mdb")));
    db->Close();
  }
  base.BASE_Definir(Arquivo(), ";pwd=senhaatual", 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(base.TipoBancoDados, 1);
  EXPECT_EQ(base.vBancoOriginal_Conexao, ";DATABASE=" + pasta.Arquivo("Dados.mdb"));
  EXPECT_EQ(base.SQL_Servidor, "");
  EXPECT_EQ(base.BancoDados_Local, Arquivo());
}

TEST_F(Abertura, LeituraDaConfiguracao) {
  struct {
    const char* nome;
    const char* criar;
    const char* inserir;
    int16_t un;
    const char* versao;
  } casos[] = {
      {"9.1 da 9", "CREATE TABLE TABELA_CONFIG (MINHA_UN INTEGER, Versao TEXT(10))",
       "INSERT INTO TABELA_CONFIG VALUES (3, '9.1')", 3, "9"},
      {"10.2 da 10 e unidade nula da 1",
       "CREATE TABLE TABELA_CONFIG (MINHA_UN INTEGER, Versao TEXT(10))",
       "INSERT INTO TABELA_CONFIG VALUES (NULL, '10.2')", 1, "10"},
      {"versao nula", "CREATE TABLE TABELA_CONFIG (MINHA_UN INTEGER, Versao TEXT(10))",
       "INSERT INTO TABELA_CONFIG VALUES (2, NULL)", 2, ""},
      {"sem linha", "CREATE TABLE TABELA_CONFIG (MINHA_UN INTEGER, Versao TEXT(10))", nullptr, 1,
       ""},
      {"sem o campo MINHA_UN", "CREATE TABLE TABELA_CONFIG (Versao TEXT(10))",
       "INSERT INTO TABELA_CONFIG VALUES ('9.1')", 1, ""},
  };
  int n = 0;
  for (const auto& c : casos) {
    std::string arquivo = pasta.Arquivo("cfg" + std::to_string(++n) + ".mdb");
    {
      dao::DatabasePtr db = dao::DBEngine().CreateDatabase(arquivo, ";pwd=senhaatual");
      db->Execute(c.criar, dao::dbFailOnError);
      if (c.inserir) db->Execute(c.inserir, dao::dbFailOnError);
      db->Close();
    }
    Camada_BaseDados b;
    b.BASE_Definir(arquivo, ";pwd=senhaatual", 0, -1, 0, 0, 0, 0);
    EXPECT_EQ(b.TipoBancoDados, 0) << c.nome;
    EXPECT_EQ(b.MinhaUN, c.un) << c.nome;
    EXPECT_EQ(b.VersaoBase, c.versao) << c.nome;
  }
  EXPECT_TRUE(p.mensagens.empty());
}

TEST_F(Abertura, SenhaAntigaERechaveada) {
  struct {
    const char* nome;
    const char* senha;
    std::optional<std::string> versao;
  } casos[] = {
      {"segunda senha antiga, versao 9", "antigado", "9.1"},
      {"primeira senha antiga sem TABELA_CONFIG", "antigaum", std::nullopt},
  };
  int n = 0;
  for (const auto& c : casos) {
    std::string arquivo = pasta.Arquivo("antiga" + std::to_string(++n) + ".mdb");
    CriarBase(arquivo, c.senha, c.versao);
    Camada_BaseDados b;
    b.BASE_Definir(arquivo, ";pwd=senhaatual", 0, -1, 0, -1, 0, 0);
    EXPECT_NE(b.BancoDados, nullptr) << c.nome;
    b.Liberar();
    EXPECT_TRUE(AbreCom(arquivo, "senhaatual")) << c.nome;
    EXPECT_FALSE(AbreCom(arquivo, c.senha)) << c.nome;
  }
  EXPECT_TRUE(p.mensagens.empty());
}

TEST_F(Abertura, SenhaAtualJaValeNadaMuda) {
  CriarBase(Arquivo(), "senhaatual", "9.1");
  p.ambiente["CONVERTE_SENHA_ANTIGA_1"] = "";
  p.ambiente["CONVERTE_SENHA_ANTIGA_2"] = "";
  base.BASE_Definir(Arquivo(), ";pwd=senhaatual", 0, -1, 0, -1, 0, 0);
  EXPECT_NE(base.BancoDados, nullptr);
  EXPECT_TRUE(p.mensagens.empty());
}

TEST_F(Abertura, NenhumaSenhaServeEncerra) {
  CriarBase(Arquivo(), "desconhecida", "9.1");
  EXPECT_THROW(base.BASE_Definir(Arquivo(), ";pwd=senhaatual", 0, -1, 0, -1, 0, 0), FimDoPrograma);
  ASSERT_EQ(p.mensagens.size(), 1u);
  EXPECT_EQ(p.mensagens[0].texto, "A base de dados do Brisvel não se encontra na versão 9!");
  EXPECT_EQ(p.mensagens[0].icone, Icone::Erro);
  EXPECT_TRUE(AbreCom(Arquivo(), "desconhecida"));
}

TEST_F(Abertura, TabelaConfigVaziaNaoRechaveiaEAAberturaFalha) {
  {
    dao::DatabasePtr db = dao::DBEngine().CreateDatabase(Arquivo(), ";pwd=antigaum");
    db->Execute("CREATE TABLE TABELA_CONFIG (MINHA_UN INTEGER, Versao TEXT(10))",
                dao::dbFailOnError);
    db->Close();
  }
  EXPECT_THROW(base.BASE_Definir(Arquivo(), ";pwd=senhaatual", 0, -1, 0, -1, 0, 0), FimDoPrograma);
  ASSERT_EQ(p.mensagens.size(), 1u);
  EXPECT_EQ(p.mensagens[0].texto,
            "A base de dados do Brisvel não se encontra na versão 9! Erro na linha: 310");
  EXPECT_TRUE(AbreCom(Arquivo(), "antigaum"));
}

TEST_F(Abertura, Versao6EntregaAoProgramaDeAtualizacao) {
  CriarBase(Arquivo(), "antigaum", "6.5");
  std::filesystem::create_directories(pasta.Arquivo("Dlls"));
  { std::ofstream(pasta.Arquivo("Dlls/Renovabase6x7.DLL")) << "#!/bin/sh\n"; }
  gBaseDados->MinhaMaquina = "aberto";
  EXPECT_THROW(base.BASE_Definir(Arquivo(), ";pwd=senhaatual", 0, -1, 0, -1, 0, 0), FimDoPrograma);
  ASSERT_EQ(p.programas.size(), 1u);
  EXPECT_EQ(p.programas[0].programa, pasta.Arquivo("Dlls/Renovabase6x7.DLL"));
  EXPECT_EQ(p.programas[0].argumento, pasta.Caminho() + "/");
  EXPECT_TRUE(p.mensagens.empty());
  EXPECT_FALSE(gBaseDados.Existe());
  EXPECT_TRUE(AbreCom(Arquivo(), "antigaum"));
}

TEST_F(Abertura, Versao6SemOProgramaDeAtualizacao) {
  CriarBase(Arquivo(), "antigaum", "6.5");
  EXPECT_THROW(base.BASE_Definir(Arquivo(), ";pwd=senhaatual", 0, -1, 0, -1, 0, 0), FimDoPrograma);
  EXPECT_TRUE(p.programas.empty());
  ASSERT_EQ(p.mensagens.size(), 1u);
  EXPECT_EQ(p.mensagens[0].texto, "Não foi encontrada a DLL de conversão do banco de dados.");
  EXPECT_EQ(p.mensagens[0].icone, Icone::Erro);
}

TEST_F(Abertura, VersaoNaoNumericaEReportadaNoPasso110) {
  CriarBase(Arquivo(), "antigaum", "x.1");
  EXPECT_THROW(base.BASE_Definir(Arquivo(), ";pwd=senhaatual", 0, -1, 0, -1, 0, 0), FimDoPrograma);
  ASSERT_EQ(p.mensagens.size(), 1u);
  EXPECT_NE(p.mensagens[0].texto.find(
                kCRLF + kCRLF +
                "Ocorreu o erro 13. Entre em contato com seu fornecedor, informe o número do erro "
                "para solucionar este problema. Erro na linha: 110" +
                kCRLF + "(Base de dados = " + Arquivo() + ")"),
            std::string::npos)
      << p.mensagens[0].texto;
  EXPECT_TRUE(AbreCom(Arquivo(), "antigaum"));
}

TEST_F(Abertura, ArquivoAbertoExclusivoPorOutroEncerra) {
  CriarBase(Arquivo(), "antigaum", "9.1");
  dao::DatabasePtr outro = dao::DBEngine().OpenDatabase(Arquivo(), -1, 0, ";pwd=antigaum");
  EXPECT_THROW(base.BASE_Definir(Arquivo(), ";pwd=senhaatual", 0, -1, 0, -1, 0, 0), FimDoPrograma);
  ASSERT_EQ(p.mensagens.size(), 1u);
  EXPECT_EQ(p.mensagens[0].texto, "Não foi possível atualizar a versão da base " + Arquivo() +
                                      kCRLF +
                                      "Certifique-se que ninguém esteja utilizando este arquivo!");
  outro->Close();
}

TEST_F(Abertura, Atualizar6x7TomaONomeNaPastaDoPrograma) {
  std::filesystem::create_directories(pasta.Arquivo("Dlls"));
  { std::ofstream(pasta.Arquivo("Dlls/Renovabase6x7.DLL")) << "x"; }
  struct {
    const char* nome;
    std::string base, atual, esperado;
  } casos[] = {
      {"nome simples", "Outra.mdb", "", pasta.Arquivo("Outra.mdb")},
      {"caminho completo", "/dados/Outra.mdb", "", "/dados/Outra.mdb"},
      {"vazio toma gBaseAtual", "  ", "/dados/Atual.mdb", "/dados/Atual.mdb"},
  };
  for (auto& c : casos) {
    gBaseAtual = c.atual;
    p.programas.clear();
    EXPECT_THROW(base.Atualizar_6x7(c.base), FimDoPrograma) << c.nome;
    EXPECT_EQ(c.base, c.esperado) << c.nome << " (variavel do chamador)";
    ASSERT_EQ(p.programas.size(), 1u) << c.nome;
    EXPECT_EQ(p.programas[0].argumento, c.esperado) << c.nome;
  }
}

TEST_F(Abertura, ParametrosDaConexao) {
  const std::string conexao = "ODBC;DRIVER={SQL Server};SERVER=srv01;UID=sa;DATABASE=ERP;PWD=x1";
  struct {
    const char* chave;
    const char* valor;
  } casos[] = {{"SERVER=", "srv01"}, {"UID=", "sa"},  {"DATABASE=", "ERP"},
               {"PWD=", "x1"},       {"server=", ""}, {"DSN=", ""}};
  for (const auto& c : casos)
    EXPECT_EQ(AcessoInterno::Parametro(base, conexao, c.chave), c.valor) << c.chave;
  EXPECT_EQ(AcessoInterno::Parametro(base, "ODBC;SERVER=a;UID=u", "PWD="), "");
  // A password between braces holds ";" and "}}" for "}".
  EXPECT_EQ(AcessoInterno::Parametro(base, "ODBC;UID=u;PWD={a;b}}c};DATABASE=d", "PWD="), "a;b}c");
}

TEST_F(Abertura, VinculoDiferente) {
  CriarBase(Arquivo(), "senhaatual", "9.1");
  base.BancoDados_Senha = ";pwd=senhaatual";
  EXPECT_EQ(AcessoInterno::VinculoDiferente(base, Arquivo(), "  "), 0);
  EXPECT_EQ(AcessoInterno::VinculoDiferente(base, Arquivo(), "ODBC;SERVER=x"), -1);
  EXPECT_EQ(AcessoInterno::VinculoDiferente(base, pasta.Arquivo("nada.mdb"), ""), -1);
  EXPECT_TRUE(AbreCom(Arquivo(), "senhaatual"));
}

TEST_F(Abertura, ConsultasDoCatalogo) {
  CriarBase(Arquivo(), "senhaatual");
  EXPECT_EQ(base.Existe_Tabela("TABELA_PRO"), 0);  // no database yet
  {
    dao::DatabasePtr db = dao::DBEngine().OpenDatabase(Arquivo(), 0, 0, ";pwd=senhaatual");
    db->Execute("CREATE TABLE TABELA_PRO (CODIGO INTEGER, NOME TEXT(50), CEST TEXT(7))",
                dao::dbFailOnError);
    db->Execute("CREATE UNIQUE INDEX PK_PRO ON TABELA_PRO (CODIGO) WITH PRIMARY",
                dao::dbFailOnError);
    db->Execute("CREATE INDEX IX_NOME ON TABELA_PRO (NOME)", dao::dbFailOnError);
    db->Close();
  }
  base.BASE_Definir(Arquivo(), ";pwd=senhaatual", 0, -1, 0, 0, 0, 0);
  struct {
    const char* nome;
    int16_t obtido, esperado;
  } casos[] = {
      {"tabela existe", base.Existe_Tabela("tabela_pro"), -1},
      {"tabela nao existe", base.Existe_Tabela("TABELA_NADA"), 0},
      {"campo existe", base.Existe_Campo("TABELA_PRO", "NOME"), -1},
      {"campo nao existe", base.Existe_Campo("TABELA_PRO", "PRECO"), 0},
      {"campo de tabela ausente", base.Existe_Campo("TABELA_NADA", "NOME"), 0},
      {"indice existe", base.Existe_Indice("TABELA_PRO", "IX_NOME"), -1},
      {"indice nao existe", base.Existe_Indice("TABELA_PRO", "IX_NADA"), 0},
      {"primario exclusivo", base.Existe_Indice_PrimarioExclusivo("TABELA_PRO", "PK_PRO"), -1},
      {"indice comum nao e primario", base.Existe_Indice_PrimarioExclusivo("TABELA_PRO", "IX_NOME"),
       0},
      {"tipo do campo", base.Tipo_Campo_Tabela("TABELA_PRO", "NOME"), dao::dbText},
      {"tipo de campo ausente", base.Tipo_Campo_Tabela("TABELA_PRO", "NADA"), 0},
      {"tamanho do campo", base.Tamanho_Campo("TABELA_PRO", "CEST"), 7},
      {"tamanho de campo ausente", base.Tamanho_Campo("TABELA_NADA", "CEST"), 0},
  };
  for (const auto& c : casos) EXPECT_EQ(c.obtido, c.esperado) << c.nome;
}

}  // namespace
