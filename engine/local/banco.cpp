// Opening, creating and closing database files: the database over its
// storage, and our own kind of file (engine/local/armazenamento_sqlite.h).
#include "engine/local/banco.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "engine/arquivo/diario.h"
#include "engine/arquivo/identidade.h"
#include "engine/arquivo/ponto_controle.h"
#include "engine/arquivo/trava.h"
#include "engine/arquivo/vfs_diario.h"
#include "engine/cadeia_conexao.h"
#include "engine/erros_internos.h"
#include "engine/funcoes/funcoes.h"
#include "engine/local/armazenamento_sqlite.h"
#include "engine/local/segredos.h"
#include "engine/sql/reescrita.h"
#include "platform/erro.h"
#include "platform/pulso.h"

namespace dao::local {

namespace {

constexpr const char* kFormato = "Converte 1";

// Header check without SQLite (once any journal is rolled back): the magic, a sane page size and a
// file long enough for the pages its header declares.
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

// The first 100 bytes of the file; false when it is shorter or not SQLite's.
bool LerCabecalho(const std::string& caminho, unsigned char (&h)[100]) {
  int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n = ::read(fd, h, sizeof h);
  ::close(fd);
  return n == 100 && std::memcmp(h, "SQLite format 3", 16) == 0;
}

bool Existe(const std::string& caminho) {
  struct stat st;
  return ::stat(caminho.c_str(), &st) == 0;
}

// A connection of the opening's own, closed on every way out.
struct ConexaoPropria {
  sqlite3* db = nullptr;
  ~ConexaoPropria() { sqlite3_close_v2(db); }
};
struct InstrucaoPropria {
  sqlite3_stmt* st = nullptr;
  ~InstrucaoPropria() { sqlite3_finalize(st); }
};

// "file:" URI of a path, for opening with URI parameters.
std::string Uri(const std::string& caminho) {
  static const char* hex = "0123456789ABCDEF";
  std::string r = "file:";
  for (unsigned char c : caminho) {
    if (c == '%' || c == '?' || c == '#' || c < 0x20) {
      r += '%';
      r += hex[c >> 4];
      r += hex[c & 15];
    } else {
      r += static_cast<char>(c);
    }
  }
  return r;
}

// The error of a failed call on a connection of the opening: 3051 for a file
// SQLite cannot open, 3343 for one it finds damaged or foreign (or without
// the catalogue), and for a failing disk or a lock the engine error of the
// code, so that a full disk is never taken for a damaged file.
[[noreturn]] void FalhaAoAbrir(sqlite3* db, int rc, const std::string& caminho) {
  const int base = rc & 0xff;
  if (base == SQLITE_CANTOPEN || base == SQLITE_PERM || base == SQLITE_AUTH) NaoPodeAbrir(caminho);
  if (base == SQLITE_BUSY || base == SQLITE_LOCKED)
    LevantarErroMotor(kErroAbertoExclusivo, {caminho});
  if (base == SQLITE_IOERR || base == SQLITE_FULL || base == SQLITE_NOMEM) {
    FalhaSqlite f;
    f.codigo = rc;
    f.mensagem = sqlite3_errstr(rc);
    f.arquivo = caminho;
    f.errnoSistema = db ? sqlite3_system_errno(db) : 0;
    LevantarFalhaSqlite(f);
  }
  FormatoInvalido(caminho);
}

// A writer killed in the middle of a transaction leaves its rollback journal
// (or its write-ahead log) beside the file, and the file itself half written.
// SQLite puts the file back as it was before that transaction when a
// connection that may write first reads it: that connection is opened here,
// registered in the lock file like any other open, before the file is judged.
void Recuperar(const std::string& caminho) {
  std::unique_ptr<Trava> trava = Trava::Adquirir(caminho, false);
  ConexaoPropria c;
  if (sqlite3_open_v2(caminho.c_str(), &c.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                      VfsDoDiario()) != SQLITE_OK)
    return;
  sqlite3_busy_timeout(c.db, kEsperaTravaMs);
  // A failure here is judged by the look that follows.
  sqlite3_exec(c.db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
}

}  // namespace

BancoLocal::BancoLocal() = default;

BancoLocal::~BancoLocal() { Close(); }

std::shared_ptr<BancoLocal> BancoLocal::Abrir(const std::string& caminho, bool exclusivo,
                                              bool somenteLeitura, const std::string& conexao,
                                              bool conferirSenha) {
  const Abertura a{.caminho = caminho,
                   .exclusivo = exclusivo,
                   .somenteLeitura = somenteLeitura,
                   .senha = conexao::SenhaDoBanco(conexao),
                   .conferirSenha = conferirSenha};
  const TipoArmazenamento* tipo = TipoDoArquivo(caminho);
  return Sobre(tipo ? tipo->abrir(a) : ArmazenamentoSqlite::Abrir(a));
}

std::shared_ptr<BancoLocal> BancoLocal::Sobre(std::unique_ptr<Armazenamento> armazenamento) {
  auto b = std::make_shared<BancoLocal>();
  b->Iniciar(std::move(armazenamento));
  return b;
}

sqlite3_file* ArquivoAberto(sqlite3* db) {
  sqlite3_file* f = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &f) != SQLITE_OK) return nullptr;
  return f && f->pMethods ? f : nullptr;
}

