// A SQL Server front-end: the private copy in the profile, and the texts that
// queries and commands send to the server (the T-SQL test server, reached
// through unixODBC and FreeTDS over TDS).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "data/caminho.h"
#include "engine/servidor.h"
#include "tests/data/acesso_interno_dados.h"
#include "tests/data/base_teste.h"
#include "tests/support/base_servidor.h"
#include "tests/support/servidor_tsql.h"
#include "tests/support/tds_servidor.h"

namespace {

const std::string kCRLF = "\r\n";

// Marks a database file with a local table, to tell a reused copy from a new one.
void Marcar(const std::string& caminho) {
  dao::DatabasePtr db = dao::DBEngine().OpenDatabase(caminho, 0, 0, ";pwd=frontsenha");
  db->Execute("CREATE TABLE MARCA (X INTEGER)", dao::dbFailOnError);
  db->Close();
}

class FrenteDeServidor : public teste::BaseTeste {
 protected:
  FrenteDeServidor() {
    teste::BaseServidor b = teste::NovaBaseServidor("dados_", "s3nh@Servidor");
    nomeBase = b.nome;
    servidor = std::move(b.servidor);
    conexao = b.conexao;
    for (const char* sql : {
             "CREATE TABLE TABELA_CONFIG (MINHA_UN INT NULL, Versao NVARCHAR(10) NULL)",
             "INSERT INTO TABELA_CONFIG (MINHA_UN, Versao) VALUES (4, '9.1')",
             "CREATE TABLE TABELA_PRO (CODIGO INT NOT NULL PRIMARY KEY, NOME NVARCHAR(50) NULL, "
             "CEST NVARCHAR(7) NULL)",
             "INSERT INTO TABELA_PRO (CODIGO, NOME, CEST) VALUES (1, 'UM', '0100100')",
             "INSERT INTO TABELA_PRO (CODIGO, NOME, CEST) VALUES (2, 'DOIS', NULL)",
             "INSERT INTO TABELA_PRO (CODIGO, NOME, CEST) VALUES (3, 'O''Brien', '0100100')",
             "INSERT INTO TABELA_PRO (CODIGO, NOME, CEST) VALUES (5, 'O''Brien', '0200200')",
         })
      teste::ExecutarNoServidor(nomeBase, sql);
    teste::CriarFrente(Compartilhado(), "frontsenha", conexao);
  }
  ~FrenteDeServidor() override {
    base.Liberar();
    dao::servidor::FecharConexoes();
    teste::ApagarBaseServidor(nomeBase);
  }

  std::string Compartilhado() const { return pasta.Arquivo("Brisvel.mdb"); }
  std::string Copia() const {
    return Perfil() + "/Temp/converte/" + dados::NomeDaCopiaPrivada(Compartilhado());
  }
  void Abrir(Camada_BaseDados& b) {
    b.BASE_Definir(Compartilhado(), ";pwd=frontsenha", 0, -1, 0, 0, 0, 0);
  }

  int Recebidos(const std::string& lote) {
    const std::vector<std::string> lotes = teste::LotesRecebidos(nomeBase);
    return static_cast<int>(std::count(lotes.begin(), lotes.end(), lote));
  }

