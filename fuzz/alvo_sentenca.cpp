// One statement of the local dialect, as dbshell would run it, on a scratch
// database of a few rows and saved queries. Each input runs in a transaction
// that is rolled back, so every input meets the same tables. A statement may
// fail only with an engine error.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/dao.h"
#include "platform/erro.h"

namespace {

dao::DatabasePtr g_banco;

void Preparar() {
  std::string modelo = std::filesystem::temp_directory_path() / "converte-fuzz-XXXXXX";
  if (!mkdtemp(modelo.data())) std::abort();
  g_banco = dao::DBEngine().CreateDatabase(std::string(modelo) + "/rascunho.mdb");
  for (const char* sql : {
           "CREATE TABLE T (A TEXT(50), B LONG, C DOUBLE, D DATETIME, E BIT, F CURRENCY)",
           "CREATE UNIQUE INDEX IA ON T (A)",
           "CREATE TABLE U (ID COUNTER PRIMARY KEY, NOME TEXT(20), VALOR INTEGER)",
           "INSERT INTO T VALUES ('um', 1, 1.5, #01/02/2026#, TRUE, 10)",
           "INSERT INTO T VALUES ('dois', -2147483648, -0.25, #31/12/1899 12:30:00#, FALSE, 0.5)",
           "INSERT INTO T (A) VALUES ('nulos')",
           "INSERT INTO U (NOME, VALOR) VALUES ('x', 32767)",
       })
    g_banco->Execute(sql, dao::dbFailOnError);
  // Saved queries that statements may name as sources: one over a table,
  // one over it, a cycle and an action query.
  g_banco->CreateQueryDef("QT", "SELECT A, B FROM T WHERE B > 0;\r\n");
  g_banco->CreateQueryDef("QQ", "SELECT Q.A FROM QT AS Q INNER JOIN U ON Q.B = U.ID ORDER BY Q.A");
  g_banco->CreateQueryDef("QC", "SELECT * FROM QC");
  g_banco->CreateQueryDef("QA", "UPDATE T SET B = 0");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Preparar();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  if (tamanho > 8192) return 0;
  const std::string sql(reinterpret_cast<const char*>(dados), tamanho);
  g_banco->BeginTrans();
  try {
    size_t i = sql.find_first_not_of(" \t\r\n(");
    const bool consulta = i != std::string::npos &&
                          (sql.compare(i, 6, "SELECT") == 0 || sql.compare(i, 6, "select") == 0);
    if (consulta) {
      dao::RecordsetPtr rs = g_banco->OpenRecordset(sql, dao::dbOpenSnapshot);
      for (int n = 0; !rs->Eof() && n < 1000; ++n) {
        for (int32_t c = 0; c < rs->Fields().Count(); ++c) rs->Fields().Item(c)->Value();
        rs->MoveNext();
      }
      rs->Close();
    } else {
      g_banco->Execute(sql, dao::dbFailOnError);
    }
  } catch (const plataforma::Erro&) {
  }
  try {
    g_banco->Rollback();
  } catch (const plataforma::Erro&) {
  }
  return 0;
}
