// The whole job of the window Converte through the product, against the same
// statements through the SQLite C API and against the limit of the job's shape.
//
// For each size (200,000 and 1,000,000 products by default) two files with the
// same rows of TABELA_PRO are generated once: the ERP database "Brisvel.mdb"
// through our engine (keyed with a password, with TABELA_CONFIG), and a plain
// SQLite file. The rows are those of bench/tabela_pro.h, or with --demo those
// of criar-base-demo (its "Brisvel.mdb", and TABELA_PRO copied into the plain
// file). Every repetition copies each file afresh into a work folder and runs
// each side in a process of its own:
//
//   produto  the window's logic, Converte, on the scripted platform: Form_Load
//            and Form_Activate (opening and the survey), then "&Iniciar"
//            answered Yes (the previous values and the safety copy, the
//            UPDATE of every marked pair, "Estoque de ST.csv"); with --demo
//            the program converte-lote --sim instead, timed from start to exit;
//   direto   sqlite3_open; the survey's GROUP BY read to the end into memory,
//            then for each of the 247 items rewound to its first row and
//            scanned until a match, as the survey does; the UPDATE of every
//            marked pair in list order, each standing alone; each pair's
//            SELECT * written to the CSV in Windows-1252 with the product's
//            formatting;
//   piso     the direct side with the embedded engine's own settings: the
//            log mode and sync level, the log size, and the index on CEST that
//            the engine builds by itself (its building timed too): the least
//            the same statements can cost on SQLite, each still its own commit;
//   uma passagem  the same survey, then the marked pairs in a temporary
//            table, one UPDATE joined on prefix and CEST, one SELECT of all
//            their products in list order, in one transaction.
//
// The three CSV files of the first repetition must be byte for byte the same,
// and the product's and the direct side's marked items and changed-product
// count. Times are the best of the repetitions (the machine may be shared);
// the peak memory is the ru_maxrss of each side's process, the largest of its
// repetitions. The window's phases are timed from the notifications of its
// view; its opening alone (BASE_Definir as the survey calls it) in a process
// of its own beforehand. The last line sets the figures against the goals.
//
//   bench_job_completo [--linhas N]... [--repeticoes R] [--pasta DIR] [--demo]
//
// With --pasta the generated files are kept there and reused by a later run.
// The updates' texts come from the run's own fields (app/execucao.h) and the
// pairs from the catalogue of app/.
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
#include <span>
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

// The scripted platform without its record of file operations, which grows
// with every line written and would count in the peak memory.
class RoteiroDoBench : public plataforma::RoteiroInstalado {
 public:
  int FalhaArquivo(plataforma::OperacaoArquivo, const std::string&) override { return 0; }
};

