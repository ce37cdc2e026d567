/*
 * Turns scan outcomes into numbered records and hands them to the watchers. Scanned does the
 * numbering and passes one shared record to the watchers in the order they were added.
 */
#include "app/RecordWatchers.h"

#include <cstdio>
#include <cstdlib>

#include "platform/CodePage.h"
#include "platform/Timestamp.h"

namespace zqx {

const char* ScanResultName(ScanOutcome::Result result) {
  switch (result) {
    case ScanOutcome::Result::Found:
      return "found";
    case ScanOutcome::Result::NotFound:
      return "notfound";
    case ScanOutcome::Result::Failed:
      return "failed";
    case ScanOutcome::Result::Recorded:
      return "recorded";
  }
  // Reached only by a value outside the enumeration.
  return "";
}

std::string RecordTime(const std::tm& t, int offsetMinutes) {
  char text[96];
  // The sign is written apart from the digits, so hours and minutes are taken from the absolute
  // value: -210 gives "-03:30".
  const int offset = std::abs(offsetMinutes);
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, offsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
  return text;
}

ScanRecord ScanRecordOf(const ScanOutcome& outcome, const std::string& station, std::int64_t sequence) {
  return {station,
          sequence,
          RecordTime(outcome.time, UtcOffsetMinutes(outcome.time)),
          codepage::NarrowToUtf8(outcome.value),
          ScanResultName(outcome.result),
          codepage::NarrowToUtf8(outcome.answer),
          outcome.answerMs};
}

void RecordWatchers::Scanned(const ScanOutcome& outcome) {
  // Leaving before the increment keeps the numbers free of gaps for scans nobody watched.
  if (watchers_.empty()) return;
  const ScanRecord record = ScanRecordOf(outcome, station_, ++lastSequence_);
  for (const RecordWatcher& watcher : watchers_) watcher(record);
}

}  // namespace zqx
