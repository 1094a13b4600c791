// The whole job of the window Converte through the product, against the same
// statements through the SQLite C API.
//
// For each size (200,000 and 1,000,000 products by default) two files with the
// same rows of TABELA_PRO (bench/tabela_pro.h) are generated once: the ERP
// database "Brisvel.mdb" through our engine (keyed with a password, with
// TABELA_CONFIG), and a plain SQLite file. Every repetition copies each file
// afresh into a work folder and runs one side in a process of its own:
//
//   produto  the window's logic, Converte, on the scripted platform: Form_Load
//            and Form_Activate (opening and the survey), then "&Iniciar"
//            answered Yes (the previous values and the safety copy, the
//            UPDATE of every marked pair, "Estoque de ST.csv");
//   direto   sqlite3_open; the survey's GROUP BY read to the end into memory,
//            then for each of the 247 items rewound to its first row and
//            scanned until a match, as the survey does; the UPDATE of every
//            marked pair in list order, each standing alone; each pair's
//            SELECT * written to the CSV in Windows-1252 with the product's
//            formatting.
//
// Both CSV files of the first repetition must be byte for byte the same, and
// so must the marked items and the changed-product count. Times are the best
// of the repetitions (the machine may be shared); the peak memory is the
// ru_maxrss of each side's process, the largest of its repetitions. The
// product's phases are timed from the notifications of its view; its opening
// alone (BASE_Definir as the survey calls it) in a third process beforehand.
//
//   bench_job_completo [--linhas N]... [--repeticoes R] [--pasta DIR]
//
// With --pasta the generated files are kept there and reused by a later run.
#include <fcntl.h>
#include <iconv.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/catalogo.h"
#include "app/converte.h"
#include "bench/tabela_pro.h"
#include "data/globais.h"
#include "engine/dao.h"
#include "platform/erro.h"
#include "platform/regional.h"
#include "tests/support/roteirizada.h"

namespace {

namespace fs = std::filesystem;
using namespace tabela_pro;

// The password of the generated database; CONVERTE_SENHA overrides it.
std::string SenhaDaBase() {
  const char* s = std::getenv("CONVERTE_SENHA");
  return s && *s ? s : "bench-job-completo";
}

[[noreturn]] void Falhar(const std::string& o_que) {
  std::fprintf(stderr, "bench_job_completo: %s\n", o_que.c_str());
  std::exit(1);
}

double Agora() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Exec(sqlite3* db, const std::string& sql) {
  char* erro = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &erro) != SQLITE_OK) {
    Falhar(sql.substr(0, 120) + ": " + (erro ? erro : "?"));
  }
}

// --- The two files -------------------------------------------------------------------

void GerarProduto(const std::string& arquivo, int64_t linhas) {
  dao::DatabasePtr db = dao::DBEngine().CreateDatabase(arquivo, ";pwd=" + SenhaDaBase());
  db->Execute("CREATE TABLE TABELA_CONFIG (MINHA_UN SHORT, Versao TEXT(10))", dao::dbFailOnError);
  db->Execute("INSERT INTO TABELA_CONFIG (MINHA_UN, Versao) VALUES (1, '9.1')", dao::dbFailOnError);
  CarregarMotor(*db, linhas);
  db->Close();
}

void GerarDireto(const std::string& arquivo, int64_t linhas) {
  sqlite3* db = nullptr;
  if (sqlite3_open(arquivo.c_str(), &db) != SQLITE_OK) Falhar("não cria " + arquivo);
  CarregarDireto([&](const std::string& sql) { Exec(db, sql); }, linhas);
  sqlite3_close(db);
}

// --- What a side reports ---------------------------------------------------------------

// Seconds per phase, and what the job did.
struct Resultado {
  double abertura = 0;      // opening the database alone
  double levantamento = 0;  // opening the database and the survey
  double preparacao = 0;    // the product's previous values and safety copy
  double atualizacao = 0;   // the UPDATEs
  double exportacao = 0;    // the per-pair queries and the CSV
  double total = 0;
  int64_t grupos = -1;  // rows of the survey (direct side only)
  int64_t marcados = 0;
  int64_t alterados = 0;
  std::string marcas;            // positions of the marked items
  long picoKiB = 0;              // the whole process (ru_maxrss)
  long picoLevantamentoKiB = 0;  // the high-water mark after the survey
  long picoPreparacaoKiB = 0;    // and after the product's preparation

