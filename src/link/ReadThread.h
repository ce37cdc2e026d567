#pragma once
// ReadThread: while the device link is up, waits on the port for bytes,
// cuts what arrives into lines, drops lines that are frames from the device
// (they begin with '~') and hands every other line to the main thread, one
// at a time. A line cut by the end of a read waits for the rest in the next
// read; once the device has been quiet for kQuietInterval, the unfinished
// line is handed on as it is.
// Reading and handing on are two threads: while the main thread handles a
// line, the reader goes on reading, so that every line is stamped with the
// moment its last byte was read, and lines wait in order (at most
// kMostWaiting of them; then the reader waits too) for their hand-over.
// When the device goes away (the port hangs up) the reader closes the port,
// reports it, and opens it again by its name about once a second until the
// device is back (a device server on the network: backing off up to ten
// seconds, ComPort::ReopenWait). A stop ends any wait at once.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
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
class ComPort;

class ReadThread {
 public:
  // The reader reaches the port through link.Port at every pass.
  ReadThread(LinkState& link, LineHandOver& handOver);
  ~ReadThread();  // stops the thread if it still runs
  ReadThread(const ReadThread&) = delete;
  ReadThread& operator=(const ReadThread&) = delete;

  // Optional, before Start: called on the hand-on thread with every line
  // that is dropped as a frame from the device (tools show them).
  void SetDroppedLineHook(std::function<void(const std::string&)> hook);

  // Optional, before Start: called on the hand-on thread when the port is
  // lost and when it has been opened again, after the lines read before.
  void SetPortEventHook(PortEventHook hook);

  // Optional, before Start: called with the number of lines read and not yet
  // handled (the one being handled included) whenever it changes, on either
  // of the reader's threads or, with 0, on the one that stops it.
  void SetWaitingHook(std::function<void(std::size_t waiting)> hook);

  void Start();
  // Start, for a port that is not open yet (a device server that has not
  // answered): the reader reports it lost and opens it as it does a lost one.
  void StartWithPortLost();
  // Main thread: asks both threads to end, cancels a waiting hand-over and
  // waits until they have ended; lines not handed on are dropped. Safe to
  // call more than once. Called from one of the reader's own threads (a
  // handler run there), it only asks.
  void Stop();

  // How long the device must stay quiet before an unfinished line is handed on.
  static constexpr std::chrono::milliseconds kQuietInterval{100};
  // Lines read ahead of their hand-over at most.
  static constexpr std::size_t kMostWaiting = 256;

 private:
  using Clock = std::chrono::steady_clock;

  // What waits for the hand-on thread, in the order it happened.
  struct Waiting {
    enum class Kind { Line, Dropped, Event } kind;
    std::string text;
    Clock::time_point arrived;  // when the line's last byte was read
    PortEvent event = PortEvent::Lost;
  };

  void Execute();             // the reading thread's body
  void Pass(ComPort& port);  // one wait for bytes; their lines join the waiting ones
  void Queue(const std::vector<std::string>& lines);
  void PortLost(ComPort& port);
  void TryReopen(ComPort& port);
  void Report(PortEvent event);
  // Adds to the waiting ones, waiting for room; false once a stop is asked.
  bool Push(Waiting waiting);
  void HandOnAll();  // the hand-on thread's body
  void Deliver(const Waiting& waiting);
  // Under mutex_: the count given to the waiting hook.
  void TellWaiting();
  bool OnOwnThread() const;
  // Sleeps until a stop is asked, or for `wait` at most when one is given.
  void SleepUnlessStopped(const Clock::duration* wait);
  bool StopRequested() const { return stopRequested_.load(); }

  LinkState& link_;
  LineHandOver& handOver_;
  std::function<void(const std::string&)> droppedLineHook_;
  PortEventHook portEventHook_;
  std::function<void(std::size_t)> waitingHook_;
  // Reader thread only.
  LineCutter cutter_;
  bool portLost_ = false;
  int failedReopens_ = 0;  // since the port was lost; the port says how long to wait
  Clock::time_point lastBytesAt_;  // when the last bytes came
  std::atomic<bool> stopRequested_{false};
  std::mutex mutex_;                 // guards what follows; pairs with wake_
  std::condition_variable wake_;     // ends a sleep early on Stop; tells of lines, room, and ended bodies
  std::deque<Waiting> waiting_;
  bool handing_ = false;             // the hand-on thread hands one on now
  bool readerEnded_ = false;
  bool handOnEnded_ = false;
  std::thread thread_;
  std::thread handOnThread_;
};

}  // namespace zqx
