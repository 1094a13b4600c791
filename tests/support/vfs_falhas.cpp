#include "tests/support/vfs_falhas.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "engine/arquivo/vfs_repasse.h"

namespace teste {

namespace {

constexpr int kOperacoes = 6;

struct Estado {
  dao::local::VfsRepassado vfs{};
  sqlite3_vfs* real = nullptr;
  bool armada = false;
  Falha falha;
  bool disparou = false;
  int contagem[kOperacoes][2] = {};  // [operation][Banco, Diario]
};

Estado* gEstado = nullptr;

// The file as the shim sees it; the real VFS's file follows it in memory.
struct Arquivo {
  sqlite3_file base;
  sqlite3_file* real;
  int tipo;  // 0 Banco, 1 Diario, -1 other
};

sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<Arquivo*>(f)->real; }

int Extendido(Operacao o, int codigo) {
  if (codigo != SQLITE_IOERR) return codigo;
  switch (o) {
    case Operacao::Ler:
      return SQLITE_IOERR_READ;
    case Operacao::Gravar:
      return SQLITE_IOERR_WRITE;
    case Operacao::Sincronizar:
      return SQLITE_IOERR_FSYNC;
    case Operacao::Truncar:
      return SQLITE_IOERR_TRUNCATE;
    case Operacao::Travar:
      return SQLITE_IOERR_LOCK;
    case Operacao::Abrir:
      break;
  }
  return codigo;
}

// Counts the call; the code to return instead of making it, or SQLITE_OK.
int Contar(Operacao o, int tipo) {
  Estado* e = gEstado;
  if (!e || tipo < 0) return SQLITE_OK;
  int n = ++e->contagem[static_cast<int>(o)][tipo];
  if (!e->armada || e->falha.operacao != o) return SQLITE_OK;
  if (e->falha.arquivo != ArquivoSqlite::Qualquer && static_cast<int>(e->falha.arquivo) != tipo)
    return SQLITE_OK;
  int alvo = e->falha.enesima;
  if (e->falha.arquivo == ArquivoSqlite::Qualquer)
    n = e->contagem[static_cast<int>(o)][0] + e->contagem[static_cast<int>(o)][1];
  if (n == alvo || (e->falha.persistente && n > alvo)) {
    e->disparou = true;
    return Extendido(o, e->falha.codigo);
  }
  return SQLITE_OK;
}

int Fechar(sqlite3_file* f) {
  sqlite3_file* r = Real(f);
  int rc = r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
  return rc;
}
int Ler(sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
  if (int rc = Contar(Operacao::Ler, reinterpret_cast<Arquivo*>(f)->tipo)) return rc;
  return Real(f)->pMethods->xRead(Real(f), b, n, o);
}
int Gravar(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
  if (int rc = Contar(Operacao::Gravar, reinterpret_cast<Arquivo*>(f)->tipo)) return rc;
  return Real(f)->pMethods->xWrite(Real(f), b, n, o);
}
int Truncar(sqlite3_file* f, sqlite3_int64 t) {
  if (int rc = Contar(Operacao::Truncar, reinterpret_cast<Arquivo*>(f)->tipo)) return rc;
  return Real(f)->pMethods->xTruncate(Real(f), t);
}
int Sincronizar(sqlite3_file* f, int flags) {
  if (int rc = Contar(Operacao::Sincronizar, reinterpret_cast<Arquivo*>(f)->tipo)) return rc;
  return Real(f)->pMethods->xSync(Real(f), flags);
}
int Travar(sqlite3_file* f, int nivel) {
  if (int rc = Contar(Operacao::Travar, reinterpret_cast<Arquivo*>(f)->tipo)) return rc;
  return Real(f)->pMethods->xLock(Real(f), nivel);
}

// The shim's own methods; the rest go to the real file.
sqlite3_io_methods Metodos(int versao) {
  sqlite3_io_methods m{};
  m.xClose = Fechar;
  m.xRead = Ler;
  m.xWrite = Gravar;
  m.xTruncate = Truncar;
  m.xSync = Sincronizar;
  m.xLock = Travar;
  return dao::local::MetodosRepassados(versao, m);
}

const sqlite3_io_methods* MetodosDaVersao(int versao) {
  static const sqlite3_io_methods v1 = Metodos(1), v2 = Metodos(2), v3 = Metodos(3);
  return versao >= 3 ? &v3 : versao == 2 ? &v2 : &v1;
}

int Abrir(sqlite3_vfs* vfs, const char* nome, sqlite3_file* f, int flags, int* saida) {
  Estado* e = static_cast<Estado*>(vfs->pAppData);
  Arquivo* a = reinterpret_cast<Arquivo*>(f);
  a->base.pMethods = nullptr;
  a->real = reinterpret_cast<sqlite3_file*>(a + 1);
  a->real->pMethods = nullptr;
  a->tipo = (flags & SQLITE_OPEN_MAIN_DB)                            ? 0
            : (flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL)) ? 1
                                                                     : -1;
  if (int rc = Contar(Operacao::Abrir, a->tipo)) return rc;
  int rc = e->real->xOpen(e->real, nome, a->real, flags, saida);
  if (a->real->pMethods) a->base.pMethods = MetodosDaVersao(a->real->pMethods->iVersion);
  return rc;
}

