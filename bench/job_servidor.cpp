// The price of the wire: the whole job of the window Converte on a SQL Server
// front-end whose links reach the T-SQL test server through unixODBC and
// FreeTDS over TDS on the loopback address, against the same job whose links
// reach the same server through the in-process driver.
//
// TABELA_PRO (the rows of bench/tabela_pro.h, 20,000 by default) is loaded
// once into a server database in memory. Every repetition runs each route in
// a process of its own, forked from that state, so both start from the same
// rows: the route's front-end is made (for FreeTDS the endpoint listens in the
// same process), then Form_Load and Form_Activate (opening and the survey) and
// "&Iniciar" answered Yes (the previous values, the UPDATE of every marked
// pair, "Estoque de ST.csv"). Both exports must be the same bytes and both
// runs must change the same number of products. Times are the best of the
// repetitions; the peak memory is the ru_maxrss of each route's process (the
// server's rows included, on both routes alike).
//
// A third side replays, through pytds (python3-tds, a TDS client written
// apart from FreeTDS), the very batches the FreeTDS route sent, in order,
// against an endpoint forked from the same state: the time the server and
// the wire take for the job's statements with no engine or driver of ours.
//
//   bench_job_servidor [--linhas N] [--repeticoes R]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/converte.h"
#include "bench/tabela_pro.h"
#include "camada/camada_basedados.h"
#include "engine/servidor.h"
#include "platform/erro.h"
#include "platform/texto.h"
#include "tests/support/ajudas.h"
#include "tests/support/roteirizada.h"
#include "tests/support/servidor_tsql.h"
#include "tests/support/tds_servidor.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kBase = "bench_job_servidor";
constexpr const char* kSenhaServidor = "Bench#Servidor1";
constexpr const char* kSenhaArquivo = "Bench#Arquivo1";

[[noreturn]] void Falhar(const std::string& texto) {
  std::fprintf(stderr, "bench_job_servidor: %s\n", texto.c_str());
  std::exit(1);
}

double Agora() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// TABELA_PRO of bench/tabela_pro.h in T-SQL: the same columns and rows, the
// dates written 'yyyymmdd'.
const char kDdl[] =
    "CREATE TABLE TABELA_CONFIG (MINHA_UN SMALLINT NULL, Versao NVARCHAR(10) NULL)\n"
    "INSERT INTO TABELA_CONFIG (MINHA_UN, Versao) VALUES (1, '9.1')\n"
    "CREATE TABLE TABELA_PRO (CODIGO NVARCHAR(20) NOT NULL PRIMARY KEY, descricao "
    "NVARCHAR(120) NULL, NCM NVARCHAR(8) NULL, CEST NVARCHAR(7) NULL, UNIDADE NVARCHAR(6) NULL, "
    "MARCA NVARCHAR(30) NULL, CODIGO_BARRAS NVARCHAR(14) NULL, GRUPO INT NULL, ATIVO SMALLINT "
    "NULL, qt_estoque FLOAT NULL, Preco_Venda MONEY NULL, Preco_Compra MONEY NULL, Custo_Medio "
    "MONEY NULL, Situacao_Tributaria_ICM_Entrada SMALLINT NULL, Situacao_Tributaria_ICM_Saida_NE "
    "SMALLINT NULL, Situacao_Tributaria_ICM_Saida_FE SMALLINT NULL, Modelo_Determinacao_ICM "
    "SMALLINT NULL, Aliquota_ICM_Saida_NE FLOAT NULL, Base_ICM_Saida_NE FLOAT NULL, "
    "CSOSN_Geral_NE SMALLINT NULL, CSOSN_Simples_NE SMALLINT NULL, CSOSN_Geral_FE SMALLINT NULL, "
    "CSOSN_Simples_FE SMALLINT NULL, CSOSN_Ent_Simples SMALLINT NULL, Cod_Beneficio_Fiscal "
    "NVARCHAR(10) NULL, CfopVendaNoEstado NVARCHAR(5) NULL, CfopVendaForaEstado NVARCHAR(5) NULL, "
    "DATA_ATUALIZADO DATETIME NULL, DATA_TKZ DATETIME NULL, DATA_WEB DATETIME NULL)\n";

std::string InsercaoTsql(int64_t i) {
  std::string motor, direto;
  tabela_pro::Insercoes(i, motor, direto);
  // "CDBL(CVDATE('dd/mm/yyyy'))" -> "'yyyymmdd'"
  for (size_t p; (p = motor.find("CDBL(CVDATE('")) != std::string::npos;) {
    const std::string d = motor.substr(p + 13, 10);
    motor.replace(p, 27, "'" + d.substr(6, 4) + d.substr(3, 2) + d.substr(0, 2) + "'");
  }
  return motor;
}

