// converte: the window "Alterar produtos por NCM x CEST", run from the folder
// that holds "Brisvel.mdb" (or the one --pasta names).
//
// `converte --lista ARQUIVO` shows the NCM x CEST pairs of a list file instead
// of the built-in catalogue.
//
// For the documentation's screenshot only: `converte --capturar ARQUIVO.png`
// saves a picture of the window once its start-up steps have run, and ends.
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "app/converte.h"
#include "app/qt/janela.h"
#include "app/qt/plataforma_qt.h"
#include "platform/erro.h"
#include "platform/linha_comando.h"

namespace {

constexpr const char* kAjuda =
    "Uso: converte [opções]\n"
    "\n"
    "Abre a janela \"Alterar produtos por NCM x CEST\" sobre o \"Brisvel.mdb\" da\n"
    "pasta de trabalho: marca os pares NCM x CEST que os produtos possuem e, ao\n"
    "clicar em Iniciar e confirmar, atualiza os produtos dos pares marcados e\n"
    "grava \"Estoque de ST.csv\" na mesma pasta. O mesmo trabalho sem janela, num\n"
    "terminal ou num script, é feito por converte-lote.\n"
    "\n"
    "Opções:\n"
    "  --pasta PASTA      trabalha em PASTA (por padrão, a pasta atual)\n"
    "  --lista ARQUIVO    mostra os pares NCM x CEST do arquivo de lista ARQUIVO no\n"
    "                     lugar do catálogo embutido (o formato está em\n"
    "                     converte-lote --help)\n"
    "  --help             mostra esta ajuda\n"
    "  --version          mostra a versão do programa\n"
    "\n"
    "A senha do banco vem da configuração (CONVERTE_SENHA ou o arquivo\n"
    "converte/senhas.conf da pasta de configurações do usuário).\n"
    "\n"
    "Saída: 0 quando a janela é fechada, 1 quando o banco de dados não pôde ser\n"
    "aberto, 2 para opções inválidas ou sem tela onde abrir a janela.\n";

constexpr const char* kSemTela =
    "converte: não há tela onde abrir a janela (a variável DISPLAY ou\n"
    "WAYLAND_DISPLAY não está definida, ou a tela não responde).\n"
    "O trabalho sem janela é feito por converte-lote (converte-lote --help).\n";

// Qt ends the program with its own English words (and an abort) when no
// display can be reached; while the application starts, that one failure
// says so in Portuguese and exits with 2 instead. Qt's warnings of the start
// are held, shown afterwards when it went on, dropped when it did not.
std::string gAvisosDoInicio;

void FalhaAoIniciar(QtMsgType tipo, const QMessageLogContext&, const QString& texto) {
  if (tipo == QtFatalMsg) {
    std::cerr << kSemTela;
    std::_Exit(2);
  }
  if (tipo != QtDebugMsg && tipo != QtInfoMsg) gAvisosDoInicio += texto.toStdString() + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  QString captura;
  std::string arquivoLista;
  std::string pasta;
  // Read before the application starts: --help and --version need no display.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kAjuda;
      return 0;
    } else if (arg == "--version") {
      std::cout << linha_comando::TextoVersao("converte");
      return 0;
    } else if (arg == "--capturar" || arg == "--lista" || arg == "--pasta") {
      if (i + 1 >= argc || argv[i + 1][0] == '\0')
        return linha_comando::ErroDeUso("converte", "falta o valor de " + arg);
      const char* valor = argv[++i];
      if (arg == "--capturar") {
        captura = QString::fromLocal8Bit(valor);
      } else if (arg == "--lista") {
        arquivoLista = valor;
      } else {
        pasta = valor;
      }
    } else {
      return linha_comando::ErroDeUso("converte", "opção desconhecida: " + arg);
    }
  }

  QtMessageHandler anterior = qInstallMessageHandler(FalhaAoIniciar);
  QApplication aplicacao(argc, argv);
  qInstallMessageHandler(anterior);
  std::cerr << gAvisosDoInicio;
  TraduzirQt(aplicacao);

  PlataformaQt plataforma;
  plataforma.DefinirTitulo("Converte");
  Converte logica;
  if (!arquivoLista.empty()) {
    // Read before anything opens the database: a list that cannot be used
    // runs nothing.
    try {
      logica.DefinirListaNcm(catalogo::LerArquivoLista(arquivoLista));
    } catch (const catalogo::ErroLista& erro) {
      std::cerr << "converte: " << erro.what() << "\n";
      plataforma.MsgBox(std::string("Arquivo Inválido!\r\n") + erro.what(), plataforma::Botoes::OK,
                        plataforma::Icone::Erro);
      return 2;
    }
  }
  // The list is read from where the program was started, then the work
  // moves to --pasta.
  if (!pasta.empty() && ::chdir(pasta.c_str()) != 0) {
    const std::string motivo = std::strerror(errno);
    std::cerr << "converte: não foi possível abrir a pasta " << pasta << ": " << motivo << "\n";
    plataforma.MsgBox("Não foi possível abrir a pasta " + pasta + ": " + motivo,
                      plataforma::Botoes::OK, plataforma::Icone::Erro);
    return 1;
  }
  try {
    logica.Form_Load();
  } catch (const plataforma::Erro& e) {
    plataforma.MsgBox(e.Descricao, plataforma::Botoes::OK, plataforma::Icone::Erro);
    return 1;
  }

  JanelaConverte janela(logica);
  plataforma.DefinirJanela(&janela);
  if (!captura.isEmpty()) {
    QObject::connect(&janela, &JanelaConverte::Ativada, &janela, [&] {
      QTimer::singleShot(300, &janela, [&] {
        const bool gravou = janela.grab().save(captura, "PNG");
        if (!gravou)
          std::cerr << "converte: não foi possível gravar " << captura.toStdString() << "\n";
        aplicacao.exit(gravou ? 0 : 1);
      });
    });
  }
  janela.show();
  return aplicacao.exec();
}