Resultado LadoProduto(const std::string& pasta) {
  RoteiroDoBench roteiro;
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
  RoteiroDoBench roteiro;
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

// The survey as the direct side runs it: the GROUP BY read to the end into
// memory, then each item rewound to the first group and scanned until a match.
std::vector<bool> Levantar(sqlite3* db, Resultado& r) {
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
  return marcado;
}

// The lines of "Estoque de ST.csv" for the rows of a SELECT * (its columns
// found by name, in any case), with the product's formatting.
class Exportacao {
 public:
  explicit Exportacao(const std::string& arquivo) : csv_(std::fopen(arquivo.c_str(), "wb")) {
    if (!csv_) Falhar("não cria o CSV");
    std::fputs(kCabecalho1252, csv_);
  }
  ~Exportacao() {
    if (std::fclose(csv_) != 0) Falhar("não fecha o CSV");
  }
  // Writes every row of `st`, whose first column is `primeira`.
  void Escrever(sqlite3_stmt* st, int primeira = 0) {
    std::map<std::string, int> posicao;
    for (int c = primeira; c < sqlite3_column_count(st); ++c) {
      std::string nome = sqlite3_column_name(st, c);
      for (char& ch : nome) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      posicao.emplace(nome, c);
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
      // A spreadsheet would read these as a formula.
      if (!descricao.empty() && std::strchr("=+-@", descricao.front()))
        descricao.insert(descricao.begin(), '\'');
      linha_.clear();
      for (const std::string& campo :
           {EntreApostrofos(st, cCodigo), descricao, EntreApostrofos(st, cNcm),
            EntreApostrofos(st, cCest), numero(cEstoque, false), numero(cVenda, true),
            numero(cCompra, true), numero(cCusto, true)}) {
        linha_ += campo;
        linha_ += ';';
      }
      saida_.clear();
      cp1252_.Acrescentar(linha_, saida_);
      saida_ += "\r\n";
      if (std::fwrite(saida_.data(), 1, saida_.size(), csv_) != saida_.size())
        Falhar("não grava o CSV");
    }
  }

 private:
  std::FILE* csv_;
  Cp1252 cp1252_;
  std::string linha_, saida_;
};

std::string SetDireto() {
  return ListaDoSet([](const char* t) { return std::string("'") + t + "'"; },
                    std::to_string(static_cast<int64_t>(std::floor(regional::Hoje()))));
}

Resultado LadoDireto(const std::string& pasta, bool piso) {
  Resultado r;
  const double t0 = Agora();
  sqlite3* db = nullptr;
  if (sqlite3_open((pasta + "/direto.db").c_str(), &db) != SQLITE_OK)
    Falhar("não abre o arquivo direto");
  r.abertura = Agora() - t0;
  const std::vector<bool> marcado = Levantar(db, r);
  const double t1 = Agora();
  if (piso) {
    Exec(db, "PRAGMA journal_mode = WAL");
    Exec(db, "PRAGMA synchronous = NORMAL");
    Exec(db, "PRAGMA wal_autocheckpoint = 16384");
    Exec(db, "CREATE INDEX piso_cest ON TABELA_PRO (CEST)");
  }
  r.picoLevantamentoKiB = PicoAteAgoraKiB();

  const std::span<const catalogo::Par> pares = catalogo::Pares();
  const std::string set = SetDireto();
  {
    Exportacao csv(pasta + "/Estoque de ST.csv");
    for (size_t i = 0; i < pares.size(); ++i) {
      if (!marcado[i]) continue;
      const double ta = Agora();
      const std::string ncm = pares[i].Ncm;
      const std::string condicao = "substr(NCM, 1, " + std::to_string(ncm.size()) + ") = '" + ncm +
                                   "' AND CEST = '" + pares[i].Cest + "'";
      Exec(db, "UPDATE TABELA_PRO SET " + set + " WHERE " + condicao);
      r.alterados += sqlite3_changes(db);
      const double tb = Agora();

      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, ("SELECT * FROM TABELA_PRO WHERE " + condicao).c_str(), -1, &st,
                             nullptr) != SQLITE_OK)
        Falhar(sqlite3_errmsg(db));
      csv.Escrever(st);
      sqlite3_finalize(st);
      r.atualizacao += tb - ta;
      r.exportacao += Agora() - tb;
    }
  }
  sqlite3_close(db);
  r.levantamento = t1 - t0;
  r.total = Agora() - t0;
  return r;
}

