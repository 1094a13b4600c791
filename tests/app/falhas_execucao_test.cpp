// The update run when things go wrong around it: every file operation of the
// run failing in turn (full disk, I/O error), a real full disk, a second run
// on the same database, a killed holder of the run lock, a damaged database
// file, and the temporary files of a killed copy.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "app/trava_execucao.h"
#include "app/valores_anteriores.h"
#include "platform/arquivos.h"
#include "platform/texto.h"
#include "tests/app/ambiente.h"
#include "tests/support/ajudas.h"

namespace teste_app {
namespace {

namespace fs = std::filesystem;
using plataforma::OperacaoArquivo;

constexpr char kExportacaoAntiga[] = "export of an earlier run\r\n";
constexpr char kAnterioresAntigo[] = "previous values of an earlier run\r\n";

// What a run left in its folder.
struct Rastro {
  ResultadoExecucao resultado;
  std::vector<std::string> mensagens;
  std::string exportacao;
  std::map<std::string, std::string> arquivos;  // name -> content, but the database's
  std::map<std::string, std::string> cfop;      // Codigo -> CfopVendaNoEstado
};

class FalhasExecucao : public AmbienteConverte {
 protected:
  // A database of three products (two pairs marked by the survey, one product
  // outside the catalogue) with an export and previous values of an earlier
  // run beside it, in the new folder `nome`, made the current folder.
  std::string NovaPasta(const std::string& nome) {
    const std::string pasta = pasta_.Arquivo(nome);
    fs::create_directories(pasta);
    if (!fs::exists(pasta_.Arquivo("modelo.mdb"))) {
      demo::CriarBase(pasta_.Arquivo("modelo.mdb"), kSenha,
                      {Produto("000001", "Telefone", "85171231", "2105301"),
                       Produto("000002", "Roteador", "85179999", "2111000"),
                       Produto("000003", "Refrigerante", "22021000", "0300700")});
    }
    fs::copy_file(pasta_.Arquivo("modelo.mdb"), pasta + "/Brisvel.mdb");
    teste::Escrever(pasta + "/Estoque de ST.csv", kExportacaoAntiga);
    teste::Escrever(pasta + "/" + valores_anteriores::kArquivo, kAnterioresAntigo);
    roteiro_.MudarPasta(pasta);
    return pasta;
  }

  // Load, survey and a confirmed run in the current folder, on a window of
  // its own; the data layer released after it.
  Rastro Rodar(const std::string& pasta) {
    roteiro_.mensagens.clear();
    roteiro_.respostas.push_back(plataforma::kRespostaSim);
    Rastro r;
    {
      Converte janela;
      janela.Form_Load();
      janela.Form_Activate();
      janela.cmdLimpaDB_Click();
      r.resultado = janela.UltimaExecucao();
    }
    roteiro_.falhaArquivoNa = 0;
    gBaseDados.Liberar();
    r.mensagens = roteiro_.Textos();
    if (fs::is_regular_file(pasta + "/Estoque de ST.csv"))  // not /dev/full
      r.exportacao = teste::Ler(pasta + "/Estoque de ST.csv");
    for (const auto& e : fs::directory_iterator(pasta)) {
      const std::string nome = e.path().filename().string();
      if (nome != "Brisvel.mdb" && e.is_regular_file()) r.arquivos[nome] = teste::Ler(e.path());
    }
    dao::DatabasePtr bd =
        dao::DBEngine().OpenDatabase(pasta + "/Brisvel.mdb", 0, 0, std::string(";pwd=") + kSenha);
    dao::RecordsetPtr rs =
        bd->OpenRecordset("SELECT Codigo, CfopVendaNoEstado FROM TABELA_PRO", dao::dbOpenSnapshot);
    for (; !rs->Eof(); rs->MoveNext())
      r.cfop[(*rs)["Codigo"].ComoTexto()] = (*rs)["CfopVendaNoEstado"].ComoTexto();
    rs->Close();
    bd->Close();
    return r;
  }

