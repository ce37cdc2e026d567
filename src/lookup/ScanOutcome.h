#pragma once
// How one received line ended: what the device was answered, or that the
// line was only recorded. Given to whoever watches the scans (the window's
// status line) after the answer went out and before the line is recorded.

#include <ctime>
#include <functional>
#include <string>

namespace zqx {

struct ScanOutcome {
  enum class Result {
    Found,     // found reply sent
    NotFound,  // not-found reply sent
    Failed,    // the lookup failed: failure reply sent, run log line written
    Recorded,  // comparison off: the line was only recorded
  };
  std::string value;   // the received line, narrow text
  Result result = Result::Found;
  std::string reason;  // why the lookup failed (UTF-8), also when the copy answered; empty otherwise
  std::tm time{};      // local time the line was handled
  std::string answer;  // the reply's text (narrow), sent when there is a port; empty when only recorded
  long long answerMs = 0;  // from the line's arrival (its last byte read) to its reply sent (or recorded)
  // The lookup failed (reason says why) and the local copy answered instead:
  // result is Found or NotFound as the copy had it.
  bool fromCopy = false;
};

using ScanOutcomeHook = std::function<void(const ScanOutcome&)>;

}  // namespace zqx
