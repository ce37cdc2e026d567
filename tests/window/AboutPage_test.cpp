// Page "關於": the program's picture and the folder that holds its files, as
// a link that opens the folder in the file manager.

#include <QDesktopServices>
#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <QUrl>

#include <string>
#include <vector>

#include "support/WindowUnderTest.h"
#include "window/AboutPage.h"

using zqx::test::WindowUnderTest;

namespace {

// The boxes the page shows.
class RecordedMessages : public zqx::MessageSink {
 public:
  void ShowMessage(const std::string& utf8Text) override { shown.push_back(utf8Text); }
  void ShowError(const std::string& utf8Text) override { shown.push_back(utf8Text); }
  zqx::Language ShownLanguage() const override { return zqx::Language::Chinese; }  // as the window's
  std::vector<std::string> shown;
};

QString PlainText(const QLabel& label) {
  QTextDocument document;
  document.setHtml(label.text());
  return document.toPlainText();
}

// Clicks the link's first characters.
void ClickLink(QLabel* label) {
  const QPoint first(label->contentsRect().left() + 4, label->contentsRect().top() + label->fontMetrics().height() / 2);
  QTest::mouseClick(label, Qt::LeftButton, {}, first);
}

}  // namespace

// Where the desktop opens file: links; set as the file manager's stand-in,
// since no file manager runs here.
class FolderOpener : public QObject {
  Q_OBJECT
 public slots:
  void Open(const QUrl& url) { opened.push_back(url); }

 public:
  std::vector<QUrl> opened;
};

class AboutPageTest : public QObject {
  Q_OBJECT

 private slots:
  void TheProgramFolderIsALinkThatOpensIt() {
    WindowUnderTest w;
    w.Start();
    auto* label = w.Find<QLabel>("FolderLabel");
    const std::string folder = w.dir.Path().string() + "/";
    QCOMPARE(PlainText(*label), QString::fromStdString(folder));
    QVERIFY(w.Find<QLabel>("FolderNote")->text().startsWith("ConFig.INI、資料檔和執行記錄"));
    w.window->show();
    w.window->pages()->setCurrentIndex(5);

    FolderOpener opener;
    QDesktopServices::setUrlHandler("file", &opener, "Open");
    ClickLink(label);
    QDesktopServices::unsetUrlHandler("file");
    QCOMPARE(opener.opened.size(), std::size_t{1});
    QCOMPARE(opener.opened[0].toLocalFile(), QString::fromStdString(folder));
  }

  // A folder name is shown as the system spells file names (UTF-8 here); a
  // desktop that cannot open folders (this offscreen one) says so in a box.
  void AChineseFolderNameAndAFolderThatCannotBeOpened() {
    const zqx::AboutPageModel model("/home/使用者/.local/share/ZQXWEB/");
    RecordedMessages messages;
    zqx::window::AboutPage page(model, messages);
    page.resize(521, 280);
    page.show();
    auto* label = page.findChild<QLabel*>("FolderLabel");
    QVERIFY(label != nullptr);
    QCOMPARE(PlainText(*label), QString("/home/使用者/.local/share/ZQXWEB/"));
    ClickLink(label);
    QCOMPARE(messages.shown,
             std::vector<std::string>{"無法開啟資料夾：/home/使用者/.local/share/ZQXWEB/\n請在檔案管理員中自行開啟。"});
  }
};

QTEST_MAIN(AboutPageTest)
#include "AboutPage_test.moc"
