#pragma once
// Page "訊息": auto-close and its seconds, the line spacing of replies, and
// the test message with its send action.

#include <QWidget>

#include "window/PageContext.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;

namespace zqx::window {

class UpDown;

class MessagePage : public QWidget {
  Q_OBJECT
 public:
  explicit MessagePage(const PageContext& context, QWidget* parent = nullptr);
  void LoadFromSettings();

  QAction* acSendMessage;

 protected:
  // The up and down arrow keys in the seconds field step the up-down.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SecondsTyped(const QString& text);
  void SecondsStepped(int seconds);
  void TestTextEdited(const QString& text);

  PageContext context_;
  QCheckBox* CheckBox5;
  QLineEdit* Edit5;
  UpDown* UpDown1;
  QComboBox* ComboBox10;
  QLineEdit* Edit7;
};

}  // namespace zqx::window