  std::string Linha() const {
    char b[256];
    std::snprintf(b, sizeof b,
                  "%.6f %.6f %.6f %.6f %.6f %.6f %" PRId64 " %" PRId64 " %" PRId64 " %ld %ld ",
                  abertura, levantamento, preparacao, atualizacao, exportacao, total, grupos,
                  marcados, alterados, picoLevantamentoKiB, picoPreparacaoKiB);
    return b + (marcas.empty() ? "-" : marcas);
  }
  static Resultado Ler(const std::string& linha) {
    Resultado r;
    std::istringstream in(linha);
    in >> r.abertura >> r.levantamento >> r.preparacao >> r.atualizacao >> r.exportacao >>
        r.total >> r.grupos >> r.marcados >> r.alterados >> r.picoLevantamentoKiB >>
        r.picoPreparacaoKiB >> r.marcas;
    if (!in) Falhar("resposta ilegível: " + linha);
    return r;
  }
};

// VmHWM of this process, in KiB.
long PicoAteAgoraKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string linha; std::getline(status, linha);) {
    if (linha.rfind("VmHWM:", 0) == 0) return std::atol(linha.c_str() + 6);
  }
  return 0;
}

// --- The product side -------------------------------------------------------------------

// Times the phases of the run from what the window is told: a marked item
// becomes current before its UPDATE, its text changes after it, and the
// progress bar moves after its export.
class Cronometro : public VisaoConverte {
 public:
  explicit Cronometro(const Converte& janela) : janela_(janela) {}
  bool rodando = false;
  double inicio = 0, fimPreparacao = 0, atualizacao = 0, exportacao = 0;
  long picoPreparacaoKiB = 0;

  void EstadoAlterado() override {
    if (rodando && fimPreparacao == 0 && janela_.Label2().rfind("Cópia de segurança", 0) == 0)
      Preparado();
  }
  void ItemAtualAlterado() override {
    if (!rodando) return;
    Fechar();
    if (fimPreparacao == 0) Preparado();
    marca_ = Agora();
    emAtualizacao_ = true;
  }
  void ItemAlterado(int) override {
    if (!rodando || !emAtualizacao_) return;
    const double t = Agora();
    atualizacao += t - marca_;
    marca_ = t;
    emAtualizacao_ = false;
    emExportacao_ = true;
  }
  void ProgressoAlterado() override {
    if (rodando) Fechar();
  }

 private:
  void Preparado() {
    fimPreparacao = Agora();
    picoPreparacaoKiB = PicoAteAgoraKiB();
  }
  void Fechar() {
    if (!emExportacao_) return;
    exportacao += Agora() - marca_;
    emExportacao_ = false;
  }
  const Converte& janela_;
  double marca_ = 0;
  bool emAtualizacao_ = false, emExportacao_ = false;
};

