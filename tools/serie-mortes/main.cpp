// serie-mortes: the whole job of converte-lote killed with SIGKILL at moments
// spread over its phases, and what each kill leaves checked.
//
// A sample database is made once. For each kill, a fresh folder gets a copy of
// it and converte-lote --todos --sim runs there; it is killed after a delay
// chosen in one of four phases measured on a run left to finish (opening and
// survey, previous values, copy of the database, updates and export), or, as a
// fifth phase, the job is left to finish and converte-lote --desfazer is killed
// instead. Then:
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
// With --jet ARQUIVO the sample is a copy of that Access (Jet 4) file instead,
// and after each kill the file must also be read to the end by the two
// independent readers of the format (mdb-export, and mdb-reader when it is
// installed).
//
// After a killed --desfazer: the database opens and passes the check, each
// product is either as it was before the job or wholly as the job left it, and
// --desfazer run again with the same file restores every product.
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
#include "tools/conferencia/conferencia.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

constexpr const char* kAjuda =
    "Uso: serie-mortes [--mortes N] [--produtos P | --jet ARQUIVO] [--semente S] [--pasta PASTA]\n"
    "                  [--manter]\n"
    "\n"
    "Roda o trabalho inteiro do converte-lote (--todos --sim) numa cópia de uma base\n"
    "de exemplo de P produtos (5000 por padrão) e o mata com SIGKILL N vezes (20 por\n"
    "padrão), em momentos espalhados pelo levantamento, pelos valores anteriores,\n"
    "pela cópia do banco, pelas atualizações e por um --desfazer depois do trabalho\n"
    "terminado. Depois de cada morte confere que o\n"
    "banco abre e passa na verificação de integridade do SQLite, que cada par foi\n"
    "atualizado por inteiro ou não foi tocado, que a rodada seguinte termina, e que\n"
    "--desfazer devolve todos os produtos ao que eram. Mostra uma linha por morte e\n"
    "o placar; sai com 0 quando todas se recuperaram.\n"
    "\n"
    "  --jet ARQUIVO  usa uma cópia do arquivo do Access (Jet 4) ARQUIVO no lugar\n"
    "                 da base de exemplo; depois de cada morte o arquivo também\n"
    "                 precisa ser lido por inteiro pelo mdb-export e pelo mdb-reader\n"
    "  --pasta PASTA  trabalha em PASTA (por padrão, uma pasta temporária nova)\n"
    "  --manter       não apaga as pastas das mortes ao terminar\n"
    "\n"
    "A senha da base de exemplo é CONVERTE_SENHA, ou uma sorteada para a série (um\n"
    "arquivo do Access com senha pede a sua em CONVERTE_SENHA).\n";

using namespace conferencia;

struct Fases {
  double anteriores = 0, copia = 0, atualizacao = 0, fim = 0;  // seconds from the start
  double desfazer = 0;  // how long --desfazer takes after the run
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

  fs::copy_file(pasta + "/" + kAnteriores, pasta + "/anteriores-medida.csv");
  const auto antesDesfazer = Relogio::now();
  if (Rodar(programa, {"--desfazer", pasta + "/anteriores-medida.csv"}, pasta, senha,
            pasta + "/saida-desfazer.txt") != 0)
    throw Falha{"o --desfazer da rodada de medida não terminou:\n" +
                LerArquivo(pasta + "/saida-desfazer.txt")};
  f.desfazer = std::chrono::duration<double>(Relogio::now() - antesDesfazer).count();
  return f;
}

const char* kNomesFases[] = {"levantamento", "valores anteriores", "cópia", "atualizações",
                             "desfazer"};

// What a killed --desfazer leaves: every product as before the job or as the
// job left it, and the undo run again completes and restores them all.
void ConferirDesfazerInterrompido(const std::string& programa, const std::string& caso,
                                  const std::string& senha, const Estado& original,
                                  const Estado& atualizado, const std::string& anteriores) {
  const Estado depois = LerEstadoAberto(caso + "/Brisvel.mdb", senha);
  if (depois.size() != original.size()) throw Falha{"o número de produtos mudou"};
  for (const auto& [codigo, p] : depois) {
    const auto a = original.find(codigo);
    const auto b = atualizado.find(codigo);
    if (a == original.end() || b == atualizado.end()) throw Falha{"produto novo: " + codigo};
    if (p.valores != a->second.valores && p.valores != b->second.valores)
      throw Falha{"o produto " + codigo + " ficou pela metade do desfazer"};
  }
  const int r =
      Rodar(programa, {"--desfazer", anteriores}, caso, senha, caso + "/saida-desfazer.txt");
  const std::string saida = LerArquivo(caso + "/saida-desfazer.txt");
  if (r != 0) throw Falha{"o --desfazer seguinte saiu com " + std::to_string(r) + ":\n" + saida};
  if (saida.find("Códigos não encontrados: nenhum") == std::string::npos)
    throw Falha{"o --desfazer seguinte não achou todos os produtos:\n" + saida};
  ConferirRestaurado(caso + "/Brisvel.mdb", senha, original);
}

}  // namespace

