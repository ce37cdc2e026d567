/*
 * Passes each received line from the reader thread to a handler run as a posted task, and blocks
 * the reader until that task ends or the wait is cancelled. The line's state and the reader's wait
 * are guarded by one mutex in Shared, which queued tasks keep alive after the QueuedHandOver is
 * gone. MainTaskQueue is one place to post to: a locked queue that the main thread drains.
 */
#include "link/HandOvers.h"

namespace zqx {

// One line on its way to the main thread.
struct QueuedHandOver::Line {
  // A line leaves Pending once, to Running or to Abandoned, and only a Running line becomes Done.
  enum class State { Pending, Running, Done, Abandoned };
  std::string text;
  LineHandOver::Arrival arrived;
  State state = State::Pending;
  bool waitCancelled = false;  // the reader stopped waiting for a running line
};

struct QueuedHandOver::Shared {
  explicit Shared(ArrivedLineCallback h) : handler(std::move(h)) {}
  std::mutex mutex;
  std::condition_variable changed;
  ArrivedLineCallback handler;
  std::shared_ptr<Line> current;  // the line the reader waits for, if any
};

QueuedHandOver::QueuedHandOver(Post post, ArrivedLineCallback handler)
    : post_(std::move(post)), shared_(std::make_shared<Shared>(std::move(handler))) {}

QueuedHandOver::QueuedHandOver(Post post, LineCallback handler)
    : QueuedHandOver(std::move(post), [handler = std::move(handler)](const std::string& line, Arrival) {
        handler(line);
      }) {}

QueuedHandOver::~QueuedHandOver() { CancelWaits(); }

void QueuedHandOver::HandOver(const std::string& line, Arrival arrived) {
  auto item = std::make_shared<Line>();
  item->text = line;
  item->arrived = arrived;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    // Set before posting, so that CancelWaits can find the line even while it is being posted.
    shared_->current = item;
  }
  try {
    // Posted with the mutex released, because RunLine takes it. The task owns both pointers and
    // needs nothing from this object.
    post_([shared = shared_, item] { RunLine(shared, item); });
  } catch (...) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    // If the task was queued before the exception, it finds this state and does nothing.
    item->state = Line::State::Abandoned;
    shared_->current.reset();
    throw;
  }
  std::unique_lock<std::mutex> lock(shared_->mutex);
  // The state is tested before sleeping, so a task that finished before this point is not missed.
  shared_->changed.wait(lock, [&] {
    return item->state == Line::State::Done || item->state == Line::State::Abandoned ||
           item->waitCancelled;
  });
  if (shared_->current == item) shared_->current.reset();
}

void QueuedHandOver::CancelWaits() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  if (const auto& item = shared_->current) {
    // A running line keeps its state, since its handler cannot be stopped; only the reader's wait
    // ends.
    if (item->state == Line::State::Pending) item->state = Line::State::Abandoned;
    item->waitCancelled = true;
  }
  shared_->changed.notify_all();
}

void QueuedHandOver::RunLine(const std::shared_ptr<Shared>& shared, const std::shared_ptr<Line>& line) {
  {
    std::lock_guard<std::mutex> lock(shared->mutex);
    if (line->state != Line::State::Pending) return;  // abandoned by a stop
    line->state = Line::State::Running;
  }
  // Marks the line done however the handler ends, so the reader never waits
  // on a handler that threw.
  struct MarkDone {
    const std::shared_ptr<Shared>& shared;
    const std::shared_ptr<Line>& line;
    ~MarkDone() {
      std::lock_guard<std::mutex> lock(shared->mutex);
      line->state = Line::State::Done;
      shared->changed.notify_all();
    }
  } markDone{shared, line};
  // The mutex is free here, so the handler may itself call CancelWaits.
  shared->handler(line->text, line->arrived);
}

void MainTaskQueue::Post(Task task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  changed_.notify_all();
}

QueuedHandOver::Post MainTaskQueue::Poster() {
  return [this](QueuedHandOver::Task task) { Post(std::move(task)); };
}

void MainTaskQueue::Quit() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quitRequested_ = true;
  }
  changed_.notify_all();
}

std::size_t MainTaskQueue::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tasks_.size();
}

bool MainTaskQueue::RunOne(std::chrono::milliseconds wait) {
  Task task;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, wait, [&] { return !tasks_.empty(); })) return false;
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  // Run unlocked, so a task may post, quit or run a nested loop.
  task();
  return true;
}

std::size_t MainTaskQueue::RunPending() {
  // Counted once, so tasks posted meanwhile wait for the next call. If the first of three tasks
  // runs the other two in a nested call, RunOne finds nothing and this returns 1.
  std::size_t count = Size();
  std::size_t ran = 0;
  for (; ran < count; ++ran) {
    if (!RunOne(std::chrono::milliseconds(0))) break;
  }
  return ran;
}

void MainTaskQueue::RunUntilQuit() {
  for (;;) {
    Task task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return quitRequested_ || !tasks_.empty(); });
      // Quit goes before queued tasks, which stay queued. Clearing the flag lets an outer loop
      // carry on.
      if (quitRequested_) {
        quitRequested_ = false;
        return;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace zqx