Resultado LadoProduto(const std::string& pasta) {
  plataforma::RoteiroInstalado roteiro;
  roteiro.ambiente["CONVERTE_SENHA"] = SenhaDaBase();
  roteiro.ambiente["XDG_CONFIG_HOME"] = pasta + "/config";
  roteiro.MudarPasta(pasta);
  roteiro.respostas.push_back(plataforma::kRespostaSim);

  Resultado r;
  Converte janela;
  Cronometro cronometro(janela);
  janela.DefinirVisao(&cronometro);
  const auto mensagens = [&] {
    std::string s;
    for (const std::string& t : roteiro.Textos()) s += "\n  " + t;
    return s;
  };
  try {
    const double t0 = Agora();
    janela.Form_Load();
    janela.Form_Activate();
    const double t1 = Agora();
    r.picoLevantamentoKiB = PicoAteAgoraKiB();
    if (!roteiro.mensagens.empty()) Falhar("o levantamento falhou:" + mensagens());
    for (size_t i = 0; i < janela.Itens().size(); ++i) {
      if (!janela.Itens()[i].Marcado) continue;
      ++r.marcados;
      r.marcas += (r.marcas.empty() ? "" : ",") + std::to_string(i);
    }
    cronometro.rodando = true;
    cronometro.inicio = Agora();
    janela.cmdLimpaDB_Click();
    cronometro.ProgressoAlterado();
    const double t2 = Agora();
    if (janela.UltimaExecucao() != ResultadoExecucao::Concluida)
      Falhar("a execução falhou:" + mensagens());
    for (const ItemLista& item : janela.Itens()) {
      const size_t fim = item.Texto.rfind(" atualizado(s)");
      if (fim == std::string::npos) continue;
      const size_t inicio = item.Texto.rfind(" - ", fim);
      r.alterados += std::atoll(item.Texto.c_str() + inicio + 3);
    }
    r.levantamento = t1 - t0;
    r.preparacao = cronometro.fimPreparacao - cronometro.inicio;
    r.picoPreparacaoKiB = cronometro.picoPreparacaoKiB;
    r.atualizacao = cronometro.atualizacao;
    r.exportacao = cronometro.exportacao;
    r.total = t2 - t0;
  } catch (const plataforma::FimDoPrograma&) {
    Falhar("o programa terminou:" + mensagens());
  } catch (const plataforma::Erro& e) {
    Falhar("erro " + std::to_string(e.Numero) + ": " + e.Descricao);
  }
  gBaseDados.Liberar();
  return r;
}

// The opening of the survey alone (BASE_Definir as the window calls it), in a
// process of its own.
Resultado LadoAbertura(const std::string& pasta) {
  plataforma::RoteiroInstalado roteiro;
  roteiro.ambiente["CONVERTE_SENHA"] = SenhaDaBase();
  roteiro.ambiente["XDG_CONFIG_HOME"] = pasta + "/config";
  roteiro.MudarPasta(pasta);
  Resultado r;
  try {
    Converte janela;
    janela.Form_Load();
    std::string banco = Converte::kArquivoBanco;
    const double t0 = Agora();
    gBaseDados->BASE_Definir(banco, gSenhaConexao, 0, -1, 0, 0, 0, 0);
    r.abertura = Agora() - t0;
    if (!roteiro.mensagens.empty() || !gBaseDados->BancoDados) Falhar("a abertura falhou");
  } catch (const plataforma::FimDoPrograma&) {
    Falhar("o programa terminou na abertura");
  } catch (const plataforma::Erro& e) {
    Falhar("erro " + std::to_string(e.Numero) + ": " + e.Descricao);
  }
  gBaseDados.Liberar();
  return r;
}

// --- The direct side ---------------------------------------------------------------------

// Windows-1252 text of a UTF-8 line; characters it cannot hold become "?".
class Cp1252 {
 public:
  Cp1252() : cd_(iconv_open("WINDOWS-1252", "UTF-8")) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) Falhar("iconv WINDOWS-1252");
  }
  ~Cp1252() { iconv_close(cd_); }
  void Acrescentar(const std::string& utf8, std::string& saida) {
    if (std::all_of(utf8.begin(), utf8.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      saida += utf8;
      return;
    }
    std::vector<char> bloco(utf8.size() + 1);
    char* in = const_cast<char*>(utf8.data());
    size_t restante = utf8.size();
    while (restante > 0) {
      char* out = bloco.data();
      size_t livre = bloco.size();
      if (iconv(cd_, &in, &restante, &out, &livre) == static_cast<size_t>(-1)) {
        saida.append(bloco.data(), out);
        saida += '?';
        do {  // past the character that has no code
          ++in;
          --restante;
        } while (restante > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80);
        continue;
      }
      saida.append(bloco.data(), out);
    }
  }

 private:
  iconv_t cd_;
};

