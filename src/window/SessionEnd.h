#pragma once
// The end of the user's session reaches the program as a signal on Linux
// (SIGTERM at log-out or shut-down, SIGHUP when the terminal goes); on
// Windows Qt's session manager reports it (commitDataRequest).

#include <functional>
#include <thread>

namespace zqx::window {

class SessionEnd {
 public:
  // Calls ended on a thread of its own once the session ends (it may run
  // while the main thread waits on a data source). Make it before any other
  // thread starts.
  explicit SessionEnd(std::function<void()> ended);
  ~SessionEnd();
  SessionEnd(const SessionEnd&) = delete;
  SessionEnd& operator=(const SessionEnd&) = delete;

 private:
  std::function<void()> ended_;
  std::thread watcher_;
};

}  // namespace zqx::window
