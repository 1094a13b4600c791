// The server connection over unixODBC.
//
// A batch runs as one statement (SQLExecDirect); its result sets are read in
// order with SQLMoreResults and the last one that has columns is the result.
// Diagnostics are read after every call that may produce them, since the
// errors of a batch's later statements surface only at SQLMoreResults.
// Records whose SQLSTATE is of class 01 (informational: 5701 "Changed database
// context", 5703 "Changed language setting") are left out; every other record
// is an error. A time-out (HYT00) carries no server number: it is listed as 0
// "Query timeout expired"; a lost link (08S01) as 10054.
//
// Column types: engine/tipos_servidor.h, by the server's type name; a column
// whose type name is missing or unknown is taken by its ODBC SQL type.
#include "engine/odbc/conexao_odbc.h"

#include <odbcinst.h>
#include <sodium.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/cadeia_conexao.h"
#include "engine/dao.h"
#include "engine/odbc/instancia.h"
#include "engine/tipos_servidor.h"
#include "platform/pulso.h"
#include "platform/regional.h"
#include "platform/segredo.h"
#include "platform/texto.h"

namespace dao::servidor {

namespace {

// The driver's prefixes ("[FreeTDS][SQL Server]") are not part of the
// server's text.
std::string SemPrefixos(std::string s) {
  while (!s.empty() && s[0] == '[') {
    size_t f = s.find(']');
    if (f == std::string::npos) break;
    s = s.substr(f + 1);
  }
  return s;
}

// FreeTDS's messages for a connection that is gone: 20004 "Read from the
// server failed", 20006 "Write to the server failed", 20017 "Unexpected EOF
// from the server", 20047 "DBPROCESS is dead or not enabled".
bool EhPerdaDoFreeTDS(int32_t nativo) {
  return nativo == 20004 || nativo == 20006 || nativo == 20017 || nativo == 20047;
}

}  // namespace

std::optional<ErroDoMotor> ErroDoDiagnostico(const std::string& estado, int32_t nativo,
                                             const std::string& texto) {
  // A lost link is known to callers by the number 10054 (connection reset),
  // whatever number the driver gives it. FreeTDS reports a socket that died
  // under a batch with its own message numbers, under SQLSTATE 01000.
  if (estado == "08S01" || EhPerdaDoFreeTDS(nativo)) return ErroDoMotor{10054, SemPrefixos(texto)};
  if (estado.rfind("01", 0) == 0 || estado.rfind("00", 0) == 0) return std::nullopt;
  if (estado == "HYT00" || estado == "HYT01") return ErroDoMotor{0, "Query timeout expired"};
  return ErroDoMotor{nativo, SemPrefixos(texto)};
}

namespace {

std::vector<Diagnostico> LerDiagnosticos(SQLSMALLINT tipo, SQLHANDLE h) {
  std::vector<Diagnostico> r;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR estado[6] = {0};
    SQLINTEGER nativo = 0;
    SQLCHAR texto[4096];
    SQLSMALLINT n = 0;
    SQLRETURN rc = SQLGetDiagRec(tipo, h, i, estado, &nativo, texto, sizeof texto, &n);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
    Diagnostico d;
    d.estado = reinterpret_cast<char*>(estado);
    d.nativo = nativo;
    d.texto = std::string(reinterpret_cast<char*>(texto), std::min<size_t>(n, sizeof texto - 1));
    r.push_back(d);
  }
  return r;
}

// Adds the error records of a call's diagnostics to `erros`. For a call that
// failed (`falhou`) with informational records only, those are its errors:
// a failure is never taken for success.
void Coletar(SQLSMALLINT tipo, SQLHANDLE h, std::vector<ErroDoMotor>& erros, bool falhou = false) {
  size_t antes = erros.size();
  std::vector<Diagnostico> lidos = LerDiagnosticos(tipo, h);
  for (const Diagnostico& d : lidos)
    if (std::optional<ErroDoMotor> e = ErroDoDiagnostico(d.estado, d.nativo, d.texto))
      erros.push_back(*e);
  if (!falhou || erros.size() > antes) return;
  for (const Diagnostico& d : lidos) erros.push_back(ErroDoMotor{d.nativo, SemPrefixos(d.texto)});
  if (erros.size() == antes) erros.push_back(ErroDoMotor{0, "The call to the server failed."});
}

bool Ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// The time-out of the catalog calls behind a link's fields and indexes, as
// of the statements over links.
constexpr int32_t kTempoCatalogo = 60;

}  // namespace

std::vector<ErroDoMotor> ErrosDaConexao(const std::vector<Diagnostico>& diagnosticos) {
  std::vector<ErroDoMotor> erros;
  for (const Diagnostico& d : diagnosticos) {
    ErroDoMotor e{d.nativo, SemPrefixos(d.texto)};
    if (d.estado == "HYT00" || d.estado == "HYT01")
      e = ErroDoMotor{0, "Login timeout expired"};
    else if (std::optional<ErroDoMotor> erro = ErroDoDiagnostico(d.estado, d.nativo, d.texto))
      e = *erro;
    bool repetido = false;
    for (const ErroDoMotor& x : erros)
      repetido = repetido || (x.Number == e.Number && x.Description == e.Description);
    if (!repetido) erros.push_back(e);
  }
  if (erros.empty()) erros.push_back(ErroDoMotor{0, "The connection to the server failed."});
  return erros;
}

