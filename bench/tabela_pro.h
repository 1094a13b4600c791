// The product table of the benchmarks: TABELA_PRO shaped as in the ERP.
//
// Thirty columns (code, description, NCM, CEST, unit, brand, bar code, group,
// active flag, stock, the three prices, the seventeen fields of the update
// run among the tax columns, three dates) with a unique primary key on
// CODIGO. Row i is a pure function of i: 55 in 100 rows carry a pair of the
// catalogue of app/ (its NCM prefix completed with random digits), 30 an NCM
// and CEST outside it, 8 a null CEST and 7 an empty one.
//
// Each row comes in two spellings of the same INSERT: the engine's local
// dialect (kDdlMotor, dates as CDBL(CVDATE('dd/mm/yyyy'))) and SQLite's own
// (kDdlDireto, dates as day serials).
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "app/catalogo.h"
#include "app/execucao.h"
#include "engine/dao.h"
#include "platform/regional.h"

namespace tabela_pro {

// The SET list of the update run's UPDATE, from the run's own fields:
// numbers as they are, texts through `texto` and today's date as `data`.
template <class Texto>
std::string ListaDoSet(Texto texto, const std::string& data) {
  std::string s;
  for (const execucao::Campo& c : execucao::Campos()) {
    s += s.empty() ? "" : ", ";
    s += std::string(c.Nome) + " = ";
    s += c.Tipo == 1 ? std::to_string(c.Numero) : c.Tipo == 3 ? data : texto(c.Texto);
  }
  return s;
}

// --- The rows ------------------------------------------------------------------

inline uint64_t Misturar(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Deterministic pseudo-random numbers of one row.
class Sorteio {
 public:
  explicit Sorteio(uint64_t semente) : estado_(Misturar(semente)) {}
  uint64_t Proximo() { return estado_ = Misturar(estado_); }
  int Ate(int n) { return static_cast<int>(Proximo() % static_cast<uint64_t>(n)); }
  std::string Digitos(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + Ate(10));
    return s;
  }

 private:
  uint64_t estado_;
};

inline constexpr const char* kColunas[] = {"CODIGO",
                                           "descricao",
                                           "NCM",
                                           "CEST",
                                           "UNIDADE",
                                           "MARCA",
                                           "CODIGO_BARRAS",
                                           "GRUPO",
                                           "ATIVO",
                                           "qt_estoque",
                                           "Preco_Venda",
                                           "Preco_Compra",
                                           "Custo_Medio",
                                           "Situacao_Tributaria_ICM_Entrada",
                                           "Situacao_Tributaria_ICM_Saida_NE",
                                           "Situacao_Tributaria_ICM_Saida_FE",
                                           "Modelo_Determinacao_ICM",
                                           "Aliquota_ICM_Saida_NE",
                                           "Base_ICM_Saida_NE",
                                           "CSOSN_Geral_NE",
                                           "CSOSN_Simples_NE",
                                           "CSOSN_Geral_FE",
                                           "CSOSN_Simples_FE",
                                           "CSOSN_Ent_Simples",
                                           "Cod_Beneficio_Fiscal",
                                           "CfopVendaNoEstado",
                                           "CfopVendaForaEstado",
                                           "DATA_ATUALIZADO",
                                           "DATA_TKZ",
                                           "DATA_WEB"};

inline constexpr char kDdlMotor[] =
    "CREATE TABLE TABELA_PRO (CODIGO TEXT(20), descricao TEXT(120), NCM TEXT(8), CEST TEXT(7), "
    "UNIDADE TEXT(6), MARCA TEXT(30), CODIGO_BARRAS TEXT(14), GRUPO LONG, ATIVO BIT, "
    "qt_estoque DOUBLE, Preco_Venda CURRENCY, Preco_Compra CURRENCY, Custo_Medio CURRENCY, "
    "Situacao_Tributaria_ICM_Entrada SHORT, Situacao_Tributaria_ICM_Saida_NE SHORT, "
    "Situacao_Tributaria_ICM_Saida_FE SHORT, Modelo_Determinacao_ICM SHORT, "
    "Aliquota_ICM_Saida_NE DOUBLE, Base_ICM_Saida_NE DOUBLE, CSOSN_Geral_NE SHORT, "
    "CSOSN_Simples_NE SHORT, CSOSN_Geral_FE SHORT, CSOSN_Simples_FE SHORT, CSOSN_Ent_Simples "
    "SHORT, "
    "Cod_Beneficio_Fiscal TEXT(10), CfopVendaNoEstado TEXT(5), CfopVendaForaEstado TEXT(5), "
    "DATA_ATUALIZADO DATETIME, DATA_TKZ DATETIME, DATA_WEB DATETIME)";
inline constexpr char kIndiceMotor[] =
    "CREATE UNIQUE INDEX PrimaryKey ON TABELA_PRO (CODIGO) WITH PRIMARY";

inline constexpr char kDdlDireto[] =
    "CREATE TABLE TABELA_PRO (CODIGO TEXT, descricao TEXT, NCM TEXT, CEST TEXT, UNIDADE TEXT, "
    "MARCA TEXT, CODIGO_BARRAS TEXT, GRUPO INTEGER, ATIVO INTEGER, qt_estoque REAL, Preco_Venda "
    "REAL, "
    "Preco_Compra REAL, Custo_Medio REAL, Situacao_Tributaria_ICM_Entrada INTEGER, "
    "Situacao_Tributaria_ICM_Saida_NE INTEGER, Situacao_Tributaria_ICM_Saida_FE INTEGER, "
    "Modelo_Determinacao_ICM INTEGER, Aliquota_ICM_Saida_NE REAL, Base_ICM_Saida_NE REAL, "
    "CSOSN_Geral_NE INTEGER, CSOSN_Simples_NE INTEGER, CSOSN_Geral_FE INTEGER, "
    "CSOSN_Simples_FE INTEGER, CSOSN_Ent_Simples INTEGER, Cod_Beneficio_Fiscal TEXT, "
    "CfopVendaNoEstado TEXT, CfopVendaForaEstado TEXT, DATA_ATUALIZADO REAL, DATA_TKZ REAL, "
    "DATA_WEB REAL)";
inline constexpr char kIndiceDireto[] = "CREATE UNIQUE INDEX PrimaryKey ON TABELA_PRO (CODIGO)";

inline std::string Texto(const std::string& s) { return "'" + s + "'"; }

inline std::string Decimal(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.2f", v);
  return b;
}

// The two spellings of row `i`'s INSERT: the local dialect (dates as
// CDBL(CVDATE('dd/mm/yyyy'))) and SQLite's (dates as serials).
inline void Insercoes(int64_t i, std::string& motor, std::string& direto) {
  Sorteio s(static_cast<uint64_t>(i));
  std::string ncm, cest;
  bool cestNulo = false;
  int tipo = s.Ate(100);
  if (tipo < 55) {
    const std::span<const catalogo::Par> pares = catalogo::Pares();
    const catalogo::Par& p = pares[static_cast<size_t>(s.Ate(static_cast<int>(pares.size())))];
    ncm = p.Ncm;
    ncm += s.Digitos(8 - static_cast<int>(ncm.size()));
    cest = p.Cest;
  } else {
    ncm = s.Digitos(8);
    if (tipo < 85)
      cest = s.Digitos(7);
    else if (tipo < 93)
      cestNulo = true;
  }
  char codigo[32];
  std::snprintf(codigo, sizeof codigo, "%07" PRId64, i + 1);
  std::vector<std::string> comum = {
      Texto(codigo),
      Texto("PRODUTO " + std::to_string(i + 1) + " MODELO " + s.Digitos(4) + " COR " +
            std::to_string(s.Ate(40))),
      Texto(ncm),
      cestNulo ? "NULL" : Texto(cest),
      Texto(s.Ate(2) ? "UN" : "CX"),
      Texto("MARCA " + std::to_string(s.Ate(300))),
      Texto(s.Digitos(13)),
      std::to_string(s.Ate(500)),
      s.Ate(10) ? "-1" : "0",
      Decimal(s.Ate(100000) / 100.0),
      Decimal(s.Ate(500000) / 100.0),
      Decimal(s.Ate(300000) / 100.0),
      Decimal(s.Ate(300000) / 100.0),
  };
  for (int k = 0; k < 4; ++k) comum.push_back(std::to_string(s.Ate(10) * 10));
  comum.push_back(std::to_string(s.Ate(3) ? 18 : 12));
  comum.push_back(std::to_string(100));
  for (int k = 0; k < 5; ++k) comum.push_back(std::to_string(100 + s.Ate(10)));
  comum.push_back(Texto(s.Ate(4) ? "" : "SP" + s.Digitos(6)));
  comum.push_back(Texto("5.405"));
  comum.push_back(Texto("6.404"));
  std::string colunas;
  for (const char* c : kColunas) colunas += (colunas.empty() ? "" : ", ") + std::string(c);
  motor = "INSERT INTO TABELA_PRO (" + colunas + ") VALUES (";
  direto = motor;
  for (size_t k = 0; k < comum.size(); ++k) {
    motor += (k ? ", " : "") + comum[k];
    direto += (k ? ", " : "") + comum[k];
  }
  for (int k = 0; k < 3; ++k) {
    int serial = 43000 + s.Ate(3000);
    regional::DataHora d = regional::DataDeSerial(serial);
    char b[32];
    std::snprintf(b, sizeof b, "%02d/%02d/%04d", d.dia, d.mes, d.ano);
    motor += ",  CDBL(CVDATE('" + std::string(b) + "')) ";
    direto += ", " + std::to_string(serial);
  }
  motor += ")";
  direto += ")";
}

// Creates TABELA_PRO with its primary key in `db` and writes rows 0 ..
// linhas - 1 in one transaction, in the local dialect.
inline void CarregarMotor(dao::Database& db, int64_t linhas) {
  db.Execute(kDdlMotor, dao::dbFailOnError);
  db.Execute(kIndiceMotor, dao::dbFailOnError);
  std::string m, d;
  db.BeginTrans();
  for (int64_t i = 0; i < linhas; ++i) {
    Insercoes(i, m, d);
    db.Execute(m, dao::dbFailOnError);
  }
  db.CommitTrans();
}

// The same in SQLite's own dialect: each statement, BEGIN and COMMIT
// included, is given to `executar(const std::string&)`.
template <class Executar>
void CarregarDireto(Executar executar, int64_t linhas) {
  executar(kDdlDireto);
  executar(kIndiceDireto);
  std::string m, d;
  executar("BEGIN");
  for (int64_t i = 0; i < linhas; ++i) {
    Insercoes(i, m, d);
    executar(d);
  }
  executar("COMMIT");
}

}  // namespace tabela_pro
