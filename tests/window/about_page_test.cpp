// Page "關於": the program's picture and the folder that holds its files.

#include <QLabel>
#include <QTest>

#include "support/WindowUnderTest.h"
#include "window/AboutPage.h"

using zqx::test::WindowUnderTest;

class AboutPageTest : public QObject {
  Q_OBJECT

 private slots:
  void ShowsTheProgramFolder() {
    WindowUnderTest w;
    w.Start();
    QCOMPARE(w.Find<QLabel>("FolderLabel")->text(), QString::fromStdString(w.dir.Path().string() + "/"));
  }

  // A folder name is shown as the system spells file names (UTF-8 here).
  void ShowsAChineseFolderName() {
    zqx::window::AboutPage page("/home/使用者/.local/share/ZQXWEB/");
    auto* label = page.findChild<QLabel*>("FolderLabel");
    QVERIFY(label != nullptr);
    QCOMPARE(label->text(), QString("/home/使用者/.local/share/ZQXWEB/"));
  }
};

QTEST_MAIN(AboutPageTest)
#include "about_page_test.moc"