  std::unique_ptr<teste::ServidorTDS> servidor;
  std::string nomeBase, conexao;
  Camada_BaseDados base;
};

TEST_F(FrenteDeServidor, PrimeiraAberturaCopiaParaOPerfil) {
  Abrir(base);
  ASSERT_TRUE(p.mensagens.empty()) << p.mensagens[0].texto;
  EXPECT_EQ(base.TipoBancoDados, 1);
  EXPECT_EQ(base.BancoDados_Local, Copia());
  EXPECT_TRUE(std::filesystem::exists(Copia()));
  EXPECT_EQ(AcessoInterno::OriginalLocal(base), Compartilhado());
  EXPECT_EQ(AcessoInterno::CopiaLocal(base), Copia());
  EXPECT_EQ(base.SQL_Servidor, "127.0.0.1");
  EXPECT_EQ(base.SQL_User, "sa");
  EXPECT_EQ(base.SQL_Base, nomeBase);
  EXPECT_EQ(base.SQL_Password, "s3nh@Servidor");
  EXPECT_EQ(base.MinhaUN, 4);
  EXPECT_EQ(base.VersaoBase, "9");
  EXPECT_EQ(base.MinhaMaquina, "99");
}

TEST_F(FrenteDeServidor, PastaDaCopiaPeloPrograma) {
  struct {
    const char* titulo;
    const char* executavel;
    std::string pasta;
  } casos[] = {
      {"Sistema Lumira", "converte", "/Temp/Taquim/"},
      {"x", "tkz", "/Temp/TKZ/"},
      {"x", "Brisvel", "/Temp/"},
      {"x", "converte", "/Temp/converte/"},
  };
  for (const auto& c : casos) {
    p.titulo = c.titulo;
    p.nomeExecutavel = c.executavel;
    Camada_BaseDados b;
    Abrir(b);
    EXPECT_EQ(b.BancoDados_Local, Perfil() + c.pasta + dados::NomeDaCopiaPrivada(Compartilhado()))
        << c.titulo << "/" << c.executavel;
  }
  EXPECT_TRUE(p.mensagens.empty());
}

TEST_F(FrenteDeServidor, CopiaAnteriorSubstituidaSalvoEmUso) {
  struct {
    const char* nome;
    bool trava;
    int16_t naoExcluir;
    bool substituida;
  } casos[] = {
      {"sem trava: copia nova", false, 0, true},
      {"com trava: reaproveitada", true, 0, false},
      {"pedido para nao excluir", false, -1, false},
  };
  for (const auto& c : casos) {
    {
      Camada_BaseDados primeira;
      Abrir(primeira);
    }
    Marcar(Copia());
    const std::string trava = dao::CaminhoTrava(Copia());
    if (c.trava) std::ofstream{trava};
    Camada_BaseDados b;
    b.BASE_Definir(Compartilhado(), ";pwd=frontsenha", 0, -1, 0, 0, c.naoExcluir, 0);
    EXPECT_EQ(b.BancoDados_Local, Copia()) << c.nome;
    EXPECT_EQ(b.Existe_Tabela("MARCA") == 0, c.substituida) << c.nome;
    b.Liberar();
    std::filesystem::remove(trava);
  }
  EXPECT_TRUE(p.mensagens.empty());
}

// The copy's name is the shared file's name marked with its full path: two
// front-ends of one name in two folders get two copies, one front-end reached
// by any spelling of its path gets the same one, and the lock-file name
// follows the copy's.
TEST_F(FrenteDeServidor, CopiaPrivadaPorFrenteCompartilhada) {
  const std::string nome = dados::NomeDaCopiaPrivada(Compartilhado());
  ASSERT_EQ(nome.size(), std::string("Brisvel-0123456789abcdef.mdb").size()) << nome;
  EXPECT_EQ(nome.substr(0, 8), "Brisvel-");
  EXPECT_EQ(nome.substr(nome.size() - 4), ".mdb");
  EXPECT_EQ(nome.substr(8, 16).find_first_not_of("0123456789abcdef"), std::string::npos) << nome;
  EXPECT_NE(dados::NomeDaCopiaPrivada(pasta.Arquivo("outra/Brisvel.mdb")), nome);
  EXPECT_EQ(dados::NomeDaCopiaPrivada(pasta.Arquivo("outra/../Brisvel.mdb")), nome);
  std::filesystem::create_symlink(pasta.Caminho(), pasta.Arquivo("atalho"));
  EXPECT_EQ(dados::NomeDaCopiaPrivada(pasta.Arquivo("atalho/Brisvel.mdb")), nome);
  EXPECT_EQ(dados::NomeDaCopiaPrivada(pasta.Arquivo("sem_extensao")).substr(0, 13),
            "sem_extensao-");

  // A second front-end of the same name, linked to the same server: opened
  // one after the other while the first's copy is in use, each works on its
  // own copy, and the first's copy is left as it was.
  std::string outra = pasta.Arquivo("loja_b/Brisvel.mdb");
  std::filesystem::create_directories(pasta.Arquivo("loja_b"));
  teste::CriarFrente(outra, "frontsenha", conexao);
  Abrir(base);
  Camada_BaseDados b;
  b.BASE_Definir(outra, ";pwd=frontsenha", 0, -1, 0, 0, 0, 0);
  EXPECT_EQ(b.BancoDados_Local, Perfil() + "/Temp/converte/" + dados::NomeDaCopiaPrivada(outra));
  EXPECT_NE(b.BancoDados_Local, base.BancoDados_Local);
  EXPECT_EQ(AcessoInterno::OriginalLocal(b), outra);
  EXPECT_EQ(AcessoInterno::OriginalLocal(base), Compartilhado());
  EXPECT_TRUE(std::filesystem::exists(dao::CaminhoTrava(base.BancoDados_Local)));
  EXPECT_TRUE(std::filesystem::exists(dao::CaminhoTrava(b.BancoDados_Local)));
  EXPECT_TRUE(p.mensagens.empty());
}

TEST_F(FrenteDeServidor, ForcadoAbreACopiaDoPerfilDireto) {
  Abrir(base);
  base.Liberar();
  std::string local = Compartilhado();
  Camada_BaseDados b;
  b.BASE_Definir(local, ";pwd=frontsenha", 0, 0, 0, 0, 0, -1);
  EXPECT_EQ(local, Copia());
  EXPECT_EQ(b.BancoDados_Local, Copia());
  EXPECT_EQ(b.TipoBancoDados, 1);
  EXPECT_TRUE(p.mensagens.empty());
}

TEST_F(FrenteDeServidor, ConsultaSomenteLeituraVaiAoServidorEmoldurada) {
  Abrir(base);
  struct {
    const char* sql;
    std::string enviado;
  } casos[] = {
      {"SELECT NOME FROM TABELA_PRO WHERE CODIGO = 1",
       "SELECT NOME FROM TABELA_PRO WHERE CODIGO = 1"},
      {"tabela_pro", "SELECT * FROM tabela_pro"},
  };
  for (const auto& c : casos) {
    teste::LimparLotes(nomeBase);
    int16_t tempo = 270;
    dao::RecordsetPtr rs = base.CONSULTA_Carregar(c.sql, 0, -1, tempo);
    ASSERT_NE(rs, nullptr) << c.sql;
    EXPECT_EQ(rs->Eof(), 0) << c.sql;
    rs->Close();
    const std::string lote = " SET LANGUAGE 'English' " + kCRLF +
                             "SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED" + kCRLF + c.enviado;
    EXPECT_EQ(Recebidos(lote), 1) << c.sql;
  }
  EXPECT_EQ(base.cConsultaPadrao, "ConsultaPadraoconverte");
  EXPECT_EQ(base.cConsultaExecutar, "ConsultaExecutarconverte");
  dao::QueryDefPtr q = base.BancoDados->QueryDefs().Item("ConsultaPadraoconverte");
  EXPECT_EQ(q->Connect(), base.BancoDados->TableDefs().Item("TABELA_CONFIG")->Connect());
  EXPECT_EQ(q->ReturnsRecords(), -1);
  EXPECT_EQ(q->ODBCTimeout(), 270);
}

// The saved queries are opened by name whatever the executable is called:
// "ConsultaPadraoconverte-lote" is a name, not a subtraction.
TEST_F(FrenteDeServidor, ConsultasSalvasAbertasPeloNomeQualquerQueSejaOExecutavel) {
  for (const char* executavel : {"converte-lote", "meu programa", "a+b", "x'y", "Ação"}) {
    p.nomeExecutavel = executavel;
    Camada_BaseDados b;
    Abrir(b);
    int16_t tempo = 270;
    dao::RecordsetPtr rs =
        b.CONSULTA_Carregar("SELECT NOME FROM TABELA_PRO WHERE CODIGO = 1", 0, -1, tempo);
    ASSERT_NE(rs, nullptr) << executavel;
    EXPECT_EQ((*rs)["NOME"], dao::Valor("UM")) << executavel;
    rs->Close();
    b.COMANDO_Executar("UPDATE TABELA_PRO SET NOME = NOME WHERE CEST = '0100100'", -1, 0, -1, 270);
    EXPECT_EQ(b.RegistrosAfetados, 2) << executavel;
    EXPECT_EQ(b.cConsultaPadrao, std::string("ConsultaPadrao") + executavel);
    b.Liberar();
  }
  EXPECT_TRUE(p.mensagens.empty());
}

// The server goes away under a query or a command that reports its own
// failures: the lost connection is 10054, the message says the server cannot
// be reached, and the program ends.
TEST_F(FrenteDeServidor, ConexaoPerdidaEncerraOPrograma) {
  struct {
    const char* caso;
    std::function<void()> f;
  } casos[] = {
      {"query",
       [&] {
         int16_t tempo = 270;
         base.CONSULTA_Carregar("SELECT NOME FROM TABELA_PRO", 0, 0, tempo);
       }},
      {"command",
       [&] { base.COMANDO_Executar("UPDATE TABELA_PRO SET NOME = NOME", 0, 0, -1, 270); }},
  };
  for (const auto& c : casos) {
    Abrir(base);
    servidor->Falha(teste::FalhaTDS::CairAposLotes, 0);
    p.mensagens.clear();
    EXPECT_THROW(c.f(), plataforma::FimDoPrograma) << c.caso;
    EXPECT_EQ(base.ErroNumero, 10054) << c.caso;
    ASSERT_EQ(p.mensagens.size(), 1u) << c.caso;
    EXPECT_EQ(p.mensagens[0].titulo, "A T E N Ç Ã O") << c.caso;
    const std::string& m = p.mensagens[0].texto;
    EXPECT_EQ(m.rfind("Ocorreu o erro 10054 na base de dados (SQL Server). Unexpected EOF from the "
                      "server" +
                          kCRLF + "Não foi possível se conectar ao SQL Server.",
                      0),
              0u)
        << c.caso << ": " << m;
    EXPECT_NE(m.find(kCRLF + kCRLF + "O programa será encerrado!"), std::string::npos)
        << c.caso << ": " << m;
    servidor->Falha(teste::FalhaTDS::Nenhuma);
    base.Liberar();
  }
}

TEST_F(FrenteDeServidor, EmTransacaoAConsultaTemTresSegundosEOComandoNao) {
  Abrir(base);
  base.EmTransacao = -1;
  int16_t tempo = 270;
  dao::RecordsetPtr rs = base.CONSULTA_Carregar("SELECT NOME FROM TABELA_PRO", 0, -1, tempo);
  rs->Close();
  EXPECT_EQ(tempo, 3);
  EXPECT_EQ(base.BancoDados->QueryDefs().Item(base.cConsultaPadrao)->ODBCTimeout(), 3);
  base.COMANDO_Executar("UPDATE TABELA_PRO SET NOME = NOME WHERE CODIGO = 1", -1, 0, 0, 270);
  EXPECT_EQ(base.BancoDados->QueryDefs().Item(base.cConsultaExecutar)->ODBCTimeout(), 270);
}

TEST_F(FrenteDeServidor, ConsultaEditavelPelosVinculos) {
  Abrir(base);
  int16_t tempo = 270;
  dao::RecordsetPtr rs =
      base.CONSULTA_Carregar("SELECT * FROM TABELA_PRO WHERE CODIGO = 2", 1, -1, tempo);
  ASSERT_NE(rs, nullptr);
  EXPECT_EQ(rs->Type(), dao::dbOpenDynaset);
  EXPECT_EQ((*rs)["NOME"], dao::Valor("DOIS"));
  rs->Close();
}

TEST_F(FrenteDeServidor, ComandoDePassagemDevolveAContagemDoServidor) {
  Abrir(base);
  const std::string update = "UPDATE TABELA_PRO SET CEST = '0300300' WHERE CEST = '0100100'";
  const std::string comIdioma = " SET LANGUAGE 'English' " + kCRLF + " SET NOCOUNT ON " + kCRLF +
                                update + kCRLF + " SELECT @@RowCount AS RegistroAfetados ";
  teste::LimparLotes(nomeBase);
  std::string sql = update;
  base.COMANDO_Executar(sql, -1, 0, -1, 270);
  EXPECT_EQ(sql, comIdioma);
  EXPECT_EQ(base.RegistrosAfetados, 2);
  EXPECT_EQ(Recebidos(comIdioma), 1);
  EXPECT_EQ(base.BancoDados->QueryDefs().Item("ConsultaExecutarconverte")->SQL(), comIdioma);

  std::string semIdioma = "UPDATE TABELA_PRO SET CEST = NULL WHERE CODIGO = 99";
  base.COMANDO_Executar(semIdioma, -1, 0, 0, 270);
  EXPECT_EQ(semIdioma, " SET NOCOUNT ON " + kCRLF +
                           "UPDATE TABELA_PRO SET CEST = NULL WHERE CODIGO = 99" + kCRLF +
                           " SELECT @@RowCount AS RegistroAfetados ");
  EXPECT_EQ(base.RegistrosAfetados, 0);

  // The same variable a second time is framed again.
  base.COMANDO_Executar(semIdioma, -1, 0, 0, 270);
  EXPECT_EQ(semIdioma.rfind(" SET NOCOUNT ON " + kCRLF + " SET NOCOUNT ON " + kCRLF, 0), 0u);
  EXPECT_TRUE(p.mensagens.empty());
}

TEST_F(FrenteDeServidor, ComandoComoAccessPelosVinculos) {
  Abrir(base);
  std::string sql = "UPDATE TABELA_PRO SET CEST = '0400400' WHERE CODIGO IN (1, 2)";
  base.COMANDO_Executar(sql, -1, -1, -1, 270);
  EXPECT_EQ(sql, "UPDATE TABELA_PRO SET CEST = '0400400' WHERE CODIGO IN (1, 2)");
  EXPECT_EQ(base.RegistrosAfetados, 2);
  const auto r =
      teste::ExecutarNoServidor(nomeBase, "SELECT COUNT(*) FROM TABELA_PRO WHERE CEST = '0400400'");
  ASSERT_EQ(r.linhas.size(), 1u);
  EXPECT_EQ(r.linhas[0][0].ComoLong(), 2);
}

TEST_F(FrenteDeServidor, FalhaDoServidorTrazONumeroDoServidor) {
  Abrir(base);
  base.COMANDO_Executar("INSERT INTO TABELA_PRO (CODIGO, NOME) VALUES (1, 'REPETIDO')", 0, 0, -1,
                        270);
  EXPECT_EQ(base.ErroNumero, 2627);
  EXPECT_EQ(base.RegistrosAfetados, 0);
  ASSERT_EQ(p.mensagens.size(), 1u);
  EXPECT_EQ(p.mensagens[0].texto.rfind("Ocorreu o erro 2627 na base de dados (SQL Server). ", 0),
            0u)
      << p.mensagens[0].texto;
}

TEST_F(FrenteDeServidor, TamanhoDoCampoNoServidor) {
  Abrir(*gBaseDados);
  EXPECT_EQ(base.CONSULTA_TamanhoCampo("TABELA_PRO", "NOME"), 50);
  EXPECT_EQ(base.CONSULTA_TamanhoCampo("TABELA_PRO", "NADA"), -1);
  EXPECT_EQ(base.CONSULTA_TamanhoCampo("TABELA_PRO'", "NOME"), -1);
}

TEST_F(FrenteDeServidor, SeekNoServidorPorCondicao) {
  Abrir(base);
  struct {
    const char* campos;
    const char* valores;
    const char* formatos;
    int16_t semRegistro;
    int32_t codigo;
  } casos[] = {
      {"CODIGO|NOME", "5|O'Brien", "0|1", 0, 5},
      {"CODIGO|NOME", "1|O'Brien", "0|1", -1, 0},
      {" CEST ", "Null", "0", 0, 2},
  };
  for (const auto& c : casos) {
    dao::RecordsetPtr rs;
    EXPECT_EQ(base.CONSULTA_Seek(rs, "TABELA_PRO", "", c.campos, c.valores, c.formatos, -1),
              c.semRegistro)
        << c.valores;
    ASSERT_NE(rs, nullptr) << c.valores;
    if (c.semRegistro == 0) {
      EXPECT_EQ((*rs)["CODIGO"].ComoLong(), c.codigo) << c.valores;
    }
    rs->Close();
  }
}

// A driver in front of the test server that answers every batch holding the
// mark "/*limite*/" with the server's size-limit messages.
class ConexaoComLimite : public dao::servidor::Conexao {
 public:
  explicit ConexaoComLimite(std::shared_ptr<dao::servidor::Conexao> real)
      : real_(std::move(real)) {}
  dao::servidor::Resultado Executar(const std::string& lote,
                                    const std::vector<dao::Valor>& parametros,
                                    int32_t tempo) override {
    if (lote.find("/*limite*/") != std::string::npos)
      dao::LevantarErroServidor(
          {{5701, "Changed database context."}, {1105, "Could not allocate space."}});
    return real_->Executar(lote, parametros, tempo);
  }
  std::vector<std::string> Tabelas() override { return real_->Tabelas(); }
  std::vector<dao::servidor::Coluna> Colunas(const std::string& t) override {
    return real_->Colunas(t);
  }
  std::vector<dao::servidor::Indice> Indices(const std::string& t) override {
    return real_->Indices(t);
  }