// The limit of the job's shape: the same survey, then the marked pairs in a
// temporary table, one UPDATE joined on prefix and CEST, one SELECT of every
// pair's products in list order, all in one transaction. Each product is
// changed once, so its count is not the per-pair run's; its CSV is the same.
Resultado LadoUmaPassagem(const std::string& pasta) {
  Resultado r;
  const double t0 = Agora();
  sqlite3* db = nullptr;
  if (sqlite3_open((pasta + "/direto.db").c_str(), &db) != SQLITE_OK)
    Falhar("não abre o arquivo direto");
  const std::vector<bool> marcado = Levantar(db, r);
  const double t1 = Agora();
  r.picoLevantamentoKiB = PicoAteAgoraKiB();

  Exec(db, "BEGIN");
  Exec(db, "CREATE TEMP TABLE pares (pos INTEGER PRIMARY KEY, ncm TEXT, cest TEXT, n INTEGER)");
  const std::span<const catalogo::Par> pares = catalogo::Pares();
  for (size_t i = 0; i < pares.size(); ++i) {
    if (!marcado[i]) continue;
    const std::string ncm = pares[i].Ncm;
    Exec(db, "INSERT INTO pares VALUES (" + std::to_string(i) + ", '" + ncm + "', '" +
                 pares[i].Cest + "', " + std::to_string(ncm.size()) + ")");
  }
  Exec(db, "CREATE INDEX temp.pares_cest ON pares (cest)");
  const double ta = Agora();
  Exec(db, "UPDATE TABELA_PRO SET " + SetDireto() +
               " WHERE EXISTS (SELECT 1 FROM pares p WHERE p.cest = TABELA_PRO.CEST AND "
               "substr(TABELA_PRO.NCM, 1, p.n) = p.ncm)");
  r.alterados = sqlite3_changes(db);
  const double tb = Agora();
  {
    Exportacao csv(pasta + "/Estoque de ST.csv");
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(
            db,
            "SELECT p.pos, t.* FROM pares p JOIN TABELA_PRO t ON t.CEST = p.cest AND "
            "substr(t.NCM, 1, p.n) = p.ncm ORDER BY p.pos, t.rowid",
            -1, &st, nullptr) != SQLITE_OK)
      Falhar(sqlite3_errmsg(db));
    csv.Escrever(st, 1);
    sqlite3_finalize(st);
  }
  Exec(db, "COMMIT");
  sqlite3_close(db);
  r.levantamento = t1 - t0;
  r.atualizacao = tb - ta;
  r.exportacao = Agora() - tb;
  r.total = Agora() - t0;
  return r;
}

// --- The parent ----------------------------------------------------------------------------

// A program beside this one (the same build).
std::string Vizinho(const char* nome) {
  return (fs::read_symlink("/proc/self/exe").parent_path() / nome).string();
}

struct Processo {
  std::string saida;  // its standard output
  long picoKiB = 0;
  double segundos = 0;
};