// "123,45", "100", "0,5": the plain form of a number.
std::string TextoSimples(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.15g", v);
  for (char* p = b; *p; ++p)
    if (*p == '.') *p = ',';
  return b;
}

// "12.345,50": two decimals and thousands grouping.
std::string Moeda(double v) {
  const long long centavos = std::llround(std::fabs(v) * 100);
  const std::string digitos = std::to_string(centavos / 100);
  std::string s = v < 0 && centavos ? "-" : "";
  for (size_t k = 0; k < digitos.size(); ++k) {
    if (k > 0 && (digitos.size() - k) % 3 == 0) s += '.';
    s += digitos[k];
  }
  char b[8];
  std::snprintf(b, sizeof b, ",%02lld", centavos % 100);
  s += b;
  return s;
}

std::string Texto(sqlite3_stmt* st, int coluna) {
  const unsigned char* t = sqlite3_column_text(st, coluna);
  return t ? reinterpret_cast<const char*>(t) : "";
}

std::string EntreApostrofos(sqlite3_stmt* st, int coluna) {
  std::string s(1, '\'');
  s += Texto(st, coluna);
  s += '\'';
  return s;
}

constexpr char kCabecalho1252[] =
    "C\xF3"
    "digo;Descri\xE7\xE3o;NCM;CEST;Estoque;Pre\xE7oVenda;Pre\xE7oCompra;CustoM\xE9"
    "dio;\r\n";

