#pragma once
// What the bridge is doing right now, for whoever reports on it (the health
// and metrics endpoint, the window's status line): the scans by result, the
// answer times, the port, the spool of central records, the local copy of
// the price table and the event broker. The main thread and the workers each
// write their own fields; readers take a consistent copy.

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace zqx {

// Upper bounds, in milliseconds, of the answer-time histogram's buckets; a
// last bucket takes every longer answer.
inline constexpr std::array<double, 10> kAnswerBucketsMs = {5, 10, 25, 50, 100, 250, 500, 1000, 2500, 5000};

struct StatusSnapshot {
  using Clock = std::chrono::system_clock;

  // Scans, by how they ended.
  std::uint64_t found = 0;
  std::uint64_t notFound = 0;
  std::uint64_t failed = 0;
  std::uint64_t recorded = 0;
  // Answer times: per bucket (not cumulative), their sum and count.
  std::array<std::uint64_t, kAnswerBucketsMs.size() + 1> answerBuckets{};
  double answerSumMs = 0;
  std::uint64_t answerCount = 0;

  // The device link.
  bool portOpen = false;
  std::uint64_t portReopens = 0;
  // Received lines not yet handled (handed over, waiting for the main thread).
  std::uint64_t linesWaiting = 0;
  // The data source: whether it answered the last lookup, and why not.
  bool lastLookupAnswered = true;
  std::string lastLookupError;  // UTF-8; empty when it answered
  // The source is away: a lookup failed or ran out of time, and lines are
  // answered without trying it until a worker reaches it again.
  bool sourceAway = false;
  std::string sourceAwayReason;  // UTF-8, one line

  // Central records: rows waiting in the spool and when the oldest was made.
  bool centralOn = false;
  bool centralUp = false;
  std::uint64_t spoolRows = 0;
  std::uint64_t spoolSetAside = 0;  // of spoolRows: refused by the server, tried again at the next start
  std::uint64_t spoolCapacity = 0;
  std::optional<Clock::time_point> oldestSpooled;
  std::uint64_t unspooled = 0;  // scans the spool could not keep (each named in the run log)
  // Records the spool could not keep, held in memory until the spool or the
  // server takes them; those beyond the bound are lost (each named in the run log).
  std::uint64_t heldInMemory = 0;
  std::uint64_t recordsLost = 0;
  // The spool cannot keep records now (a full disk, a broken file): why, UTF-8.
  std::string spoolFault;
  // Rows whose key the server holds with other contents: kept, logged, counted.
  std::uint64_t centralConflicts = 0;

  // The local copy of the price table.
  bool copyOn = false;
  std::optional<Clock::time_point> copyMade;
  bool copyUsable = false;  // the copy can answer a lookup now
  std::uint64_t answersFromCopy = 0;

  // Scan events.
  bool eventsOn = false;
  bool brokerUp = false;
  std::uint64_t eventsDropped = 0;
};

class BridgeStatus {
 public:
  // Changes the record under its lock: status.Update([](StatusSnapshot& s) { ++s.found; }).
  template <class Change>
  void Update(Change&& change) {
    std::lock_guard<std::mutex> lock(mutex_);
    change(state_);
  }

  StatusSnapshot Snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
  }

 private:
  mutable std::mutex mutex_;
  StatusSnapshot state_;
};

}  // namespace zqx
