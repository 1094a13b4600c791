// A database that forwards everything to a real one, records the statements
// given to Execute, and can make chosen statements fail as the engine would.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/dao.h"

namespace teste {

class BancoEspiao : public dao::Database {
 public:
  explicit BancoEspiao(dao::DatabasePtr real) : real_(std::move(real)) {}

  // Statements given to Execute, in order, those that failed included.
  std::vector<std::string> executados;
  // Called before each statement runs; it may raise (dao::LevantarErroMotor).
  std::function<void(const std::string&)> antesDeExecutar;

  dao::Database& Real() { return *real_; }

  std::string Name() override { return real_->Name(); }
  void Close() override { real_->Close(); }
  void NewPassword(const std::string& a, const std::string& n) override {
    real_->NewPassword(a, n);
  }
  void Execute(const std::string& sql, int32_t opcoes = 0) override {
    executados.push_back(sql);
    if (antesDeExecutar) antesDeExecutar(sql);
    real_->Execute(sql, opcoes);
  }
  int32_t RecordsAffected() override { return real_->RecordsAffected(); }
  dao::RecordsetPtr OpenRecordset(const std::string& origem, int32_t tipo = 0,
                                  int32_t opcoes = 0) override {
    return real_->OpenRecordset(origem, tipo, opcoes);
  }
  dao::Colecao<dao::TableDef>& TableDefs() override { return real_->TableDefs(); }
  dao::Colecao<dao::QueryDef>& QueryDefs() override { return real_->QueryDefs(); }
  dao::QueryDefPtr CreateQueryDef(const std::string& nome = "",
                                  const std::string& sql = "") override {
    return real_->CreateQueryDef(nome, sql);
  }
  dao::TableDefPtr CreateTableDef(const std::string& nome = "", int32_t atributos = 0,
                                  const std::string& origem = "",
                                  const std::string& conexao = "") override {
    return real_->CreateTableDef(nome, atributos, origem, conexao);
  }
  void BeginTrans() override { real_->BeginTrans(); }
  void CommitTrans() override { real_->CommitTrans(); }
  void Rollback() override { real_->Rollback(); }

 private:
  dao::DatabasePtr real_;
};

}  // namespace teste
