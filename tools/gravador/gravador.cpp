// The recorder of a run's file operations, loaded with LD_PRELOAD into a
// program (converte-lote) by tools/corte-energia: every change to a file of
// one folder, in the order the program made it, written to a log that the
// builder of power-cut states replays (tools/corte-energia; the record is
// laid out in tools/gravador/registro.h).
//
//   CONVERTE_GRAVAR_PASTA  the folder whose files are recorded (absolute)
//   CONVERTE_GRAVAR_LOG    the log, appended to
//
// Recorded: the creation and truncation of a file, each write (offset and
// bytes), each fsync/fdatasync, renames, hard links and removals. Files
// ending in "-shm" are left out: SQLite's shared memory is rebuilt from the
// log after a crash and holds nothing that must last. Reads, locks and
// memory maps are not recorded. Each operation and its record are made under
// one lock, so the log's order is the order the calls took effect in.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "tools/gravador/registro.h"

namespace {

using namespace gravacao;

// Taken by every wrapper below around both the real call and its record. It is allocated once and
// never freed, so it still exists when files are closed by destructors or exit handlers late in
// the process. Being recursive, it lets a thread that already holds it enter another wrapper
// without deadlock.
std::recursive_mutex& Trava() {
  static auto* t = new std::recursive_mutex();
  return *t;
}

// While `log` is -1 recording is off: Caminho then returns an empty path for every name, so no
// descriptor enters the maps and the wrappers only pass their calls on.
struct Estado {
  bool iniciado = false;
  std::string pasta;
  int log = -1;
  // An entry is added by Abrir and dropped by close; a descriptor missing here is written,
  // truncated and synced without a record.
  std::unordered_map<int, std::string> caminhos;  // recorded fds
  std::unordered_map<int, bool> anexar;           // opened with O_APPEND
};

Estado& E() {
  static auto* e = new Estado();
  return *e;
}

// RTLD_NEXT searches the libraries after this one, which finds the C library's function; calling
// it by its plain name would come back into the wrapper defined here.
template <class F>
F Real(const char* nome) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, nome));
}

using FnOpen = int (*)(const char*, int, ...);
using FnOpenat = int (*)(int, const char*, int, ...);
using FnWrite = ssize_t (*)(int, const void*, size_t);
using FnPwrite = ssize_t (*)(int, const void*, size_t, off_t);
using FnFtruncate = int (*)(int, off_t);
using FnFd = int (*)(int);
using FnRename = int (*)(const char*, const char*);
using FnRenameat2 = int (*)(int, const char*, int, const char*, unsigned);
using FnRenameat = int (*)(int, const char*, int, const char*);
using FnLinkat = int (*)(int, const char*, int, const char*, int);
using FnUnlinkat = int (*)(int, const char*, int);