// Runs `argv` in `pasta` with the database password and settings of the
// benchmark, and waits for it; fails unless it exits with 0.
Processo Executar(const std::vector<std::string>& argv, const std::string& pasta) {
  int canal[2];
  if (pipe(canal) != 0) Falhar("pipe");
  const double t0 = Agora();
  const pid_t pid = fork();
  if (pid == 0) {
    close(canal[0]);
    dup2(canal[1], 1);
    int nulo = open("/dev/null", O_RDONLY);
    dup2(nulo, 0);
    setenv("CONVERTE_SENHA", SenhaDaBase().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (pasta + "/config").c_str(), 1);
    if (chdir(pasta.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(canal[1]);
  Processo p;
  char bloco[4096];
  for (ssize_t n; (n = read(canal[0], bloco, sizeof bloco)) > 0;)
    p.saida.append(bloco, static_cast<size_t>(n));
  close(canal[0]);
  int estado = 0;
  struct rusage uso {};
  wait4(pid, &estado, 0, &uso);
  p.segundos = Agora() - t0;
  p.picoKiB = uso.ru_maxrss;
  if (!WIFEXITED(estado) || WEXITSTATUS(estado) != 0)
    Falhar(argv[0] + " falhou:\n" +
           p.saida.substr(p.saida.size() > 2000 ? p.saida.size() - 2000 : 0));
  return p;
}

// Runs one side in a process of its own on the files of `pasta`.
Resultado Rodar(const std::string& lado, const std::string& pasta) {
  Processo p = Executar({"/proc/self/exe", "--lado", lado, pasta}, pasta);
  std::string& saida = p.saida;
  while (!saida.empty() && saida.back() == '\n') saida.pop_back();
  Resultado r = Resultado::Ler(saida.substr(saida.rfind('\n') + 1));
  r.picoKiB = p.picoKiB;
  return r;
}

// The whole job through converte-lote in `pasta`, keeping the survey's marks:
// its time from start to exit; the marks and counts read from what it prints.
Resultado RodarLote(const std::string& pasta) {
  const Processo p = Executar({Vizinho("converte-lote"), "--sim"}, pasta);
  Resultado r;
  r.total = p.segundos;
  r.picoKiB = p.picoKiB;
  const std::span<const catalogo::Par> pares = catalogo::Pares();
  size_t proximo = 0;
  std::istringstream linhas(p.saida);
  for (std::string l; std::getline(linhas, l);) {
    const std::string sufixo = " atualizado(s)";
    if (!l.starts_with("  ") || !l.ends_with(sufixo)) continue;
    const size_t traco = l.rfind(" - ", l.size() - sufixo.size());
    const std::string item = l.substr(2, traco - 2);
    r.alterados += std::atoll(l.c_str() + traco + 3);
    while (proximo < pares.size() && catalogo::TextoItem(pares[proximo]) != item) ++proximo;
    if (proximo == pares.size()) Falhar("item desconhecido na saída de converte-lote: " + item);
    ++r.marcados;
    r.marcas += (r.marcas.empty() ? "" : ",") + std::to_string(proximo++);
  }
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

// The files of the demo database made by criar-base-demo: "Brisvel.mdb" as
// it makes it, and TABELA_PRO copied row by row into a plain SQLite file.
void GerarDemo(const std::string& produto, const std::string& direto, int64_t linhas,
               const std::string& pasta) {
  const std::string dir = pasta + "/demo-gerando";
  fs::remove_all(dir);
  fs::create_directories(dir);
  Executar({Vizinho("criar-base-demo"), "--produtos", std::to_string(linhas), dir}, pasta);
  fs::rename(dir + "/Brisvel.mdb", produto);
  fs::remove_all(dir);
  sqlite3* db = nullptr;
  if (sqlite3_open(direto.c_str(), &db) != SQLITE_OK) Falhar("não cria " + direto);
  // The engine's columns name its collation; the copy compares nothing.
  sqlite3_create_collation(db, "ACESSO", SQLITE_UTF8, nullptr,
                           [](void*, int na, const void* a, int nb, const void* b) {
                             const int c = std::memcmp(a, b, static_cast<size_t>(std::min(na, nb)));
                             return c != 0 ? c : na - nb;
                           });
  char* literal = sqlite3_mprintf("%Q", produto.c_str());
  Exec(db, std::string("ATTACH ") + literal + " AS origem");
  sqlite3_free(literal);
  Exec(db, "CREATE TABLE TABELA_PRO AS SELECT * FROM origem.TABELA_PRO");
  Exec(db, "CREATE UNIQUE INDEX PrimaryKey ON TABELA_PRO (Codigo)");
  Exec(db, "DETACH origem");
  sqlite3_close(db);
}

void Medir(const std::string& pasta, int64_t linhas, int repeticoes, bool demo) {
  const std::string sufixo = (demo ? "-demo-" : "-") + std::to_string(linhas);
  const std::string arqProduto = pasta + "/produto" + sufixo + ".mdb",
                    arqDireto = pasta + "/direto" + sufixo + ".db";
  if (!fs::exists(arqProduto) || !fs::exists(arqDireto)) {
    fs::remove(arqProduto);
    fs::remove(arqDireto);
    std::printf("gerando %" PRId64 " produtos%s em %s\n", linhas, demo ? " (criar-base-demo)" : "",
                pasta.c_str());
    std::fflush(stdout);
    if (demo) {
      fs::remove(arqProduto + ".tmp");
      fs::remove(arqDireto + ".tmp");
      GerarDemo(arqProduto + ".tmp", arqDireto + ".tmp", linhas, pasta);
    } else {
      try {
        GerarProduto(arqProduto + ".tmp", linhas);
      } catch (const plataforma::Erro& e) {
        Falhar("erro " + std::to_string(e.Numero) + ": " + e.Descricao);
      }
      GerarDireto(arqDireto + ".tmp", linhas);
    }
    fs::rename(arqProduto + ".tmp", arqProduto);
    fs::rename(arqDireto + ".tmp", arqDireto);
  }

  const std::string trabalhoProduto = pasta + "/trabalho-produto",
                    trabalhoDireto = pasta + "/trabalho-direto",
                    trabalhoPassagem = pasta + "/trabalho-passagem",
                    trabalhoPiso = pasta + "/trabalho-piso";
  Melhor produto, direto, passagem, piso;
  for (int rep = 0; rep < repeticoes; ++rep) {
    for (const std::string& t : {trabalhoProduto, trabalhoDireto, trabalhoPassagem, trabalhoPiso}) {
      fs::remove_all(t);
      fs::create_directories(t);
    }
    Copiar(arqProduto, trabalhoProduto + "/Brisvel.mdb");
    Copiar(arqDireto, trabalhoDireto + "/direto.db");
    Copiar(arqDireto, trabalhoPassagem + "/direto.db");
    Copiar(arqDireto, trabalhoPiso + "/direto.db");
    Resultado p;
    if (demo) {
      p = RodarLote(trabalhoProduto);
    } else {
      const double abertura = Rodar("abertura", trabalhoProduto).abertura;
      p = Rodar("produto", trabalhoProduto);
      p.abertura = abertura;
    }
    const Resultado d = Rodar("direto", trabalhoDireto);
    const Resultado u = Rodar("passagem", trabalhoPassagem);
    const Resultado f = Rodar("piso", trabalhoPiso);
    std::printf("  repetição %d: produto %.2f s, direto %.2f s, uma passagem %.2f s, piso %.2f s\n",
                rep + 1, p.total, d.total, u.total, f.total);
    std::fflush(stdout);
    if (rep == 0) {
      if (p.marcas != d.marcas || u.marcas != d.marcas)
        Falhar("os itens marcados diferem:\n  produto: " + p.marcas + "\n  direto:  " + d.marcas);
      if (p.alterados != d.alterados) Falhar("as contagens de produtos alterados diferem");
      const std::string b = Conteudo(trabalhoDireto + "/Estoque de ST.csv");
      for (const std::string& outro : {trabalhoProduto, trabalhoPassagem, trabalhoPiso}) {
        const std::string a = Conteudo(outro + "/Estoque de ST.csv");
        if (a == b) continue;
        size_t k = 0;
        while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
        Falhar("os arquivos CSV diferem a partir do byte " + std::to_string(k) + ":\n  " + outro +
               ": " + a.substr(k > 40 ? k - 40 : 0, 120) +
               "\n  direto:  " + b.substr(k > 40 ? k - 40 : 0, 120));
      }
      std::printf("  %" PRId64 " grupos no levantamento, %" PRId64 " itens marcados, %" PRId64
                  " produtos alterados, CSV de %.1f MiB idêntico nos quatro lados\n",
                  d.grupos, d.marcados, d.alterados, static_cast<double>(b.size()) / (1024 * 1024));
    }
    produto.Juntar(p);
    direto.Juntar(d);
    passagem.Juntar(u);
    piso.Juntar(f);
  }
  for (const std::string& t : {trabalhoProduto, trabalhoDireto, trabalhoPassagem, trabalhoPiso})
    fs::remove_all(t);

  const Resultado& p = produto.r;
  const Resultado& d = direto.r;
  const Resultado& u = passagem.r;
  const Resultado& f = piso.r;
  const auto linha = [](const char* nome, double a, double b, double c, double e) {
    const auto coluna = [](double v) {
      char t[32];
      if (v > 0)
        std::snprintf(t, sizeof t, "%12.3f", v);
      else
        std::snprintf(t, sizeof t, "%12s", "-");
      return std::string(t);
    };
    std::printf("  %-34s %s %s %s %s", nome, coluna(a).c_str(), coluna(b).c_str(),
                coluna(c).c_str(), coluna(e).c_str());
    if (a > 0 && b > 0) std::printf(" %8.2f", a / b);
    std::printf("\n");
  };
  std::printf("\n%" PRId64 " produtos%s, melhor de %d (s) %12s %12s %12s %12s %8s\n", linhas,
              demo ? " (demo, converte-lote)" : "", repeticoes, "produto", "direto", "1 passagem",
              "piso", "p/d");
  if (!demo) {
    linha("abertura e levantamento", p.levantamento, d.levantamento, u.levantamento,
          f.levantamento);
    linha("  dos quais a abertura", p.abertura, d.abertura, 0, f.abertura);
    linha("valores anteriores e cópia", p.preparacao, 0, 0, 0);
    linha("UPDATEs dos pares marcados", p.atualizacao, d.atualizacao, u.atualizacao, f.atualizacao);
    linha("SELECT * por par e CSV", p.exportacao, d.exportacao, u.exportacao, f.exportacao);
    linha("mesmos comandos (sem a cópia)", p.total - p.preparacao, d.total, 0, f.total);
  }
  linha("job inteiro", p.total, d.total, u.total, f.total);
  std::printf("  %-34s %12.1f %12.1f %12.1f %12.1f %8.2f\n", "pico de memória (MiB)",
              p.picoKiB / 1024.0, d.picoKiB / 1024.0, u.picoKiB / 1024.0, f.picoKiB / 1024.0,
              static_cast<double>(p.picoKiB) / static_cast<double>(d.picoKiB));
  if (!demo) {
    std::printf("  %-34s %12.1f %12.1f\n", "  após o levantamento", p.picoLevantamentoKiB / 1024.0,
                d.picoLevantamentoKiB / 1024.0);
    std::printf("  %-34s %12.1f %12s\n", "  após valores anteriores e cópia",
                p.picoPreparacaoKiB / 1024.0, "-");
  }
  std::printf(
      "  metas: direto / produto %.2f (>= 8), produto / uma passagem %.2f (<= 2,5), "
      "memória produto / direto %.2f (<= 2); direto / piso %.2f, produto / piso %.2f\n\n",
      d.total / p.total, p.total / u.total,
      static_cast<double>(p.picoKiB) / static_cast<double>(d.picoKiB), d.total / f.total,
      p.total / f.total);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--lado") == 0) {
    const std::string lado = argv[2];
    const Resultado r = lado == "produto"    ? LadoProduto(argv[3])
                        : lado == "abertura" ? LadoAbertura(argv[3])
                        : lado == "passagem" ? LadoUmaPassagem(argv[3])
                                             : LadoDireto(argv[3], lado == "piso");
    std::printf("%s\n", r.Linha().c_str());
    return 0;
  }
  std::vector<int64_t> tamanhos;
  int repeticoes = 3;
  std::string pasta;
  bool manter = false, demo = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--linhas" && i + 1 < argc)
      tamanhos.push_back(std::atoll(argv[++i]));
    else if (a == "--repeticoes" && i + 1 < argc)
      repeticoes = std::max(1, std::atoi(argv[++i]));
    else if (a == "--pasta" && i + 1 < argc)
      pasta = argv[++i], manter = true;
    else if (a == "--demo")
      demo = true;
    else
      Falhar("uso: bench_job_completo [--linhas N]... [--repeticoes R] [--pasta DIR] [--demo]");
  }
  if (tamanhos.empty()) tamanhos = {200000, 1000000};
  if (pasta.empty()) {
    std::string modelo = (fs::temp_directory_path() / "bench-job-completo-XXXXXX").string();
    if (!mkdtemp(modelo.data())) Falhar("mkdtemp");
    pasta = modelo;
  }
  fs::create_directories(pasta);
  for (int64_t n : tamanhos) Medir(pasta, n, repeticoes, demo);
  if (!manter) fs::remove_all(pasta);
  return 0;
}
