// Pages of the file, the cache and the journal; see arquivo.h.
#include "engine/jet/arquivo.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>

#include "engine/dao.h"
#include "engine/erros_motor.h"
#include "engine/jet/interno.h"

namespace jet {

namespace {

using dao::LevantarErroMotor;
using dao::LevantarErroMotorComDetalhe;

constexpr char kMagicoDiario[8] = {'C', 'V', 'J', 'E', 'T', 'J', '0', '3'};
constexpr char kMagicoAntigo[8] = {'C', 'V', 'J', 'E', 'T', 'J', '0', '2'};
constexpr size_t kCabecalhoDiario = 40;
constexpr size_t kCabecalhoRegistro = 24;
constexpr size_t kCabecalhoAntigo = 40;
constexpr uint32_t kLeituraAntecipada = 16;
constexpr size_t kPaginasNoCache = 4096;  // 16 MiB of clean pages
// Committed pages kept before a checkpoint: the job's pairs change some
// hundreds of pages each, many of them again in the next pairs.
constexpr size_t kPaginasFixadas = 4096;
// Changed bytes this close together go in one range (a range's own header
// is 8 bytes).
constexpr size_t kJuntar = 8;
// The checkpoint writes runs of consecutive pages in blocks up to this size.
constexpr size_t kBlocoConsolidar = 256;

size_t& LimiteCache() {
  static size_t n = kPaginasNoCache;
  return n;
}

// Atomic: files open on different threads update it alike.
std::atomic<size_t>& MaiorCacheVisto() {
  static std::atomic<size_t> n = 0;
  return n;
}

// For buffers read into or copied over at once.
std::unique_ptr<uint8_t[]> Pagina() {
  return std::make_unique_for_overwrite<uint8_t[]>(kTamanhoPagina);
}

size_t& LimiteFixadas() {
  static size_t n = kPaginasFixadas;
  return n;
}

std::function<void()>& Gancho() {
  static std::function<void()> g;
  return g;
}

void AntesDeEscrever() {
  if (Gancho()) Gancho()();
}

// The journal's sum: FNV-1a over 8-byte little-endian words (the last one
// padded with zeros), then its length.
uint64_t Soma(const uint8_t* p, size_t n, uint64_t h = 1469598103934665603ull) {
  size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    uint64_t w;
    std::memcpy(&w, p + k, 8);
    h = (h ^ w) * 1099511628211ull;
  }
  uint64_t w = 0;
  std::memcpy(&w, p + k, n - k);
  h = (h ^ w) * 1099511628211ull;
  return (h ^ n) * 1099511628211ull;
}

void Put64(std::vector<uint8_t>& v, uint64_t x) {
  for (int k = 0; k < 8; ++k) v.push_back(static_cast<uint8_t>(x >> (8 * k)));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int k = 0; k < 4; ++k) v.push_back(static_cast<uint8_t>(x >> (8 * k)));
}
void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void Set64(uint8_t* p, uint64_t x) {
  for (int k = 0; k < 8; ++k) p[k] = static_cast<uint8_t>(x >> (8 * k));
}
void Set32(uint8_t* p, uint32_t x) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(x >> (8 * k));
}
uint64_t Get64(const uint8_t* p) {
  uint64_t x = 0;
  for (int k = 7; k >= 0; --k) x = x << 8 | p[k];
  return x;
}
uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint32_t Get16(const uint8_t* p) { return p[0] | p[1] << 8; }

[[noreturn]] void FalhaDeDisco(const std::string& oque) {
  LevantarErroMotorComDetalhe(dao::kErroDiscoOuRede, oque + ": " + std::strerror(errno));
}

void EscreverTudo(int fd, const uint8_t* p, size_t n, off_t off, const char* oque) {
  while (n > 0) {
    AntesDeEscrever();
    const ssize_t k = pwrite(fd, p, n, off);
    if (k < 0) {
      if (errno == EINTR) continue;
      FalhaDeDisco(oque);
    }
    p += k;
    n -= static_cast<size_t>(k);
    off += k;
  }
}

void Sincronizar(int fd, const char* oque) {
  AntesDeEscrever();
  if (fdatasync(fd) != 0) FalhaDeDisco(oque);
}