// Goes through the real write, so the log's own bytes never reach GravarEm. A short write is
// continued: if 6 of 10 bytes go out, the next turn writes 4 from p + 6.
ssize_t EscreverTudo(int fd, const void* b, size_t n) {
  static FnWrite w = Real<FnWrite>("write");
  const char* p = static_cast<const char*>(b);
  size_t feito = 0;
  while (feito < n) {
    const ssize_t r = w(fd, p + feito, n - feito);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return -1;
    feito += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(n);
}

// Callers hold the lock. It is run from the calls that take paths, since whichever of them comes
// first must find the folder and the log ready.
void Iniciar() {
  Estado& e = E();
  if (e.iniciado) return;
  // Set before the settings are read, so a process without them looks only once and stays
  // unrecorded.
  e.iniciado = true;
  const char* pasta = std::getenv("CONVERTE_GRAVAR_PASTA");
  const char* log = std::getenv("CONVERTE_GRAVAR_LOG");
  if (!pasta || !*pasta || !log || !*log) return;
  char real[PATH_MAX];
  // Resolved because Caminho compares resolved folders. The final slash added next keeps "/tmp/a"
  // from also matching "/tmp/ab/x".
  e.pasta = realpath(pasta, real) ? real : pasta;
  if (e.pasta.back() != '/') e.pasta += '/';
  static FnOpen o = Real<FnOpen>("open");
  e.log = o(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

// The absolute path of `nome` (relative to `dirfd`), without resolving its
// last part; empty when it is not in the recorded folder.
std::string Caminho(int dirfd, const char* nome) {
  Estado& e = E();
  if (e.log < 0 || !nome) return {};
  std::string p;
  if (nome[0] == '/') {
    p = nome;
  } else {
    char base[PATH_MAX];
    if (dirfd == AT_FDCWD) {
      if (!getcwd(base, sizeof base)) return {};
      p = std::string(base) + "/" + nome;
    } else {
      // The link under /proc gives the path of the folder that the descriptor has open.
      const std::string proc = "/proc/self/fd/" + std::to_string(dirfd);
      // readlink adds no terminator, so one byte of `base` is kept for it.
      const ssize_t n = readlink(proc.c_str(), base, sizeof base - 1);
      if (n <= 0) return {};
      base[n] = 0;
      p = std::string(base) + "/" + nome;
    }
  }
  // The folder part resolved (a "..", a symlinked temporary folder).
  const size_t barra = p.find_last_of('/');
  char real[PATH_MAX];
  // The last part stays as given because the file may not exist yet, and because rename and unlink
  // act on a symlink itself. With "/tmp/x" recorded, "/tmp/x/sub/../a.db" becomes "/tmp/x/a.db".
  // If the folder can't be resolved, its text is used unchanged.
  std::string pasta = p.substr(0, barra);
  if (realpath(pasta.empty() ? "/" : pasta.c_str(), real)) pasta = real;
  p = pasta + "/" + p.substr(barra + 1);
  // A prefix test, so files in subfolders are recorded too.
  if (p.compare(0, e.pasta.size(), e.pasta) != 0) return {};
  if (p.size() >= 4 && p.compare(p.size() - 4, 4, "-shm") == 0) return {};
  return p;
}

// The record is built whole in memory and then appended. For path "/d/a" and 3 bytes of data, a
// kGravar record takes 1 + 2 + 4 + 8 + 4 + 3 = 22 bytes.
void Registrar(Tipo tipo, const std::string& a, const std::string& b, int64_t deslocamento,
               const void* dados, uint32_t tamanho) {
  Estado& e = E();
  std::string r;
  r.push_back(static_cast<char>(tipo));
  const auto caminho = [&](const std::string& c) {
    const uint16_t n = static_cast<uint16_t>(c.size());
    r.append(reinterpret_cast<const char*>(&n), sizeof n);
    r += c;
  };
  caminho(a);
  // Written even when empty, as a length of 0, because the reader decides by the kind alone
  // whether a second path follows.
  if (TemSegundoCaminho(tipo)) caminho(b);
  r.append(reinterpret_cast<const char*>(&deslocamento), sizeof deslocamento);
  r.append(reinterpret_cast<const char*>(&tamanho), sizeof tamanho);
  if (dados && tamanho) r.append(static_cast<const char*>(dados), tamanho);
  EscreverTudo(e.log, r.data(), r.size());
}

// The pointer lasts until the descriptor's entry is erased, so it is used only while the lock is
// held.
const std::string* DoFd(int fd) {
  auto it = E().caminhos.find(fd);
  return it == E().caminhos.end() ? nullptr : &it->second;
}

int Abrir(int dirfd, const char* nome, int flags, mode_t modo, bool comAt) {
  static FnOpen o = Real<FnOpen>("open");
  static FnOpenat oa = Real<FnOpenat>("openat");
  std::lock_guard<std::recursive_mutex> t(Trava());
  Iniciar();
  const std::string c = Caminho(comAt ? dirfd : AT_FDCWD, nome);
  struct stat st;
  // Has to be asked before the open, which may itself create the file.
  const bool existia = !c.empty() && ::lstat(c.c_str(), &st) == 0;
  const int fd = comAt ? oa(dirfd, nome, flags, modo) : o(nome, flags, modo);
  if (fd < 0 || c.empty()) return fd;
  // Folders, devices and pipes are opened normally but not tracked.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fd;
  E().caminhos[fd] = c;
  E().anexar[fd] = (flags & O_APPEND) != 0;
  if (!existia) Registrar(kCriar, c, {}, 0, nullptr, 0);
  // Only a file that already existed needs this record, since a new one starts empty.
  if (existia && (flags & O_TRUNC) && (flags & O_ACCMODE) != O_RDONLY)
    Registrar(kTruncar, c, {}, 0, nullptr, 0);
  return fd;
}

// The caller passes a mode only with these flags; reading it otherwise would be undefined.
// O_TMPFILE is compared whole because its value shares bits with O_DIRECTORY.
mode_t Modo(int flags, va_list& va) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE
             ? static_cast<mode_t>(va_arg(va, int))
             : 0;
}

ssize_t GravarEm(int fd, const void* b, size_t n, off_t deslocamento, bool posicionado) {
  static FnWrite w = Real<FnWrite>("write");
  static FnPwrite pw = Real<FnPwrite>("pwrite");
  std::lock_guard<std::recursive_mutex> t(Trava());
  const std::string* c = DoFd(fd);
  if (!c) return posicionado ? pw(fd, b, n, deslocamento) : w(fd, b, n);
  off_t onde = deslocamento;
  if (!posicionado) {
    struct stat st;
    // Taken before the write, which moves the position. With O_APPEND the data goes to the end
    // whatever the position: in a 100-byte file positioned at 0, the record says 100.
    onde = E().anexar[fd] && fstat(fd, &st) == 0 ? st.st_size : lseek(fd, 0, SEEK_CUR);
  }
  const ssize_t r = posicionado ? pw(fd, b, n, deslocamento) : w(fd, b, n);
  // Records the bytes actually written, `r`, not the `n` asked for; a failed or empty write leaves
  // no record.
  if (r > 0) Registrar(kGravar, *c, {}, onde, b, static_cast<uint32_t>(r));
  return r;
}

// The new size travels in the record's offset field, with no data bytes.
int Truncar(int fd, off_t tamanho, const char* nome) {
  static FnFtruncate f = Real<FnFtruncate>(nome);
  std::lock_guard<std::recursive_mutex> t(Trava());
  const int r = f(fd, tamanho);
  if (r == 0)
    if (const std::string* c = DoFd(fd)) Registrar(kTruncar, *c, {}, tamanho, nullptr, 0);
  return r;
}

// Recorded only on success, as a failed sync gives no promise that the data is on disk.
int Sincronizar(int fd, const char* nome) {
  static FnFd f = Real<FnFd>(nome);
  std::lock_guard<std::recursive_mutex> t(Trava());
  const int r = f(fd);
  if (r == 0)
    if (const std::string* c = DoFd(fd)) Registrar(kSincronizar, *c, {}, 0, nullptr, 0);
  return r;
}

// One side inside the folder is enough: a file moved in has an empty first path, a file moved out
// an empty second one. Both paths are worked out before the rename changes the tree.
int Renomear(int de, const char* a, int para, const char* b, unsigned flags) {
  static FnRenameat2 f = Real<FnRenameat2>("renameat2");
  std::lock_guard<std::recursive_mutex> t(Trava());
  Iniciar();
  const std::string ca = Caminho(de, a), cb = Caminho(para, b);
  const int r = f(de, a, para, b, flags);
  if (r == 0 && (!ca.empty() || !cb.empty())) Registrar(kRenomear, ca, cb, 0, nullptr, 0);
  return r;
}

}  // namespace

extern "C" {

int open(const char* nome, int flags, ...) {
  va_list va;
  va_start(va, flags);
  const mode_t m = Modo(flags, va);
  va_end(va);
  return Abrir(AT_FDCWD, nome, flags, m, false);
}
int open64(const char* nome, int flags, ...) {
  va_list va;
  va_start(va, flags);
  const mode_t m = Modo(flags, va);
  va_end(va);
  return Abrir(AT_FDCWD, nome, flags, m, false);
}
int openat(int dirfd, const char* nome, int flags, ...) {
  va_list va;
  va_start(va, flags);
  const mode_t m = Modo(flags, va);
  va_end(va);
  return Abrir(dirfd, nome, flags, m, true);
}
int openat64(int dirfd, const char* nome, int flags, ...) {
  va_list va;
  va_start(va, flags);
  const mode_t m = Modo(flags, va);
  va_end(va);
  return Abrir(dirfd, nome, flags, m, true);
}
int creat(const char* nome, mode_t modo) {
  return Abrir(AT_FDCWD, nome, O_CREAT | O_WRONLY | O_TRUNC, modo, false);
}
// The offset 0 is a filler; GravarEm finds the real one from the descriptor.
ssize_t write(int fd, const void* b, size_t n) { return GravarEm(fd, b, n, 0, false); }
ssize_t pwrite(int fd, const void* b, size_t n, off_t o) { return GravarEm(fd, b, n, o, true); }
ssize_t pwrite64(int fd, const void* b, size_t n, off_t o) { return GravarEm(fd, b, n, o, true); }
int ftruncate(int fd, off_t t) { return Truncar(fd, t, "ftruncate"); }
int ftruncate64(int fd, off_t t) { return Truncar(fd, t, "ftruncate64"); }
int fsync(int fd) { return Sincronizar(fd, "fsync"); }
int fdatasync(int fd) { return Sincronizar(fd, "fdatasync"); }
int rename(const char* a, const char* b) { return Renomear(AT_FDCWD, a, AT_FDCWD, b, 0); }
int renameat(int de, const char* a, int para, const char* b) { return Renomear(de, a, para, b, 0); }
int renameat2(int de, const char* a, int para, const char* b, unsigned flags) {
  return Renomear(de, a, para, b, flags);
}
// Only the new name decides, since that is where an entry appears; a source outside the folder is
// recorded as an empty path.
int linkat(int de, const char* a, int para, const char* b, int flags) {
  static FnLinkat f = Real<FnLinkat>("linkat");
  std::lock_guard<std::recursive_mutex> t(Trava());
  Iniciar();
  const std::string ca = Caminho(de, a), cb = Caminho(para, b);
  const int r = f(de, a, para, b, flags);
  if (r == 0 && !cb.empty()) Registrar(kVincular, ca, cb, 0, nullptr, 0);
  return r;
}
int link(const char* a, const char* b) { return linkat(AT_FDCWD, a, AT_FDCWD, b, 0); }
int unlinkat(int dirfd, const char* nome, int flags) {
  static FnUnlinkat f = Real<FnUnlinkat>("unlinkat");
  std::lock_guard<std::recursive_mutex> t(Trava());
  Iniciar();
  // Removing a folder gets an empty path and so no record.
  const std::string c = (flags & AT_REMOVEDIR) ? std::string() : Caminho(dirfd, nome);
  const int r = f(dirfd, nome, flags);
  if (r == 0 && !c.empty()) Registrar(kRemover, c, {}, 0, nullptr, 0);
  return r;
}
int unlink(const char* nome) { return unlinkat(AT_FDCWD, nome, 0); }
int close(int fd) {
  static FnFd f = Real<FnFd>("close");
  std::lock_guard<std::recursive_mutex> t(Trava());
  // Forgotten before the real close and under the same lock, because the system may hand the
  // number to the next open, whose entry must not be erased.
  E().caminhos.erase(fd);
  E().anexar.erase(fd);
  return f(fd);
}

}  // extern "C"
