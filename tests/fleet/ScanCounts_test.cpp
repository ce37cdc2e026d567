// What each scan does to the bridge's status: counted by its result, its
// answer time in the histogram, and whether the data source answered.

#include <gtest/gtest.h>

#include <string>

#include "fleet/ScanCounts.h"

namespace zqx {
namespace {

using Result = ScanOutcome::Result;

ScanOutcome Scan(Result result, long long ms, const std::string& reason = "") {
  ScanOutcome outcome;
  outcome.value = "A1";
  outcome.result = result;
  outcome.reason = reason;
  outcome.answerMs = ms;
  return outcome;
}

TEST(BridgeStatus, ScansAreCountedByResultWithTheirAnswerTimes) {
  StatusSnapshot s;
  for (const ScanOutcome& scan : {Scan(Result::Found, 3), Scan(Result::Found, 5), Scan(Result::NotFound, 6),
                                  Scan(Result::Failed, 7000, "no such table: goods"), Scan(Result::Recorded, 1)}) {
    CountScan(s, scan);
  }
  EXPECT_EQ(s.found, 2u);
  EXPECT_EQ(s.notFound, 1u);
  EXPECT_EQ(s.failed, 1u);
  EXPECT_EQ(s.recorded, 1u);
  // Buckets hold their upper bound; a recorded line had no answer.
  EXPECT_EQ(s.answerCount, 4u);
  EXPECT_DOUBLE_EQ(s.answerSumMs, 7014);
  EXPECT_EQ(s.answerBuckets[0], 2u) << "3 and 5 ms: up to 5";
  EXPECT_EQ(s.answerBuckets[1], 1u) << "6 ms: up to 10";
  EXPECT_EQ(s.answerBuckets[kAnswerBucketsMs.size()], 1u) << "7 s: past the last bound";
  EXPECT_FALSE(s.lastLookupAnswered) << "the recorded line asked nothing";
  EXPECT_EQ(s.lastLookupError, "no such table: goods");
  CountScan(s, Scan(Result::NotFound, 1));
  EXPECT_TRUE(s.lastLookupAnswered);
  EXPECT_EQ(s.lastLookupError, "");
  ScanOutcome fromCopy = Scan(Result::Found, 2, "server closed the connection");
  fromCopy.fromCopy = true;
  CountScan(s, fromCopy);
  EXPECT_EQ(s.found, 3u) << "an answer from the copy is counted as what it answered";
  EXPECT_FALSE(s.lastLookupAnswered) << "but the data source did not answer it";
  EXPECT_EQ(s.lastLookupError, "server closed the connection");
}

}  // namespace
}  // namespace zqx
