#pragma once
// One open data source, driven from a thread of its own so that its caller
// never waits longer than a time limit, whatever the driver does: a server
// whose network path went silent blocks that thread, not the program.
//
// A call that runs past its limit (or is interrupted) leaves the source to
// its thread: the thread ends and closes the source whenever the driver
// returns, and this object is broken from then on (never used again).
//
// A source that is kept between lookups closes itself on its thread once it
// has stayed unused for its idle time, so that no server session outlives
// that time even when no further lookup comes.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "lookup/data/DataBackend.h"

namespace zqx::data {

class SourceThread {
 public:
  using Opener = std::function<std::unique_ptr<DataBackend>()>;
  using Clock = std::chrono::steady_clock;

  // Opens the source on a new thread and waits at most `limit` for it.
  // Throws the opener's zqx::Error, a time-out error, or zqx::Abort when
  // *interrupted becomes true meanwhile.
  SourceThread(Opener open, std::chrono::seconds limit, const std::atomic<bool>& interrupted);
  ~SourceThread();
  SourceThread(const SourceThread&) = delete;
  SourceThread& operator=(const SourceThread&) = delete;

  // Runs work(backend) on the source's thread and returns its result, waiting
  // at most `limit` (throws as the constructor does). With progress, a work
  // that counts what it has done there (a long reading, row by row) runs as
  // long as the count keeps moving: the limit is then the longest wait
  // without progress.
  template <typename Result>
  Result Call(std::function<Result(DataBackend&)> work, std::chrono::seconds limit,
              std::shared_ptr<const std::atomic<std::uint64_t>> progress = nullptr) {
    auto outcome = std::make_shared<std::optional<Result>>();
    Run([outcome, work = std::move(work)](DataBackend& backend) { *outcome = work(backend); }, limit,
        std::move(progress));
    return std::move(**outcome);
  }

  // False once a call ran past its limit or was interrupted.
  bool Broken() const { return broken_; }

  // Whether the source was healthy and fit to be kept (DataBackend::Healthy
  // and MayBeKept) right after the open or the last call, asked on its
  // thread then, so that closing after a lookup costs no further call.
  bool KeepableAfterLastCall() const;

  // The source is kept unused: its thread closes it once `idle` has passed
  // without Reclaim().
  void KeepFor(Clock::duration idle);
  // Ends the keeping; false when the thread closed the source meanwhile.
  bool Reclaim();

 private:
  struct Shared;
  void Run(std::function<void(DataBackend&)> work, std::chrono::seconds limit,
           std::shared_ptr<const std::atomic<std::uint64_t>> progress = nullptr);
  static void Serve(std::shared_ptr<Shared> shared, Opener open);

  std::shared_ptr<Shared> shared_;
  const std::atomic<bool>& interrupted_;
  bool broken_ = false;
};

// The message of a call that ran past its limit.
Message TimedOutMessage(std::chrono::seconds limit);

}  // namespace zqx::data
