// converte: the window "Alterar produtos por NCM x CEST", run from the folder
// that holds "Brisvel.mdb".
//
// `converte --lista ARQUIVO` shows the NCM x CEST pairs of a list file instead
// of the built-in catalogue.
//
// For the documentation's screenshot only: `converte --capturar ARQUIVO.png`
// saves a picture of the window once its start-up steps have run, and ends.
#include <QApplication>
#include <QTimer>
#include <cstring>
#include <iostream>
#include <string>

#include "app/converte.h"
#include "app/qt/janela.h"
#include "app/qt/plataforma_qt.h"
#include "platform/erro.h"

int main(int argc, char** argv) {
  QApplication aplicacao(argc, argv);
  QString captura;
  std::string arquivoLista;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--capturar") == 0 && i + 1 < argc) {
      captura = QString::fromLocal8Bit(argv[++i]);
    } else if (std::strcmp(argv[i], "--lista") == 0 && i + 1 < argc) {
      arquivoLista = argv[++i];
    } else {
      std::cerr << "converte: argumento desconhecido: " << argv[i]
                << "\n(o trabalho sem janela é feito por converte-lote)\n";
      return 2;
    }
  }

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
