#include "fleet/ScanCounts.h"

#include <algorithm>

namespace zqx {

void CountScan(StatusSnapshot& s, const ScanOutcome& outcome) {
  switch (outcome.result) {
    case ScanOutcome::Result::Found:
      ++s.found;
      break;
    case ScanOutcome::Result::NotFound:
      ++s.notFound;
      break;
    case ScanOutcome::Result::Failed:
      ++s.failed;
      break;
    case ScanOutcome::Result::Recorded:
      // Only recorded: no lookup and no answer.
      ++s.recorded;
      return;
  }
  // An answer from the local copy means the data source did not answer.
  s.lastLookupAnswered = outcome.result != ScanOutcome::Result::Failed && !outcome.fromCopy;
  s.lastLookupError = s.lastLookupAnswered ? std::string() : outcome.reason;
  const double ms = static_cast<double>(std::max(0LL, outcome.answerMs));
  const auto bucket = std::lower_bound(kAnswerBucketsMs.begin(), kAnswerBucketsMs.end(), ms);
  ++s.answerBuckets[static_cast<std::size_t>(bucket - kAnswerBucketsMs.begin())];
  s.answerSumMs += ms;
  ++s.answerCount;
}

}  // namespace zqx
