#pragma once
// Ways to hand a received line from the reader thread to its handler.
//  - DirectHandOver runs the handler on the reader thread (tools, tests).
//  - QueuedHandOver posts the line to the main thread and waits until it has
//    been handled; Stop cancels the wait so neither thread waits forever.
//  - MainTaskQueue is a small main-thread task queue to post to (headless
//    bridge, tests); the window posts to its own event loop instead.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "link/LineHandOver.h"

namespace zqx {

using LineCallback = std::function<void(const std::string& line)>;
// A handler that also learns when the line arrived (its last byte read).
using ArrivedLineCallback = std::function<void(const std::string& line, LineHandOver::Arrival arrived)>;

class DirectHandOver : public LineHandOver {
 public:
  explicit DirectHandOver(LineCallback handler) : handler_(std::move(handler)) {}
  void HandOver(const std::string& line, Arrival) override { handler_(line); }
  // The handler runs on the reader's own thread: nothing waits for another.
  void CancelWaits() override {}

 private:
  LineCallback handler_;
};

class QueuedHandOver : public LineHandOver {
 public:
  using Task = std::function<void()>;
  // Runs a task on the main thread later (e.g. queued to its event loop).
  using Post = std::function<void(Task)>;

  QueuedHandOver(Post post, ArrivedLineCallback handler);
  QueuedHandOver(Post post, LineCallback handler);
  // Abandons a line not yet started. The reader must have been stopped.
  ~QueuedHandOver() override;
  QueuedHandOver(const QueuedHandOver&) = delete;
  QueuedHandOver& operator=(const QueuedHandOver&) = delete;

  // Reader thread: posts the line and waits until its task has run, or until
  // CancelWaits. An exception from post reaches the caller.
  void HandOver(const std::string& line, Arrival arrived) override;
  // Any thread: a line whose task has not started is abandoned (its task
  // will do nothing); a waiting HandOver returns at once, also when the
  // handler is still running (it then finishes on the main thread).
  void CancelWaits() override;

 private:
  struct Shared;
  struct Line;
  static void RunLine(const std::shared_ptr<Shared>& shared, const std::shared_ptr<Line>& line);

  Post post_;
  std::shared_ptr<Shared> shared_;  // also held by tasks still queued
};

class MainTaskQueue {
 public:
  using Task = std::function<void()>;

  // Any thread.
  void Post(Task task);
  // A post function for QueuedHandOver that queues here. The queue must
  // outlive every user of the function.
  QueuedHandOver::Post Poster();
  // Any thread: ends the innermost RunUntilQuit (or the next one to start).
  void Quit();
  std::size_t Size() const;

  // Main thread. A task's exception reaches the caller; the task has then
  // left the queue and the others stay queued.
  // Runs one task, waiting up to `wait` for one; false when none came.
  bool RunOne(std::chrono::milliseconds wait);
  // Runs the tasks queued at the call; returns how many ran.
  std::size_t RunPending();
  // Runs tasks as they come until Quit. May be nested inside a task.
  void RunUntilQuit();

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Task> tasks_;
  bool quitRequested_ = false;
};

}  // namespace zqx
