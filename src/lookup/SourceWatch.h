#pragma once
// Whether the data source answers lookups now. Once a lookup fails or runs
// past its time limit the source is away: lines are answered without trying
// it (from the local copy, or with the failure answer), so that a silent
// network costs the time limit once per outage, not once per line. A worker
// thread of its own tries the source again through a connection of its own,
// after 1 s, then 2, 4 and 8 s, then every 10 s; its first success brings
// the source back. While the source is up, the same worker checks it when no
// lookup came for a while (a minute), so that the health a monitor reads is
// true while the counter is idle.
//
// A check opens a new physical connection and lists the compare table's
// columns: it answers when the table is there with the compare column. Stop ends any wait and any check at
// once; a driver that does not return is left to its source thread.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "lookup/data/Connection.h"
#include "platform/Messages.h"

namespace zqx {

class SourceWatch {
 public:
  using Clock = std::chrono::steady_clock;

  struct Plan {
    std::string connectionString;  // narrow, as the lookups use it
    std::string table;             // the compare table and field a check looks for
    std::string field;
    std::chrono::milliseconds firstRetry{1000};
    std::chrono::milliseconds longestRetry{10000};
    std::chrono::milliseconds idleCheck{60000};  // while up: a check after this long without a lookup
  };

  // Called without the watch's lock held, from the thread that noticed:
  // away (reason: UTF-8, as the driver said it) from the main thread when a
  // lookup failed or from the worker when an idle check failed; back and
  // checked from the worker. Each away is followed by one back (or the stop).
  struct Hooks {
    std::function<void(const std::string& reason)> away;
    std::function<void()> back;
    std::function<void()> checked;  // after every check, whatever it found
  };

  explicit SourceWatch(Hooks hooks);
  ~SourceWatch();  // stops the worker
  SourceWatch(const SourceWatch&) = delete;
  SourceWatch& operator=(const SourceWatch&) = delete;

  // Starts the worker for plan (stopping one that runs); the source is up,
  // or away for awayReason when it could not be opened at the start.
  void Start(Plan plan, const std::optional<Message>& awayReason = std::nullopt);
  void Stop();
  bool Running() const { return worker_.joinable(); }

  // Any thread.
  bool Away() const;
  std::string AwayReason() const;  // UTF-8, English (the run log's); empty while up
  Message AwayMessage() const;     // the same in both languages, for a box
  // Main thread: a lookup failed at the source (it goes away, once per
  // outage), or the source answered one (the idle check waits again).
  void LookupFailed(const Message& reason);
  void LookupFailed(const std::string& reason) { LookupFailed(Untranslated(reason)); }
  void LookupAnswered();

 private:
  void Work(Plan plan);
  // One check of the source; empty when it answered, else why not.
  Message Check(const Plan& plan);
  // Under the lock: the source goes away; true when it was up.
  bool GoAway(const Message& reason);

  Hooks hooks_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool away_ = false;
  Message reason_;
  std::chrono::milliseconds retry_{0};
  Clock::time_point nextCheck_;
  std::chrono::milliseconds firstRetry_{1000};
  std::chrono::milliseconds idleCheck_{60000};
  data::Connection probe_{Clock::duration::zero()};  // the worker's own; nothing kept between checks
  std::thread worker_;
};

}  // namespace zqx
