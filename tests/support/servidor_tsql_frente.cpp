// CriarFrente: a front-end file whose tables link to the test server.
#include "engine/dao.h"
#include "engine/servidor.h"
#include "tests/support/servidor_tsql.h"

namespace teste {

// The connection is opened only to list the server's tables; each one becomes a link of the same
// name in the new file, with no rows copied.
void CriarFrente(const std::string& caminho, const std::string& senhaArquivo,
                 const std::string& conexao) {
  std::string connect = conexao;
  // A string that already starts with ODBC; stays as it is, so the prefix is not doubled.
  if (connect.rfind("ODBC;", 0) != 0) connect = "ODBC;" + connect;
  std::vector<std::string> tabelas = dao::servidor::Conectar(conexao)->Tabelas();
  dao::DatabasePtr db = dao::DBEngine().CreateDatabase(caminho, ";pwd=" + senhaArquivo);
  for (const std::string& t : tabelas) {
    dao::TableDefPtr td = db->CreateTableDef(t);
    td->SetConnect(connect);
    td->SetSourceTableName(t);
    td->SetAttributes(dao::dbAttachSavePWD);
    db->TableDefs().Append(td);
  }
  db->TableDefs().Refresh();
  db->Close();
}

}  // namespace teste
