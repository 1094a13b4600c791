// Queries and commands on an Access database file.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/data/base_teste.h"

namespace {

// Runs the query and command methods of Camada_BaseDados against a real Access file that the
// fixture builds for each test. The fixture fills the table through a DAO connection of its own,
// closes it, and then opens the file through base, which the tests share with the scripted message
// list in p. Many calls take a flag that decides whether a failure is handled inside, with a
// message and a stored error, or thrown to the caller, and both ways are checked here.
const std::string kCRLF = "\r\n";

class ConsultasAccess : public teste::BaseTeste {
 protected:
  // Leaves four rows and two indexes: IX_CODIGO is unique, while IX_CEST has a repeated value, a
  // null and the text NULL. The seek and count tests depend on exactly these rows.
  ConsultasAccess() {
    CriarBase(Arquivo(), "senhaatual", "9.1");
    dao::DatabasePtr db = dao::DBEngine().OpenDatabase(Arquivo(), 0, 0, ";pwd=senhaatual");
    db->Execute("CREATE TABLE TABELA_PRO (CODIGO INTEGER, NOME TEXT(50), CEST TEXT(7))",
                dao::dbFailOnError);
    db->Execute("CREATE UNIQUE INDEX IX_CODIGO ON TABELA_PRO (CODIGO)", dao::dbFailOnError);
    db->Execute("CREATE INDEX IX_CEST ON TABELA_PRO (CEST)", dao::dbFailOnError);
    db->Execute("INSERT INTO TABELA_PRO VALUES (1, 'UM', '0100100')", dao::dbFailOnError);
    db->Execute("INSERT INTO TABELA_PRO VALUES (2, 'DOIS', NULL)", dao::dbFailOnError);
    db->Execute("INSERT INTO TABELA_PRO VALUES (3, 'TRES', '0100100')", dao::dbFailOnError);
    // This row holds the four-letter text, unlike row 2 which holds a real null, so a seek that
    // confuses them lands on the wrong CODIGO.
    db->Execute("INSERT INTO TABELA_PRO VALUES (4, 'QUATRO', 'NULL')", dao::dbFailOnError);
    // The setup connection is closed before base opens the same file.
    db->Close();
    base.BASE_Definir(Arquivo(), ";pwd=senhaatual", 0, -1, 0, 0, 0, 0);
  }
  std::string Arquivo() const { return pasta.Arquivo("Brisvel.mdb"); }
  Camada_BaseDados base;
};

TEST_F(ConsultasAccess, TipoDoRecordsetPeloPedidoDeEdicao) {
  // Only -1 asks for editing; 1 still gives a snapshot. With -1, a bare table name opens the table
  // itself and a SELECT opens a dynaset.
  struct {
    const char* nome;
    const char* sql;
    int16_t edit;
    int32_t tipo;
  } casos[] = {
      {"nome de tabela editavel", "TABELA_PRO", -1, dao::dbOpenTable},
      {"nome de tabela somente leitura", "tabela_pro", 0, dao::dbOpenSnapshot},
      {"edit 1 ainda e somente leitura", "SELECT * FROM TABELA_PRO", 1, dao::dbOpenSnapshot},
      {"SELECT editavel", "SELECT * FROM TABELA_PRO", -1, dao::dbOpenDynaset},
  };
  for (const auto& c : casos) {
    int16_t tempo = 270;
    dao::RecordsetPtr rs = base.CONSULTA_Carregar(c.sql, c.edit, -1, tempo);
    ASSERT_NE(rs, nullptr) << c.nome;
    EXPECT_EQ(rs->Type(), c.tipo) << c.nome;
    // The time limit is passed by reference, so this shows that the call leaves it alone outside a
    // transaction.
    EXPECT_EQ(tempo, 270) << c.nome;
    rs->Close();
  }
}

TEST_F(ConsultasAccess, EmTransacaoOTempoLimiteViraTres) {
  base.EmTransacao = -1;
  int16_t tempo = 270;
  dao::RecordsetPtr rs = base.CONSULTA_Carregar("SELECT * FROM TABELA_PRO", 0, -1, tempo);
  // The caller's own variable is changed from 270 to 3.
  EXPECT_EQ(tempo, 3);
  rs->Close();
}

TEST_F(ConsultasAccess, FalhaTratadaOuPassada) {
  int16_t tempo = 270;
  // With 0 as the third argument the failure is handled inside: the result is null, the error
  // number stays in base and one message is shown.
  EXPECT_EQ(base.CONSULTA_Carregar("SELECT * FROM TABELA_NADA", 0, 0, tempo), nullptr);
  EXPECT_NE(base.ErroNumero, 0);
  ASSERT_EQ(p.mensagens.size(), 1u);
  const std::string& texto = p.mensagens[0].texto;
  EXPECT_NE(
      texto.find(kCRLF + kCRLF + "A movimentação não foi efetuada. Você deve refazer a operação." +
                 kCRLF + "(Camada_BaseDados.CONSULTA_Carregar)"),
      std::string::npos)
      << texto;
  // The SQL text is kept out of the message shown to the user.
  EXPECT_EQ(texto.find("SQL ="), std::string::npos) << texto;

  // Emptied so that the last check counts only messages from the throwing call.
  p.mensagens.clear();
  EXPECT_THROW(base.CONSULTA_Carregar("SELECT * FROM TABELA_NADA", 0, -1, tempo), plataforma::Erro);
  // The number left by the first failure is gone: a failure passed to the caller is carried by the
  // exception and not kept in base.
  EXPECT_EQ(base.ErroNumero, 0);
  EXPECT_TRUE(p.mensagens.empty());
}

TEST_F(ConsultasAccess, SemBaseNadaAcontece) {
  Camada_BaseDados vazio;
  // Marker values, so that any reset or write by the three calls below would show. Without an open
  // database they must return before touching the error state or the count.
  vazio.ErroNumero = 77;
  vazio.ErroDescricao = "anterior";
  vazio.RegistrosAfetados = 5;
  int16_t tempo = 270;
  dao::RecordsetPtr rs;
  EXPECT_EQ(vazio.CONSULTA_Carregar("TABELA_PRO", 0, 0, tempo), nullptr);
  EXPECT_EQ(vazio.CONSULTA_Seek(rs, "TABELA_PRO", "IX_CODIGO", "CODIGO", "1", "0", 0), 0);
  vazio.COMANDO_Executar("UPDATE TABELA_PRO SET NOME = 'X'", 0, 0, 0, 270);
  EXPECT_EQ(vazio.ErroNumero, 77);
  EXPECT_EQ(vazio.ErroDescricao, "anterior");
  EXPECT_EQ(vazio.RegistrosAfetados, 5);
  EXPECT_TRUE(p.mensagens.empty());
}

TEST_F(ConsultasAccess, SeekPeloIndice) {
  int16_t tempo = 270;
  // DAO can seek only on a table-type recordset, hence the bare table name together with the edit
  // flag -1.
  dao::RecordsetPtr rs = base.CONSULTA_Carregar("TABELA_PRO", -1, -1, tempo);
  ASSERT_NE(rs, nullptr);
  // The result is the NoMatch flag, so 0 means found and -1 means not found.
  EXPECT_EQ(base.CONSULTA_Seek(rs, "", "IX_CODIGO", "", "2", "", -1), 0);
  EXPECT_EQ((*rs)["NOME"], dao::Valor("DOIS"));
  EXPECT_EQ(base.CONSULTA_Seek(rs, "", "IX_CODIGO", "", "99", "", -1), -1);
  // Six values seek nothing: the earlier NoMatch stands.
  EXPECT_EQ(base.CONSULTA_Seek(rs, "", "IX_CODIGO", "", "1|2|3|4|5|6", "", -1), -1);
  // A successful seek turns the flag to 0, so the next call proves that six values keep whichever
  // result came before, not a fixed -1.
  EXPECT_EQ(base.CONSULTA_Seek(rs, "", "IX_CODIGO", "", "3", "", -1), 0);
  EXPECT_EQ(base.CONSULTA_Seek(rs, "", "IX_CODIGO", "", "1|2|3|4|5|6", "", -1), 0);
  // NULL in any mix of cases seeks a null key, never the text "NULL".
  EXPECT_EQ(base.CONSULTA_Seek(rs, "", "IX_CEST", "", "nUlL", "", -1), 0);
  // Row 2 has the null CEST; row 4 would mean that the text had been sought.
  EXPECT_EQ((*rs)["CODIGO"].ComoLong(), 2);
  rs->Close();
}

TEST_F(ConsultasAccess, RefreshCompletaAContagem) {
  int16_t tempo = 270;
  dao::RecordsetPtr rs =
      base.CONSULTA_Carregar("SELECT * FROM TABELA_PRO ORDER BY CODIGO", 0, -1, tempo);
  // DAO may count only the records visited so far, so the number before the refresh is compared
  // with itself and not with 4.
  const int32_t antes = rs->RecordCount();
  base.CONSULTA_Refresh(rs, 0, -1);  // asks only for SQL Server
  EXPECT_EQ(rs->RecordCount(), antes);
  base.CONSULTA_Refresh(rs, -1, 0);
  EXPECT_EQ(rs->RecordCount(), 4);
  // Completing the count must not leave the caller on the last row; the ORDER BY makes CODIGO 1
  // the first.
  EXPECT_EQ((*rs)["CODIGO"].ComoLong(), 1);
  rs->Close();
}

TEST_F(ConsultasAccess, LimparRemoveTodasAsConsultasDePassagemDoPrograma) {
  // Three of the five must go: those that end in converte and have a connect string.
  // ConsultaPadraooutro has another ending and Localconverte has no connect string, so both stay.
  const char* nomes[] = {"ConsultaExecutarconverte", "ConsultaPadraoconverte", "Outraconverte",
                         "ConsultaPadraooutro", "Localconverte"};
  for (const char* nome : nomes) {
    dao::QueryDefPtr q = base.BancoDados->CreateQueryDef(nome, "SELECT 1");
    // A connect string is what turns a stored query into a pass-through query.
    if (std::string(nome) != "Localconverte") q->SetConnect("ODBC;DRIVER={x};SERVER=y");
  }
  base.CONSULTA_Limpar();
  std::vector<std::string> restantes;
  for (int32_t i = 0; i < base.BancoDados->QueryDefs().Count(); ++i)
    restantes.push_back(base.BancoDados->QueryDefs().Item(i)->Name());
  // Sorted so that the check does not depend on the order of the collection.
  std::sort(restantes.begin(), restantes.end());
  EXPECT_EQ(restantes, (std::vector<std::string>{"ConsultaPadraooutro", "Localconverte"}));
}

TEST_F(ConsultasAccess, TamanhoDoCampoPeloObjetoGlobal) {
  // The method is called on base but looks the field up through the global object, which therefore
  // has to be opened on the file first.
  gBaseDados->BASE_Definir(Arquivo(), ";pwd=senhaatual", 0, -1, 0, 0, 0, 0);
  EXPECT_EQ(base.CONSULTA_TamanhoCampo("TABELA_PRO", "NOME"), 50);
  // A field that does not exist gives -1 instead of an error.
  EXPECT_EQ(base.CONSULTA_TamanhoCampo("TABELA_PRO", "NADA"), -1);
}

const std::string kDuplicado =
    "As alterações solicitadas para a tabela não tiveram êxito porque criariam valores "
    "duplicados no índice, chave primária ou relação.";

TEST_F(ConsultasAccess, ComandosERegistrosAfetados) {
  // The cases run in order on one table. An INSERT ... SELECT that adds no row is reported as
  // duplicate error 3022, while an UPDATE of no row is not. The test for INSERT ignores case but
  // looks at the very first character, so one leading blank avoids the error, and so does the text
  // "ms access;Database" anywhere in the statement, even inside a WHERE literal.
  struct {
    const char* nome;
    const char* sql;
    int32_t erro;  // 0: none
    int32_t afetados;
  } casos[] = {
      {"UPDATE de uma linha", "UPDATE TABELA_PRO SET CEST = '1' WHERE CODIGO = 1", 0, 1},
      {"UPDATE de nenhuma linha nao falha", "UPDATE TABELA_PRO SET CEST = '1' WHERE CODIGO = 99", 0,
       0},
      {"INSERT de uma linha", "INSERT INTO TABELA_PRO (CODIGO, NOME) VALUES (10, 'DEZ')", 0, 1},
      {"INSERT SELECT de nenhuma linha",
       "INSERT INTO TABELA_PRO (CODIGO, NOME) SELECT CODIGO, NOME FROM TABELA_PRO WHERE CODIGO = "
       "99",
       3022, 0},
      {"o mesmo em minusculas",
       "insert into TABELA_PRO (CODIGO, NOME) select CODIGO, NOME from TABELA_PRO where CODIGO = "
       "99",
       3022, 0},
      {"com um branco antes do INSERT",
       " INSERT INTO TABELA_PRO (CODIGO, NOME) SELECT CODIGO, NOME FROM TABELA_PRO WHERE CODIGO = "
       "99",
       0, 0},
      {"para outro arquivo",
       "INSERT INTO TABELA_PRO (CODIGO, NOME) SELECT CODIGO, NOME FROM TABELA_PRO WHERE NOME = 'ms "
       "access;Database'",
       0, 0},
  };
  for (const auto& c : casos) {
    std::string sql = c.sql;
    // 42 is a marker: an afterwards value of 0 must have been written by the call.
    base.RegistrosAfetados = 42;
    // One pending entry, to show that the 3022 failure empties the edit list.
    base.EditarCampoValor.resize(1);
    try {
      // The second argument, -1, passes failures to the caller; the next test gives 0 there to
      // have them handled.
      base.COMANDO_Executar(sql, -1, 0, -1, 270);
      EXPECT_EQ(c.erro, 0) << c.nome << ": deveria falhar";
    } catch (const plataforma::Erro& e) {
      EXPECT_EQ(e.Numero, c.erro) << c.nome;
      if (e.Numero == 3022) {
        EXPECT_EQ(e.Descricao,
                  kDuplicado + kCRLF + kCRLF + "RecordsAffected = 0" + kCRLF + "Comando: " + c.sql)
            << c.nome;
        EXPECT_TRUE(base.EditarCampoValor.empty()) << c.nome;
      }
    }
    EXPECT_EQ(base.RegistrosAfetados, c.afetados) << c.nome;
    EXPECT_EQ(sql, c.sql) << c.nome << ": o texto do chamador muda so no servidor";
    EXPECT_EQ(base.ErroNumero, 0) << c.nome;
  }
  EXPECT_TRUE(p.mensagens.empty());
}

TEST_F(ConsultasAccess, ComandoComFalhaTratada) {
  base.COMANDO_Executar(
      "INSERT INTO TABELA_PRO (CODIGO, NOME) SELECT CODIGO, NOME FROM TABELA_PRO WHERE CODIGO = 99",
      0, 0, -1, 270);
  EXPECT_EQ(base.ErroNumero, 3022);
  EXPECT_EQ(base.RegistrosAfetados, 0);
  ASSERT_EQ(p.mensagens.size(), 1u);
  // The stored description is the fully composed message, not the bare engine text.
  EXPECT_EQ(p.mensagens[0].texto, base.ErroDescricao);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // end is compared separately below, which leaves the details in between free.
  EXPECT_EQ(
      p.mensagens[0].texto.rfind("Ocorreu o erro 3022 na base de dados (Access). " + kDuplicado, 0),
      0u);
  const std::string fim = kCRLF + kCRLF +
                          "A movimentação não foi efetuada. Você deve refazer a operação." + kCRLF +
                          "(Camada_BaseDados.COMANDO_Executar)";
  EXPECT_EQ(p.mensagens[0].texto.substr(p.mensagens[0].texto.size() - fim.size()), fim);
}

}  // namespace
