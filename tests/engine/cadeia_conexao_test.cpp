// Connect strings read by one module: keys in any case, trimmed or between
// braces, values between braces holding ";"; PWD and PASSWORD both passwords,
// hidden in messages and kept sealed in the file; the database password read
// as opaque bytes, so that it keys and opens exactly.
#include "engine/cadeia_conexao.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/dao.h"
#include "engine/local/rota_servidor.h"
#include "tests/support/ajudas.h"
#include "tests/support/pasta_temporaria.h"

namespace {

using namespace dao;

using teste::NumeroDoErro;

TEST(CadeiaConexao, ValorDeCadaChave) {
  struct Caso {
    const char* conexao;
    const char* chave;
    const char* valor;
  } casos[] = {
      {"ODBC;PWD =x", "PWD", "x"},
      {"ODBC;pwd=x", "PWD", "x"},
      {"ODBC;{PWD}=x;UID=u", "pwd", "x"},
      {"ODBC; Password = y ;UID=u", "PASSWORD", "y"},
      {"ODBC;PWD={a;b}}c};UID=u", "PWD", "a;b}c"},
      {"ODBC;PWD={a;b}}c};UID=u", "UID", "u"},
      {"ODBC;DRIVER={FreeTDS};SERVER=h\\inst;DATABASE=erp", "driver", "FreeTDS"},
      {"ODBC;DRIVER={FreeTDS};SERVER=h\\inst;DATABASE=erp", "SERVER", "h\\inst"},
      {"ODBC;DATABASE={PWD=x;UID=y}", "PWD", ""},
      {"ODBC;DATABASE={PWD=x;UID=y}", "DATABASE", "PWD=x;UID=y"},
      {"ODBC;XPWD=1", "PWD", ""},
      {"ODBC;DSN=a", "DSN", "a"},
      {"", "PWD", ""},
  };
  for (const Caso& c : casos)
    EXPECT_EQ(conexao::Valor(c.conexao, c.chave), c.valor) << c.conexao << " / " << c.chave;
}

TEST(CadeiaConexao, SenhaPresenteEEscondida) {
  struct Caso {
    const char* conexao;
    bool temSenha;
    const char* semSenha;
  } casos[] = {
      {"ODBC;PWD =x;UID=u", true, "ODBC;PWD =***;UID=u"},
      {"ODBC;pwd=x", true, "ODBC;pwd=***"},
      {"ODBC;{PWD}=x", true, "ODBC;{PWD}=***"},
      {"ODBC;PWD={a;b};PASSWORD=c", true, "ODBC;PWD=***;PASSWORD=***"},
      {"ODBC;UID=u;PWD=", true, "ODBC;UID=u;PWD=***"},
      {"ODBC;DSN=a;UID=pwd", false, "ODBC;DSN=a;UID=pwd"},
      {"ODBC;XPWD=1", false, "ODBC;XPWD=1"},
      {"ODBC;DATABASE={PWD=x}", false, "ODBC;DATABASE={PWD=x}"},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(conexao::TemSenha(c.conexao), c.temSenha) << c.conexao;
    EXPECT_EQ(conexao::SemSenha(c.conexao), c.semSenha) << c.conexao;
  }
}

// Passwords that a naive reader cuts, trims or unescapes.
const std::string kSenhas[] = {
    "abc;def", "a=b", "{chave}", " com brancos ", "ação, ñ e ü", "x}y{z", std::string(200, 'k'),
};

TEST(CadeiaConexao, SenhaAcrescentadaVoltaExata) {
  EXPECT_EQ(conexao::ComSenha("ODBC;UID=u", "simples"), "ODBC;UID=u;PWD=simples");
  EXPECT_EQ(conexao::ComSenha("ODBC;UID=u;", "a;b"), "ODBC;UID=u;PWD={a;b}");
  for (const std::string& s : kSenhas)
    EXPECT_EQ(conexao::Valor(conexao::ComSenha("ODBC;UID=u", s), "PWD"), s) << s;
  // A brace the string leaves open would swallow the password (found by fuzz/).
  EXPECT_EQ(conexao::ComSenha("ODBC;APP={a;b}}", "s"), "ODBC;APP={a;b}}};PWD=s");
  EXPECT_EQ(conexao::Valor(conexao::ComSenha("ODBC;APP={a;b}}", "s;t"), "PWD"), "s;t");
}

TEST(CadeiaConexao, SenhaDoBancoEOpaca) {
  struct Caso {
    const char* conexao;
    const char* senha;
  } casos[] = {
      {";pwd=abc;def", "abc;def"}, {";PWD= a b ", " a b "}, {";pwd={x}", "{x}"},
      {"MS Access;PWD=p", "p"},    {";pwd=", ""},           {"", ""},
  };
  for (const Caso& c : casos) EXPECT_EQ(conexao::SenhaDoBanco(c.conexao), c.senha) << c.conexao;
}

TEST(CadeiaConexao, SenhaDoArquivoAbreSoComElaMesma) {
  teste::PastaTemporaria pasta;
  int n = 0;
  for (const std::string& s : kSenhas) {
    SCOPED_TRACE("password [" + s + "]");
    std::string caminho = pasta.Arquivo(std::to_string(++n) + ".mdb");
    DBEngine().CreateDatabase(caminho, ";pwd=" + s)->Close();
    EXPECT_NO_THROW(DBEngine().OpenDatabase(caminho, 0, 0, ";pwd=" + s)->Close());
    std::string antes = s.substr(0, s.find_first_of(";=}"));
    for (const std::string& outra :
         {antes, s + ";x", s + " ", std::string(" ") + s, s.substr(1), std::string()}) {
      if (outra == s) continue;
      EXPECT_EQ(NumeroDoErro([&] { DBEngine().OpenDatabase(caminho, 0, 0, ";pwd=" + outra); }),
                3031)
          << "opened with [" << outra << "]";
    }
  }
}

TEST(CadeiaConexao, VinculoGuardaASenhaSoSelada) {
  teste::PastaTemporaria pasta;
  // No server here: the links are only kept, never reached.
  local::RegistrarRotaServidor(nullptr);
  const std::string caminho = pasta.Arquivo("frente.mdb");
  const std::string conexoes[] = {
      "ODBC;DRIVER={FreeTDS};SERVER=h;UID=sa;PWD =Segredo-Um",
      "ODBC;DRIVER={FreeTDS};SERVER=h;UID=sa;pwd=Segredo-Dois",
      "ODBC;DRIVER={FreeTDS};SERVER=h;UID=sa;{PWD}={Segredo;Tres}",
      "ODBC;DRIVER={FreeTDS};SERVER=h;UID=sa;Password=Segredo-Quatro",
  };
  {
    DatabasePtr db = DBEngine().CreateDatabase(caminho, ";pwd=arquivo");
    int n = 0;
    for (const std::string& c : conexoes) {
      TableDefPtr t = db->CreateTableDef("T" + std::to_string(++n), dbAttachSavePWD, "T", c);
      db->TableDefs().Append(t);
      db->CreateQueryDef("Q" + std::to_string(n), "SELECT 1")->SetConnect(c);
    }
    db->Close();
  }
  std::string bytes = teste::Ler(caminho);
  for (const char* segredo : {"Segredo-Um", "Segredo-Dois", "Segredo;Tres", "Segredo-Quatro"})
    EXPECT_EQ(bytes.find(segredo), std::string::npos) << segredo;
  DatabasePtr db = DBEngine().OpenDatabase(caminho, 0, 0, ";pwd=arquivo");
  int n = 0;
  for (const std::string& c : conexoes) {
    ++n;
    EXPECT_EQ(db->TableDefs().Item("T" + std::to_string(n))->Connect(), c);
    EXPECT_EQ(db->QueryDefs().Item("Q" + std::to_string(n))->Connect(), c);
  }
}

}  // namespace

