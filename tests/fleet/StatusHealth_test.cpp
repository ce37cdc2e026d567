// When the bridge counts as healthy, from what its status says.

#include <gtest/gtest.h>

#include "fleet/StatusHealth.h"

namespace zqx {
namespace {

// Takes a healthy snapshot, changes a few fields for each case and compares the level and the full
// reason that HealthOf gives. Down is for scans that cannot be answered or records already lost;
// Degraded is for when the local copy, the spool or memory still carries the work.
TEST(BridgeStatus, HealthIsDownOnlyWhileScansCannotBeAnsweredOrKept) {
  using Level = Health::Level;
  const struct {
    const char* name;
    // A plain function pointer is enough, because the lambdas capture nothing.
    void (*set)(StatusSnapshot&);
    Level level;
    std::string reason;
  } cases[] = {
      {"all well", [](StatusSnapshot&) {}, Level::Ok, "ok: the port is open and the data source answered"},
      {"port closed", [](StatusSnapshot& s) { s.portOpen = false; }, Level::Down, "the serial port is not open"},
      {"last lookup failed, no copy",
       [](StatusSnapshot& s) {
         s.lastLookupAnswered = false;
         // The carriage return and the line feed each become a space, which gives the two spaces
         // in the expected reason and keeps it on one line.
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
         // A spool fault alone is Degraded, as in the case before; one lost record makes it Down.
         s.recordsLost = 1;
       },
       Level::Down, "scan records cannot be kept: disk full"},
  };
  for (const auto& c : cases) {
    StatusSnapshot s;
    // Every case starts from a fresh snapshot with the port open, so only the port-closed case has
    // to turn it off and no case affects the next.
    s.portOpen = true;
    c.set(s);
    const Health health = HealthOf(s);
    EXPECT_EQ(health.level, c.level) << c.name;
    EXPECT_EQ(health.reason, c.reason) << c.name;
  }
}

}  // namespace
}  // namespace zqx
