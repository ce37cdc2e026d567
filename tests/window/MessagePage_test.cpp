// Page "訊息": the auto-close seconds (typed, stepped, arrow keys), the line
// spacing, and the test text cut at 58 narrow bytes.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "support/WindowUnderTest.h"
#include "window/UpDown.h"

using zqx::test::WindowUnderTest;

class MessagePageTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    w_ = std::make_unique<WindowUnderTest>(WindowUnderTest::Options{.iniUtf8 = "[Message]\r\nAUTOClose=3\r\n"});
    w_->Start();
  }
  void cleanup() { w_.reset(); }

  // Typed text counts only as a whole number from 1 to 10; otherwise the
  // last valid number stays in effect.
  void TypedSeconds_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("seconds");
    QTest::newRow("a number") << "7" << 7;
    QTest::newRow("leading zero") << "010" << 10;
    QTest::newRow("plus sign") << "+5" << 5;
    QTest::newRow("too large") << "50" << 3;
    QTest::newRow("zero") << "0" << 3;
    QTest::newRow("letters") << "abc" << 3;
    QTest::newRow("nothing") << "" << 3;
    QTest::newRow("minus") << "-5" << 3;
  }
  void TypedSeconds() {
    QFETCH(QString, typed);
    QFETCH(int, seconds);
    auto* field = w_->Find<QLineEdit>("Edit5");
    field->selectAll();
    field->insert(typed);  // one edit, as a paste
    QCOMPARE(field->text(), typed);
    QCOMPARE(w_->window->bridge().settings().AutoCloseSeconds, seconds);
  }

  void StepsStopAtBothEnds() {
    auto* field = w_->Find<QLineEdit>("Edit5");
    auto* upDown = w_->Find<zqx::window::UpDown>("UpDown1");
    QTest::keyClicks(field, "0");  // "30": not valid, 3 stays
    QTest::keyClick(field, Qt::Key_Up);
    QCOMPARE(field->text(), QString("4"));
    for (int i = 0; i < 8; ++i) upDown->findChild<QToolButton*>("Up")->click();
    QCOMPARE(field->text(), QString("10"));
    for (int i = 0; i < 12; ++i) QTest::keyClick(field, Qt::Key_Down);
    QCOMPARE(field->text(), QString("1"));
    QCOMPARE(w_->window->bridge().settings().AutoCloseSeconds, 1);
  }

  void SpacingAndAutoCloseFollowTheControls() {
    auto* spacing = w_->Find<QComboBox>("ComboBox10");
    spacing->setCurrentIndex(1);
    emit spacing->activated(1);
    QCOMPARE(w_->window->bridge().settings().LineSpacing, 1);
    w_->Find<QCheckBox>("CheckBox5")->click();
    QVERIFY(!w_->window->bridge().settings().AutoCloseEnabled);
  }

  // 58 narrow bytes: 58 Latin letters, 29 Chinese characters, never half of one.
  void TestTextIsCutAt58Bytes_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::newRow("latin") << QString(70, 'a') << QString(58, 'a');
    QTest::newRow("chinese") << QString(40, QChar(0x6E2C)) << QString(29, QChar(0x6E2C));
    QTest::newRow("no half character") << QString(57, 'a') + "測試" << QString(57, 'a');
  }
  void TestTextIsCutAt58Bytes() {
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    auto* field = w_->Find<QLineEdit>("Edit7");
    field->clear();
    field->insert(typed);  // a paste: one edit
    QCOMPARE(field->text(), kept);
    QCOMPARE(w_->window->bridge().settings().TestText.size(),
             static_cast<std::size_t>(kept.count('a') + 2 * kept.count(QChar(0x6E2C))));
  }

 private:
  std::unique_ptr<WindowUnderTest> w_;
};

QTEST_MAIN(MessagePageTest)
#include "MessagePage_test.moc"
