#pragma once
// SIGINT and SIGTERM for a program with threads: blocked in every thread
// from construction on, and waited for by one thread of their own, which
// calls the stop action once one arrives. On Windows the console's Ctrl-C,
// Ctrl-Break and close events stand for them.

#include <functional>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>

#include <thread>
#endif

namespace zqxlink {

#ifdef _WIN32

class StopSignals {
 public:
  StopSignals() {
    {
      std::lock_guard<std::mutex> lock(Guard());
      Current() = this;
    }
    SetConsoleCtrlHandler(&StopSignals::OnConsoleEvent, TRUE);
  }

  ~StopSignals() {
    SetConsoleCtrlHandler(&StopSignals::OnConsoleEvent, FALSE);
    std::lock_guard<std::mutex> lock(Guard());
    Current() = nullptr;
  }

  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The action for a stop event; an event that came before runs it at once.
  void OnStop(std::function<void()> action) {
    std::lock_guard<std::mutex> lock(Guard());
    action_ = std::move(action);
    if (stopped_ && action_) action_();
  }

  // A stop that comes from elsewhere than the console (the service manager).
  void Request() {
    std::lock_guard<std::mutex> lock(Guard());
    stopped_ = true;
    if (action_) action_();
  }

 private:
  // The console calls its handlers on a thread of its own, without a context
  // argument: the one instance of the process is found through this slot,
  // which the guard keeps from going away while a handler uses it.
  static StopSignals*& Current() {
    static StopSignals* current = nullptr;
    return current;
  }
  static std::mutex& Guard() {
    static std::mutex guard;
    return guard;
  }

  static BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
      return FALSE;
    }
    std::lock_guard<std::mutex> lock(Guard());
    StopSignals* self = Current();
    if (self == nullptr) return FALSE;
    self->stopped_ = true;
    if (self->action_) self->action_();
    return TRUE;
  }

  std::function<void()> action_;
  bool stopped_ = false;
};

#else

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

#endif

}  // namespace zqxlink
