#include "engine/arquivo/vfs_diario.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/arquivo/identidade.h"
#include "engine/arquivo/vfs_repasse.h"

namespace dao::local {

namespace {

// The unix VFS writes at most 128 KiB - 1 bytes in one call (it masks the
// size of a larger one), so one write of gathered bytes holds no more.
constexpr int kCapacidade = (1 << 17) - 1;
constexpr int kCabecalhoQuadro = 24;

VfsRepassado gVfs{};
sqlite3_vfs* gOriginal = nullptr;  // the default when the VFS was registered

// The VFS the calls go to: the default of the moment (never this one).
sqlite3_vfs* Base(sqlite3_vfs* = nullptr) {
  sqlite3_vfs* v = sqlite3_vfs_find(nullptr);
  return v && v != &gVfs.vfs ? v : gOriginal;
}

enum class Tipo : unsigned char { Outro, Banco, Log, Diario };

struct Arquivo {
  sqlite3_file base;
  sqlite3_file* real;      // the base VFS's file, sqlite3_malloc'd
  const char* nome;        // SQLite's, valid while the file is open; may be null
  bool log;                // the write-ahead log: its writes are gathered
  unsigned char* dados;    // kCapacidade bytes, allocated at the first write
  sqlite3_int64 inicio;    // offset in the file of dados[0]
  int tamanho;             // bytes gathered
  bool depoisDoCabecalho;  // the last write was a commit frame's header
  Tipo tipo;
  bool recusar;  // kControleRecusarEscrita was set
  char* banco;   // the database's path (sqlite3_malloc'd), for all but Outro
};

Arquivo* A(sqlite3_file* f) { return reinterpret_cast<Arquivo*>(f); }
sqlite3_file* Real(sqlite3_file* f) { return A(f)->real; }

thread_local std::string tArquivoQueFalhou;

// `rc` of a call that changes the file: the file is noted when it failed.
int Notar(Arquivo* a, int rc) {
  const int base = rc & 0xff;
  if ((base == SQLITE_FULL || base == SQLITE_IOERR) && a->nome) tArquivoQueFalhou = a->nome;
  return rc;
}

// The database files open through this VFS in the process, by path, and
// their identity on disk: the log and the journal of a database write their
// marks (engine/arquivo/identidade.h) into its header through one of them.
struct Aberto {
  Arquivo* arquivo;
  dev_t dispositivo;
  ino_t inode;
};
std::mutex gAbertos;
std::multimap<std::string, Aberto>& Abertos() {
  static auto* abertos = new std::multimap<std::string, Aberto>();
  return *abertos;
}

// A database file of `banco` open here; call with gAbertos held.
sqlite3_file* BancoAberto(const char* banco) {
  auto it = Abertos().find(banco);
  return it == Abertos().end() ? nullptr : it->second.arquivo->real;
}

// The 20 bytes of the mark in the header of the database `db`; false (and
// zeros) when the file has no first page yet.
bool LerIdentidade(sqlite3_file* db, unsigned char* id) {
  const int rc = db->pMethods->xRead(db, id, kTamanhoIdentidade, kInicioIdentidade);
  if (rc != SQLITE_OK) std::memset(id, 0, kTamanhoIdentidade);
  return rc == SQLITE_OK;
}

// The mark of the database `db`, made and written first when the file, which
// has its first page, carries none.
int IdentidadeAtual(sqlite3_file* db, unsigned char* id) {
  if (!LerIdentidade(db, id)) return SQLITE_OK;
  if (TemIdentidade(id)) return SQLITE_OK;
  NovaIdentidade(id);
  return db->pMethods->xWrite(db, id, kTamanhoIdentidade, kInicioIdentidade);
}

// A write of the database's first page keeps the mark the file holds (a
// page written from an older read, by a checkpoint or a rollback, would
// take it back); a new file's first page gets one.
int GravarNoBanco(Arquivo* a, const void* b, int n, sqlite3_int64 o) {
  if (o > kInicioIdentidade || o + n < kInicioIdentidade + kTamanhoIdentidade)
    return a->real->pMethods->xWrite(a->real, b, n, o);
  unsigned char id[kTamanhoIdentidade];
  const int lido = a->real->pMethods->xRead(a->real, id, kTamanhoIdentidade, kInicioIdentidade);
  const unsigned char* pagina = static_cast<const unsigned char*>(b) + (kInicioIdentidade - o);
  if (lido == SQLITE_OK ? !TemIdentidade(id) : TemIdentidade(pagina))
    return a->real->pMethods->xWrite(a->real, b, n, o);
  if (lido != SQLITE_OK) NovaIdentidade(id);
  std::vector<unsigned char> copia(static_cast<const unsigned char*>(b),
                                   static_cast<const unsigned char*>(b) + n);
  std::memcpy(copia.data() + (kInicioIdentidade - o), id, kTamanhoIdentidade);
  return a->real->pMethods->xWrite(a->real, copia.data(), n, o);
}

// The log's header (32 bytes at 0, written when the log starts over): its
// salts go into the database's header first, synced, so that after a power
// cut the file never holds older salts than a log that reached the disk (the
// log before, checkpointed to its end and synced into the file, is then
// foreign and nothing of it is lost).
int CabecalhoDoLog(Arquivo* a, const void* b) {
  std::lock_guard<std::mutex> trava(gAbertos);
  sqlite3_file* db = BancoAberto(a->banco);
  if (!db) return SQLITE_OK;
  unsigned char id[kTamanhoIdentidade];
  if (int rc = IdentidadeAtual(db, id); rc != SQLITE_OK) return rc;
  if (!TemIdentidade(id)) return SQLITE_OK;
  std::memcpy(id + (kInicioSalDoLog - kInicioIdentidade), static_cast<const unsigned char*>(b) + 16,
              8);
  if (int rc = db->pMethods->xWrite(db, id, kTamanhoIdentidade, kInicioIdentidade); rc != SQLITE_OK)
    return rc;
  return db->pMethods->xSync(db, SQLITE_SYNC_NORMAL);
}

// The journal's header at 0 (at least a sector; its magic number is written
// over it later, once the journal is synced): the database's mark goes into
// its padding.
int GravarNoDiario(Arquivo* a, const void* b, int n, sqlite3_int64 o) {
  const unsigned char* p = static_cast<const unsigned char*>(b);
  static constexpr unsigned char kZeros[kTamanhoMarcaDiario] = {};
  if (o != 0 || n < 512 || std::memcmp(p + kInicioMarcaDiario, kZeros, sizeof kZeros) != 0)
    return a->real->pMethods->xWrite(a->real, b, n, o);
  unsigned char id[kTamanhoIdentidade];
  {
    std::lock_guard<std::mutex> trava(gAbertos);
    sqlite3_file* db = BancoAberto(a->banco);
    if (!db) return a->real->pMethods->xWrite(a->real, b, n, o);
    if (int rc = IdentidadeAtual(db, id); rc != SQLITE_OK) return rc;
  }
  if (!TemIdentidade(id)) return a->real->pMethods->xWrite(a->real, b, n, o);
  std::vector<unsigned char> copia(p, p + n);
  std::memcpy(copia.data() + kInicioMarcaDiario, id, kTamanhoMarcaDiario);
  return a->real->pMethods->xWrite(a->real, copia.data(), n, o);
}

int Descarregar(Arquivo* a) {
  a->depoisDoCabecalho = false;
  if (a->tamanho == 0) return SQLITE_OK;
  const int n = a->tamanho;
  a->tamanho = 0;
  return Notar(a, a->real->pMethods->xWrite(a->real, a->dados, n, a->inicio));
}

// The gathered bytes written before a call that could observe them.
int Antes(sqlite3_file* f) { return A(f)->tamanho > 0 ? Descarregar(A(f)) : SQLITE_OK; }

bool CabecalhoDeCommit(const void* b, int n) {
  if (n != kCabecalhoQuadro) return false;
  const unsigned char* p = static_cast<const unsigned char*>(b);
  return (p[4] | p[5] | p[6] | p[7]) != 0;
}

int GravarNoLog(Arquivo* a, const void* b, int n, sqlite3_int64 o) {
  if (a->tamanho > 0 && (o != a->inicio + a->tamanho || a->tamanho + n > kCapacidade))
    if (int rc = Descarregar(a); rc != SQLITE_OK) return rc;
  if (!a->dados && n <= kCapacidade)
    a->dados = static_cast<unsigned char*>(sqlite3_malloc(kCapacidade));
  if (!a->dados || n > kCapacidade) {
    a->depoisDoCabecalho = false;
    return Notar(a, a->real->pMethods->xWrite(a->real, b, n, o));
  }
  if (a->tamanho == 0) a->inicio = o;
  std::memcpy(a->dados + a->tamanho, b, static_cast<size_t>(n));
  a->tamanho += n;
  if (a->depoisDoCabecalho) return Descarregar(a);
  a->depoisDoCabecalho = CabecalhoDeCommit(b, n);
  return SQLITE_OK;
}

int Fechar(sqlite3_file* f) {
  Arquivo* a = A(f);
  if (a->tipo == Tipo::Banco) {
    std::lock_guard<std::mutex> trava(gAbertos);
    auto [de, ate] = Abertos().equal_range(a->banco);
    for (auto it = de; it != ate; ++it)
      if (it->second.arquivo == a) {
        Abertos().erase(it);
        break;
      }
  }
  sqlite3_free(a->banco);
  a->banco = nullptr;
  int rc = Descarregar(a);
  const int fechou = a->real->pMethods ? a->real->pMethods->xClose(a->real) : SQLITE_OK;
  sqlite3_free(a->dados);
  sqlite3_free(a->real);
  a->dados = nullptr;
  a->real = nullptr;
  return rc != SQLITE_OK ? rc : fechou;
}
int Ler(sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
  if (int rc = Antes(f)) return rc;
  return Real(f)->pMethods->xRead(Real(f), b, n, o);
}
int Gravar(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
  Arquivo* a = A(f);
  if (a->recusar) return SQLITE_IOERR_WRITE;
  switch (a->tipo) {
    case Tipo::Banco:
      return Notar(a, GravarNoBanco(a, b, n, o));
    case Tipo::Diario:
      return Notar(a, GravarNoDiario(a, b, n, o));
    case Tipo::Log:
      if (o == 0 && n == 32)
        if (int rc = CabecalhoDoLog(a, b); rc != SQLITE_OK) return rc;
      break;
    case Tipo::Outro:
      break;
  }
  if (a->log) return GravarNoLog(a, b, n, o);
  return Notar(a, a->real->pMethods->xWrite(a->real, b, n, o));
}
int Truncar(sqlite3_file* f, sqlite3_int64 t) {
  if (A(f)->recusar) return SQLITE_IOERR_TRUNCATE;
  if (int rc = Antes(f)) return rc;
  return Notar(A(f), Real(f)->pMethods->xTruncate(Real(f), t));
}
int Sincronizar(sqlite3_file* f, int flags) {
  if (int rc = Antes(f)) return rc;
  return Notar(A(f), Real(f)->pMethods->xSync(Real(f), flags));
}
int Tamanho(sqlite3_file* f, sqlite3_int64* t) {
  if (int rc = Antes(f)) return rc;
  return Real(f)->pMethods->xFileSize(Real(f), t);
}
int Travar(sqlite3_file* f, int nivel) {
  if (int rc = Antes(f)) return rc;
  return Real(f)->pMethods->xLock(Real(f), nivel);
}
int Destravar(sqlite3_file* f, int nivel) {
  if (int rc = Antes(f)) return rc;
  return Real(f)->pMethods->xUnlock(Real(f), nivel);
}
int Controle(sqlite3_file* f, int op, void* arg) {
  if (op == kControleRecusarEscrita) {
    A(f)->recusar = true;
    return SQLITE_OK;
  }
  if (int rc = Antes(f)) return rc;
  return Real(f)->pMethods->xFileControl(Real(f), op, arg);
}

// The shim's own methods; the rest go to the base file (vfs_repasse.h).
sqlite3_io_methods Metodos(int versao) {
  sqlite3_io_methods m{};
  m.xClose = Fechar;
  m.xRead = Ler;
  m.xWrite = Gravar;
  m.xTruncate = Truncar;
  m.xSync = Sincronizar;
  m.xFileSize = Tamanho;
  m.xLock = Travar;
  m.xUnlock = Destravar;
  m.xFileControl = Controle;
  return MetodosRepassados(versao, m);
}

const sqlite3_io_methods* MetodosDaVersao(int versao) {
  static const sqlite3_io_methods v1 = Metodos(1), v2 = Metodos(2), v3 = Metodos(3);
  return versao >= 3 ? &v3 : versao == 2 ? &v2 : &v1;
}

int Abrir(sqlite3_vfs*, const char* nome, sqlite3_file* f, int flags, int* saida) {
  sqlite3_vfs* base = Base();
  Arquivo* a = A(f);
  std::memset(a, 0, sizeof *a);
  a->real = static_cast<sqlite3_file*>(sqlite3_malloc(base->szOsFile));
  if (!a->real) return SQLITE_NOMEM;
  std::memset(a->real, 0, static_cast<size_t>(base->szOsFile));
  a->log = (flags & SQLITE_OPEN_WAL) != 0;
  a->nome = nome;
  const int rc = base->xOpen(base, nome, a->real, flags, saida);
  // A file whose open failed but that has methods is closed through them.
  if (a->real->pMethods)
    a->base.pMethods = MetodosDaVersao(a->real->pMethods->iVersion);
  else {
    sqlite3_free(a->real);
    a->real = nullptr;
  }
  if (rc != SQLITE_OK || !a->real || !nome) return rc;
  std::string banco = nome;
  if (flags & SQLITE_OPEN_MAIN_DB) {
    a->tipo = Tipo::Banco;
  } else if ((flags & SQLITE_OPEN_WAL) && banco.ends_with("-wal")) {
    a->tipo = Tipo::Log;
    banco.resize(banco.size() - 4);
  } else if ((flags & SQLITE_OPEN_MAIN_JOURNAL) && banco.ends_with("-journal")) {
    a->tipo = Tipo::Diario;
    banco.resize(banco.size() - 8);
  } else {
    return rc;
  }
  a->banco = static_cast<char*>(sqlite3_malloc(static_cast<int>(banco.size() + 1)));
  if (!a->banco) {
    a->tipo = Tipo::Outro;
    return rc;
  }
  std::memcpy(a->banco, banco.c_str(), banco.size() + 1);
  if (a->tipo == Tipo::Banco) {
    struct stat st {};
    ::stat(banco.c_str(), &st);
    std::lock_guard<std::mutex> trava(gAbertos);
    Abertos().emplace(banco, Aberto{a, st.st_dev, st.st_ino});
  }
  return rc;
}

}  // namespace

std::string ArquivoQueFalhou() {
  std::string r;
  r.swap(tArquivoQueFalhou);
  return r;
}

bool AbertoPeloVfs(const std::string& caminho) {
  struct stat st;
  if (::stat(caminho.c_str(), &st) != 0) return false;
  std::lock_guard<std::mutex> trava(gAbertos);
  for (const auto& [nome, aberto] : Abertos())
    if (aberto.dispositivo == st.st_dev && aberto.inode == st.st_ino) return true;
  return false;
}

const char* VfsDoDiario() {
  static std::once_flag registrado;
  std::call_once(registrado, [] {
    sqlite3_initialize();
    gOriginal = sqlite3_vfs_find(nullptr);
    gVfs.base = Base;
    RepassarVfs(gVfs, "converte-diario", static_cast<int>(sizeof(Arquivo)), Abrir);
    sqlite3_vfs_register(&gVfs.vfs, 0);
  });
  return gVfs.vfs.zName;
}

}  // namespace dao::local
