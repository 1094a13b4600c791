// Opening, creating and closing database files; the password verifier and
// the sealing of stored secrets; statements of the local dialect.
#include "engine/local/banco.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "engine/erros_internos.h"
#include "engine/local/funcoes.h"
#include "engine/local/reescrita.h"
#include "engine/local/tabelas_vinculadas.h"
#include "engine/local/trava.h"
#include "engine/objetos.h"
#include "platform/regional.h"

namespace dao::local {

namespace {

constexpr const char* kFormato = "Converte 1";

// Argon2id limits of the password verifier and of the sealing key: the
// interactive operations limit with 16 MiB of memory (about 40 ms), so that
// opening stays quick. The verifier string records its own limits; the
// sealing key's are these constants.
constexpr unsigned long long kOperacoesSenha = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr size_t kMemoriaSenha = 16u << 20;
constexpr const char* kTextoChaveDuplicada =
    "The changes you requested to the table were not successful because they would create "
    "duplicate values in the index, primary key, or relationship. Change the data in the field or "
    "fields that contain duplicate data, remove the index, or redefine the index to permit "
    "duplicate entries and try again.";

[[noreturn]] void NaoEncontrado(const std::string& caminho) {
  LevantarErroMotor(kErroArquivoNaoEncontrado, "Could not find file '" + caminho + "'.");
}
[[noreturn]] void FormatoInvalido(const std::string& caminho) {
  LevantarErroMotor(kErroFormatoNaoReconhecido, "Unrecognized database format '" + caminho + "'.");
}
[[noreturn]] void NaoPodeAbrir(const std::string& caminho) {
  LevantarErroMotor(kErroArquivoBloqueado,
                    "Cannot open the file '" + caminho +
                        "'. It is already opened exclusively by another user, or you need "
                        "permission to view its data.");
}
[[noreturn]] void CaminhoInvalido(const std::string& caminho) {
  LevantarErroMotor(kErroArquivoNaoPodeAbrir,
                    "'" + caminho +
                        "' is not a valid path. Make sure that the path name is spelled correctly "
                        "and that you are connected to the server on which the file resides.");
}

std::string SenhaDaConexao(const std::string& conexao) {
  // ";pwd=xxx" (keys without regard to case); the value runs to the next ";".
  std::string baixa = conexao;
  for (char& c : baixa) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t p = 0;
  while ((p = baixa.find("pwd=", p)) != std::string::npos) {
    if (p == 0 || baixa[p - 1] == ';' || baixa[p - 1] == ' ') {
      size_t ini = p + 4;
      size_t fim = conexao.find(';', ini);
      return conexao.substr(ini, fim == std::string::npos ? std::string::npos : fim - ini);
    }
    p += 4;
  }
  return "";
}

// Header check without SQLite: the magic, a sane page size and a file long
// enough for the pages its header declares.
bool CabecalhoValido(const std::string& caminho) {
  int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char h[100];
  ssize_t n = ::read(fd, h, sizeof h);
  struct stat st;
  bool ok = n == 100 && ::fstat(fd, &st) == 0;
  ::close(fd);
  if (!ok || std::memcmp(h, "SQLite format 3", 16) != 0) return false;
  uint32_t pagina = (static_cast<uint32_t>(h[16]) << 8) | h[17];
  if (pagina == 1) pagina = 65536;
  if (pagina < 512 || (pagina & (pagina - 1)) != 0) return false;
  uint32_t paginas = (static_cast<uint32_t>(h[28]) << 24) | (static_cast<uint32_t>(h[29]) << 16) |
                     (static_cast<uint32_t>(h[30]) << 8) | h[31];
  if (paginas == 0) return false;
  return static_cast<uint64_t>(st.st_size) >= static_cast<uint64_t>(paginas) * pagina &&
         st.st_size % pagina == 0;
}

void FuncaoConcat(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  std::string r;
  bool algum = false;
  for (int i = 0; i < argc; ++i) {
    sqlite3_value* v = argv[i];
    switch (sqlite3_value_type(v)) {
      case SQLITE_NULL:
        continue;
      case SQLITE_FLOAT: {
        algum = true;
        double d = sqlite3_value_double(v);
        r += (sqlite3_value_subtype(v) == 'D' ? Valor::Data(d) : Valor(d)).ComoTexto();
        break;
      }
      default:
        algum = true;
        r.append(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                 static_cast<size_t>(sqlite3_value_bytes(v)));
    }
  }
  if (!algum)
    sqlite3_result_null(ctx);
  else
    sqlite3_result_text(ctx, r.data(), static_cast<int>(r.size()), SQLITE_TRANSIENT);
}

std::string Hex(const std::vector<uint8_t>& b) {
  std::string r(b.size() * 2 + 1, '\0');
  sodium_bin2hex(r.data(), r.size(), b.data(), b.size());
  r.pop_back();
  return r;
}

std::vector<uint8_t> DeHex(const std::string& s) {
  std::vector<uint8_t> r(s.size() / 2);
  size_t n = 0;
  if (sodium_hex2bin(r.data(), r.size(), s.data(), s.size(), nullptr, &n, nullptr) != 0) r.clear();
  r.resize(n);
  return r;
}

std::string Verificador(const std::string& senha) {
  char saida[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(saida, senha.data(), senha.size(), kOperacoesSenha, kMemoriaSenha) != 0)
    plataforma::LevantarErroPadrao(plataforma::kSemMemoria);
  return saida;
}

bool Confere(const std::string& verificador, const std::string& senha) {
  return crypto_pwhash_str_verify(verificador.c_str(), senha.data(), senha.size()) == 0;
}

void IniciarSodium() {
  static const bool ok = sodium_init() >= 0;
  if (!ok) plataforma::Levantar(51, "Internal error: libsodium could not start.");
}

}  // namespace

// The one local table of a plain single-table SELECT, whose rows a dynaset
// may edit; "" otherwise.
std::string BancoLocal::TabelaBase(const std::vector<Token>& t) {
  const std::string nome = TabelaUnicaDoSelect(t);
  if (nome.empty()) return "";
  TabelaInfo* ti = TabelaLocal(nome);
  return ti ? ti->nome : "";
}

namespace {

// The server connections of engine/servidor.h serve, until another route is
// registered.
std::shared_ptr<RotaServidor>& Rota() {
  static std::shared_ptr<RotaServidor> rota = NovaRotaServidor();
  return rota;
}

std::shared_ptr<RotaServidor> ExigirRota(const std::string& oQue) {
  std::shared_ptr<RotaServidor> r = Rota();
  if (!r)
    LevantarErroMotor(kErroODBC,
                      "ODBC--call failed. The server route for " + oQue + " is not available.");
  return r;
}

Vinculo VinculoDe(const TabelaInfo& t) { return Vinculo{t.nome, t.origem, t.conexao, t.atributos}; }

ConsultaServidor ConsultaDe(const ConsultaInfo& c) {
  return ConsultaServidor{c.nome, c.sql, c.conexao, c.timeout, c.retorna};
}

}  // namespace

// ---------------------------------------------------------------------------
// Errors and statements

void ErroSqlite(sqlite3* db, int rc, const std::string& sql) {
  int estendido = db ? sqlite3_extended_errcode(db) : rc;
  std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  int base = rc & 0xff;
  if (base == SQLITE_CONSTRAINT) {
    if (estendido == SQLITE_CONSTRAINT_UNIQUE || estendido == SQLITE_CONSTRAINT_PRIMARYKEY)
      LevantarErroMotor(kErroChaveDuplicada, kTextoChaveDuplicada);
    if (estendido == SQLITE_CONSTRAINT_NOTNULL) {
      std::string campo = msg.substr(msg.find(':') == std::string::npos ? 0 : msg.find(':') + 2);
      LevantarErroMotor(3314, "The field '" + campo +
                                  "' cannot contain a Null value because the Required property "
                                  "for this field is set to True. Enter a value in this field.");
    }
    LevantarErroMotor(3317,
                      "One or more values are prohibited by the validation rule set for the "
                      "table. Enter a value that the expression for this field can accept.");
  }
  if (base == SQLITE_READONLY)
    LevantarErroMotor(3027, "Cannot update. Database or object is read-only.");
  if (base == SQLITE_LOCKED)
    LevantarErroMotor(
        3211,
        "The database engine could not lock the table because it is already in use by "
        "another person or process.");
  if (base == SQLITE_BUSY) LevantarErroMotor(3218, "Could not update; currently locked.");
  if (base == SQLITE_FULL) LevantarErroMotor(3035, "System resource exceeded.");
  if (base == SQLITE_NOMEM) plataforma::LevantarErroPadrao(plataforma::kSemMemoria);
  if (base == SQLITE_CORRUPT || base == SQLITE_NOTADB)
    FormatoInvalido(db ? sqlite3_db_filename(db, "main") : "");
  if (base == SQLITE_IOERR) LevantarErroMotor(3043, "Disk or network error.");
  auto depois = [&](const char* prefixo) {
    return msg.compare(0, std::strlen(prefixo), prefixo) == 0 ? msg.substr(std::strlen(prefixo))
                                                              : std::string();
  };
  if (msg.rfind("no such table: ", 0) == 0) {
    std::string t = depois("no such table: ");
    if (t.rfind("main.", 0) == 0) t = t.substr(5);
    LevantarErroMotor(3078, "Cannot find the input table or query '" + t +
                                "'. Make sure it exists and that its name is spelled correctly.");
  }
  if (msg.rfind("no such column: ", 0) == 0)
    LevantarErroMotor(3061, "Too few parameters. Expected 1.");
  if (msg.rfind("no such function: ", 0) == 0)
    LevantarErroMotor(3085,
                      "Undefined function '" + depois("no such function: ") + "' in expression.");
  if (msg.find("syntax error") != std::string::npos ||
      msg.find("incomplete input") != std::string::npos ||
      msg.find("unrecognized token") != std::string::npos)
    LevantarErroMotor(3075, "Syntax error in query expression '" + sql + "'.");
  if (msg.find("datatype mismatch") != std::string::npos)
    LevantarErroMotor(3464, "Data type mismatch in criteria expression.");
  // A failure of a dialect function: "<number>|<text>".
  size_t barra = msg.find('|');
  if (barra != std::string::npos && barra > 0 && barra < 6 &&
      msg.find_first_not_of("0123456789") == barra)
    LevantarErroMotor(std::stoi(msg.substr(0, barra)), msg.substr(barra + 1));
  LevantarErroMotor(3000, msg);
}

Comando::Comando(sqlite3* db, const std::string& sql) : db_(db), sql_(sql) {
  int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st_, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(st_);
    st_ = nullptr;
    ErroSqlite(db, rc, sql);
  }
}

