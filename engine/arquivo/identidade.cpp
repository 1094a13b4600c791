#include "engine/arquivo/identidade.h"

#include <fcntl.h>
#include <sodium.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "engine/arquivo/vfs_diario.h"
#include "engine/erros_motor.h"

namespace dao::local {

namespace {

constexpr unsigned char kMarca[4] = {'C', 'v', 'I', 'd'};
constexpr unsigned char kMagicoDiario[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};

// SQLite's locks on the database file (unix VFS): the pending byte at 1 GiB,
// then the reserved byte and the 510 shared bytes.
constexpr off_t kPrimeiroByteTrava = 0x40000000;
constexpr off_t kBytesTrava = 512;
// The byte of the log's shared memory that every connection holds shared
// while it has the log open.
constexpr off_t kByteShmAberto = 128;

uint32_t Grande32(const unsigned char* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// `n` bytes from the start of `caminho`; false when it is missing or shorter.
bool LerInicio(const std::string& caminho, unsigned char* b, size_t n) {
  const int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const ssize_t lidos = ::pread(fd, b, n, 0);
  ::close(fd);
  return lidos == static_cast<ssize_t>(n);
}

// Whether a process other than this one holds a lock on bytes of `caminho`.
bool TravadoPorOutro(const std::string& caminho, off_t inicio, off_t tamanho) {
  const int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct flock f {};
  f.l_type = F_WRLCK;
  f.l_whence = SEEK_SET;
  f.l_start = inicio;
  f.l_len = tamanho;
  const bool travado = ::fcntl(fd, F_GETLK, &f) == 0 && f.l_type != F_UNLCK;
  ::close(fd);
  return travado;
}

std::string Data() {
  const std::time_t agora = std::time(nullptr);
  std::tm t{};
  localtime_r(&agora, &t);
  char b[32];
  std::strftime(b, sizeof b, "%Y%m%d-%H%M%S", &t);
  return b;
}

// Renames `arquivo` to a free name of its own that says it is foreign; never
// replaces a file. Returns the new name.
std::string Apartar(const std::string& arquivo, const std::string& banco) {
  const std::string base = arquivo + ".estranho-" + Data();
  for (int n = 1; n < 1000; ++n) {
    const std::string nome = n == 1 ? base : base + "-" + std::to_string(n);
    if (::renameat2(AT_FDCWD, arquivo.c_str(), AT_FDCWD, nome.c_str(), RENAME_NOREPLACE) == 0)
      return nome;
    if (errno == EEXIST) continue;
    if (errno == EINVAL || errno == ENOSYS) {
      // A file system without the flag: a hard link never replaces either.
      if (::link(arquivo.c_str(), nome.c_str()) == 0) {
        ::unlink(arquivo.c_str());
        return nome;
      }
      if (errno == EEXIST) continue;
    }
    break;
  }
  LevantarErroMotorComDetalhe(kErroArquivoBloqueado, TextoDiarioNaoApartado(arquivo, errno),
                              {banco});
}

}  // namespace

bool TemIdentidade(const unsigned char* bytes) {
  return std::memcmp(bytes, kMarca, sizeof kMarca) == 0;
}

void NovaIdentidade(unsigned char* bytes) {
  std::memset(bytes, 0, kTamanhoIdentidade);
  std::memcpy(bytes, kMarca, sizeof kMarca);
  randombytes_buf(bytes + sizeof kMarca, 8);
}

std::vector<std::string> ApartarDiariosEstranhos(const std::string& caminho) {
  std::vector<std::string> avisos;
  // A connection that has the file open owns what is beside it. Looked at
  // first: a descriptor of the file opened and closed here would drop the
  // locks that a connection of this process holds on it.
  if (AbertoPeloVfs(caminho)) return avisos;
  unsigned char cabecalho[100];
  if (!LerInicio(caminho, cabecalho, sizeof cabecalho)) return avisos;
  const unsigned char* id = cabecalho + kInicioIdentidade;
  if (!TemIdentidade(id)) return avisos;
  if (TravadoPorOutro(caminho, kPrimeiroByteTrava, kBytesTrava) ||
      TravadoPorOutro(caminho + "-shm", kByteShmAberto, 1))
    return avisos;
  uint32_t pagina = (static_cast<uint32_t>(cabecalho[16]) << 8) | cabecalho[17];
  if (pagina == 1) pagina = 65536;

  const auto apartar = [&](const std::string& arquivo) {
    const std::string novo = Apartar(arquivo, caminho);
    avisos.push_back(DescricaoAvisoDiarioEstranho(arquivo, novo));
  };

  struct stat st;
  const std::string log = caminho + "-wal";
  if (::lstat(log.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    // An empty log holds nothing to apply; a header cut short, nothing ours.
    unsigned char h[32];
    const bool lido = LerInicio(log, h, sizeof h);
    const uint32_t magico = lido ? Grande32(h) : 0;
    const bool nosso = lido && (magico == 0x377f0682 || magico == 0x377f0683) &&
                       Grande32(h + 8) == pagina &&
                       std::memcmp(h + 16, cabecalho + kInicioSalDoLog, 8) == 0;
    if (!nosso) apartar(log);
  }
  const std::string diario = caminho + "-journal";
  if (::lstat(diario.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    unsigned char h[kInicioMarcaDiario + kTamanhoMarcaDiario] = {};
    const bool lido = LerInicio(diario, h, sizeof h);
    // SQLite takes a journal whose first byte is zero for a finished one.
    const bool quente = !lido || h[0] != 0;
    const bool nosso = lido && std::memcmp(h, kMagicoDiario, sizeof kMagicoDiario) == 0 &&
                       Grande32(h + 24) == pagina &&
                       std::memcmp(h + kInicioMarcaDiario, id, kTamanhoMarcaDiario) == 0;
    if (quente && !nosso) apartar(diario);
  }
  return avisos;
}

}  // namespace dao::local
