// The product table of the benchmarks: TABELA_PRO shaped as in the ERP.
//
// Thirty columns (code, description, NCM, CEST, unit, brand, bar code, group,
// active flag, stock, the three prices, the seventeen fields of the update
// run among the tax columns, three dates) with a unique primary key on
// CODIGO. Row i is a pure function of i: 55 in 100 rows carry a pair of the
// update run's list (its NCM prefix completed with random digits), 30 an NCM
// and CEST outside it, 8 a null CEST and 7 an empty one.
//
// Each row comes in two spellings of the same INSERT: the engine's local
// dialect (kDdlMotor, dates as CDBL(CVDATE('dd/mm/yyyy'))) and SQLite's own
// (kDdlDireto, dates as day serials).
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "engine/dao.h"
#include "platform/regional.h"

namespace tabela_pro {

struct Par {
  const char* ncm;
  const char* cest;
};

// The 247 NCM x CEST pairs of the update run, in list order.
inline constexpr Par kPares[] = {
    {"85171231", "2105301"}, {"85235200", "2106300"}, {"85235200", "2106400"},
    {"8517123", "2105300"},  {"32131000", "1900100"}, {"39162000", "1900200"},
    {"39161000", "1900300"}, {"391690", "1900300"},   {"39261000", "1900400"},
    {"42021", "1900500"},    {"42029", "1900500"},    {"39269090", "1900600"},
    {"48022090", "1900700"}, {"48119090", "1900700"}, {"4802549", "1900800"},
    {"48025499", "1900900"}, {"48025799", "1900900"}, {"48162000", "1900900"},
    {"4802569", "1901000"},  {"4802579", "1901000"},  {"4802589", "1901000"},
    {"37031010", "1901100"}, {"37031029", "1901100"}, {"37032000", "1901100"},
    {"37039010", "1901100"}, {"37040000", "1901100"}, {"48022000", "1901100"},
    {"48101390", "1901200"}, {"48169010", "1901300"}, {"39202019", "1901400"},
    {"48062000", "1901500"}, {"48081000", "1901600"}, {"48102290", "1901700"},
    {"4809", "1901800"},     {"4816", "1901800"},     {"4817", "1901900"},
    {"48201000", "1902000"}, {"48202000", "1902100"}, {"48203000", "1902200"},
    {"48204000", "1902300"}, {"48205000", "1902400"}, {"48209000", "1902500"},
    {"49090000", "1902600"}, {"96081000", "1902700"}, {"96082000", "1902800"},
    {"96083000", "1902900"}, {"9608", "1903000"},     {"480256", "1903100"},
    {"52105990", "1903200"}, {"76071190", "1903300"}, {"73211100", "2100100"},
    {"73218100", "2100100"}, {"73219000", "2100100"}, {"84181000", "2100200"},
    {"84182100", "2100300"}, {"84182900", "2100400"}, {"84183000", "2100500"},
    {"84184000", "2100600"}, {"841850", "2100700"},   {"8418699", "2100800"},
    {"84186999", "2100900"}, {"84189900", "2101000"}, {"842112", "2101100"},
    {"84211990", "2101200"}, {"84186931", "2101300"}, {"84219", "2101400"},
    {"84221100", "2101500"}, {"84229010", "2101500"}, {"844331", "2101600"},
    {"844332", "2101700"},   {"84439", "2101800"},    {"84501100", "2101900"},
    {"84501200", "2102000"}, {"84501900", "2102100"}, {"845020", "2102200"},
    {"845090", "2102300"},   {"84512100", "2102400"}, {"84512990", "2102500"},
    {"845190", "2102600"},   {"84521000", "2102700"}, {"847130", "2102800"},
    {"84714", "2102900"},    {"84715010", "2103000"}, {"8471605", "2103100"},
    {"84716090", "2103200"}, {"847170", "2103300"},   {"847190", "2103400"},
    {"847330", "2103500"},   {"85043", "2103600"},    {"85044010", "2103700"},
    {"85044040", "2103800"}, {"8508", "2104000"},     {"8509", "2104100"},
    {"85098010", "2104200"}, {"85161000", "2104300"}, {"85164000", "2104400"},
    {"85165000", "2104500"}, {"85166000", "2104600"}, {"85166000", "2104700"},
    {"85167100", "2104800"}, {"85167200", "2104900"}, {"851679", "2105000"},
    {"85169000", "2105100"}, {"85171100", "2105200"}, {"851712", "2105400"},
    {"85171891", "2105500"}, {"85176259", "2105600"}, {"8518", "2105700"},
    {"8519", "2105800"},     {"8522", "2105800"},     {"85271", "2105800"},
    {"85198190", "2105900"}, {"85219090", "2106100"}, {"85235110", "2106200"},
    {"85235200", "2106300"}, {"8525802", "2106500"},  {"85279", "2106600"},
    {"85284929", "2106700"}, {"85285920", "2106700"}, {"852869", "2106700"},
    {"85285220", "2106800"}, {"85287", "2106900"},    {"85287", "2107000"},
    {"85287", "2107100"},    {"85287", "2107200"},    {"85287", "2107300"},
    {"900659", "2107400"},   {"90064000", "2107500"}, {"90189050", "2107600"},
    {"90191000", "2107700"}, {"90328911", "2107800"}, {"95045000", "2107900"},
    {"84145", "2108800"},    {"84145990", "2108900"}, {"84146000", "2109000"},
    {"84149020", "2109100"}, {"841510", "2109200"},   {"84158", "2109200"},
    {"84151011", "2109300"}, {"84151019", "2109400"}, {"84151090", "2109500"},
    {"84159010", "2109600"}, {"84159020", "2109700"}, {"84212100", "2109800"},
    {"84243010", "2109900"}, {"84243090", "2109900"}, {"84249090", "2109900"},
    {"84672100", "2110000"}, {"85162", "2110100"},    {"85163100", "2110200"},
    {"85163200", "2110300"}, {"85279", "2110400"},    {"84796000", "2110500"},
    {"84159090", "2110600"}, {"8517123", "2105300"},  {"8517621", "2108000"},
    {"85176222", "2108100"}, {"85176239", "2108200"}, {"8517624", "2108300"},
    {"85176262", "2108400"}, {"8517629", "2108500"},  {"85177021", "2108600"},
    {"821490", "2108700"},   {"8510", "2108700"},     {"85171899", "2105501"},
    {"85286200", "2106701"}, {"84212100", "2109801"}, {"85171231", "2105301"},
    {"85176254", "2105601"}, {"85176255", "2105601"}, {"39241000", "1400600"},
    {"4823209", "1401100"},  {"48236", "1401200"},    {"69111010", "1400700"},
    {"69111090", "1400800"}, {"69120000", "1400900"}, {"69120000", "1401000"},
    {"7013", "1400100"},     {"70133700", "1400200"}, {"70134290", "1400300"},
    {"39241000", "1400601"}, {"40115000", "1600500"}, {"40132000", "1600900"},
    {"40169990", "0800100"}, {"44170010", "0800200"}, {"44170090", "0800200"},
    {"6804", "0800300"},     {"8201", "0800400"},     {"82022000", "0800500"},
    {"82029100", "0800600"}, {"8202", "0800700"},     {"8203", "0800800"},
    {"8204", "0800900"},     {"8205", "0801000"},     {"82060000", "0801100"},
    {"820740", "0801200"},   {"820760", "0801200"},   {"820770", "0801200"},
    {"8207", "0801300"},     {"8208", "0801400"},     {"82090011", "0801500"},
    {"820900", "0801600"},   {"8211", "0801700"},     {"8213", "0801800"},
    {"9015", "0802000"},     {"90172000", "0802100"}, {"901730", "0802100"},
    {"901780", "0802100"},   {"90179090", "0802100"}, {"90251190", "0802200"},
    {"902519", "0802300"},   {"90259090", "0802300"}, {"8504", "1200100"},
    {"8516", "1200200"},     {"8535", "1200300"},     {"8536", "1200400"},
    {"8538", "1200500"},     {"74130000", "1200600"}, {"8544", "1200700"},
    {"7605", "1200700"},     {"7614", "1200700"},     {"8546", "1200800"},
    {"8547", "1200900"},     {"8517", "2111000"},     {"8517", "2111100"},
    {"8529", "2111200"},     {"8531", "2111300"},     {"853110", "2111400"},
    {"85318000", "2111500"}, {"85340000", "2111600"}, {"85414011", "2111700"},
    {"85414021", "2111700"}, {"85414022", "2111700"}, {"85437092", "2111800"},
    {"90303", "2111900"},    {"903089", "2112000"},   {"910700", "2112100"},
    {"9405", "2112200"},     {"94059", "2112300"},    {"940510", "2112300"},
    {"94052000", "2112400"}, {"94059", "2112400"},    {"940540", "2112500"},
    {"94059", "2112500"},    {"8467", "0801900"},     {"84231000", "2110800"},
    {"84678100", "0801901"},
};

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
    const Par& p = kPares[s.Ate(static_cast<int>(std::size(kPares)))];
    ncm = p.ncm;
    ncm += s.Digitos(8 - static_cast<int>(ncm.size()));
    cest = p.cest;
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
