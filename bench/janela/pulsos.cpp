// How long the window goes without handling its events during the long work.
//
//   bench_janela_pulsos [--produtos N] [--pasta PASTA] [--capturas PASTA]
//
// Runs the window Converte on a demo database of N products (300,000 by
// default; made in PASTA, or taken from it when PASTA already holds a
// "Brisvel.mdb"): the survey, then "Iniciar" with the confirmation answered
// Yes, the preparation and the run. For each phase it prints how long it took,
// how often the window handled its events, and the longest time it went
// without. With --capturas it saves a picture of the window in the middle of
// the preparation and of the run (janela-preparacao.png, janela-execucao.png).
// Needs a display (xvfb-run) or QT_QPA_PLATFORM=offscreen. The database in
// PASTA is changed by the run; its copy and files of previous values stay
// there.
#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/converte.h"
#include "app/qt/janela.h"
#include "app/qt/plataforma_qt.h"
#include "camada/camada_basedados.h"
#include "platform/pulso.h"
#include "tools/base_demo/base_demo.h"

namespace {

double Agora() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Answers the run's confirmation Yes and every other box OK, printing them.
class PlataformaMedicao : public PlataformaQt {
 public:
  int16_t MsgBox(const std::string& texto, plataforma::Botoes botoes, plataforma::Icone,
                 const std::string&) override {
    std::cout << "[caixa] " << texto.substr(0, texto.find('\r')) << "\n";
    return botoes == plataforma::Botoes::SimNao ? plataforma::kRespostaSim
                                                : plataforma::kRespostaOK;
  }
};

const char* NomeDaFase(Fase fase) {
  switch (fase) {
    case Fase::Levantamento:
      return "levantamento";
    case Fase::Preparacao:
      return "preparacao";
    case Fase::Execucao:
      return "execucao";
    default:
      return "-";
  }
}

}  // namespace

int main(int argc, char** argv) {
  int produtos = 300000;
  std::string pasta = "bench-janela";
  std::string capturas;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--produtos" && i + 1 < argc) {
      produtos = std::atoi(argv[++i]);
    } else if (arg == "--pasta" && i + 1 < argc) {
      pasta = argv[++i];
    } else if (arg == "--capturas" && i + 1 < argc) {
      capturas = argv[++i];
    } else {
      std::cerr << "uso: bench_janela_pulsos [--produtos N] [--pasta PASTA] [--capturas PASTA]\n";
      return 2;
    }
  }
  namespace fs = std::filesystem;
  fs::create_directories(pasta);
  if (!capturas.empty()) fs::create_directories(capturas);
  pasta = fs::absolute(pasta).string();
  if (!std::getenv("CONVERTE_SENHA")) setenv("CONVERTE_SENHA", "bench-janela", 1);
  const std::string senha = std::getenv("CONVERTE_SENHA");
  const std::string banco = pasta + "/Brisvel.mdb";
  if (!fs::exists(banco)) {
    std::cout << "Criando " << banco << " com " << produtos << " produtos...\n" << std::flush;
    demo::CriarBase(banco, senha, demo::ProdutosDemo(produtos));
  }

  QApplication aplicacao(argc, argv);
  PlataformaMedicao plataforma;
  plataforma.DefinirTitulo("Converte");
  plataforma.MudarPasta(pasta);
  Converte logica;
  logica.Form_Load();
  JanelaConverte janela(logica);
  plataforma.DefinirJanela(&janela);

  // Pictures in the middle of the two phases, taken from inside the pulses.
  double inicioFase = Agora();
  Fase faseVista = Fase::Nenhuma;
  bool capturouPreparacao = false, capturouExecucao = false;
  std::function<void()> daJanela = plataforma::DefinirReceptorPulso({});
  plataforma::DefinirReceptorPulso([&] {
    daJanela();
    const Fase fase = logica.FaseAtual();
    if (fase != faseVista) {
      faseVista = fase;
      inicioFase = Agora();
    }
    if (capturas.empty() || Agora() - inicioFase < 0.2) return;
    const auto capturar = [&](bool& feito, const char* nome) {
      if (feito) return;
      feito = true;
      janela.grab().save(QString::fromStdString(capturas + "/" + nome), "PNG");
    };
    if (fase == Fase::Preparacao && logica.ProgressoIndeterminado() &&
        logica.Label2().rfind("Fazendo", 0) == 0)
      capturar(capturouPreparacao, "janela-preparacao.png");
    if (fase == Fase::Execucao && logica.Valor() * 2 >= logica.Maximo())
      capturar(capturouExecucao, "janela-execucao.png");
  });

  janela.show();
  const double t0 = Agora();
  janela.Ativar();
  const double t1 = Agora();
  QApplication::processEvents();
  janela.BotaoIniciar()->click();
  const double t2 = Agora();
  gBaseDados.Liberar();

  std::printf("levantamento + abertura: %.2f s; preparacao + execucao: %.2f s\n", t1 - t0, t2 - t1);
  for (Fase fase : {Fase::Levantamento, Fase::Preparacao, Fase::Execucao}) {
    const JanelaConverte::Pulsos& p = janela.PulsosDaFase(fase);
    std::printf("%-13s %6d passagens pelos eventos, maior intervalo sem eventos %.3f s\n",
                NomeDaFase(fase), p.passagens, p.maiorIntervalo);
  }
  return 0;
}
