#pragma once
// Page "訊息", showing its model: auto-close and its seconds, the line
// spacing of replies, and the test text with its send action.

#include <QWidget>

#include "forms/MessagePageModel.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;

namespace zqx::window {

class UpDown;

class MessagePage : public QWidget {
  Q_OBJECT
 public:
  explicit MessagePage(MessagePageModel& model, QWidget* parent = nullptr);

  QAction* acSendMessage;

 protected:
  // The up and down arrow keys in the seconds field step the up-down.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Refresh();
  void TestTextEdited(const QString& text);

  MessagePageModel& model_;
  QCheckBox* CheckBox5;
  QLineEdit* Edit5;
  UpDown* UpDown1;
  QComboBox* ComboBox10;
  QLineEdit* Edit7;
};

}  // namespace zqx::window