int LerCabecalhoAberto(sqlite3* db, unsigned char (&h)[100]) {
  std::memset(h, 0, sizeof h);
  sqlite3_file* f = ArquivoAberto(db);
  return f ? f->pMethods->xRead(f, h, sizeof h, 0) : SQLITE_OK;
}

int64_t TamanhoDeclarado(const unsigned char (&h)[100]) {
  // The count at 28 is valid only when the change counter at 24 matches the
  // one at 92; SQLite then trusts it, and so does this.
  if (std::memcmp(h + 24, h + 92, 4) != 0) return 0;
  uint32_t pagina = (static_cast<uint32_t>(h[16]) << 8) | h[17];
  if (pagina == 1) pagina = 65536;
  const uint32_t paginas = (static_cast<uint32_t>(h[28]) << 24) |
                           (static_cast<uint32_t>(h[29]) << 16) |
                           (static_cast<uint32_t>(h[30]) << 8) | h[31];
  return static_cast<int64_t>(pagina) * paginas;
}

ArmazenamentoSqlite::ArmazenamentoSqlite() = default;

ArmazenamentoSqlite::~ArmazenamentoSqlite() { Fechar(); }

std::unique_ptr<ArmazenamentoSqlite> ArmazenamentoSqlite::Abrir(const Abertura& a) {
  const std::string& caminho = a.caminho;
  const bool exclusivo = a.exclusivo;
  const bool somenteLeitura = a.somenteLeitura;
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
  unsigned char cabecalho[100];
  if (!LerCabecalho(caminho, cabecalho)) FormatoInvalido(caminho);
  bool gravavel = ::access(caminho.c_str(), W_OK) == 0;
  // A journal or log of another database never reaches SQLite, which would
  // apply it to this file.
  std::vector<std::string> avisos;
  if (Existe(caminho + "-journal") || Existe(caminho + "-wal"))
    avisos = ApartarDiariosEstranhos(caminho);
  const bool comDiario = Existe(caminho + "-journal") || Existe(caminho + "-wal");
  if (comDiario && gravavel) Recuperar(caminho);
  if (!CabecalhoValido(caminho)) FormatoInvalido(caminho);
  // The header as recovery left it: what the open judges, and what each
  // transaction later finds again (ConferirArquivo).
  if (comDiario && !LerCabecalho(caminho, cabecalho)) FormatoInvalido(caminho);

  // Read-only look at the catalogue before anything can be written to the
  // file. It waits for a commit in progress as every open does. A file in
  // WAL mode with no log beside it is read as immutable, so that a foreign
  // file that is refused gets no -wal or -shm beside it.
  std::string verificador;
  bool comSenha = false;
  {
    const bool wal = cabecalho[18] == 2 || cabecalho[19] == 2;
    const bool imutavel = wal && !Existe(caminho + "-wal");
    ConexaoPropria ro;
    int rc = imutavel ? sqlite3_open_v2(
                            (Uri(caminho) + "?immutable=1").c_str(), &ro.db,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, nullptr)
                      : sqlite3_open_v2(caminho.c_str(), &ro.db,
                                        SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) FalhaAoAbrir(ro.db, rc, caminho);
    sqlite3_extended_result_codes(ro.db, 1);
    sqlite3_busy_timeout(ro.db, kEsperaTravaMs);
    std::string formato;
    bool nulo = false;
    InstrucaoPropria q;
    rc = sqlite3_prepare_v2(ro.db, "SELECT chave, valor FROM _cv_banco", -1, &q.st, nullptr);
    if (rc == SQLITE_OK) {
      while ((rc = sqlite3_step(q.st)) == SQLITE_ROW) {
        const unsigned char* c = sqlite3_column_text(q.st, 0);
        const unsigned char* v = sqlite3_column_text(q.st, 1);
        if (!c) {
          nulo = true;
          continue;
        }
        std::string chave = reinterpret_cast<const char*>(c);
        std::string valor = v ? reinterpret_cast<const char*>(v) : "";
        if (chave == "formato")
          formato = valor;
        else if (chave == "verificador")
          verificador = valor;
        else if (chave == "com_senha")
          comSenha = valor == "1";
      }
    }
    // A journal this process may not roll back: the file is not damaged,
    // only out of reach.
    if (rc == SQLITE_READONLY_ROLLBACK || rc == SQLITE_READONLY_RECOVERY) NaoPodeAbrir(caminho);
    if (rc != SQLITE_DONE) FalhaAoAbrir(ro.db, rc, caminho);
    if (nulo || formato != kFormato || verificador.empty()) FormatoInvalido(caminho);
  }
  const std::string& senha = a.senha;
  if (comSenha && a.conferirSenha && !Confere(verificador, senha))
    LevantarErroMotor(kErroSenhaInvalida);

  if (!gravavel && !somenteLeitura) NaoPodeAbrir(caminho);

  std::unique_ptr<ArmazenamentoSqlite> b(new ArmazenamentoSqlite());
  try {
    b->trava_ = Trava::Adquirir(caminho, exclusivo);
  } catch (const plataforma::Erro& erro) {
    // A reader that cannot write the lock file (a folder it may not write)
    // reads without it.
    if (!(somenteLeitura && (!gravavel || erro.Numero == kErroArquivoBloqueado))) throw;
  }
  sqlite3* db = nullptr;
  int flags = (somenteLeitura ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(caminho.c_str(), &db, flags, VfsDoDiario());
  if (rc != SQLITE_OK) {
    ConexaoPropria falhou{db};
    FalhaAoAbrir(db, rc, caminho);
  }
  b->db_ = db;
  b->caminho_ = caminho;
  b->avisos_ = std::move(avisos);
  std::memcpy(b->cabecalhoAberto_, cabecalho, sizeof cabecalho);
  b->somenteLeitura_ = somenteLeitura;
  if (comSenha) b->senha_ = plataforma::Segredo(senha);
  b->comSenha_ = comSenha;
  b->exclusivo_ = exclusivo;
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kEsperaTravaMs);
  // Pages are read with read(), never through a memory map: a file
  // truncated underneath (another program copying over it) would make a
  // mapped read a SIGBUS instead of an error.
  b->Sql("PRAGMA mmap_size = 0");
  if (exclusivo) b->Sql("PRAGMA locking_mode = EXCLUSIVE");
  {
    Comando q(db, "SELECT valor FROM _cv_banco WHERE chave = 'sal'");
    if (q.Passo()) b->sal_ = DeHex(q.ColunaTexto(0));
  }
  return b;
}

