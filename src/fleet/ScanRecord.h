#pragma once
// One scan as the central table and the event feed keep it: which station
// handled it, its number there and the spool that gave the number, when,
// what was scanned, how it ended and what the reader was answered. Texts are
// UTF-8.

#include <cstdint>
#include <string>

namespace zqx {

struct ScanRecord {
  std::string station;        // the bridge's name ([central] station, else the host and the folder)
  std::int64_t sequence = 0;  // per station and spool, from 1, never reused
  std::string time;           // local time with its zone, "2026-12-16T09:30:05.123+08:00"
  std::string value;          // the scanned line
  std::string result;         // "found", "notfound", "failed" or "recorded"
  std::string answer;         // the reply's text; empty when only recorded
  std::int64_t answerMs = 0;  // from the line's hand-over to its reply
  // The spool file's own id, made with the file: a spool made anew (deleted,
  // another folder) numbers from 1 again, and its rows are told apart by it.
  std::string spool;
};

}  // namespace zqx