 private:
  std::shared_ptr<dao::servidor::Conexao> real_;
};

TEST_F(FrenteDeServidor, LimiteDeTamanhoDoBanco) {
  dao::servidor::RegistrarDriver("Converte Limite Teste", [](const std::string& c) {
    std::string real = c;
    real.replace(real.find("Converte Limite Teste"), 21, teste::kDriverTeste);
    return std::make_shared<ConexaoComLimite>(dao::servidor::Conectar(real));
  });
  // The size-limit messages come from a wrapper around the in-process server.
  std::string limitada = teste::ConexaoServidorTeste(nomeBase);
  limitada.replace(limitada.find(teste::kDriverTeste), std::string(teste::kDriverTeste).size(),
                   "Converte Limite Teste");
  std::string arquivo = pasta.Arquivo("Limite.mdb");
  teste::CriarFrente(arquivo, "frontsenha", limitada);
  base.BASE_Definir(arquivo, ";pwd=frontsenha", 0, -1, 0, 0, 0, 0);
  ASSERT_TRUE(p.mensagens.empty()) << p.mensagens[0].texto;
  base.COMANDO_Executar("UPDATE TABELA_PRO SET NOME = 'X' /*limite*/", 0, 0, -1, 270);
  EXPECT_EQ(base.ErroNumero, 5701);
  ASSERT_EQ(p.mensagens.size(), 1u);
  EXPECT_EQ(
      p.mensagens[0].texto,
      "Ocorreu o erro 5701 na base de dados (SQL Server). (Tamanho do banco de dados atingiu o "
      "limite de dados)" +
          kCRLF + kCRLF + "A movimentação não foi efetuada. Você deve refazer a operação." + kCRLF +
          "(Camada_BaseDados.COMANDO_Executar)");
}

}  // namespace