std::shared_ptr<BancoLocal> BancoLocal::Criar(const std::string& caminho,
                                              const std::string& conexao) {
  const plataforma::TextoSensivel senha = conexao::SenhaDoBanco(conexao);
  ArmazenamentoSqlite::Criar(caminho, senha);
  return Abrir(caminho, false, false, conexao, false);
}

void ArmazenamentoSqlite::Criar(const std::string& caminho, const std::string& senha) {
  IniciarSodium();
  struct stat st;
  if (caminho.empty()) CaminhoInvalido(caminho);
  if (::stat(caminho.c_str(), &st) == 0) LevantarErroMotor(kErroBancoJaExiste);
  int fd = ::open(caminho.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) CaminhoInvalido(caminho);
    NaoPodeAbrir(caminho);
  }
  ::close(fd);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(caminho.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                           VfsDoDiario());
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
      LevantarErroMotor(kErroInterno, {m});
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
}

namespace {

// SQLite's virtual-machine steps between two pulses: a few hundred
// microseconds of work, so the cost of a pulse that does nothing is lost in it.
constexpr int kPassosPorPulso = 20000;

int PulsoDoSqlite(void*) {
  plataforma::Pulso();
  return 0;  // never interrupts the statement
}

}  // namespace

void BancoLocal::Iniciar(std::unique_ptr<Armazenamento> armazenamento) {
  armazenamento_ = std::move(armazenamento);
  db_ = armazenamento_->ConexaoSqlite();
  caminho_ = armazenamento_->Caminho();
  somenteLeitura_ = armazenamento_->SomenteLeitura();
  pode_ = armazenamento_->Pode();
  automaticos_ = IndicesAutomaticosLigados() && pode_.indicesOcultos;
  try {
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, kEsperaTravaMs);
    // A double-quoted name is always a name: SQLite's fallback would read an
    // unknown "[NOME]" as the text 'NOME' in statements and definitions.
    if (sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr) != SQLITE_OK ||
        sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr) != SQLITE_OK)
      ErroSqlite(db_, SQLITE_ERROR, "");
    RegistrarFuncoesLocais(db_);
    // A long statement lets the display live (see platform/pulso.h).
    sqlite3_progress_handler(db_, kPassosPorPulso, PulsoDoSqlite, nullptr);
    if (sqlite3_create_function(db_, "_cv_concat", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                FuncaoConcat, nullptr, nullptr) != SQLITE_OK)
      ErroSqlite(db_, SQLITE_ERROR, "");
    RecarregarCatalogo();
  } catch (const plataforma::Erro& e) {
    try {
      ConferirDepoisDaFalha(e);
    } catch (...) {
      Close();
      throw;
    }
    Close();
    throw;
  } catch (...) {
    Close();
    throw;
  }
  colecaoTabelas_ = NovaColecaoTabelas(this);
  colecaoConsultas_ = NovaColecaoConsultas(this);
}

