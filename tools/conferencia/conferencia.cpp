/*
 * Runs converte-lote as a child process and judges the database it leaves by comparing snapshots
 * of the products. A series makes its folder and model database, takes a snapshot with LerEstado,
 * starts the program with Iniciar and gets the marked pairs from its printed output.
 * ConferirDepoisDaInterrupcao then takes one interrupted folder through comparison, a further run
 * and an undo, and each step needs the files the one before it left. A check that does not hold is
 * thrown as Falha, while engine errors outside LerEstadoAberto travel on as plataforma::Erro.
 */
#include "tools/conferencia/conferencia.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <sstream>

#include "app/execucao.h"
#include "engine/dao.h"
#include "platform/erro.h"
#include "tools/base_demo/base_demo.h"

extern char** environ;

namespace conferencia {

namespace fs = std::filesystem;

std::string Senha() {
  // An empty variable counts as unset. Without it each call draws a different password, so the
  // caller must keep the first one for every later open of the same database.
  if (const char* s = std::getenv("CONVERTE_SENHA"); s && *s) return s;
  std::random_device r;
  std::string s;
  for (int i = 0; i < 24; ++i) s += "abcdefghijklmnopqrstuvwxyz0123456789"[r() % 36];
  return s;
}

std::string PastaDoPrograma() {
  std::error_code erro;
  // The link names the executable itself, so the result does not depend on the current directory;
  // "." is the fallback when the link cannot be read.
  const fs::path exe = fs::read_symlink("/proc/self/exe", erro);
  return erro ? "." : exe.parent_path().string();
}

int LerOpcoes(int argc, char** argv, const std::string& nome, const std::string& opcaoQuantos,
              const char* ajuda, Opcoes* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the argument after the option and moves `i` onto it, so the loop does not read the
    // value as an option of its own. At the end of the line it exits with 2 directly, since it
    // can't return from LerOpcoes.
    const auto valor = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << nome << ": falta o valor de " << a << "\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::cout << ajuda;
      return 0;
    } else if (a == "--" + opcaoQuantos) {
      // atoi gives 0 for text that does not start with a number, and the test after the loop then
      // refuses it.
      o->quantos = std::atoi(valor().c_str());
    } else if (a == "--produtos") {
      o->produtos = std::atoi(valor().c_str());
    } else if (a == "--semente") {
      o->semente = static_cast<unsigned>(std::strtoul(valor().c_str(), nullptr, 10));
    } else if (a == "--jet") {
      o->jet = valor();
    } else if (a == "--pasta") {
      o->pasta = valor();
    } else if (a == "--manter") {
      o->manter = true;
    } else {
      std::cerr << nome << ": opção desconhecida: " << a << "\nUse --help.\n";
      return 2;
    }
  }
  // Tested after the loop so that the caller's defaults are covered too. `produtos` must be
  // positive even with --jet, where the sample is not made.
  if (o->quantos < 1 || o->produtos < 1) {
    std::cerr << nome << ": --" << opcaoQuantos << " e --produtos precisam ser maiores que zero\n";
    return 2;
  }
  return -1;
}

bool CriarPasta(const std::string& nome, std::string* pasta, bool* temporaria) {
  if (pasta->empty()) {
    // mkdtemp writes the final name over the six X's, hence a string that can be modified.
    // `*temporaria` is set only on this path, so the caller must start it as false.
    std::string modelo = (fs::temp_directory_path() / (nome + "-XXXXXX")).string();
    if (!mkdtemp(modelo.data())) {
      std::cerr << nome << ": não foi possível criar a pasta temporária\n";
      return false;
    }
    *pasta = modelo;
    *temporaria = true;
  }
  fs::create_directories(*pasta);
  return true;
}

void MostrarInicio(const Opcoes& o) {
  // The seed is shown even when it was drawn at random, so the same draws can be asked for again
  // with --semente.
  std::cout << "Pasta: " << o.pasta << "\nSemente: " << o.semente << "\n"
            << (o.jet.empty() ? "Produtos: " + std::to_string(o.produtos) : "Arquivo Jet: " + o.jet)
            << "\n"
            << std::flush;
}

void CriarModelo(const std::string& base, const std::string& senha, const Opcoes& o) {
  // CriarBase raises when the file exists and copy_file without options fails on it, so a model
  // left by an earlier series in the same folder has to go first.
  fs::remove(base);
  if (o.jet.empty()) {
    demo::CriarBase(base, senha, demo::ProdutosDemo(o.produtos));
  } else {
    std::error_code erro;
    fs::copy_file(o.jet, base, erro);
    if (erro) throw Falha{"não foi possível copiar " + o.jet + ": " + erro.message()};
    // copy_file carries the source's permission bits over; without this a read-only source would
    // give a database that the runs can't update.
    fs::permissions(base, fs::perms::owner_read | fs::perms::owner_write);
  }
}

