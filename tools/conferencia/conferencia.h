// What is left after a run of converte-lote that was cut short (killed, or a
// power cut simulated), checked the same way by the kill series
// (tools/serie-mortes) and the power-cut series (tools/corte-energia):
//
//   1. the database opens through the engine and passes SQLite's integrity
//      check;
//   2. the products changed are exactly those of the first k marked pairs for
//      some k (each pair's UPDATE wholly done or not at all), none when the
//      previous values were not yet written, each with the run's values;
//   3. the next run completes (no lock, journal or temporary file of the
//      interrupted one stands in its way) and leaves no temporary copy;
//   4. converte-lote --desfazer with the interrupted run's previous-values
//      file (or, when it had none, the next run's) restores every product it
//      names, and every product is then as it was before the run.
#pragma once

#include <sys/types.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace conferencia {

inline constexpr const char* kAnteriores = "Estoque de ST - valores anteriores.csv";

struct ProdutoLido {
  std::string ncm, cest;
  std::vector<std::string> valores;  // the run's fields as text, "<null>" for null
};
using Estado = std::map<std::string, ProdutoLido>;  // by Codigo

// A check that did not hold, and why.
struct Falha {
  std::string motivo;
};

// CONVERTE_SENHA, or a new random password for the series.
std::string Senha();
// The folder of the running program (where converte-lote is built too).
std::string PastaDoPrograma();

// The command line both series share; `quantos` is the number of kills or
// states, `produtos` the size of the sample database.
struct Opcoes {
  int quantos = 0;
  int produtos = 0;
  unsigned semente = std::random_device()();
  std::string pasta;
  std::string jet;  // an Access file to copy instead of the sample
  bool manter = false;
};
// Reads the command line of the series `nome` into `o` (which holds the
// defaults), the count under "--" + `opcaoQuantos`. Returns -1 to go on, or
// the status to exit with: 0 after printing `ajuda` for --help, 2 after
// saying what was wrong.
int LerOpcoes(int argc, char** argv, const std::string& nome, const std::string& opcaoQuantos,
              const char* ajuda, Opcoes* o);
// A new folder "nome-XXXXXX" under the temporary folder into `pasta`, when it
// is empty (`*temporaria` then set); the folder is made either way. Returns
// false, having said so, when the temporary folder could not be made.
bool CriarPasta(const std::string& nome, std::string* pasta, bool* temporaria);
// The lines that open a series' output: its folder, seed and database.
void MostrarInicio(const Opcoes& o);
// The database every kill or state starts from at `base`: the sample of
// `o.produtos` products, or a writable copy of `o.jet`. Raises Falha.
void CriarModelo(const std::string& base, const std::string& senha, const Opcoes& o);

struct Processo {
  pid_t pid = -1;
};

// `programa` (converte-lote) with "--pasta pasta" and `args`, its output to
// the file `saida`, the password in its environment and a settings folder of
// its own in `pasta`; `extra` added to its environment.
Processo Iniciar(const std::string& programa, const std::vector<std::string>& args,
                 const std::string& pasta, const std::string& senha, const std::string& saida,
                 const std::vector<std::string>& extra = {});
// The exit status, or -1 when it was killed.
int Esperar(const Processo& p);
int Rodar(const std::string& programa, const std::vector<std::string>& args,
          const std::string& pasta, const std::string& senha, const std::string& saida);

std::string LerArquivo(const std::string& caminho);
// Whether a file of `pasta` has `parte` in its name and ends with `fim`.
bool TemNome(const std::string& pasta, const std::string& parte, const std::string& fim = "");

// Opens the database through the engine, runs the full integrity check and
// reads every product. Raises on any failure.
Estado LerEstado(const std::string& banco, const std::string& senha);

// LerEstado, its failure raised as Falha (check 1 above).
Estado LerEstadoAberto(const std::string& banco, const std::string& senha);
// Every product of `original` as it was, after an undo. Raises Falha.
void ConferirRestaurado(const std::string& banco, const std::string& senha, const Estado& original);

struct Par {
  std::string prefixo, cest;
};
// The marked items that converte-lote lists ("  8517 - 2111000").
std::vector<Par> ParesMarcados(const std::string& saida);

// Check 2 above.
void ConferirPares(const Estado& antes, const Estado& depois, const std::vector<Par>& pares,
                   bool comAnteriores);

// An Access (Jet 4) file, once the engine has opened it (which rolls a
// leftover journal back), read to the end by the format's two independent
// readers: mdb-export (mdbtools) and mdb-reader (run by node, from
// CONVERTE_NODE_MODULES or the source root's build-node/node_modules; left
// out, saying so once on standard error, when it is not installed). Each
// must give as many rows of TABELA_PRO and TABELA_CONFIG as the engine does.
// Raises Falha.
void ConferirLeitoresJet(const std::string& banco, const std::string& senha);

// Checks 1 to 4 on the folder `caso` (its Brisvel.mdb and what is beside
// it), against the products before the run. Raises Falha.
void ConferirDepoisDaInterrupcao(const std::string& programa, const std::string& caso,
                                 const std::string& senha, const Estado& original,
                                 const std::vector<Par>& pares);

}  // namespace conferencia