namespace {

// Windows connect strings item by item as FreeTDS takes them; the items the
// table does not name pass as written.
TEST(ConexaoDoWindows, ItensComoOFreeTDSOsToma) {
  struct {
    std::string entrada, saida, servidor, instancia;
  } casos[] = {
      {"DRIVER={SQL Server};SERVER=srv;UID=u", "DRIVER={FreeTDS};SERVER=srv;UID=u", "", ""},
      {"driver={odbc driver 17 for sql server};Server=tcp:10.0.0.5,1500;APP=Caixa;WSID=PDV1",
       "DRIVER={FreeTDS};SERVER=10.0.0.5;APP=Caixa;WSID=PDV1;PORT=1500", "", ""},
      {"DRIVER={SQL Server};SERVER=srv,1500;PORT=1433;UID=u",
       "DRIVER={FreeTDS};SERVER=srv;UID=u;PORT=1500", "", ""},
      {"DRIVER={SQL Server Native Client 11.0};SERVER=loja\\SQLEXPRESS;UID=u",
       "DRIVER={FreeTDS};SERVER=loja;UID=u", "loja", "SQLEXPRESS"},
      {"DRIVER={SQL Server};SERVER=s;Encrypt=yes;TrustServerCertificate=yes;UID=u",
       "DRIVER={FreeTDS};SERVER=s;UID=u;Encryption=require", "", ""},
      {"DRIVER={SQL Server};SERVER=s;Encrypt=Mandatory;TrustServerCertificate=true",
       "DRIVER={FreeTDS};SERVER=s;Encryption=require", "", ""},
      {"DRIVER={ODBC Driver 18 for SQL Server};SERVER=s;TrustServerCertificate=yes",
       "DRIVER={FreeTDS};SERVER=s;Encryption=require", "", ""},
      {"DRIVER={ODBC Driver 18 for SQL Server};SERVER=s;Encrypt=no",
       "DRIVER={FreeTDS};SERVER=s;Encryption=request", "", ""},
      {"DRIVER={SQL Server};SERVER=s;Trusted_Connection=no;UID=u",
       "DRIVER={FreeTDS};SERVER=s;UID=u", "", ""},
      // Not a Windows driver: untouched.
      {"DRIVER={FreeTDS};SERVER=s;TDS_Version=7.3", "DRIVER={FreeTDS};SERVER=s;TDS_Version=7.3", "",
       ""},
  };
  for (const auto& c : casos) {
    const dao::conexao::ParaFreeTDS r = dao::conexao::TraduzirParaFreeTDS(c.entrada);
    EXPECT_EQ(r.recusa, "") << c.entrada;
    EXPECT_EQ(r.conexao, c.saida) << c.entrada;
    EXPECT_EQ(r.servidor, c.servidor) << c.entrada;
    EXPECT_EQ(r.instancia, c.instancia) << c.entrada;
  }
  for (const char* recusada : {
           "DRIVER={SQL Server};SERVER=s;Trusted_Connection=yes",
           "DRIVER={SQL Server};SERVER=s;Integrated Security=SSPI",
           "DRIVER={SQL Server};SERVER=s;Encrypt=strict",
           "DRIVER={SQL Server};SERVER=s;Encrypt=talvez",
       })
    EXPECT_NE(dao::conexao::TraduzirParaFreeTDS(recusada).recusa, "") << recusada;

  // The certificate is checked unless the link says to trust it.
  struct {
    const char* entrada;
    bool verificar;
    const char* ca;
  } certificados[] = {
      {"DRIVER={ODBC Driver 18 for SQL Server};SERVER=s", true, ""},
      {"DRIVER={SQL Server};SERVER=s;Encrypt=yes;CAFile=/etc/ca.pem", true, "/etc/ca.pem"},
      {"DRIVER={SQL Server};SERVER=s;Encrypt=yes;TrustServerCertificate=yes", false, ""},
      {"DRIVER={ODBC Driver 18 for SQL Server};SERVER=s;Encrypt=no", false, ""},
      {"DRIVER={SQL Server};SERVER=s", false, ""},
  };
  for (const auto& c : certificados) {
    const dao::conexao::ParaFreeTDS r = dao::conexao::TraduzirParaFreeTDS(c.entrada);
    EXPECT_EQ(r.verificar, c.verificar) << c.entrada;
    EXPECT_EQ(r.arquivoCA, c.ca) << c.entrada;
    EXPECT_EQ(r.conexao.find("CAFile"), std::string::npos) << r.conexao;
  }
}

}  // namespace

