#pragma once
// SIGINT and SIGTERM for a program with threads: blocked in every thread
// from construction on, and waited for by one thread of their own, which
// calls the stop action once one arrives.

#include <signal.h>

#include <functional>
#include <mutex>
#include <thread>

namespace zqxlink {

class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    sigaddset(&signals_, SIGUSR1);  // wakes the waiting thread at destruction
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    waiter_ = std::thread([this] { Wait(); });
  }

  ~StopSignals() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    pthread_kill(waiter_.native_handle(), SIGUSR1);
    waiter_.join();
  }

  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The action for a stop signal; a signal that came before runs it at once.
  void OnStop(std::function<void()> action) {
    std::lock_guard<std::mutex> lock(mutex_);
    action_ = std::move(action);
    if (stopped_ && action_) action_();
  }

 private:
  void Wait() {
    for (;;) {
      int received = 0;
      sigwait(&signals_, &received);
      std::lock_guard<std::mutex> lock(mutex_);
      if (finished_) return;
      if (received == SIGUSR1) continue;
      stopped_ = true;
      if (action_) action_();
    }
  }

  sigset_t signals_;
  std::mutex mutex_;
  std::function<void()> action_;
  bool stopped_ = false;
  bool finished_ = false;
  std::thread waiter_;
};

}  // namespace zqxlink
