// A client session of the T-SQL test server, answered statement by statement.
//
// The in-process driver (servidor_tsql.h) gives a caller only what the engine
// keeps of a batch: its last result set and row count, and its errors raised
// together. A network endpoint must instead answer every statement in order,
// as SQL Server does: each result set, each row count, each error and
// informational message with its number, state, class and line. SessaoTSQL
// runs batches on the same server databases as the in-process driver (a
// database created by ExecutarNoServidor is the one a session sees), with a
// session state of its own (language, NOCOUNT, IDENTITY_INSERT, transaction).
//
// Thread rule: one SessaoTSQL is used by one thread at a time; sessions on
// different threads run their batches one at a time against a database.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/valor.h"

namespace teste {

// A column of a result set as the server declares it.
struct ColunaTSQLResultado {
  std::string nome;
  std::string tipo;      // base type, lower case: "int", "nvarchar", "decimal", ...
  int32_t tamanho = 0;   // characters for text types, bytes for varbinary; -1 = max
  int32_t precisao = 0;  // decimal and numeric
  int32_t escala = 0;
  bool anulavel = true;
  bool identidade = false;
};

// An error (class above 10) or an informational message (class 0).
struct MensagemTSQL {
  int32_t numero = 0;
  uint8_t estado = 1;
  uint8_t classe = 16;
  std::string texto;
  int32_t linha = 1;  // line of the batch where the statement begins
  bool EhErro() const { return classe > 10; }
};

// The severity SQL Server gives the error `numero` (14 for logins and
// duplicate keys, 15 for syntax, 16 otherwise).
uint8_t ClasseDoErro(int32_t numero);

// What one statement answered.
struct PassoTSQL {
  std::vector<MensagemTSQL> mensagens;
  bool temConjunto = false;  // a SELECT: colunas and linhas hold its result set
  std::vector<ColunaTSQLResultado> colunas;
  std::vector<std::vector<dao::Valor>> linhas;
  int64_t contagem = -1;  // rows selected or changed; -1 when not counted (NOCOUNT, DDL, SET)
  bool erro = false;      // the statement failed
  uint16_t comando = 0;   // SELECT 0xC1, INSERT 0xC3, DELETE 0xC4, UPDATE 0xC5, else 0
};

struct RespostaTSQL {
  std::vector<PassoTSQL> passos;
  bool cancelada = false;  // stopped by the caller's flag; later statements did not run
};

class SessaoTSQL {
 public:
  // A session on server database `base` (created empty on first use).
  explicit SessaoTSQL(const std::string& base);
  // A session that ends inside a transaction rolls it back.
  ~SessaoTSQL();
  SessaoTSQL(const SessaoTSQL&) = delete;
  SessaoTSQL& operator=(const SessaoTSQL&) = delete;

  // Runs one batch. `parametros` bind to "?" markers in order. `cancelar`
  // is asked between statements and, while one runs, every thousand steps
  // of it: once it answers true the batch stops there (what the stopped
  // statement did is undone). The batch is recorded for LotesRecebidos.
  RespostaTSQL Executar(const std::string& lote, const std::vector<dao::Valor>& parametros = {},
                        const std::function<bool()>& cancelar = {});

  std::string Base() const;    // changed by USE
  std::string Idioma() const;  // "Português (Brasil)", "us_english", ...
  bool EmTransacao() const;
  // Sets the session's language as a login that asks for it; false when the
  // server does not know it.
  bool DefinirIdioma(const std::string& idioma);
  // The application and machine names the login gave (APP_NAME(), HOST_NAME()).
  void DefinirCliente(const std::string& aplicativo, const std::string& estacao);

 private:
  struct Dados;
  std::unique_ptr<Dados> d_;
};

}  // namespace teste