Comando::~Comando() { sqlite3_finalize(st_); }

bool Comando::Passo() {
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  try {
    ErroSqlite(db_, rc, sql_);
  } catch (...) {
    sqlite3_reset(st_);
    throw;
  }
}

void Comando::Executar() {
  while (Passo()) {
  }
}

Comando& Comando::Texto(int i, const std::string& v) {
  sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  return *this;
}
Comando& Comando::Inteiro(int i, int64_t v) {
  sqlite3_bind_int64(st_, i, v);
  return *this;
}
Comando& Comando::Duplo(int i, double v) {
  sqlite3_bind_double(st_, i, v);
  return *this;
}
Comando& Comando::Nulo(int i) {
  sqlite3_bind_null(st_, i);
  return *this;
}
std::string Comando::ColunaTexto(int i) {
  const unsigned char* t = sqlite3_column_text(st_, i);
  return t ? std::string(reinterpret_cast<const char*>(t),
                         static_cast<size_t>(sqlite3_column_bytes(st_, i)))
           : std::string();
}
int64_t Comando::ColunaInteiro(int i) { return sqlite3_column_int64(st_, i); }

void Ligar(sqlite3_stmt* st, int i, const Valor& v, int16_t tipo) {
  if (v.EhNulo()) {
    sqlite3_bind_null(st, i);
    return;
  }
  try {
    switch (tipo) {
      case dbText:
      case dbMemo:
      case dbGUID: {
        std::string s = v.ComoTexto();
        sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        return;
      }
      case dbBoolean:
        sqlite3_bind_int64(st, i, v.ComoFlag());
        return;
      case dbByte:
      case dbInteger:
      case dbLong:
      case dbBigInt:
        sqlite3_bind_int64(st, i, v.ComoInteiro());
        return;
      case dbCurrency:
        sqlite3_bind_double(st, i, Valor::Moeda(v.ComoDuplo()).ComoDuplo());
        return;
      case dbSingle:
      case dbDouble:
      case dbDate:
      case dbTime:
        if (v.Tipo() == TipoValor::Texto && (tipo == dbDate || tipo == dbTime)) {
          // A date in text is read in the regional form (day first).
          if (std::optional<double> s = regional::LerData(v.ComoTexto())) {
            sqlite3_bind_double(st, i, *s);
            return;
          }
        }
        sqlite3_bind_double(st, i, v.ComoDuplo());
        return;
      default:
        break;
    }
  } catch (const plataforma::Erro& e) {
    if (e.Numero == plataforma::kTiposIncompativeis || e.Numero == plataforma::kEstouro)
      LevantarErroMotor(3421, "Data type conversion error.");
    throw;
  }
  switch (v.Tipo()) {
    case TipoValor::Flag:
    case TipoValor::Inteiro:
      sqlite3_bind_int64(st, i, v.ComoInteiro());
      break;
    case TipoValor::Duplo:
    case TipoValor::Moeda:
    case TipoValor::Data:
      sqlite3_bind_double(st, i, v.ComoDuplo());
      break;
    default: {
      std::string s = v.ComoTexto();
      sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
  }
}

Valor Ler(sqlite3_stmt* st, int i, int16_t tipo) {
  int classe = sqlite3_column_type(st, i);
  switch (classe) {
    case SQLITE_NULL:
      return Valor();
    case SQLITE_INTEGER:
      return Converter(classe, sqlite3_column_int64(st, i), 0, nullptr, 0, tipo);
    case SQLITE_FLOAT:
      // A dialect function's date result carries the subtype 'D'.
      if (tipo == 0 && sqlite3_value_subtype(sqlite3_column_value(st, i)) == 'D')
        return Valor::Data(sqlite3_column_double(st, i));
      return Converter(classe, 0, sqlite3_column_double(st, i), nullptr, 0, tipo);
    default: {
      const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      return Converter(SQLITE_TEXT, 0, 0, t, static_cast<size_t>(sqlite3_column_bytes(st, i)),
                       tipo);
    }
  }
}

Valor Converter(int classe, int64_t inteiro, double real, const char* texto, size_t bytes,
                int16_t tipo) {
  if (classe == SQLITE_NULL) return Valor();
  // A text, whatever the column: affinity could not turn it into a number.
  if (classe == SQLITE_TEXT || classe == SQLITE_BLOB)
    return Valor(std::string(texto ? texto : "", bytes));
  double d = classe == SQLITE_INTEGER ? static_cast<double>(inteiro) : real;
  switch (tipo) {
    case dbBoolean:
      return Valor::Flag(d != 0);
    case dbByte:
    case dbInteger:
    case dbLong:
    case dbBigInt:
      if (classe == SQLITE_INTEGER) return Valor(inteiro);
      return Valor(real);
    case dbCurrency:
      return Valor::Moeda(d);
    case dbSingle:
    case dbDouble:
      return Valor(d);
    case dbDate:
    case dbTime:
      return Valor::Data(d);
    case dbText:
    case dbMemo:
      return classe == SQLITE_INTEGER ? Valor(std::to_string(inteiro))
                                      : Valor(Valor(real).ComoTexto());
    default:
      if (classe == SQLITE_INTEGER) return Valor(inteiro);
      return Valor(real);
  }
}

// ---------------------------------------------------------------------------
// Opening and creating

BancoLocal::BancoLocal() = default;

BancoLocal::~BancoLocal() { Close(); }

std::shared_ptr<BancoLocal> BancoLocal::Abrir(const std::string& caminho, bool exclusivo,
                                              bool somenteLeitura, const std::string& conexao,
                                              bool conferirSenha) {
  IniciarSodium();
  if (caminho.empty()) CaminhoInvalido(caminho);
  struct stat st;
  if (::stat(caminho.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      std::string pasta = caminho.substr(
          0, caminho.find_last_of('/') == std::string::npos ? 0 : caminho.find_last_of('/'));
      struct stat sp;
      if (!pasta.empty() && ::stat(pasta.c_str(), &sp) != 0) CaminhoInvalido(caminho);
      NaoEncontrado(caminho);
    }
    if (errno == EACCES) NaoPodeAbrir(caminho);
    CaminhoInvalido(caminho);
  }
  if (S_ISDIR(st.st_mode)) CaminhoInvalido(caminho);
  if (::access(caminho.c_str(), R_OK) != 0) NaoPodeAbrir(caminho);
  if (!CabecalhoValido(caminho)) FormatoInvalido(caminho);

  // Read-only look at the catalogue before anything can be written to the file.
  std::string verificador;
  bool comSenha = false;
  {
    sqlite3* ro = nullptr;
    int rc =
        sqlite3_open_v2(caminho.c_str(), &ro, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_close_v2(ro);
      FormatoInvalido(caminho);
    }
    std::string formato;
    sqlite3_stmt* q = nullptr;
    rc = sqlite3_prepare_v2(ro, "SELECT chave, valor FROM _cv_banco", -1, &q, nullptr);
    if (rc == SQLITE_OK) {
      while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
        std::string c = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
        const unsigned char* v = sqlite3_column_text(q, 1);
        std::string valor = v ? reinterpret_cast<const char*>(v) : "";
        if (c == "formato")
          formato = valor;
        else if (c == "verificador")
          verificador = valor;
        else if (c == "com_senha")
          comSenha = valor == "1";
      }
    }
    sqlite3_finalize(q);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
      sqlite3_close_v2(ro);
      LevantarErroMotor(kErroAbertoExclusivo,
                        "The file '" + caminho +
                            "' is already in use by another user, or opened exclusively; it "
                            "cannot be opened now.");
    }
    sqlite3_close_v2(ro);
    if (rc != SQLITE_DONE || formato != kFormato || verificador.empty()) FormatoInvalido(caminho);
  }
  std::string senha = SenhaDaConexao(conexao);
  if (comSenha && conferirSenha && !Confere(verificador, senha))
    LevantarErroMotor(kErroSenhaInvalida, "Not a valid password.");

  bool gravavel = ::access(caminho.c_str(), W_OK) == 0;
  if (!gravavel && !somenteLeitura) NaoPodeAbrir(caminho);

  auto b = std::make_shared<BancoLocal>();
  try {
    b->trava_ = Trava::Adquirir(caminho, exclusivo);
  } catch (const plataforma::Erro&) {
    if (!(somenteLeitura && !gravavel)) throw;
  }
  sqlite3* db = nullptr;
  int flags = (somenteLeitura ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(caminho.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(db);
    NaoPodeAbrir(caminho);
  }
  b->senha_ = comSenha ? senha : std::string();
  b->exclusivo_ = exclusivo;
  b->Iniciar(db, caminho, somenteLeitura);
  return b;
}

