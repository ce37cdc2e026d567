#include "window/AboutPage.h"

#include <QByteArray>
#include <QDesktopServices>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QUrl>

#include "forms/AboutPageModel.h"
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

AboutPage::AboutPage(const AboutPageModel& model, MessageSink& messages, QWidget* parent) : QWidget(parent) {
  setObjectName("TabSheet6");
  auto* picture = Place(new QLabel, this, "Image1", 16, 16, 128, 128);
  picture->setPixmap(QPixmap::fromImage(ProgramPicture(128)));
  Place(new QLabel(AboutPageModel::FolderCaption()), this, "FolderCaption", 16, 160, 480, 18);
  // The folder's name read in the system's encoding for file names; a link
  // that can also be selected and copied.
  const QString folderName = QFile::decodeName(QByteArray::fromStdString(model.ProgramDirectory()));
  const QUrl folderUrl = QUrl::fromLocalFile(folderName);
  auto* folder = Place(new QLabel, this, "FolderLabel", 16, 180, 480, 54);
  folder->setTextFormat(Qt::RichText);
  folder->setText("<a href=\"" + folderUrl.toString(QUrl::FullyEncoded).toHtmlEscaped() + "\">" +
                  folderName.toHtmlEscaped() + "</a>");
  folder->setWordWrap(true);
  folder->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  folder->setTextInteractionFlags(Qt::TextBrowserInteraction);
  folder->setOpenExternalLinks(false);
  connect(folder, &QLabel::linkActivated, this, [folderUrl, text = model.OpenFailedText(), &messages] {
    if (!QDesktopServices::openUrl(folderUrl)) messages.ShowMessage(text.In(messages.ShownLanguage()));
  });
  auto* note = Place(new QLabel(AboutPageModel::FolderNote()), this, "FolderNote", 16, 238, 480, 36);
  note->setWordWrap(true);
  note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

}  // namespace zqx::window
