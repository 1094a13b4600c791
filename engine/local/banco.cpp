// Opening, creating and closing database files.
#include "engine/local/banco.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "engine/erros_internos.h"
#include "engine/local/funcoes.h"
#include "engine/local/segredos.h"
#include "engine/local/trava.h"
#include "platform/erro.h"

namespace dao::local {

namespace {

constexpr const char* kFormato = "Converte 1";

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

}  // namespace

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

}  // namespace dao::local
