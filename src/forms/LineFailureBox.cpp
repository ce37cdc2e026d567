/*
 * Shows a failure in a box through a posted task, so that the caller need not wait, and only
 * counts the failures that come while that box is pending or open. The object and its posted task
 * share one state block, which lets the task find out that the object has gone.
 */
#include "forms/LineFailureBox.h"

namespace zqx {

struct LineFailureBox::Shared {
  MessageSink& boxes;
  std::function<void()> changed;
  bool owned = true;  // the LineFailureBox still exists
  bool open = false;  // a box was asked for and is not yet closed
  int meanwhile = 0;
};

LineFailureBox::LineFailureBox(MessageSink& boxes, QueuedHandOver::Post post, std::function<void()> changed)
    : shared_(std::make_shared<Shared>(Shared{boxes, std::move(changed)})),
      post_(std::move(post)) {}

// The flag is needed besides the weak pointer: a task that is showing its box holds the state
// alive itself, so only the flag tells it that the owner has gone.
LineFailureBox::~LineFailureBox() { shared_->owned = false; }

Language LineFailureBox::ShownLanguage() const { return shared_->boxes.ShownLanguage(); }

void LineFailureBox::ShowMessage(const std::string& utf8Text) { shared_->boxes.ShowMessage(utf8Text); }

void LineFailureBox::ShowError(const std::string& utf8Text) { shared_->boxes.ShowError(utf8Text); }

void LineFailureBox::ShowWithoutWaiting(const std::string& utf8Text) {
  if (shared_->open) {
    ++shared_->meanwhile;
    if (shared_->changed) shared_->changed();
    return;
  }
  // Set before posting, so a failure that arrives before the box has appeared is counted and does
  // not ask for a second box.
  shared_->open = true;
  post_([weak = std::weak_ptr<Shared>(shared_), utf8Text] {
    const std::shared_ptr<Shared> shared = weak.lock();
    if (!shared || !shared->owned) return;
    shared->boxes.ShowMessage(utf8Text);
    // The window may have gone while its box was open.
    if (!shared->owned) return;
    // Remembered before the reset, so that changed runs only if there was a count to clear, and
    // FailedMeanwhile already gives 0 when it does.
    const bool counted = shared->meanwhile > 0;
    shared->open = false;
    shared->meanwhile = 0;
    if (counted && shared->changed) shared->changed();
  });
}

int LineFailureBox::FailedMeanwhile() const { return shared_->meanwhile; }

}  // namespace zqx