void BancoLocal::Close() {
  cache_.Limpar();
  // A file replaced since the last look gets nothing of the rollback below
  // or of the storage's close (its checkpoint); the log stays beside it,
  // foreign to it.
  if (db_) {
    try {
      armazenamento_->ConferirArquivo();
    } catch (const plataforma::Erro&) {
    }
  }
  if (db_ && nivelTransacao_ > 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  nivelTransacao_ = 0;
  db_ = nullptr;
  if (armazenamento_) armazenamento_->Fechar();
}

void ArmazenamentoSqlite::Fechar() noexcept {
  versao_.reset();
  if (db_) {
    pontoDeControle_.reset();
    if (!somenteLeitura_) DevolverDiario(db_);
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  trava_.reset();
  chave_.Limpar();
  senha_.Limpar();
}

sqlite3* ArmazenamentoSqlite::Sqlite() {
  if (!db_) LevantarErroMotor(kErroObjetoInvalido);
  return db_;
}

void ArmazenamentoSqlite::Sql(const std::string& sql) {
  char* erro = nullptr;
  int rc = sqlite3_exec(Sqlite(), sql.c_str(), nullptr, nullptr, &erro);
  sqlite3_free(erro);
  if (rc != SQLITE_OK) ErroSqlite(db_, rc, sql);
}

int64_t ArmazenamentoSqlite::VersaoCatalogo() {
  if (!versao_) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(Sqlite(), "PRAGMA schema_version", -1, &st, nullptr);
    versao_.reset(st);
    if (rc != SQLITE_OK) {
      versao_.reset();
      ErroSqlite(db_, rc, "PRAGMA schema_version");
    }
  }
  sqlite3_stmt* st = versao_.get();
  // A failure here (a read that fails, a lock refused) is the statement's
  // failure: passed over, SQLite would have ended the caller's transaction
  // and the statements after it would each commit on their own.
  int rc = sqlite3_step(st);
  if (rc != SQLITE_ROW) {
    sqlite3_reset(st);
    ErroSqlite(db_, rc, "PRAGMA schema_version");
  }
  int64_t versao = sqlite3_column_int64(st, 0);
  sqlite3_reset(st);
  return versao;
}

sqlite3* BancoLocal::Sqlite() {
  if (!db_) LevantarErroMotor(kErroObjetoInvalido);
  return db_;
}

void BancoLocal::SomenteLeituraErro() { LevantarErroMotor(kErroSomenteLeitura); }

void BancoLocal::ExigirEscrita() {
  Sqlite();
  if (somenteLeitura_) SomenteLeituraErro();
  armazenamento_->PrepararEscrita();
}

void ArmazenamentoSqlite::PrepararEscrita() {
  if (sqlite3_get_autocommit(Sqlite())) ConferirArquivo();
  // The journal is chosen at the first write, outside any transaction, so
  // that an open that only reads leaves the file as it found it.
  if (!diarioEscolhido_ && sqlite3_get_autocommit(db_)) {
    diarioEscolhido_ = true;
    const int paginas = EscolherDiario(db_, caminho_);
    // In exclusive mode no other connection may open the file.
    if (paginas > 0 && !exclusivo_)
      pontoDeControle_ = std::make_unique<PontoDeControle>(db_, caminho_, paginas);
  }
}

void ArmazenamentoSqlite::ConferirArquivo() {
  if (!db_) return;
  unsigned char h[100];
  const int lido = LerCabecalhoAberto(db_, h);
  int movido = 0;
  sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &movido);
  sqlite3_int64 tamanho = -1;
  if (sqlite3_file* f = ArquivoAberto(db_)) f->pMethods->xFileSize(f, &tamanho);
  bool trocado = movido != 0 || lido == SQLITE_IOERR_SHORT_READ;
  if (lido == SQLITE_OK) {
    const unsigned char* id = h + kInicioIdentidade;
    const unsigned char* antes = cabecalhoAberto_ + kInicioIdentidade;
    trocado = trocado || std::memcmp(h, "SQLite format 3", 16) != 0 ||
              std::memcmp(h + 16, cabecalhoAberto_ + 16, 2) != 0 ||
              (TemIdentidade(antes) && std::memcmp(id, antes, kTamanhoMarcaDiario) != 0) ||
              (tamanho >= 0 && tamanho < TamanhoDeclarado(cabecalhoAberto_));
    // A file marked since the open (its first write) keeps that mark.
    if (!trocado && !TemIdentidade(antes) && TemIdentidade(id))
      std::memcpy(cabecalhoAberto_ + kInicioIdentidade, id, kTamanhoIdentidade);
  }
  if (!trocado) return;
  // Nothing of this connection reaches what is there now.
  sqlite3_file_control(db_, "main", kControleRecusarEscrita, nullptr);
  LevantarErroMotorComDetalhe(kErroDiscoOuRede, TextoArquivoTrocado(caminho_));
}

