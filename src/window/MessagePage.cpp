#include "window/MessagePage.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "window/ActionButton.h"
#include "window/Placing.h"
#include "window/Refresh.h"
#include "window/Text.h"
#include "window/UpDown.h"

namespace zqx::window {

MessagePage::MessagePage(MessagePageModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName("TabSheet5");
  CheckBox5 = Place(new QCheckBox("自動關閉"), this, "CheckBox5", 16, 20, 90, 20);
  Edit5 = Place(new QLineEdit, this, "Edit5", 110, 19, 40, 22);
  UpDown1 = Place(new UpDown, this, "UpDown1", 150, 19, 16, 22);
  PlaceLabel(this, "Sec", 172, 22);
  PlaceLabel(this, "空行行數", 16, 62);
  ComboBox10 = Place(new QComboBox, this, "ComboBox10", 110, 58, 80, 22);
  for (const std::string& entry : MessagePageModel::SpacingEntries()) ComboBox10->addItem(FromUtf8(entry));

  auto* group = Place(new QGroupBox("測試"), this, "GroupBox2", 16, 104, 480, 100);
  PlaceLabel(group, "文字內容:", 16, 38);
  Edit7 = Place(new QLineEdit, group, "Edit7", 90, 34, 290, 22);
  auto* sendButton = Place(new QPushButton, group, "Button3", 390, 33, 75, 25);
  acSendMessage = MakeAction(this, "acSendMessage", "傳送", [this] { model_.SendTest(); });
  BindButton(sendButton, acSendMessage);

  connect(CheckBox5, &QCheckBox::toggled, this, [this](bool on) { model_.SetAutoClose(on); });
  connect(Edit5, &QLineEdit::textEdited, this,
          [this](const QString& text) { model_.TypeSeconds(ToNarrow(text)); });
  connect(UpDown1, &UpDown::stepped, this, [this](int direction) { model_.StepSeconds(direction); });
  Edit5->installEventFilter(this);
  connect(ComboBox10, &QComboBox::activated, this, [this](int index) { model_.ChooseSpacing(index); });
  connect(Edit7, &QLineEdit::textEdited, this, &MessagePage::TestTextEdited);
  model_.OnChange([this] { Refresh(); });
}

void MessagePage::Refresh() {
  CheckBox5->setChecked(model_.AutoClose());
  SetText(Edit5, FromNarrow(model_.SecondsText()));
  ComboBox10->setCurrentIndex(model_.Spacing());  // -1 selects no entry
  SetText(Edit7, FromNarrow(model_.TestText()));
}

bool MessagePage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit5 && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      model_.StepSeconds(key == Qt::Key_Up ? +1 : -1);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// A cut text replaces what was typed; the cursor stays where it was, or at the end.
void MessagePage::TestTextEdited(const QString& text) {
  const int cursor = Edit7->cursorPosition();
  const QString kept = FromNarrow(model_.TypeTestText(ToNarrow(text)));
  if (kept != Edit7->text()) {
    Edit7->setText(kept);
    Edit7->setCursorPosition(std::min(cursor, static_cast<int>(kept.size())));
  }
}

}  // namespace zqx::window