namespace {

// A value between braces stays one value: a server name holding ";PWD="
// cannot add an item of its own.
TEST(ConexaoDoWindows, ValorEntreChavesContinuaUmSoValor) {
  const dao::conexao::ParaFreeTDS r = dao::conexao::TraduzirParaFreeTDS(
      "DRIVER={SQL Server};SERVER={h;PWD=outra,1433};UID=u;PWD=certa");
  EXPECT_EQ(dao::conexao::Valor(r.conexao, "PWD"), "certa") << r.conexao;
  EXPECT_EQ(dao::conexao::Valor(r.conexao, "SERVER"), "h;PWD=outra") << r.conexao;

  // A password between braces that the string ends inside keeps its value:
  // the items the translation adds after it are not taken into it.
  for (const char* aberta : {"DRIVER={SQL Server};SERVER=h,1500;PWD={a;b",
                             "DRIVER={SQL Server};SERVER=h;Encrypt=yes;PWD={a;b}}"}) {
    const dao::conexao::ParaFreeTDS t = dao::conexao::TraduzirParaFreeTDS(aberta);
    EXPECT_EQ(dao::conexao::Valor(t.conexao, "PWD"), dao::conexao::Valor(aberta, "PWD"))
        << t.conexao;
    EXPECT_TRUE(dao::conexao::Valor(t.conexao, "PORT") == "1500" ||
                dao::conexao::Valor(t.conexao, "Encryption") == "require")
        << t.conexao;
  }
}

}  // namespace
