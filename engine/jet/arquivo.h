#pragma once

// The pages of a Jet 4 file: read with pread through a cache (a miss reads
// the next pages too, for scans), decoded when the file's pages are
// encoded, and written in groups that a log makes whole or nothing.
//
// A group's commit appends one record to the log (the file's path +
// "-diario", created with O_EXCL|O_NOFOLLOW and the database file's mode by
// the first commit after a checkpoint) and does not sync; the group's pages
// stay in the cache, pinned, and the file is not written. A checkpoint
// (Consolidar: at close, when the pinned pages pass a limit, and before
// anything reads the file behind the cache) syncs the log and its folder,
// writes the pinned pages into the file, syncs it and removes the log.
//
// The log:
//
//   offset  size  field
//   0       8     "CVJETJ03"
//   8       8     st_dev of the database file
//   16      8     st_ino of the database file
//   24      8     a random salt
//   32      8     the sum of bytes 0-31
//   40            the records, one per commit:
//     0     8     sequence number, 1 for the log's first record
//     8     4     the file's page count after the commit
//     12    4     n, the ranges that follow
//     16    4     b, the bytes of the ranges
//     20    4     0
//     24    b     n times: page number (4), offset in the page (2), length
//                 (2, 1-4096), then that many bytes as they go on disk
//     24+b  8     the sum of the record's bytes before it, seeded with the
//                 previous record's sum (the first's with the salt)
//
// Sums are FNV-1a 64 over 8-byte words, then the length. The ranges are
// where a page differs from what it held when the group began (a page new
// in the group goes whole). Opening the file replays the records in order
// up to the first one cut short or whose sum fails, sets the file's size
// from the last one replayed, syncs the file and removes the log; replaying
// twice writes the same bytes. A power cut keeps some subset of the
// unsynced writes: the chained sums make the replay take exactly a prefix
// of the commits, and the file is only written once the log is synced. A
// log whose header is not whole held nothing the file needed and is
// removed; one naming another file is left alone, and then this file is not
// written.
//
// A journal of the previous kind ("CVJETJ02": the before-images of one
// group, written and synced before its pages were written in place) is
// still rolled back when whole:
//
//   0       8     "CVJETJ02"
//   8       8     st_dev of the database file
//   16      8     st_ino of the database file
//   24      8     the file's size before the group
//   32      4     n, the pages saved
//   36      4     0
//   40      n*(4+4096)  page number, then its bytes as they are on disk
//   end     8     the sum of everything before

#include <fcntl.h>
#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/jet/formato.h"
#include "engine/jet/paginas.h"

namespace jet {

class ArquivoJet : public FontePaginas {
 public:
  // Opens the file for reading; raises 3024 when it is missing, 3343 when
  // it is not a Jet file, 3041 for Jet 3 and ACE. Replays (or rolls back)
  // a leftover log first, unless another process holds the file's lock: that
  // one is writing, and the file is read as its last checkpoint left it.
  explicit ArquivoJet(const std::string& caminho);
  // Checkpoints; a checkpoint that fails leaves the log for the next open.
  ~ArquivoJet() override;

  // A page's bytes stay where Ler put them until AliviarCache: the code
  // over the pages may hold several at once.
  const uint8_t* Ler(uint32_t pagina) override;
  // As Ler, without reading the pages after it along: for rows reached by
  // their address, which hop about the file, where they would only be
  // copied and dropped again.
  const uint8_t* LerSemAntecipar(uint32_t pagina);
  void Escrever(uint32_t pagina, const uint8_t* dados) override;
  uint32_t NovaPagina() override;
  uint32_t NumeroPaginas() const override { return paginas_; }

  // When the clean pages passed the cache's limit, drops the least recently
  // read of them, keeping the later half of the limit; inside a write group
  // too. Callers call it between operations, when they hold no page. Pages
  // committed since the last checkpoint stay, and so do those the group
  // wrote or made and what it keeps of them.
  void AliviarCache();
  // Drops every clean page the cache may drop, whatever their number: before
  // something else reads much of the file beside this object.
  void LargarPaginasLimpas();

  // The checkpoint: every page committed since the last one reaches the
  // file, synced, and the log is removed. Outside a group. Raises the
  // engine's disk error when it fails; the pages then stay pinned and the
  // log stays.
  void Consolidar();