  static bool Intocada(const Rastro& r) {
    return r.cfop == std::map<std::string, std::string>{
                         {"000001", "5.405"}, {"000002", "5.405"}, {"000003", "5.405"}};
  }
};

// Every file operation of a run fails in turn, with a full disk and (once per
// kind of operation) an I/O error. Each failure ends with its message naming
// the file, nothing is reported as done, no temporary file stays, and what
// came before the failure is as it was: a run that had not started leaves
// the database, the earlier export and the earlier previous values alone; a
// failure while exporting leaves whole lines of the export and nothing else.
TEST_F(FalhasExecucao, CadaOperacaoDeArquivoQueFalhaParaARodadaComSuaMensagem) {
  const std::string pastaReferencia = NovaPasta("referencia");
  roteiro_.operacoesArquivo.clear();
  const Rastro referencia = Rodar(pastaReferencia);
  ASSERT_EQ(referencia.resultado, ResultadoExecucao::Concluida) << referencia.mensagens.back();
  const std::vector<plataforma::PlataformaRoteirizada::OperacaoGravada> operacoes =
      roteiro_.operacoesArquivo;
  size_t aberturaExportacao = 0;  // from 1
  std::set<OperacaoArquivo> tipos;
  for (size_t i = 0; i < operacoes.size(); ++i) {
    tipos.insert(operacoes[i].operacao);
    if (operacoes[i].operacao == OperacaoArquivo::Abrir &&
        operacoes[i].caminho.ends_with("/Estoque de ST.csv"))
      aberturaExportacao = i + 1;
  }
  ASSERT_GT(aberturaExportacao, 0u);
  EXPECT_EQ(tipos.size(), 6u) << "every kind of operation occurs in a run";

  struct Caso {
    size_t n;
    int erro;
  };
  std::vector<Caso> casos;
  std::set<OperacaoArquivo> comEio;
  for (size_t n = 1; n <= operacoes.size(); ++n) {
    casos.push_back({n, ENOSPC});
    if (comEio.insert(operacoes[n - 1].operacao).second) casos.push_back({n, EIO});
  }

  for (const Caso& c : casos) {
    const auto& op = operacoes[c.n - 1];
    const std::string pastaCaso =
        pasta_.Arquivo("caso-" + std::to_string(c.n) + "-" + std::to_string(c.erro));
    const std::string caso = "operation " + std::to_string(c.n) + " (" +
                             plataforma::NomeOperacao(op.operacao) + " " +
                             fs::path(op.caminho).filename().string() + ") failing with " +
                             (c.erro == ENOSPC ? "ENOSPC" : "EIO");
    NovaPasta(fs::path(pastaCaso).filename().string());
    roteiro_.operacoesArquivo.clear();
    roteiro_.falhaArquivoNa = c.n;
    roteiro_.falhaArquivoErro = c.erro;
    const Rastro r = Rodar(pastaCaso);

    EXPECT_EQ(r.resultado, ResultadoExecucao::Falhou) << caso;
    for (const std::string& m : r.mensagens)
      EXPECT_EQ(m.find("Operação finalizada."), std::string::npos) << caso;
    ASSERT_GE(roteiro_.operacoesArquivo.size(), c.n) << caso;
    const std::string& caminho = roteiro_.operacoesArquivo[c.n - 1].caminho;
    EXPECT_EQ(fs::path(caminho).parent_path(), pastaCaso) << caso;
    const std::string esperado =
        c.erro == ENOSPC ? "61 - Disco cheio: '" + caminho + "'"
                         : "57 - Erro de entrada/saída no dispositivo: '" + caminho + "'";
    EXPECT_NE(r.mensagens.back().find(esperado), std::string::npos) << caso << "\n"
                                                                    << r.mensagens.back();
    for (const auto& [nome, conteudo] : r.arquivos) {
      EXPECT_FALSE(nome.ends_with(".tmp") || nome.find(".copia-") != std::string::npos)
          << caso << ": " << nome;
    }

    if (c.n <= aberturaExportacao) {
      // Before the export is opened the run has not started.
      EXPECT_EQ(r.mensagens.back().ends_with(c.n < aberturaExportacao
                                                 ? "\r\n\r\nNenhum produto foi alterado."
                                                 : "\r\nConverte.cmdLimpaDB_Click"),
                true)
          << caso << "\n"
          << r.mensagens.back();
      EXPECT_EQ(r.exportacao, kExportacaoAntiga) << caso;
      EXPECT_TRUE(Intocada(r)) << caso;
      bool anterioresGuardado = false;
      for (const auto& [nome, conteudo] : r.arquivos) {
        if (nome.find("valores anteriores") != std::string::npos && conteudo == kAnterioresAntigo)
          anterioresGuardado = true;
      }
      EXPECT_TRUE(anterioresGuardado) << caso;
    } else {
      EXPECT_TRUE(r.mensagens.back().ends_with("\r\nConverte.cmdLimpaDB_Click")) << caso;
      EXPECT_EQ(referencia.exportacao.rfind(r.exportacao, 0), 0u) << caso << ": not a prefix";
      EXPECT_TRUE(r.exportacao.empty() || r.exportacao.ends_with("\r\n")) << caso;
    }
  }
}

// Files the run makes beside the database, planted beforehand as symlinks to
// a file of someone else or as a second name of it: the run refuses each,
// naming it, and neither that file nor the products change.
TEST_F(FalhasExecucao, VinculoPlantadoNoLugarDeUmArquivoDaRodadaERecusado) {
  const struct {
    const char* nome;
    bool simbolico;
  } casos[] = {
      {"Brisvel.mdb.execucao", true},
      {"BRISVEL.LDB", true},
      {"Estoque de ST.csv", true},
      {"Estoque de ST.csv", false},
      {"Estoque de ST - valores anteriores.csv.tmp", true},
  };
  int n = 0;
  for (const auto& c : casos) {
    const std::string pasta = NovaPasta("vinculo" + std::to_string(++n));
    const std::string alvo = pasta_.Arquivo("alvo" + std::to_string(n));
    teste::Escrever(alvo, "arquivo de outro programa\n");
    const std::string plantado = pasta + "/" + c.nome;
    fs::remove(plantado);
    if (c.simbolico)
      fs::create_symlink(alvo, plantado);
    else
      fs::create_hard_link(alvo, plantado);
    const std::string banco = teste::Ler(pasta + "/Brisvel.mdb");
    std::vector<std::string> mensagens;
    try {
      const Rastro r = Rodar(pasta);
      EXPECT_EQ(r.resultado, ResultadoExecucao::Falhou) << c.nome;
      EXPECT_TRUE(Intocada(r)) << c.nome;
      mensagens = r.mensagens;
    } catch (const plataforma::FimDoPrograma&) {
      // The engine's lock file: the database does not open, so the window
      // closes after its message.
      gBaseDados.Liberar();
      mensagens = roteiro_.Textos();
      EXPECT_EQ(teste::Ler(pasta + "/Brisvel.mdb"), banco) << c.nome;
    }
    ASSERT_FALSE(mensagens.empty()) << c.nome;
    EXPECT_NE(mensagens.back().find("'" + plantado + "'"), std::string::npos) << c.nome << "\n"
                                                                              << mensagens.back();
    EXPECT_EQ(teste::Ler(alvo), "arquivo de outro programa\n") << c.nome;
    EXPECT_TRUE(fs::is_symlink(plantado) || !c.simbolico) << c.nome;
  }
}

// The files a run makes take the database file's permission bits, whatever
// the umask: with a 600 database, none of them is readable by others.
TEST_F(FalhasExecucao, ArquivosDaRodadaComAsPermissoesDoBanco) {
  const std::string pasta = NovaPasta("permissoes");
  fs::remove(pasta + "/Estoque de ST.csv");
  fs::permissions(pasta + "/Brisvel.mdb", fs::perms(0600));
  std::map<std::string, fs::perms> vistos;
  roteiro_.aoOperarArquivo = [&](OperacaoArquivo, const std::string&) {
    for (const auto& e : fs::directory_iterator(pasta))
      if (e.is_regular_file()) vistos[e.path().filename().string()] = e.status().permissions();
  };
  const mode_t antes = ::umask(022);
  const Rastro r = Rodar(pasta);
  ::umask(antes);
  roteiro_.aoOperarArquivo = nullptr;
  ASSERT_EQ(r.resultado, ResultadoExecucao::Concluida) << r.mensagens.back();
  for (const auto& e : fs::directory_iterator(pasta))
    vistos[e.path().filename().string()] = e.status().permissions();
  for (const char* nome : {"Brisvel.mdb.execucao", "BRISVEL.LDB", "Estoque de ST.csv",
                           "Estoque de ST - valores anteriores.csv"})
    EXPECT_TRUE(vistos.count(nome)) << nome << " never seen";
  size_t copias = 0;
  for (const auto& [nome, modo] : vistos) {
    if (nome.find("Brisvel") != std::string::npos && nome.ends_with(".mdb")) ++copias;
    // The earlier previous values were written by the test itself.
    if (nome.find("valores anteriores 2") != std::string::npos) continue;
    EXPECT_EQ(modo, fs::perms(0600)) << nome;
  }
  EXPECT_EQ(copias, 2u) << "the database and its copy";
}

// A real full disk (a small tmpfs in a mount namespace of this process), filled
// when the run reaches the export's last write, then before the first UPDATE
// (the database's log is what grows), then in the previous values: each 61
// names the file that could not grow.
TEST_F(FalhasExecucao, DiscoCheioDeVerdadeNomeiaOArquivo) {
  const std::string ponto = pasta_.Arquivo("cheio");
  fs::create_directories(ponto);
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
      ::mount("tmpfs", ponto.c_str(), "tmpfs", 0, "size=8m") != 0)
    GTEST_SKIP() << "no tmpfs in a mount namespace here: " << std::strerror(errno);
  const auto encher = [&] {
    int fd = ::open((ponto + "/enchimento").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    static const std::string bloco(4096, 'x');
    while (::write(fd, bloco.data(), bloco.size()) > 0) {
    }
    ::close(fd);
  };
  const auto esvaziar = [&] { fs::remove(ponto + "/enchimento"); };
  struct Caso {
    const char* nome;
    OperacaoArquivo operacao;
    std::string arquivo;  // whose operation fills the disk
    std::string mensagem;
  };
  const Caso casos[] = {
      {"export", OperacaoArquivo::Fechar, "Estoque de ST.csv",
       "Ocorreu o erro 61 - Disco cheio: '{}/Estoque de ST.csv'\r\nConverte.cmdLimpaDB_Click"},
      {"log", OperacaoArquivo::Abrir, "Estoque de ST.csv",
       "Ocorreu o erro 61 - Disco cheio: '{}/Brisvel.mdb-wal'\r\nConverte.cmdLimpaDB_Click"},
      {"previous values", OperacaoArquivo::Escrever, "Estoque de ST - valores anteriores.csv.tmp",
       "Não foi possível gravar o arquivo 'Estoque de ST - valores anteriores.csv' com os "
       "valores atuais dos produtos.\r\n\r\nErro 61 - Disco cheio: '{}/Estoque de ST - valores "
       "anteriores.csv.tmp'\r\n\r\nNenhum produto foi alterado."},
  };
  for (const Caso& c : casos) {
    const std::string pasta = NovaPasta("cheio/" + std::string(c.nome));
    bool cheio = false;
    roteiro_.aoOperarArquivo = [&](OperacaoArquivo operacao, const std::string& caminho) {
      if (!cheio && operacao == c.operacao && caminho == pasta + "/" + c.arquivo) {
        encher();
        cheio = true;
      }
    };
    Rastro r;
    {
      const Rastro rodado = Rodar(pasta);
      r = rodado;
    }
    roteiro_.aoOperarArquivo = nullptr;
    esvaziar();
    EXPECT_TRUE(cheio) << c.nome;
    EXPECT_EQ(r.resultado, ResultadoExecucao::Falhou) << c.nome;
    EXPECT_EQ(r.mensagens.back(), texto::Substituir(c.mensagem, "{}", pasta)) << c.nome;
  }
}

// Another program in the middle of a write transaction: the run finds out
// before it writes anything (no previous values, no copy, the export as it
// was) and says that no product changed; when the lock comes only after that
// look, the failed UPDATE's message says so too.
TEST_F(FalhasExecucao, BancoOcupadoPorOutroProgramaNaoGravaNadaEDizQueNadaMudou) {
  const auto travar = [](const std::string& banco) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(banco.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    return db;
  };
  const std::string ocupado =
      "3218 - Não foi possível atualizar; o banco de dados está bloqueado no momento.";
  {
    const std::string pasta = NovaPasta("ocupado-antes");
    sqlite3* outro = travar(pasta + "/Brisvel.mdb");
    const Rastro r = Rodar(pasta);
    sqlite3_close(outro);
    EXPECT_EQ(r.resultado, ResultadoExecucao::Falhou);
    EXPECT_EQ(
        r.mensagens.back(),
        "A movimentação não pode ser efetuada pois a base de dados está ocupada!\r\n\r\nErro " +
            ocupado + "\r\n\r\nNenhum produto foi alterado.");
    EXPECT_EQ(r.exportacao, kExportacaoAntiga);
    EXPECT_EQ(r.arquivos.size(), 2u) << "the earlier export and previous values only";
    EXPECT_TRUE(Intocada(r));
  }
  {
    const std::string pasta = NovaPasta("ocupado-depois");
    sqlite3* outro = nullptr;
    roteiro_.aoOperarArquivo = [&](OperacaoArquivo operacao, const std::string& caminho) {
      if (!outro && operacao == OperacaoArquivo::Abrir && caminho == pasta + "/Estoque de ST.csv")
        outro = travar(pasta + "/Brisvel.mdb");
    };
    const Rastro r = Rodar(pasta);
    roteiro_.aoOperarArquivo = nullptr;
    sqlite3_close(outro);
    EXPECT_EQ(r.mensagens.back(), "Ocorreu o erro " + ocupado +
                                      "\r\nConverte.cmdLimpaDB_Click\r\n\r\nNenhum produto foi "
                                      "alterado.");
    EXPECT_TRUE(Intocada(r));
  }
}

// A second run meets the lock of the first, whether it is another window of
// this process or converte-lote (the run and --desfazer), and changes nothing.
TEST_F(FalhasExecucao, SegundaRodadaNoMesmoBancoEncontraATravaENaoMudaNada) {
  const std::string pasta = NovaPasta("ocupado");
  long dono = -1;
  const std::unique_ptr<trava_execucao::Trava> primeira =
      trava_execucao::Adquirir(pasta + "/Brisvel.mdb", &dono);
  ASSERT_TRUE(primeira);
  const std::string mensagem =
      "Outra atualização de produtos já está em andamento no banco de dados 'Brisvel.mdb' "
      "(processo " +
      std::to_string(getpid()) +
      ").\r\n\r\nAguarde o fim dela e tente de novo.\r\n\r\nNenhum produto foi alterado.";

  const Rastro r = Rodar(pasta);
  EXPECT_EQ(r.resultado, ResultadoExecucao::Falhou);
  ASSERT_EQ(r.mensagens.size(), 2u);
  EXPECT_EQ(r.mensagens.back(), mensagem);
  EXPECT_EQ(roteiro_.mensagens.back().icone, plataforma::Icone::Erro);
  EXPECT_EQ(r.exportacao, kExportacaoAntiga);
  EXPECT_EQ(r.arquivos.size(), 3u) << "export, previous values and the lock file only";
  EXPECT_TRUE(Intocada(r));

  const auto lote = [&](const std::string& argumentos) {
    return teste::RodarComando("cd '" + pasta + "' && CONVERTE_SENHA='" + kSenha +
                               "' XDG_CONFIG_HOME='" + pasta_.Arquivo("config") + "' '" +
                               teste::Programa("converte-lote") + "' " + argumentos +
                               " </dev/null 2>&1");
  };
  const std::string textoLote = texto::Substituir(mensagem, "\r\n", "\n");
  for (const std::string& argumentos :
       {std::string("--sim"), "--desfazer '" + pasta + "/" + valores_anteriores::kArquivo + "'"}) {
    const teste::Execucao e = lote(argumentos);
    EXPECT_EQ(e.codigo, 1) << argumentos << "\n" << e.saida;
    EXPECT_NE(e.saida.find(textoLote), std::string::npos) << argumentos << "\n" << e.saida;
  }
  EXPECT_EQ(teste::Ler(pasta + "/Estoque de ST.csv"), kExportacaoAntiga);
}

// A holder killed with SIGKILL leaves the lock file with its id behind; the
// next run takes it, completes, and removes it.
TEST_F(FalhasExecucao, TravaDeUmProcessoMortoNaoBloqueia) {
  const std::string pasta = NovaPasta("morto");
  const pid_t filho = fork();
  ASSERT_GE(filho, 0);
  if (filho == 0) {
    long dono = 0;
    auto trava = trava_execucao::Adquirir(pasta + "/Brisvel.mdb", &dono);
    ::raise(SIGKILL);
    _exit(trava ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(filho, &status, 0), filho);
  ASSERT_TRUE(WIFSIGNALED(status));
  const std::string arquivoTrava = trava_execucao::CaminhoDaTrava(pasta + "/Brisvel.mdb");
  ASSERT_EQ(teste::Ler(arquivoTrava), std::to_string(filho) + "\n");

  const Rastro r = Rodar(pasta);
  EXPECT_EQ(r.resultado, ResultadoExecucao::Concluida) << r.mensagens.back();
  EXPECT_EQ(r.cfop.at("000001"), "5.102");
  EXPECT_FALSE(fs::exists(arquivoTrava)) << "removed when the run ends";
}

// The root page of an index of TABELA_PRO (counted from 1) and the file's
// page size.
struct PaginaDoIndice {
  int64_t pagina = 0;
  int64_t tamanho = 0;
};
void LerPaginaDoIndice(const std::string& arquivo, PaginaDoIndice* p) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(arquivo.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM "
                               "sqlite_master WHERE type = 'index' AND tbl_name = 'TABELA_PRO'",
                               -1, &st, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW) << "TABELA_PRO has an index";
  p->pagina = sqlite3_column_int64(st, 0);
  p->tamanho = sqlite3_column_int64(st, 1);
  sqlite3_finalize(st);
  sqlite3_close(db);
}

// Overwrites the root page of an index of TABELA_PRO with garbage.
void DanificarIndice(const std::string& arquivo) {
  PaginaDoIndice p;
  ASSERT_NO_FATAL_FAILURE(LerPaginaDoIndice(arquivo, &p));
  const int fd = ::open(arquivo.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const std::string lixo(static_cast<size_t>(p.tamanho), '\x5A');
  ASSERT_EQ(::pwrite(fd, lixo.data(), lixo.size(), (p.pagina - 1) * p.tamanho),
            static_cast<ssize_t>(lixo.size()));
  ::close(fd);
}

// What the run says when Brisvel.mdb of `pasta` fails the check before it.
std::string MensagemDanificado(const std::string& pasta) {
  return "O banco de dados 'Brisvel.mdb' está danificado e precisa ser reparado antes da "
         "atualização.\r\n\r\nErro 3343 - Unrecognized database format '" +
         pasta + "/Brisvel.mdb'.\r\n\r\nNenhum produto foi alterado.";
}

// A damaged index page: the preview and the run refuse the file with its
// message before anything is written; nothing is copied or changed.
TEST_F(FalhasExecucao, BancoDanificadoParaAntesDeQualquerGravacao) {
  const std::string pasta = NovaPasta("danificado");
  DanificarIndice(pasta + "/Brisvel.mdb");

  const Rastro r = Rodar(pasta);
  EXPECT_EQ(r.resultado, ResultadoExecucao::Falhou);
  EXPECT_EQ(r.mensagens.back(), MensagemDanificado(pasta));
  EXPECT_EQ(r.exportacao, kExportacaoAntiga);
  EXPECT_EQ(r.arquivos.size(), 2u) << "no copy, no new previous values";
  EXPECT_EQ(r.arquivos.at(valores_anteriores::kArquivo), kAnterioresAntigo);

  Converte janela;
  janela.Form_Load();
  janela.Form_Activate();
  EXPECT_EQ(teste::NumeroDoErro([&] { janela.Previa(); }), 3343);
}

// A write-ahead log of another database beside Brisvel.mdb: the run says it
// was put aside, and completes on the file as it was.
TEST_F(FalhasExecucao, LogDeOutroBancoPostoDeLadoEAvisado) {
  const std::string pasta = NovaPasta("log-estranho");
  const std::string outro = pasta_.Arquivo("outro-log.db");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(outro.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "PRAGMA journal_mode = WAL; CREATE TABLE x (a);"
                         "INSERT INTO x VALUES (randomblob(50000))",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  fs::copy_file(outro + "-wal", pasta + "/Brisvel.mdb-wal");
  sqlite3_close(db);

  roteiro_.respostas.push_back(plataforma::kRespostaOK);  // the warning, before the confirmation
  const Rastro r = Rodar(pasta);
  EXPECT_EQ(r.resultado, ResultadoExecucao::Concluida) << r.mensagens.back();
  std::string guardado;
  for (const auto& [nome, conteudo] : r.arquivos)
    if (nome.starts_with("Brisvel.mdb-wal.estranho-")) guardado = nome;
  ASSERT_FALSE(guardado.empty());
  ASSERT_FALSE(r.mensagens.empty());
  EXPECT_EQ(r.mensagens.front(), "O arquivo '" + pasta +
                                     "/Brisvel.mdb-wal' não pertence a este banco de dados e não "
                                     "foi aplicado a ele; foi guardado como '" +
                                     pasta + "/" + guardado + "'.");
  EXPECT_EQ(r.cfop.size(), 3u);
}

// Flips bits of one byte near the end of the leaf page of TABELA_PRO's index,
// where the cells keep their keys and row ids: the page stays well formed.
void AlterarEntradaDoIndice(const std::string& arquivo, int doFim, unsigned char mascara) {
  PaginaDoIndice p;
  ASSERT_NO_FATAL_FAILURE(LerPaginaDoIndice(arquivo, &p));
  const int fd = ::open(arquivo.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  const off_t onde = p.pagina * p.tamanho - doFim;
  unsigned char b = 0;
  ASSERT_EQ(::pread(fd, &b, 1, onde), 1);
  b ^= mascara;
  ASSERT_EQ(::pwrite(fd, &b, 1, onde), 1);
  ::close(fd);
}

// An index entry changed in place (a row id, a key's byte) leaves every page
// well formed, and SQLite's quick check passes it; the check before the run
// compares the index with its table and refuses the file: nothing is copied,
// changed or written.
TEST_F(FalhasExecucao, IndiceAlteradoSemDanoDeEstruturaParaARodada) {
  struct Caso {
    int doFim;
    unsigned char mascara;
    const char* oque;
  };
  const Caso casos[] = {{1, 0x01, "the row id of an entry"},
                        {1, 0x02, "another row id"},
                        {2, 0x01, "the last digit of a key"},
                        {5, 0x04, "a middle digit of a key"}};
  int n = 0;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.oque);
    const std::string pasta = NovaPasta("indice-alterado-" + std::to_string(n++));
    AlterarEntradaDoIndice(pasta + "/Brisvel.mdb", c.doFim, c.mascara);
    {
      dao::DatabasePtr bd =
          dao::DBEngine().OpenDatabase(pasta + "/Brisvel.mdb", 0, 0, std::string(";pwd=") + kSenha);
      EXPECT_NO_THROW(bd->VerificarIntegridade()) << "the quick check misses it";
      EXPECT_EQ(teste::NumeroDoErro([&] { bd->VerificarIntegridade(true); }), 3343);
      bd->Close();
    }
    const Rastro r = Rodar(pasta);
    EXPECT_EQ(r.resultado, ResultadoExecucao::Falhou);
    EXPECT_EQ(r.mensagens.back(), MensagemDanificado(pasta));
    EXPECT_EQ(r.exportacao, kExportacaoAntiga);
    EXPECT_EQ(r.arquivos.size(), 2u) << "no copy, no new previous values";
    EXPECT_TRUE(Intocada(r));
  }
}

// The temporary files of a copy killed midway go with the next run; names of
// a running process, and names that only look alike, stay.
TEST_F(FalhasExecucao, TemporariosDeUmaCopiaInterrompidaSaoRemovidos) {
  const std::string pasta = NovaPasta("temporarios");
  const pid_t filho = fork();
  ASSERT_GE(filho, 0);
  if (filho == 0) _exit(0);
  ASSERT_EQ(waitpid(filho, nullptr, 0), filho);
  const std::string morto = std::to_string(filho);
  const std::string copia = "Brisvel - copia 2026-07-01 09-00-00.mdb.copia-";
  const std::vector<std::string> removidos = {copia + morto, copia + morto + "-journal"};
  const std::vector<std::string> ficam = {copia + std::to_string(getppid()), copia + "12ab",
                                          ".copia-" + morto};
  for (const std::string& nome : removidos) teste::Escrever(pasta + "/" + nome, "x");
  for (const std::string& nome : ficam) teste::Escrever(pasta + "/" + nome, "x");

  const Rastro r = Rodar(pasta);
  EXPECT_EQ(r.resultado, ResultadoExecucao::Concluida) << r.mensagens.back();
  for (const std::string& nome : removidos) EXPECT_FALSE(r.arquivos.count(nome)) << nome;
  for (const std::string& nome : ficam) EXPECT_TRUE(r.arquivos.count(nome)) << nome;
}

}  // namespace
}  // namespace teste_app
