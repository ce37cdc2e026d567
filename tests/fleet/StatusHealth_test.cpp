// What each scan does to the bridge's status, and when the bridge counts as
// healthy.

#include <gtest/gtest.h>

#include "fleet/ScanCounts.h"
#include "fleet/StatusHealth.h"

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

TEST(BridgeStatus, HealthIsDownOnlyWhileScansCannotBeAnsweredOrKept) {
  using Level = Health::Level;
  const struct {
    const char* name;
    void (*set)(StatusSnapshot&);
    Level level;
    std::string reason;
  } cases[] = {
      {"all well", [](StatusSnapshot&) {}, Level::Ok, "ok: the port is open and the data source answered"},
      {"port closed", [](StatusSnapshot& s) { s.portOpen = false; }, Level::Down, "the serial port is not open"},
      {"last lookup failed, no copy",
       [](StatusSnapshot& s) {
         s.lastLookupAnswered = false;
         s.lastLookupError = "timeout\r\nexpired";
       },
       Level::Down, "the data source failed the last lookup: timeout  expired"},
      {"source away, no copy",
       [](StatusSnapshot& s) {
         s.sourceAway = true;
         s.sourceAwayReason = "timeout";
       },
       Level::Down, "the data source is away and no usable local copy answers: timeout"},
      {"source away, the copy answers",
       [](StatusSnapshot& s) {
         s.sourceAway = true;
         s.sourceAwayReason = "timeout";
         s.copyUsable = true;
       },
       Level::Degraded, "degraded: answers come from the local copy: timeout"},
      {"records wait for the server",
       [](StatusSnapshot& s) {
         s.centralOn = true;
         s.spoolRows = 3;
       },
       Level::Degraded, "degraded: 3 records wait in the spool for the central server"},
      {"spool broken, records held",
       [](StatusSnapshot& s) {
         s.spoolFault = "disk full";
         s.heldInMemory = 2;
       },
       Level::Degraded, "degraded: the spool cannot keep records (2 held in memory): disk full"},
      {"spool broken, records lost",
       [](StatusSnapshot& s) {
         s.spoolFault = "disk full";
         s.recordsLost = 1;
       },
       Level::Down, "scan records cannot be kept: disk full"},
  };
  for (const auto& c : cases) {
    StatusSnapshot s;
    s.portOpen = true;
    c.set(s);
    const Health health = HealthOf(s);
    EXPECT_EQ(health.level, c.level) << c.name;
    EXPECT_EQ(health.reason, c.reason) << c.name;
  }
}

}  // namespace
}  // namespace zqx
