// converte-icone LADO ARQUIVO.png: the window's icon as a square picture of
// LADO pixels, drawn at build time for the desktop's icon theme.
#include <QGuiApplication>
#include <cstdlib>
#include <iostream>

#include "app/qt/janela.h"

int main(int argc, char** argv) {
  if (argc != 3 || std::atoi(argv[1]) <= 0) {
    std::cerr << "Uso: converte-icone LADO ARQUIVO.png\n";
    return 2;
  }
  // A build has no display; the drawing needs none.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication aplicacao(argc, argv);
  if (!DesenhoIcone(std::atoi(argv[1])).save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::cerr << "converte-icone: não foi possível gravar " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
