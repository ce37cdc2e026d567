#pragma once
// TReadThread: while the device link is up, polls the port every 100 ms, cuts
// what arrives into lines, drops lines that are frames from the device
// (they begin with '~') and hands every other line to the main thread.

#include <atomic>
#include <string>
#include <thread>

namespace zqx {

struct LinkState;
class LineHandOver;

class TReadThread {
 public:
  // The reader reaches the port through link.Port at every pass.
  TReadThread(LinkState& link, LineHandOver& handOver);
  ~TReadThread();  // stops the thread if it still runs
  TReadThread(const TReadThread&) = delete;
  TReadThread& operator=(const TReadThread&) = delete;

  void Start();
  // Main thread: asks the thread to end, cancels a waiting hand-over and waits
  // until the thread has ended. Safe to call more than once.
  void Stop();

  static constexpr int kPollIntervalMs = 100;

 private:
  void Execute();  // the thread body

  LinkState& link_;
  LineHandOver& handOver_;
  std::atomic<bool> stopRequested_{false};
  std::thread thread_;
};

}  // namespace zqx