sqlite3_vfs* Real(sqlite3_vfs* v) { return static_cast<Estado*>(v->pAppData)->real; }

}  // namespace

std::string Nome(Operacao o) {
  static const char* nomes[kOperacoes] = {"Abrir",       "Ler",     "Gravar",
                                          "Sincronizar", "Truncar", "Travar"};
  return nomes[static_cast<int>(o)];
}

std::string Nome(ArquivoSqlite a) {
  return a == ArquivoSqlite::Banco ? "Banco" : a == ArquivoSqlite::Diario ? "Diario" : "Qualquer";
}

std::string NomeCodigo(int codigo) {
  switch (codigo) {
    case SQLITE_FULL:
      return "FULL";
    case SQLITE_IOERR:
      return "IOERR";
    case SQLITE_BUSY:
      return "BUSY";
    case SQLITE_LOCKED:
      return "LOCKED";
  }
  return std::to_string(codigo);
}

VfsComFalhas::VfsComFalhas() {
  if (gEstado) throw std::logic_error("one VfsComFalhas at a time");
  sqlite3_initialize();
  auto* e = new Estado;
  e->real = sqlite3_vfs_find(nullptr);
  e->vfs.vfs.pAppData = e;
  e->vfs.base = Real;
  dao::local::RepassarVfs(e->vfs, "converte-falhas",
                          static_cast<int>(sizeof(Arquivo)) + e->real->szOsFile, Abrir);
  if (sqlite3_vfs_register(&e->vfs.vfs, 1) != SQLITE_OK) {
    delete e;
    throw std::runtime_error("sqlite3_vfs_register failed");
  }
  gEstado = e;
}

VfsComFalhas::~VfsComFalhas() {
  Estado* e = gEstado;
  sqlite3_vfs_unregister(&e->vfs.vfs);
  sqlite3_vfs_register(e->real, 1);
  gEstado = nullptr;
  delete e;
}

void VfsComFalhas::Armar(const Falha& f) {
  Desarmar();
  gEstado->falha = f;
  gEstado->armada = true;
}

void VfsComFalhas::Desarmar() {
  gEstado->armada = false;
  gEstado->disparou = false;
  std::memset(gEstado->contagem, 0, sizeof gEstado->contagem);
}

bool VfsComFalhas::Disparou() const { return gEstado->disparou; }

int VfsComFalhas::Contagem(Operacao o, ArquivoSqlite a) const {
  const int* c = gEstado->contagem[static_cast<int>(o)];
  if (a == ArquivoSqlite::Qualquer) return c[0] + c[1];
  return c[static_cast<int>(a)];
}

}  // namespace teste
