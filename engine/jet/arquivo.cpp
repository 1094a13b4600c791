// Pages of the file, the cache and the journal; see arquivo.h.
#include "engine/jet/arquivo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/dao.h"
#include "engine/erros_motor.h"
#include "engine/jet/interno.h"

namespace jet {

namespace {

using dao::LevantarErroMotor;
using dao::LevantarErroMotorComDetalhe;

constexpr char kMagicoDiario[8] = {'C', 'V', 'J', 'E', 'T', 'J', '0', '2'};
constexpr size_t kCabecalhoDiario = 40;
constexpr uint32_t kLeituraAntecipada = 16;
constexpr size_t kPaginasNoCache = 4096;  // 16 MiB

std::function<void()>& Gancho() {
  static std::function<void()> g;
  return g;
}

void AntesDeEscrever() {
  if (Gancho()) Gancho()();
}

// The journal's sum: FNV-1a over 8-byte little-endian words (the last one
// padded with zeros), then its length.
uint64_t Soma(const uint8_t* p, size_t n) {
  uint64_t h = 1469598103934665603ull;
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
uint64_t Get64(const uint8_t* p) {
  uint64_t x = 0;
  for (int k = 7; k >= 0; --k) x = x << 8 | p[k];
  return x;
}
uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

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
  if (paginas_ < 3 || st.st_size % kTamanhoPagina != 0) {
    close(fd_);
    LevantarErroMotorComDetalhe(dao::kErroBancoDanificado,
                                "O tamanho do arquivo não é um número inteiro de páginas.",
                                {caminho});
  }
}

ArquivoJet::~ArquivoJet() {
  if (fd_ >= 0) close(fd_);
}

void ArquivoJet::RecuperarDiario() {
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
  const bool inteiro = d.size() >= kCabecalhoDiario + 8 &&
                       std::memcmp(d.data(), kMagicoDiario, 8) == 0 &&
                       Soma(d.data(), d.size() - 8) == Get64(d.data() + d.size() - 8);
  if (d.size() >= 24 && std::memcmp(d.data(), kMagicoDiario, 8) == 0 &&
      (Get64(d.data() + 8) != static_cast<uint64_t>(sb.st_dev) ||
       Get64(d.data() + 16) != static_cast<uint64_t>(sb.st_ino))) {
    diarioAlheio_ = true;
    return;
  }
  if (!d.empty() && std::memcmp(d.data(), kMagicoDiario, std::min<size_t>(8, d.size())) != 0) {
    // Not a journal of ours: leave it, and write nothing beside it.
    diarioAlheio_ = true;
    return;
  }
  if (inteiro) {
    const uint32_t n = Get32(d.data() + 32);
    if (d.size() != kCabecalhoDiario + n * (4 + kTamanhoPagina) + 8) {
      diarioAlheio_ = true;
      return;
    }
    const int w = open(caminho_.c_str(), O_RDWR | O_CLOEXEC);
    if (w < 0) LevantarErroMotor(dao::kErroArquivoNaoPodeAbrir, {caminho_});
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (!TravarTudo(w, &fl)) {
      close(w);
      LevantarErroMotor(dao::kErroAbertoExclusivo, {caminho_});
    }
    try {
      const uint8_t* p = d.data() + kCabecalhoDiario;
      for (uint32_t k = 0; k < n; ++k, p += 4 + kTamanhoPagina)
        EscreverTudo(w, p + 4, kTamanhoPagina, off_t(Get32(p)) * off_t(kTamanhoPagina),
                     "restaurando o banco de dados");
      AntesDeEscrever();
      if (ftruncate(w, static_cast<off_t>(Get64(d.data() + 24))) != 0)
        FalhaDeDisco("restaurando o banco de dados");
      Sincronizar(w, "restaurando o banco de dados");
    } catch (...) {
      close(w);
      throw;
    }
    close(w);
  }
  AntesDeEscrever();
  unlink(diario.c_str());
  SincronizarPasta(caminho_);
}

void ArquivoJet::LerDoDisco(uint32_t pagina, uint32_t quantas) {
  std::vector<uint8_t> buf(size_t(quantas) * kTamanhoPagina);
  if (!LerTudo(fd_, buf.data(), buf.size(), off_t(pagina) * off_t(kTamanhoPagina))) {
    if (errno) FalhaDeDisco("lendo o banco de dados");
    LevantarErroMotorComDetalhe(dao::kErroBancoDanificado,
                                "A página " + std::to_string(pagina) + " não pôde ser lida.",
                                {caminho_});
  }
  for (uint32_t k = 0; k < quantas; ++k) {
    const uint32_t n = pagina + k;
    if (cache_.count(n)) continue;
    auto p = std::make_unique<uint8_t[]>(kTamanhoPagina);
    std::memcpy(p.get(), buf.data() + size_t(k) * kTamanhoPagina, kTamanhoPagina);
    if (cab_.chavePaginas != 0 && n != 0)
      CifrarPagina(cab_.chavePaginas, n, p.get(), kTamanhoPagina);
    cache_.emplace(n, std::move(p));
  }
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
  if (it != cache_.end()) return it->second.get();
  const uint32_t fimNoDisco = emGrupo_ ? paginasAntes_ : paginas_;
  const uint32_t quantas = std::min(antecipar, fimNoDisco - pagina);
  LerDoDisco(pagina, quantas);
  return cache_.at(pagina).get();
}

void ArquivoJet::AliviarCache() {
  if (cache_.size() <= kPaginasNoCache || emGrupo_) return;
  for (auto i = cache_.begin(); i != cache_.end();)
    i = sujas_.count(i->first) ? std::next(i) : cache_.erase(i);
}

void ArquivoJet::Escrever(uint32_t pagina, const uint8_t* dados) {
  if (!emGrupo_) LevantarErroMotorComDetalhe(dao::kErroInterno, "escrita fora de um grupo");
  if (pagina >= paginas_) LevantarErroMotorComDetalhe(dao::kErroInterno, "página fora do arquivo");
  GuardarAntes(pagina);
  auto it = cache_.find(pagina);
  if (it == cache_.end())
    it = cache_.emplace(pagina, std::make_unique<uint8_t[]>(kTamanhoPagina)).first;
  std::memcpy(it->second.get(), dados, kTamanhoPagina);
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
  auto copia = std::make_unique<uint8_t[]>(kTamanhoPagina);
  std::memcpy(copia.get(), cache_.at(pagina).get(), kTamanhoPagina);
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
      auto& destino = cache_[pagina];
      if (!destino) destino = std::make_unique<uint8_t[]>(kTamanhoPagina);
      std::memcpy(destino.get(), bytes.get(), kTamanhoPagina);
    }
    for (uint32_t pagina : p.limpas) {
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
  cache_[n] = std::make_unique<uint8_t[]>(kTamanhoPagina);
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
  emGrupo_ = true;
  paginasAntes_ = paginas_;
  sujas_.clear();
}

void ArquivoJet::DescartarGrupo() {
  pontos_.clear();
  for (uint32_t n : sujas_) cache_.erase(n);
  sujas_.clear();
  paginas_ = paginasAntes_;
  emGrupo_ = false;
}

void ArquivoJet::Gravar(uint32_t pagina, const uint8_t* decodificada) {
  uint8_t p[kTamanhoPagina];
  std::memcpy(p, decodificada, kTamanhoPagina);
  if (cab_.chavePaginas != 0 && pagina != 0)
    CifrarPagina(cab_.chavePaginas, pagina, p, kTamanhoPagina);
  EscreverTudo(fd_, p, kTamanhoPagina, off_t(pagina) * off_t(kTamanhoPagina),
               "gravando o banco de dados");
}

void ArquivoJet::ConfirmarGrupo() {
  if (!emGrupo_) return;
  if (sujas_.empty()) {
    pontos_.clear();
    emGrupo_ = false;
    return;
  }
  struct stat st;
  if (fstat(fd_, &st) != 0) FalhaDeDisco("gravando o banco de dados");
  // Before-images of the pages that exist on disk.
  std::vector<uint8_t> j(kMagicoDiario, kMagicoDiario + 8);
  Put64(j, static_cast<uint64_t>(st.st_dev));
  Put64(j, static_cast<uint64_t>(st.st_ino));
  Put64(j, static_cast<uint64_t>(paginasAntes_) * kTamanhoPagina);
  uint32_t n = 0;
  for (uint32_t p : sujas_) n += p < paginasAntes_;
  Put32(j, n);
  Put32(j, 0);
  for (uint32_t p : sujas_) {
    if (p >= paginasAntes_) continue;
    Put32(j, p);
    const size_t at = j.size();
    j.resize(at + kTamanhoPagina);
    if (!LerTudo(fd_, j.data() + at, kTamanhoPagina, off_t(p) * off_t(kTamanhoPagina)))
      FalhaDeDisco("lendo o banco de dados");
  }
  Put64(j, Soma(j.data(), j.size()));

  const std::string diario = CaminhoDiario();
  AntesDeEscrever();
  const int jd = open(diario.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      st.st_mode & 07777);
  if (jd < 0) FalhaDeDisco("criando o diário " + diario);
  try {
    EscreverTudo(jd, j.data(), j.size(), 0, "gravando o diário");
    Sincronizar(jd, "gravando o diário");
  } catch (...) {
    close(jd);
    unlink(diario.c_str());
    DescartarGrupo();
    throw;
  }
  close(jd);
  try {
    SincronizarPasta(caminho_);
  } catch (...) {
    unlink(diario.c_str());
    DescartarGrupo();
    throw;
  }
  try {
    for (uint32_t p : sujas_) Gravar(p, cache_.at(p).get());
    Sincronizar(fd_, "gravando o banco de dados");
    AntesDeEscrever();
    if (unlink(diario.c_str()) != 0) FalhaDeDisco("removendo o diário " + diario);
  } catch (...) {
    // A failed page write (a full disk, an I/O error) or a journal that
    // cannot be removed: the before-images go back at once, so that this
    // session goes on reading the file as it was; when that fails too, the
    // journal stays for the next open and this object writes no more.
    try {
      const uint8_t* p = j.data() + kCabecalhoDiario;
      for (uint32_t k = 0; k < n; ++k, p += 4 + kTamanhoPagina)
        EscreverTudo(fd_, p + 4, kTamanhoPagina, off_t(Get32(p)) * off_t(kTamanhoPagina),
                     "restaurando o banco de dados");
      AntesDeEscrever();
      if (ftruncate(fd_, off_t(paginasAntes_) * off_t(kTamanhoPagina)) != 0)
        FalhaDeDisco("restaurando o banco de dados");
      Sincronizar(fd_, "restaurando o banco de dados");
      AntesDeEscrever();
      if (unlink(diario.c_str()) != 0 && errno != ENOENT) diarioAlheio_ = true;
      SincronizarPasta(caminho_);
    } catch (...) {
      diarioAlheio_ = true;
    }
    DescartarGrupo();
    throw;
  }
  sujas_.clear();
  pontos_.clear();
  emGrupo_ = false;
  // The update is in place. The journal's removal is not synced: were it
  // lost to a power cut, the next open would roll the update back whole,
  // which is still sound (as a commit not yet checkpointed on our own
  // format), and each commit saves a sync of the folder.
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
  return true;
}

}  // namespace jet
