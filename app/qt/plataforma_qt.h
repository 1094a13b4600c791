// The platform of the window: the console platform with Qt message boxes,
// the Qt open-file dialog and a DoEvents that lets the window repaint.
//
// It installs itself on construction and puts the previous platform back on
// destruction. Message boxes are modal and carry Portuguese button texts; a
// Yes/No box has No as its default button, a Retry/Cancel box Retry. DoEvents
// handles pending events except the user's input, so a running job can
// repaint the window but no click reaches it in the middle.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QWidget>

#include "platform/console.h"

class PlataformaQt : public plataforma::PlataformaConsole {
 public:
  PlataformaQt();
  ~PlataformaQt() override;
  PlataformaQt(const PlataformaQt&) = delete;
  PlataformaQt& operator=(const PlataformaQt&) = delete;

  // The window that owns the dialogs (may be null).
  void DefinirJanela(QWidget* janela) { janela_ = janela; }

  int16_t MsgBox(const std::string& texto, plataforma::Botoes botoes = plataforma::Botoes::OK,
                 plataforma::Icone icone = plataforma::Icone::Nenhum,
                 const std::string& titulo = "") override;
  std::optional<std::string> AbrirArquivo(const std::string& titulo, const std::string& nomeArquivo,
                                          const std::string& filtro) override;
  void DoEvents() override;

 private:
  plataforma::Plataforma* anterior_;
  QWidget* janela_ = nullptr;
};

// The filter of a file dialog, "Arquivo TXT |*.txt" (pairs of a description
// and its patterns, all parted by bars), as Qt's filters, followed by the CSV
// files the lists are also kept in and by all files unless already named.
QString FiltroDoDialogo(const std::string& filtro);

// Qt's own texts (the file dialog, the buttons of message boxes, the menus
// of text fields) in Brazilian Portuguese, from the system's translations of
// Qt; false, and Qt's English, when they are not installed.
bool TraduzirQt(QCoreApplication& aplicacao);
