#include "engine/arquivo/diario.h"

#include <sys/statfs.h>

#include <algorithm>
#include <string>

namespace dao::local {

namespace {

// The log is copied back into the file once it holds this much (about the
// pages of a few thousand scattered rows): fewer, larger checkpoints, each
// page of the file written once for several commits.
constexpr long long kBytesDoLog = 64ll << 20;

// File systems on which memory-mapped shared files do not reach other
// machines' programs (statfs f_type).
constexpr long kRede[] = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x564C,      // NCP
    0x5346414F,  // AFS
    0x73757245,  // CODA
    0x01021997,  // 9P
    0x00C36400,  // CEPH
    0x0BD00BD0,  // LUSTRE
    0x01161970,  // GFS2
    0x7461636F,  // OCFS2
    0x65735546,  // FUSE (sshfs and other network mounts; mmap is not dependable)
};

long long& LimiteDeTeste() {
  static long long limite = 0;
  return limite;
}

std::function<bool(const std::string&)>& Teste() {
  static std::function<bool(const std::string&)> teste;
  return teste;
}

void Executar(sqlite3* db, const std::string& sql) {
  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

std::string Modo(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  std::string r;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    if (const unsigned char* t = sqlite3_column_text(st, 0)) r = reinterpret_cast<const char*>(t);
  sqlite3_finalize(st);
  return r;
}

}  // namespace

bool SistemaDeRede(long tipo) {
  for (long r : kRede)
    if (static_cast<unsigned long>(tipo) == static_cast<unsigned long>(r) ||
        static_cast<unsigned int>(tipo) == static_cast<unsigned int>(r))
      return true;
  return false;
}

bool NaRede(const std::string& caminho) {
  if (Teste()) return Teste()(caminho);
  struct statfs s;
  if (::statfs(caminho.c_str(), &s) != 0) {
    const size_t barra = caminho.find_last_of('/');
    const std::string pasta = barra == std::string::npos ? "." : caminho.substr(0, barra + 1);
    if (::statfs(pasta.c_str(), &s) != 0) return false;
  }
  return SistemaDeRede(static_cast<long>(s.f_type));
}

void DefinirTesteDeRede(std::function<bool(const std::string&)> teste) {
  Teste() = std::move(teste);
}

void DefinirLimiteDoLog(long long bytes) { LimiteDeTeste() = bytes; }

int EscolherDiario(sqlite3* db, const std::string& caminho) {
  if (NaRede(caminho)) {
    // A file left in log mode by a local program: the journal it needs here.
    if (Modo(db, "PRAGMA journal_mode") == "wal") Executar(db, "PRAGMA journal_mode = DELETE");
    return 0;
  }
  if (Modo(db, "PRAGMA journal_mode = WAL") != "wal") return 0;
  Executar(db, "PRAGMA synchronous = NORMAL");
  const std::string pagina = Modo(db, "PRAGMA page_size");
  const long long bytes = pagina.empty() ? 4096 : std::stoll(pagina);
  const long long limite = LimiteDeTeste() > 0 ? LimiteDeTeste() : kBytesDoLog;
  const int paginas = static_cast<int>(std::max(1ll, limite / bytes));
  Executar(db, "PRAGMA wal_autocheckpoint = " + std::to_string(paginas));
  Executar(db, "PRAGMA journal_size_limit = " + std::to_string(limite));
  return paginas;
}

void DevolverDiario(sqlite3* db) {
  if (Modo(db, "PRAGMA journal_mode") != "wal") return;
  sqlite3_busy_timeout(db, 0);
  Executar(db, "PRAGMA journal_mode = DELETE");
}

}  // namespace dao::local