// converte-lote with `args` in `pasta`, its output to files there.
Processo Iniciar(const std::string& programa, const std::vector<std::string>& args,
                 const std::string& pasta, const std::string& senha, const std::string& saida,
                 const std::vector<std::string>& extra) {
  std::vector<std::string> todos = {programa, "--pasta", pasta};
  todos.insert(todos.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : todos) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> ambiente;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    // Both are added again below with this run's values; keeping the inherited ones would leave
    // two entries of the same name.
    if (v.rfind("CONVERTE_SENHA=", 0) == 0 || v.rfind("XDG_CONFIG_HOME=", 0) == 0) continue;
    bool trocada = false;  // by one of `extra`
    // Compares up to and including the "=", so "LD_PRELOAD=x" replaces an inherited LD_PRELOAD but
    // not a longer name that begins the same way. Each entry of `extra` must have the form
    // NAME=value.
    for (const std::string& x : extra)
      trocada = trocada || v.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
    if (!trocada) ambiente.push_back(v);
  }
  ambiente.push_back("CONVERTE_SENHA=" + senha);
  ambiente.push_back("XDG_CONFIG_HOME=" + pasta + "/config");
  ambiente.insert(ambiente.end(), extra.begin(), extra.end());
  std::vector<char*> envp;
  for (std::string& v : ambiente) envp.push_back(v.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  // The child reads end of file instead of waiting at a terminal. The order of the next two
  // actions matters: 1 is opened on the file first, then 2 becomes a copy of it, so both streams
  // share one offset and don't overwrite each other.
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
  // A signal handled by this process can interrupt the wait, which is then taken up again.
  while (waitpid(p.pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Rodar(const std::string& programa, const std::vector<std::string>& args,
          const std::string& pasta, const std::string& senha, const std::string& saida) {
  const Processo p = Iniciar(programa, args, pasta, senha, saida);
  // The test must come before Esperar, because waitpid with -1 would wait for any child. A program
  // that could not start and one that was killed both give -1.
  return p.pid < 0 ? -1 : Esperar(p);
}

std::string LerArquivo(const std::string& caminho) {
  // A file that is missing or can't be opened gives an empty string, not an error; binary mode
  // keeps the bytes as they are.
  std::ifstream f(caminho, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool TemNome(const std::string& pasta, const std::string& parte, const std::string& fim) {
  std::error_code erro;
  // With the error code, a folder that can't be read gives an empty loop and so false.
  for (const auto& e : fs::directory_iterator(pasta, erro)) {
    const std::string nome = e.path().filename().string();
    if (nome.find(parte) != std::string::npos && nome.ends_with(fim)) return true;
  }
  return false;
}

namespace {

// Keeps a null column distinct from an empty text when two snapshots are compared.
std::string Texto(const dao::Valor& v) { return v.EhNulo() ? "<null>" : v.ComoTexto(); }

}  // namespace

// Closes the database on both ways out, so that the next process or reader finds it released by
// this one.
Estado LerEstado(const std::string& banco, const std::string& senha) {
  dao::DatabasePtr bd = dao::DBEngine().OpenDatabase(banco, 0, 0, ";pwd=" + senha);
  Estado estado;
  try {
    bd->VerificarIntegridade(true);
    std::string colunas = "Codigo, NCM, CEST";
    // The columns follow the order of execucao::Campos(), and so does `valores`; ConferirPares
    // picks values by that position.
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
    // The list ends at the first line without the two-space indent, so later output is never taken
    // for a pair.
    if (linha.rfind("  ", 0) != 0) break;
    // "  8517 - 2111000" becomes "8517 - 2111000"; the separator is found at 4, giving prefix
    // "8517" and, from 7 on, CEST "2111000".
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
  // Collects the codes whose values differ between the snapshots, then looks for a beginning of
  // `pairs` that selects exactly those codes. The order of `pares` must be the order in which the
  // run updates them.
  std::set<std::string> alterados;
  for (const auto& [codigo, p] : depois) {
    const auto it = antes.find(codigo);
    if (it == antes.end()) throw Falha{"produto novo: " + codigo};
    if (it->second.valores == p.valores) continue;
    alterados.insert(codigo);
    // The positions are those of execucao::Campos(); a change to that list or to the run's values
    // must be carried over here.
    if (p.valores[0] != "0" || p.valores[4] != "17" || p.valores[12] != "5.102")
      throw Falha{"produto " + codigo + " com valores que não são os da atualização"};
  }
  // The loop has shown that every code in `depois` was in `antes`, so a different size can only
  // mean that products are gone.
  if (antes.size() != depois.size()) throw Falha{"produtos a menos"};
  if (!comAnteriores && !alterados.empty())
    throw Falha{std::to_string(alterados.size()) +
                " produtos alterados antes dos valores anteriores gravados"};

  std::set<std::string> uniao;
  const auto confere = [&] { return uniao == alterados; };
  // The case of k = 0: nothing was changed, which is valid at any moment of the run.
  if (confere()) return;
  for (const Par& par : pares) {
    for (const auto& [codigo, p] : antes) {
      // The NCM only has to begin with the pair's prefix, while the CEST must be equal. A product
      // matched by several nested prefixes enters the set once.
      if (p.cest == par.cest && p.ncm.rfind(par.prefixo, 0) == 0) uniao.insert(codigo);
    }
    // The union only grows, so once it is larger than the changed set no later pair can make them
    // equal. If the first pair selects 3 products and the second 2 others, 3 or 5 changed products
    // pass, but 4 fail: the union goes from 3 to 5.
    if (uniao.size() > alterados.size()) break;
    if (confere()) return;
  }
  throw Falha{std::to_string(alterados.size()) +
              " produtos alterados que não são os de um começo da lista de pares"};
}

namespace {

// Quotes one argument for the shell. Inside single quotes only the quote itself is special, so it
// is written as close, escaped quote, reopen: d'agua becomes 'd'\''agua'.
std::string Aspas(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

// The shell command's standard output; false when it did not exit with 0.
bool Saida(const std::string& comando, std::string* saida) {
  saida->clear();
  FILE* f = popen(comando.c_str(), "r");
  if (!f) return false;
  char bloco[65536];
  // Reads to the end before pclose, so the command can't block on a full pipe while it is being
  // waited for.
  for (size_t n; (n = fread(bloco, 1, sizeof bloco, f)) > 0;) saida->append(bloco, n);
  const int status = pclose(f);
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The rows of `tabela` in mdb-export's CSV (one line each in the demo's data,
// which has no line breaks inside a cell), without its line of names.
size_t LinhasMdbExport(const std::string& banco, const std::string& tabela) {
  std::string saida;
  if (!Saida("mdb-export " + Aspas(banco) + " " + Aspas(tabela) + " 2>&1", &saida))
    throw Falha{"mdb-export não leu " + tabela + ": " + saida.substr(0, 500)};
  size_t linhas = 0;
  for (char c : saida) linhas += c == '\n';
  // Three rows give four line ends, one of them from the line of names. Empty output is kept at 0,
  // since 0 - 1 would wrap round in size_t.
  return linhas == 0 ? 0 : linhas - 1;
}

}  // namespace

void ConferirLeitoresJet(const std::string& banco, const std::string& senha) {
  size_t pro = 0, config = 0;
  {
    // The block ends with the database closed, so the outside readers get the file after the
    // engine has let go of it.
    dao::DatabasePtr bd = dao::DBEngine().OpenDatabase(banco, 0, 0, ";pwd=" + senha);
    const auto contar = [&](const std::string& tabela) {
      dao::RecordsetPtr rs =
          bd->OpenRecordset("SELECT COUNT(*) FROM " + tabela, dao::dbOpenSnapshot);
      const size_t n =
          static_cast<size_t>(rs->Fields().Item(0)->Value().ComoTexto().empty()
                                  ? 0
                                  : std::stoll(rs->Fields().Item(0)->Value().ComoTexto()));
      rs->Close();
      return n;
    };
    pro = contar("TABELA_PRO");
    config = contar("TABELA_CONFIG");
    bd->Close();
  }
  for (const auto& [tabela, n] : {std::pair<std::string, size_t>{"TABELA_PRO", pro},
                                  std::pair<std::string, size_t>{"TABELA_CONFIG", config}}) {
    const size_t lidas = LinhasMdbExport(banco, tabela);
    if (lidas != n)
      throw Falha{"mdb-export leu " + std::to_string(lidas) + " linhas de " + tabela + ", e não " +
                  std::to_string(n)};
  }

  const char* e = std::getenv("CONVERTE_NODE_MODULES");
  const std::string modulos =
      e && *e ? e : std::string(CONVERTE_SOURCE_DIR) + "/build-node/node_modules";
  // Without mdb-reader the check ends here with the mdb-export counts already compared. The static
  // flag limits the notice to one per process, however many states are checked.
  if (!fs::exists(modulos + "/mdb-reader/lib/node/index.js")) {
    static bool avisado = false;
    if (!avisado)
      std::cerr << "aviso: mdb-reader não está instalado em " << modulos
                << "; só o mdb-export confere o arquivo\n";
    avisado = true;
    return;
  }
  // Every row of both tables decoded, which reads each cell.
  const std::string script =
      "const {readFileSync}=await import('node:fs');"
      "const {pathToFileURL}=await import('node:url');"
      "const [m,f,p]=process.argv.slice(1);"
      "const M=(await import(pathToFileURL(m).href)).default;"
      "const r=new M(readFileSync(f),p?{password:p}:{});"
      "console.log(['TABELA_PRO','TABELA_CONFIG'].map(t=>r.getTable(t).getData().length).join(' "
      "'))";
  std::string saida;
  if (!Saida("node --input-type=module -e " + Aspas(script) + " " +
                 Aspas(modulos + "/mdb-reader/lib/node/index.js") + " " + Aspas(banco) + " " +
                 Aspas(senha) + " 2>&1",
             &saida))
    throw Falha{"mdb-reader não leu o arquivo: " + saida.substr(0, 500)};
  // The line end is the one console.log adds. Standard error is merged into `saida`, so anything
  // else node prints makes the comparison fail; 300 products and one configuration row must give
  // exactly "300 1" and a line end.
  const std::string esperado = std::to_string(pro) + " " + std::to_string(config) + "\n";
  if (saida != esperado)
    throw Falha{"mdb-reader leu " + saida + " linhas de TABELA_PRO e TABELA_CONFIG, e não " +
                esperado};
}

Estado LerEstadoAberto(const std::string& banco, const std::string& senha) {
  try {
    return LerEstado(banco, senha);
  } catch (const plataforma::Erro& e) {
    // Turns the engine's error into a Falha, so the series reports it as a check that did not
    // hold.
    throw Falha{"o banco não abre ou não passa na verificação: " + std::to_string(e.Numero) +
                " - " + e.Descricao};
  }
}

void ConferirRestaurado(const std::string& banco, const std::string& senha,
                        const Estado& original) {
  const Estado restaurado = LerEstado(banco, senha);
  // Goes through the original products and compares only `valores`; NCM and CEST are not compared.
  for (const auto& [codigo, p] : original) {
    const auto it = restaurado.find(codigo);
    if (it == restaurado.end() || it->second.valores != p.valores)
      throw Falha{"o produto " + codigo + " não voltou ao que era"};
  }
}

void ConferirDepoisDaInterrupcao(const std::string& programa, const std::string& caso,
                                 const std::string& senha, const Estado& original,
                                 const std::vector<Par>& pares) {
  // Has to be asked before the next run, which can write a file of this same name.
  const bool comAnteriores = fs::exists(caso + "/" + kAnteriores);
  const Estado depois = LerEstadoAberto(caso + "/Brisvel.mdb", senha);
  ConferirPares(original, depois, pares, comAnteriores);

  // Set aside before the next run can replace it: that run would record values the interrupted one
  // had already changed, and undoing with them would not lead back to `original`.
  if (comAnteriores) fs::copy_file(caso + "/" + kAnteriores, caso + "/anteriores-morta.csv");
  const int proxima =
      Rodar(programa, {"--todos", "--sim"}, caso, senha, caso + "/saida-proxima.txt");
  if (proxima != 0)
    throw Falha{"a rodada seguinte saiu com " + std::to_string(proxima) + ":\n" +
                LerArquivo(caso + "/saida-proxima.txt")};
  if (TemNome(caso, ".copia-")) throw Falha{"ficou uma cópia temporária"};

  // Without a file from the interrupted run, ConferirPares has shown that no product was changed,
  // so the next run's previous values are the original ones.
  const std::string anteriores =
      comAnteriores ? caso + "/anteriores-morta.csv" : caso + "/" + kAnteriores;
  const int desfazer =
      Rodar(programa, {"--desfazer", anteriores}, caso, senha, caso + "/saida-desfazer.txt");
  const std::string saidaDesfazer = LerArquivo(caso + "/saida-desfazer.txt");
  if (desfazer != 0)
    throw Falha{"--desfazer saiu com " + std::to_string(desfazer) + ":\n" + saidaDesfazer};
  // Exit status 0 is not enough: the summary must also say that no code was missing. The text has
  // to match converte-lote's wording exactly.
  if (saidaDesfazer.find("Códigos não encontrados: nenhum") == std::string::npos)
    throw Falha{"--desfazer não achou todos os produtos:\n" + saidaDesfazer};
  ConferirRestaurado(caso + "/Brisvel.mdb", senha, original);
}

}  // namespace conferencia
