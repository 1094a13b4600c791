// Transactions: BEGIN at the outer level, savepoints below it.
#include "engine/erros_internos.h"
#include "engine/local/banco.h"

namespace dao::local {

void BancoLocal::DesfazerPonto(const std::string& nome, bool abriuTransacao) {
  // After a failed commit SQLite may have ended the transaction already.
  if (sqlite3_get_autocommit(db_)) return;
  const std::string sql = abriuTransacao ? "ROLLBACK" : "ROLLBACK TO " + nome + "; RELEASE " + nome;
  sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
}

void BancoLocal::BeginTrans() {
  ExigirEscrita();
  Sql(nivelTransacao_ == 0 ? "BEGIN" : "SAVEPOINT _cv_t" + std::to_string(nivelTransacao_));
  ++nivelTransacao_;
}

void BancoLocal::CommitTrans() {
  Sqlite();
  if (nivelTransacao_ == 0) LevantarErroMotor(kErroSemTransacao);
  --nivelTransacao_;
  try {
    Sql(nivelTransacao_ == 0 ? "COMMIT" : "RELEASE _cv_t" + std::to_string(nivelTransacao_));
  } catch (...) {
    // A commit refused for a lock leaves the transaction open in SQLite: it
    // stays open here too, for the caller to commit again or roll back,
    // instead of taking the statements that follow into it unseen.
    if (!sqlite3_get_autocommit(db_)) ++nivelTransacao_;
    throw;
  }
}

void BancoLocal::Rollback() {
  Sqlite();
  if (nivelTransacao_ == 0) LevantarErroMotor(kErroSemTransacao);
  --nivelTransacao_;
  // After a failed write or a full disk SQLite may have rolled the whole
  // transaction back already: what the caller asks for is done.
  if (sqlite3_get_autocommit(db_)) {
    nivelTransacao_ = 0;
  } else if (nivelTransacao_ == 0)
    Sql("ROLLBACK");
  else
    Sql("ROLLBACK TO _cv_t" + std::to_string(nivelTransacao_) + "; RELEASE _cv_t" +
        std::to_string(nivelTransacao_));
  RecarregarCatalogo();
}

}  // namespace dao::local