namespace {

// The server type that stands for an ODBC SQL type, for a column whose type
// name says nothing.
const struct {
  SQLSMALLINT sqlTipo;
  const char* servidor;
} kTiposOdbc[] = {
    {SQL_CHAR, "char"},
    {SQL_VARCHAR, "varchar"},
    {SQL_WCHAR, "nchar"},
    {SQL_WVARCHAR, "nvarchar"},
    {SQL_LONGVARCHAR, "text"},
    {SQL_WLONGVARCHAR, "ntext"},
    {SQL_BIT, "bit"},
    {SQL_TINYINT, "tinyint"},
    {SQL_SMALLINT, "smallint"},
    {SQL_INTEGER, "int"},
    {SQL_BIGINT, "bigint"},
    {SQL_REAL, "real"},
    {SQL_FLOAT, "float"},
    {SQL_DOUBLE, "float"},
    {SQL_DECIMAL, "decimal"},
    {SQL_NUMERIC, "numeric"},
    {SQL_TYPE_DATE, "date"},
    {SQL_DATE, "date"},
    {SQL_TYPE_TIMESTAMP, "datetime"},
    {SQL_TIMESTAMP, "datetime"},
    {SQL_TYPE_TIME, "time"},
    {SQL_TIME, "time"},
    {SQL_BINARY, "binary"},
    {SQL_VARBINARY, "varbinary"},
    {SQL_LONGVARBINARY, "image"},
    {SQL_GUID, "uniqueidentifier"},
};

}  // namespace

Coluna ColunaDe(const std::string& nome, const std::string& nomeTipo, SQLSMALLINT sqlTipo,
                SQLULEN tamanho) {
  Coluna c;
  c.nome = nome;
  std::string tn = texto::Minusculas(texto::Aparar(nomeTipo));
  if (size_t p = tn.find(" identity"); p != std::string::npos) {
    tn = tn.substr(0, p);
    c.identidade = true;
  }
  if (size_t p = tn.find('('); p != std::string::npos) tn = texto::Aparar(tn.substr(0, p));
  // A long type (text, image) reports a size in the billions; (max) reports 0.
  bool longo =
      sqlTipo == SQL_LONGVARCHAR || sqlTipo == SQL_WLONGVARCHAR || sqlTipo == SQL_LONGVARBINARY;
  int32_t medida = longo || tamanho > 8000 ? 0 : static_cast<int32_t>(tamanho);
  TipoMotor m = TipoDoServidor(tn, medida);
  if (!m.conhecido) {
    for (const auto& t : kTiposOdbc)
      if (t.sqlTipo == sqlTipo) {
        tn = t.servidor;
        m = TipoDoServidor(tn, medida);
        break;
      }
  }
  c.tipoServidor = tn;
  c.tipo = m.tipo;
  c.tamanho = m.tamanho;
  return c;
}

namespace {

// An environment or connection handle, freed on every path (a connection
// before its environment: declare the environment first).
class Manipulador {
 public:
  explicit Manipulador(SQLSMALLINT tipo) : tipo_(tipo) {}
  ~Manipulador() {
    if (h_ != SQL_NULL_HANDLE) SQLFreeHandle(tipo_, h_);
  }
  Manipulador(Manipulador&& o) noexcept : tipo_(o.tipo_), h_(o.h_) { o.h_ = SQL_NULL_HANDLE; }
  Manipulador(const Manipulador&) = delete;
  Manipulador& operator=(const Manipulador&) = delete;
  Manipulador& operator=(Manipulador&&) = delete;
  SQLHANDLE h() const { return h_; }
  SQLHANDLE* endereco() { return &h_; }

 private:
  SQLSMALLINT tipo_;
  SQLHANDLE h_ = SQL_NULL_HANDLE;
};

// One statement handle, freed on every path.
class Instrucao {
 public:
  explicit Instrucao(SQLHDBC dbc) {
    if (!Ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h_))) {
      std::vector<ErroDoMotor> erros;
      Coletar(SQL_HANDLE_DBC, dbc, erros);
      if (erros.empty()) erros.push_back(ErroDoMotor{0, "Could not allocate a statement handle."});
      LevantarErroServidor(erros);
    }
  }
  ~Instrucao() { SQLFreeHandle(SQL_HANDLE_STMT, h_); }
  // The statement's time-out in seconds; 0 waits without limit.
  void Tempo(int32_t segundos) {
    SQLSetStmtAttr(h_, SQL_ATTR_QUERY_TIMEOUT,
                   reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(std::max(0, segundos))),
                   SQL_IS_UINTEGER);
  }
  Instrucao(const Instrucao&) = delete;
  Instrucao& operator=(const Instrucao&) = delete;
  SQLHSTMT h() const { return h_; }

 private:
  SQLHSTMT h_ = SQL_NULL_HSTMT;
};

