// Connect strings as the links of a front-end made on Windows hold them,
// reaching the T-SQL test server through unixODBC and FreeTDS over TDS: the
// Windows driver names, SERVER=host,port, a named instance found through the
// SQL Server Browser, the application and machine names passed on, and what
// cannot be honoured from Linux refused with a message saying why.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/cadeia_conexao.h"
#include "engine/dao.h"
#include "engine/odbc/conexao_odbc.h"
#include "engine/odbc/instancia.h"
#include "engine/servidor.h"
#include "platform/erro.h"
#include "tests/support/ajudas.h"
#include "tests/support/pasta_temporaria.h"
#include "tests/support/servidor_tsql.h"
#include "tests/support/tds_servidor.h"

namespace {

constexpr const char* kBase = "conexao_windows";

class ConexaoWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    // The driver registered as its package registers it, in a folder of
    // this test only.
    teste::Escrever(pasta_.Arquivo("odbcinst.ini"),
                    std::string("[FreeTDS]\nDriver=") + teste::kDriverFreeTDS + "\n");
    teste::Escrever(pasta_.Arquivo("odbc.ini"), "");
    const char* antes = std::getenv("ODBCSYSINI");
    if (antes) sysiniAntes_ = antes;
    setenv("ODBCSYSINI", pasta_.Caminho().c_str(), 1);
    teste::ApagarBaseServidor(kBase);
    teste::OpcoesTDS o;
    o.senha = "S3nh@";
    o.banco = kBase;
    o.instancia = "LOJA1";
    servidor_ = std::make_unique<teste::ServidorTDS>(o);
  }
  void TearDown() override {
    dao::servidor::FecharConexoes();
    servidor_.reset();
    teste::ApagarBaseServidor(kBase);
    if (sysiniAntes_.empty())
      unsetenv("ODBCSYSINI");
    else
      setenv("ODBCSYSINI", sysiniAntes_.c_str(), 1);
  }

  // The server's answer to `sql` as "a|b", or the engine's error list.
  std::string Rodar(const std::string& conexao, const std::string& sql) {
    try {
      dao::servidor::Resultado r = dao::servidor::Conectar(conexao)->Executar(sql, {}, 10);
      std::string s;
      for (const auto& linha : r.linhas)
        for (size_t i = 0; i < linha.size(); ++i) s += (i ? "|" : "") + linha[i].ComoTexto();
      return s;
    } catch (const plataforma::Erro&) {
      std::string s;
      for (const dao::ErroDoMotor& e : dao::DBEngine().Errors())
        s += "erro " + std::to_string(e.Number) + ": " + e.Description + "\n";
      return s;
    }
  }

  std::string Login() const { return ";DATABASE=" + std::string(kBase) + ";UID=sa;PWD=S3nh@"; }
  std::string Porta() const { return std::to_string(servidor_->Porta()); }

  teste::PastaTemporaria pasta_;
  std::string sysiniAntes_;
  std::unique_ptr<teste::ServidorTDS> servidor_;
};

