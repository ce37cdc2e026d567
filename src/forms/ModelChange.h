#pragma once
// The change notice of a page model: one view listens and refreshes what it
// shows from the model's state when the model says it changed.

#include <functional>
#include <utility>

namespace zqx {

class ModelChange {
 public:
  // The view's refresh; replaces any earlier one.
  void OnChange(std::function<void()> changed) { changed_ = std::move(changed); }

 protected:
  void Changed() const {
    if (changed_) changed_();
  }

 private:
  std::function<void()> changed_;
};

}  // namespace zqx
