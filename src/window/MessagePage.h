#pragma once
// Page "訊息", showing its model: auto-close and its seconds, the line
// spacing of replies, and the test text with its send action.

#include <QWidget>

#include "forms/MessagePageModel.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace zqx::window {

class UpDown;

class MessagePage : public QWidget {
  Q_OBJECT
 public:
  explicit MessagePage(MessagePageModel& model, QWidget* parent = nullptr);

 protected:
  // The up and down arrow keys in the seconds field step the up-down.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Refresh();
  void TestTextEdited(const QString& text);

  MessagePageModel& model_;
  QCheckBox* autoCloseCheck_;
  QLineEdit* secondsEdit_;
  UpDown* secondsUpDown_;
  QComboBox* spacingList_;
  QLineEdit* testTextEdit_;
};

}  // namespace zqx::window
