/*
 * Lets a VFS shim supply just the calls it handles itself and hands the rest to the VFS beneath
 * it. A file function steps from the shim's file to `real` and calls the same method there, with
 * that file as its argument; the VFS functions do the same through `base`. MetodosRepassados puts
 * the file functions into the empty slots of a method table, and RepassarVfs fills a sqlite3_vfs
 * around the shim's own open. Both `real` and `base` must be set before a forwarder runs.
 */
#include "engine/arquivo/vfs_repasse.h"

namespace dao::local {

namespace {

// The cast holds only for a file that has ArquivoRepassado at its start, since SQLite passes a
// pointer to the sqlite3_file that comes first.
sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<ArquivoRepassado*>(f)->real; }

int Fechar(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
int Ler(sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
  return Real(f)->pMethods->xRead(Real(f), b, n, o);
}
int Gravar(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
  return Real(f)->pMethods->xWrite(Real(f), b, n, o);
}
int Truncar(sqlite3_file* f, sqlite3_int64 t) { return Real(f)->pMethods->xTruncate(Real(f), t); }
int Sincronizar(sqlite3_file* f, int flags) { return Real(f)->pMethods->xSync(Real(f), flags); }
int Tamanho(sqlite3_file* f, sqlite3_int64* t) { return Real(f)->pMethods->xFileSize(Real(f), t); }
int Travar(sqlite3_file* f, int nivel) { return Real(f)->pMethods->xLock(Real(f), nivel); }
int Destravar(sqlite3_file* f, int nivel) { return Real(f)->pMethods->xUnlock(Real(f), nivel); }
int ReservaTrava(sqlite3_file* f, int* r) {
  return Real(f)->pMethods->xCheckReservedLock(Real(f), r);
}
int Controle(sqlite3_file* f, int op, void* arg) {
  return Real(f)->pMethods->xFileControl(Real(f), op, arg);
}
int Setor(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int Caracteristicas(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }
int ShmMap(sqlite3_file* f, int i, int t, int w, void volatile** p) {
  return Real(f)->pMethods->xShmMap(Real(f), i, t, w, p);
}
int ShmLock(sqlite3_file* f, int o, int n, int fl) {
  return Real(f)->pMethods->xShmLock(Real(f), o, n, fl);
}
void ShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
int ShmUnmap(sqlite3_file* f, int d) { return Real(f)->pMethods->xShmUnmap(Real(f), d); }
int Fetch(sqlite3_file* f, sqlite3_int64 o, int n, void** p) {
  return Real(f)->pMethods->xFetch(Real(f), o, n, p);
}
int Unfetch(sqlite3_file* f, sqlite3_int64 o, void* p) {
  return Real(f)->pMethods->xUnfetch(Real(f), o, p);
}

// Asks `base` at each call and keeps no answer, so the VFS beneath may change while the shim stays
// registered.
sqlite3_vfs* B(sqlite3_vfs* v) { return reinterpret_cast<VfsRepassado*>(v)->base(v); }

int Excluir(sqlite3_vfs* v, const char* n, int s) { return B(v)->xDelete(B(v), n, s); }
int Acesso(sqlite3_vfs* v, const char* n, int fl, int* s) { return B(v)->xAccess(B(v), n, fl, s); }
int NomeCompleto(sqlite3_vfs* v, const char* n, int t, char* s) {
  return B(v)->xFullPathname(B(v), n, t, s);
}
void* AbrirBiblioteca(sqlite3_vfs* v, const char* n) { return B(v)->xDlOpen(B(v), n); }
void ErroBiblioteca(sqlite3_vfs* v, int n, char* s) { B(v)->xDlError(B(v), n, s); }
void (*Simbolo(sqlite3_vfs* v, void* p, const char* s))(void) { return B(v)->xDlSym(B(v), p, s); }
void FecharBiblioteca(sqlite3_vfs* v, void* p) { B(v)->xDlClose(B(v), p); }
int Aleatorio(sqlite3_vfs* v, int n, char* s) { return B(v)->xRandomness(B(v), n, s); }
int Dormir(sqlite3_vfs* v, int us) { return B(v)->xSleep(B(v), us); }
int Agora(sqlite3_vfs* v, double* t) { return B(v)->xCurrentTime(B(v), t); }
int UltimoErro(sqlite3_vfs* v, int n, char* s) {
  sqlite3_vfs* b = B(v);
  return b->xGetLastError ? b->xGetLastError(b, n, s) : 0;
}
int AgoraInteiro(sqlite3_vfs* v, sqlite3_int64* t) {
  sqlite3_vfs* b = B(v);
  // A structure older than version 2 has no xCurrentTimeInt64 and must not be read at that field.
  // The fallback turns xCurrentTime's Julian day number into milliseconds: 2440587.5 days times
  // 86400000 gives 210866760000000.
  if (b->iVersion >= 2 && b->xCurrentTimeInt64) return b->xCurrentTimeInt64(b, t);
  double d = 0;
  const int rc = b->xCurrentTime(b, &d);
  *t = static_cast<sqlite3_int64>(d * 86400000.0);
  return rc;
}

// Both arguments must give the same F, so a forwarder whose signature differs from the slot's does
// not compile.
template <class F>
void Ou(F& campo, F repasse) {
  if (!campo) campo = repasse;
}

}  // namespace

sqlite3_io_methods MetodosRepassados(int versao, const sqlite3_io_methods& proprios) {
  sqlite3_io_methods m = proprios;
  m.iVersion = versao;
  Ou(m.xClose, Fechar);
  Ou(m.xRead, Ler);
  Ou(m.xWrite, Gravar);
  Ou(m.xTruncate, Truncar);
  Ou(m.xSync, Sincronizar);
  Ou(m.xFileSize, Tamanho);
  Ou(m.xLock, Travar);
  Ou(m.xUnlock, Destravar);
  Ou(m.xCheckReservedLock, ReservaTrava);
  Ou(m.xFileControl, Controle);
  Ou(m.xSectorSize, Setor);
  Ou(m.xDeviceCharacteristics, Caracteristicas);
  // Shared memory methods belong to version 2 and later. Over an older base file they are cleared
  // even when the shim set them, because that file's method table has no such entries to forward
  // to.
  if (versao >= 2) {
    Ou(m.xShmMap, ShmMap);
    Ou(m.xShmLock, ShmLock);
    Ou(m.xShmBarrier, ShmBarrier);
    Ou(m.xShmUnmap, ShmUnmap);
  } else {
    m.xShmMap = nullptr;
    m.xShmLock = nullptr;
    m.xShmBarrier = nullptr;
    m.xShmUnmap = nullptr;
  }
  if (versao >= 3) {
    Ou(m.xFetch, Fetch);
    Ou(m.xUnfetch, Unfetch);
  } else {
    m.xFetch = nullptr;
    m.xUnfetch = nullptr;
  }
  return m;
}

void RepassarVfs(VfsRepassado& r, const char* nome, int tamanhoArquivo,
                 int (*abrir)(sqlite3_vfs*, const char*, sqlite3_file*, int, int*)) {
  sqlite3_vfs& v = r.vfs;
  v.iVersion = 2;
  v.szOsFile = tamanhoArquivo;
  // `r.base` must be set already, since the path limit is read through it here.
  v.mxPathname = r.base(&v)->mxPathname;
  // The pointer is stored as it is, so the text must live as long as the VFS.
  v.zName = nome;
  v.xOpen = abrir;
  v.xDelete = Excluir;
  v.xAccess = Acesso;
  v.xFullPathname = NomeCompleto;
  v.xDlOpen = AbrirBiblioteca;
  v.xDlError = ErroBiblioteca;
  v.xDlSym = Simbolo;
  v.xDlClose = FecharBiblioteca;
  v.xRandomness = Aleatorio;
  v.xSleep = Dormir;
  v.xCurrentTime = Agora;
  v.xGetLastError = UltimoErro;
  v.xCurrentTimeInt64 = AgoraInteiro;
}

}  // namespace dao::local
