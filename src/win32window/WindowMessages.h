#pragma once
// The core's message boxes shown by the window's dialogs, with the
// application title as caption.

#include <string>

#include "platform/MessageBox.h"
#include "win32window/Dialogs.h"
#include "win32window/Wide.h"

namespace zqx::win32 {

class WindowMessages : public MessageSink {
 public:
  WindowMessages(Dialogs& dialogs, std::wstring title) : dialogs_(dialogs), title_(std::move(title)) {}

  void ShowMessage(const std::string& utf8Text) override { dialogs_.Message(title_, Wide(utf8Text)); }
  void ShowError(const std::string& utf8Text) override {
    dialogs_.Error(title_, Wide(WithFullStop(utf8Text)));
  }
  Language ShownLanguage() const override { return Language::Chinese; }

 private:
  Dialogs& dialogs_;
  std::wstring title_;
};

}  // namespace zqx::win32