void CarregarServidor(int64_t linhas) {
  teste::RegistrarServidorTSQL();
  teste::ApagarBaseServidor(kBase);
  teste::ExecutarNoServidor(kBase, kDdl);
  std::string lote;
  for (int64_t i = 0; i < linhas; ++i) {
    lote += InsercaoTsql(i) + "\n";
    if ((i + 1) % 500 == 0 || i + 1 == linhas) {
      teste::ExecutarNoServidor(kBase, lote);
      lote.clear();
    }
  }
}

struct Medida {
  double segundos = 0;
  int64_t alterados = 0;
  uint64_t hashCsv = 0;
  size_t bytesCsv = 0;
  long picoKiB = 0;
};

uint64_t Fnv(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

std::string ArquivoLotes() { return "/tmp/bench-job-servidor-lotes-" + std::to_string(getppid()); }

// The batches of the FreeTDS route replayed through pytds against an
// endpoint of this process; writes the seconds to `saida`.
void LadoPytds(int saida) {
  teste::OpcoesTDS opcoes;
  opcoes.senha = kSenhaServidor;
  opcoes.banco = kBase;
  teste::ServidorTDS servidor(opcoes);
  const teste::Execucao r =
      teste::RodarComando(std::string("/usr/bin/python3 ") + CONVERTE_SOURCE_DIR +
                          "/bench/pytds_lotes.py " + std::to_string(servidor.Porta()) + " '" +
                          kSenhaServidor + "' " + kBase + " " + ArquivoLotes() + " 2>&1");
  if (r.codigo != 0) Falhar("pytds: " + r.saida);
  Medida m;
  m.segundos = std::atof(r.saida.c_str());
  if (write(saida, &m, sizeof m) != static_cast<ssize_t>(sizeof m)) Falhar("write");
}

// The job on a front-end linked by `rota` ("freetds" or "processo"), in this
// process; writes its figures to `saida`.
void Lado(const std::string& rota, int saida) {
  std::unique_ptr<teste::ServidorTDS> servidor;
  std::string conexao = "ODBC;" + teste::ConexaoServidorTeste(kBase, kSenhaServidor);
  char modelo[] = "/tmp/bench-job-servidor-XXXXXX";
  if (!mkdtemp(modelo)) Falhar("mkdtemp");
  const std::string pasta = modelo;
  if (rota == "freetds" || rota == "tls") {
    teste::OpcoesTDS opcoes;
    opcoes.senha = kSenhaServidor;
    opcoes.banco = kBase;
    teste::Certificado certificado;
    if (rota == "tls") {
      certificado = teste::CertificadoDeTeste(pasta, "localhost");
      opcoes.certificado = certificado.certificado;
      opcoes.chave = certificado.chave;
      opcoes.forcarCifra = true;
    }
    servidor = std::make_unique<teste::ServidorTDS>(opcoes);
    conexao = servidor->ConexaoODBC(teste::kDriverFreeTDS, kBase);
    // Encrypted, the server's certificate checked against its authority.
    if (rota == "tls")
      conexao = texto::Substituir(conexao, "SERVER=127.0.0.1", "SERVER=localhost") +
                ";Encrypt=yes;CAFile=" + certificado.certificado;
  }
  fs::create_directories(pasta + "/perfil");
  teste::CriarFrente(pasta + "/Brisvel.mdb", kSenhaArquivo, conexao);

  plataforma::RoteiroInstalado roteiro;
  roteiro.ambiente["CONVERTE_SENHA"] = kSenhaArquivo;
  roteiro.ambiente["XDG_CONFIG_HOME"] = pasta + "/config";
  roteiro.ambiente["USERPROFILE"] = pasta + "/perfil";
  roteiro.MudarPasta(pasta);
  roteiro.respostas.push_back(plataforma::kRespostaSim);
  Medida m;
  {
    Converte janela;
    const double t0 = Agora();
    try {
      janela.Form_Load();
      janela.Form_Activate();
      janela.cmdLimpaDB_Click();
    } catch (const plataforma::FimDoPrograma&) {
      Falhar(rota + ": the program ended");
    }
    m.segundos = Agora() - t0;
    if (janela.UltimaExecucao() != ResultadoExecucao::Concluida) {
      std::string s;
      for (const std::string& t : roteiro.Textos()) s += "\n  " + t;
      Falhar(rota + ": the run failed:" + s);
    }
    for (const ItemLista& item : janela.Itens()) {
      const size_t fim = item.Texto.rfind(" atualizado(s)");
      if (fim == std::string::npos) continue;
      m.alterados += std::atoll(item.Texto.c_str() + item.Texto.rfind(" - ", fim) + 3);
    }
  }
  gBaseDados.Liberar();
  dao::servidor::FecharConexoes();
  if (rota == "freetds") {
    std::string lotes;
    for (const std::string& l : teste::LotesRecebidos(kBase)) lotes += l + '\0';
    teste::Escrever(ArquivoLotes(), lotes);
  }
  const std::string csv = teste::Ler(pasta + "/Estoque de ST.csv");
  m.hashCsv = Fnv(csv);
  m.bytesCsv = csv.size();
  fs::remove_all(pasta);
  if (write(saida, &m, sizeof m) != static_cast<ssize_t>(sizeof m)) Falhar("write");
}

Medida Rodar(const std::string& rota) {
  int canal[2];
  if (pipe(canal) != 0) Falhar("pipe");
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(canal[0]);
    if (rota == "pytds")
      LadoPytds(canal[1]);
    else
      Lado(rota, canal[1]);
    std::_Exit(0);
  }
  close(canal[1]);
  Medida m;
  const ssize_t n = read(canal[0], &m, sizeof m);
  close(canal[0]);
  int estado = 0;
  struct rusage uso {};
  wait4(pid, &estado, 0, &uso);
  if (n != static_cast<ssize_t>(sizeof m) || !WIFEXITED(estado) || WEXITSTATUS(estado) != 0)
    Falhar(rota + ": the route's process failed");
  m.picoKiB = uso.ru_maxrss;
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  int64_t linhas = 20000;
  int repeticoes = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--linhas" && i + 1 < argc)
      linhas = std::atoll(argv[++i]);
    else if (a == "--repeticoes" && i + 1 < argc)
      repeticoes = std::atoi(argv[++i]);
    else
      Falhar("usage: bench_job_servidor [--linhas N] [--repeticoes R]");
  }
  std::printf("loading %" PRId64 " products into the test server...\n", linhas);
  std::fflush(stdout);
  CarregarServidor(linhas);

  const char* rotas[] = {"freetds", "processo", "pytds", "tls"};
  Medida melhor[4];
  for (int r = 0; r < repeticoes; ++r) {
    for (int k = 0; k < 4; ++k) {
      Medida m = Rodar(rotas[k]);
      std::printf("  %-8s  %8.3f s  %8ld KiB  %" PRId64 " changed\n", rotas[k], m.segundos,
                  m.picoKiB, m.alterados);
      std::fflush(stdout);
      if (r == 0 || m.segundos < melhor[k].segundos) {
        long pico = std::max(m.picoKiB, melhor[k].picoKiB);
        melhor[k] = m;
        melhor[k].picoKiB = pico;
      } else {
        melhor[k].picoKiB = std::max(melhor[k].picoKiB, m.picoKiB);
      }
    }
  }
  if (melhor[0].hashCsv != melhor[1].hashCsv || melhor[0].bytesCsv != melhor[1].bytesCsv ||
      melhor[0].alterados != melhor[1].alterados || melhor[3].hashCsv != melhor[0].hashCsv ||
      melhor[3].alterados != melhor[0].alterados)
    Falhar("the routes did not give the same export");
  std::remove(ArquivoLotes().c_str());
  std::printf("%" PRId64 " products, %" PRId64
              " changed, export %zu bytes (the same on both routes)\n"
              "  FreeTDS over TDS   %8.3f s   peak %8.1f MiB\n"
              "  in-process driver  %8.3f s   peak %8.1f MiB\n"
              "  ratio (price of the wire)  %.2fx time, %.2fx memory\n"
              "  pytds, the FreeTDS route's batches replayed  %8.3f s (%.2fx of FreeTDS's)\n"
              "  FreeTDS over TLS   %8.3f s   peak %8.1f MiB (%.2fx the plain wire's time)\n",
              linhas, melhor[0].alterados, melhor[0].bytesCsv, melhor[0].segundos,
              melhor[0].picoKiB / 1024.0, melhor[1].segundos, melhor[1].picoKiB / 1024.0,
              melhor[0].segundos / melhor[1].segundos,
              static_cast<double>(melhor[0].picoKiB) / static_cast<double>(melhor[1].picoKiB),
              melhor[2].segundos, melhor[2].segundos / melhor[0].segundos, melhor[3].segundos,
              melhor[3].picoKiB / 1024.0, melhor[3].segundos / melhor[0].segundos);
  return 0;
}
