// The engine against SQLite itself, on a product table shaped like TABELA_PRO.
//
// A table of N rows (1,000,000 by default) is generated once into two files
// of a temporary folder: one through our engine (local-dialect DDL and
// INSERTs in one transaction), one through the SQLite C API with the same rows
// and the same statements spelled for SQLite. Then, side by side:
//   carga       the N INSERT statements, one transaction (engine Execute vs
//               sqlite3_exec of the SQLite spelling);
//   levantamento  the start-up survey query (NOT ISNULL(CEST), GROUP BY NCM,
//               CEST) read to the end;
//   atualizacao the 247 UPDATEs of the update run, one per catalogue pair,
//               each standing alone;
// and, each in a process of its own, the peak resident memory (ru_maxrss) of
// reading the whole table forward as a snapshot. Times are the best of the
// repetitions; the ratio is engine / direct. The row "x NOCASE" sets the
// survey against SQLite grouping with its own case-insensitive collation.
//
//   bench_engine_pro [--linhas N] [--repeticoes R] [--repeticoes-atualizacao R]
//                    [--pasta DIR] [--manter]
//
// With --pasta, files already there from an earlier run of the same N are
// reused. --manter keeps the temporary folder.
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/dao.h"
#include "engine/local/funcoes.h"
#include "platform/erro.h"
#include "platform/regional.h"

