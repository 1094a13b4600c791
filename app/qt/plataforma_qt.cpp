/*
 * Puts the program's message boxes, file dialog and event pumping on Qt widgets. Constructing the
 * platform makes it the current one, so callers that go through the platform interface reach these
 * dialogs until its destructor restores the one before. Text arrives as UTF-8 std::string with CR
 * LF line ends and is converted on the way in; answers go back as the platform's own codes, not
 * Qt's. The window pointer set by DefinirJanela becomes the parent of both kinds of dialog.
 */
#include "app/qt/plataforma_qt.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

namespace {

QString Texto(const std::string& s) {
  return QString::fromStdString(s).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The text of a message box as shown: within a word that holds a "/" (a
// path) a word joiner follows each character, so that the box breaks its
// lines at blanks and never at a "/", "-" or "." of a path. The text itself
// (as the program and its tests see it) is unchanged.
QString TextoExibido(const std::string& s) {
  const QString t = Texto(s);
  QString r;
  // Room for the worst case, a joiner after each character.
  r.reserve(t.size() * 2);
  qsizetype i = 0;
  while (i < t.size()) {
    if (t[i].isSpace()) {
      r += t[i++];
      continue;
    }
    qsizetype fim = i;
    while (fim < t.size() && !t[fim].isSpace()) ++fim;
    const QString palavra = t.mid(i, fim - i);
    if (!palavra.contains('/')) {
      r += palavra;
    } else {
      for (qsizetype k = 0; k < palavra.size(); ++k) {
        // "a/b" becomes a, U+2060, /, U+2060, b: the last character gets no joiner, so the line
        // can still break at the blank that follows.
        r += palavra[k];
        // Not inside a surrogate pair.
        if (k + 1 < palavra.size() && !palavra[k].isHighSurrogate()) r += QChar(0x2060);
      }
    }
    i = fim;
  }
  return r;
}

}  // namespace

QString FiltroDoDialogo(const std::string& filtro) {
  const QStringList partes = QString::fromStdString(filtro).split('|');
  QStringList filtros;
  QStringList padroes;
  for (qsizetype i = 0; i + 1 < partes.size(); i += 2) {
    const QString padrao = partes[i + 1].trimmed();
    padroes << padrao.split(';');
    filtros << partes[i].trimmed() + " (" + QString(padrao).replace(';', ' ') + ")";
  }
  // An odd count means a last part without patterns, which is passed on whole. An empty filter
  // splits into one empty part and adds nothing here.
  if (partes.size() % 2 == 1 && !partes.back().trimmed().isEmpty()) filtros << partes.back();
  if (!padroes.contains("*.csv")) filtros << QStringLiteral("Arquivo CSV (*.csv)");
  if (!padroes.contains("*") && !padroes.contains("*.*"))
    filtros << QStringLiteral("Todos os arquivos (*)");
  return filtros.join(";;");
}

bool TraduzirQt(QCoreApplication& aplicacao) {
  const QLocale brasil(QLocale::Portuguese, QLocale::Brazil);
  // Stays in force even when no translation is found and the result is false.
  QLocale::setDefault(brasil);
  const QString pasta = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  for (const char* catalogo : {"qtbase", "qt"}) {
    // The application is the parent because installing a translator does not transfer ownership,
    // and it must outlive this call.
    auto* traducao = new QTranslator(&aplicacao);
    if (traducao->load(brasil, QString::fromLatin1(catalogo), QStringLiteral("_"), pasta)) {
      QCoreApplication::installTranslator(traducao);
      return true;
    }
    delete traducao;
  }
  return false;
}

// The previous platform is kept as a bare pointer, so it has to outlive this object, and nested
// platforms must be destroyed in reverse order.
PlataformaQt::PlataformaQt() : anterior_(&plataforma::Atual()) { plataforma::Definir(this); }

PlataformaQt::~PlataformaQt() { plataforma::Definir(anterior_); }

int16_t PlataformaQt::MsgBox(const std::string& texto, plataforma::Botoes botoes,
                             plataforma::Icone icone, const std::string& titulo) {
  QMessageBox caixa(janela_);
  caixa.setWindowTitle(QString::fromStdString(titulo.empty() ? TituloPrograma() : titulo));
  caixa.setText(TextoExibido(texto));
  // Keeps a "<" in a message or path from being read as markup.
  caixa.setTextFormat(Qt::PlainText);
  switch (icone) {
    case plataforma::Icone::Erro:
      caixa.setIcon(QMessageBox::Critical);
      break;
    case plataforma::Icone::Aviso:
      caixa.setIcon(QMessageBox::Warning);
      break;
    case plataforma::Icone::Pergunta:
      caixa.setIcon(QMessageBox::Question);
      break;
    case plataforma::Icone::Nenhum:
      caixa.setIcon(QMessageBox::NoIcon);
      break;
  }

  struct Botao {
    QMessageBox::StandardButton padrao;
    const char* texto;
    int16_t resposta;
  };
  // Order matters: the first entry is the default button except for Yes/No, and the last one is
  // the answer to Escape.
  std::vector<Botao> lista;
  switch (botoes) {
    case plataforma::Botoes::OK:
      lista = {{QMessageBox::Ok, "OK", plataforma::kRespostaOK}};
      break;
    case plataforma::Botoes::SimNao:
      lista = {{QMessageBox::Yes, "&Sim", plataforma::kRespostaSim},
               {QMessageBox::No, "&Não", plataforma::kRespostaNao}};
      break;
    case plataforma::Botoes::RepetirCancelar:
      lista = {{QMessageBox::Retry, "&Repetir", plataforma::kRespostaRepetir},
               {QMessageBox::Cancel, "Cancelar", plataforma::kRespostaCancelar}};
      break;
  }
  // Setting the text here keeps the buttons Portuguese even when TraduzirQt found no catalogue.
  for (const Botao& b : lista) caixa.addButton(b.padrao)->setText(QString::fromUtf8(b.texto));
  // No for Yes/No; Retry for Retry/Cancel; Escape answers the last button.
  caixa.setDefaultButton(botoes == plataforma::Botoes::SimNao ? QMessageBox::No
                                                              : lista.front().padrao);
  caixa.setEscapeButton(lista.back().padrao);

  // The window may be busy under a wait cursor; the box is answered with the
  // ordinary one.
  QApplication::setOverrideCursor(Qt::ArrowCursor);
  const auto escolhido = static_cast<QMessageBox::StandardButton>(caixa.exec());
  // Override cursors are stacked, so this brings back the wait cursor, if one was set.
  QApplication::restoreOverrideCursor();
  for (const Botao& b : lista) {
    if (b.padrao == escolhido) return b.resposta;
  }
  return lista.back().resposta;
}

std::optional<std::string> PlataformaQt::AbrirArquivo(const std::string& titulo,
                                                      const std::string& nomeArquivo,
                                                      const std::string& filtro) {
  const QString caminho =
      QFileDialog::getOpenFileName(janela_, QString::fromStdString(titulo),
                                   QString::fromStdString(nomeArquivo), FiltroDoDialogo(filtro));
  // Qt returns an empty path when the user cancels.
  if (caminho.isEmpty()) return std::nullopt;
  return caminho.toStdString();
}

void PlataformaQt::DoEvents() {
  // The user's input held back here stays queued and is delivered once events are processed
  // without this flag.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
