#include "engine/arquivo/vfs_diario.h"

#include <sqlite3.h>

#include <cstring>
#include <mutex>
#include <string>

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

struct Arquivo {
  sqlite3_file base;
  sqlite3_file* real;      // the base VFS's file, sqlite3_malloc'd
  const char* nome;        // SQLite's, valid while the file is open; may be null
  bool log;                // the write-ahead log: its writes are gathered
  unsigned char* dados;    // kCapacidade bytes, allocated at the first write
  sqlite3_int64 inicio;    // offset in the file of dados[0]
  int tamanho;             // bytes gathered
  bool depoisDoCabecalho;  // the last write was a commit frame's header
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
  if (A(f)->log) return GravarNoLog(A(f), b, n, o);
  return Notar(A(f), Real(f)->pMethods->xWrite(Real(f), b, n, o));
}
int Truncar(sqlite3_file* f, sqlite3_int64 t) {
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
  return rc;
}

}  // namespace

std::string ArquivoQueFalhou() {
  std::string r;
  r.swap(tArquivoQueFalhou);
  return r;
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