int main(int argc, char** argv) {
  Opcoes o;
  o.quantos = 20;
  o.produtos = 5000;
  if (const int r = LerOpcoes(argc, argv, "serie-mortes", "mortes", kAjuda, &o); r >= 0) return r;
  const std::string programa = PastaDoPrograma() + "/converte-lote";
  const std::string senha = Senha();
  bool temporaria = false;
  if (!CriarPasta("serie-mortes", &o.pasta, &temporaria)) return 1;
  MostrarInicio(o);

  std::mt19937 sorteio(o.semente);
  const std::string base = o.pasta + "/modelo.mdb";
  std::map<std::string, int> porFase;
  std::vector<std::string> falhas;
  int recuperadas = 0;
  int antesDoFim = 0;  // runs that ended before their kill came
  int tentadas = 0;
  try {
    CriarModelo(base, senha, o);
    if (!o.jet.empty()) ConferirLeitoresJet(base, senha);
    const Estado original = LerEstado(base, senha);

    const std::string pastaMedida = o.pasta + "/medida";
    fs::remove_all(pastaMedida);
    fs::create_directories(pastaMedida);
    fs::copy_file(base, pastaMedida + "/Brisvel.mdb");
    std::string saidaMedida;
    const Fases fases = Medir(programa, pastaMedida, senha, &saidaMedida);
    const std::vector<Par> pares = ParesMarcados(saidaMedida);
    std::cout << "Rodada inteira: " << fases.fim << " s (valores anteriores em " << fases.anteriores
              << " s, cópia em " << fases.copia << " s, atualizações em " << fases.atualizacao
              << " s); " << pares.size() << " pares marcados; --desfazer em " << fases.desfazer
              << " s\n"
              << std::flush;
    if (!o.jet.empty()) ConferirLeitoresJet(pastaMedida + "/Brisvel.mdb", senha);
    const double limites[] = {0, fases.anteriores, fases.copia, fases.atualizacao, fases.fim};

    for (int n = 0; n < o.quantos; ++n) {
      const std::string caso = o.pasta + "/morte-" + std::to_string(n + 1);
      fs::remove_all(caso);
      fs::create_directories(caso);
      fs::copy_file(base, caso + "/Brisvel.mdb");
      const int fase = n % 5;
      // A phase of no length gets a moment at its start; the first phase
      // starts a little after the process does. The undo (phase 4) draws its
      // moment below, within its own run.
      const double de = fase < 4 ? std::max(limites[fase], fase == 0 ? 0.005 : 0.0) : 0.0;
      const double ate = fase < 4 ? std::max(limites[fase + 1], de) : 0.0;
      const double atraso = std::uniform_real_distribution<double>(de, ate)(sorteio);

      ++tentadas;
      std::string linha = "morte " + std::to_string(n + 1) + " em " + std::to_string(atraso) +
                          " s (" + kNomesFases[fase] + "): ";
      try {
        if (fase == 4) {
          const int r =
              Rodar(programa, {"--todos", "--sim"}, caso, senha, caso + "/saida-trabalho.txt");
          if (r != 0)
            throw Falha{"o trabalho antes do desfazer saiu com " + std::to_string(r) + ":\n" +
                        LerArquivo(caso + "/saida-trabalho.txt")};
          // The products as the job leaves them, against which a killed undo is seen.
          const Estado atualizado = LerEstado(caso + "/Brisvel.mdb", senha);
          const std::string anteriores = caso + "/anteriores-trabalho.csv";
          fs::copy_file(caso + "/" + kAnteriores, anteriores);
          const double ate = std::max(fases.desfazer, 0.005);
          const double atraso = std::uniform_real_distribution<double>(0.005, ate)(sorteio);
          linha = "morte " + std::to_string(n + 1) + " em " + std::to_string(atraso) +
                  " s (desfazer): ";
          const auto inicio = Relogio::now();
          const Processo p =
              Iniciar(programa, {"--desfazer", anteriores}, caso, senha, caso + "/saida-morta.txt");
          if (p.pid < 0) throw Falha{"converte-lote não pôde ser iniciado"};
          std::this_thread::sleep_until(inicio + std::chrono::duration<double>(atraso));
          kill(p.pid, SIGKILL);
          const bool morreu = Esperar(p) < 0;
          linha += morreu ? "morto" : "terminou antes";
          ++porFase["desfazer"];
          if (!morreu) ++antesDoFim;
          if (!o.jet.empty()) ConferirLeitoresJet(caso + "/Brisvel.mdb", senha);
          ConferirDesfazerInterrompido(programa, caso, senha, original, atualizado, anteriores);
          ++recuperadas;
          linha += ": recuperado";
          if (!o.manter) fs::remove_all(caso);
          std::cout << linha << "\n" << std::flush;
          continue;
        }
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

        if (!o.jet.empty()) ConferirLeitoresJet(caso + "/Brisvel.mdb", senha);
        ConferirDepoisDaInterrupcao(programa, caso, senha, original, pares);
        ++recuperadas;
        linha += ": recuperado";
        if (!o.manter) fs::remove_all(caso);
      } catch (const Falha& f) {
        linha += ": FALHOU: " + f.motivo;
        falhas.push_back(linha);
      } catch (const plataforma::Erro& e) {
        linha += ": FALHOU: erro " + std::to_string(e.Numero) + " - " + e.Descricao;
        falhas.push_back(linha);
      }
      std::cout << linha << "\n" << std::flush;
    }
    if (!o.manter) fs::remove_all(pastaMedida);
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
  if (temporaria && !o.manter && falhas.empty()) fs::remove_all(o.pasta);
  return falhas.empty() ? 0 : 1;
}