void ArmazenamentoSqlite::ConferirDepoisDaFalha(const plataforma::Erro& e) {
  ConferirArquivo();
  // The catalogue's tables are in every file the engine opens (the open
  // looks for them): one missing is a file cut short underneath.
  if (e.Numero == kErroEntradaNaoEncontrada &&
      e.Descricao.find(kPrefixoReservado) != std::string::npos)
    LevantarErroMotorComDetalhe(kErroDiscoOuRede, TextoArquivoTrocado(caminho_));
}

void BancoLocal::ConferirDepoisDaFalha(const plataforma::Erro& e) {
  if (db_) armazenamento_->ConferirDepoisDaFalha(e);
}

std::vector<std::string> BancoLocal::Avisos() {
  return armazenamento_ ? armazenamento_->Avisos() : std::vector<std::string>{};
}

void BancoLocal::VerificarIndices(const std::vector<std::string>& tabelas) {
  Sqlite();
  armazenamento_->VerificarIndices(tabelas);
}

void BancoLocal::Sql(const std::string& sql) {
  char* erro = nullptr;
  int rc = sqlite3_exec(Sqlite(), sql.c_str(), nullptr, nullptr, &erro);
  sqlite3_free(erro);
  if (rc != SQLITE_OK) ErroSqlite(db_, rc, sql);
}

}  // namespace dao::local