std::shared_ptr<BancoLocal> BancoLocal::Criar(const std::string& caminho,
                                              const std::string& conexao) {
  IniciarSodium();
  struct stat st;
  if (caminho.empty()) CaminhoInvalido(caminho);
  if (::stat(caminho.c_str(), &st) == 0) LevantarErroMotor(3204, "Database already exists.");
  int fd = ::open(caminho.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) CaminhoInvalido(caminho);
    NaoPodeAbrir(caminho);
  }
  ::close(fd);
  sqlite3* db = nullptr;
  int rc =
      sqlite3_open_v2(caminho.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  std::string senha = SenhaDaConexao(conexao);
  try {
    if (rc != SQLITE_OK) ErroSqlite(db, rc, "");
    std::vector<uint8_t> sal(crypto_pwhash_SALTBYTES);
    randombytes_buf(sal.data(), sal.size());
    const char* esquema =
        "BEGIN;"
        "CREATE TABLE _cv_banco (chave TEXT PRIMARY KEY, valor);"
        "CREATE TABLE _cv_campos (tabela TEXT COLLATE NOCASE, campo TEXT COLLATE NOCASE, posicao "
        "INTEGER,"
        " tipo INTEGER, tamanho INTEGER, padrao TEXT, atributos INTEGER, zero INTEGER, obrigatorio "
        "INTEGER,"
        " PRIMARY KEY (tabela, campo));"
        "CREATE TABLE _cv_indices (tabela TEXT COLLATE NOCASE, indice TEXT COLLATE NOCASE, "
        "nome_sqlite TEXT,"
        " primario INTEGER, unico INTEGER, ignora_nulos INTEGER, obrigatorio INTEGER, campos TEXT,"
        " posicao INTEGER, PRIMARY KEY (tabela, indice));"
        "CREATE TABLE _cv_vinculos (nome TEXT COLLATE NOCASE PRIMARY KEY, origem TEXT, conexao "
        "TEXT,"
        " conexao_selada BLOB, atributos INTEGER);"
        "CREATE TABLE _cv_consultas (nome TEXT COLLATE NOCASE PRIMARY KEY, sql TEXT, conexao TEXT,"
        " conexao_selada BLOB, retorna INTEGER, timeout INTEGER);";
    char* erro = nullptr;
    if (sqlite3_exec(db, esquema, nullptr, nullptr, &erro) != SQLITE_OK) {
      std::string m = erro ? erro : "";
      sqlite3_free(erro);
      plataforma::Levantar(3000, m, "DAO");
    }
    Comando ins(db, "INSERT INTO _cv_banco (chave, valor) VALUES (?, ?)");
    auto gravar = [&](const char* c, const std::string& v) {
      ins.Texto(1, c).Texto(2, v);
      ins.Executar();
      sqlite3_reset(ins.get());
    };
    gravar("formato", kFormato);
    gravar("verificador", Verificador(senha));
    gravar("com_senha", senha.empty() ? "0" : "1");
    gravar("sal", Hex(sal));
    gravar("seq_indice", "0");
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
      ErroSqlite(db, SQLITE_ERROR, "COMMIT");
  } catch (...) {
    sqlite3_close_v2(db);
    ::unlink(caminho.c_str());
    throw;
  }
  sqlite3_close_v2(db);
  return Abrir(caminho, false, false, conexao, false);
}

