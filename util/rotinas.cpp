// Routines of the module Rotinas; see rotinas.h.
#include "util/rotinas.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <iterator>
#include <vector>

#include "platform/erro.h"
#include "platform/plataforma.h"
#include "platform/texto.h"

namespace rotinas {
namespace {

// The bars registered, oldest first; the last one moves.
std::vector<BarraProgresso*>& Barras() {
  static std::vector<BarraProgresso*> barras;
  return barras;
}

BarraProgresso* Barra() { return Barras().empty() ? nullptr : Barras().back(); }

// Yields once; a failure inside the event handling is not the caller's.
void Ceder() {
  try {
    plataforma::Atual().DoEvents();
  } catch (const std::exception&) {
  }
}

bool TemCuringa(const std::string& caminho) {
  return caminho.find_first_of("*?") != std::string::npos;
}

[[noreturn]] void FalhaDeArquivo(int erro, const std::string& origem, const std::string& caminho) {
  switch (erro) {
    case ENOENT:
    case ENOTDIR:
      plataforma::LevantarErroPadrao(plataforma::kCaminhoNaoEncontrado, origem, caminho);
    case EACCES:
    case EPERM:
    case EROFS:
      plataforma::LevantarErroPadrao(plataforma::kPermissaoNegada, origem, caminho);
    case EEXIST:
    case ENOTEMPTY:
      plataforma::LevantarErroPadrao(plataforma::kArquivoJaExiste, origem, caminho);
    default:
      plataforma::LevantarErroPadrao(plataforma::kErroAcessoCaminho, origem, caminho);
  }
}

}  // namespace

void DefinirBarraProgresso(BarraProgresso* barra) {
  Barras().clear();
  if (barra) Barras().push_back(barra);
}

BarraProgressoAtiva::BarraProgressoAtiva(BarraProgresso* barra) : barra_(barra) {
  if (barra_) Barras().push_back(barra_);
}

BarraProgressoAtiva::~BarraProgressoAtiva() {
  std::vector<BarraProgresso*>& barras = Barras();
  for (auto i = barras.rbegin(); i != barras.rend(); ++i)
    if (*i == barra_) {
      barras.erase(std::next(i).base());
      break;
    }
}

}  // namespace rotinas

int16_t ExisteArquivo(const std::string& vArquivo) {
  rotinas::Ceder();
  if (vArquivo.empty() || rotinas::TemCuringa(vArquivo)) return 0;
  const int fd = ::open(vArquivo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat info {};
  const bool legivel = ::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
  ::close(fd);
  return legivel ? -1 : 0;
}

int16_t ExisteDiretorio(std::string vDiretorio) {
  if (vDiretorio.empty() || rotinas::TemCuringa(vDiretorio)) return 0;
  struct stat info {};
  if (::stat(vDiretorio.c_str(), &info) != 0) return 0;
  return S_ISDIR(info.st_mode) ? -1 : 0;
}

void CriarDiretorio(const std::string& vDiretorio) {
  if (ExisteDiretorio(vDiretorio)) return;
  if (vDiretorio.empty())
    plataforma::LevantarErroPadrao(plataforma::kCaminhoNaoEncontrado, "MkDir");
  if (::mkdir(vDiretorio.c_str(), 0777) != 0) {
    // A file of that name is an access error, as the classic MkDir has it.
    if (errno == EEXIST)
      plataforma::LevantarErroPadrao(plataforma::kErroAcessoCaminho, "MkDir", vDiretorio);
    rotinas::FalhaDeArquivo(errno, "MkDir", vDiretorio);
  }
}

void ExcluirArquivo(const std::string& vArquivo) {
  plataforma::Plataforma& p = plataforma::Atual();
  const double inicio = p.Monotonico();
  while (ExisteArquivo(vArquivo) && p.Monotonico() - inicio < 10) {
    rotinas::Ceder();
    ::unlink(vArquivo.c_str());
  }
}

void RenomearArquivo(const std::string& vArquivoOrigem, const std::string& vArquivoDestino) {
  if (!ExisteArquivo(vArquivoOrigem)) return;
  ExcluirArquivo(vArquivoDestino);
  // A target that is still there (one that could not be read, or deleted) is
  // never replaced: the rename then fails with 58, as the classic Name does.
  if (::renameat2(AT_FDCWD, vArquivoOrigem.c_str(), AT_FDCWD, vArquivoDestino.c_str(),
                  RENAME_NOREPLACE) == 0)
    return;
  int erro = errno;
  if (erro == EINVAL || erro == ENOSYS) {
    struct stat info {};
    if (::lstat(vArquivoDestino.c_str(), &info) == 0) {
      erro = EEXIST;
    } else if (::rename(vArquivoOrigem.c_str(), vArquivoDestino.c_str()) == 0) {
      return;
    } else {
      erro = errno;
    }
  }
  if (erro == ENOENT) {
    struct stat info {};
    if (::stat(vArquivoOrigem.c_str(), &info) != 0)
      plataforma::LevantarErroPadrao(plataforma::kArquivoNaoEncontrado, "Name", vArquivoOrigem);
  }
  rotinas::FalhaDeArquivo(erro, "Name", erro == EEXIST ? vArquivoDestino : vArquivoOrigem);
}

void CopiarArquivo(const std::string& vArquivoOrigem, const std::string& vArquivoDestino,
                   int16_t vExcluirOrigem) {
  if (!ExisteArquivo(vArquivoOrigem)) return;
  // The platform copy replaces the target by renaming a finished copy over
  // it, so the target is not deleted beforehand: a copy that fails leaves it
  // as it was.
  plataforma::Atual().CopiarArquivo(vArquivoOrigem, vArquivoDestino);
  if (vExcluirOrigem) ExcluirArquivo(vArquivoOrigem);
}

std::string SomenteNumeros(const std::string& vTexto) {
  if (texto::Aparar(vTexto).empty()) return "";
  if (texto::Tamanho(vTexto) > 32767) plataforma::LevantarErroPadrao(plataforma::kEstouro);
  std::string digitos;
  for (const char c : vTexto) {
    if (c >= '0' && c <= '9') digitos += c;
  }
  return digitos;
}

void AvancarProgresso() {
  rotinas::Ceder();
  rotinas::BarraProgresso* barra = rotinas::Barra();
  if (!barra) return;
  try {
    barra->DefinirValor(barra->Valor() + 1);
  } catch (const std::exception&) {
  }
}

void DarFoco(rotinas::Controle& vControle) {
  const bool habilitado = vControle.Enabled();
  const bool visivel = vControle.Visible();
  if (habilitado && visivel) vControle.SetFocus();
}
