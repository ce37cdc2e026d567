#pragma once
// TReadThread: while the device link is up, waits on the port for bytes,
// cuts what arrives into lines, drops lines that are frames from the device
// (they begin with '~') and hands every other line to the main thread, one
// at a time. A line cut by the end of a read waits for the rest in the next
// read; once the device has been quiet for kQuietInterval, the unfinished
// line is handed on as it is.
// When the device goes away (the port hangs up) the reader closes the port,
// reports it, and opens it again by its name about once a second until the
// device is back. A stop ends any wait at once.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/LineCutter.h"
#include "link/PortEvents.h"

namespace zqx {

struct LinkState;
class LineHandOver;
class TComPort;

class TReadThread {
 public:
  // The reader reaches the port through link.Port at every pass.
  TReadThread(LinkState& link, LineHandOver& handOver);
  ~TReadThread();  // stops the thread if it still runs
  TReadThread(const TReadThread&) = delete;
  TReadThread& operator=(const TReadThread&) = delete;

  // Optional, before Start: called on the reader thread with every line that
  // is dropped as a frame from the device (tools show them).
  void SetDroppedLineHook(std::function<void(const std::string&)> hook);

  // Optional, before Start: called on the reader thread when the port is
  // lost and when it has been opened again.
  void SetPortEventHook(PortEventHook hook);

  void Start();
  // Main thread: asks the thread to end, cancels a waiting hand-over and waits
  // until the thread has ended. Safe to call more than once. Called from the
  // reader thread itself (a handler run there), it only asks.
  void Stop();

  // How long the device must stay quiet before an unfinished line is handed on.
  static constexpr std::chrono::milliseconds kQuietInterval{100};
  // The wait between two attempts to open a lost port again.
  static constexpr std::chrono::milliseconds kReopenInterval{1000};

 private:
  using Clock = std::chrono::steady_clock;

  void Execute();             // the thread body
  void Pass(TComPort& port);  // one wait for bytes and the hand-over of their lines
  void HandOn(const std::vector<std::string>& lines);
  void PortLost(TComPort& port);
  void TryReopen(TComPort& port);
  void Report(PortEvent event);
  // Sleeps until a stop is asked, or for `wait` at most when one is given.
  void SleepUnlessStopped(const Clock::duration* wait);
  bool StopRequested() const { return stopRequested_.load(); }

  LinkState& link_;
  LineHandOver& handOver_;
  std::function<void(const std::string&)> droppedLineHook_;
  PortEventHook portEventHook_;
  // Reader thread only.
  LineCutter cutter_;
  bool portLost_ = false;
  Clock::time_point lastBytesAt_;  // when the last bytes came
  std::atomic<bool> stopRequested_{false};
  std::mutex mutex_;                 // guards ended_; pairs with wake_
  std::condition_variable wake_;     // ends a sleep early on Stop; tells Stop the body ended
  bool ended_ = false;
  std::thread thread_;
};

}  // namespace zqx
