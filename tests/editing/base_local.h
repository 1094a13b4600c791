// A data-layer object over a fresh database file of the embedded engine, with
// the scripted platform installed, for the editing tests.
#pragma once

#include <string>

#include "camada/camada_basedados.h"
#include "engine/dao.h"
#include "tests/support/pasta_temporaria.h"
#include "tests/support/roteirizada.h"

namespace teste {

struct BaseLocal {
  plataforma::RoteiroInstalado plataforma;
  PastaTemporaria pasta;
  Camada_BaseDados base;

  BaseLocal() {
    base.BancoDados = dao::DBEngine().CreateDatabase(pasta.Arquivo("Brisvel.mdb"));
    base.BancoDados_Local = pasta.Arquivo("Brisvel.mdb");
    base.TipoBancoDados = 0;
    base.MinhaUN = 1;
    base.MinhaMaquina = "99";
  }
  ~BaseLocal() {
    if (base.BancoDados) base.BancoDados->Close();
    base.BancoDados.reset();
  }

  void Executar(const std::string& sql) { base.BancoDados->Execute(sql, dao::dbFailOnError); }

  // The value of `campo` in the first row of `sql`.
  dao::Valor Ler(const std::string& sql, const std::string& campo) {
    dao::RecordsetPtr rs = base.BancoDados->OpenRecordset(sql, dao::dbOpenSnapshot);
    dao::Valor valor = rs->Eof() ? dao::Valor() : (*rs)[campo];
    rs->Close();
    return valor;
  }
};

}  // namespace teste