// Reads column `c` of the current row as a Valor of the column's kind.
Valor LerValor(SQLHSTMT st, SQLUSMALLINT c, const Coluna& col, std::vector<ErroDoMotor>& erros) {
  SQLLEN ind = 0;
  switch (col.tipo) {
    case dbBigInt:
    case dbLong:
    case dbInteger:
    case dbByte: {
      SQLBIGINT v = 0;
      SQLRETURN rc = SQLGetData(st, c, SQL_C_SBIGINT, &v, 0, &ind);
      if (!Ok(rc)) Coletar(SQL_HANDLE_STMT, st, erros);
      if (ind == SQL_NULL_DATA || !Ok(rc)) return Valor();
      return Valor(static_cast<int64_t>(v));
    }
    case dbBoolean: {
      SQLBIGINT v = 0;
      SQLRETURN rc = SQLGetData(st, c, SQL_C_SBIGINT, &v, 0, &ind);
      if (!Ok(rc)) Coletar(SQL_HANDLE_STMT, st, erros);
      if (ind == SQL_NULL_DATA || !Ok(rc)) return Valor();
      return Valor::Flag(v != 0);
    }
    case dbCurrency:
    case dbSingle:
    case dbDouble: {
      double v = 0;
      SQLRETURN rc = SQLGetData(st, c, SQL_C_DOUBLE, &v, 0, &ind);
      if (!Ok(rc)) Coletar(SQL_HANDLE_STMT, st, erros);
      if (ind == SQL_NULL_DATA || !Ok(rc)) return Valor();
      return col.tipo == dbCurrency ? Valor::Moeda(v) : Valor(v);
    }
    case dbDate:
    case dbTime: {
      SQL_TIMESTAMP_STRUCT ts{};
      SQLRETURN rc = SQLGetData(st, c, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &ind);
      if (!Ok(rc)) Coletar(SQL_HANDLE_STMT, st, erros);
      if (ind == SQL_NULL_DATA || !Ok(rc)) return Valor();
      regional::DataHora d;
      d.ano = ts.year;
      d.mes = ts.month;
      d.dia = ts.day;
      double serial = regional::SerialDeData(d);
      double dia = (ts.hour * 3600.0 + ts.minute * 60.0 + ts.second + ts.fraction / 1e9) / 86400.0;
      if (col.tipo == dbTime) return Valor::Data(dia);  // a time of day has no date
      return Valor::Data(serial < 0 ? serial - dia : serial + dia);
    }
    default: {
      // Text (and anything else) as UTF-8, read in pieces.
      std::string s;
      char buf[4096];
      for (;;) {
        SQLRETURN rc = SQLGetData(st, c, SQL_C_CHAR, buf, sizeof buf, &ind);
        if (rc == SQL_NO_DATA) break;
        if (!Ok(rc)) {
          Coletar(SQL_HANDLE_STMT, st, erros);
          return Valor();
        }
        if (ind == SQL_NULL_DATA) return Valor();
        size_t n = (ind == SQL_NO_TOTAL || ind >= static_cast<SQLLEN>(sizeof buf))
                       ? sizeof buf - 1
                       : static_cast<size_t>(ind);
        s.append(buf, n);
        if (rc == SQL_SUCCESS) break;
      }
      return Valor(s);
    }
  }
}

// The parameter buffers of one execution; they must outlive SQLExecDirect.
struct Parametro {
  SQLLEN indicador = 0;
  SQLBIGINT inteiro = 0;
  double duplo = 0;
  SQL_TIMESTAMP_STRUCT data{};
  std::string texto;
};

void Vincular(SQLHSTMT st, SQLUSMALLINT pos, const Valor& v, Parametro& p,
              std::vector<ErroDoMotor>& erros) {
  SQLRETURN rc;
  switch (v.Tipo()) {
    case TipoValor::Nulo:
      p.indicador = SQL_NULL_DATA;
      rc = SQLBindParameter(st, pos, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0,
                            &p.indicador);
      break;
    case TipoValor::Flag:
      p.inteiro = v.ComoInteiro() != 0 ? 1 : 0;
      rc = SQLBindParameter(st, pos, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIT, 1, 0, &p.inteiro, 0,
                            nullptr);
      break;
    case TipoValor::Inteiro:
      p.inteiro = v.ComoInteiro();
      rc = SQLBindParameter(st, pos, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 19, 0, &p.inteiro,
                            0, nullptr);
      break;
    case TipoValor::Duplo:
    case TipoValor::Moeda:
      p.duplo = v.ComoDuplo();
      rc = SQLBindParameter(st, pos, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &p.duplo, 0,
                            nullptr);
      break;
    case TipoValor::Data: {
      double serial = v.ComoDuplo();
      regional::DataHora d = regional::DataDeSerial(serial);
      p.data.year = static_cast<SQLSMALLINT>(d.ano);
      p.data.month = static_cast<SQLUSMALLINT>(d.mes);
      p.data.day = static_cast<SQLUSMALLINT>(d.dia);
      p.data.hour = static_cast<SQLUSMALLINT>(d.hora);
      p.data.minute = static_cast<SQLUSMALLINT>(d.minuto);
      p.data.second = static_cast<SQLUSMALLINT>(d.segundo);
      rc = SQLBindParameter(st, pos, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23,
                            3, &p.data, sizeof p.data, nullptr);
      break;
    }
    case TipoValor::Texto:
    default:
      // Sent as Unicode text (nvarchar): as varchar the driver would first
      // convert it to the server's single-byte code page and fail on any
      // character outside it. The server converts it for a varchar column.
      // The size is in UTF-16 units, which the UTF-8 bytes never undercount.
      p.texto = v.ComoTexto();
      p.indicador = static_cast<SQLLEN>(p.texto.size());
      rc = SQLBindParameter(st, pos, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_WVARCHAR,
                            std::max<SQLULEN>(1, p.texto.size()), 0, p.texto.data(),
                            static_cast<SQLLEN>(p.texto.size()), &p.indicador);
      break;
  }
  if (!Ok(rc)) Coletar(SQL_HANDLE_STMT, st, erros);
}

