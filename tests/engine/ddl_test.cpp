// Data definition statements, their error numbers, and definitions kept
// across a close and reopen.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "engine/dao.h"
#include "tests/support/ajudas.h"
#include "tests/support/pasta_temporaria.h"

namespace {

using namespace dao;

using teste::NumeroDoErro;

class Ddl : public ::testing::Test {
 protected:
  void SetUp() override {
    caminho = pasta.Arquivo("Ddl.mdb");
    db = DBEngine().CreateDatabase(caminho, ";pwd=x");
    db->Execute(
        "CREATE TABLE TABELA_A (CODIGO LONG NOT NULL, NOME TEXT(30), VALOR CURRENCY, "
        "CONSTRAINT PK_A PRIMARY KEY (CODIGO))");
    db->Execute("CREATE  INDEX IX_NOME ON TABELA_A (NOME)");
    db->Execute("INSERT INTO TABELA_A (CODIGO, NOME, VALOR) VALUES (1, 'um', 5)");
    db->Execute("INSERT INTO TABELA_A (CODIGO, NOME, VALOR) VALUES (2, 'dois', 5)");
  }
  teste::PastaTemporaria pasta;
  std::string caminho;
  DatabasePtr db;
};

TEST_F(Ddl, NumerosDeErroClassicos) {
  struct Caso {
    const char* sql;
    int erro;
  } casos[] = {
      {"CREATE TABLE TABELA_A (X LONG)", 3010},
      {"CREATE TABLE tabela_a (X LONG)", 3010},
      {"CREATE TABLE TABELA_B (X LONG, x TEXT(5))", 3191},
      {"CREATE TABLE TABELA_B (X FOO)", 3259},
      {"CREATE TABLE TABELA_B (X LONG", 3290},
      {"DROP TABLE TABELA_NADA", 3376},
      {"ALTER TABLE TABELA_A ADD COLUMN NOME TEXT(10)", 3380},
      {"ALTER TABLE TABELA_A DROP COLUMN NADA", 3381},
      {"ALTER TABLE TABELA_NADA DROP COLUMN NOME", 3371},
      {"ALTER TABLE TABELA_A DROP COLUMN NOME", 3280},
      {"ALTER TABLE TABELA_A ALTER COLUMN NADA TEXT(5)", 3381},
      {"ALTER TABLE TABELA_A FOO", 3293},
      {"CREATE INDEX IX_NOME ON TABELA_A (VALOR)", 3375},
      {"CREATE INDEX IX_OUTRO ON TABELA_A (VALOR) WITH PRIMARY", 3283},
      {"CREATE UNIQUE INDEX IX_U ON TABELA_A (VALOR)", 3022},
      {"CREATE INDEX IX_X ON TABELA_NADA (A)", 3371},
      {"CREATE INDEX IX_X ON TABELA_A (NADA)", 3381},
      {"DROP INDEX IX_NADA ON TABELA_A", 3372},
      {"DROP INDEX IX_NOME ON TABELA_NADA", 3371},
      {"DROP INDEX IX_NOME", 3295},
      {"INSERT INTO TABELA_A (CODIGO) VALUES (1)", 3022},
      {"INSERT INTO TABELA_A (NOME) VALUES ('sem código')", 3314},
      {"SELECT * FROM TABELA_A", 3065},
      {"UPDATE TABELA_A SET", 3144},
      {"INSERT INTO TABELA_A VALUES", 3134},
      {"FOO BAR", 3129},
      {"UPDATE TABELA_NADA SET A = 1", 3078},
      {"CREATE TABLE _cv_x (A LONG)", 3125},
  };
  for (const Caso& c : casos)
    EXPECT_EQ(NumeroDoErro([&] { db->Execute(c.sql, dbFailOnError); }), c.erro) << c.sql;
  // Nothing of the failures above stayed behind.
  EXPECT_EQ(db->TableDefs().Count(), 1);
  EXPECT_EQ(db->TableDefs().Item("TABELA_A")->Indexes().Count(), 2);
  RecordsetPtr rs = db->OpenRecordset("SELECT COUNT(*) AS N FROM TABELA_A", dbOpenSnapshot);
  EXPECT_EQ(rs->Fields().Item(0)->Value().ComoInteiro(), 2);
}

TEST_F(Ddl, AlteracoesDeEstruturaGuardamOsDados) {
  db->Execute("ALTER TABLE TABELA_A ADD COLUMN ATIVO YESNO");
  db->Execute("ALTER TABLE TABELA_A ADD COLUMN ID COUNTER");
  db->Execute("ALTER TABLE TABELA_A ADD COLUMN OBS TEXT(10) DEFAULT 'N'");
  db->Execute("ALTER TABLE TABELA_A ALTER COLUMN NOME TEXT(80)");
  db->Execute("ALTER TABLE TABELA_A DROP COLUMN VALOR");
  db->Execute("INSERT INTO TABELA_A (CODIGO, NOME) VALUES (3, 'três')");
  TableDefPtr t = db->TableDefs().Item("TABELA_A");
  ASSERT_EQ(t->Fields().Count(), 5);
  EXPECT_EQ(t->Fields().Item("NOME")->Size(), 80);
  EXPECT_EQ(t->Fields().Item("ID")->Attributes() & dbAutoIncrField, dbAutoIncrField);
  EXPECT_EQ(t->Fields().Item("OBS")->DefaultValue(), "'N'");
  RecordsetPtr rs = db->OpenRecordset("SELECT * FROM TABELA_A ORDER BY CODIGO", dbOpenSnapshot);
  std::string visto;
  for (; !rs->Eof(); rs->MoveNext())
    visto += (*rs)["NOME"].ComoTexto() + ":" + (*rs)["ATIVO"].ComoTexto() + ":" +
             (*rs)["ID"].ComoTexto() + ":" + (*rs)["OBS"].TextoOuVazio() + " ";
  EXPECT_EQ(visto, "um:False:1:N dois:False:2:N três:False:3:N ");
  // The primary key and the other index survived the rebuilds.
  EXPECT_EQ(NumeroDoErro([&] { db->Execute("INSERT INTO TABELA_A (CODIGO) VALUES (3)"); }), 3022);
  EXPECT_EQ(t->Indexes().Item("IX_NOME")->Fields(), std::vector<std::string>{"NOME"});
  db->Execute("DROP INDEX IX_NOME ON TABELA_A");
  db->Execute("DROP TABLE TABELA_A");
  EXPECT_EQ(db->TableDefs().Count(), 0);
}

// The default value change of the structure steps: the property gets the
// value unchanged (a bare word on a text field is a text), then the nulls are
// filled by an UPDATE.
TEST_F(Ddl, ValorPadraoPorPropriedadeValeParaNovasLinhas) {
  struct Caso {
    const char* campo;
    const char* definicao;
    const char* padrao;
    const char* esperado;
  } casos[] = {
      {"SITUACAO", "TEXT(3)", "N", "N"},
      {"TIPO", "TEXT(3)", "'S'", "S"},
      {"QTD", "LONG", "5", "5"},
      {"DATA", "DATETIME", "#01/02/2026#", "02/01/2026"},
  };
  for (const Caso& c : casos) {
    db->Execute(std::string("ALTER TABLE TABELA_A ADD COLUMN ") + c.campo + " " + c.definicao);
    db->TableDefs().Item("TABELA_A")->Fields().Item(c.campo)->SetDefaultValue(c.padrao);
    db->Execute(std::string("UPDATE TABELA_A SET ") + c.campo + " = " +
                (c.padrao[0] == 'N' ? "'N'" : c.padrao) + " WHERE ISNULL(" + c.campo + ")");
    EXPECT_EQ(db->RecordsAffected(), 2) << c.campo;
    EXPECT_EQ(db->TableDefs().Item("TABELA_A")->Fields().Item(c.campo)->DefaultValue(), c.padrao)
        << c.campo;
  }
  db->Execute("INSERT INTO TABELA_A (CODIGO) VALUES (9)");
  RecordsetPtr rs = db->OpenRecordset("SELECT * FROM TABELA_A WHERE CODIGO = 9", dbOpenSnapshot);
  for (const Caso& c : casos) EXPECT_EQ((*rs)[c.campo].ComoTexto(), c.esperado) << c.campo;
  EXPECT_EQ((*rs)["NOME"].TextoOuVazio(), "");
}

TEST_F(Ddl, RenomearPorPropriedadeEOsSeusErros) {
  db->Execute("CREATE TABLE TABELA_B (X LONG, Y LONG)");
  db->Execute("CREATE INDEX IX_B ON TABELA_B (X)");
  TableDefPtr b = db->TableDefs().Item("TABELA_B");
  EXPECT_EQ(NumeroDoErro([&] { b->SetName("TABELA_A"); }), 3010);
  EXPECT_EQ(NumeroDoErro([&] { b->Fields().Item("X")->SetName("y"); }), 3191);
  EXPECT_EQ(NumeroDoErro([&] { b->Indexes().Item("IX_NADA"); }), 3265);
  db->TableDefs().Item("TABELA_A")->Indexes().Item("IX_NOME")->SetName("IX_NOVO");
  EXPECT_EQ(NumeroDoErro([&] {
              db->TableDefs().Item("TABELA_A")->Indexes().Item("IX_NOVO")->SetName("PK_A");
            }),
            3284);
  b->Fields().Item("X")->SetName("XX");
  b->SetName("TABELA_C");
  b->Indexes().Item("IX_B")->SetName("IX_C");
  TableDefPtr c = db->TableDefs().Item("TABELA_C");
  EXPECT_EQ(c->Fields().Item(0)->Name(), "XX");
  EXPECT_EQ(c->Indexes().Item("IX_C")->Fields(), std::vector<std::string>{"XX"});
  EXPECT_EQ(NumeroDoErro([&] { db->TableDefs().Item("TABELA_B"); }), 3265);
  db->Execute("INSERT INTO TABELA_C (XX, Y) VALUES (1, 2)");
}

TEST_F(Ddl, DefinicoesSobrevivemAoFecharEReabrir) {
  // Built with the object API, as the table copy routine does.
  TableDefPtr t = db->CreateTableDef();
  t->SetName("TABELA_NOVA");
  struct Campo {
    const char* nome;
    int16_t tipo;
    int32_t tamanho;
    const char* padrao;
    int16_t zero;
    int16_t obrigatorio;
  } campos[] = {
      {"ID", dbLong, 0, "", 0, -1},      {"DESCRICAO", dbText, 50, "'?'", -1, 0},
      {"FLAG", dbBoolean, 0, "0", 0, 0}, {"QTD", dbInteger, 0, "1", 0, 0},
      {"DATA", dbDate, 0, "", 0, 0},     {"HORA", dbTime, 0, "", 0, 0},
      {"PESO", dbSingle, 0, "", 0, 0},   {"B", dbByte, 0, "", 0, 0},
      {"M", dbMemo, 0, "", -1, 0},
  };
  for (const Campo& c : campos) {
    FieldPtr f = NovoCampo();
    f->SetName(c.nome);
    f->SetType(c.tipo);
    if (c.tamanho) f->SetSize(c.tamanho);
    f->SetDefaultValue(c.padrao);
    if (c.zero) f->SetAllowZeroLength(c.zero);
    f->SetRequired(c.obrigatorio);
    t->Fields().Append(f);
  }
  FieldPtr contador = t->CreateField("SEQ", dbLong);
  contador->SetAttributes(dbAutoIncrField | dbFixedField);
  t->Fields().Append(contador);
  IndexPtr pk = t->CreateIndex("PrimaryKey");
  pk->SetFields({"ID"});
  pk->SetPrimary(-1);
  t->Indexes().Append(pk);
  IndexPtr ix = t->CreateIndex("IX_DESC");
  ix->SetFields({"DESCRICAO", "DATA"});
  ix->SetIgnoreNulls(-1);
  t->Indexes().Append(ix);
  db->TableDefs().Append(t);
  QueryDefPtr q = db->CreateQueryDef("ConsultaPadrao", "SELECT * FROM TABELA_NOVA");
  q->SetReturnsRecords(0);
  q->SetODBCTimeout(270);
  db->CreateQueryDef("ConsultaQueDevolve", "SELECT * FROM TABELA_NOVA");
  db->Close();

  db = DBEngine().OpenDatabase(caminho, 0, 0, ";pwd=x");
  TableDefPtr r = db->TableDefs().Item("TABELA_NOVA");
  ASSERT_EQ(r->Fields().Count(), static_cast<int32_t>(std::size(campos)) + 1);
  for (size_t i = 0; i < std::size(campos); ++i) {
    const Campo& c = campos[i];
    FieldPtr f = r->Fields().Item(static_cast<int32_t>(i));
    EXPECT_EQ(f->Name(), c.nome);
    EXPECT_EQ(f->Type(), c.tipo) << c.nome;
    EXPECT_EQ(f->Size(), c.tamanho ? c.tamanho : f->Size()) << c.nome;
    EXPECT_EQ(f->DefaultValue(), c.padrao) << c.nome;
    EXPECT_EQ(f->AllowZeroLength(), c.zero) << c.nome;
    EXPECT_EQ(f->Required(), c.obrigatorio) << c.nome;
  }
  EXPECT_EQ(r->Fields().Item("QTD")->Size(), 2);
  EXPECT_EQ(r->Fields().Item("SEQ")->Attributes() & dbAutoIncrField, dbAutoIncrField);
  IndexPtr p = r->Indexes().Item("PrimaryKey");
  EXPECT_EQ(p->Primary(), -1);
  EXPECT_EQ(p->Unique(), -1);
  IndexPtr d = r->Indexes().Item(1);
  EXPECT_EQ(d->Name(), "IX_DESC");
  EXPECT_EQ(d->Primary(), 0);
  EXPECT_EQ(d->Unique(), 0);
  EXPECT_EQ(d->IgnoreNulls(), -1);
  EXPECT_EQ(d->Fields(), (std::vector<std::string>{"DESCRICAO", "DATA"}));
  QueryDefPtr c = db->QueryDefs().Item("consultapadrao");
  EXPECT_EQ(c->SQL(), "SELECT * FROM TABELA_NOVA");
  EXPECT_EQ(c->ReturnsRecords(), 0);
  EXPECT_EQ(c->ODBCTimeout(), 270);
  EXPECT_EQ(c->Connect(), "");

  // Defaults apply to new rows; the counter counts.
  db->Execute("INSERT INTO TABELA_NOVA (ID) VALUES (7)");
  RecordsetPtr rs = db->OpenRecordset("TABELA_NOVA");
  EXPECT_EQ(rs->Type(), dbOpenTable);
  EXPECT_EQ((*rs)["DESCRICAO"].ComoTexto(), "?");
  EXPECT_EQ((*rs)["QTD"].ComoInteiro(), 1);
  EXPECT_EQ((*rs)["FLAG"], Valor::Flag(false));
  EXPECT_EQ((*rs)["SEQ"].ComoInteiro(), 1);
  EXPECT_EQ(NumeroDoErro([&] { db->TableDefs().Append(db->CreateTableDef("TABELA_NOVA")); }), 3010);
  EXPECT_EQ(NumeroDoErro([&] { db->TableDefs().Delete("NADA"); }), 3265);
  db->Close();

  // The file keeps every flag as -1 or 0, whatever the engine holds in memory.
  sqlite3* cru = nullptr;
  ASSERT_EQ(sqlite3_open_v2(caminho.c_str(), &cru, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  auto linha = [&](const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    std::string r;
    if (sqlite3_prepare_v2(cru, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      for (int i = 0; i < sqlite3_column_count(st); ++i)
        r += (i ? " " : "") + std::to_string(sqlite3_column_int(st, i));
    sqlite3_finalize(st);
    return r;
  };
  const char* campo =
      "SELECT zero, obrigatorio FROM _cv_campos WHERE tabela = 'TABELA_NOVA' AND campo = ";
  EXPECT_EQ(linha(std::string(campo) + "'ID'"), "0 -1");
  EXPECT_EQ(linha(std::string(campo) + "'DESCRICAO'"), "-1 0");
  const char* indice =
      "SELECT primario, unico, ignora_nulos, obrigatorio FROM _cv_indices WHERE indice = ";
  EXPECT_EQ(linha(std::string(indice) + "'PrimaryKey'"), "-1 -1 0 -1");
  EXPECT_EQ(linha(std::string(indice) + "'IX_DESC'"), "0 0 -1 0");
  EXPECT_EQ(linha("SELECT retorna FROM _cv_consultas WHERE nome = 'ConsultaPadrao'"), "0");
  EXPECT_EQ(linha("SELECT retorna FROM _cv_consultas WHERE nome = 'ConsultaQueDevolve'"), "-1");
  sqlite3_close(cru);
}

}  // namespace
