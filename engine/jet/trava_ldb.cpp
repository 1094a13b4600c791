// The .ldb beside a Jet file; see trava_ldb.h.
#include "engine/jet/trava_ldb.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <vector>

namespace jet {

namespace {

constexpr size_t kEntrada = 64;
constexpr size_t kNome = 32;

std::string Maiusculas(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A file that is absent or can't be opened gives the same empty list as one without names. At most
// 255 entries are read.
std::vector<std::string> Maquinas(const std::string& ldb) {
  std::vector<std::string> r;
  const int fd = open(ldb.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return r;
  std::vector<char> b(255 * kEntrada);
  const ssize_t n = pread(fd, b.data(), b.size(), 0);
  close(fd);
  // A cut last entry still counts if its 32 name bytes were read: with n = 96, the entries at 0
  // and 64 are both taken. A failed read (-1) skips the loop.
  for (ssize_t at = 0; n > 0 && at + ssize_t(kNome) <= n; at += kEntrada) {
    std::string m;
    for (size_t k = 0; k < kNome && b[at + k] != 0; ++k) m += b[at + k];
    while (!m.empty() && m.back() == ' ') m.pop_back();
    if (!m.empty()) r.push_back(m);
  }
  return r;
}

// Linux file names usually distinguish case, so both spellings are looked up: "dados.mdb" gives
// "dados.ldb", then "dados.LDB". Caminho's result ends in a four-character extension, so size() -
// 4 can't wrap.
std::vector<std::string> Candidatos(const std::string& banco) {
  const std::string a = TravaLdb::Caminho(banco);
  std::vector<std::string> r{a};
  const size_t barra = a.rfind('/') == std::string::npos ? 0 : a.rfind('/') + 1;
  std::string b = a.substr(0, a.size() - 4);
  b += a.compare(a.size() - 4, 4, ".ldb") == 0 ? ".LDB" : ".ldb";
  if (b != a) r.push_back(b);
  (void)barra;
  return r;
}

}  // namespace

std::string TravaLdb::Caminho(const std::string& banco) {
  const size_t ponto = banco.rfind('.');
  // A dot before the last slash belongs to a folder: "/a.b/dados" becomes "/a.b/dados.ldb".
  const size_t barra = banco.rfind('/');
  if (ponto == std::string::npos || (barra != std::string::npos && ponto < barra))
    return banco + ".ldb";
  const std::string ext = banco.substr(ponto + 1);
  const bool maiusculas = !ext.empty() && std::isupper(static_cast<unsigned char>(ext[0]));
  return banco.substr(0, ponto) + (maiusculas ? ".LDB" : ".ldb");
}

std::string TravaLdb::EstaMaquina() {
  char b[256] = {};
  if (gethostname(b, sizeof b - 1) != 0) return "LINUX";
  std::string s = b;
  const size_t ponto = s.find('.');
  if (ponto != std::string::npos) s.resize(ponto);
  s = Maiusculas(s);
  // 31 characters at most, so that a NUL still ends the name within its 32 bytes.
  if (s.size() > kNome - 1) s.resize(kNome - 1);
  return s.empty() ? "LINUX" : s;
}

bool TravaLdb::OutroUsuario(const std::string& banco, std::string* maquina) {
  const std::string eu = EstaMaquina();
  for (const std::string& ldb : Candidatos(banco))
    for (const std::string& m : Maquinas(ldb))
      if (Maiusculas(m) != eu) {
        if (maquina) *maquina = m;
        return true;
      }
  return false;
}

// Failure isn't reported to the caller: nosso_ is set from the write of the whole entry, and
// Liberar goes by it alone.
void TravaLdb::Registrar(const std::string& banco) {
  caminho_ = Caminho(banco);
  struct stat st;
  mode_t modo = 0644;
  // The .ldb takes the database's read and write bits, less the umask: 0750 gives 0640.
  if (stat(banco.c_str(), &st) == 0) modo = st.st_mode & 0666;
  std::vector<char> e(kEntrada, 0);
  const std::string eu = EstaMaquina();
  std::copy(eu.begin(), eu.end(), e.begin());
  const std::string usuario = "Admin";
  std::copy(usuario.begin(), usuario.end(), e.begin() + kNome);
  // O_EXCL makes an existing file fail here, so its names are checked before anything is
  // overwritten.
  int fd = open(caminho_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, modo);
  if (fd < 0) {
    // One left by a process of ours that was stopped: taken over.
    const std::vector<std::string> m = Maquinas(caminho_);
    for (const std::string& x : m)
      if (Maiusculas(x) != eu) return;
    fd = open(caminho_.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    // The write below covers only 64 bytes; without this, older entries after the first would
    // remain.
    if (ftruncate(fd, 0) != 0) {
      close(fd);
      return;
    }
  }
  const bool ok = pwrite(fd, e.data(), e.size(), 0) == ssize_t(e.size());
  close(fd);
  nosso_ = ok;
}

void TravaLdb::Liberar() {
  if (nosso_) unlink(caminho_.c_str());
  nosso_ = false;
}

}  // namespace jet
