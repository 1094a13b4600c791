// Recordsets over a server's result. Private to engine/.
//
// The rows of the batch's result are held in memory; the recordset moves over
// them as the engine's own do (a freshly opened non-empty recordset has
// visited one record; MoveLast visits them all). A recordset with a `Escrita`
// is an editable dynaset over one server table: Edit/Update, AddNew/Update
// and Delete become one UPDATE, INSERT or DELETE each, with the values bound
// as parameters and the row found by its key. Without one, editing fails
// with 3027.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/dao.h"
#include "engine/servidor.h"

namespace dao::local {

struct EscritaServidor {
  std::shared_ptr<servidor::Conexao> conexao;
  std::string tabela;         // the server table, as T-SQL names it
  std::vector<size_t> chave;  // result columns of the unique key
  int32_t timeout = 60;
};

RecordsetPtr NovoRecordsetServidor(std::string nome, int32_t tipo, servidor::Resultado resultado,
                                   std::optional<EscritaServidor> escrita);

// The rows a statement changed: the server's count, or, when the session
// counts no rows (SET NOCOUNT ON left by an earlier batch), @@ROWCOUNT asked
// right after.
int64_t LinhasAfetadas(servidor::Conexao& conexao, const servidor::Resultado& r, int32_t timeout);

}  // namespace dao::local
