// The password settings; see configuracao.h.
#include "data/configuracao.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "platform/erro.h"
#include "platform/plataforma.h"
#include "platform/segredo.h"
#include "platform/texto.h"

namespace configuracao {

namespace {

struct Chave {
  const char* ambiente;
  const char* arquivo;
};
constexpr Chave kAtual{"CONVERTE_SENHA", "senha"};
constexpr Chave kManterCopias{"CONVERTE_MANTER_COPIAS", "manter_copias"};
constexpr int kManterCopiasPadrao = 5;
constexpr Chave kAntigas[] = {{"CONVERTE_SENHA_ANTIGA_1", "senha_antiga_1"},
                              {"CONVERTE_SENHA_ANTIGA_2", "senha_antiga_2"}};

[[noreturn]] void Falhar(int32_t numero, const std::string& texto) {
  plataforma::Levantar(numero, texto, "configuracao");
}

std::string PastaConfiguracao() {
  std::string base = plataforma::Atual().Ambiente("XDG_CONFIG_HOME");
  if (base.empty()) base = plataforma::Atual().Ambiente("HOME") + "/.config";
  return base;
}

// Closes a descriptor on every way out.
struct Descritor {
  int fd = -1;
  ~Descritor() {
    if (fd >= 0) ::close(fd);
  }
};

// The settings of the file; an absent file has none.
// `linhas` receives the line number of each key's setting (the last one).
std::map<std::string, std::string> LerArquivo(std::map<std::string, int>& linhas) {
  const std::string caminho = ArquivoSenhas();
  Descritor d;
  d.fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (d.fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {};
    Falhar(plataforma::kPermissaoNegada,
           "Não foi possível ler o arquivo de senhas " + caminho + ".");
  }
  struct stat st {};
  if (::fstat(d.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    Falhar(plataforma::kErroAcessoCaminho,
           "O arquivo de senhas " + caminho + " não é um arquivo comum.");
  }
  if (st.st_uid != ::geteuid()) {
    Falhar(plataforma::kPermissaoNegada,
           "O arquivo de senhas " + caminho + " não pertence ao usuário atual; ele foi recusado.");
  }
  if ((st.st_mode & 077) != 0) {
    Falhar(plataforma::kPermissaoNegada,
           "O arquivo de senhas " + caminho +
               " pode ser acessado por outros usuários; ele foi recusado. Restrinja-o ao dono "
               "(chmod 600).");
  }
  // Every text that held a password is wiped when done with (platform/segredo.h).
  std::string conteudo;
  plataforma::ApagarAoSair apagarConteudo(conteudo);
  char bloco[4096];
  struct ApagarBloco {
    char* b;
    size_t n;
    ~ApagarBloco() { sodium_memzero(b, n); }
  } apagarBloco{bloco, sizeof bloco};
  conteudo.reserve(static_cast<size_t>(st.st_size) + 1);
  for (;;) {
    ssize_t n = ::read(d.fd, bloco, sizeof bloco);
    if (n < 0) {
      if (errno == EINTR) continue;
      Falhar(plataforma::kErroEntradaSaida,
             "Não foi possível ler o arquivo de senhas " + caminho + ".");
    }
    if (n == 0) break;
    conteudo.append(bloco, static_cast<size_t>(n));
  }

  std::map<std::string, std::string> valores;
  size_t inicio = 0;
  int numeroLinha = 0;
  while (inicio < conteudo.size()) {
    size_t fim = conteudo.find('\n', inicio);
    if (fim == std::string::npos) fim = conteudo.size();
    std::string linha = conteudo.substr(inicio, fim - inicio);
    plataforma::ApagarAoSair apagarLinha(linha);
    inicio = fim + 1;
    ++numeroLinha;
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    std::string aparada = texto::Aparar(linha);
    plataforma::ApagarAoSair apagarAparada(aparada);
    if (aparada.empty() || aparada[0] == '#') continue;
    const size_t igual = linha.find('=');
    if (igual == std::string::npos) {
      Falhar(plataforma::kErroAcessoCaminho, "O arquivo de senhas " + caminho +
                                                 " tem uma linha sem \"=\" (linha " +
                                                 std::to_string(numeroLinha) + ").");
    }
    const std::string chave = texto::Aparar(linha.substr(0, igual));
    valores[chave] = linha.substr(igual + 1);
    linhas[chave] = numeroLinha;
  }
  return valores;
}

// Reads the settings file at most once per call of the public functions.
class Leitor {
 public:
  ~Leitor() {
    if (arquivo_)
      for (auto& [chave, valor] : *arquivo_) plataforma::Apagar(valor);
  }
  std::string Valor(const Chave& chave) {
    std::string v = plataforma::Atual().Ambiente(chave.ambiente);
    if (!v.empty()) return v;
    if (!arquivo_) arquivo_ = LerArquivo(linhas_);
    auto it = arquivo_->find(chave.arquivo);
    return it == arquivo_->end() ? std::string() : it->second;
  }

  // Where the value of `chave` that Valor gave comes from, for a message
  // that shows a value it cannot use: its environment variable, or the line
  // of the settings file.
  std::string Origem(const Chave& chave) {
    if (!plataforma::Atual().Ambiente(chave.ambiente).empty()) return chave.ambiente;
    const auto it = linhas_.find(chave.arquivo);
    if (it == linhas_.end()) return "o arquivo " + ArquivoSenhas();
    return "linha " + std::to_string(it->second) + " do arquivo " + ArquivoSenhas();
  }

 private:
  std::optional<std::map<std::string, std::string>> arquivo_;
  std::map<std::string, int> linhas_;
};

void CriarPasta(const std::string& pasta) {
  if (::mkdir(pasta.c_str(), 0700) != 0 && errno != EEXIST) {
    Falhar(plataforma::kCaminhoNaoEncontrado, "Não foi possível criar a pasta " + pasta + ".");
  }
}

}  // namespace

std::string ArquivoSenhas() { return PastaConfiguracao() + "/converte/senhas.conf"; }

std::string SenhaAtual() {
  Leitor leitor;
  std::string senha = leitor.Valor(kAtual);
  if (senha.empty()) {
    Falhar(plataforma::kChamadaInvalida,
           "A senha da base de dados não está configurada: defina CONVERTE_SENHA ou a linha "
           "\"senha=\" do arquivo " +
               ArquivoSenhas() + ".");
  }
  return senha;
}

int ManterCopias() {
  Leitor leitor;
  const std::string valor = texto::Aparar(leitor.Valor(kManterCopias));
  if (valor.empty()) return kManterCopiasPadrao;
  int n = 0;
  for (const char c : valor) {
    if (c < '0' || c > '9' || n > 100000) {
      n = -1;
      break;
    }
    n = n * 10 + (c - '0');
  }
  if (n < 0 || n > 100000) {
    Falhar(plataforma::kChamadaInvalida, "O valor \"" + valor + "\" de manter_copias (" +
                                             leitor.Origem(kManterCopias) +
                                             ") não é um número inteiro de 0 a 100000.");
  }
  return n;
}

bool SenhaConfigurada() {
  Leitor leitor;
  std::string senha = leitor.Valor(kAtual);
  plataforma::ApagarAoSair apagar(senha);
  return !senha.empty();
}

std::vector<std::string> SenhasAntigas() {
  Leitor leitor;
  std::vector<std::string> senhas;
  for (const Chave& chave : kAntigas) {
    std::string senha = leitor.Valor(chave);
    plataforma::ApagarAoSair apagar(senha);
    if (!senha.empty()) senhas.push_back(";pwd=" + senha);
  }
  return senhas;
}

void GravarSenhas(const std::string& senhaAtual, const std::string& senhaAntiga1,
                  const std::string& senhaAntiga2) {
  const std::string* senhas[] = {&senhaAtual, &senhaAntiga1, &senhaAntiga2};
  if (senhaAtual.empty()) {
    Falhar(plataforma::kChamadaInvalida, "A senha atual da base de dados não pode ser vazia.");
  }
  for (const std::string* s : senhas) {
    if (s->find_first_of("\r\n") != std::string::npos) {
      Falhar(plataforma::kChamadaInvalida, "Uma senha não pode conter quebras de linha.");
    }
  }

  const std::string base = PastaConfiguracao();
  const std::string pasta = base + "/converte";
  CriarPasta(base);
  CriarPasta(pasta);

  std::string conteudo =
      "# Senhas da base de dados do Converte. Mantenha este arquivo restrito ao dono (0600).\n"
      "senha=" +
      senhaAtual + "\n";
  plataforma::ApagarAoSair apagarConteudo(conteudo);
  for (const auto& [chave, senha] :
       {std::pair{"senha_antiga_1=", &senhaAntiga1}, std::pair{"senha_antiga_2=", &senhaAntiga2}}) {
    if (senha->empty()) continue;
    conteudo += chave;
    conteudo += *senha;
    conteudo += '\n';
  }

  const std::string destino = ArquivoSenhas();
  std::string modelo = destino + ".XXXXXX";
  Descritor d;
  d.fd = ::mkstemp(modelo.data());
  if (d.fd < 0) {
    Falhar(plataforma::kPermissaoNegada,
           "Não foi possível gravar o arquivo de senhas " + destino + ".");
  }
  bool gravou = ::fchmod(d.fd, 0600) == 0;
  size_t escrito = 0;
  while (gravou && escrito < conteudo.size()) {
    ssize_t n = ::write(d.fd, conteudo.data() + escrito, conteudo.size() - escrito);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      gravou = false;
      break;
    }
    escrito += static_cast<size_t>(n);
  }
  gravou = gravou && ::fsync(d.fd) == 0;
  gravou = ::close(d.fd) == 0 && gravou;
  d.fd = -1;
  if (!gravou || ::rename(modelo.c_str(), destino.c_str()) != 0) {
    ::unlink(modelo.c_str());
    Falhar(plataforma::kPermissaoNegada,
           "Não foi possível gravar o arquivo de senhas " + destino + ".");
  }
}

}  // namespace configuracao