std::string Pasta(const std::string& caminho) {
  const size_t barra = caminho.rfind('/');
  if (barra == std::string::npos) return ".";
  return barra == 0 ? "/" : caminho.substr(0, barra);
}

void SincronizarPasta(const std::string& caminho) {
  const int d = open(Pasta(caminho).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return;
  AntesDeEscrever();
  fsync(d);
  close(d);
}

bool LerTudo(int fd, uint8_t* p, size_t n, off_t off) {
  while (n > 0) {
    const ssize_t k = pread(fd, p, n, off);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
    off += k;
  }
  return true;
}

}  // namespace

void DefinirGanchoEscrita(std::function<void()> gancho) { Gancho() = std::move(gancho); }

void DefinirLimiteCache(size_t paginas) { LimiteCache() = paginas ? paginas : kPaginasNoCache; }
size_t MaiorCache() { return MaiorCacheVisto().load(); }
void ZerarMaiorCache() { MaiorCacheVisto().store(0); }

void DefinirLimiteConsolidar(size_t paginas) {
  LimiteFixadas() = paginas ? paginas : kPaginasFixadas;
}

bool TravarTudo(int fd, struct flock* fl) {
  // A lock of the open file (it stays with this descriptor, whatever else
  // the process opens and closes); a file system without them gets the
  // process's kind.
  if (fcntl(fd, F_OFD_SETLK, fl) == 0) return true;
  return errno == EINVAL && fcntl(fd, F_SETLK, fl) == 0;
}

bool TravaDeOutro(int fd) {
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) {
    if (errno != EINVAL) return false;
    fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (fcntl(fd, F_GETLK, &fl) != 0) return false;
  }
  return fl.l_type != F_UNLCK;
}

ArquivoJet::ArquivoJet(const std::string& caminho) : caminho_(caminho) {
  fd_ = open(caminho.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    if (errno == ENOENT) LevantarErroMotor(dao::kErroArquivoNaoEncontrado, {caminho});
    LevantarErroMotor(dao::kErroArquivoNaoPodeAbrir, {caminho});
  }
  struct stat st;
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd_);
    LevantarErroMotor(dao::kErroArquivoNaoPodeAbrir, {caminho});
  }
  uint8_t p0[kTamanhoPagina] = {};
  const ssize_t lidos = pread(fd_, p0, sizeof p0, 0);
  cab_ = LerCabecalho(p0, lidos > 0 ? static_cast<size_t>(lidos) : 0);
  if (cab_.formato == Formato::NaoEhJet) {
    close(fd_);
    LevantarErroMotor(dao::kErroFormatoNaoReconhecido, {caminho});
  }
  if (cab_.formato != Formato::Jet4) {
    close(fd_);
    LevantarErroMotor(dao::kErroFormatoNaoSuportado, {caminho, NomeFormato(cab_)});
  }
  try {
    RecuperarDiario();
  } catch (...) {
    close(fd_);
    throw;
  }
  if (fstat(fd_, &st) != 0) {
    close(fd_);
    LevantarErroMotor(dao::kErroArquivoNaoPodeAbrir, {caminho});
  }
  paginas_ = static_cast<uint32_t>(st.st_size / kTamanhoPagina);
  paginasNoArquivo_ = paginas_;
  tamanhoAoAbrir_ = st.st_size;
  mudadoAoAbrir_ = st.st_mtim;
  if (paginas_ < 3 || st.st_size % kTamanhoPagina != 0) {
    close(fd_);
    LevantarErroMotorComDetalhe(dao::kErroBancoDanificado,
                                "O tamanho do arquivo não é um número inteiro de páginas.",
                                {caminho});
  }
}

ArquivoJet::~ArquivoJet() {
  if (emGrupo_) DescartarGrupo();
  if (diario_ >= 0) {
    try {
      Consolidar();
    } catch (...) {
      // The log stays, whole up to its last commit: the next open replays it.
    }
  }
  if (diario_ >= 0) close(diario_);
  if (fd_ >= 0) close(fd_);
}