Resultado LadoDireto(const std::string& pasta) {
  Resultado r;
  const double t0 = Agora();
  sqlite3* db = nullptr;
  if (sqlite3_open((pasta + "/direto.db").c_str(), &db) != SQLITE_OK)
    Falhar("não abre o arquivo direto");
  r.abertura = Agora() - t0;

  struct Grupo {
    std::string ncm, cest;
    bool nulo;
  };
  std::vector<Grupo> grupos;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(
          db,
          "SELECT NCM, CEST, COUNT(CODIGO) AS QUANTOS FROM TABELA_PRO WHERE CEST IS NOT NULL AND "
          "CEST <> '' GROUP BY NCM, CEST",
          -1, &st, nullptr) != SQLITE_OK)
    Falhar(sqlite3_errmsg(db));
  while (sqlite3_step(st) == SQLITE_ROW) {
    const bool nulo =
        sqlite3_column_type(st, 0) == SQLITE_NULL || sqlite3_column_type(st, 1) == SQLITE_NULL;
    grupos.push_back({Texto(st, 0), Texto(st, 1), nulo});
  }
  sqlite3_finalize(st);
  r.grupos = static_cast<int64_t>(grupos.size());

  const std::span<const catalogo::Par> pares = catalogo::Pares();
  std::vector<bool> marcado(pares.size(), false);
  if (!grupos.empty()) {
    for (size_t i = 0; i < pares.size(); ++i) {
      const std::string prefixo = pares[i].Ncm, cest = pares[i].Cest;
      for (const Grupo& g : grupos) {
        if (!g.nulo && g.ncm.compare(0, prefixo.size(), prefixo) == 0 &&
            g.ncm.size() >= prefixo.size() && g.cest == cest) {
          marcado[i] = true;
          break;
        }
      }
    }
  }
  for (size_t i = 0; i < pares.size(); ++i) {
    if (!marcado[i]) continue;
    ++r.marcados;
    r.marcas += (r.marcas.empty() ? "" : ",") + std::to_string(i);
  }
  const double t1 = Agora();
  r.picoLevantamentoKiB = PicoAteAgoraKiB();

  std::FILE* csv = std::fopen((pasta + "/Estoque de ST.csv").c_str(), "wb");
  if (!csv) Falhar("não cria o CSV");
  std::fputs(kCabecalho1252, csv);
  const std::string hoje = std::to_string(static_cast<int64_t>(std::floor(regional::Hoje())));
  Cp1252 cp1252;
  std::string linha, saida;
  for (size_t i = 0; i < pares.size(); ++i) {
    if (!marcado[i]) continue;
    const double ta = Agora();
    const std::string ncm = pares[i].Ncm;
    const std::string condicao = "substr(NCM, 1, " + std::to_string(ncm.size()) + ") = '" + ncm +
                                 "' AND CEST = '" + pares[i].Cest + "'";
    Exec(db,
         "UPDATE TABELA_PRO SET Situacao_Tributaria_ICM_Entrada = 0, "
         "Situacao_Tributaria_ICM_Saida_NE = 0, "
         "Situacao_Tributaria_ICM_Saida_FE = 0, Modelo_Determinacao_ICM = 3, Aliquota_ICM_Saida_NE "
         "= 17, "
         "Base_ICM_Saida_NE = 100, CSOSN_Geral_NE = 101, CSOSN_Simples_NE = 102, CSOSN_Geral_FE = "
         "101, "
         "CSOSN_Simples_FE = 102, CSOSN_Ent_Simples = 102, Cod_Beneficio_Fiscal = '', "
         "CfopVendaNoEstado = '5.102', CfopVendaForaEstado = '6.102', DATA_ATUALIZADO = " +
             hoje + ", DATA_TKZ = " + hoje + ", DATA_WEB = " + hoje + " WHERE " + condicao);
    r.alterados += sqlite3_changes(db);
    const double tb = Agora();

    if (sqlite3_prepare_v2(db, ("SELECT * FROM TABELA_PRO WHERE " + condicao).c_str(), -1, &st,
                           nullptr) != SQLITE_OK)
      Falhar(sqlite3_errmsg(db));
    std::map<std::string, int> posicao;
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      std::string nome = sqlite3_column_name(st, c);
      for (char& ch : nome) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      posicao[nome] = c;
    }
    const int cCodigo = posicao.at("CODIGO"), cDescricao = posicao.at("DESCRICAO"),
              cNcm = posicao.at("NCM"), cCest = posicao.at("CEST"),
              cEstoque = posicao.at("QT_ESTOQUE"), cVenda = posicao.at("PRECO_VENDA"),
              cCompra = posicao.at("PRECO_COMPRA"), cCusto = posicao.at("CUSTO_MEDIO");
    const auto numero = [&](int c, bool moeda) -> std::string {
      if (sqlite3_column_type(st, c) == SQLITE_NULL) return "";
      const double v = sqlite3_column_double(st, c);
      return moeda ? Moeda(v) : TextoSimples(v);
    };
    while (sqlite3_step(st) == SQLITE_ROW) {
      if (sqlite3_column_type(st, cDescricao) == SQLITE_NULL) Falhar("descrição nula");
      std::string descricao = Texto(st, cDescricao);
      std::replace(descricao.begin(), descricao.end(), ';', ',');
      linha.clear();
      for (const std::string& campo :
           {EntreApostrofos(st, cCodigo), descricao, EntreApostrofos(st, cNcm),
            EntreApostrofos(st, cCest), numero(cEstoque, false), numero(cVenda, true),
            numero(cCompra, true), numero(cCusto, true)}) {
        linha += campo;
        linha += ';';
      }
      saida.clear();
      cp1252.Acrescentar(linha, saida);
      saida += "\r\n";
      if (std::fwrite(saida.data(), 1, saida.size(), csv) != saida.size())
        Falhar("não grava o CSV");
    }
    sqlite3_finalize(st);
    r.atualizacao += tb - ta;
    r.exportacao += Agora() - tb;
  }
  if (std::fclose(csv) != 0) Falhar("não fecha o CSV");
  sqlite3_close(db);
  r.levantamento = t1 - t0;
  r.total = Agora() - t0;
  return r;
}

// --- The parent ----------------------------------------------------------------------------