std::string ColunaTexto(SQLHSTMT st, SQLUSMALLINT c) {
  char buf[1024];
  SQLLEN ind = 0;
  if (!Ok(SQLGetData(st, c, SQL_C_CHAR, buf, sizeof buf, &ind)) || ind == SQL_NULL_DATA)
    return std::string();
  return std::string(buf, std::min<size_t>(ind < 0 ? 0 : ind, sizeof buf - 1));
}

int64_t ColunaInteiro(SQLHSTMT st, SQLUSMALLINT c, int64_t seNulo = 0) {
  SQLBIGINT v = 0;
  SQLLEN ind = 0;
  if (!Ok(SQLGetData(st, c, SQL_C_SBIGINT, &v, 0, &ind)) || ind == SQL_NULL_DATA) return seNulo;
  return v;
}

// The thread of a connection that makes the calls which wait for the server
// (the execution of a batch), so that the calling thread keeps the program
// alive meanwhile: it calls plataforma::Pulso() about every tenth of a
// second, tells the wait once it passes plataforma::kAvisoEsperaServidor, and
// answers a cancel request with SQLCancel, which ODBC lets another thread
// send while the call runs.
class Esperador {
 public:
  Esperador() : fio_([this] { Servir(); }) {}
  ~Esperador() {
    {
      std::lock_guard<std::mutex> g(m_);
      fim_ = true;
    }
    cv_.notify_all();
    fio_.join();
  }
  Esperador(const Esperador&) = delete;
  Esperador& operator=(const Esperador&) = delete;

  SQLRETURN Rodar(SQLHSTMT st, const std::function<SQLRETURN()>& chamada) {
    std::unique_lock<std::mutex> g(m_);
    tarefa_ = &chamada;
    pronta_ = false;
    cv_.notify_all();
    const auto inicio = std::chrono::steady_clock::now();
    bool avisada = false, cancelada = false;
    plataforma::DefinirEsperandoServidor(true);
    while (!cv_.wait_for(g, std::chrono::milliseconds(100), [this] { return pronta_; })) {
      g.unlock();
      const double segundos =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
      if (segundos >= plataforma::kAvisoEsperaServidor) {
        plataforma::DefinirEsperaServidor(segundos);
        avisada = true;
      }
      plataforma::Pulso();
      if (!cancelada && plataforma::CancelamentoPedido()) {
        SQLCancel(st);
        cancelada = true;
      }
      g.lock();
    }
    plataforma::DefinirEsperandoServidor(false);
    if (avisada) {
      plataforma::DefinirEsperaServidor(0);
      g.unlock();
      plataforma::Pulso();
      g.lock();
    }
    return rc_;
  }

