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
#include "forms/ProgramPicture.h"
#include "window/DescribedControls.h"

namespace zqx::window {

QImage ProgramPicture(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal u = size / picture::kGrid;
  const auto rect = [u](const picture::Box& box) {
    return QRectF(box.left * u, box.top * u, (box.right - box.left) * u, (box.bottom - box.top) * u);
  };
  const auto colour = [](const picture::Colour& c) { return QColor(c.red, c.green, c.blue); };
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour(picture::kBodyColour));
  painter.drawRoundedRect(rect(picture::kBody), picture::kBodyRadius * u, picture::kBodyRadius * u);
  painter.setBrush(colour(picture::kScreenColour));
  painter.drawRect(rect(picture::kScreen));
  painter.setBrush(colour(picture::kBarColour));
  for (const picture::Box& bar : picture::Bars()) painter.drawRect(rect(bar));
  painter.end();
  return image;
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
