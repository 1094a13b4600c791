// The work of dbshell: one open database, the statements run on it and what
// they print.
#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "engine/dao.h"

namespace dbshell {

// Whether a statement returns rows: after blanks, comments and opening
// parentheses it begins with SELECT (but not SELECT ... INTO, which makes a
// table) or TRANSFORM.
bool RetornaRegistros(const std::string& sql);

// A field's value as printed: NULL, numbers with "." as the decimal point,
// flags as -1/0, dates "dd/mm/yyyy" plus " hh:mm:ss" when they have a time.
std::string TextoDoValor(const dao::Valor& v);

// The connect string that --vincular stores: `conexao` (which must begin
// with "ODBC;" and must not hold PWD=) followed by PWD= and `senha` when
// `senha` is not empty, the value between braces when it holds ";", "{" or
// "}". False with `resultado` holding the reason when `conexao` is refused.
bool ConexaoDeVinculo(const std::string& conexao, const std::string& senha, std::string& resultado);

class Sessao {
 public:
  explicit Sessao(std::ostream& saida) : saida_(saida) {}
  // What the engine reported about the open (dao::Database::Avisos).
  std::vector<std::string> Avisos() const {
    return db_ ? db_->Avisos() : std::vector<std::string>{};
  }

  // Opens (or with `criar`, creates) the file with the password `senha`
  // (empty: none). Engine failures pass as plataforma::Erro.
  void Abrir(const std::string& arquivo, const std::string& senha, bool criar);

  // Runs one statement and prints its rows or its count of affected rows.
  void Executar(const std::string& sql);

  // Runs the statements of `entrada` (each ends with ";" at the end of a
  // line; text after the last one counts as one more) in one transaction:
  // on the first failure everything is rolled back and the failure passes on.
  void ExecutarScript(std::istream& entrada);

  // Links every user table of the server at `conexao` into the open file
  // (name and source table name the server table's, attributes
  // dbAttachSavePWD), printing "vinculada\tNOME" for each. A link of the
  // same name is pointed at `conexao` and refreshed; a local table of the
  // same name is left alone. Failures pass as plataforma::Erro, naming no
  // connect string. Returns how many tables were linked.
  int Vincular(const std::string& conexao);

  // Prints each table with its fields and indexes (see the usage text); with
  // `todos`, the engine's automatic hidden indexes too.
  void ListarTabelas(bool todos = false);

  void Fechar();

 private:
  std::ostream& saida_;
  dao::DatabasePtr db_;
};

}  // namespace dbshell