 private:
  void Servir() {
    std::unique_lock<std::mutex> g(m_);
    for (;;) {
      cv_.wait(g, [this] { return fim_ || tarefa_; });
      if (fim_) return;
      const std::function<SQLRETURN()>* t = std::exchange(tarefa_, nullptr);
      g.unlock();
      const SQLRETURN rc = (*t)();
      g.lock();
      rc_ = rc;
      pronta_ = true;
      cv_.notify_all();
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  const std::function<SQLRETURN()>* tarefa_ = nullptr;
  bool pronta_ = false, fim_ = false;
  SQLRETURN rc_ = SQL_ERROR;
  std::thread fio_;
};

// A table's name for the catalogue functions. A link made by Access keeps
// its source table as "owner.table" ("dbo.TABELA_PRO"); the functions take
// the owner and the table apart (each may be between brackets).
class NomeNoCatalogo {
 public:
  explicit NomeNoCatalogo(const std::string& nome) {
    const size_t ponto = nome.find('.');
    if (ponto != std::string::npos && nome.find('.', ponto + 1) == std::string::npos) {
      esquema_ = SemColchetes(nome.substr(0, ponto));
      tabela_ = SemColchetes(nome.substr(ponto + 1));
    } else {
      tabela_ = nome;
    }
  }
  SQLCHAR* Esquema() {
    return esquema_.empty() ? nullptr : reinterpret_cast<SQLCHAR*>(esquema_.data());
  }
  SQLSMALLINT TamanhoEsquema() const { return static_cast<SQLSMALLINT>(esquema_.size()); }
  SQLCHAR* Tabela() { return reinterpret_cast<SQLCHAR*>(tabela_.data()); }
  SQLSMALLINT TamanhoTabela() const { return static_cast<SQLSMALLINT>(tabela_.size()); }

 private:
  static std::string SemColchetes(std::string s) {
    if (s.size() >= 2 && s.front() == '[' && s.back() == ']') s = s.substr(1, s.size() - 2);
    return s;
  }
  std::string esquema_, tabela_;
};

class ConexaoODBC : public Conexao {
 public:
  // `dbc` is connected; both handles are freed with the object.
  ConexaoODBC(Manipulador env, Manipulador dbc)
      : ambiente_(std::move(env)), manipuladorDbc_(std::move(dbc)), dbc_(manipuladorDbc_.h()) {}
  ~ConexaoODBC() override { SQLDisconnect(dbc_); }

  bool Perdida() const override { return perdida_; }

  Resultado Executar(const std::string& lote, const std::vector<Valor>& parametros,
                     int32_t timeoutSegundos) override {
    std::lock_guard<std::mutex> g(trava_);
    Instrucao st(dbc_);
    std::vector<ErroDoMotor> erros;
    st.Tempo(timeoutSegundos);
    std::vector<Parametro> buffers(parametros.size());
    for (size_t i = 0; i < parametros.size(); ++i)
      Vincular(st.h(), static_cast<SQLUSMALLINT>(i + 1), parametros[i], buffers[i], erros);
    if (!erros.empty()) LevantarErroServidor(erros);

    Resultado r;
    std::string sql = lote;
    SQLRETURN rc = esperador_.Rodar(st.h(), [&] {
      return SQLExecDirect(st.h(), reinterpret_cast<SQLCHAR*>(sql.data()),
                           static_cast<SQLINTEGER>(sql.size()));
    });
    Coletar(SQL_HANDLE_STMT, st.h(), erros, rc == SQL_ERROR);
    bool falhouInicio = rc == SQL_ERROR;
    if (rc == SQL_NO_DATA) {
      // A searched UPDATE or DELETE of no row, or a statement whose count the
      // session does not send (NOCOUNT ON): SQLRowCount tells them apart.
      SQLLEN n = -1;
      if (Ok(SQLRowCount(st.h(), &n)) && n >= 0) r.linhasAfetadas = n;
    }
    for (int falhas = 0; falhas < 64;) {
      if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) LerResultado(st.h(), r, erros);
      rc = SQLMoreResults(st.h());
      if (rc == SQL_NO_DATA || rc == SQL_INVALID_HANDLE) break;
      if (rc == SQL_ERROR && falhouInicio) {
        // After a failed execution some drivers have no results to move to;
        // a sequence error here is theirs, not the server's.
        bool sequencia = false;
        for (const Diagnostico& d : LerDiagnosticos(SQL_HANDLE_STMT, st.h()))
          if (d.estado == "HY010" || d.estado == "24000") sequencia = true;
        if (sequencia) break;
      }
      Coletar(SQL_HANDLE_STMT, st.h(), erros, rc == SQL_ERROR);
      // A failed statement of a batch: the batch may go on after it.
      falhas = rc == SQL_ERROR ? falhas + 1 : 0;
      falhouInicio = false;
    }
    Falhar(erros);
    return r;
  }

  std::vector<std::string> Tabelas() override {
    std::lock_guard<std::mutex> g(trava_);
    Instrucao st(dbc_);
    st.Tempo(kTempoCatalogo);
    std::vector<ErroDoMotor> erros;
    SQLCHAR tipo[] = "TABLE";
    SQLRETURN rc = SQLTables(st.h(), nullptr, 0, nullptr, 0, nullptr, 0, tipo, SQL_NTS);
    if (!Ok(rc)) Falhar(st.h(), erros);
    std::vector<std::string> r;
    while (Ok(SQLFetch(st.h()))) {
      std::string schema = ColunaTexto(st.h(), 2);
      if (texto::IguaisSemCaixa(schema, "sys") ||
          texto::IguaisSemCaixa(schema, "INFORMATION_SCHEMA"))
        continue;
      r.push_back(ColunaTexto(st.h(), 3));
    }
    return r;
  }

  std::vector<Coluna> Colunas(const std::string& tabela) override {
    std::lock_guard<std::mutex> g(trava_);
    Instrucao st(dbc_);
    st.Tempo(kTempoCatalogo);
    std::vector<ErroDoMotor> erros;
    NomeNoCatalogo n(tabela);
    SQLRETURN rc = SQLColumns(st.h(), nullptr, 0, n.Esquema(), n.TamanhoEsquema(), n.Tabela(),
                              n.TamanhoTabela(), nullptr, 0);
    if (!Ok(rc)) Falhar(st.h(), erros);
    std::vector<Coluna> r;
    while (Ok(SQLFetch(st.h()))) {
      std::string nome = ColunaTexto(st.h(), 4);
      SQLSMALLINT sqlTipo = static_cast<SQLSMALLINT>(ColunaInteiro(st.h(), 5));
      std::string nomeTipo = ColunaTexto(st.h(), 6);
      int64_t tamanho = ColunaInteiro(st.h(), 7);
      int64_t anulavel = ColunaInteiro(st.h(), 11, SQL_NULLABLE);
      Coluna c = ColunaDe(nome, nomeTipo, sqlTipo, static_cast<SQLULEN>(tamanho < 0 ? 0 : tamanho));
      c.anulavel = anulavel != SQL_NO_NULLS;
      r.push_back(c);
    }
    return r;
  }

  std::vector<Indice> Indices(const std::string& tabela) override {
    std::lock_guard<std::mutex> g(trava_);
    std::vector<ErroDoMotor> erros;
    NomeNoCatalogo n(tabela);
    std::vector<std::string> chaves;  // primary key names
    {
      Instrucao st(dbc_);
      st.Tempo(kTempoCatalogo);
      if (Ok(SQLPrimaryKeys(st.h(), nullptr, 0, n.Esquema(), n.TamanhoEsquema(), n.Tabela(),
                            n.TamanhoTabela())))
        while (Ok(SQLFetch(st.h()))) chaves.push_back(ColunaTexto(st.h(), 6));
    }
    Instrucao st(dbc_);
    st.Tempo(kTempoCatalogo);
    SQLRETURN rc = SQLStatistics(st.h(), nullptr, 0, n.Esquema(), n.TamanhoEsquema(), n.Tabela(),
                                 n.TamanhoTabela(), SQL_INDEX_ALL, SQL_QUICK);
    if (!Ok(rc)) Falhar(st.h(), erros);
    std::vector<Indice> r;
    while (Ok(SQLFetch(st.h()))) {
      int64_t tipo = ColunaInteiro(st.h(), 7);
      if (tipo == SQL_TABLE_STAT) continue;
      std::string nome = ColunaTexto(st.h(), 6);
      if (nome.empty()) continue;
      Indice* ind = nullptr;
      for (Indice& i : r)
        if (i.nome == nome) ind = &i;
      if (!ind) {
        r.push_back(Indice{});
        ind = &r.back();
        ind->nome = nome;
        ind->unico = ColunaInteiro(st.h(), 4, 1) == 0;
        ind->primario = tipo == SQL_INDEX_CLUSTERED;
        for (const std::string& k : chaves)
          if (texto::IguaisSemCaixa(k, nome)) ind->primario = true;
      }
      ind->campos.push_back(ColunaTexto(st.h(), 9));
    }
    return r;
  }

 private:
  [[noreturn]] void Falhar(SQLHSTMT st, std::vector<ErroDoMotor>& erros) {
    Coletar(SQL_HANDLE_STMT, st, erros, true);
    Falhar(erros);
    LevantarErroServidor(erros);
  }

  // Raises the errors of a call, if any; a lost link marks the connection so.
  void Falhar(const std::vector<ErroDoMotor>& erros) {
    if (erros.empty()) return;
    for (const ErroDoMotor& e : erros)
      if (e.Number == 10054) perdida_ = true;
    LevantarErroServidor(erros);
  }

  // Reads the current result of `st`: a result set, or a row count.
  void LerResultado(SQLHSTMT st, Resultado& r, std::vector<ErroDoMotor>& erros) {
    SQLSMALLINT ncol = 0;
    SQLNumResultCols(st, &ncol);
    if (ncol <= 0) {
      SQLLEN n = -1;
      if (Ok(SQLRowCount(st, &n)) && n >= 0) r.linhasAfetadas = n;
      return;
    }
    std::vector<Coluna> colunas;
    for (SQLUSMALLINT c = 1; c <= ncol; ++c) {
      SQLCHAR nome[512];
      SQLSMALLINT nNome = 0, sqlTipo = 0, casas = 0, anulavel = 0;
      SQLULEN tamanho = 0;
      SQLDescribeCol(st, c, nome, sizeof nome, &nNome, &sqlTipo, &tamanho, &casas, &anulavel);
      SQLCHAR nomeTipo[128] = {0};
      SQLSMALLINT nTipo = 0;
      SQLColAttribute(st, c, SQL_DESC_TYPE_NAME, nomeTipo, sizeof nomeTipo, &nTipo, nullptr);
      SQLLEN auto_ = SQL_FALSE;
      SQLColAttribute(st, c, SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0, nullptr, &auto_);
      Coluna col = ColunaDe(
          std::string(reinterpret_cast<char*>(nome), std::min<size_t>(nNome, sizeof nome - 1)),
          reinterpret_cast<char*>(nomeTipo), sqlTipo, tamanho);
      col.anulavel = anulavel != SQL_NO_NULLS;
      if (auto_ == SQL_TRUE) col.identidade = true;
      colunas.push_back(col);
    }
    std::vector<std::vector<Valor>> linhas;
    for (;;) {
      SQLRETURN rc = SQLFetch(st);
      if (rc == SQL_NO_DATA) break;
      if (!Ok(rc)) {
        Coletar(SQL_HANDLE_STMT, st, erros, rc == SQL_ERROR);
        break;
      }
      if (rc == SQL_SUCCESS_WITH_INFO) Coletar(SQL_HANDLE_STMT, st, erros);
      std::vector<Valor> linha;
      for (SQLUSMALLINT c = 1; c <= ncol; ++c)
        linha.push_back(LerValor(st, c, colunas[c - 1], erros));
      linhas.push_back(std::move(linha));
    }
    r.colunas = std::move(colunas);
    r.linhas = std::move(linhas);
  }

  Manipulador ambiente_;
  Manipulador manipuladorDbc_;
  SQLHDBC dbc_;
  std::mutex trava_;
  std::atomic<bool> perdida_{false};
  Esperador esperador_;
};

// The ISO-8859-1 bytes of a UTF-8 text, when every letter of it has one.
std::optional<std::string> Latin1(const std::string& utf8) {
  std::string r;
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      r += static_cast<char>(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size() &&
               (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
      r += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    } else {
      return std::nullopt;
    }
  }
  return r;
}

bool Tem(const std::string& conexao, const char* chave) {
  return !ParametroConexao(conexao, chave).empty();
}

// A key of a section of one of the driver manager's files ("odbc.ini": the
// user's data sources, then the system's; "odbcinst.ini": the drivers).
std::string Perfil(const std::string& secao, const char* chave, const char* arquivo) {
  char valor[1024] = {};
  SQLSetConfigMode(ODBC_BOTH_DSN);
  const int n = SQLGetPrivateProfileString(secao.c_str(), chave, "", valor, sizeof valor, arquivo);
  return n > 0 ? std::string(valor, std::min<size_t>(static_cast<size_t>(n), sizeof valor - 1))
               : std::string();
}

bool NomeDoFreeTDS(const std::string& driver) {
  const std::string d = texto::Maiusculas(driver);
  return d.find("FREETDS") != std::string::npos || d.find("LIBTDSODBC") != std::string::npos;
}

// What a data source of odbc.ini leaves to the connect string: whether its
// driver is FreeTDS (named in odbcinst.ini, or by its library's path), and
// the keys it names of those the engine adds for FreeTDS. A data source
// that reads freetds.conf (Servername=) takes its protocol version there.
struct FonteDeDados {
  bool freetds = false, charset = false, versao = false;
};

FonteDeDados LerFonteDeDados(const std::string& dsn) {
  FonteDeDados f;
  const std::string driver = Perfil(dsn, "Driver", "odbc.ini");
  if (driver.empty()) return f;
  f.freetds = NomeDoFreeTDS(driver) || NomeDoFreeTDS(Perfil(driver, "Driver", "odbcinst.ini"));
  f.charset = !Perfil(dsn, "ClientCharset", "odbc.ini").empty();
  f.versao = !Perfil(dsn, "TDS_Version", "odbc.ini").empty() ||
             !Perfil(dsn, "Servername", "odbc.ini").empty();
  return f;
}

}  // namespace

