#pragma once
// A failed line's box in a window, shown without holding the lines behind
// it: the box opens from a task posted to the window's event loop, so the
// line's handler returns at once and the next lines are answered while the
// box is open (its own event loop runs them). At most one such box is open at
// a time; the lines that fail meanwhile are counted for the line under the
// pages, and each is in the run log. Every other box passes straight through.
// Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "link/HandOvers.h"
#include "platform/MessageBox.h"

namespace zqx {

class LineFailureBox : public MessageSink {
 public:
  // boxes: the window's own boxes; post: runs a task on the window's thread
  // later; changed: told when FailedMeanwhile changed.
  LineFailureBox(MessageSink& boxes, QueuedHandOver::Post post, std::function<void()> changed);
  ~LineFailureBox() override;
  LineFailureBox(const LineFailureBox&) = delete;
  LineFailureBox& operator=(const LineFailureBox&) = delete;

  void ShowMessage(const std::string& utf8Text) override;
  void ShowError(const std::string& utf8Text) override;
  void ShowWithoutWaiting(const std::string& utf8Text) override;
  Language ShownLanguage() const override;

  // The failures since the open box was asked for, its own not counted; 0
  // while none is open.
  int FailedMeanwhile() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;  // held weakly by a posted box
  QueuedHandOver::Post post_;
};

}  // namespace zqx