void BancoLocal::Iniciar(sqlite3* db, const std::string& caminho, bool somenteLeitura) {
  db_ = db;
  caminho_ = caminho;
  somenteLeitura_ = somenteLeitura;
  try {
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, 2000);
    RegistrarFuncoesLocais(db_);
    if (sqlite3_create_function(db_, "_cv_concat", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                FuncaoConcat, nullptr, nullptr) != SQLITE_OK)
      ErroSqlite(db_, SQLITE_ERROR, "");
    if (exclusivo_) Sql("PRAGMA locking_mode = EXCLUSIVE");
    {
      Comando q(db_, "SELECT valor FROM _cv_banco WHERE chave = 'sal'");
      if (q.Passo()) sal_ = DeHex(q.ColunaTexto(0));
    }
    RecarregarCatalogo();
  } catch (...) {
    Close();
    throw;
  }
  colecaoTabelas_ = NovaColecaoTabelas(this);
  colecaoConsultas_ = NovaColecaoConsultas(this);
}

void BancoLocal::Close() {
  for (auto& [sql, st] : cache_) sqlite3_finalize(st);
  cache_.clear();
  for (sqlite3_stmt*& st : fixos_) {
    sqlite3_finalize(st);
    st = nullptr;
  }
  if (db_) {
    if (nivelTransacao_ > 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    nivelTransacao_ = 0;
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  trava_.reset();
  if (!chave_.empty()) sodium_memzero(chave_.data(), chave_.size());
  chave_.clear();
  if (!senha_.empty()) sodium_memzero(senha_.data(), senha_.size());
  senha_.clear();
}

sqlite3* BancoLocal::Sqlite() {
  if (!db_) LevantarErroMotor(3420, "Object invalid or no longer set.");
  return db_;
}

void BancoLocal::SomenteLeituraErro() {
  LevantarErroMotor(3027, "Cannot update. Database or object is read-only.");
}

void BancoLocal::ExigirEscrita() {
  Sqlite();
  if (somenteLeitura_) SomenteLeituraErro();
}

void BancoLocal::Sql(const std::string& sql) {
  char* erro = nullptr;
  int rc = sqlite3_exec(Sqlite(), sql.c_str(), nullptr, nullptr, &erro);
  sqlite3_free(erro);
  if (rc != SQLITE_OK) ErroSqlite(db_, rc, sql);
}

// ---------------------------------------------------------------------------
// Password and sealing

const std::vector<uint8_t>& BancoLocal::Chave() {
  if (chave_.empty()) {
    chave_.resize(crypto_secretbox_KEYBYTES);
    if (sal_.size() != crypto_pwhash_SALTBYTES ||
        crypto_pwhash(chave_.data(), chave_.size(), senha_.data(), senha_.size(), sal_.data(),
                      kOperacoesSenha, kMemoriaSenha, crypto_pwhash_ALG_ARGON2ID13) != 0) {
      chave_.clear();
      plataforma::LevantarErroPadrao(plataforma::kSemMemoria);
    }
  }
  return chave_;
}

std::vector<uint8_t> BancoLocal::Selar(const std::string& texto) {
  const std::vector<uint8_t>& k = Chave();
  std::vector<uint8_t> r(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + texto.size());
  randombytes_buf(r.data(), crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(r.data() + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(texto.data()), texto.size(),
                        r.data(), k.data());
  return r;
}

std::string BancoLocal::Desselar(const std::vector<uint8_t>& selado) {
  if (selado.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return "";
  const std::vector<uint8_t>& k = Chave();
  std::string r(selado.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(
          reinterpret_cast<unsigned char*>(r.data()), selado.data() + crypto_secretbox_NONCEBYTES,
          selado.size() - crypto_secretbox_NONCEBYTES, selado.data(), k.data()) != 0)
    LevantarErroMotor(3031, "Not a valid password.");
  return r;
}

void BancoLocal::NewPassword(const std::string& antiga, const std::string& nova) {
  ExigirEscrita();
  if (!exclusivo_) LevantarErroMotor(3621, "Cannot change password on a shared open database.");
  std::string verificador;
  bool comSenha = false;
  {
    Comando q(db_,
              "SELECT chave, valor FROM _cv_banco WHERE chave IN ('verificador', 'com_senha')");
    while (q.Passo()) {
      if (q.ColunaTexto(0) == "verificador")
        verificador = q.ColunaTexto(1);
      else
        comSenha = q.ColunaTexto(1) == "1";
    }
  }
  if (comSenha ? !Confere(verificador, antiga) : !antiga.empty())
    LevantarErroMotor(kErroSenhaInvalida, "Not a valid password.");
  // Unseal everything with the old key, then seal again with the new one.
  struct Selado {
    std::string tabela, nome, texto;
  };
  std::vector<Selado> selados;
  for (const char* tabela : {"_cv_vinculos", "_cv_consultas"}) {
    Comando q(db_, std::string("SELECT nome, conexao_selada FROM ") + tabela +
                       " WHERE conexao_selada IS NOT NULL");
    while (q.Passo()) {
      const uint8_t* p = static_cast<const uint8_t*>(sqlite3_column_blob(q.get(), 1));
      std::vector<uint8_t> b(p, p + sqlite3_column_bytes(q.get(), 1));
      selados.push_back({tabela, q.ColunaTexto(0), Desselar(b)});
    }
  }
  std::vector<uint8_t> sal(crypto_pwhash_SALTBYTES);
  randombytes_buf(sal.data(), sal.size());
  std::string v = Verificador(nova);
  Sql("SAVEPOINT _cv_senha");
  try {
    Comando up(db_, "UPDATE _cv_banco SET valor = ? WHERE chave = ?");
    auto gravar = [&](const char* c, const std::string& valor) {
      up.Texto(1, valor).Texto(2, c);
      up.Executar();
      sqlite3_reset(up.get());
    };
    gravar("verificador", v);
    gravar("com_senha", nova.empty() ? "0" : "1");
    gravar("sal", Hex(sal));
    std::string senhaAntiga = senha_;
    std::vector<uint8_t> chaveAntiga = chave_;
    senha_ = nova;
    sal_ = sal;
    chave_.clear();
    try {
      for (const Selado& s : selados) {
        std::vector<uint8_t> b = Selar(s.texto);
        Comando u(db_, "UPDATE " + s.tabela + " SET conexao_selada = ? WHERE nome = ?");
        sqlite3_bind_blob(u.get(), 1, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
        u.Texto(2, s.nome);
        u.Executar();
      }
    } catch (...) {
      senha_ = senhaAntiga;
      chave_ = chaveAntiga;
      throw;
    }
    Sql("RELEASE _cv_senha");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK TO _cv_senha; RELEASE _cv_senha", nullptr, nullptr, nullptr);
    Comando q(db_, "SELECT valor FROM _cv_banco WHERE chave = 'sal'");
    if (q.Passo()) sal_ = DeHex(q.ColunaTexto(0));
    throw;
  }
}

// ---------------------------------------------------------------------------
// Statements

sqlite3_stmt* BancoLocal::Fixo(int qual, const char* sql) {
  sqlite3_stmt*& st = fixos_[qual];
  if (!st && sqlite3_prepare_v2(Sqlite(), sql, -1, &st, nullptr) != SQLITE_OK)
    ErroSqlite(db_, SQLITE_ERROR, sql);
  return st;
}

void BancoLocal::PassoFixo(int qual, const char* sql) {
  sqlite3_stmt* st = Fixo(qual, sql);
  int rc = sqlite3_step(st);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
    try {
      ErroSqlite(db_, rc, sql);
    } catch (...) {
      sqlite3_reset(st);
      throw;
    }
  }
  sqlite3_reset(st);
}

void BancoLocal::VerificarCatalogo() {
  sqlite3_stmt* st = Fixo(kVersao, "PRAGMA schema_version");
  int64_t versao = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
  sqlite3_reset(st);
  if (versao != versaoCatalogo_) RecarregarCatalogo();
}

void BancoLocal::Execute(const std::string& sql, int32_t opcoes) {
  VerificarCatalogo();
  auto cached = cache_.find(sql);
  if (cached != cache_.end()) {
    ExecutarDml(sql);
    return;
  }
  std::vector<Token> toks = Analisar(sql);
  std::vector<Token> t = SemEspacos(toks);
  if (t.empty())
    LevantarErroMotor(
        3129,
        "Invalid SQL statement; expected 'DELETE', 'INSERT', 'PROCEDURE', 'SELECT', or 'UPDATE'.");
  const std::string& w = t[0].valor;
  if (t[0].tipo == TipoToken::Palavra && (w == "CREATE" || w == "ALTER" || w == "DROP")) {
    ExecutarDdl(t, sql);
    return;
  }
  if (t.size() == 1 && (t[0].tipo == TipoToken::Palavra || t[0].tipo == TipoToken::Colchetes)) {
    ConsultaInfo* c = Consulta(t[0].tipo == TipoToken::Palavra ? t[0].texto : t[0].valor);
    if (c) {
      ConsultaInfo copia = *c;
      if (!copia.conexao.empty())
        ExecutarConsultaServidor(copia);
      else
        Execute(copia.sql, opcoes);
      return;
    }
  }
  if (w == "SELECT") {
    bool into = false;
    for (const Token& k : t)
      if (k.tipo == TipoToken::Palavra && k.valor == "INTO") into = true;
    if (!into) LevantarErroMotor(3065, "Cannot execute a select query.");
  } else if (w != "INSERT" && w != "UPDATE" && w != "DELETE") {
    LevantarErroMotor(
        3129,
        "Invalid SQL statement; expected 'DELETE', 'INSERT', 'PROCEDURE', 'SELECT', or 'UPDATE'.");
  }
  std::vector<Vinculo> vinculos = VinculosCitados(t);
  if (!vinculos.empty()) {
    ExecutarSobreVinculos(sql, vinculos, opcoes);
    return;
  }
  ExigirEscrita();
  const std::string verbo = w;
  std::string alvo = Reescrever(
      std::move(t),
      [this](const std::string& tabela, const std::string& coluna, size_t posicao) -> int16_t {
        TabelaInfo* ti = TabelaLocal(tabela);
        if (!ti) return 0;
        if (coluna.empty()) return posicao < ti->campos.size() ? ti->campos[posicao].tipo : 0;
        CampoInfo* c = ti->Campo(coluna);
        return c ? c->tipo : 0;
      });
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db_, alvo.c_str(), static_cast<int>(alvo.size()), &st, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(st);
    std::string m = sqlite3_errmsg(db_);
    if (m.find("syntax error") != std::string::npos ||
        m.find("incomplete input") != std::string::npos) {
      if (verbo == "INSERT") LevantarErroMotor(3134, "Syntax error in INSERT INTO statement.");
      if (verbo == "UPDATE") LevantarErroMotor(3144, "Syntax error in UPDATE statement.");
      if (verbo == "DELETE")
        LevantarErroMotor(3075, "Syntax error in query expression '" + sql + "'.");
    }
    ErroSqlite(db_, rc, sql);
  }
  if (cache_.size() >= 64) {
    for (auto& [k, s] : cache_) sqlite3_finalize(s);
    cache_.clear();
  }
  cache_.emplace(sql, st);
  ExecutarDml(sql);
}

void BancoLocal::ExecutarDml(const std::string& sql) {
  ExigirEscrita();
  sqlite3_stmt* st = cache_.at(sql);
  // A statement changes all its rows or none: SQLite undoes a failing
  // statement; the savepoint makes it so inside a user transaction as well.
  bool ponto = nivelTransacao_ > 0;
  if (ponto) PassoFixo(kPonto, "SAVEPOINT _cv_comando");
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) {
    afetados_ = 0;
    try {
      ErroSqlite(db_, rc, sql);
    } catch (...) {
      sqlite3_reset(st);
      if (ponto)
        sqlite3_exec(db_, "ROLLBACK TO _cv_comando; RELEASE _cv_comando", nullptr, nullptr,
                     nullptr);
      throw;
    }
  }
  afetados_ = sqlite3_changes(db_);
  sqlite3_reset(st);
  if (ponto) PassoFixo(kLiberar, "RELEASE _cv_comando");
}

void BancoLocal::BeginTrans() {
  ExigirEscrita();
  Sql(nivelTransacao_ == 0 ? "BEGIN" : "SAVEPOINT _cv_t" + std::to_string(nivelTransacao_));
  ++nivelTransacao_;
}

void BancoLocal::CommitTrans() {
  Sqlite();
  if (nivelTransacao_ == 0)
    LevantarErroMotor(
        3034,
        "You tried to commit or rollback a transaction without first beginning a transaction.");
  --nivelTransacao_;
  Sql(nivelTransacao_ == 0 ? "COMMIT" : "RELEASE _cv_t" + std::to_string(nivelTransacao_));
}

void BancoLocal::Rollback() {
  Sqlite();
  if (nivelTransacao_ == 0)
    LevantarErroMotor(
        3034,
        "You tried to commit or rollback a transaction without first beginning a transaction.");
  --nivelTransacao_;
  if (nivelTransacao_ == 0)
    Sql("ROLLBACK");
  else
    Sql("ROLLBACK TO _cv_t" + std::to_string(nivelTransacao_) + "; RELEASE _cv_t" +
        std::to_string(nivelTransacao_));
  RecarregarCatalogo();
}

RecordsetPtr BancoLocal::OpenRecordset(const std::string& origem, int32_t tipo, int32_t opcoes) {
  VerificarCatalogo();
  std::vector<Token> toks = Analisar(origem);
  std::vector<Token> t = SemEspacos(toks);
  if (t.empty())
    LevantarErroMotor(3078,
                      "Cannot find the input table or query ''. Make sure it exists and that its "
                      "name is spelled correctly.");
  if (t.size() == 1 && (t[0].tipo == TipoToken::Palavra || t[0].tipo == TipoToken::Colchetes)) {
    std::string nome = t[0].tipo == TipoToken::Palavra ? t[0].texto : t[0].valor;
    if (TabelaInfo* ti = Tabela(nome)) {
      if (ti->vinculo) return AbrirVinculo(*ti, tipo, opcoes);
      if (tipo == 0 || tipo == dbOpenTable) return NovoRegistroTabela(shared_from_this(), ti->nome);
      return NovoRegistroSql(shared_from_this(), "SELECT * FROM " + NomeSql(ti->nome), ti->nome,
                             tipo, ti->nome);
    }
    if (ConsultaInfo* c = Consulta(nome)) {
      ConsultaInfo copia = *c;
      if (!copia.conexao.empty()) return AbrirConsultaServidor(copia, tipo, opcoes);
      return AbrirSql(copia.sql, tipo == dbOpenTable ? dbOpenDynaset : tipo, opcoes, copia.nome);
    }
    LevantarErroMotor(3078, "Cannot find the input table or query '" + nome +
                                "'. Make sure it exists and that its name is spelled correctly.");
  }
  if (tipo == dbOpenTable) LevantarErroMotor(3219, "Invalid operation.");
  return AbrirSql(origem, tipo, opcoes, origem);
}

RecordsetPtr BancoLocal::AbrirSql(const std::string& sql, int32_t tipo, int32_t opcoes,
                                  const std::string& nome) {
  std::vector<Token> toks = Analisar(sql);
  std::vector<Token> t = SemEspacos(toks);
  if (t.empty() || !(t[0].valor == "SELECT" || t[0].valor == "(" || t[0].valor == "TRANSFORM"))
    LevantarErroMotor(
        3129,
        "Invalid SQL statement; expected 'DELETE', 'INSERT', 'PROCEDURE', 'SELECT', or 'UPDATE'.");
  std::vector<Vinculo> vinculos = VinculosCitados(t);
  if (!vinculos.empty())
    return ExigirRota("queries over linked tables")->AbrirSql(*this, sql, vinculos, tipo, opcoes);
  if (tipo == 0) tipo = dbOpenDynaset;
  std::string base = tipo == dbOpenDynaset ? TabelaBase(t) : std::string();
  return NovoRegistroSql(shared_from_this(), Reescrever(std::move(t)), nome, tipo, base);
}

// ---------------------------------------------------------------------------
// The server routes: everything that runs on a server goes through the
// registered route (engine/local/rota_servidor.h).

void RegistrarRotaServidor(std::shared_ptr<RotaServidor> rota) { Rota() = std::move(rota); }
std::shared_ptr<RotaServidor> RotaServidorAtual() { return Rota(); }

std::vector<Vinculo> BancoLocal::VinculosCitados(const std::vector<Token>& t) {
  std::vector<Vinculo> r;
  for (const Token& k : t) {
    if (k.tipo != TipoToken::Palavra && k.tipo != TipoToken::Colchetes) continue;
    TabelaInfo* ti = Tabela(k.tipo == TipoToken::Palavra ? k.texto : k.valor);
    if (!ti || !ti->vinculo) continue;
    bool visto = false;
    for (const Vinculo& v : r) visto = visto || MesmoNome(v.nome, ti->nome);
    if (!visto) r.push_back(VinculoDe(*ti));
  }
  return r;
}

RecordsetPtr BancoLocal::AbrirVinculo(const TabelaInfo& t, int32_t tipo, int32_t opcoes) {
  return ExigirRota("the linked table '" + t.nome + "'")
      ->AbrirVinculo(*this, VinculoDe(t), tipo, opcoes);
}

RecordsetPtr BancoLocal::AbrirConsultaServidor(const ConsultaInfo& c, int32_t tipo,
                                               int32_t opcoes) {
  return ExigirRota("the pass-through query '" + c.nome + "'")
      ->AbrirConsulta(*this, ConsultaDe(c), tipo, opcoes);
}

void BancoLocal::ExecutarConsultaServidor(const ConsultaInfo& c) {
  afetados_ = 0;
  int64_t n =
      ExigirRota("the pass-through query '" + c.nome + "'")->ExecutarConsulta(*this, ConsultaDe(c));
  afetados_ = n < 0 ? 0 : static_cast<int32_t>(n);
}

void BancoLocal::RefrescarVinculo(const std::string& nome) {
  TabelaInfo* t = Tabela(nome);
  if (!t || !t->vinculo) LevantarErroMotor(kErroOperacaoInvalida, "Invalid operation.");
  DefinicaoVinculo d =
      ExigirRota("refreshing the linked table '" + t->nome + "'")->Definicao(VinculoDe(*t));
  std::string n = t->nome;
  Alterar([&] {
    TabelaInfo* v = Tabela(n);
    v->campos.clear();
    for (const servidor::Coluna& c : d.colunas) {
      CampoInfo ci;
      ci.nome = c.nome;
      ci.tipo = c.tipo ? c.tipo : static_cast<int16_t>(dbText);
      ci.tamanho = c.tamanho ? c.tamanho : TamanhoPadrao(ci.tipo);
      ci.obrigatorio = c.anulavel ? 0 : -1;
      bool variavel =
          ci.tipo == dbText || ci.tipo == dbMemo || ci.tipo == dbBinary || ci.tipo == dbLongBinary;
      ci.atributos = static_cast<int32_t>(variavel ? dbVariableField : dbFixedField) |
                     static_cast<int32_t>(c.identidade ? dbAutoIncrField : 0);
      v->campos.push_back(ci);
    }
    v->indices.clear();
    for (const servidor::Indice& i : d.indices) {
      IndiceInfo ii;
      ii.nome = i.nome;
      ii.campos = i.campos;
      ii.unico = i.unico || i.primario ? -1 : 0;
      ii.primario = i.primario ? -1 : 0;
      v->indices.push_back(ii);
    }
    GravarCampos(*v);
    GravarIndices(*v);
  });
}

void BancoLocal::ExecutarSobreVinculos(const std::string& sql, const std::vector<Vinculo>& vinculos,
                                       int32_t opcoes) {
  afetados_ = 0;
  int64_t n =
      ExigirRota("statements over linked tables")->ExecutarSql(*this, sql, vinculos, opcoes);
  afetados_ = n < 0 ? 0 : static_cast<int32_t>(n);
}

}  // namespace dao::local

namespace dao {

namespace {

class MotorLocal : public Motor {
 public:
  void SetOption(int32_t, const Valor&) override {}
  DatabasePtr OpenDatabase(const std::string& caminho, int16_t exclusivo, int16_t somenteLeitura,
                           const std::string& conexao) override {
    return local::BancoLocal::Abrir(caminho, exclusivo != 0, somenteLeitura != 0, conexao);
  }
  DatabasePtr CreateDatabase(const std::string& caminho, const std::string& conexao) override {
    return local::BancoLocal::Criar(caminho, conexao);
  }
  const std::vector<ErroDoMotor>& Errors() override { return ListaDeErrosDoMotor(); }
};

}  // namespace

Motor& DBEngine() {
  static MotorLocal motor;
  return motor;
}

}  // namespace dao
