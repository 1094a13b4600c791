// Our own database file, the first storage of engine/armazenamento: a SQLite
// database with the engine's reserved tables (engine/local/banco.h lists
// them), opened through the log-gathering VFS (engine/arquivo/vfs_diario.h),
// shared with other programs through the lock file beside it
// (engine/arquivo/trava.h) and SQLite's own locks, its write-ahead log
// checkpointed by a thread of its own (engine/arquivo/ponto_controle.h).
// Private to engine/local.
//
// Where the code lives: opening, creating and closing in banco.cpp, the
// catalogue's reading in catalogo_motor.cpp, the password and the sealing of
// connect strings in segredos.cpp, the copy in copia_seguranca.cpp, the check
// in integridade.cpp.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/armazenamento/armazenamento.h"
#include "engine/local/preparadas.h"
#include "platform/segredo.h"

namespace dao::local {

class Trava;
class PontoDeControle;

class ArmazenamentoSqlite final : public Armazenamento {
 public:
  // Raises the errors of an open (Motor::OpenDatabase).
  static std::unique_ptr<ArmazenamentoSqlite> Abrir(const Abertura& a);
  // Makes the empty file `caminho`, keyed with `senha`; raises 3204 when it
  // exists. Open it with Abrir afterwards (conferirSenha false).
  static void Criar(const std::string& caminho, const std::string& senha);

  ~ArmazenamentoSqlite() override;

  const std::string& Caminho() const override { return caminho_; }
  bool SomenteLeitura() const override { return somenteLeitura_; }
  Capacidades Pode() const override { return {}; }
  sqlite3* ConexaoSqlite() override { return db_; }
  CatalogoLido LerCatalogo() override;
  int64_t VersaoCatalogo() override;
  void PrepararEscrita() override;
  void VerificarIntegridade(bool completa) override;
  void TrocarSenha(const std::string& antiga, const std::string& nova) override;
  void CopiarPara(const std::string& destino) override;
  void Fechar() noexcept override;

  // Database::VerificarIndices (engine/local/integridade.h).
  void VerificarIndices(const std::vector<std::string>& tabelas) override;
  // What the open reported (a journal of another database put aside).
  std::vector<std::string> Avisos() const override { return avisos_; }
  // Before a transaction begins and before the close: fails with 3043 saying
  // so when the file was replaced or rewritten behind the engine's back since
  // the open (another file by that name, the engine's mark in its header
  // changed, the file shorter than it was), and from then on the VFS writes
  // nothing more into it (not the rollback, not the close's checkpoint).
  void ConferirArquivo() override;
  // After the failure `e` of a read of the catalogue: the error of a file
  // replaced underneath when it was, else nothing (the caller rethrows).
  void ConferirDepoisDaFalha(const plataforma::Erro& e) override;

  // A connect string with a password as the file keeps it (secretbox under
  // a key derived from the database password), and back.
  std::vector<uint8_t> Selar(const std::string& texto) override;
  std::string Desselar(const std::vector<uint8_t>& selado);

 private:
  ArmazenamentoSqlite();
  sqlite3* Sqlite();  // raises 3420 when closed
  void Sql(const std::string& sql);
  const plataforma::Segredo& Chave();

  sqlite3* db_ = nullptr;
  std::string caminho_;
  std::vector<std::string> avisos_;
  unsigned char cabecalhoAberto_[100] = {};  // the file's header when it was judged
  bool somenteLeitura_ = false;
  bool exclusivo_ = false;
  // The password until the sealing key is made from it (on demand: a file
  // without sealed strings never pays for it), then the key alone.
  plataforma::Segredo senha_;
  plataforma::Segredo chave_;
  bool comSenha_ = false;
  std::vector<uint8_t> sal_;
  std::unique_ptr<Trava> trava_;
  Preparada versao_;                                  // PRAGMA schema_version
  bool diarioEscolhido_ = false;                      // engine/arquivo/diario.h, at the first write
  std::unique_ptr<PontoDeControle> pontoDeControle_;  // in log mode
};

}  // namespace dao::local
