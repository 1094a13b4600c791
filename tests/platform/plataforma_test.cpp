/*
 * Exercises the platform layer in its two forms: the console one, which works on the real files,
 * environment and standard streams, and the scripted one, which answers from queues and records
 * what it was asked. Code under test reaches whichever is installed through Atual(), so the tests
 * also hold the rule that an installation lasts for its scope. Failures are compared by error
 * number through NumeroDoErro. Several tests touch the process's own environment or current folder
 * and put them back before ending.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/console.h"
#include "tests/support/ajudas.h"
#include "tests/support/pasta_temporaria.h"
#include "tests/support/roteirizada.h"

namespace {

using teste::Escrever;
using teste::Ler;

using teste::NumeroDoErro;

TEST(Plataforma, RndRepeteASequenciaClassica) {
  plataforma::PlataformaRoteirizada p;
  const float esperados[] = {0.7055475f, 0.533424f, 0.5795186f};
  // The second round shows that ReiniciarRnd goes back to the first number, 0.7055475, instead of
  // carrying on the sequence.
  for (int volta = 0; volta < 2; ++volta) {
    for (float e : esperados) EXPECT_NEAR(p.Rnd(), e, 1e-6) << "volta " << volta;
    p.ReiniciarRnd();
  }
}

// Calls go through the base reference, as the program's own would, while the script and its
// records are read from p.
TEST(Plataforma, RoteirizadaRespondeDaFilaEDepoisComOPadrao) {
  plataforma::RoteiroInstalado p;
  plataforma::Plataforma& atual = plataforma::Atual();
  EXPECT_EQ(&atual, &p);
  p.respostas = {plataforma::kRespostaSim};
  EXPECT_EQ(atual.MsgBox("1?", plataforma::Botoes::SimNao), plataforma::kRespostaSim);
  // The queue held one answer, so from here each button set gives its default: No for yes/no,
  // Retry for retry/cancel, OK for a plain message.
  EXPECT_EQ(atual.MsgBox("2?", plataforma::Botoes::SimNao), plataforma::kRespostaNao);
  EXPECT_EQ(atual.MsgBox("3?", plataforma::Botoes::RepetirCancelar, plataforma::Icone::Erro, "T"),
            plataforma::kRespostaRepetir);
  EXPECT_EQ(atual.MsgBox("4"), plataforma::kRespostaOK);
  ASSERT_EQ(p.mensagens.size(), 4u);
  EXPECT_EQ(p.mensagens[2].titulo, "T");
  EXPECT_EQ(p.mensagens[2].icone, plataforma::Icone::Erro);
  EXPECT_EQ(p.Textos(), (std::vector<std::string>{"1?", "2?", "3?", "4"}));

  p.arquivos = {"/x/ListaNCM.txt"};
  EXPECT_EQ(atual.AbrirArquivo("Abrir", "ListaNCM.txt", "Texto |*.txt"), "/x/ListaNCM.txt");
  // With the queue of files empty the dialog counts as cancelled, yet the request is still
  // recorded, hence two entries below.
  EXPECT_EQ(atual.AbrirArquivo("Abrir", "ListaNCM.txt", "Texto |*.txt"), std::nullopt);
  EXPECT_EQ(p.pedidosArquivo.size(), 2u);

  atual.IniciarPrograma("Dlls/Renovabase6x7.DLL", "/x/Brisvel.mdb");
  ASSERT_EQ(p.programas.size(), 1u);
  EXPECT_EQ(p.programas[0].argumento, "/x/Brisvel.mdb");
  // Ending the program is an exception here, so the test process survives it and can count the
  // call.
  EXPECT_THROW(atual.Encerrar(), plataforma::FimDoPrograma);
  EXPECT_EQ(p.encerramentos, 1);
}

// Installations nest like a stack: each destructor brings back the platform that was current when
// its object was made.
TEST(Plataforma, InstalacaoRestauraAAnterior) {
  plataforma::Plataforma* antes = &plataforma::Atual();
  {
    plataforma::RoteiroInstalado externo;
    {
      plataforma::RoteiroInstalado interno;
      EXPECT_EQ(&plataforma::Atual(), &interno);
    }
    EXPECT_EQ(&plataforma::Atual(), &externo);
  }
  EXPECT_EQ(&plataforma::Atual(), antes);
}

TEST(Plataforma, RelogioFalsoAvancaComDoEvents) {
  plataforma::PlataformaRoteirizada p;
  p.relogioFalso = true;
  p.passoDoEvents = 0.5;
  p.Avancar(2);
  p.DoEvents();
  p.DoEvents();
  // 2 from Avancar plus two DoEvents of 0.5 each; all these values are exact in binary, so plain
  // equality is enough.
  EXPECT_EQ(p.Monotonico(), 3.0);
  EXPECT_EQ(p.doEvents, 2);
}

TEST(Plataforma, AmbienteComSubstituicoesEPerfilNaPastaPessoal) {
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  const char* perfil = std::getenv("USERPROFILE");
  // Copied before unsetenv, since the pointer from getenv may not outlive a change to the
  // environment.
  const std::string guardado = perfil ? perfil : "";
  // With the variable gone, the console must answer USERPROFILE with the home folder.
  unsetenv("USERPROFILE");
  plataforma::PlataformaConsole console;
  EXPECT_EQ(console.Ambiente("USERPROFILE"), home);
  EXPECT_EQ(console.Ambiente("CONVERTE_VARIAVEL_QUE_NAO_EXISTE"), "");
  plataforma::PlataformaRoteirizada p;
  p.ambiente["USERPROFILE"] = "/perfil";
  EXPECT_EQ(p.Ambiente("USERPROFILE"), "/perfil");
  // A name without a substitution still reads the real environment.
  EXPECT_EQ(p.Ambiente("HOME"), home);
  if (perfil) setenv("USERPROFILE", guardado.c_str(), 1);
}

TEST(Plataforma, ConsoleNomeTituloEPasta) {
  plataforma::PlataformaConsole console;
  // The name comes from the running binary, so renaming the test executable breaks this test. It
  // also serves as the title until DefinirTitulo gives another.
  EXPECT_EQ(console.NomeExecutavel(), "test_platform");
  EXPECT_EQ(console.TituloPrograma(), "test_platform");
  console.DefinirTitulo("Converte");
  EXPECT_EQ(console.TituloPrograma(), "Converte");

  teste::PastaTemporaria pasta;
  {
    plataforma::PlataformaRoteirizada p;
    const std::string antes = p.PastaAtual();
    p.MudarPasta(pasta.Caminho());
    EXPECT_EQ(p.PastaAtual(), pasta.Caminho());
    EXPECT_EQ(NumeroDoErro([&] { p.MudarPasta(pasta.Arquivo("nada")); }), 76);
    // Leaves the temporary folder before pasta, declared outside this block, is destroyed.
    p.MudarPasta(antes);
  }
}

TEST(Plataforma, AgoraEmSegundosInteirosDoRelogioLocal) {
  plataforma::PlataformaConsole console;
  const double agora = console.Agora();
  // The whole part counts days and the fraction is the time of day: .5 would give 43200 seconds.
  // The tolerance below only absorbs the rounding of a double of this size.
  const double segundos = (agora - static_cast<int64_t>(agora)) * 86400;
  EXPECT_NEAR(segundos, std::round(segundos), 1e-3);
  EXPECT_GT(agora, 46000);  // after 2025
}

TEST(Plataforma, CopiaSubstituiODestino) {
  teste::PastaTemporaria pasta;
  const std::string origem = pasta.Arquivo("origem.mdb");
  const std::string destino = pasta.Arquivo("destino.mdb");
  Escrever(origem, std::string(200000, 'x') + "fim");
  Escrever(destino, "antigo");
  // A mode unlike the usual default for new files, so the check below proves that the copy carries
  // the source's permissions over.
  chmod(origem.c_str(), 0640);
  plataforma::PlataformaConsole console;
  console.CopiarArquivo(origem, destino);
  EXPECT_EQ(Ler(destino), Ler(origem));
  struct stat info {};
  ASSERT_EQ(stat(destino.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // Only the two files: the temporary copy was renamed over the target.
  int arquivos = 0;
  for (const auto& e : std::filesystem::directory_iterator(pasta.Caminho())) (void)e, ++arquivos;
  EXPECT_EQ(arquivos, 2);
}

// A missing or empty source gives 53; a source that is a folder, or a destination that cannot be
// written, gives 75.
TEST(Plataforma, FalhasDaCopia) {
  teste::PastaTemporaria pasta;
  const std::string origem = pasta.Arquivo("origem");
  Escrever(origem, "dados");
  plataforma::PlataformaConsole console;
  struct {
    const char* caso;
    std::string origem, destino;
    int numero;
  } casos[] = {
      {"origem ausente", pasta.Arquivo("nada"), pasta.Arquivo("d"), 53},
      {"origem vazia", "", pasta.Arquivo("d"), 53},
      {"origem pasta", pasta.Caminho(), pasta.Arquivo("d"), 75},
      {"pasta do destino ausente", origem, pasta.Arquivo("nada/d"), 75},
      {"destino e pasta", origem, pasta.Caminho(), 75},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(NumeroDoErro([&] { console.CopiarArquivo(c.origem, c.destino); }), c.numero)
        << c.caso;
  }
  int arquivos = 0;
  for (const auto& e : std::filesystem::directory_iterator(pasta.Caminho())) (void)e, ++arquivos;
  // Only origem may remain, so a copy that fails must also remove its temporary file.
  EXPECT_EQ(arquivos, 1) << "no temporary file left behind";

  plataforma::PlataformaRoteirizada p;
  // The scripted platform raises the error set here, even though this source exists and could be
  // copied.
  p.falhaCopia = plataforma::Erro(61, "Disk full");
  EXPECT_EQ(NumeroDoErro([&] { p.CopiarArquivo(origem, pasta.Arquivo("d")); }), 61);
}

TEST(Plataforma, ConsoleSemTerminalTomaOBotaoPadrao) {
  // At a terminal MsgBox would wait for someone to answer.
  if (isatty(STDIN_FILENO)) GTEST_SKIP() << "standard input is a terminal";
  plataforma::PlataformaConsole console;
  testing::internal::CaptureStdout();
  EXPECT_EQ(console.MsgBox("Continuar?", plataforma::Botoes::SimNao, plataforma::Icone::Pergunta,
                           "Converte"),
            plataforma::kRespostaNao);
  EXPECT_EQ(console.MsgBox("De novo?", plataforma::Botoes::RepetirCancelar),
            plataforma::kRespostaRepetir);
  EXPECT_EQ(console.MsgBox("Pronto\r\nFim"), plataforma::kRespostaOK);
  EXPECT_EQ(console.AbrirArquivo("Abrir", "ListaNCM.txt", "Texto |*.txt"), std::nullopt);
  const std::string saida = testing::internal::GetCapturedStdout();
  // The title stands on its own line above the text. Without one, the next check expects the
  // executable's name there, and "\r\n" in the message printed as a single line break.
  EXPECT_NE(saida.find("Converte\nContinuar?\n"), std::string::npos) << saida;
  EXPECT_NE(saida.find("test_platform\nPronto\nFim\n"), std::string::npos) << saida;
}

TEST(Plataforma, IniciarProgramaAusenteFalha) {
  plataforma::PlataformaConsole console;
  teste::PastaTemporaria pasta;
  EXPECT_EQ(NumeroDoErro([&] { console.IniciarPrograma(pasta.Arquivo("nada"), "x"); }), 53);
  // No expectation is needed: an exception here would fail the test.
  console.IniciarPrograma("/bin/true", "x");
}

}  // namespace
