// The connection to a SQL Server, as the engine sees it.
//
// Linked tables and saved pass-through queries carry a connect string
// ("ODBC;DRIVER=...;SERVER=...;UID=...;PWD=...;DATABASE=..." or "ODBC;DSN=...").
// `Conectar` turns it into a `Conexao`: through an in-process driver
// registered under the DRIVER name (the T-SQL test server of the tests
// registers itself this way), or else through the default driver, unixODBC,
// which engine/odbc registers from the engine's factory. The registry and the
// pool live here, in the interface; no backend links the ODBC library for
// them. Connections are pooled per connect string for the life of the
// process.
//
// Threads: the registry and the pool may be used from any thread; a
// `Conexao` is used by one thread at a time. A returned connection stays
// valid for as long as its holder keeps the shared_ptr, after FecharConexoes
// too.
//
// A failing batch raises through dao::LevantarErroServidor: engine error 3146
// with the server's own errors (native number, text) first in the engine's
// error list; informational messages are never in that list.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/valor.h"

namespace dao::servidor {

struct Coluna {
  std::string nome;
  std::string tipoServidor;  // "nvarchar", "int", "money", ...
  int16_t tipo = 0;          // engine type code (dao::TipoCampo)
  int32_t tamanho = 0;       // engine size: characters for text, bytes otherwise
  bool anulavel = true;
  bool identidade = false;
};

struct Indice {
  std::string nome;
  std::vector<std::string> campos;
  bool unico = false;
  bool primario = false;  // primary key, or clustered
};

// The result of a batch: the last result set that has columns (if any), and
// the row count of the last statement that counted rows.
struct Resultado {
  std::vector<Coluna> colunas;
  std::vector<std::vector<Valor>> linhas;
  int64_t linhasAfetadas = -1;
  bool TemColunas() const { return !colunas.empty(); }
};

class Conexao {
 public:
  virtual ~Conexao() = default;
  // Runs one batch, unchanged. `parametros` bind to "?" markers in order.
  // `timeoutSegundos` 0 means no limit.
  virtual Resultado Executar(const std::string& lote, const std::vector<Valor>& parametros = {},
                             int32_t timeoutSegundos = 0) = 0;
  // The user tables of the database.
  virtual std::vector<std::string> Tabelas() = 0;
  // A table's columns in order; empty when the table does not exist.
  virtual std::vector<Coluna> Colunas(const std::string& tabela) = 0;
  virtual std::vector<Indice> Indices(const std::string& tabela) = 0;
  // Whether the link to the server was lost (error 10054): the pool then
  // gives the next user of the connect string a new connection.
  virtual bool Perdida() const { return false; }
};

using Fabrica = std::function<std::shared_ptr<Conexao>(const std::string& conexao)>;

// Registers an in-process driver: a connect string whose DRIVER= names it
// (without regard to case or braces) is served by `fabrica`.
void RegistrarDriver(const std::string& nomeDriver, Fabrica fabrica);

// Registers the driver of every connect string whose DRIVER= names no
// registered driver (replacing any other). The engine's factory registers
// unixODBC here (engine/odbc/odbc.h) when it makes DBEngine(); without one,
// Conectar raises 3146.
void RegistrarDriverPadrao(Fabrica fabrica);

// The pooled connection for a connect string.
std::shared_ptr<Conexao> Conectar(const std::string& conexao);

// Drops every pooled connection (tests; the end of the process).
void FecharConexoes();

// The value of KEY= in a connect string, read by engine/cadeia_conexao.h;
// empty when absent.
std::string ParametroConexao(const std::string& conexao, const std::string& chave);

// The connect string with its passwords (PWD=, PASSWORD=) replaced by "***",
// for messages.
std::string SemSenha(const std::string& conexao);

}  // namespace dao::servidor
