// The artwork of the window, drawn with QPainter: a price label with a bar
// code and the words "NCM x CEST" for the heading band, and a small bar code
// with a check mark for the window icon.
#include <QFontMetricsF>
#include <QIcon>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "app/qt/janela.h"

namespace {

void CodigoDeBarras(QPainter& p, const QRectF& area) {
  // A fixed pattern of bar widths, so the picture is the same every time.
  static constexpr int kLarguras[] = {2, 1, 1, 3, 1, 2, 1, 1, 2, 3, 1, 1, 2, 1, 3, 1, 2, 1, 1, 2};
  double x = area.left();
  bool barra = true;
  const double unidade = area.width() / 36.0;
  for (int largura : kLarguras) {
    const double w = largura * unidade;
    if (barra) p.fillRect(QRectF(x, area.top(), w, area.height()), QColor(40, 40, 40));
    x += w;
    barra = !barra;
    if (x >= area.right()) break;
  }
}

void Verificado(QPainter& p, const QPointF& centro, double raio) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(46, 160, 67));
  p.drawEllipse(centro, raio, raio);
  QPen traco(Qt::white, raio * 0.35, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(traco);
  p.setBrush(Qt::NoBrush);
  QPainterPath v;
  v.moveTo(centro + QPointF(-raio * 0.5, 0));
  v.lineTo(centro + QPointF(-raio * 0.1, raio * 0.4));
  v.lineTo(centro + QPointF(raio * 0.55, -raio * 0.4));
  p.drawPath(v);
}

}  // namespace

QPixmap ImagemCabecalho() {
  QPixmap imagem(120, 60);
  imagem.fill(Qt::white);
  QPainter p(&imagem);
  p.setRenderHint(QPainter::Antialiasing);

  // The label, with its hole and string.
  QPainterPath etiqueta;
  etiqueta.moveTo(14, 8);
  etiqueta.lineTo(100, 8);
  etiqueta.quadTo(106, 8, 106, 14);
  etiqueta.lineTo(106, 50);
  etiqueta.quadTo(106, 56, 100, 56);
  etiqueta.lineTo(14, 56);
  etiqueta.lineTo(2, 32);
  etiqueta.closeSubpath();
  QLinearGradient fundo(0, 8, 0, 56);
  fundo.setColorAt(0, QColor(255, 214, 102));
  fundo.setColorAt(1, QColor(240, 160, 40));
  p.setPen(QPen(QColor(150, 95, 20), 1.2));
  p.setBrush(fundo);
  p.drawPath(etiqueta);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(14, 32), 3.5, 3.5);

  p.fillRect(QRectF(24, 14, 58, 22), Qt::white);
  CodigoDeBarras(p, QRectF(27, 16, 52, 18));

  // The largest size at which the words fit the label, whatever the fonts.
  const QRectF areaTexto(22, 38, 66, 14);
  const QString palavras = QStringLiteral("NCM x CEST");
  QFont fonte(QStringLiteral("Sans Serif"));
  fonte.setBold(true);
  for (int tamanho = 11; tamanho >= 6; --tamanho) {
    fonte.setPixelSize(tamanho);
    if (QFontMetricsF(fonte).horizontalAdvance(palavras) <= areaTexto.width()) break;
  }
  p.setFont(fonte);
  p.setPen(QColor(90, 50, 0));
  p.drawText(areaTexto, Qt::AlignCenter, palavras);

  Verificado(p, QPointF(102, 16), 11);
  return imagem;
}

QImage DesenhoIcone(int lado) {
  QImage icone(lado, lado, QImage::Format_ARGB32_Premultiplied);
  icone.fill(Qt::transparent);
  QPainter p(&icone);
  p.setRenderHint(QPainter::Antialiasing);
  // Drawn on a 32-pixel grid.
  p.scale(lado / 32.0, lado / 32.0);
  p.setPen(QPen(QColor(150, 95, 20), 1));
  p.setBrush(QColor(255, 200, 80));
  p.drawRoundedRect(QRectF(1, 5, 28, 22), 3, 3);
  p.fillRect(QRectF(5, 9, 20, 12), Qt::white);
  CodigoDeBarras(p, QRectF(6, 10, 18, 10));
  Verificado(p, QPointF(24, 24), 7);
  return icone;
}

QIcon IconeJanela() {
  QIcon icone;
  for (int lado : {16, 32, 64}) icone.addPixmap(QPixmap::fromImage(DesenhoIcone(lado)));
  return icone;
}