TEST_F(ConexaoWindows, DriversDoWindowsEServidorComPortaOuInstancia) {
  const std::string h = servidor_->Endereco();
  struct {
    std::string conexao;
  } casos[] = {
      {"ODBC;DRIVER={SQL Server};SERVER=" + h + "\\LOJA1" + Login()},
      {"ODBC;DRIVER={SQL Server Native Client 11.0};SERVER=" + h + "\\loja1" + Login()},
      {"ODBC;Driver={ODBC Driver 17 for SQL Server};Server=tcp:" + h + "," + Porta() + Login()},
      {"ODBC;DRIVER={ODBC Driver 18 for SQL Server};SERVER=" + h + "," + Porta() + Login() +
       ";Encrypt=no"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(Rodar(c.conexao, "SELECT DB_NAME()"), kBase) << c.conexao;
    dao::servidor::FecharConexoes();
  }
}

TEST_F(ConexaoWindows, AplicativoEEstacaoChegamAoServidor) {
  const std::string c = "ODBC;DRIVER={SQL Server};SERVER=" + servidor_->Endereco() + "," + Porta() +
                        Login() + ";APP=Converte Loja 2;WSID=CAIXA01";
  EXPECT_EQ(Rodar(c, "SELECT APP_NAME(), HOST_NAME()"), "Converte Loja 2|CAIXA01");
}

TEST_F(ConexaoWindows, OQueNaoSeCumpreNoLinuxERecusadoComOMotivo) {
  const std::string h = servidor_->Endereco();
  const std::string base = "ODBC;DRIVER={SQL Server};SERVER=" + h + "," + Porta() + Login();
  struct {
    std::string conexao, erro;
  } casos[] = {
      {base + ";Trusted_Connection=yes",
       "erro 0: Trusted_Connection=yes: o login do Windows (autenticação integrada) não pode ser "
       "usado a partir do Linux; use UID= e PWD= de um login do SQL Server\n"},
      {base + ";Encrypt=strict",
       "erro 0: Encrypt=strict: a criptografia do TDS 8 não é suportada pelo driver FreeTDS deste "
       "sistema; use Encrypt=yes\n"},
  };
  for (const auto& c : casos) {
    const std::string r = Rodar(c.conexao, "SELECT 1");
    EXPECT_EQ(r.substr(0, c.erro.size()), c.erro) << c.conexao;
    // Never the connect string, which holds the password.
    EXPECT_EQ(r.find("S3nh@"), std::string::npos);
  }
}

// Encryption from a Windows link, over TLS to the test server: the
// certificate checked against the link's CAFile= and its host name, unless
// TrustServerCertificate=yes; a server that forces encryption reached by a
// link that asks for it.
TEST_F(ConexaoWindows, CifraComCertificadoConferido) {
  const teste::Certificado meu = teste::CertificadoDeTeste(pasta_.Caminho(), "localhost");
  const teste::Certificado outro = teste::CertificadoDeTeste(pasta_.Caminho(), "outro");
  for (const bool forcar : {false, true}) {
    SCOPED_TRACE(forcar ? "server forces encryption" : "server offers encryption");
    teste::OpcoesTDS o;
    o.senha = "S3nh@";
    o.banco = kBase;
    o.certificado = meu.certificado;
    o.chave = meu.chave;
    o.forcarCifra = forcar;
    teste::ServidorTDS tls(o);
    const std::string porta = std::to_string(tls.Porta());
    const std::string d18 = "ODBC;DRIVER={ODBC Driver 18 for SQL Server};SERVER=";
    struct {
      std::string conexao;
      bool liga;
    } casos[] = {
        {d18 + "localhost," + porta + Login() + ";CAFile=" + meu.certificado, true},
        // The certificate names "localhost", not the address.
        {d18 + "127.0.0.1," + porta + Login() + ";CAFile=" + meu.certificado, false},
        {d18 + "127.0.0.1," + porta + Login() + ";CAFile=" + meu.certificado +
             ";TrustServerCertificate=yes",
         true},
        // A certificate of an authority the link does not trust.
        {d18 + "localhost," + porta + Login() + ";CAFile=" + outro.certificado, false},
        {"ODBC;DRIVER={SQL Server};SERVER=127.0.0.1," + porta + Login() +
             ";Encrypt=yes;TrustServerCertificate=yes",
         true},
    };
    int cifrados = 0;
    for (const auto& c : casos) {
      const std::string r = Rodar(c.conexao, "SELECT DB_NAME()");
      EXPECT_EQ(r == kBase, c.liga) << c.conexao << "\n" << r;
      if (c.liga) ++cifrados;
      EXPECT_EQ(tls.LoginsCifrados(), cifrados) << c.conexao;
      dao::servidor::FecharConexoes();
    }
  }
}

// A named instance that nobody answers for: a message naming it, within the
// login time-out instead of FreeTDS's own long wait and bare 10054.
TEST_F(ConexaoWindows, InstanciaQueNinguemAtendeENomeada) {
  const auto inicio = std::chrono::steady_clock::now();
  const std::string r = Rodar("ODBC;DRIVER={SQL Server};SERVER=" + servidor_->Endereco() +
                                  "\\OUTRA" + Login() + ";LoginTimeout=2",
                              "SELECT 1");
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(8));
  EXPECT_EQ(r.substr(0, std::string("erro 10054: A instância 'OUTRA' do SQL Server em '").size() +
                            servidor_->Endereco().size()),
            "erro 10054: A instância 'OUTRA' do SQL Server em '" + servidor_->Endereco())
      << r;
  EXPECT_NE(r.find("SERVER=" + servidor_->Endereco() + ",porta"), std::string::npos) << r;
}

// A link by DSN= as Windows front-ends hold them, its data source of FreeTDS
// written without a character set: the text reaches the server as the
// letters it is. A data source that names its own is left as it is.
TEST_F(ConexaoWindows, FonteDeDadosDoFreeTDSRecebeUTF8) {
  const std::string fonte = "Driver=FreeTDS\nServer=" + servidor_->Endereco() + "\nPort=" + Porta();
  teste::Escrever(pasta_.Arquivo("odbc.ini"), "[ERP]\n" + fonte + "\n\n[LATIN]\n" + fonte +
                                                  "\nClientCharset=ISO-8859-1\nTDS_Version=7.3\n");
  EXPECT_EQ(dao::servidor::TextoDeConexao("DSN=ERP;UID=sa"),
            "DSN=ERP;UID=sa;ClientCharset=UTF-8;TDS_Version=7.4");
  EXPECT_EQ(dao::servidor::TextoDeConexao("DSN=LATIN;UID=sa"), "DSN=LATIN;UID=sa");
  EXPECT_EQ(dao::servidor::TextoDeConexao("DSN=OUTRA;UID=sa"), "DSN=OUTRA;UID=sa");
  EXPECT_EQ(Rodar("ODBC;DSN=ERP" + Login(), "SELECT LEN(N'Ação'), N'Ação'"), "4|Ação");
}

TEST(RespostaDoNavegador, PortaDaInstanciaPedida) {
  const std::string duas =
      "ServerName;H;InstanceName;A;IsClustered;No;Version;16.0;tcp;1500;;"
      "ServerName;H;InstanceName;LOJA;IsClustered;No;Version;16.0;np;\\\\H\\pipe;tcp;49172;;";
  EXPECT_EQ(dao::servidor::PortaDaResposta(duas, "loja"), 49172);
  EXPECT_EQ(dao::servidor::PortaDaResposta(duas, "A"), 1500);
  EXPECT_EQ(dao::servidor::PortaDaResposta(duas, "B"), std::nullopt);
  EXPECT_EQ(dao::servidor::PortaDaResposta("ServerName;H;InstanceName;A;np;x;;", "A"),
            std::nullopt);
  EXPECT_EQ(dao::servidor::PortaDaResposta("InstanceName;A;tcp;99999;;", "A"), std::nullopt);
}

}  // namespace
