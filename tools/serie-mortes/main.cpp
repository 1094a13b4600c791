// serie-mortes: the whole job of converte-lote killed with SIGKILL at moments
// spread over its phases, and what each kill leaves checked.
//
// A sample database is made once. For each kill, a fresh folder gets a copy of
// it and converte-lote --todos --sim runs there; it is killed after a delay
// chosen in one of four phases measured on a run left to finish (opening and
// survey, previous values, copy of the database, updates and export). Then:
//
//   1. the database opens through the engine and passes SQLite's integrity
//      check;
//   2. the products changed are exactly those of the first k marked pairs for
//      some k (each pair's UPDATE wholly done or not at all), none when the
//      previous values were not yet written, each with the run's values;
//   3. the next run completes (no lock, journal or temporary file of the
//      killed one stands in its way) and leaves no temporary copy;
//   4. converte-lote --desfazer with the killed run's previous-values file (or,
//      when it had none, the next run's) restores every product it names, and
//      every product is then as it was before the kill.
//
// (The checks are those of tools/conferencia/conferencia.h.) Prints one line
// per kill and the tally; exits 0 when every kill recovered.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/execucao.h"
#include "engine/dao.h"
#include "platform/erro.h"
#include "platform/regional.h"
#include "platform/texto.h"
#include "tools/base_demo/base_demo.h"
#include "tools/conferencia/conferencia.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

constexpr const char* kAjuda =
    "Uso: serie-mortes [--mortes N] [--produtos P] [--semente S] [--pasta PASTA] [--manter]\n"
    "\n"
    "Roda o trabalho inteiro do converte-lote (--todos --sim) numa cópia de uma base\n"
    "de exemplo de P produtos (5000 por padrão) e o mata com SIGKILL N vezes (20 por\n"
    "padrão), em momentos espalhados pelo levantamento, pelos valores anteriores,\n"
    "pela cópia do banco e pelas atualizações. Depois de cada morte confere que o\n"
    "banco abre e passa na verificação de integridade do SQLite, que cada par foi\n"
    "atualizado por inteiro ou não foi tocado, que a rodada seguinte termina, e que\n"
    "--desfazer devolve todos os produtos ao que eram. Mostra uma linha por morte e\n"
    "o placar; sai com 0 quando todas se recuperaram.\n"
    "\n"
    "  --pasta PASTA  trabalha em PASTA (por padrão, uma pasta temporária nova)\n"
    "  --manter       não apaga as pastas das mortes ao terminar\n"
    "\n"
    "A senha da base de exemplo é CONVERTE_SENHA, ou uma sorteada para a série.\n";

using namespace conferencia;

struct Fases {
  double anteriores = 0, copia = 0, atualizacao = 0, fim = 0;  // seconds from the start
};

// Runs the job once to the end in `pasta`, watching when each file appears.
Fases Medir(const std::string& programa, const std::string& pasta, const std::string& senha,
            std::string* saida) {
  Fases f;
  const auto inicio = Relogio::now();
  const auto agora = [&] { return std::chrono::duration<double>(Relogio::now() - inicio).count(); };
  const Processo p =
      Iniciar(programa, {"--todos", "--sim"}, pasta, senha, pasta + "/saida-medida.txt");
  if (p.pid < 0) throw Falha{"converte-lote não pôde ser iniciado: " + programa};
  int status = 0;
  while (waitpid(p.pid, &status, WNOHANG) == 0) {
    if (!f.anteriores && TemNome(pasta, kAnteriores)) f.anteriores = agora();
    if (!f.copia && TemNome(pasta, ".copia-")) f.copia = agora();
    if (!f.atualizacao && TemNome(pasta, "Estoque de ST.csv")) f.atualizacao = agora();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  f.fim = agora();
  *saida = LerArquivo(pasta + "/saida-medida.txt");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw Falha{"a rodada de medida não terminou:\n" + *saida};
  // A phase too quick to be seen gets the moment of the next one.
  if (!f.atualizacao) f.atualizacao = f.fim;
  if (!f.copia) f.copia = f.atualizacao;
  if (!f.anteriores) f.anteriores = f.copia;
  return f;
}

const char* kNomesFases[] = {"levantamento", "valores anteriores", "cópia", "atualizações"};

}  // namespace

