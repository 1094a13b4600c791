// Est_TrocarTipoCampo: a field definition written with an Access type word
// ("NOME TEXT(50)", "CODIGO LONG") rewritten with the SQL Server type, so that
// callers describe fields once for both database types.

#include <string>

#include "engine/valor.h"
#include "platform/erro.h"
#include "platform/texto.h"
#include "schema/esquema.h"

namespace {

struct TipoServidor {
  const char* access;
  const char* servidor;
};

// Looked up on the whole (trimmed, upper-case) type part; a text type is
// reduced to "TEXT" and its size first. Anything else becomes BIT.
constexpr TipoServidor kTipos[] = {
    {"MEMO", "NVARCHAR(MAX)"}, {"BYTE", "TINYINT"},
    {"INTEGER", "SMALLINT"},   {"LONG", "INT"},
    {"SINGLE", "REAL"},        {"DOUBLE", "FLOAT"},
    {"DATE", "DATETIME"},      {"DATETIME", "DATETIME"},
    {"CURRENCY", "MONEY"},     {"COUNTER", "INT IDENTITY(1,1) NOT NULL"},
};

}  // namespace

std::string esquema::Executor::TrocarTipoCampo(const std::string& vCampo) {
  const int64_t branco = texto::Posicao(vCampo, " ");
  std::string tipo = texto::Maiusculas(branco > 0 ? texto::Meio(vCampo, branco + 1) : vCampo);

  int16_t tamanho = 0;
  if (texto::Esquerda(tipo, 4) == "TEXT") {
    const int64_t comprimento = texto::Posicao(tipo, ")") - 6;
    if (comprimento < 0) plataforma::LevantarErroPadrao(plataforma::kChamadaInvalida);
    tamanho = dao::Valor(texto::Meio(tipo, 6, comprimento)).ComoInteger();
    tipo = "TEXT";
  }
  tipo = texto::Aparar(tipo);

  std::string servidor = "BIT";
  if (tipo == "TEXT") {
    servidor = "NVARCHAR(" + std::to_string(tamanho) + ")";
  } else {
    for (const auto& t : kTipos) {
      if (tipo == t.access) {
        servidor = t.servidor;
        break;
      }
    }
  }
  return (branco > 0 ? texto::Esquerda(vCampo, branco) : std::string()) + servidor;
}
