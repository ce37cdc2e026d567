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
#include "forms/ControlNames.h"
#include "window/DescribedControls.h"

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

namespace names = control_names::about_page;

AboutPage::AboutPage(const AboutPageModel& model, MessageSink& messages, QWidget* parent) : QWidget(parent) {
  const DescribedControls controls(this, PageDescription(Page::About));
  auto* picture = controls.Get<QLabel>(names::kPicture);
  picture->setPixmap(QPixmap::fromImage(ProgramPicture(picture->height())));
  // The folder's name read in the system's encoding for file names; a link
  // that can also be selected and copied.
  const QString folderName = QFile::decodeName(QByteArray::fromStdString(model.ProgramDirectory()));
  const QUrl folderUrl = QUrl::fromLocalFile(folderName);
  auto* folder = controls.Get<QLabel>(names::kFolderLink);
  folder->setText("<a href=\"" + folderUrl.toString(QUrl::FullyEncoded).toHtmlEscaped() + "\">" +
                  folderName.toHtmlEscaped() + "</a>");
  connect(folder, &QLabel::linkActivated, this, [folderUrl, text = model.OpenFailedText(), &messages] {
    if (!QDesktopServices::openUrl(folderUrl)) messages.ShowMessage(text.In(messages.ShownLanguage()));
  });
}

}  // namespace zqx::window
