// The catalogue of an open database in memory: its tables (local ones and
// links, each with its fields, indexes and hidden indexes) and its saved
// queries, each kept sorted by name without regard to case, as the storage
// read them (engine/armazenamento/armazenamento.h). Private to engine/local.
//
// Everything outside BancoLocal sees it read-only (BancoLocal::Definicoes());
// only BancoLocal's definition changes and its reload change it, so that
// the catalogue in memory and the file's definitions change together.
//
// A pointer or reference it returns is valid until the next change of the
// catalogue (a definition change, or a reload after another connection
// changed the file): hold a name, not a pointer, across statements.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/armazenamento/armazenamento.h"

namespace dao::local {

class BancoLocal;

// The key by which the catalogue compares and orders names: the name with
// its ASCII letters upper-cased.
std::string ChaveNome(const std::string& s);

class Catalogo {
 public:
  // Null when missing; TabelaLocal skips links.
  const TabelaInfo* Tabela(const std::string& nome) const;
  const TabelaInfo* TabelaLocal(const std::string& nome) const;
  const ConsultaInfo* Consulta(const std::string& nome) const;

  size_t NumeroDeTabelas() const { return tabelas_.size(); }
  const TabelaInfo& TabelaEm(size_t posicao) const { return *tabelas_.at(posicao); }
  size_t NumeroDeConsultas() const { return consultas_.size(); }
  const ConsultaInfo& ConsultaEm(size_t posicao) const { return consultas_.at(posicao); }
  bool TemVinculos() const;

 private:
  friend class BancoLocal;

  TabelaInfo* Tabela(const std::string& nome);
  TabelaInfo* TabelaLocal(const std::string& nome);
  ConsultaInfo* Consulta(const std::string& nome);
  std::vector<std::shared_ptr<TabelaInfo>>& Tabelas() { return tabelas_; }

  void Substituir(CatalogoLido lido);
  void Acrescentar(std::shared_ptr<TabelaInfo> t);
  void RetirarTabela(const std::string& nome);
  // Replaces the query of the same name, or adds it.
  void Gravar(const ConsultaInfo& c);
  void RetirarConsulta(const std::string& nome);

  std::vector<std::shared_ptr<TabelaInfo>> tabelas_;
  std::vector<ConsultaInfo> consultas_;
};

}  // namespace dao::local