std::string TextoDeConexao(const std::string& conexao) {
  std::string texto = conexao;
  if (!Tem(texto, "DRIVER") && !Tem(texto, "DSN")) texto = "DRIVER={FreeTDS};" + texto;
  bool freetds = NomeDoFreeTDS(ParametroConexao(texto, "DRIVER"));
  // The engine speaks UTF-8 to the driver: a data source of FreeTDS that
  // names no character set gets it here, as a string naming the driver does.
  FonteDeDados dsn;
  if (!Tem(texto, "DRIVER") && Tem(texto, "DSN")) {
    dsn = LerFonteDeDados(ParametroConexao(texto, "DSN"));
    freetds = dsn.freetds;
  }
  auto juntar = [&texto](const char* item) {
    if (!texto.empty() && texto.back() != ';') texto += ';';
    texto += item;
  };
  if (freetds && !dsn.charset && !Tem(texto, "ClientCharset")) juntar("ClientCharset=UTF-8");
  // Without a version FreeTDS tries TDS 7.4 and then Sybase's 5.0, and the
  // second try waits on a silent server with no time-out at all.
  if (freetds && !dsn.versao && !Tem(texto, "TDS_Version")) juntar("TDS_Version=7.4");
  if (freetds) {
    std::vector<conexao::Item> itens = conexao::Itens(texto);
    for (auto it = itens.rbegin(); it != itens.rend(); ++it) {
      bool senha = conexao::EhChaveDeSenha(it->chave);
      if (!senha && it->valor.find('}') == std::string::npos) continue;
      plataforma::TextoSensivel v = it->valor;
      // FreeTDS takes the login password as ISO-8859-1 whatever the client
      // character set: a password of such letters is given to it so.
      if (senha)
        if (std::optional<std::string> latin1 = Latin1(v)) {
          v = *latin1;
          plataforma::Apagar(*latin1);
        }
      // FreeTDS ends a value between braces at its first "}" and does not
      // read "}}" as "}": a value holding "}" is given bare, which it reads
      // to the next ";". One holding both cannot be written for it.
      bool chaves = v.find(';') != std::string::npos ||
                    (!v.empty() && (v.front() == ' ' || v.back() == ' ' || v.front() == '{'));
      if (v.find('}') != std::string::npos && chaves) continue;
      plataforma::TextoSensivel escrito = chaves ? "{" + v + "}" : std::string(v);
      if (texto.compare(it->inicioValor, it->fimValor - it->inicioValor, escrito) != 0)
        texto.replace(it->inicioValor, it->fimValor - it->inicioValor, escrito);
    }
  }
  return texto;
}

