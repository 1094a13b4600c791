// Small helpers shared by the test programs: files read and written whole,
// the error number a call fails with, and the built programs run as a user
// would run them.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace teste {

// The whole content of the file `caminho`, bytes as they are; "" when it
// cannot be read.
std::string Ler(const std::string& caminho);

// Writes `conteudo` as the whole content of `caminho`, bytes as they are.
void Escrever(const std::string& caminho, const std::string& conteudo);

// The number of the plataforma::Erro that `f` throws; 0 when it throws none.
// Any other exception passes through.
int NumeroDoErro(const std::function<void()>& f);

// The path of the built program `nome`: in $CONVERTE_BIN_DIR when it is set
// and not empty, else in this build's folder of programs.
std::string Programa(const std::string& nome);

struct Execucao {
  int codigo = -1;  // the exit status; -1 when the program did not exit normally
  std::string saida, erros;
};

// Runs the program at `programa` with `args` (no shell between), its standard
// input the content of `entrada`, or /dev/null when `entrada` is null. Its
// standard output and error go through files made in `pasta`. In the
// program's environment the variables `remover` are unset, then `ambiente`
// are set.
Execucao Rodar(const std::string& programa, const std::vector<std::string>& args,
               const std::string& pasta, const std::string* entrada,
               const std::vector<std::string>& remover,
               const std::vector<std::pair<std::string, std::string>>& ambiente);

// Runs the shell command `comando` and returns its exit status and standard
// output (in `saida`); redirect standard error in `comando` to see it too.
Execucao RodarComando(const std::string& comando);

// A TCP port of 127.0.0.1 where nothing listens (taken free, then closed).
int PortaFechada();

// A throwaway self-signed certificate for host `nome` (its CN and
// subjectAltName) and its key, made by the openssl program in `pasta`:
// the paths of the two PEM files.
struct Certificado {
  std::string certificado, chave;
};
Certificado CertificadoDeTeste(const std::string& pasta, const std::string& nome);

}  // namespace teste
