#pragma once
// The end of the user's session reaches the program as a signal on Linux
// (SIGTERM at log-out or shut-down, SIGHUP when the terminal goes); on
// Windows Qt's session manager reports it (commitDataRequest).

#include <functional>

namespace zqx::window {

// Calls ended on the main thread once the session ends. Install before any
// other thread starts.
void OnSessionEnd(std::function<void()> ended);

}  // namespace zqx::window