int32_t TempoDeLogin(const std::string& conexao) {
  std::string v = texto::Aparar(ParametroConexao(conexao, "LoginTimeout"));
  if (v.empty() || v.size() > 5 || v.find_first_not_of("0123456789") != std::string::npos)
    return kTempoDeLoginPadrao;
  return std::stoi(v);
}

// FreeTDS checks a server's certificate only for a server named by a section
// of its freetds.conf ("ca file", "check certificate hostname"), which no
// item of an ODBC connect string can set. The engine keeps such sections in
// a file of its own, made private (mode 0600) in the run-time folder, and
// names it to the driver through FREETDSCONF; returns the section of `host`.
// The file goes away with the program.
std::string SecaoComCertificado(const std::string& host, const std::string& porta,
                                const std::string& ca) {
  static std::mutex trava;
  static std::string caminho;
  static std::map<std::string, std::string> secoes;  // key -> section text
  static std::map<std::string, std::string> nomes;
  std::lock_guard<std::mutex> g(trava);
  const std::string chave = host + "\n" + porta + "\n" + ca;
  if (auto n = nomes.find(chave); n != nomes.end()) return n->second;
  const std::string nome = "converte_servidor_" + std::to_string(nomes.size() + 1);
  nomes[chave] = nome;
  secoes[nome] = "[" + nome + "]\n\thost = " + host + "\n\tport = " + porta +
                 "\n\tencryption = require\n\tca file = " + (ca.empty() ? "system" : ca) +
                 "\n\tcheck certificate hostname = yes\n";
  if (caminho.empty()) {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    std::string modelo = std::string(dir && *dir ? dir : "/tmp") + "/converte-freetds-XXXXXX";
    const int fd = mkstemp(modelo.data());
    if (fd < 0) LevantarErroServidor({ErroDoMotor{0, "freetds.conf: não pôde ser criado"}});
    close(fd);
    caminho = modelo;
    static const std::string apagar = caminho;
    std::atexit([] { unlink(apagar.c_str()); });
  }
  std::string texto;
  for (const auto& [n, t] : secoes) texto += t;
  FILE* f = std::fopen(caminho.c_str(), "w");
  if (!f || std::fwrite(texto.data(), 1, texto.size(), f) != texto.size() || std::fclose(f) != 0)
    LevantarErroServidor({ErroDoMotor{0, "freetds.conf: não pôde ser escrito"}});
  setenv("FREETDSCONF", caminho.c_str(), 1);
  return nome;
}

