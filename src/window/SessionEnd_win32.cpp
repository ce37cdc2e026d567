#include "window/SessionEnd.h"

namespace zqx::window {

// Log-off and shut-down reach the window through Qt's session manager.
void OnSessionEnd(std::function<void()>) {}

}  // namespace zqx::window