namespace {

struct Par {
  const char* ncm;
  const char* cest;
};

// The 247 NCM x CEST pairs of the update run, in list order.
const Par kPares[] = {
    {"85171231", "2105301"}, {"85235200", "2106300"}, {"85235200", "2106400"},
    {"8517123", "2105300"}, {"32131000", "1900100"}, {"39162000", "1900200"},
    {"39161000", "1900300"}, {"391690", "1900300"}, {"39261000", "1900400"}, {"42021", "1900500"},
    {"42029", "1900500"}, {"39269090", "1900600"}, {"48022090", "1900700"},
    {"48119090", "1900700"}, {"4802549", "1900800"}, {"48025499", "1900900"},
    {"48025799", "1900900"}, {"48162000", "1900900"}, {"4802569", "1901000"},
    {"4802579", "1901000"}, {"4802589", "1901000"}, {"37031010", "1901100"},
    {"37031029", "1901100"}, {"37032000", "1901100"}, {"37039010", "1901100"},
    {"37040000", "1901100"}, {"48022000", "1901100"}, {"48101390", "1901200"},
    {"48169010", "1901300"}, {"39202019", "1901400"}, {"48062000", "1901500"},
    {"48081000", "1901600"}, {"48102290", "1901700"}, {"4809", "1901800"}, {"4816", "1901800"},
    {"4817", "1901900"}, {"48201000", "1902000"}, {"48202000", "1902100"}, {"48203000", "1902200"},
    {"48204000", "1902300"}, {"48205000", "1902400"}, {"48209000", "1902500"},
    {"49090000", "1902600"}, {"96081000", "1902700"}, {"96082000", "1902800"},
    {"96083000", "1902900"}, {"9608", "1903000"}, {"480256", "1903100"}, {"52105990", "1903200"},
    {"76071190", "1903300"}, {"73211100", "2100100"}, {"73218100", "2100100"},
    {"73219000", "2100100"}, {"84181000", "2100200"}, {"84182100", "2100300"},
    {"84182900", "2100400"}, {"84183000", "2100500"}, {"84184000", "2100600"},
    {"841850", "2100700"}, {"8418699", "2100800"}, {"84186999", "2100900"},
    {"84189900", "2101000"}, {"842112", "2101100"}, {"84211990", "2101200"},
    {"84186931", "2101300"}, {"84219", "2101400"}, {"84221100", "2101500"},
    {"84229010", "2101500"}, {"844331", "2101600"}, {"844332", "2101700"}, {"84439", "2101800"},
    {"84501100", "2101900"}, {"84501200", "2102000"}, {"84501900", "2102100"},
    {"845020", "2102200"}, {"845090", "2102300"}, {"84512100", "2102400"}, {"84512990", "2102500"},
    {"845190", "2102600"}, {"84521000", "2102700"}, {"847130", "2102800"}, {"84714", "2102900"},
    {"84715010", "2103000"}, {"8471605", "2103100"}, {"84716090", "2103200"},
    {"847170", "2103300"}, {"847190", "2103400"}, {"847330", "2103500"}, {"85043", "2103600"},
    {"85044010", "2103700"}, {"85044040", "2103800"}, {"8508", "2104000"}, {"8509", "2104100"},
    {"85098010", "2104200"}, {"85161000", "2104300"}, {"85164000", "2104400"},
    {"85165000", "2104500"}, {"85166000", "2104600"}, {"85166000", "2104700"},
    {"85167100", "2104800"}, {"85167200", "2104900"}, {"851679", "2105000"},
    {"85169000", "2105100"}, {"85171100", "2105200"}, {"851712", "2105400"},
    {"85171891", "2105500"}, {"85176259", "2105600"}, {"8518", "2105700"}, {"8519", "2105800"},
    {"8522", "2105800"}, {"85271", "2105800"}, {"85198190", "2105900"}, {"85219090", "2106100"},
    {"85235110", "2106200"}, {"85235200", "2106300"}, {"8525802", "2106500"}, {"85279", "2106600"},
    {"85284929", "2106700"}, {"85285920", "2106700"}, {"852869", "2106700"},
    {"85285220", "2106800"}, {"85287", "2106900"}, {"85287", "2107000"}, {"85287", "2107100"},
    {"85287", "2107200"}, {"85287", "2107300"}, {"900659", "2107400"}, {"90064000", "2107500"},
    {"90189050", "2107600"}, {"90191000", "2107700"}, {"90328911", "2107800"},
    {"95045000", "2107900"}, {"84145", "2108800"}, {"84145990", "2108900"},
    {"84146000", "2109000"}, {"84149020", "2109100"}, {"841510", "2109200"}, {"84158", "2109200"},
    {"84151011", "2109300"}, {"84151019", "2109400"}, {"84151090", "2109500"},
    {"84159010", "2109600"}, {"84159020", "2109700"}, {"84212100", "2109800"},
    {"84243010", "2109900"}, {"84243090", "2109900"}, {"84249090", "2109900"},
    {"84672100", "2110000"}, {"85162", "2110100"}, {"85163100", "2110200"},
    {"85163200", "2110300"}, {"85279", "2110400"}, {"84796000", "2110500"},
    {"84159090", "2110600"}, {"8517123", "2105300"}, {"8517621", "2108000"},
    {"85176222", "2108100"}, {"85176239", "2108200"}, {"8517624", "2108300"},
    {"85176262", "2108400"}, {"8517629", "2108500"}, {"85177021", "2108600"},
    {"821490", "2108700"}, {"8510", "2108700"}, {"85171899", "2105501"}, {"85286200", "2106701"},
    {"84212100", "2109801"}, {"85171231", "2105301"}, {"85176254", "2105601"},
    {"85176255", "2105601"}, {"39241000", "1400600"}, {"4823209", "1401100"}, {"48236", "1401200"},
    {"69111010", "1400700"}, {"69111090", "1400800"}, {"69120000", "1400900"},
    {"69120000", "1401000"}, {"7013", "1400100"}, {"70133700", "1400200"}, {"70134290", "1400300"},
    {"39241000", "1400601"}, {"40115000", "1600500"}, {"40132000", "1600900"},
    {"40169990", "0800100"}, {"44170010", "0800200"}, {"44170090", "0800200"}, {"6804", "0800300"},
    {"8201", "0800400"}, {"82022000", "0800500"}, {"82029100", "0800600"}, {"8202", "0800700"},
    {"8203", "0800800"}, {"8204", "0800900"}, {"8205", "0801000"}, {"82060000", "0801100"},
    {"820740", "0801200"}, {"820760", "0801200"}, {"820770", "0801200"}, {"8207", "0801300"},
    {"8208", "0801400"}, {"82090011", "0801500"}, {"820900", "0801600"}, {"8211", "0801700"},
    {"8213", "0801800"}, {"9015", "0802000"}, {"90172000", "0802100"}, {"901730", "0802100"},
    {"901780", "0802100"}, {"90179090", "0802100"}, {"90251190", "0802200"}, {"902519", "0802300"},
    {"90259090", "0802300"}, {"8504", "1200100"}, {"8516", "1200200"}, {"8535", "1200300"},
    {"8536", "1200400"}, {"8538", "1200500"}, {"74130000", "1200600"}, {"8544", "1200700"},
    {"7605", "1200700"}, {"7614", "1200700"}, {"8546", "1200800"}, {"8547", "1200900"},
    {"8517", "2111000"}, {"8517", "2111100"}, {"8529", "2111200"}, {"8531", "2111300"},
    {"853110", "2111400"}, {"85318000", "2111500"}, {"85340000", "2111600"},
    {"85414011", "2111700"}, {"85414021", "2111700"}, {"85414022", "2111700"},
    {"85437092", "2111800"}, {"90303", "2111900"}, {"903089", "2112000"}, {"910700", "2112100"},
    {"9405", "2112200"}, {"94059", "2112300"}, {"940510", "2112300"}, {"94052000", "2112400"},
    {"94059", "2112400"}, {"940540", "2112500"}, {"94059", "2112500"}, {"8467", "0801900"},
    {"84231000", "2110800"}, {"84678100", "0801901"},
};

// --- The rows ------------------------------------------------------------------

uint64_t Misturar(uint64_t x) {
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

const char* const kColunas[] = {
    "CODIGO",           "descricao",        "NCM",
    "CEST",             "UNIDADE",          "MARCA",
    "CODIGO_BARRAS",    "GRUPO",            "ATIVO",
    "qt_estoque",       "Preco_Venda",      "Preco_Compra",
    "Custo_Medio",      "Situacao_Tributaria_ICM_Entrada", "Situacao_Tributaria_ICM_Saida_NE",
    "Situacao_Tributaria_ICM_Saida_FE", "Modelo_Determinacao_ICM", "Aliquota_ICM_Saida_NE",
    "Base_ICM_Saida_NE", "CSOSN_Geral_NE",  "CSOSN_Simples_NE",
    "CSOSN_Geral_FE",   "CSOSN_Simples_FE", "CSOSN_Ent_Simples",
    "Cod_Beneficio_Fiscal", "CfopVendaNoEstado", "CfopVendaForaEstado",
    "DATA_ATUALIZADO",  "DATA_TKZ",         "DATA_WEB"};

const char kDdlMotor[] =
    "CREATE TABLE TABELA_PRO (CODIGO TEXT(20), descricao TEXT(120), NCM TEXT(8), CEST TEXT(7), "
    "UNIDADE TEXT(6), MARCA TEXT(30), CODIGO_BARRAS TEXT(14), GRUPO LONG, ATIVO BIT, "
    "qt_estoque DOUBLE, Preco_Venda CURRENCY, Preco_Compra CURRENCY, Custo_Medio CURRENCY, "
    "Situacao_Tributaria_ICM_Entrada SHORT, Situacao_Tributaria_ICM_Saida_NE SHORT, "
    "Situacao_Tributaria_ICM_Saida_FE SHORT, Modelo_Determinacao_ICM SHORT, "
    "Aliquota_ICM_Saida_NE DOUBLE, Base_ICM_Saida_NE DOUBLE, CSOSN_Geral_NE SHORT, "
    "CSOSN_Simples_NE SHORT, CSOSN_Geral_FE SHORT, CSOSN_Simples_FE SHORT, CSOSN_Ent_Simples SHORT, "
    "Cod_Beneficio_Fiscal TEXT(10), CfopVendaNoEstado TEXT(5), CfopVendaForaEstado TEXT(5), "
    "DATA_ATUALIZADO DATETIME, DATA_TKZ DATETIME, DATA_WEB DATETIME)";
const char kIndiceMotor[] = "CREATE UNIQUE INDEX PrimaryKey ON TABELA_PRO (CODIGO) WITH PRIMARY";

const char kDdlDireto[] =
    "CREATE TABLE TABELA_PRO (CODIGO TEXT, descricao TEXT, NCM TEXT, CEST TEXT, UNIDADE TEXT, "
    "MARCA TEXT, CODIGO_BARRAS TEXT, GRUPO INTEGER, ATIVO INTEGER, qt_estoque REAL, Preco_Venda REAL, "
    "Preco_Compra REAL, Custo_Medio REAL, Situacao_Tributaria_ICM_Entrada INTEGER, "
    "Situacao_Tributaria_ICM_Saida_NE INTEGER, Situacao_Tributaria_ICM_Saida_FE INTEGER, "
    "Modelo_Determinacao_ICM INTEGER, Aliquota_ICM_Saida_NE REAL, Base_ICM_Saida_NE REAL, "
    "CSOSN_Geral_NE INTEGER, CSOSN_Simples_NE INTEGER, CSOSN_Geral_FE INTEGER, "
    "CSOSN_Simples_FE INTEGER, CSOSN_Ent_Simples INTEGER, Cod_Beneficio_Fiscal TEXT, "
    "CfopVendaNoEstado TEXT, CfopVendaForaEstado TEXT, DATA_ATUALIZADO REAL, DATA_TKZ REAL, "
    "DATA_WEB REAL)";
const char kIndiceDireto[] = "CREATE UNIQUE INDEX PrimaryKey ON TABELA_PRO (CODIGO)";

std::string Texto(const std::string& s) { return "'" + s + "'"; }

std::string Decimal(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.2f", v);
  return b;
}

// The two spellings of row `i`'s INSERT: the local dialect (dates as
// CDBL(CVDATE('dd/mm/yyyy'))) and SQLite's (dates as serials).
void Insercoes(int64_t i, std::string& motor, std::string& direto) {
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
    if (tipo < 85) cest = s.Digitos(7);
    else if (tipo < 93) cestNulo = true;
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

// --- The statements of the survey and of the update run ---------------------------

const char kLevantamentoMotor[] =
    "SELECT NCM, CEST, COUNT(CODIGO) AS QUANTOS FROM TABELA_PRO WHERE  NOT  ISNULL(CEST)  AND CEST <> '' "
    "GROUP BY NCM, CEST";
const char kLevantamentoDireto[] =
    "SELECT NCM, CEST, COUNT(CODIGO) AS QUANTOS FROM TABELA_PRO WHERE CEST IS NOT NULL AND CEST <> '' "
    "GROUP BY NCM, CEST";
// The same with SQLite's own case-insensitive collation: what comparing
// without regard to case costs SQLite itself.
const char kLevantamentoDiretoNocase[] =
    "SELECT NCM, CEST, COUNT(CODIGO) AS QUANTOS FROM TABELA_PRO WHERE CEST IS NOT NULL "
    "AND CEST <> '' COLLATE NOCASE GROUP BY NCM COLLATE NOCASE, CEST COLLATE NOCASE";

// The UPDATE of one pair as the update run writes it (numbers unchanged, texts
// and dates as dialect literals), and its SQLite spelling.
std::string AtualizacaoMotor(const Par& p, const std::string& hoje) {
  std::string data = " CDBL(CVDATE('" + hoje + "')) ";
  std::string ncm = p.ncm;
  return "UPDATE TABELA_PRO SET Situacao_Tributaria_ICM_Entrada = 0, Situacao_Tributaria_ICM_Saida_NE = 0, "
         "Situacao_Tributaria_ICM_Saida_FE = 0, Modelo_Determinacao_ICM = 3, Aliquota_ICM_Saida_NE = 17, "
         "Base_ICM_Saida_NE = 100, CSOSN_Geral_NE = 101, CSOSN_Simples_NE = 102, CSOSN_Geral_FE = 101, "
         "CSOSN_Simples_FE = 102, CSOSN_Ent_Simples = 102, Cod_Beneficio_Fiscal =  '' , "
         "CfopVendaNoEstado =  '5.102' , CfopVendaForaEstado =  '6.102' , DATA_ATUALIZADO = " +
         data + ", DATA_TKZ = " + data + ", DATA_WEB = " + data + " WHERE LEFT(NCM," +
         std::to_string(ncm.size()) + ") = '" + ncm + "' AND CEST = '" + p.cest + "'";
}

std::string AtualizacaoDireta(const Par& p, double hoje) {
  std::string data = std::to_string(static_cast<int64_t>(hoje));
  std::string ncm = p.ncm;
  return "UPDATE TABELA_PRO SET Situacao_Tributaria_ICM_Entrada = 0, Situacao_Tributaria_ICM_Saida_NE = 0, "
         "Situacao_Tributaria_ICM_Saida_FE = 0, Modelo_Determinacao_ICM = 3, Aliquota_ICM_Saida_NE = 17, "
         "Base_ICM_Saida_NE = 100, CSOSN_Geral_NE = 101, CSOSN_Simples_NE = 102, CSOSN_Geral_FE = 101, "
         "CSOSN_Simples_FE = 102, CSOSN_Ent_Simples = 102, Cod_Beneficio_Fiscal = '', "
         "CfopVendaNoEstado = '5.102', CfopVendaForaEstado = '6.102', DATA_ATUALIZADO = " +
         data + ", DATA_TKZ = " + data + ", DATA_WEB = " + data + " WHERE substr(NCM, 1, " +
         std::to_string(ncm.size()) + ") = '" + ncm + "' AND CEST = '" + p.cest + "'";
}

// --- Direct SQLite -------------------------------------------------------------------

void Falhar(const std::string& o_que) {
  std::fprintf(stderr, "bench_engine_pro: %s\n", o_que.c_str());
  std::exit(1);
}

void Exec(sqlite3* db, const std::string& sql) {
  char* erro = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &erro) != SQLITE_OK) {
    Falhar(sql.substr(0, 120) + ": " + (erro ? erro : "?"));
  }
}

sqlite3* AbrirDireto(const std::string& caminho) {
  sqlite3* db = nullptr;
  if (sqlite3_open(caminho.c_str(), &db) != SQLITE_OK) Falhar("não abre " + caminho);
  return db;
}

double Segundos(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// What a survey read: groups, and the sum of QUANTOS.
struct Contagem {
  int64_t grupos = 0, total = 0;
  bool operator==(const Contagem& o) const { return grupos == o.grupos && total == o.total; }
};

Contagem LevantamentoDireto(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) Falhar(sqlite3_errmsg(db));
  Contagem c;
  while (sqlite3_step(st) == SQLITE_ROW) {
    (void)sqlite3_column_text(st, 0);
    (void)sqlite3_column_text(st, 1);
    c.total += sqlite3_column_int64(st, 2);
    ++c.grupos;
  }
  sqlite3_finalize(st);
  return c;
}

Contagem LevantamentoMotor(dao::Database& db) {
  dao::RecordsetPtr rs = db.OpenRecordset(kLevantamentoMotor, dao::dbOpenSnapshot);
  Contagem c;
  dao::FieldPtr ncm = rs->Fields().Item("NCM"), cest = rs->Fields().Item("CEST"),
                quantos = rs->Fields().Item("QUANTOS");
  while (!rs->Eof()) {
    dao::Valor a = ncm->Value(), b = cest->Value();
    c.total += quantos->Value().ComoInteiro();
    ++c.grupos;
    rs->MoveNext();
  }
  rs->Close();
  return c;
}

// --- Peak memory, in a process of its own ---------------------------------------------

int LerTudo(const std::string& modo, const std::string& arquivo) {
  int64_t linhas = 0;
  if (modo == "motor") {
    dao::DatabasePtr db = dao::DBEngine().OpenDatabase(arquivo);
    dao::RecordsetPtr rs = db->OpenRecordset("SELECT * FROM TABELA_PRO", dao::dbOpenSnapshot);
    std::vector<dao::FieldPtr> campos;
    for (int32_t i = 0; i < rs->Fields().Count(); ++i) campos.push_back(rs->Fields().Item(i));
    while (!rs->Eof()) {
      for (auto& f : campos) (void)f->Value();
      ++linhas;
      rs->MoveNext();
    }
    rs->Close();
    db->Close();
  } else if (modo == "motor-aberto") {
    dao::DatabasePtr db = dao::DBEngine().OpenDatabase(arquivo);
    db->Close();
  } else {
    sqlite3* db = AbrirDireto(arquivo);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT * FROM TABELA_PRO", -1, &st, nullptr) != SQLITE_OK) Falhar("select");
    int n = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int i = 0; i < n; ++i) {
        if (sqlite3_column_type(st, i) == SQLITE_TEXT) (void)sqlite3_column_text(st, i);
        else (void)sqlite3_column_double(st, i);
      }
      ++linhas;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  std::printf("%" PRId64 "\n", linhas);
  return 0;
}

// Runs this program in `modo` on `arquivo`; the child's peak resident memory in KiB.
long PicoDeMemoria(const std::string& modo, const std::string& arquivo) {
  pid_t pid = fork();
  if (pid == 0) {
    int nulo = open("/dev/null", O_WRONLY);
    dup2(nulo, 1);
    execl("/proc/self/exe", "bench_engine_pro", "--memoria", modo.c_str(), arquivo.c_str(), nullptr);
    _exit(127);
  }
  int estado = 0;
  struct rusage uso {};
  wait4(pid, &estado, 0, &uso);
  if (!WIFEXITED(estado) || WEXITSTATUS(estado) != 0) Falhar("a medida de memória (" + modo + ") falhou");
  return uso.ru_maxrss;
}

// --- The run ---------------------------------------------------------------------------

struct Medida {
  const char* nome;
  double motor, direto;
};

void Imprimir(const std::vector<Medida>& medidas) {
  std::printf("\n%-14s %12s %12s %8s\n", "", "motor (s)", "direto (s)", "razão");
  for (const Medida& m : medidas) {
    std::printf("%-14s %12.3f %12.3f %8.2f\n", m.nome, m.motor, m.direto, m.motor / m.direto);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--memoria") == 0) {
    try {
      return LerTudo(argv[2], argv[3]);
    } catch (const plataforma::Erro& e) {
      Falhar("erro " + std::to_string(e.Numero) + ": " + e.Descricao);
    }
  }
  int64_t linhas = 1000000;
  int repeticoes = 3;
  int repeticoesAtualizacao = 0;  // 0: as many as `repeticoes`
  std::string pasta;
  bool manter = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--linhas" && i + 1 < argc) linhas = std::atoll(argv[++i]);
    else if (a == "--repeticoes" && i + 1 < argc) repeticoes = std::max(1, std::atoi(argv[++i]));
    else if (a == "--repeticoes-atualizacao" && i + 1 < argc) repeticoesAtualizacao = std::max(1, std::atoi(argv[++i]));
    else if (a == "--pasta" && i + 1 < argc) pasta = argv[++i], manter = true;
    else if (a == "--manter") manter = true;
    else Falhar("uso: bench_engine_pro [--linhas N] [--repeticoes R] [--repeticoes-atualizacao R] [--pasta DIR] [--manter]");
  }
  if (repeticoesAtualizacao == 0) repeticoesAtualizacao = repeticoes;
  if (pasta.empty()) {
    std::string modelo = (std::filesystem::temp_directory_path() / "bench-engine-pro-XXXXXX").string();
    if (!mkdtemp(modelo.data())) Falhar("mkdtemp");
    pasta = modelo;
  }
  std::filesystem::create_directories(pasta);
  std::string sufixo = "-" + std::to_string(linhas);
  std::string arqMotor = pasta + "/motor" + sufixo + ".mdb", arqDireto = pasta + "/direto" + sufixo + ".db";
  std::vector<Medida> medidas;

