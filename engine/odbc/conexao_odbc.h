// The server connection over unixODBC. Private to engine/odbc: the rest of
// the engine reaches it through engine/odbc/odbc.h.
#pragma once

#include <sql.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/dao.h"
#include "engine/servidor.h"

namespace dao::servidor {

// Opens a connection through the ODBC driver manager with SQLDriverConnect.
// `conexao` has no "ODBC;" prefix. Without DRIVER= and DSN= the FreeTDS driver
// is named; with FreeTDS the client character set is UTF-8 and the protocol
// TDS 7.4 unless the string names others. The login waits at most
// TempoDeLogin(conexao) seconds. A failure raises through
// dao::LevantarErroServidor with ErrosDaConexao.
std::shared_ptr<Conexao> ConectarODBC(const std::string& conexao);

// The connect string handed to SQLDriverConnect: DRIVER={FreeTDS} when it
// names neither DRIVER= nor DSN=; for FreeTDS (named by DRIVER=, or the
// driver of the DSN= in odbc.ini), ClientCharset=UTF-8 added when neither
// the string nor the data source names a character set, and TDS_Version=7.4
// when neither names a version (nor the data source a freetds.conf entry).
std::string TextoDeConexao(const std::string& conexao);

// One diagnostic record as an entry of the engine's error list: nothing for
// informational records (SQLSTATE class 01, such as 5701 and 5703); a
// time-out (HYT00) as 0 "Query timeout expired"; a lost link (SQLSTATE 08S01)
// as 10054, the number callers know a lost connection by; otherwise the native number
// and the text without the driver's "[vendor][component]" prefixes.
std::optional<ErroDoMotor> ErroDoDiagnostico(const std::string& estado, int32_t nativo,
                                             const std::string& texto);

// One diagnostic record of the driver manager or driver.
struct Diagnostico {
  std::string estado;  // SQLSTATE
  int32_t nativo = 0;
  std::string texto;
};

// The engine's error list of a failed connection: every record of the
// attempt, the informational ones too (they tell why: "Adaptive Server
// connection failed"), each once, in order; a time-out (HYT00) as 0 "Login
// timeout expired", a link the driver could not make or lost (08S01) as 10054.
std::vector<ErroDoMotor> ErrosDaConexao(const std::vector<Diagnostico>& diagnosticos);

// The login time-out of a connect string, in seconds: its LoginTimeout=
// (digits; 0 waits without limit), else 15. It bounds the whole connection
// and login, not only the opening of the socket.
inline constexpr int32_t kTempoDeLoginPadrao = 15;
int32_t TempoDeLogin(const std::string& conexao);

// The engine's view of a column from its server type name ("nvarchar",
// "int identity"), ODBC SQL type and column size (see the table in
// conexao_odbc.cpp).
Coluna ColunaDe(const std::string& nome, const std::string& nomeTipo, SQLSMALLINT sqlTipo,
                SQLULEN tamanho);

}  // namespace dao::servidor
