#pragma once
// The guard around a user's action: an error the action lets out is shown in
// the top-level error box and the program goes on; a stop that cancelled the
// action shows nothing. No exception reaches a window's event loop.

#include <exception>
#include <functional>

#include "platform/Error.h"
#include "platform/MessageBox.h"

namespace zqx {

// True when the action ended without an error.
inline bool Guarded(MessageSink& messages, const std::function<void()>& action) {
  try {
    action();
    return true;
  } catch (const Abort&) {
  } catch (const std::exception& error) {
    messages.ShowError(messages.Shown(error));
  } catch (...) {
    messages.ShowError(Compose(MessageId::UnknownError).In(messages.ShownLanguage()));
  }
  return false;
}

}  // namespace zqx