  try {
    if (!std::filesystem::exists(arqMotor) || !std::filesystem::exists(arqDireto)) {
      std::filesystem::remove(arqMotor);
      std::filesystem::remove(arqDireto);
      std::printf("gerando %" PRId64 " linhas em %s\n", linhas, pasta.c_str());
      std::fflush(stdout);
      std::string m, d;
      double tMotor = Segundos([&] {
        dao::DatabasePtr db = dao::DBEngine().CreateDatabase(arqMotor);
        db->Execute(kDdlMotor, dao::dbFailOnError);
        db->Execute(kIndiceMotor, dao::dbFailOnError);
        db->BeginTrans();
        for (int64_t i = 0; i < linhas; ++i) {
          Insercoes(i, m, d);
          db->Execute(m, dao::dbFailOnError);
        }
        db->CommitTrans();
        db->Close();
      });
      double tDireto = Segundos([&] {
        sqlite3* db = AbrirDireto(arqDireto);
        Exec(db, kDdlDireto);
        Exec(db, kIndiceDireto);
        Exec(db, "BEGIN");
        for (int64_t i = 0; i < linhas; ++i) {
          Insercoes(i, m, d);
          Exec(db, d);
        }
        Exec(db, "COMMIT");
        sqlite3_close(db);
      });
      medidas.push_back({"carga", tMotor, tDireto});
    }

    dao::DatabasePtr motor = dao::DBEngine().OpenDatabase(arqMotor);
    sqlite3* direto = AbrirDireto(arqDireto);

    double melhorMotor = 1e300, melhorDireto = 1e300, melhorNocase = 1e300;
    Contagem cm, cd, cn;
    for (int r = 0; r < repeticoes; ++r) {
      melhorMotor = std::min(melhorMotor, Segundos([&] { cm = LevantamentoMotor(*motor); }));
      melhorDireto = std::min(melhorDireto, Segundos([&] { cd = LevantamentoDireto(direto, kLevantamentoDireto); }));
      melhorNocase =
          std::min(melhorNocase, Segundos([&] { cn = LevantamentoDireto(direto, kLevantamentoDiretoNocase); }));
    }
    if (!(cm == cd) || !(cm == cn)) Falhar("os levantamentos diferem");
    medidas.push_back({"levantamento", melhorMotor, melhorDireto});
    medidas.push_back({"  x NOCASE", melhorMotor, melhorNocase});
    std::printf("levantamento: %" PRId64 " grupos, %" PRId64 " produtos\n", cm.grupos, cm.total);

    double hoje = regional::Hoje();
    regional::DataHora h = regional::DataDeSerial(hoje);
    char textoHoje[32];
    std::snprintf(textoHoje, sizeof textoHoje, "%02d/%02d/%04d", h.dia, h.mes, h.ano);
    melhorMotor = melhorDireto = 1e300;
    int64_t afetadasMotor = 0, afetadasDireto = 0;
    for (int r = 0; r < repeticoesAtualizacao; ++r) {
      melhorMotor = std::min(melhorMotor, Segundos([&] {
        afetadasMotor = 0;
        for (const Par& p : kPares) {
          motor->Execute(AtualizacaoMotor(p, textoHoje), dao::dbFailOnError);
          afetadasMotor += motor->RecordsAffected();
        }
      }));
      melhorDireto = std::min(melhorDireto, Segundos([&] {
        afetadasDireto = 0;
        for (const Par& p : kPares) {
          Exec(direto, AtualizacaoDireta(p, hoje));
          afetadasDireto += sqlite3_changes(direto);
        }
      }));
    }
    if (afetadasMotor != afetadasDireto) Falhar("as atualizações diferem");
    medidas.push_back({"atualizacao", melhorMotor, melhorDireto});
    std::printf("atualização: %zu comandos, %" PRId64 " linhas afetadas\n", std::size(kPares), afetadasMotor);
    motor->Close();
    sqlite3_close(direto);
  } catch (const plataforma::Erro& e) {
    Falhar("erro " + std::to_string(e.Numero) + ": " + e.Descricao);
  }
  Imprimir(medidas);

  long base = PicoDeMemoria("motor-aberto", arqMotor);
  long picoMotor = PicoDeMemoria("motor", arqMotor);
  long picoDireto = PicoDeMemoria("direto", arqDireto);
  std::printf("\npico de memória lendo %" PRId64 " linhas adiante (ru_maxrss):\n", linhas);
  std::printf("  motor, snapshot     %8.1f MiB (só abrir o banco: %.1f MiB)\n", picoMotor / 1024.0, base / 1024.0);
  std::printf("  SQLite direto       %8.1f MiB\n", picoDireto / 1024.0);

  if (!manter) std::filesystem::remove_all(pasta);
  return 0;
}
