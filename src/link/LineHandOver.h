#pragma once
// How a received line crosses from the reader thread to the main thread.
// The main side implements it: the window posts to its event loop, the
// headless bridge posts to its task queue, tools may handle the line directly.

#include <chrono>
#include <string>

namespace zqx {

class LineHandOver {
 public:
  virtual ~LineHandOver() = default;

  using Arrival = std::chrono::steady_clock::time_point;

  // Reader thread: hands the line over and waits until the main thread has
  // handled it. Returns early once CancelWaits has been called; the line is
  // then either handled completely or not at all, never started later.
  // arrived: when its last byte was read.
  virtual void HandOver(const std::string& line, Arrival arrived) = 0;

  // Main thread (from ReadThread::Stop, before it waits for the reader):
  // makes a waiting HandOver return and abandons a line not yet started.
  virtual void CancelWaits() = 0;
};

}  // namespace zqx
