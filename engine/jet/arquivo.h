#pragma once

// The pages of a Jet 4 file: read with pread through a cache (a miss reads
// the next pages too, for scans), decoded when the file's pages are
// encoded, and written in groups that a journal makes whole or nothing.
//
// The journal (the file's path + "-diario", created with O_EXCL|O_NOFOLLOW
// and the database file's mode):
//
//   offset  size  field
//   0       8     "CVJETJ02"
//   8       8     st_dev of the database file
//   16      8     st_ino of the database file
//   24      8     the file's size before the group
//   32      4     n, the pages saved
//   36      4     0
//   40      n*(4+4096)  page number, then its bytes as they are on disk
//   end     8     the sum of everything before (FNV-1a 64 over 8-byte
//                 words, then the length)
//
// A journal that is whole and names this file is rolled back when the file
// is opened; one cut short (its sum wrong) was never followed by a page
// write and is removed; one naming another file is left alone, and then
// this file is not written.

#include <fcntl.h>
#include <sys/types.h>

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
  // it is not a Jet file, 3041 for Jet 3 and ACE. Rolls back a leftover
  // journal first.
  explicit ArquivoJet(const std::string& caminho);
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

  // Drops the cached clean pages when there are many (outside a write
  // group); callers call it between operations, when they hold no page.
  void AliviarCache();

  const Cabecalho& cabecalho() const { return cab_; }
  const std::string& caminho() const { return caminho_; }

  // The write group: pages given to Escrever and NovaPagina between
  // IniciarGrupo and ConfirmarGrupo reach the file together, through the
  // journal. DescartarGrupo forgets them (nothing was written).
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
  // Set when a journal of another file sits where ours would go.
  bool DiarioAlheio() const { return diarioAlheio_; }

  std::string CaminhoDiario() const { return caminho_ + "-diario"; }

 private:
  const uint8_t* Ler(uint32_t pagina, uint32_t antecipar);
  void LerDoDisco(uint32_t pagina, uint32_t quantas);
  void RecuperarDiario();
  void Gravar(uint32_t pagina, const uint8_t* decodificada);
  void GuardarAntes(uint32_t pagina);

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
  std::unordered_map<uint32_t, std::unique_ptr<uint8_t[]>> cache_;
  std::set<uint32_t> sujas_;
  bool emGrupo_ = false;
  uint32_t paginasAntes_ = 0;
};

// A write lock on every byte of `fd`'s file (start and length of `fl` set
// by the caller); false when someone else holds a lock on some of them.
bool TravarTudo(int fd, struct flock* fl);
// True when someone else holds a lock on some byte of `fd`'s file.
bool TravaDeOutro(int fd);

// Called before each system call that writes the database file or its
// journal (tests use it to stop a process there).
void DefinirGanchoEscrita(std::function<void()> gancho);

}  // namespace jet
