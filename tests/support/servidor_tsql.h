// The T-SQL test server: an in-process SQL Server stand-in over SQLite.
//
// It registers itself as the driver "Converte TSQL Teste", so a connect string
// "ODBC;DRIVER={Converte TSQL Teste};SERVER=teste;UID=sa;PWD=...;DATABASE=NAME"
// reaches it through the same connection interface as a real server. Each
// DATABASE name is one server database, kept in memory for the life of the
// process. It understands the statements this system sends to SQL Server and
// answers with SQL Server's error numbers. Test code only.
//
// A connection starts as a login whose language is Brazilian Portuguese:
// date texts are read day first, so 'yyyy/mm/dd' is read as year/day/month
// until the batch says SET LANGUAGE 'English', as on such a server. Session
// settings (NOCOUNT, language, IDENTITY_INSERT, @@ROWCOUNT) last for the life
// of the pooled connection. A connect string whose PWD= is not the database's
// password (the one given to ConexaoServidorTeste) fails with 18456.
#pragma once

#include <string>
#include <vector>

#include "engine/servidor.h"

namespace teste {

inline constexpr const char* kDriverTeste = "Converte TSQL Teste";

// Registers the driver (once per process; later calls do nothing).
void RegistrarServidorTSQL();

// The connect string of server database `base` (created empty on first use).
std::string ConexaoServidorTeste(const std::string& base,
                                 const std::string& senha = "s3nh@Servidor");

// Whether server database `base` exists (any case), without creating it.
bool ExisteBaseServidor(const std::string& base);

// Drops server database `base` and everything in it.
void ApagarBaseServidor(const std::string& base);

// Runs a T-SQL batch directly on the test server, as a test's setup would: on
// a session of its own in us_english (dates month first), not recorded by
// LotesRecebidos. A failure raises as a connection's would.
dao::servidor::Resultado ExecutarNoServidor(const std::string& base, const std::string& tsql);

// The batches that server database `base` received through connections, in
// order, exactly as sent; and forgetting them.
std::vector<std::string> LotesRecebidos(const std::string& base);
void LimparLotes(const std::string& base);

// Makes the front-end file `caminho` (created, keyed with `senhaArquivo` bare)
// whose tables are links to every user table of the server at `conexao`
// (TABELA_CONFIG included), with attributes dbAttachSavePWD.
void CriarFrente(const std::string& caminho, const std::string& senhaArquivo,
                 const std::string& conexao);

}  // namespace teste
