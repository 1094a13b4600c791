// Bringing an Access (Jet 4) database into our own file: its tables with
// their fields (types, sizes, defaults, Required, AllowZeroLength), indexes
// and rows, its links to server tables with their connect strings (sealed
// in the new file as every link with a password is) and its saved queries
// with their SQL. What the new file cannot hold is listed, never dropped
// without a word.
//
// The opening of a front-end uses it for the private copy, so that nothing
// is ever written into the user's Access front-end; dbshell --importar uses
// it to move the ERP's data for good.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace dao {

// Whether the file at `caminho` is an Access file (Jet or ACE) by its header;
// false when it cannot be read.
bool ArquivoDoAccess(const std::string& caminho);

struct ResultadoImportacao {
  // Each table brought over with its rows, and each link, in the source's order.
  std::vector<std::pair<std::string, int64_t>> tabelas;
  std::vector<std::string> vinculos;
  // Each saved query brought over with its SQL, in the source's order.
  std::vector<std::string> consultas;
  // What was not brought over, one line each: "consulta NOME: ...",
  // "relacionamento NOME da tabela T", "propriedade P do campo T.C", ...
  std::vector<std::string> naoImportados;
};

// What the import tells as it goes: the table, and the rows copied so far.
using AndamentoImportacao = std::function<void(const std::string& tabela, int64_t registros)>;

// Copies the Access database `origem` (opened with `senhaOrigem`) into the
// new file `destino` of our own format, keyed with `senhaDestino`. The file
// is built under a temporary name beside `destino`, checked, and given its
// name only when whole: `destino` never holds a partial import and an
// existing `destino` is never replaced (58). Links are appended as links
// (with a server route, they learn their fields from the server); a link
// that cannot be made is listed in naoImportados, or with `exigirVinculos`
// fails the import with its error (a front-end without its links is no
// front-end). A saved query is kept when our engine runs it (one that gives
// rows opens, an action query runs in a transaction then undone, but only
// in a file without links); one whose rows cannot be read, or that the
// engine refuses, is listed with why.
// Raises the engine's errors of the open (3031 for a wrong password, 3041,
// 3343, ...) and of the writes.
ResultadoImportacao ImportarBanco(const std::string& origem, const std::string& senhaOrigem,
                                  const std::string& destino, const std::string& senhaDestino,
                                  const AndamentoImportacao& andamento = {},
                                  bool exigirVinculos = false);

}  // namespace dao