void ArquivoJet::RecuperarDiario() {
  struct stat sj;
  if (lstat(CaminhoDiario().c_str(), &sj) != 0) return;
  // Only under the file's lock: its holder may be appending to the log, and
  // then the file is read as that process's last checkpoint left it.
  const int w = open(caminho_.c_str(), O_RDWR | O_CLOEXEC);
  if (w < 0) {
    RecuperarDiario(-1);
    return;
  }
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (!TravarTudo(w, &fl)) {
    close(w);
    return;
  }
  try {
    RecuperarDiario(w);
  } catch (...) {
    close(w);
    throw;
  }
  close(w);
}

// `w`: the file open for writing, locked; -1 when it cannot be written (a
// log that holds something for the file then raises).
void ArquivoJet::RecuperarDiario(int w) {
  const std::string diario = CaminhoDiario();
  const int j = open(diario.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (j < 0) return;
  struct stat sj, sb;
  std::vector<uint8_t> d;
  if (fstat(j, &sj) == 0 && S_ISREG(sj.st_mode)) {
    d.resize(static_cast<size_t>(sj.st_size));
    if (!LerTudo(j, d.data(), d.size(), 0)) d.clear();
  }
  close(j);
  fstat(fd_, &sb);
  // Ours: either magic, or the start of one, or zeros (a header a power cut
  // did not keep).
  const size_t m = std::min<size_t>(8, d.size());
  const bool novo = m == 0 || std::memcmp(d.data(), kMagicoDiario, m) == 0;
  const bool antigo = m == 0 || std::memcmp(d.data(), kMagicoAntigo, m) == 0;
  const bool zeros =
      std::all_of(d.begin(), d.begin() + static_cast<long>(m), [](uint8_t b) { return b == 0; });
  if (!d.empty() && !novo && !antigo && !zeros) {
    // Not a journal of ours: leave it, and write nothing beside it.
    diarioAlheio_ = true;
    return;
  }
  const bool deOutro = d.size() >= 24 && !zeros &&
                       (Get64(d.data() + 8) != static_cast<uint64_t>(sb.st_dev) ||
                        Get64(d.data() + 16) != static_cast<uint64_t>(sb.st_ino));
  auto abrirParaEscrever = [&] {
    if (w < 0) LevantarErroMotor(dao::kErroArquivoNaoPodeAbrir, {caminho_});
  };
  const char* const kRestaurando = "restaurando o banco de dados";

  if (antigo && d.size() >= kCabecalhoAntigo + 8) {
    if (deOutro) {
      diarioAlheio_ = true;
      return;
    }
    if (Soma(d.data(), d.size() - 8) == Get64(d.data() + d.size() - 8)) {
      const uint32_t n = Get32(d.data() + 32);
      if (d.size() != kCabecalhoAntigo + size_t(n) * (4 + kTamanhoPagina) + 8) {
        diarioAlheio_ = true;
        return;
      }
      abrirParaEscrever();
      const uint8_t* p = d.data() + kCabecalhoAntigo;
      for (uint32_t k = 0; k < n; ++k, p += 4 + kTamanhoPagina)
        EscreverTudo(w, p + 4, kTamanhoPagina, off_t(Get32(p)) * off_t(kTamanhoPagina),
                     kRestaurando);
      AntesDeEscrever();
      if (ftruncate(w, static_cast<off_t>(Get64(d.data() + 24))) != 0) FalhaDeDisco(kRestaurando);
      Sincronizar(w, kRestaurando);
    }
  } else if (novo && d.size() >= kCabecalhoDiario && Soma(d.data(), 32) == Get64(d.data() + 32)) {
    if (deOutro) {
      diarioAlheio_ = true;
      return;
    }
    // The whole records, in order, onto the pages they touch.
    std::map<uint32_t, std::vector<uint8_t>> paginas;
    uint64_t soma = Get64(d.data() + 24);
    uint32_t total = 0;
    size_t pos = kCabecalhoDiario;
    for (uint64_t seq = 1; d.size() - pos >= kCabecalhoRegistro + 8; ++seq) {
      const uint8_t* r = d.data() + pos;
      const uint32_t nPaginas = Get32(r + 8), n = Get32(r + 12), b = Get32(r + 16);
      if (Get64(r) != seq || b > d.size() - pos - kCabecalhoRegistro - 8) break;
      if (Soma(r, kCabecalhoRegistro + b, soma) != Get64(r + kCabecalhoRegistro + b)) break;
      // A record whose sum holds is ours as written: its shape is checked
      // all the same before any of it is applied.
      const uint8_t* q = r + kCabecalhoRegistro;
      const uint8_t* fim = q + b;
      bool certo = true;
      for (uint32_t k = 0; k < n && certo; ++k) {
        if (fim - q < 8) {
          certo = false;
          break;
        }
        const uint32_t pg = Get32(q), off = Get16(q + 4), len = Get16(q + 6);
        certo =
            len > 0 && off + len <= kTamanhoPagina && pg < nPaginas && size_t(fim - q - 8) >= len;
        q += 8 + (certo ? len : 0);
      }
      if (!certo || q != fim) break;
      abrirParaEscrever();
      q = r + kCabecalhoRegistro;
      for (uint32_t k = 0; k < n; ++k) {
        const uint32_t pg = Get32(q), off = Get16(q + 4), len = Get16(q + 6);
        auto [it, nova] = paginas.try_emplace(pg);
        if (nova) {
          it->second.assign(kTamanhoPagina, 0);
          if (off_t(pg) * off_t(kTamanhoPagina) < sb.st_size)
            LerTudo(w, it->second.data(), kTamanhoPagina, off_t(pg) * off_t(kTamanhoPagina));
        }
        std::memcpy(it->second.data() + off, q + 8, len);
        q += 8 + len;
      }
      soma = Get64(r + kCabecalhoRegistro + b);
      total = nPaginas;
      pos += kCabecalhoRegistro + b + 8;
    }
    if (total != 0) {
      for (const auto& [pg, bytes] : paginas)
        EscreverTudo(w, bytes.data(), kTamanhoPagina, off_t(pg) * off_t(kTamanhoPagina),
                     kRestaurando);
      AntesDeEscrever();
      if (ftruncate(w, off_t(total) * off_t(kTamanhoPagina)) != 0) FalhaDeDisco(kRestaurando);
      Sincronizar(w, kRestaurando);
    }
  }
  // What was left reached the file, or held nothing it needed (a journal
  // cut short was never followed by a page write; a log's record cut short
  // is a commit lost as on our own format after a power cut).
  if (w < 0) return;
  AntesDeEscrever();
  unlink(diario.c_str());
  SincronizarPasta(caminho_);
}

void ArquivoJet::LerDoDisco(uint32_t pagina, uint32_t quantas) {
  // One page goes straight into its place; a run through a buffer, since
  // some of its pages may be in the cache already.
  std::unique_ptr<uint8_t[]> uma;
  uint8_t* destino;
  if (quantas == 1) {
    uma = Pagina();
    destino = uma.get();
  } else {
    if (!leitura_)
      leitura_ = std::make_unique_for_overwrite<uint8_t[]>(kLeituraAntecipada * kTamanhoPagina);
    quantas = std::min(quantas, kLeituraAntecipada);
    destino = leitura_.get();
  }
  if (!LerTudo(fd_, destino, size_t(quantas) * kTamanhoPagina,
               off_t(pagina) * off_t(kTamanhoPagina))) {
    if (errno) FalhaDeDisco("lendo o banco de dados");
    LevantarErroMotorComDetalhe(dao::kErroBancoDanificado,
                                "A página " + std::to_string(pagina) + " não pôde ser lida.",
                                {caminho_});
  }
  ++relogio_;
  for (uint32_t k = 0; k < quantas; ++k) {
    const uint32_t n = pagina + k;
    if (cache_.count(n)) continue;
    std::unique_ptr<uint8_t[]> p = std::move(uma);
    if (!p) {
      p = Pagina();
      std::memcpy(p.get(), destino + size_t(k) * kTamanhoPagina, kTamanhoPagina);
    }
    if (cab_.chavePaginas != 0 && n != 0)
      CifrarPagina(cab_.chavePaginas, n, p.get(), kTamanhoPagina);
    cache_.emplace(n, PaginaEmCache{std::move(p), relogio_});
  }
  if (cache_.size() > MaiorCacheVisto().load(std::memory_order_relaxed))
    MaiorCacheVisto().store(cache_.size(), std::memory_order_relaxed);
}

const uint8_t* ArquivoJet::Ler(uint32_t pagina) { return Ler(pagina, kLeituraAntecipada); }

const uint8_t* ArquivoJet::LerSemAntecipar(uint32_t pagina) { return Ler(pagina, 1); }

const uint8_t* ArquivoJet::Ler(uint32_t pagina, uint32_t antecipar) {
  if (pagina >= paginas_)
    LevantarErroMotorComDetalhe(
        dao::kErroBancoDanificado,
        "Uma referência aponta a página " + std::to_string(pagina) + ", além do fim do arquivo.",
        {caminho_});
  auto it = cache_.find(pagina);
  if (it != cache_.end()) {
    it->second.uso = ++relogio_;
    return it->second.bytes.get();
  }
  // Pages past the file's end are new since the last checkpoint, and stay
  // in the cache until it.
  if (pagina >= paginasNoArquivo_)
    LevantarErroMotorComDetalhe(dao::kErroInterno, "página nova fora do cache");
  LerDoDisco(pagina, std::min(antecipar, paginasNoArquivo_ - pagina));
  return cache_.at(pagina).bytes.get();
}

// A page the disk holds as the cache does: not committed since the last
// checkpoint, not written or made by the open group, not kept as what the
// group found (going back to a mark copies onto the cached page).
bool ArquivoJet::Descartavel(uint32_t pagina) const {
  return pagina < paginasNoArquivo_ && !fixadas_.count(pagina) && !sujas_.count(pagina) &&
         !originais_.count(pagina);
}

void ArquivoJet::AliviarCache() { Aliviar(LimiteCache()); }

void ArquivoJet::LargarPaginasLimpas() { Aliviar(0); }

void ArquivoJet::Aliviar(size_t limite) {
  // The pages that must stay are at most the pinned and the group's: below
  // that, nothing to count.
  if (cache_.size() <= limite + fixadas_.size() + sujas_.size() + originais_.size()) return;
  std::vector<uint64_t> usos;
  usos.reserve(cache_.size());
  for (const auto& [n, p] : cache_)
    if (Descartavel(n)) usos.push_back(p.uso);
  if (usos.size() <= limite) return;
  // The later half of the limit stays: crossing it costs the pages read
  // longest ago, not the rows' working set.
  const size_t ficam = limite / 2;
  uint64_t corte = UINT64_MAX;
  if (ficam > 0) {
    auto meio = usos.begin() + static_cast<std::ptrdiff_t>(usos.size() - ficam);
    std::nth_element(usos.begin(), meio, usos.end());
    corte = *meio;
  }
  for (auto i = cache_.begin(); i != cache_.end();)
    i = i->second.uso < corte && Descartavel(i->first) ? cache_.erase(i) : std::next(i);
}

void ArquivoJet::Escrever(uint32_t pagina, const uint8_t* dados) {
  if (!emGrupo_) LevantarErroMotorComDetalhe(dao::kErroInterno, "escrita fora de um grupo");
  if (pagina >= paginas_) LevantarErroMotorComDetalhe(dao::kErroInterno, "página fora do arquivo");
  if (!sujas_.count(pagina)) {
    // The page as the group found it: what the commit compares against and
    // what going back restores.
    const uint8_t* atual = Ler(pagina, 1);
    if (pagina < paginasAntes_ && !originais_.count(pagina)) {
      auto copia = Pagina();
      std::memcpy(copia.get(), atual, kTamanhoPagina);
      originais_.emplace(pagina, std::move(copia));
    }
  }
  GuardarAntes(pagina);
  std::memcpy(cache_.at(pagina).bytes.get(), dados, kTamanhoPagina);
  sujas_.insert(pagina);
}

void ArquivoJet::GuardarAntes(uint32_t pagina) {
  if (pontos_.empty()) return;
  Ponto& p = pontos_.back();
  if (p.antes.count(pagina) || p.limpas.count(pagina)) return;
  if (!sujas_.count(pagina)) {
    p.limpas.insert(pagina);
    return;
  }
  auto copia = Pagina();
  std::memcpy(copia.get(), cache_.at(pagina).bytes.get(), kTamanhoPagina);
  p.antes.emplace(pagina, std::move(copia));
}

void ArquivoJet::MarcarPonto(int n) {
  if (!emGrupo_) LevantarErroMotorComDetalhe(dao::kErroInterno, "marca fora de um grupo");
  if (!pontos_.empty() && pontos_.back().numero >= n) LiberarPonto(n);
  Ponto p;
  p.numero = n;
  p.paginas = paginas_;
  pontos_.push_back(std::move(p));
}

void ArquivoJet::VoltarAoPonto(int n) {
  while (!pontos_.empty() && pontos_.back().numero >= n) {
    Ponto& p = pontos_.back();
    for (auto& [pagina, bytes] : p.antes) {
      auto& destino = cache_[pagina].bytes;
      if (!destino) destino = Pagina();
      std::memcpy(destino.get(), bytes.get(), kTamanhoPagina);
    }
    // Pages the group had not written at the mark go back to what the
    // group found; pages new since the mark go.
    for (uint32_t pagina : p.limpas) {
      auto o = originais_.find(pagina);
      if (o != originais_.end())
        std::memcpy(cache_.at(pagina).bytes.get(), o->second.get(), kTamanhoPagina);
      else if (!fixadas_.count(pagina))
        cache_.erase(pagina);
      sujas_.erase(pagina);
    }
    paginas_ = p.paginas;
    if (p.numero == n) {
      p.antes.clear();
      p.limpas.clear();
      return;
    }
    pontos_.pop_back();
  }
}

void ArquivoJet::LiberarPonto(int n) {
  while (!pontos_.empty() && pontos_.back().numero >= n) {
    Ponto p = std::move(pontos_.back());
    pontos_.pop_back();
    if (pontos_.empty()) continue;
    // What a page held at the later mark is what it held at the earlier
    // one when the earlier one had not seen it written.
    Ponto& anterior = pontos_.back();
    for (auto& [pagina, bytes] : p.antes)
      if (!anterior.antes.count(pagina) && !anterior.limpas.count(pagina))
        anterior.antes.emplace(pagina, std::move(bytes));
    for (uint32_t pagina : p.limpas)
      if (!anterior.antes.count(pagina)) anterior.limpas.insert(pagina);
  }
}

uint32_t ArquivoJet::NovaPagina() {
  if (!emGrupo_) LevantarErroMotorComDetalhe(dao::kErroInterno, "página nova fora de um grupo");
  GuardarAntes(paginas_);
  const uint32_t n = paginas_++;
  cache_[n].bytes = std::make_unique<uint8_t[]>(kTamanhoPagina);
  sujas_.insert(n);
  // The file's map of free pages (page 1, row 0) marks the pages past the
  // end of the file as free: the new one is not any more. A page the map
  // does not reach is not free.
  interno::MarcarNoMapa(*this, interno::Ponteiro({1, 0}), n, false);
  return n;
}

void ArquivoJet::IniciarGrupo() {
  if (!travado_) LevantarErroMotorComDetalhe(dao::kErroInterno, "escrita sem a trava do arquivo");
  if (diarioAlheio_) LevantarErroMotor(dao::kErroArquivoEmUso, {caminho_});
  // Here, not after the commit that passed the limit: that commit holds,
  // and a checkpoint that fails is raised to the write that waits for it.
  if (fixadas_.size() >= LimiteFixadas()) Consolidar();
  emGrupo_ = true;
  paginasAntes_ = paginas_;
  sujas_.clear();
  originais_.clear();
}

void ArquivoJet::DescartarGrupo() {
  pontos_.clear();
  for (uint32_t n : sujas_) {
    auto o = originais_.find(n);
    if (o != originais_.end())
      cache_[n].bytes = std::move(o->second);
    else
      cache_.erase(n);
  }
  sujas_.clear();
  originais_.clear();
  paginas_ = paginasAntes_;
  emGrupo_ = false;
}

void ArquivoJet::Cifrar(uint32_t pagina, uint8_t* p) const {
  if (cab_.chavePaginas != 0 && pagina != 0)
    CifrarPagina(cab_.chavePaginas, pagina, p, kTamanhoPagina);
}

void ArquivoJet::ConfirmarGrupo() {
  if (!emGrupo_) return;
  // The record's ranges. The page key's cipher is a stream XORed onto the
  // page, so a page's encoded bytes differ where its decoded ones do.
  std::vector<uint8_t> r(kCabecalhoRegistro, 0);
  uint32_t faixas = 0;
  r.reserve(kCabecalhoRegistro + sujas_.size() * 256);
  uint8_t cifrada[kTamanhoPagina];
  for (uint32_t p : sujas_) {
    const uint8_t* nova = cache_.at(p).bytes.get();
    const uint8_t* gravar = nova;
    if (cab_.chavePaginas != 0 && p != 0) {
      std::memcpy(cifrada, nova, kTamanhoPagina);
      Cifrar(p, cifrada);
      gravar = cifrada;
    }
    auto faixa = [&](size_t ini, size_t fim) {
      Put32(r, p);
      Put16(r, static_cast<uint32_t>(ini));
      Put16(r, static_cast<uint32_t>(fim - ini));
      r.insert(r.end(), gravar + ini, gravar + fim);
      ++faixas;
    };
    auto o = originais_.find(p);
    if (o == originais_.end()) {
      faixa(0, kTamanhoPagina);
      continue;
    }
    const uint8_t* a = o->second.get();
    if (std::memcmp(a, nova, kTamanhoPagina) == 0) continue;
    for (size_t k = 0; k < kTamanhoPagina;) {
      // Equal words are skipped whole: a pair changes a few bytes of a page.
      for (uint64_t x, y; k + 8 <= kTamanhoPagina; k += 8) {
        std::memcpy(&x, a + k, 8);
        std::memcpy(&y, nova + k, 8);
        if (x != y) break;
      }
      while (k < kTamanhoPagina && a[k] == nova[k]) ++k;
      if (k == kTamanhoPagina) break;
      size_t fim = k + 1;
      for (size_t m = fim; m < kTamanhoPagina && m - fim < kJuntar; ++m)
        if (a[m] != nova[m]) fim = m + 1;
      faixa(k, fim);
      k = fim;
    }
  }
  if (faixas == 0) {
    // Nothing changed: nothing to log.
    sujas_.clear();
    originais_.clear();
    pontos_.clear();
    emGrupo_ = false;
    return;
  }
  const size_t corpo = r.size() - kCabecalhoRegistro;
  if (corpo > UINT32_MAX) LevantarErroMotorComDetalhe(dao::kErroInterno, "grupo grande demais");
  Set64(r.data(), registros_ + 1);
  Set32(r.data() + 8, paginas_);
  Set32(r.data() + 12, faixas);
  Set32(r.data() + 16, static_cast<uint32_t>(corpo));
  try {
    AcrescentarAoDiario(r);
  } catch (...) {
    DescartarGrupo();
    throw;
  }
  for (uint32_t p : sujas_) fixadas_.insert(p);
  sujas_.clear();
  originais_.clear();
  pontos_.clear();
  emGrupo_ = false;
}

// Appends the record `r` (its sum still to come), making the log first when
// there is none; on failure the log is cut back to its last whole record.
void ArquivoJet::AcrescentarAoDiario(const std::vector<uint8_t>& registro) {
  const std::string diario = CaminhoDiario();
  std::vector<uint8_t> cab;
  if (diario_ < 0) {
    struct stat st;
    if (fstat(fd_, &st) != 0) FalhaDeDisco("gravando o diário");
    uint64_t sal = 0;
    if (getrandom(&sal, sizeof sal, 0) != sizeof sal) FalhaDeDisco("sorteando o sal do diário");
    cab.assign(kMagicoDiario, kMagicoDiario + 8);
    Put64(cab, static_cast<uint64_t>(st.st_dev));
    Put64(cab, static_cast<uint64_t>(st.st_ino));
    Put64(cab, sal);
    Put64(cab, Soma(cab.data(), cab.size()));
    AntesDeEscrever();
    diario_ = open(diario.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   st.st_mode & 07777);
    if (diario_ < 0) FalhaDeDisco("criando o diário " + diario);
    fimDiario_ = 0;
    registros_ = 0;
    somaDiario_ = sal;
  }
  std::vector<uint8_t> bytes = std::move(cab);
  bytes.insert(bytes.end(), registro.begin(), registro.end());
  const uint64_t soma = Soma(registro.data(), registro.size(), somaDiario_);
  Put64(bytes, soma);
  try {
    EscreverTudo(diario_, bytes.data(), bytes.size(), fimDiario_, "gravando o diário");
  } catch (...) {
    bool cortado = false;
    try {
      if (registros_ == 0) {
        // A log with no commit in it: removed, as if never made.
        close(diario_);
        diario_ = -1;
        AntesDeEscrever();
        cortado = unlink(diario.c_str()) == 0 || errno == ENOENT;
      } else {
        AntesDeEscrever();
        cortado = ftruncate(diario_, fimDiario_) == 0;
      }
    } catch (...) {
    }
    if (!cortado) diarioAlheio_ = true;
    throw;
  }
  fimDiario_ += static_cast<off_t>(bytes.size());
  somaDiario_ = soma;
  ++registros_;
}

void ArquivoJet::Consolidar() {
  if (diario_ < 0) return;
  const std::string diario = CaminhoDiario();
  if (!fixadas_.empty()) {
    Sincronizar(diario_, "gravando o diário");
    SincronizarPasta(caminho_);
    // Inside a group, a page it wrote goes as it was committed.
    auto confirmada = [&](uint32_t p) -> const uint8_t* {
      auto o = originais_.find(p);
      return o != originais_.end() ? o->second.get() : cache_.at(p).bytes.get();
    };
    auto bloco = std::make_unique_for_overwrite<uint8_t[]>(kBlocoConsolidar * kTamanhoPagina);
    for (auto it = fixadas_.begin(); it != fixadas_.end();) {
      const uint32_t primeira = *it;
      uint32_t proxima = primeira;
      size_t tamanho = 0;
      while (it != fixadas_.end() && *it == proxima && proxima - primeira < kBlocoConsolidar) {
        std::memcpy(bloco.get() + tamanho, confirmada(proxima), kTamanhoPagina);
        Cifrar(proxima, bloco.get() + tamanho);
        tamanho += kTamanhoPagina;
        ++proxima;
        ++it;
      }
      EscreverTudo(fd_, bloco.get(), tamanho, off_t(primeira) * off_t(kTamanhoPagina),
                   "gravando o banco de dados");
    }
    Sincronizar(fd_, "gravando o banco de dados");
    fixadas_.clear();
    paginasNoArquivo_ = emGrupo_ ? paginasAntes_ : paginas_;
  }
  // Were this removal lost to a power cut, the next open would replay the
  // log onto the same bytes; when it fails, the log stays open and takes
  // the next commits after the ones the file has. The next commit after it
  // makes a new log: a fresh file holds no records of this one that a torn
  // write could bring back.
  AntesDeEscrever();
  if (unlink(diario.c_str()) != 0 && errno != ENOENT) FalhaDeDisco("removendo o diário " + diario);
  close(diario_);
  diario_ = -1;
  fimDiario_ = 0;
  registros_ = 0;
}

bool ArquivoJet::TravarParaEscrita() {
  if (travado_) return true;
  if (!gravavel_) {
    const int w = open(caminho_.c_str(), O_RDWR | O_CLOEXEC);
    if (w < 0) LevantarErroMotor(dao::kErroSomenteLeitura);
    close(fd_);
    fd_ = w;
    gravavel_ = true;
  }
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // every byte, the lock ranges past the end included
  if (!TravarTudo(fd_, &fl)) return false;
  travado_ = true;
  // A log left by a process that held the lock when this one opened the
  // file, or a file changed since: what this one read may be older than
  // that, so this one writes nothing (the next open reads it all).
  struct stat sj, sb;
  if (lstat(CaminhoDiario().c_str(), &sj) == 0 || fstat(fd_, &sb) != 0 ||
      sb.st_size != tamanhoAoAbrir_ || sb.st_mtim.tv_sec != mudadoAoAbrir_.tv_sec ||
      sb.st_mtim.tv_nsec != mudadoAoAbrir_.tv_nsec)
    diarioAlheio_ = true;
  return true;
}

}  // namespace jet