// Runs one side in a process of its own on the files of `pasta`.
Resultado Rodar(const std::string& lado, const std::string& pasta) {
  int canal[2];
  if (pipe(canal) != 0) Falhar("pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    close(canal[0]);
    dup2(canal[1], 1);
    execl("/proc/self/exe", "bench_job_completo", "--lado", lado.c_str(), pasta.c_str(), nullptr);
    _exit(127);
  }
  close(canal[1]);
  std::string saida;
  char bloco[4096];
  for (ssize_t n; (n = read(canal[0], bloco, sizeof bloco)) > 0;)
    saida.append(bloco, static_cast<size_t>(n));
  close(canal[0]);
  int estado = 0;
  struct rusage uso {};
  wait4(pid, &estado, 0, &uso);
  if (!WIFEXITED(estado) || WEXITSTATUS(estado) != 0) Falhar("o lado " + lado + " falhou");
  while (!saida.empty() && saida.back() == '\n') saida.pop_back();
  Resultado r = Resultado::Ler(saida.substr(saida.rfind('\n') + 1));
  r.picoKiB = uso.ru_maxrss;
  return r;
}

std::string Conteudo(const std::string& arquivo) {
  std::ifstream in(arquivo, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Copiar(const std::string& origem, const std::string& destino) {
  fs::copy_file(origem, destino, fs::copy_options::overwrite_existing);
}

struct Melhor {
  Resultado r;
  bool primeiro = true;
  void Juntar(const Resultado& n) {
    if (primeiro) {
      r = n;
      primeiro = false;
      return;
    }
    r.abertura = std::min(r.abertura, n.abertura);
    r.levantamento = std::min(r.levantamento, n.levantamento);
    r.preparacao = std::min(r.preparacao, n.preparacao);
    r.atualizacao = std::min(r.atualizacao, n.atualizacao);
    r.exportacao = std::min(r.exportacao, n.exportacao);
    r.total = std::min(r.total, n.total);
    r.picoKiB = std::max(r.picoKiB, n.picoKiB);
    r.picoLevantamentoKiB = std::max(r.picoLevantamentoKiB, n.picoLevantamentoKiB);
    r.picoPreparacaoKiB = std::max(r.picoPreparacaoKiB, n.picoPreparacaoKiB);
  }
};

void Medir(const std::string& pasta, int64_t linhas, int repeticoes) {
  const std::string sufixo = "-" + std::to_string(linhas);
  const std::string arqProduto = pasta + "/produto" + sufixo + ".mdb",
                    arqDireto = pasta + "/direto" + sufixo + ".db";
  if (!fs::exists(arqProduto) || !fs::exists(arqDireto)) {
    fs::remove(arqProduto);
    fs::remove(arqDireto);
    std::printf("gerando %" PRId64 " produtos em %s\n", linhas, pasta.c_str());
    std::fflush(stdout);
    try {
      GerarProduto(arqProduto + ".tmp", linhas);
    } catch (const plataforma::Erro& e) {
      Falhar("erro " + std::to_string(e.Numero) + ": " + e.Descricao);
    }
    GerarDireto(arqDireto + ".tmp", linhas);
    fs::rename(arqProduto + ".tmp", arqProduto);
    fs::rename(arqDireto + ".tmp", arqDireto);
  }

  const std::string trabalhoProduto = pasta + "/trabalho-produto",
                    trabalhoDireto = pasta + "/trabalho-direto";
  Melhor produto, direto;
  for (int rep = 0; rep < repeticoes; ++rep) {
    for (const std::string& t : {trabalhoProduto, trabalhoDireto}) {
      fs::remove_all(t);
      fs::create_directories(t);
    }
    Copiar(arqProduto, trabalhoProduto + "/Brisvel.mdb");
    Copiar(arqDireto, trabalhoDireto + "/direto.db");
    const double abertura = Rodar("abertura", trabalhoProduto).abertura;
    Resultado p = Rodar("produto", trabalhoProduto);
    p.abertura = abertura;
    const Resultado d = Rodar("direto", trabalhoDireto);
    std::printf("  repetição %d: produto %.2f s, direto %.2f s\n", rep + 1, p.total, d.total);
    std::fflush(stdout);
    if (rep == 0) {
      if (p.marcas != d.marcas)
        Falhar("os itens marcados diferem:\n  produto: " + p.marcas + "\n  direto:  " + d.marcas);
      if (p.alterados != d.alterados) Falhar("as contagens de produtos alterados diferem");
      const std::string a = Conteudo(trabalhoProduto + "/Estoque de ST.csv");
      const std::string b = Conteudo(trabalhoDireto + "/Estoque de ST.csv");
      if (a != b) {
        size_t k = 0;
        while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
        Falhar("os arquivos CSV diferem a partir do byte " + std::to_string(k) +
               ":\n  produto: " + a.substr(k > 40 ? k - 40 : 0, 120) +
               "\n  direto:  " + b.substr(k > 40 ? k - 40 : 0, 120));
      }
      std::printf("  %" PRId64 " grupos no levantamento, %" PRId64 " itens marcados, %" PRId64
                  " produtos alterados, CSV de %.1f MiB idêntico nos dois lados\n",
                  d.grupos, d.marcados, d.alterados, static_cast<double>(a.size()) / (1024 * 1024));
    }
    produto.Juntar(p);
    direto.Juntar(d);
  }
  for (const std::string& t : {trabalhoProduto, trabalhoDireto}) fs::remove_all(t);

  const Resultado& p = produto.r;
  const Resultado& d = direto.r;
  const auto linha = [](const char* nome, double a, double b) {
    if (b > 0)
      std::printf("  %-34s %12.3f %12.3f %8.2f\n", nome, a, b, a / b);
    else
      std::printf("  %-34s %12.3f %12s %8s\n", nome, a, "-", "-");
  };
  std::printf("\n%" PRId64 " produtos, melhor de %d (s)      %12s %12s %8s\n", linhas, repeticoes,
              "produto", "direto", "razão");
  linha("abertura e levantamento", p.levantamento, d.levantamento);
  linha("  dos quais a abertura", p.abertura, d.abertura);
  linha("valores anteriores e cópia", p.preparacao, 0);
  linha("UPDATEs dos pares marcados", p.atualizacao, d.atualizacao);
  linha("SELECT * por par e CSV", p.exportacao, d.exportacao);
  linha("mesmos comandos (sem a cópia)", p.total - p.preparacao, d.total);
  linha("job inteiro", p.total, d.total);
  std::printf("  %-34s %12.1f %12.1f %8.2f\n", "pico de memória (MiB)", p.picoKiB / 1024.0,
              d.picoKiB / 1024.0, static_cast<double>(p.picoKiB) / static_cast<double>(d.picoKiB));
  std::printf("  %-34s %12.1f %12.1f\n", "  após o levantamento", p.picoLevantamentoKiB / 1024.0,
              d.picoLevantamentoKiB / 1024.0);
  std::printf("  %-34s %12.1f %12s\n\n", "  após valores anteriores e cópia",
              p.picoPreparacaoKiB / 1024.0, "-");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--lado") == 0) {
    const std::string lado = argv[2];
    const Resultado r = lado == "produto"    ? LadoProduto(argv[3])
                        : lado == "abertura" ? LadoAbertura(argv[3])
                                             : LadoDireto(argv[3]);
    std::printf("%s\n", r.Linha().c_str());
    return 0;
  }
  std::vector<int64_t> tamanhos;
  int repeticoes = 3;
  std::string pasta;
  bool manter = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--linhas" && i + 1 < argc)
      tamanhos.push_back(std::atoll(argv[++i]));
    else if (a == "--repeticoes" && i + 1 < argc)
      repeticoes = std::max(1, std::atoi(argv[++i]));
    else if (a == "--pasta" && i + 1 < argc)
      pasta = argv[++i], manter = true;
    else
      Falhar("uso: bench_job_completo [--linhas N]... [--repeticoes R] [--pasta DIR]");
  }
  if (tamanhos.empty()) tamanhos = {200000, 1000000};
  if (pasta.empty()) {
    std::string modelo = (fs::temp_directory_path() / "bench-job-completo-XXXXXX").string();
    if (!mkdtemp(modelo.data())) Falhar("mkdtemp");
    pasta = modelo;
  }
  fs::create_directories(pasta);
  for (int64_t n : tamanhos) Medir(pasta, n, repeticoes);
  if (!manter) fs::remove_all(pasta);
  return 0;
}
