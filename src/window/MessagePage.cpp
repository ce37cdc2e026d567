/*
 * Binds the page's described controls to the model in both directions. What the user does goes
 * straight to the model, and the model's change callback runs Refresh, which copies the model's
 * state back into the controls. The controls hold no state of their own that counts: after a
 * change the model's values win. The seconds can be changed by typing, by the up-down and by the
 * arrow keys, all of which end in the model.
 */
#include "window/MessagePage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QAction>

#include "forms/ControlNames.h"
#include "window/DescribedControls.h"
#include "window/Refresh.h"
#include "window/Text.h"
#include "window/UpDown.h"

namespace zqx::window {

namespace names = control_names::message_page;

MessagePage::MessagePage(MessagePageModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  const DescribedControls controls(this, PageDescription(Page::Message));
  autoCloseCheck_ = controls.Get<QCheckBox>(names::kAutoCloseCheck);
  secondsEdit_ = controls.Get<QLineEdit>(names::kSecondsEdit);
  secondsUpDown_ = controls.Get<UpDown>(names::kSecondsUpDown);
  spacingList_ = controls.Get<QComboBox>(names::kSpacingList);
  // Added in the model's order, because the box's index is what ChooseSpacing takes and Spacing
  // gives back.
  for (const std::string& entry : MessagePageModel::SpacingEntries()) spacingList_->addItem(FromUtf8(entry));
  testTextEdit_ = controls.Get<QLineEdit>(names::kTestTextEdit);
  connect(controls.Action(names::kSendAction), &QAction::triggered, this, [this] { model_.SendTest(); });

  // toggled also fires when Refresh changes the tick, which then hands the model its own value. An
  // unchanged tick emits nothing, so this does not go round again.
  connect(autoCloseCheck_, &QCheckBox::toggled, this, [this](bool on) { model_.SetAutoClose(on); });
  // textEdited reports only the user's typing, not setText, so Refresh can fill the field without
  // the text coming back as input.
  connect(secondsEdit_, &QLineEdit::textEdited, this,
          [this](const QString& text) { model_.TypeSeconds(ToNarrow(text)); });
  connect(secondsUpDown_, &UpDown::stepped, this, [this](int direction) { model_.StepSeconds(direction); });
  // The filter sees a key before the field does.
  secondsEdit_->installEventFilter(this);
  connect(spacingList_, &QComboBox::activated, this, [this](int index) { model_.ChooseSpacing(index); });
  connect(testTextEdit_, &QLineEdit::textEdited, this, &MessagePage::TestTextEdited);
  model_.OnChange([this] { Refresh(); });
}

void MessagePage::Refresh() {
  autoCloseCheck_->setChecked(model_.AutoClose());
  SetText(secondsEdit_, FromNarrow(model_.SecondsText()));
  spacingList_->setCurrentIndex(model_.Spacing());  // -1 selects no entry
  SetText(testTextEdit_, FromNarrow(model_.TestText()));
}

// Returning true keeps the arrow key from the field. Other keys and events go on as usual.
bool MessagePage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == secondsEdit_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      model_.StepSeconds(key == Qt::Key_Up ? +1 : -1);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// A cut text replaces what was typed, the cursor where the model says.
void MessagePage::TestTextEdited(const QString& text) {
  // Read before setText, which would move the cursor to the end.
  const int cursor = testTextEdit_->cursorPosition();
  const QString kept = FromNarrow(model_.TypeTestText(ToNarrow(text)));
  if (kept != testTextEdit_->text()) {
    testTextEdit_->setText(kept);
    testTextEdit_->setCursorPosition(MessagePageModel::CursorAfterCut(cursor, static_cast<int>(kept.size())));
  }
}

}  // namespace zqx::window
