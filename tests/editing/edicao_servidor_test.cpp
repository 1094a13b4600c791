// INSERT, the code swap and record copying on a SQL Server front-end, through
// the T-SQL test server: the exact batches the server receives.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "camada/camada_basedados.h"
#include "engine/dao.h"
#include "engine/servidor.h"
#include "platform/regional.h"
#include "platform/texto.h"
#include "tests/support/pasta_temporaria.h"
#include "tests/support/roteirizada.h"
#include "tests/support/servidor_tsql.h"
#include "tests/support/tds_servidor.h"

namespace {

using dao::Valor;

// The strings below are built from this one when the program starts, in the order they are
// written, so it has to stay first.
const std::string kCRLF = "\r\n";
const std::string kInicioComando = " SET LANGUAGE 'English' " + kCRLF + " SET NOCOUNT ON " + kCRLF;
// NOCOUNT ON stops the server from reporting row counts by itself, so a command ends by selecting
// the count as a row that can be read back.
const std::string kFimComando = kCRLF + " SELECT @@RowCount AS RegistroAfetados ";
// Queries start differently from commands: they read uncommitted data, and so do not wait for
// other sessions' locks, and no row count is selected at the end.
const std::string kInicioConsulta =
    " SET LANGUAGE 'English' " + kCRLF + "SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED" + kCRLF;

class Servidor : public ::testing::Test {
 protected:
  // The order matters: the tables must exist before the front-end is linked to them, and the TDS
  // server must be up to give the connect string. Each test has a database named after itself,
  // dropped here too, so that tables left by an interrupted run cannot make CREATE TABLE fail.
  Servidor() {
    teste::RegistrarServidorTSQL();
    nomeBase_ =
        std::string("edicao_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    teste::ApagarBaseServidor(nomeBase_);
    // TABELA_OPER, TABELA_NF and TABELA_MOV number their own rows through identity columns;
    // TABELA_PRO has a plain key, so its row 5 can be inserted directly.
    for (const char* sql : {
             "CREATE TABLE TABELA_CONFIG (MINHA_UN INT NULL, Versao NVARCHAR(10) NULL)",
             "INSERT INTO TABELA_CONFIG (MINHA_UN, Versao) VALUES (1, '9.1')",
             "CREATE TABLE TABELA_OPER (CODIGO INT IDENTITY(1,1) NOT NULL PRIMARY KEY, "
             "NOME NVARCHAR(30) NULL)",
             "CREATE TABLE TABELA_NF (CODIGO INT IDENTITY(1,1) NOT NULL PRIMARY KEY, "
             "NUMERO INT NULL, SERIE NVARCHAR(3) NULL)",
             "CREATE TABLE TABELA_MOV (CONTADOR INT IDENTITY(1,1) NOT NULL, CODIGO_CONTADOR INT "
             "NULL, "
             "DATA_INCLUSAO DATETIME NULL, HISTORICO NVARCHAR(30) NULL)",
             "CREATE TABLE TABELA_PRO (CODIGO INT NOT NULL PRIMARY KEY, NOME NVARCHAR(50) NULL, "
             "PRECO MONEY NULL)",
             "INSERT INTO TABELA_PRO (CODIGO, NOME, PRECO) VALUES (5, 'Caneta', 12.5)",
         }) {
      teste::ExecutarNoServidor(nomeBase_, sql);
    }
    const std::string frente = pasta_.Arquivo("Brisvel.mdb");
    teste::OpcoesTDS opcoes;
    opcoes.senha = "s3nh@Servidor";
    opcoes.banco = nomeBase_;
    servidor_ = std::make_unique<teste::ServidorTDS>(opcoes);
    teste::CriarFrente(frente, "frontsenha",
                       servidor_->ConexaoODBC(teste::kDriverFreeTDS, nomeBase_));
    base_.BancoDados = dao::DBEngine().OpenDatabase(frente, 0, 0, ";pwd=frontsenha");
    base_.BancoDados_Local = frente;
    base_.TipoBancoDados = 1;
    base_.MinhaUN = 1;
    base_.MinhaMaquina = "99";
    // A fixed time with hours, minutes and seconds, so a test can see whether a stored date kept
    // or dropped the time of day.
    p_.agora = regional::SerialDeData({2026, 12, 18, 10, 5, 9});
    // Done last, so that the batches sent while the tables and links were made do not show up in
    // what a test compares.
    teste::LimparLotes(nomeBase_);
  }
  // The layer lets go of its database and the connections are closed before the server's database
  // is dropped. servidor_ is a member, destroyed only after this body, so it is still there for
  // all three steps.
  ~Servidor() override {
    base_.Liberar();
    dao::servidor::FecharConexoes();
    teste::ApagarBaseServidor(nomeBase_);
  }

  std::vector<std::string> Lotes() { return teste::LotesRecebidos(nomeBase_); }
  // The time-out that the saved pass-through query `nome` holds.
  int32_t TempoSalvo(const std::string& nome) {
    // The saved query outlives the call that used it, so it still shows the time-out of the last
    // statement sent through it.
    return base_.BancoDados->QueryDefs().Item(nome)->ODBCTimeout();
  }
  dao::servidor::Resultado NoServidor(const std::string& sql) {
    return teste::ExecutarNoServidor(nomeBase_, sql);
  }

  plataforma::RoteiroInstalado p_;
  teste::PastaTemporaria pasta_;
  std::string nomeBase_;
  std::unique_ptr<teste::ServidorTDS> servidor_;
  Camada_BaseDados base_;
};

// Without the frame the server refuses an explicit value for an identity
// column (its error 544 comes first in the engine's error list).
TEST_F(Servidor, MolduraDeIdentidadeParaTabelaOperOuAPedido) {
  // TABELA_OPER is framed whatever the case of its name, even with chaveUnidade 0. TABELA_NF is
  // framed only when chaveUnidade is not zero, and both -1 and 1 count as yes.
  struct {
    const char* tabela;
    const char* campo;
    int16_t chaveUnidade;
    bool moldura;
  } casos[] = {
      {"TABELA_OPER", "NOME", 0, true}, {"tabela_oper", "NOME", 0, true},
      {"TABELA_NF", "SERIE", -1, true}, {"TABELA_NF", "SERIE", 1, true},
      {"TABELA_NF", "SERIE", 0, false},
  };
  int codigo = 40;
  for (const auto& c : casos) {
    const std::string tabela = c.tabela;
    const std::string caso = tabela + " / " + std::to_string(c.chaveUnidade);
    // The codes run from 41 to 45, a new one for each case. The first two cases write to the same
    // table under two spellings, and a repeated code would break its primary key.
    const std::string valor = std::to_string(++codigo);
    base_.EDITAR_CampoValor("CODIGO", Valor(codigo), 1);
    base_.EDITAR_CampoValor(c.campo, Valor("x"), 0);
    // The two spaces before 'x' are right: one comes from the ", " separator and one from the text
    // literal, which carries a blank on each side.
    std::string insert =
        "INSERT INTO " + tabela + " (CODIGO, " + c.campo + ") VALUES (" + valor + ",  'x' )";
    if (c.moldura) {
      insert = "SET IDENTITY_INSERT " + tabela + " ON" + kCRLF + insert + kCRLF +
               "SET IDENTITY_INSERT " + tabela + " OFF";
    }
    teste::LimparLotes(nomeBase_);
    try {
      base_.EDITAR_Executar_INSERT(tabela, -1, 0, c.chaveUnidade);
      EXPECT_TRUE(c.moldura) << caso << ": the server took an explicit identity value unframed";
    } catch (const plataforma::Erro& e) {
      EXPECT_FALSE(c.moldura) << caso << ": " << e.Descricao;
      EXPECT_EQ(e.Numero, dao::kErroODBC) << caso;
      ASSERT_FALSE(dao::DBEngine().Errors().empty()) << caso;
      EXPECT_EQ(dao::DBEngine().Errors()[0].Number, 544) << caso;
      // Emptied by hand on the refused path, so the check for an empty list further down tests the
      // INSERT's own clearing only in the framed cases.
      base_.EDITAR_Limpar();
    }
    // The refused INSERT is compared as well: the server records a batch it receives even when
    // running it fails.
    EXPECT_EQ(Lotes(), std::vector<std::string>{kInicioComando + insert + kFimComando}) << caso;
    const auto r = NoServidor("SELECT COUNT(*) FROM " + tabela + " WHERE CODIGO = " + valor);
    ASSERT_EQ(r.linhas.size(), 1u) << caso;
    EXPECT_EQ(r.linhas[0][0].ComoLong(), c.moldura ? 1 : 0) << caso;
    EXPECT_TRUE(base_.EditarCampoValor.empty()) << caso;
  }
  EXPECT_TRUE(p_.mensagens.empty());
}

// The INSERT text goes out as built, with no check of the list beforehand, and the refusal comes
// back as an exception. The type 9 pair adds its column name but an empty value, and no comma is
// left before 'A', so two columns face one value.
TEST_F(Servidor, TextoDoInsertComListaVaziaOuTipoSemValor) {
  struct {
    const char* caso;
    bool tipo9Primeiro;
    const char* insert;
  } casos[] = {
      {"lista vazia", false, "INSERT INTO TABELA_NF () VALUES ()"},
      {"tipo 9 primeiro", true, "INSERT INTO TABELA_NF (NUMERO, SERIE) VALUES ( 'A' )"},
  };
  for (const auto& c : casos) {
    // A failed INSERT may leave its pairs behind, so each case starts from an empty list.
    base_.EDITAR_Limpar();
    if (c.tipo9Primeiro) {
      base_.EDITAR_CampoValor("NUMERO", Valor(3), 9);
      base_.EDITAR_CampoValor("SERIE", Valor("A"), 0);
    }
    teste::LimparLotes(nomeBase_);
    EXPECT_THROW(base_.EDITAR_Executar_INSERT("TABELA_NF", -1, 0, 0), plataforma::Erro) << c.caso;
    EXPECT_EQ(Lotes(), std::vector<std::string>{kInicioComando + c.insert + kFimComando}) << c.caso;
  }
}

// No row carries the temporary code, so the swap repeats the same lookup ten times and then gives
// up: no UPDATE, no message, and CodigoMovTemp still holds the temporary code.
TEST_F(Servidor, TrocaSemRegistroConsultaDezVezesEmSilencio) {
  p_.relogioFalso = true;
  p_.passoDoEvents = 0.5;
  // The code is returned and also kept in CodigoMovTemp, which is how Editar_Trocar_CodigoMov,
  // called without arguments, knows which record to look for.
  const std::string temporario = base_.Editar_Buscar_CodigoMov();
  base_.Editar_Trocar_CodigoMov();
  const std::string consulta =
      kInicioConsulta + "SELECT CONTADOR FROM TABELA_MOV WHERE CODIGO_CONTADOR = " + temporario;
  EXPECT_EQ(Lotes(), std::vector<std::string>(10, consulta));
  EXPECT_EQ(TempoSalvo(base_.cConsultaPadrao), 270);
  // One DoEvents for each of the ten lookups.
  EXPECT_EQ(p_.doEvents, 10);
  EXPECT_EQ(base_.CodigoMovTemp, temporario);
  EXPECT_TRUE(p_.mensagens.empty());
}

// The counter comes from the identity column; the lookup goes as a read-only
// pass-through query and the closing UPDATE as a pass-through command with a
// 3-second time-out.
TEST_F(Servidor, TrocaComContadorDaColunaDeIdentidade) {
  // This older row takes identity value 1, so the row inserted by the test gets 2 and its final
  // code is 100000000 + 2 = 100000002.
  NoServidor("INSERT INTO TABELA_MOV (CODIGO_CONTADOR, HISTORICO) VALUES (100000001, 'antigo')");
  const std::string temporario = base_.Editar_Buscar_CodigoMov();
  base_.EDITAR_CampoValor("CODIGO_CONTADOR", Valor(temporario), 1);
  base_.EDITAR_CampoValor("HISTORICO", Valor("novo"), 0);
  // The swap is part of this call: the INSERT into TABELA_MOV is followed by the lookup and the
  // UPDATE without the test calling Editar_Trocar_CodigoMov.
  base_.EDITAR_Executar_INSERT("TABELA_MOV", -1, 0, 0);

  EXPECT_EQ(base_.CodigoMovTemp, "100000002");
  const auto r =
      NoServidor("SELECT CODIGO_CONTADOR, DATA_INCLUSAO FROM TABELA_MOV WHERE HISTORICO = 'novo'");
  ASSERT_EQ(r.linhas.size(), 1u);
  EXPECT_EQ(r.linhas[0][0].ComoLong(), 100000002);
  // Only the day is stored: floor takes the 10:05:09 off the scripted time, leaving 18/12/2026 at
  // midnight.
  EXPECT_EQ(r.linhas[0][1].ComoDuplo(), std::floor(*p_.agora));

  const std::string data =
      base_.Con_DataHora(regional::TextoData(std::floor(*p_.agora)), 0, -1, -1, 0);
  // The whole exchange in order. The row goes in under the temporary code, which is then the only
  // key for finding its counter, and the UPDATE replaces that code last.
  const std::vector<std::string> esperados = {
      kInicioComando + "INSERT INTO TABELA_MOV (CODIGO_CONTADOR, HISTORICO) VALUES (" + temporario +
          ",  'novo' )" + kFimComando,
      kInicioConsulta + "SELECT CONTADOR FROM TABELA_MOV WHERE CODIGO_CONTADOR = " + temporario,
      kInicioComando + "UPDATE TABELA_MOV SET CODIGO_CONTADOR = 100000002, DATA_INCLUSAO = " +
          data + " WHERE CODIGO_CONTADOR = " + temporario + kFimComando,
  };
  EXPECT_EQ(Lotes(), esperados);
  EXPECT_EQ(TempoSalvo(base_.cConsultaExecutar), 3);
  EXPECT_TRUE(p_.mensagens.empty());
}

TEST_F(Servidor, CopiaDeConsultaDePassagem) {
  dao::RecordsetPtr rs =
      base_.CONSULTA_Carregar("SELECT * FROM TABELA_PRO WHERE CODIGO = 5", 0, -1, 270);
  ASSERT_TRUE(rs);
  // The recordset bears the name of the saved pass-through query, which shows that the SELECT went
  // to the server as written and not through the linked table.
  EXPECT_EQ(rs->Name(), base_.cConsultaPadrao);
  // The names to leave out are given between commas, as in ",PRECO,". The other columns become
  // pairs in the order of the table, and -1 reports success.
  ASSERT_EQ(base_.EDITAR_CopiarRegistros(rs, ",PRECO,", "", ""), -1);
  rs->Close();
  ASSERT_EQ(base_.EditarCampoValor.size(), 2u);
  EXPECT_EQ(base_.EditarCampoValor[0].comCampo, "CODIGO");
  // No type is passed when copying, so the literal follows the column: the INT value stays bare
  // and the NVARCHAR one below is quoted.
  EXPECT_EQ(base_.EditarCampoValor[0].comValor, "5");
  EXPECT_EQ(base_.EditarCampoValor[1].comCampo, "NOME");
  EXPECT_EQ(base_.EditarCampoValor[1].comValor, " 'Caneta' ");
}

}  // namespace
