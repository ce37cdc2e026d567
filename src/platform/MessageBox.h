#pragma once
// Where a plain message box goes: the window shows a modal box, the headless
// bridge writes a line to standard error, tests record the texts.

#include <string>

namespace zqx {

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // Shows utf8Text and returns when the user has dismissed it.
  virtual void ShowMessage(const std::string& utf8Text) = 0;
};

}  // namespace zqx
