#include "window/MessagePage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "window/ActionButton.h"
#include "window/Placing.h"
#include "window/Text.h"
#include "window/UpDown.h"

namespace zqx::window {

MessagePage::MessagePage(const PageContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
  setObjectName("TabSheet5");
  Settings& s = context_.program.settings();
  CheckBox5 = Place(new QCheckBox("自動關閉"), this, "CheckBox5", 16, 20, 90, 20);
  Edit5 = Place(new QLineEdit, this, "Edit5", 110, 19, 40, 22);
  UpDown1 = Place(new UpDown(kMinAutoCloseSeconds, kMaxAutoCloseSeconds), this, "UpDown1", 150,
                  19, 16, 22);
  PlaceLabel(this, "Sec", 172, 22);
  PlaceLabel(this, "空行行數", 16, 62);
  ComboBox10 = Place(new QComboBox, this, "ComboBox10", 110, 58, 80, 22);
  ComboBox10->addItems({"1行", "2行"});

  auto* group = Place(new QGroupBox("測試"), this, "GroupBox2", 16, 104, 480, 100);
  PlaceLabel(group, "文字內容:", 16, 38);
  Edit7 = Place(new QLineEdit, group, "Edit7", 90, 34, 290, 22);
  auto* sendButton = Place(new QPushButton, group, "Button3", 390, 33, 75, 25);
  acSendMessage = MakeAction(this, "acSendMessage", "傳送", [this] {
    context_.Guarded([this] { context_.program.deviceLink().TestSend(); });
  });
  BindButton(sendButton, acSendMessage);

  connect(CheckBox5, &QCheckBox::toggled, this, [&s](bool on) { s.AutoCloseEnabled = on; });
  connect(Edit5, &QLineEdit::textEdited, this, &MessagePage::SecondsTyped);
  connect(UpDown1, &UpDown::stepped, this, &MessagePage::SecondsStepped);
  Edit5->installEventFilter(this);
  connect(ComboBox10, &QComboBox::activated, this, [&s](int index) { s.LineSpacing = index; });
  connect(Edit7, &QLineEdit::textEdited, this, &MessagePage::TestTextEdited);
}

void MessagePage::LoadFromSettings() {
  const Settings& s = context_.program.settings();
  CheckBox5->setChecked(s.AutoCloseEnabled);
  UpDown1->SetPosition(s.AutoCloseSeconds);
  Edit5->setText(QString::number(UpDown1->Position()));
  ComboBox10->setCurrentIndex(s.LineSpacing);  // -1 selects no entry
  Edit7->setText(FromNarrow(s.TestText));
}

bool MessagePage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit5 && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      UpDown1->Step(key == Qt::Key_Up ? +1 : -1);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Typed text counts only when it is a whole number from 1 to 10; otherwise
// the last valid value stays in effect (and is the one saved).
void MessagePage::SecondsTyped(const QString& text) {
  Settings& s = context_.program.settings();
  s.AutoCloseSeconds = ParseAutoCloseSeconds(ToNarrow(text), s.AutoCloseSeconds);
  UpDown1->SetPosition(s.AutoCloseSeconds);
}

void MessagePage::SecondsStepped(int seconds) {
  context_.program.settings().AutoCloseSeconds = seconds;
  Edit5->setText(QString::number(seconds));
}

// At most 58 narrow bytes, typed or pasted; never half a double-byte character.
void MessagePage::TestTextEdited(const QString& text) {
  const std::string narrow = ToNarrow(text);
  const std::string cut = CutTestText(narrow);
  if (cut.size() != narrow.size()) {
    const int cursor = Edit7->cursorPosition();
    Edit7->setText(FromNarrow(cut));
    Edit7->setCursorPosition(std::min(cursor, static_cast<int>(Edit7->text().size())));
  }
  context_.program.settings().TestText = cut;
}

}  // namespace zqx::window