std::shared_ptr<Conexao> ConectarODBC(const std::string& conexao) {
  // A link made on Windows: its driver, server and security items as
  // FreeTDS takes them, or why they cannot be honoured here.
  conexao::ParaFreeTDS windows = conexao::TraduzirParaFreeTDS(conexao);
  plataforma::ApagarAoSair apagarTraduzida(windows.conexao);
  if (!windows.recusa.empty()) LevantarErroServidor({ErroDoMotor{0, windows.recusa}});
  if (!windows.instancia.empty()) {
    const int espera = std::min(5, std::max(1, TempoDeLogin(windows.conexao)));
    const RespostaInstancia r = PerguntarInstancia(windows.servidor, windows.instancia, espera);
    if (!r.respondeu)
      LevantarErroServidor({ErroDoMotor{
          10054, "A instância '" + windows.instancia + "' do SQL Server em '" + windows.servidor +
                     "' não respondeu: o SQL Server Browser (UDP 1434) não atende ou não "
                     "conhece a instância; confira o nome ou indique a porta com "
                     "SERVER=" +
                     windows.servidor + ",porta"}});
    if (!r.porta)
      LevantarErroServidor(
          {ErroDoMotor{10054, "A instância '" + windows.instancia + "' do SQL Server em '" +
                                  windows.servidor + "' não aceita conexões TCP/IP"}});
    std::string& c = windows.conexao;
    for (const conexao::Item& it : conexao::Itens(c))
      if (texto::Maiusculas(it.chave) == "PORT") {
        size_t fim = it.fimValor;
        if (fim < c.size() && c[fim] == ';') ++fim;
        c.erase(it.inicioChave, fim - it.inicioChave);
        break;
      }
    if (!c.empty() && c.back() != ';') c += ';';
    c += "PORT=" + std::to_string(*r.porta);
  }
  if (windows.verificar) {
    std::string& c = windows.conexao;
    const std::string host = texto::Aparar(conexao::Valor(c, "SERVER"));
    std::string porta = texto::Aparar(conexao::Valor(c, "PORT"));
    if (porta.empty()) porta = "1433";
    if (host.find_first_of("\r\n[]") != std::string::npos ||
        porta.find_first_not_of("0123456789") != std::string::npos ||
        windows.arquivoCA.find_first_of("\r\n") != std::string::npos)
      LevantarErroServidor({ErroDoMotor{0, "SERVER=, PORT= ou CAFile= inválido"}});
    // The server is then named by its section, which says how to check it.
    std::vector<conexao::Item> itens = conexao::Itens(c);
    for (auto it = itens.rbegin(); it != itens.rend(); ++it) {
      const std::string k = texto::Maiusculas(it->chave);
      if (k != "SERVER" && k != "PORT" && k != "ENCRYPTION") continue;
      size_t fim = it->fimValor;
      if (fim < c.size() && c[fim] == ';') ++fim;
      c.erase(it->inicioChave, fim - it->inicioChave);
    }
    if (!c.empty() && c.back() != ';') c += ';';
    c += "Servername=" + SecaoComCertificado(host, porta, windows.arquivoCA);
  }
  plataforma::TextoSensivel texto = TextoDeConexao(windows.conexao);

  Manipulador env(SQL_HANDLE_ENV);
  Manipulador dbc(SQL_HANDLE_DBC);
  if (!Ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, env.endereco())))
    LevantarErroServidor({ErroDoMotor{0, "The ODBC driver manager could not be started."}});
  SQLSetEnvAttr(env.h(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!Ok(SQLAllocHandle(SQL_HANDLE_DBC, env.h(), dbc.endereco())))
    LevantarErroServidor({ErroDoMotor{0, "The ODBC driver manager could not be started."}});
  SQLSetConnectAttr(dbc.h(), SQL_ATTR_LOGIN_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(TempoDeLogin(texto))), 0);
  SQLCHAR saida[1024];
  SQLSMALLINT nSaida = 0;
  SQLRETURN rc = SQLDriverConnect(dbc.h(), nullptr, reinterpret_cast<SQLCHAR*>(texto.data()),
                                  static_cast<SQLSMALLINT>(texto.size()), saida, sizeof saida,
                                  &nSaida, SQL_DRIVER_NOPROMPT);
  // The completed string the driver gives back holds the password too.
  plataforma::Apagar(texto);
  sodium_memzero(saida, sizeof saida);
  if (!Ok(rc)) LevantarErroServidor(ErrosDaConexao(LerDiagnosticos(SQL_HANDLE_DBC, dbc.h())));
  return std::make_shared<ConexaoODBC>(std::move(env), std::move(dbc));
}

}  // namespace dao::servidor
