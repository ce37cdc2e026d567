#pragma once
// Scan records and those who watch them: each scan's outcome becomes a
// numbered ScanRecord, handed to every watcher on the main thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/ScanRecord.h"
#include "lookup/ScanOutcome.h"

namespace zqx {

// The record of a scan: texts turned to UTF-8, the time with its zone.
ScanRecord ScanRecordOf(const ScanOutcome& outcome, const std::string& station, std::int64_t sequence);

// "found", "notfound", "failed" or "recorded".
const char* ScanResultName(ScanOutcome::Result result);

// "2026-12-16T09:30:05+08:00" for a local time whose zone is offsetMinutes from UTC.
std::string RecordTime(const std::tm& local, int offsetMinutes);

using RecordWatcher = std::function<void(const ScanRecord&)>;

class RecordWatchers {
 public:
  explicit RecordWatchers(std::string station) : station_(std::move(station)) {}

  void Add(RecordWatcher watcher) { watchers_.push_back(std::move(watcher)); }
  bool Empty() const { return watchers_.empty(); }
  const std::string& station() const { return station_; }
  void SetStation(std::string station) { station_ = std::move(station); }

  // Numbers the scan (from 1 in each run) and hands its record to every
  // watcher; nothing is numbered while there is none.
  void Scanned(const ScanOutcome& outcome);

 private:
  std::string station_;
  std::int64_t lastSequence_ = 0;
  std::vector<RecordWatcher> watchers_;
};

}  // namespace zqx
