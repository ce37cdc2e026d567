#pragma once
// What every page of the window reaches: the program's state, the dialogs,
// the message boxes, and the guard that shows an error no handler caught.

#include <functional>

#include "app/Program.h"
#include "platform/Error.h"
#include "platform/MessageBox.h"
#include "window/Dialogs.h"

namespace zqx::window {

// Runs a handler; an error it lets out reaches the top-level error box and
// the window goes on, except a stop that cancelled the handler, which shows
// nothing. No exception crosses Qt's event loop.
inline void Guarded(MessageSink& messages, const std::function<void()>& handler) {
  try {
    handler();
  } catch (const Abort&) {
  } catch (const std::exception& error) {
    messages.ShowError(error.what());
  } catch (...) {
    messages.ShowError("Unknown error");
  }
}

struct PageContext {
  Program& program;
  Dialogs& dialogs;
  MessageSink& messages;  // ShowMessage: a plain box; ShowError: the top-level error box

  void Guarded(const std::function<void()>& handler) const { window::Guarded(messages, handler); }
};

}  // namespace zqx::window
