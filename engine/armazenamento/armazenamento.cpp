// The registry of the kinds of storage of engine/armazenamento/armazenamento.h.
#include "engine/armazenamento/armazenamento.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

#include "engine/erros_motor.h"

namespace dao::local {

namespace {

struct Cadastro {
  std::mutex trava;
  // Kept for the life of the process: TipoDoArquivo hands out pointers.
  std::vector<std::unique_ptr<TipoArmazenamento>> tipos;
};

Cadastro& OCadastro() {
  static Cadastro c;
  return c;
}

std::vector<uint8_t> Cabecalho(const std::string& caminho) {
  std::vector<uint8_t> h;
  int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return h;
  h.resize(kBytesDeCabecalho);
  size_t lidos = 0;
  while (lidos < h.size()) {
    ssize_t n = ::read(fd, h.data() + lidos, h.size() - lidos);
    if (n <= 0) break;
    lidos += static_cast<size_t>(n);
  }
  ::close(fd);
  h.resize(lidos);
  return h;
}

}  // namespace

void RegistrarArmazenamento(TipoArmazenamento tipo) {
  Cadastro& c = OCadastro();
  std::lock_guard<std::mutex> g(c.trava);
  for (auto& t : c.tipos)
    if (t->nome == tipo.nome) {
      *t = std::move(tipo);
      return;
    }
  c.tipos.push_back(std::make_unique<TipoArmazenamento>(std::move(tipo)));
}

const TipoArmazenamento* TipoDoArquivo(const std::string& caminho) {
  Cadastro& c = OCadastro();
  std::lock_guard<std::mutex> g(c.trava);
  if (c.tipos.empty()) return nullptr;
  const std::vector<uint8_t> cabecalho = Cabecalho(caminho);
  if (cabecalho.empty()) return nullptr;
  for (const auto& t : c.tipos)
    if (t->reconhece && t->reconhece(cabecalho)) return t.get();
  return nullptr;
}

void Armazenamento::VerificarIndices(const std::vector<std::string>&) {
  VerificarIntegridade(true);
}

std::vector<uint8_t> Armazenamento::Selar(const std::string&) {
  LevantarErroMotor(kErroOperacaoInvalida);
}

}  // namespace dao::local
