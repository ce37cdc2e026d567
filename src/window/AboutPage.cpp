/*
 * Paints the program's picture in code and builds the page that shows it beside a link to the
 * program's folder. ProgramPicture is the one source of the artwork: ProgramIcon calls it once per
 * icon size, and the page once at 128 pixels. The page reads its model only while it is
 * constructed, so a later change there does not reach the labels. After that only the link is
 * live, and its click ends in the system's file manager or in a message.
 */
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
#include "forms/ProgramPicture.h"
#include "window/Placing.h"

namespace zqx::window {

QImage ProgramPicture(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels, so without this fill the area round the rounded body
  // would show garbage.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // Pixels per grid unit: every box, and the body's corner radius, is given in grid units and
  // multiplied by this.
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
  // Ends the painting before the image is handed back instead of leaving it to the painter's
  // destructor, which runs only after the return value is made.
  painter.end();
  return image;
}

QIcon ProgramIcon() {
  QIcon icon;
  // Each size is painted afresh from the boxes rather than scaled from one bitmap.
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
  // Address and name are both escaped because the label parses this as rich text: a folder "R&D"
  // has to be written as "R&amp;D" to be shown as it is.
  folder->setText("<a href=\"" + folderUrl.toString(QUrl::FullyEncoded).toHtmlEscaped() + "\">" +
                  folderName.toHtmlEscaped() + "</a>");
  folder->setWordWrap(true);
  folder->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  folder->setTextInteractionFlags(Qt::TextBrowserInteraction);
  // With this off the label does not open the link itself but emits linkActivated, which lets the
  // handler below notice a failure.
  folder->setOpenExternalLinks(false);
  // The address and the text are copied into the handler, but messages is held by reference and
  // must outlive the page. The language is asked at the moment of failure, not when the page is
  // made.
  connect(folder, &QLabel::linkActivated, this, [folderUrl, text = model.OpenFailedText(), &messages] {
    if (!QDesktopServices::openUrl(folderUrl)) messages.ShowMessage(text.In(messages.ShownLanguage()));
  });
  auto* note = Place(new QLabel(AboutPageModel::FolderNote()), this, "FolderNote", 16, 238, 480, 36);
  note->setWordWrap(true);
  note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

}  // namespace zqx::window
