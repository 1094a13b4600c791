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
// Prints one line per kill and the tally; exits 0 when every kill recovered.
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

constexpr const char* kAnteriores = "Estoque de ST - valores anteriores.csv";

struct ProdutoLido {
  std::string ncm, cest;
  std::vector<std::string> valores;  // the run's fields as text, "<null>" for null
};
using Estado = std::map<std::string, ProdutoLido>;  // by Codigo

struct Falha {
  std::string motivo;
};

std::string Senha() {
  if (const char* s = std::getenv("CONVERTE_SENHA"); s && *s) return s;
  std::random_device r;
  std::string s;
  for (int i = 0; i < 24; ++i) s += "abcdefghijklmnopqrstuvwxyz0123456789"[r() % 36];
  return s;
}

std::string PastaDoPrograma() {
  std::error_code erro;
  const fs::path exe = fs::read_symlink("/proc/self/exe", erro);
  return erro ? "." : exe.parent_path().string();
}

struct Processo {
  pid_t pid = -1;
};

// converte-lote with `args` in `pasta`, its output to files there.
Processo Iniciar(const std::string& programa, const std::vector<std::string>& args,
                 const std::string& pasta, const std::string& senha, const std::string& saida) {
  std::vector<std::string> todos = {programa, "--pasta", pasta};
  todos.insert(todos.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : todos) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> ambiente;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (v.rfind("CONVERTE_SENHA=", 0) == 0 || v.rfind("XDG_CONFIG_HOME=", 0) == 0) continue;
    ambiente.push_back(v);
  }
  ambiente.push_back("CONVERTE_SENHA=" + senha);
  ambiente.push_back("XDG_CONFIG_HOME=" + pasta + "/config");
  std::vector<char*> envp;
  for (std::string& v : ambiente) envp.push_back(v.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  posix_spawn_file_actions_addopen(&acoes, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&acoes, 1, saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&acoes, 1, 2);
  Processo p;
  if (posix_spawn(&p.pid, programa.c_str(), &acoes, nullptr, argv.data(), envp.data()) != 0)
    p.pid = -1;
  posix_spawn_file_actions_destroy(&acoes);
  return p;
}

