// The route from a database file to SQL Server: linked tables and saved
// pass-through queries.
//
// The embedded engine keeps links and pass-through queries in its catalogue
// and hands everything that must run on a server to the one registered
// route. Without a route, each of these operations fails with 3146 and a
// description saying that the server route is not available.
//
// The route receives connect strings in the clear (they are sealed only in
// the file) and reports server failures through dao::LevantarErroServidor.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/dao.h"
#include "engine/servidor.h"
#include "engine/sql/vinculo.h"
#include "platform/segredo.h"

namespace dao::local {

struct ConsultaServidor {
  std::string nome;
  std::string sql;  // sent unchanged
  plataforma::TextoSensivel conexao;
  int32_t timeout = 60;  // ODBCTimeout, seconds
  bool retornaRegistros = true;
};

// What RefreshLink (and the append of a link) learns from the server.
struct DefinicaoVinculo {
  std::vector<servidor::Coluna> colunas;
  std::vector<servidor::Indice> indices;
};

class RotaServidor {
 public:
  virtual ~RotaServidor() = default;
  // OpenRecordset on a link's name.
  virtual RecordsetPtr AbrirVinculo(Database& banco, const Vinculo& v, int32_t tipo,
                                    int32_t opcoes) = 0;
  // OpenRecordset of a saved pass-through query.
  virtual RecordsetPtr AbrirConsulta(Database& banco, const ConsultaServidor& c, int32_t tipo,
                                     int32_t opcoes) = 0;
  // Execute of a saved pass-through query; returns the server's row count
  // (-1 when it gave none).
  virtual int64_t ExecutarConsulta(Database& banco, const ConsultaServidor& c) = 0;
  // A statement of the local dialect that names linked tables (`vinculos`:
  // those it names, in the order found).
  virtual RecordsetPtr AbrirSql(Database& banco, const std::string& sql,
                                const std::vector<Vinculo>& vinculos, int32_t tipo,
                                int32_t opcoes) = 0;
  virtual int64_t ExecutarSql(Database& banco, const std::string& sql,
                              const std::vector<Vinculo>& vinculos, int32_t opcoes) = 0;
  // The server table's columns and indexes; 3011 when it is gone.
  virtual DefinicaoVinculo Definicao(const Vinculo& v) = 0;
};

// Registers the route (replacing any other); null removes it.
void RegistrarRotaServidor(std::shared_ptr<RotaServidor> rota);
std::shared_ptr<RotaServidor> RotaServidorAtual();

}  // namespace dao::local
