// The server-type table of engine/tipos_servidor.h.
#include "engine/tipos_servidor.h"

#include <cstdlib>

#include "engine/dao.h"
#include "platform/texto.h"

namespace dao::servidor {

namespace {

// Text of 1 to 255 characters stays dbText; 256 or more becomes dbMemo. The same number is the
// size reported for a type name not in the table.
constexpr int32_t kMaiorTexto = 255;    // characters of the engine's text field
constexpr int32_t kMaiorBinario = 510;  // bytes of the engine's binary field

// Fixa takes the size from the table row and ignores the server's, so "decimal(10,2)" still gives
// 8; the other two take the server's size and switch to a long type when it is out of range.
enum class Medida { Fixa, Texto, Binario };

// Matched by exact comparison after the input is lower-cased, so a new row needs a lower-case name
// without parentheses.
const struct {
  const char* servidor;
  int16_t tipo;
  int32_t tamanho;  // the fixed size; the server's size for Texto and Binario
  Medida medida;
} kTipos[] = {
    {"bit", dbBoolean, 1, Medida::Fixa},
    {"tinyint", dbByte, 1, Medida::Fixa},
    {"smallint", dbInteger, 2, Medida::Fixa},
    {"int", dbLong, 4, Medida::Fixa},
    {"integer", dbLong, 4, Medida::Fixa},
    {"bigint", dbBigInt, 8, Medida::Fixa},
    {"real", dbSingle, 4, Medida::Fixa},
    {"float", dbDouble, 8, Medida::Fixa},
    {"double", dbDouble, 8, Medida::Fixa},
    {"decimal", dbDouble, 8, Medida::Fixa},
    {"numeric", dbDouble, 8, Medida::Fixa},
    {"money", dbCurrency, 8, Medida::Fixa},
    {"smallmoney", dbCurrency, 8, Medida::Fixa},
    {"datetime", dbDate, 8, Medida::Fixa},
    {"smalldatetime", dbDate, 8, Medida::Fixa},
    {"datetime2", dbDate, 8, Medida::Fixa},
    {"date", dbDate, 8, Medida::Fixa},
    {"time", dbTime, 8, Medida::Fixa},
    {"char", dbText, 0, Medida::Texto},
    {"varchar", dbText, 0, Medida::Texto},
    {"nchar", dbText, 0, Medida::Texto},
    {"nvarchar", dbText, 0, Medida::Texto},
    {"text", dbMemo, 0, Medida::Fixa},
    {"ntext", dbMemo, 0, Medida::Fixa},
    {"uniqueidentifier", dbGUID, 16, Medida::Fixa},
    {"binary", dbBinary, 0, Medida::Binario},
    {"varbinary", dbBinary, 0, Medida::Binario},
    {"image", dbLongBinary, 0, Medida::Fixa},
};

}  // namespace

// Reduces the name to its bare form, then looks it up: " NVarChar(50) " becomes "nvarchar" with
// size 50, giving {dbText, 50, true}. A size in parentheses wins over tamanhoServidor, which
// stands when there is none.
TipoMotor TipoDoServidor(const std::string& tipoServidor, int32_t tamanhoServidor) {
  std::string t = texto::Minusculas(texto::Aparar(tipoServidor));
  if (size_t p = t.find(" identity"); p != std::string::npos) t = t.substr(0, p);
  int32_t tamanho = tamanhoServidor;
  if (size_t p = t.find('('); p != std::string::npos) {
    std::string medida = texto::Aparar(t.substr(p + 1, t.find(')', p) - p - 1));
    // Zero fails the range tests below, so "varchar(max)" ends as dbMemo and "varbinary(max)" as
    // dbLongBinary.
    if (medida == "max")
      tamanho = 0;
    else if (!medida.empty() && medida[0] >= '0' && medida[0] <= '9')
      tamanho = static_cast<int32_t>(std::strtol(medida.c_str(), nullptr, 10));
    // Cut only after the size has been read, since this drops the parentheses from t.
    t = texto::Aparar(t.substr(0, p));
  }
  for (const auto& k : kTipos) {
    if (t != k.servidor) continue;
    switch (k.medida) {
      case Medida::Fixa:
        return {k.tipo, k.tamanho, true};
      case Medida::Texto:
        if (tamanho <= 0 || tamanho > kMaiorTexto) return {dbMemo, 0, true};
        return {dbText, tamanho, true};
      case Medida::Binario:
        if (tamanho <= 0 || tamanho > kMaiorBinario) return {dbLongBinary, 0, true};
        return {dbBinary, tamanho, true};
    }
  }
  // The false tells the caller that no row matched and the text type is only a fallback.
  return {dbText, kMaiorTexto, false};
}

}  // namespace dao::servidor
