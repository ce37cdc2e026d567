#pragma once
// A bound on how long a requested stop may take. A stop waits for the work
// under way (a lookup, say) to end; when a data source does not answer, that
// wait has no end. Once armed, the deadline ends the process if it is still
// running when the time is up, or at once when it is armed a second time (a
// repeated Ctrl-C). The process then ends without running destructors, as a
// kill would; every file the program writes survives that whole.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace zqx {

class StopDeadline {
 public:
  // beforeExit runs on the deadline's own thread just before the process ends
  // with exitCode (e.g. to say why).
  StopDeadline(std::chrono::milliseconds limit, int exitCode, std::function<void()> beforeExit);
  // Disarms: a stop that got this far has ended in time.
  ~StopDeadline();
  StopDeadline(const StopDeadline&) = delete;
  StopDeadline& operator=(const StopDeadline&) = delete;

  // Any thread: starts the count; a second call ends the process at once.
  void Arm();

 private:
  void Watch();

  std::chrono::milliseconds limit_;
  int exitCode_;
  std::function<void()> beforeExit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int armed_ = 0;  // how often Arm was called
  bool disarmed_ = false;
  std::thread watcher_;
};

}  // namespace zqx
