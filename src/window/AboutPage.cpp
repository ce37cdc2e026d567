#include "window/AboutPage.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include "app/AboutPageModel.h"
#include "window/Placing.h"

namespace zqx::window {

// A reader with its display: a dark body, a green screen, a barcode under it.
QImage ProgramPicture(int size) {
  QImage picture(size, size, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal u = size / 16.0;
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(40, 60, 90));
  painter.drawRoundedRect(QRectF(1 * u, 1 * u, 14 * u, 14 * u), 2 * u, 2 * u);
  painter.setBrush(QColor(120, 220, 140));
  painter.drawRect(QRectF(3 * u, 3 * u, 10 * u, 5 * u));
  painter.setBrush(Qt::white);
  const int bars[] = {1, 2, 1, 1, 3, 1, 2, 1};
  qreal x = 3 * u;
  for (int i = 0; i < 8; ++i) {
    if (i % 2 == 0) painter.drawRect(QRectF(x, 10 * u, bars[i] * u * 0.6, 3 * u));
    x += bars[i] * u * 0.6 + 0.3 * u;
  }
  painter.end();
  return picture;
}

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 32, 64}) icon.addPixmap(QPixmap::fromImage(ProgramPicture(size)));
  return icon;
}

AboutPage::AboutPage(const std::string& programDirectory, QWidget* parent) : QWidget(parent) {
  setObjectName("TabSheet6");
  auto* picture = Place(new QLabel, this, "Image1", 16, 16, 128, 128);
  picture->setPixmap(QPixmap::fromImage(ProgramPicture(128)));
  Place(new QLabel(AboutPageModel::FolderCaption()), this, "FolderCaption", 16, 160, 480, 18);
  // The folder's name read in the system's encoding for file names; it can
  // be selected and copied.
  auto* folder = Place(new QLabel(QFile::decodeName(QByteArray::fromStdString(programDirectory))),
                       this, "FolderLabel", 16, 180, 480, 54);
  folder->setWordWrap(true);
  folder->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

}  // namespace zqx::window