int main(int argc, char** argv) {
  int mortes = 20;
  int produtos = 5000;
  unsigned semente = std::random_device()();
  std::string pasta;
  bool manter = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto valor = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "serie-mortes: falta o valor de " << a << "\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::cout << kAjuda;
      return 0;
    } else if (a == "--mortes") {
      mortes = std::atoi(valor().c_str());
    } else if (a == "--produtos") {
      produtos = std::atoi(valor().c_str());
    } else if (a == "--semente") {
      semente = static_cast<unsigned>(std::strtoul(valor().c_str(), nullptr, 10));
    } else if (a == "--pasta") {
      pasta = valor();
    } else if (a == "--manter") {
      manter = true;
    } else {
      std::cerr << "serie-mortes: opção desconhecida: " << a << "\nUse --help.\n";
      return 2;
    }
  }
  if (mortes < 1 || produtos < 1) {
    std::cerr << "serie-mortes: --mortes e --produtos precisam ser maiores que zero\n";
    return 2;
  }

  const std::string programa = PastaDoPrograma() + "/converte-lote";
  const std::string senha = Senha();
  bool temporaria = false;
  if (pasta.empty()) {
    std::string modelo = (fs::temp_directory_path() / "serie-mortes-XXXXXX").string();
    if (!mkdtemp(modelo.data())) {
      std::cerr << "serie-mortes: não foi possível criar a pasta temporária\n";
      return 1;
    }
    pasta = modelo;
    temporaria = true;
  }
  fs::create_directories(pasta);
  std::cout << "Pasta: " << pasta << "\nSemente: " << semente << "\nProdutos: " << produtos << "\n"
            << std::flush;

  std::mt19937 sorteio(semente);
  const std::string base = pasta + "/modelo.mdb";
  std::map<std::string, int> porFase;
  std::vector<std::string> falhas;
  int recuperadas = 0;
  int antesDoFim = 0;  // runs that ended before their kill came
  int tentadas = 0;
  try {
    fs::remove(base);
    demo::CriarBase(base, senha, demo::ProdutosDemo(produtos));
    const Estado original = LerEstado(base, senha);

    const std::string pastaMedida = pasta + "/medida";
    fs::remove_all(pastaMedida);
    fs::create_directories(pastaMedida);
    fs::copy_file(base, pastaMedida + "/Brisvel.mdb");
    std::string saidaMedida;
    const Fases fases = Medir(programa, pastaMedida, senha, &saidaMedida);
    const std::vector<Par> pares = ParesMarcados(saidaMedida);
    std::cout << "Rodada inteira: " << fases.fim << " s (valores anteriores em " << fases.anteriores
              << " s, cópia em " << fases.copia << " s, atualizações em " << fases.atualizacao
              << " s); " << pares.size() << " pares marcados\n"
              << std::flush;
    const double limites[] = {0, fases.anteriores, fases.copia, fases.atualizacao, fases.fim};

    for (int n = 0; n < mortes; ++n) {
      const std::string caso = pasta + "/morte-" + std::to_string(n + 1);
      fs::remove_all(caso);
      fs::create_directories(caso);
      fs::copy_file(base, caso + "/Brisvel.mdb");
      const int fase = n % 4;
      // A phase of no length gets a moment at its start; the first phase
      // starts a little after the process does.
      const double de = std::max(limites[fase], fase == 0 ? 0.005 : 0.0);
      const double ate = std::max(limites[fase + 1], de);
      const double atraso = std::uniform_real_distribution<double>(de, ate)(sorteio);

      ++tentadas;
      std::string linha = "morte " + std::to_string(n + 1) + " em " + std::to_string(atraso) +
                          " s (" + kNomesFases[fase] + "): ";
      try {
        const auto inicio = Relogio::now();
        const Processo p =
            Iniciar(programa, {"--todos", "--sim"}, caso, senha, caso + "/saida-morta.txt");
        if (p.pid < 0) throw Falha{"converte-lote não pôde ser iniciado"};
        std::this_thread::sleep_until(inicio + std::chrono::duration<double>(atraso));
        kill(p.pid, SIGKILL);
        const bool morreu = Esperar(p) < 0;

        const bool comAnteriores = fs::exists(caso + "/" + kAnteriores);
        // A killed writer of the previous values leaves its temporary file.
        const char* visto =
            !comAnteriores
                ? (TemNome(caso, kAnteriores, ".tmp") ? "valores anteriores" : "levantamento")
            : !TemNome(caso, " - copia ", ".mdb") ? "cópia"
                                                  : "atualizações";
        linha += std::string(morreu ? "morto" : "terminou antes") + ", achado em " + visto;
        ++porFase[visto];
        if (!morreu) ++antesDoFim;

        ConferirDepoisDaInterrupcao(programa, caso, senha, original, pares);
        ++recuperadas;
        linha += ": recuperado";
        if (!manter) fs::remove_all(caso);
      } catch (const Falha& f) {
        linha += ": FALHOU: " + f.motivo;
        falhas.push_back(linha);
      } catch (const plataforma::Erro& e) {
        linha += ": FALHOU: erro " + std::to_string(e.Numero) + " - " + e.Descricao;
        falhas.push_back(linha);
      }
      std::cout << linha << "\n" << std::flush;
    }
    if (!manter) fs::remove_all(pastaMedida);
  } catch (const Falha& f) {
    std::cerr << "serie-mortes: " << f.motivo << "\n";
    return 1;
  } catch (const plataforma::Erro& e) {
    std::cerr << "serie-mortes: erro " << e.Numero << " - " << e.Descricao << "\n";
    return 1;
  }

  std::cout << "\nPlacar: " << tentadas << " mortes, " << recuperadas << " recuperadas, "
            << falhas.size() << " falhas\n";
  for (const auto& [fase, quantas] : porFase)
    std::cout << "  achadas em " << fase << ": " << quantas << "\n";
  std::cout << "  rodadas que terminaram antes da morte: " << antesDoFim << "\n";
  for (const std::string& f : falhas) std::cout << "  " << f << "\n";
  if (temporaria && !manter && falhas.empty()) fs::remove_all(pasta);
  return falhas.empty() ? 0 : 1;
}
