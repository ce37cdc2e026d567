#pragma once
// What a reader service's process does: it runs the bridge of the folder as
// a child process (zqxlink.exe service bridge ...), starts it again with
// backoff whenever it ends without being asked to (a crash, a kill, a lost
// port), and stops it through an event on a service stop, so the bridge
// takes its own stop path and flushes everything. The child runs in a job
// that ends it when this process ends, however that happens: no bridge is
// left holding the COM port. Windows only.

#include <windows.h>

#include <functional>
#include <string>

#include "ServiceLog_win32.h"

namespace zqxlink {

// A handle of the system, closed when it goes out of scope.
class UniqueHandle {
 public:
  explicit UniqueHandle(HANDLE handle = nullptr) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~UniqueHandle() { Reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = other.handle_;
      other.handle_ = nullptr;
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void Reset() {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_;
};

class BridgeSupervisor {
 public:
  // How long a stopping bridge may take before it is ended; its own stop
  // ends it within 3 s.
  static constexpr DWORD kStopWaitMs = 3500;

  // program: this zqxlink.exe; folder: the reader's, without a trailing
  // separator; stopRequested: an inheritable manual-reset event that the
  // service's stop sets.
  BridgeSupervisor(std::wstring program, std::wstring folder, HANDLE stopRequested, ServiceLog& log);

  // Runs the bridge until stopRequested is set. firstLinked: the first
  // bridge linked its port and source (the service is then running). The
  // exit code: 0 after a stop; when the first bridge ends before it linked,
  // its exit code (a failed start, not retried here).
  int Run(const std::function<void()>& firstLinked);

 private:
  struct Child;
  bool Start(Child* child, int restarts);
  void Stop(Child* child);

  std::wstring bridge_;
  std::wstring folder_;
  HANDLE stopRequested_;
  ServiceLog& log_;
  UniqueHandle job_;
  UniqueHandle linked_;
};

}  // namespace zqxlink
