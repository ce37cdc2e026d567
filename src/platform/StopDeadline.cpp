/*
 * Runs a watcher thread that sleeps until the first Arm, then gives the process a limited time to
 * finish. Arm and the destructor change shared state under the mutex and wake the watcher, which
 * either returns or ends the process.
 */
#include "platform/StopDeadline.h"

#include <cstdlib>

namespace zqx {

StopDeadline::StopDeadline(std::chrono::milliseconds limit, int exitCode, std::function<void()> beforeExit)
    : limit_(limit), exitCode_(exitCode), beforeExit_(std::move(beforeExit)), watcher_([this] { Watch(); }) {}

StopDeadline::~StopDeadline() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    disarmed_ = true;
  }
  changed_.notify_all();
  watcher_.join();
}

void StopDeadline::Arm() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++armed_;
  }
  changed_.notify_all();
}

void StopDeadline::Watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return disarmed_ || armed_ > 0; });
  if (disarmed_) return;
  // Ends on time running out, or on a second stop asked for.
  changed_.wait_for(lock, limit_, [this] { return disarmed_ || armed_ > 1; });
  if (disarmed_) return;
  // Runs with the mutex held, so beforeExit must not call Arm, and a destructor starting now waits
  // until the process ends.
  if (beforeExit_) beforeExit_();
  std::_Exit(exitCode_);
}

}  // namespace zqx