  const Cabecalho& cabecalho() const { return cab_; }
  const std::string& caminho() const { return caminho_; }

  // The write group: pages given to Escrever and NovaPagina between
  // IniciarGrupo and ConfirmarGrupo are committed together, as one record
  // of the log. DescartarGrupo forgets them (nothing was written). A commit
  // whose record cannot be written is forgotten, and raises.
  void IniciarGrupo();
  void ConfirmarGrupo();
  void DescartarGrupo();
  bool EmGrupo() const { return emGrupo_; }

  // Marks inside a group (jet::Banco's MarcarPonto and the rest): each
  // remembers, for the pages first written after it, what they held before,
  // so that going back costs what was written since.
  void MarcarPonto(int n);
  void VoltarAoPonto(int n);
  void LiberarPonto(int n);

  // Reopens the file for writing and takes a lock on all of it; false when
  // someone else holds a lock on some of its bytes.
  bool TravarParaEscrita();
  bool Travado() const { return travado_; }
  // Set when a log of another file sits where ours would go, when ours could
  // not be cut back after a failed write, and when the file changed (or got
  // a log) between its open and its lock for writing.
  bool DiarioAlheio() const { return diarioAlheio_; }

  std::string CaminhoDiario() const { return caminho_ + "-diario"; }

 private:
  const uint8_t* Ler(uint32_t pagina, uint32_t antecipar);
  void LerDoDisco(uint32_t pagina, uint32_t quantas);
  void Aliviar(size_t limite);
  bool Descartavel(uint32_t pagina) const;
  void RecuperarDiario();
  void RecuperarDiario(int gravavel);
  void Cifrar(uint32_t pagina, uint8_t* p) const;
  void GuardarAntes(uint32_t pagina);
  void AcrescentarAoDiario(const std::vector<uint8_t>& registro);

  struct Ponto {
    int numero = 0;
    uint32_t paginas = 0;
    std::unordered_map<uint32_t, std::unique_ptr<uint8_t[]>> antes;  // dirty pages as they were
    std::set<uint32_t> limpas;  // pages clean (or past the end) at the mark
  };
  std::vector<Ponto> pontos_;

  std::string caminho_;
  int fd_ = -1;
  bool gravavel_ = false;
  bool travado_ = false;
  bool diarioAlheio_ = false;
  Cabecalho cab_;
  uint32_t paginas_ = 0;
  struct PaginaEmCache {
    std::unique_ptr<uint8_t[]> bytes;
    uint64_t uso = 0;  // relogio_ at its last Ler
  };
  std::unordered_map<uint32_t, PaginaEmCache> cache_;
  uint64_t relogio_ = 0;
  std::unique_ptr<uint8_t[]> leitura_;  // LerDoDisco's buffer, made by its first read
  std::set<uint32_t> sujas_;            // written in the group
  std::unordered_map<uint32_t, std::unique_ptr<uint8_t[]>> originais_;  // as the group found them
  std::set<uint32_t> fixadas_;  // committed since the last checkpoint
  bool emGrupo_ = false;
  uint32_t paginasAntes_ = 0;
  uint32_t paginasNoArquivo_ = 0;  // the file's size, in pages

  int diario_ = -1;          // the log, once this session's first commit made it
  off_t fimDiario_ = 0;      // the end of its last whole record
  uint64_t somaDiario_ = 0;  // that record's sum (the salt before the first)
  uint64_t registros_ = 0;
  off_t tamanhoAoAbrir_ = 0;
  struct timespec mudadoAoAbrir_ = {};
};

// A write lock on every byte of `fd`'s file (start and length of `fl` set
// by the caller); false when someone else holds a lock on some of them.
bool TravarTudo(int fd, struct flock* fl);
// True when someone else holds a lock on some byte of `fd`'s file.
bool TravaDeOutro(int fd);

// Called before each system call that writes the database file or its
// journal (tests use it to stop a process there).
void DefinirGanchoEscrita(std::function<void()> gancho);

// How many committed pages wait in memory before a checkpoint (0: the
// default); tests make it small to checkpoint between writes.
void DefinirLimiteConsolidar(size_t paginas);

// How many clean pages a file's cache keeps (0: the default), and the most
// pages any file's cache has held since the last call of ZerarMaiorCache;
// for tests.
void DefinirLimiteCache(size_t paginas);
size_t MaiorCache();
void ZerarMaiorCache();

}  // namespace jet
