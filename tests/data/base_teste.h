// Fixtures of the data/ tests: a scripted platform with the profile, the
// settings and the program folder in a temporary folder, and small database
// files made through the engine.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "camada/camada_basedados.h"
#include "engine/dao.h"
#include "tests/support/pasta_temporaria.h"
#include "tests/support/roteirizada.h"

namespace teste {

class BaseTeste : public ::testing::Test {
 protected:
  BaseTeste() {
    p.ambiente["USERPROFILE"] = Perfil();
    p.ambiente["XDG_CONFIG_HOME"] = pasta.Arquivo("config");
    p.ambiente["CONVERTE_SENHA"] = "senhaatual";
    p.ambiente["CONVERTE_SENHA_ANTIGA_1"] = "antigaum";
    p.ambiente["CONVERTE_SENHA_ANTIGA_2"] = "antigado";
    std::filesystem::create_directories(Perfil());
    gCaminhoSistema = pasta.Caminho();
    gBaseAtual.clear();
  }
  ~BaseTeste() override {
    gBaseDados.Liberar();
    gCaminhoSistema.clear();
  }

  std::string Perfil() const { return pasta.Arquivo("perfil"); }

  // A database file keyed with `senha` (bare). With `versao` it has a local
  // TABELA_CONFIG with one row (MINHA_UN 1).
  static void CriarBase(const std::string& caminho, const std::string& senha,
                        std::optional<std::string> versao = std::nullopt) {
    dao::DatabasePtr db = dao::DBEngine().CreateDatabase(caminho, ";pwd=" + senha);
    if (versao) {
      db->Execute("CREATE TABLE TABELA_CONFIG (MINHA_UN INTEGER, Versao TEXT(10))",
                  dao::dbFailOnError);
      db->Execute("INSERT INTO TABELA_CONFIG (MINHA_UN, Versao) VALUES (1, '" + *versao + "')",
                  dao::dbFailOnError);
    }
    db->Close();
  }

  // True when the file opens with `senha` (bare).
  static bool AbreCom(const std::string& caminho, const std::string& senha) {
    try {
      dao::DBEngine().OpenDatabase(caminho, 0, 0, ";pwd=" + senha)->Close();
      return true;
    } catch (const plataforma::Erro&) {
      return false;
    }
  }

  PastaTemporaria pasta;
  plataforma::RoteiroInstalado p;
};

}  // namespace teste
