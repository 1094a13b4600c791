// The server connection over unixODBC (private to engine/odbc).
#pragma once

#include <sql.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/dao.h"
#include "engine/servidor.h"

namespace dao::servidor {

// The connect string without its leading "ODBC;" (any case), if it has one.
std::string SemPrefixoODBC(const std::string& conexao);

// Opens a connection through the ODBC driver manager with SQLDriverConnect.
// `conexao` has no "ODBC;" prefix. Without DRIVER= and DSN= the FreeTDS driver
// is named; with FreeTDS the client character set is UTF-8 unless the string
// names one. A failure raises through dao::LevantarErroServidor.
std::shared_ptr<Conexao> ConectarODBC(const std::string& conexao);

// The connect string handed to SQLDriverConnect: DRIVER={FreeTDS} when it
// names neither DRIVER= nor DSN=, and ClientCharset=UTF-8 added for FreeTDS
// when it names no character set.
std::string TextoDeConexao(const std::string& conexao);

// One diagnostic record as an entry of the engine's error list: nothing for
// informational records (SQLSTATE class 01, such as 5701 and 5703); a
// time-out (HYT00) as 0 "Query timeout expired"; a lost link (SQLSTATE 08S01)
// as 10054, the number callers know a lost connection by; otherwise the native number
// and the text without the driver's "[vendor][component]" prefixes.
std::optional<ErroDoMotor> ErroDoDiagnostico(const std::string& estado, int32_t nativo,
                                             const std::string& texto);

// The engine's view of a column from its server type name ("nvarchar",
// "int identity"), ODBC SQL type and column size (see the table in
// conexao_odbc.cpp).
Coluna ColunaDe(const std::string& nome, const std::string& nomeTipo, SQLSMALLINT sqlTipo,
                SQLULEN tamanho);

}  // namespace dao::servidor
