// The counts behind the rules of the automatic hidden indexes
// (indices_ocultos.cpp says the rules), kept per open of a database.
// Private to engine/local.
#pragma once

#include <map>
#include <string>

namespace dao::local {

class ContagemDeFiltros {
 public:
  // One more statement whose condition on `campo` of `tabela` no index
  // served; returns the new count.
  int Contar(const std::string& tabela, const std::string& campo);
  // Whether building an index for `campo` is worth a look now: not while the
  // count is below twice the one at which its table was found too small.
  bool ValeTentar(const std::string& tabela, const std::string& campo) const;
  // The table of `campo` found too small at the field's present count.
  void TabelaPequena(const std::string& tabela, const std::string& campo);
  // A build that failed: the field's count starts again.
  void Recomecar(const std::string& tabela, const std::string& campo);

 private:
  int Vezes(const std::string& tabela, const std::string& campo) const;

  // By "TABLE\nFIELD" in upper case.
  std::map<std::string, int> semIndice_;
  // By table in upper case.
  std::map<std::string, int> pequenas_;
};

}  // namespace dao::local
