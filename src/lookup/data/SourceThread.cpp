#include "lookup/data/SourceThread.h"

#include <utility>

#include "platform/DetachedThread.h"
#include "platform/Error.h"

namespace zqx::data {
namespace {

// How often a waiting caller looks at the interrupt flag.
constexpr auto kInterruptPoll = std::chrono::milliseconds(100);

// How long closing waits for a healthy source's thread to close it, so that
// the program does not end while a driver still disconnects.
constexpr auto kCloseWait = std::chrono::seconds(2);

// Asked after every call: a backend's own checks never throw.
bool Keepable(DataBackend& backend) { return backend.Healthy() && backend.MayBeKept(); }

}  // namespace

struct SourceThread::Shared {
  std::mutex mutex;
  std::condition_variable toWorker;
  std::condition_variable toCaller;
  std::function<void(DataBackend&)> task;
  unsigned long posted = 1;  // the open counts as the first call
  unsigned long finished = 0;
  std::exception_ptr error;  // of the last finished call
  bool keepable = false;     // the source's state after it
  bool quit = false;         // the owner is gone or gave up waiting
  bool ended = false;        // the thread takes no more calls
  bool closed = false;       // the source is closed and the thread ends
  std::optional<Clock::time_point> idleUntil;
};

Message TimedOutMessage(std::chrono::seconds limit) {
  return Compose(MessageId::DataSourceTimedOut, {std::to_string(limit.count())});
}

SourceThread::SourceThread(Opener open, std::chrono::seconds limit, const std::atomic<bool>& interrupted)
    : shared_(std::make_shared<Shared>()), interrupted_(interrupted) {
  StartDetachedThread([shared = shared_, open = std::move(open)]() mutable { Serve(std::move(shared), std::move(open)); });
  Run({}, limit);
}

SourceThread::~SourceThread() {
  std::unique_lock lock(shared_->mutex);
  shared_->quit = true;
  shared_->toWorker.notify_one();
  if (!broken_) shared_->toCaller.wait_for(lock, kCloseWait, [&] { return shared_->closed; });
}

void SourceThread::Serve(std::shared_ptr<Shared> shared, Opener open) {
  std::unique_ptr<DataBackend> backend;
  std::exception_ptr error;
  try {
    backend = open();
  } catch (...) {
    error = std::current_exception();
  }
  const bool keepable = backend && Keepable(*backend);
  std::unique_lock lock(shared->mutex);
  // The error is handed over, not shared: the caller alone releases it.
  shared->error = std::exchange(error, nullptr);
  shared->keepable = keepable;
  shared->finished = 1;
  shared->toCaller.notify_all();
  while (backend) {
    if (shared->task) {
      auto task = std::move(shared->task);
      shared->task = nullptr;
      lock.unlock();
      try {
        task(*backend);
      } catch (...) {
        error = std::current_exception();
      }
      const bool keepable = Keepable(*backend);
      lock.lock();
      shared->error = std::exchange(error, nullptr);
      shared->keepable = keepable;
      ++shared->finished;
      shared->toCaller.notify_all();
    } else if (shared->quit) {
      break;
    } else if (shared->idleUntil) {
      if (Clock::now() >= *shared->idleUntil) break;
      shared->toWorker.wait_until(lock, *shared->idleUntil);
    } else {
      shared->toWorker.wait(lock);
    }
  }
  shared->ended = true;
  lock.unlock();
  backend.reset();  // disconnects on this thread, never on the caller's
  lock.lock();
  shared->closed = true;
  shared->toCaller.notify_all();
}

void SourceThread::Run(std::function<void(DataBackend&)> work, std::chrono::seconds limit,
                       std::shared_ptr<const std::atomic<std::uint64_t>> progress) {
  std::unique_lock lock(shared_->mutex);
  if (work) {
    // (The open itself may have failed and ended the thread already: its error follows below.)
    if (broken_ || shared_->ended) throw Error("The data source is closed");
    shared_->task = std::move(work);
    shared_->idleUntil.reset();
    ++shared_->posted;
    shared_->toWorker.notify_one();
  }
  const unsigned long call = shared_->posted;
  auto deadline = Clock::now() + limit;
  std::uint64_t progressSeen = progress ? progress->load() : 0;
  while (shared_->finished < call) {
    if (progress && progress->load() != progressSeen) {
      progressSeen = progress->load();
      deadline = Clock::now() + limit;
    }
    const bool interrupted = interrupted_.load();
    if (interrupted || Clock::now() >= deadline) {
      // The call stays with the thread, which closes the source when it returns.
      shared_->quit = true;
      broken_ = true;
      if (interrupted) throw Abort();
      throw Error(TimedOutMessage(limit));
    }
    shared_->toCaller.wait_until(lock, std::min(deadline, Clock::now() + kInterruptPoll));
  }
  if (std::exception_ptr error = std::exchange(shared_->error, nullptr)) {
    lock.unlock();
    std::rethrow_exception(error);
  }
}

bool SourceThread::KeepableAfterLastCall() const {
  std::lock_guard lock(shared_->mutex);
  return !broken_ && shared_->keepable;
}

void SourceThread::KeepFor(Clock::duration idle) {
  std::lock_guard lock(shared_->mutex);
  shared_->idleUntil = Clock::now() + idle;
  shared_->toWorker.notify_one();
}

bool SourceThread::Reclaim() {
  std::lock_guard lock(shared_->mutex);
  if (shared_->ended) return false;
  shared_->idleUntil.reset();
  return true;
}

}  // namespace zqx::data
