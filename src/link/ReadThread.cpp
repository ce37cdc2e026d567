#include "link/ReadThread.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "link/ComPort.h"
#include "link/LineHandOver.h"
#include "link/LinkState.h"

namespace zqx {
namespace {

// How often Stop repeats its cancel while the reader winds down: a hand-over
// the reader began just as the stop was asked is cancelled by the next round.
constexpr std::chrono::milliseconds kCancelRound(20);

}  // namespace

ReadThread::ReadThread(LinkState& link, LineHandOver& handOver)
    : link_(link), handOver_(handOver) {}

ReadThread::~ReadThread() { Stop(); }

void ReadThread::SetDroppedLineHook(std::function<void(const std::string&)> hook) {
  droppedLineHook_ = std::move(hook);
}

void ReadThread::SetPortEventHook(PortEventHook hook) { portEventHook_ = std::move(hook); }

void ReadThread::SetWaitingHook(std::function<void(std::size_t)> hook) { waitingHook_ = std::move(hook); }

void ReadThread::Start() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] { Execute(); });
  handOnThread_ = std::thread([this] { HandOnAll(); });
}

void ReadThread::StartWithPortLost() {
  if (thread_.joinable()) return;
  portLost_ = true;
  Report(PortEvent::Lost);
  Start();
}

bool ReadThread::OnOwnThread() const {
  const std::thread::id self = std::this_thread::get_id();
  return thread_.get_id() == self || handOnThread_.get_id() == self;
}

void ReadThread::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopRequested_ = true;
  }
  wake_.notify_all();
  // The port outlives the reader (see LinkState), so it can be woken here.
  if (ComPort* port = link_.Port.get()) port->Wake();
  if (!thread_.joinable() || OnOwnThread()) return;
  // The hand-on thread may be waiting for a hand-over that the main thread
  // (this one) cannot run now; cancel it, and again until both bodies ended.
  std::unique_lock<std::mutex> lock(mutex_);
  const auto ended = [this] { return readerEnded_ && handOnEnded_; };
  while (!ended()) {
    lock.unlock();
    handOver_.CancelWaits();
    lock.lock();
    wake_.wait_for(lock, kCancelRound, ended);
  }
  // Lines not handed on by now are abandoned with the link.
  const bool hadWaiting = !waiting_.empty();
  waiting_.clear();
  if (hadWaiting) TellWaiting();
  lock.unlock();
  thread_.join();
  handOnThread_.join();
}

void ReadThread::TellWaiting() {
  if (waitingHook_) waitingHook_(waiting_.size() + (handing_ ? 1 : 0));
}

bool ReadThread::Push(Waiting waiting) {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait(lock, [this] { return StopRequested() || waiting_.size() < kMostWaiting; });
  if (StopRequested()) return false;
  waiting_.push_back(std::move(waiting));
  TellWaiting();
  wake_.notify_all();
  return true;
}

void ReadThread::HandOnAll() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return StopRequested() || !waiting_.empty(); });
    if (StopRequested()) break;
    Waiting next = std::move(waiting_.front());
    waiting_.pop_front();
    handing_ = true;
    wake_.notify_all();  // room for the reader
    lock.unlock();
    Deliver(next);
    lock.lock();
    handing_ = false;
    TellWaiting();
  }
  handOnEnded_ = true;
  wake_.notify_all();
}

void ReadThread::Deliver(const Waiting& waiting) {
  try {
    switch (waiting.kind) {
      case Waiting::Kind::Line:
        handOver_.HandOver(waiting.text, waiting.arrived);
        break;
      case Waiting::Kind::Dropped:
        if (droppedLineHook_) droppedLineHook_(waiting.text);
        break;
      case Waiting::Kind::Event:
        if (portEventHook_) portEventHook_(waiting.event);
        break;
    }
  } catch (...) {
    // A failed post, an error of a handler run on this thread, or a report
    // that cannot be posted must not end the reader: it goes on with the
    // next line. (A handler run on the main thread reports its errors there.)
  }
}

void ReadThread::Execute() {
  while (!StopRequested()) {
    ComPort* port = link_.Port.get();
    if (port == nullptr) {
      SleepUnlessStopped(nullptr);  // nothing to read
    } else if (portLost_) {
      const Clock::duration wait = port->ReopenWait(failedReopens_);
      SleepUnlessStopped(&wait);
      if (!StopRequested()) TryReopen(*port);
    } else {
      Pass(*port);
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    readerEnded_ = true;
  }
  wake_.notify_all();
}

void ReadThread::SleepUnlessStopped(const Clock::duration* wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto stopped = [this] { return StopRequested(); };
  if (wait != nullptr) {
    wake_.wait_for(lock, *wait, stopped);
  } else {
    wake_.wait(lock, stopped);
  }
}

void ReadThread::Pass(ComPort& port) {
  // With an unfinished line held, the wait ends when the device has been
  // quiet for the quiet interval; otherwise only bytes or a stop end it.
  std::chrono::milliseconds wait = ComPort::kNoTimeLimit;
  if (cutter_.KeptSize() > 0) {
    wait = std::max(std::chrono::milliseconds::zero(),
                    std::chrono::ceil<std::chrono::milliseconds>(lastBytesAt_ + kQuietInterval - Clock::now()));
  }
  const std::string bytes = port.ReadWhenReady(wait);
  if (bytes.empty() && port.HungUp()) {
    PortLost(port);
    return;
  }
  std::vector<std::string> lines;
  if (!bytes.empty()) {
    lastBytesAt_ = Clock::now();
    lines = cutter_.Cut(bytes);
  } else if (cutter_.KeptSize() > 0 && Clock::now() - lastBytesAt_ >= kQuietInterval) {
    // The device went quiet: a line it left unfinished is handed on as it is.
    if (auto rest = cutter_.Flush()) lines.push_back(std::move(*rest));
  }
  Queue(lines);
}

void ReadThread::Queue(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    // Two breaks in a row give an empty line; it carries no value and is not
    // handed over.
    if (line.empty()) continue;
    const auto kind = line.front() == '~' ? Waiting::Kind::Dropped : Waiting::Kind::Line;
    if (!Push({kind, line, lastBytesAt_})) return;
  }
}

void ReadThread::PortLost(ComPort& port) {
  port.Close();
  portLost_ = true;
  cutter_ = LineCutter();  // a line cut off by the loss is no scan
  Report(PortEvent::Lost);
}

void ReadThread::TryReopen(ComPort& port) {
  // By its name: a link under /dev/serial/by-id finds the adapter again
  // whatever device number it has now.
  if (!port.Open()) {
    ++failedReopens_;
    return;
  }
  failedReopens_ = 0;
  portLost_ = false;
  Report(PortEvent::Reopened);
}

void ReadThread::Report(PortEvent event) {
  // In line with the lines: those read before a loss are handed on first.
  if (portEventHook_) Push({Waiting::Kind::Event, {}, Clock::now(), event});
}

}  // namespace zqx