// The exit status, or -1 when it was killed.
int Esperar(const Processo& p) {
  int status = 0;
  while (waitpid(p.pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Rodar(const std::string& programa, const std::vector<std::string>& args,
          const std::string& pasta, const std::string& senha, const std::string& saida) {
  const Processo p = Iniciar(programa, args, pasta, senha, saida);
  return p.pid < 0 ? -1 : Esperar(p);
}

std::string LerArquivo(const std::string& caminho) {
  std::ifstream f(caminho, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool TemNome(const std::string& pasta, const std::string& parte,
             const std::string& fim = std::string()) {
  std::error_code erro;
  for (const auto& e : fs::directory_iterator(pasta, erro)) {
    const std::string nome = e.path().filename().string();
    if (nome.find(parte) != std::string::npos && nome.ends_with(fim)) return true;
  }
  return false;
}

std::string Texto(const dao::Valor& v) { return v.EhNulo() ? "<null>" : v.ComoTexto(); }

// Opens the database through the engine, runs the full integrity check and
// reads every product. Raises on any failure.
Estado LerEstado(const std::string& banco, const std::string& senha) {
  dao::DatabasePtr bd = dao::DBEngine().OpenDatabase(banco, 0, 0, ";pwd=" + senha);
  Estado estado;
  try {
    bd->VerificarIntegridade(true);
    std::string colunas = "Codigo, NCM, CEST";
    for (const execucao::Campo& c : execucao::Campos()) colunas += std::string(", ") + c.Nome;
    dao::RecordsetPtr rs =
        bd->OpenRecordset("SELECT " + colunas + " FROM TABELA_PRO", dao::dbOpenSnapshot);
    for (; !rs->Eof(); rs->MoveNext()) {
      ProdutoLido p;
      p.ncm = Texto((*rs)["NCM"]);
      p.cest = Texto((*rs)["CEST"]);
      for (const execucao::Campo& c : execucao::Campos()) p.valores.push_back(Texto((*rs)[c.Nome]));
      estado[(*rs)["Codigo"].ComoTexto()] = std::move(p);
    }
    rs->Close();
  } catch (...) {
    bd->Close();
    throw;
  }
  bd->Close();
  return estado;
}

struct Par {
  std::string prefixo, cest;
};

// The marked items that converte-lote lists ("  8517 - 2111000").
std::vector<Par> ParesMarcados(const std::string& saida) {
  std::vector<Par> pares;
  std::istringstream linhas(saida);
  std::string linha;
  bool dentro = false;
  while (std::getline(linhas, linha)) {
    if (linha.rfind("Itens marcados", 0) == 0) {
      dentro = true;
      continue;
    }
    if (!dentro) continue;
    if (linha.rfind("  ", 0) != 0) break;
    const std::string item = linha.substr(2);
    const size_t separador = item.find(" - ");
    if (separador == std::string::npos) break;
    pares.push_back({item.substr(0, separador), item.substr(separador + 3)});
  }
  return pares;
}

// The products changed by the killed run must be those of the first k pairs.
void ConferirPares(const Estado& antes, const Estado& depois, const std::vector<Par>& pares,
                   bool comAnteriores) {
  std::set<std::string> alterados;
  for (const auto& [codigo, p] : depois) {
    const auto it = antes.find(codigo);
    if (it == antes.end()) throw Falha{"produto novo: " + codigo};
    if (it->second.valores == p.valores) continue;
    alterados.insert(codigo);
    if (p.valores[0] != "0" || p.valores[4] != "17" || p.valores[12] != "5.102")
      throw Falha{"produto " + codigo + " com valores que não são os da atualização"};
  }
  if (antes.size() != depois.size()) throw Falha{"produtos a menos"};
  if (!comAnteriores && !alterados.empty())
    throw Falha{std::to_string(alterados.size()) +
                " produtos alterados antes dos valores anteriores gravados"};

  std::set<std::string> uniao;
  const auto confere = [&] { return uniao == alterados; };
  if (confere()) return;
  for (const Par& par : pares) {
    for (const auto& [codigo, p] : antes) {
      if (p.cest == par.cest && p.ncm.rfind(par.prefixo, 0) == 0) uniao.insert(codigo);
    }
    if (uniao.size() > alterados.size()) break;
    if (confere()) return;
  }
  throw Falha{std::to_string(alterados.size()) +
              " produtos alterados que não são os de um começo da lista de pares"};
}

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

        Estado depois;
        try {
          depois = LerEstado(caso + "/Brisvel.mdb", senha);
        } catch (const plataforma::Erro& e) {
          throw Falha{"o banco não abre ou não passa na verificação: " + std::to_string(e.Numero) +
                      " - " + e.Descricao};
        }
        ConferirPares(original, depois, pares, comAnteriores);

        if (comAnteriores) fs::copy_file(caso + "/" + kAnteriores, caso + "/anteriores-morta.csv");
        const int proxima =
            Rodar(programa, {"--todos", "--sim"}, caso, senha, caso + "/saida-proxima.txt");
        if (proxima != 0)
          throw Falha{"a rodada seguinte saiu com " + std::to_string(proxima) + ":\n" +
                      LerArquivo(caso + "/saida-proxima.txt")};
        if (TemNome(caso, ".copia-")) throw Falha{"ficou uma cópia temporária"};

        const std::string anteriores =
            comAnteriores ? caso + "/anteriores-morta.csv" : caso + "/" + kAnteriores;
        const int desfazer =
            Rodar(programa, {"--desfazer", anteriores}, caso, senha, caso + "/saida-desfazer.txt");
        const std::string saidaDesfazer = LerArquivo(caso + "/saida-desfazer.txt");
        if (desfazer != 0)
          throw Falha{"--desfazer saiu com " + std::to_string(desfazer) + ":\n" + saidaDesfazer};
        if (saidaDesfazer.find("Códigos não encontrados: nenhum") == std::string::npos)
          throw Falha{"--desfazer não achou todos os produtos:\n" + saidaDesfazer};
        const Estado restaurado = LerEstado(caso + "/Brisvel.mdb", senha);
        for (const auto& [codigo, p] : original) {
          const auto it = restaurado.find(codigo);
          if (it == restaurado.end() || it->second.valores != p.valores)
            throw Falha{"o produto " + codigo + " não voltou ao que era"};
        }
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
