#pragma once
// The core's message boxes shown by the window's dialogs, with the
// application title as caption.

#include "platform/MessageBox.h"
#include "window/Dialogs.h"
#include "window/Text.h"

namespace zqx::window {

class WindowMessages : public MessageSink {
 public:
  WindowMessages(Dialogs& dialogs, QString title) : dialogs_(dialogs), title_(std::move(title)) {}

  void ShowMessage(const std::string& utf8Text) override {
    dialogs_.Message(title_, FromUtf8(utf8Text));
  }
  void ShowError(const std::string& utf8Text) override {
    dialogs_.Error(title_, FromUtf8(WithFullStop(utf8Text)));
  }
  Language ShownLanguage() const override { return Language::Chinese; }

 private:
  Dialogs& dialogs_;
  QString title_;
};

}  // namespace zqx::window
