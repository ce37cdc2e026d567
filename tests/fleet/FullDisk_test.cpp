// Scan records when the disk under the spool is full: a small tmpfs of its
// own holds the spool, a filler file fills it up in the middle of a run and
// is removed again. The central table is a SQLite database on the test's
// ordinary folder, reached through the SQLite ODBC driver.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fleet/CentralRecords.h"
#include "fleet/ScanSpool.h"
#include "fleet/StatusEndpoint.h"
#include "fleet/StatusHealth.h"
#include "lookup/data/OdbcBackend.h"
#include "support/Eventually.h"
#include "support/MissingPart.h"
#include "support/OdbcFilePath.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"

namespace zqx {
namespace {

using namespace std::chrono_literals;
using test::Eventually;
using Rows = std::vector<std::vector<std::string>>;

// Fills a 1 MiB disk under the spool in the middle of a run and checks that scans keep their
// numbers, reach the central table once or are named as lost. The first test drives ScanSpool
// alone; the others go through CentralRecords, with Settings() naming the server and Outcome()
// making the scans. Results are read from three places: status_ for counts and faults, log_ for
// the messages, and the central table for the rows. Sending runs beside the test, so whatever
// depends on it is polled with Eventually.
constexpr std::size_t kDiskBytes = 1 << 20;

// The sequence starts at 0 and ScanSpool::Add writes the given number into the record. Callers
// therefore pass a named record and read its sequence afterwards.
ScanRecord Scan(const std::string& value) {
  return {"till-1", 0, "2026-12-16T09:30:05.123+08:00", value, "found", "", 1, {}};
}

// Whether the metrics of status hold each of the lines.
::testing::AssertionResult MetricsHold(const StatusSnapshot& status, const std::vector<std::string>& lines) {
  const std::string metrics = MetricsText(status, StatusSnapshot::Clock::now());
  for (const std::string& line : lines) {
    // The added line break anchors the end of the value: without it "zqx_records_lost_total 1"
    // would also be found in "zqx_records_lost_total 10".
    if (metrics.find(line + "\n") == std::string::npos) {
      return ::testing::AssertionFailure() << line << " is not in:\n" << metrics;
    }
  }
  return ::testing::AssertionSuccess();
}

// The sequence numbers of the central table's rows, in order, with their
// values; none before the forwarder has made the table.
Rows CentralRows(const std::string& odbc) {
  data::OdbcBackend server(odbc);
  // Selecting from a table that does not exist is an error in SQLite. The tests poll this function
  // from the start, so the catalogue is asked first and a missing table counts as no rows.
  if (server.Execute("SELECT name FROM sqlite_master WHERE name = 'zqx_scans'").empty()) return {};
  return server.Execute("SELECT sequence, value FROM zqx_scans ORDER BY sequence");
}

Rows Numbered(const std::vector<int>& numbers) {
  Rows rows;
  // Mirrors Outcome(), which names its value after its number: 4 gives the row {"4", "V4"}.
  // Numbers are text here because the rows are compared as strings.
  for (int number : numbers) rows.push_back({std::to_string(number), "V" + std::to_string(number)});
  return rows;
}

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    try {
      // Setting up the disk may throw on a machine that does not allow it; the reason goes to
      // ZQX_MISSING_PART rather than escaping from SetUp.
      disk_ = std::make_unique<test::SmallDisk>(kDiskBytes);
    } catch (const std::exception& error) {
      ZQX_MISSING_PART(error.what());
    }
    // Health is judged with the port open and the data source answering.
    status_.Update([](StatusSnapshot& s) { s.portOpen = true; });
  }

  CentralRecords::Options RecordOptions(std::size_t heldBound = HeldRecords::kDefaultBound) {
    CentralRecords::Options options;
    options.spoolPath = disk_->File(kSpoolFileName);
    // Short retries let the records move on soon after the disk or the server comes back, well
    // within the polling of the tests.
    options.firstRetry = 50ms;
    options.lastRetry = 200ms;
    // The lambda keeps a pointer to the fixture, so the CentralRecords using it must end first;
    // each test holds it as a local. The lock is needed because lines may come from the worker
    // while the test reads log_ in Logged().
    options.log = [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      log_.push_back(line);
    };
    options.workerLog = options.log;
    options.heldBound = heldBound;
    return options;
  }
  CentralSettings Settings() const {
    CentralSettings settings;
    settings.connect = odbc_;
    settings.station = "till-1";
    return settings;
  }
  static ScanOutcome Outcome(int number) {
    ScanOutcome outcome;
    outcome.value = "V" + std::to_string(number);
    outcome.result = ScanOutcome::Result::Found;
    // tm_year counts from 1900, so 126 is the year 2026.
    outcome.time.tm_year = 126;
    outcome.time.tm_mday = 16;
    return outcome;
  }
  bool Logged(const std::string& part) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& line : log_) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }

  std::unique_ptr<test::SmallDisk> disk_;
  test::TempDir dir_;
  // Built from dir_, so it must stay declared after it. Settings() reads it when called, which
  // lets a test point it elsewhere at any time before Configure.
  std::string odbc_ = "Driver=SQLite3;Database=" + test::OdbcFilePath(dir_.File("central.db"));
  BridgeStatus status_;
  std::mutex mutex_;
  std::vector<std::string> log_;
};

TEST_F(FullDisk, NumbersGivenWhileTheDiskIsFullAreNeverGivenAgainAfterTheDiskFreesAndARestart) {
  const std::string path = disk_->File("spool.db");
  {
    ScanSpool spool(path);
    ScanRecord first = Scan("V1");
    const ScanSpool::Added added = spool.Add(first, true, 1);
    EXPECT_TRUE(added.kept);
    EXPECT_EQ(added.fault, "");
    disk_->Fill();
    for (int number = 2; number <= 5; ++number) {
      ScanRecord record = Scan("V" + std::to_string(number));
      // The number is given even though the row cannot be written: the record leaves with its
      // sequence set, kept is false and fault carries the reason.
      const ScanSpool::Added unwritten = spool.Add(record, true, number);
      EXPECT_EQ(record.sequence, number);
      EXPECT_FALSE(unwritten.kept);
      EXPECT_NE(unwritten.fault.find("full"), std::string::npos) << unwritten.fault;
    }
  }  // closed while the disk is full, as by a kill
  {
    ScanSpool spool(path);
    ScanRecord next = Scan("V6");
    EXPECT_FALSE(spool.Add(next, true, 6).kept) << "the disk is still full";
    // V1 is the only row that was kept, yet the reopened spool must go on with 6. Numbering on
    // from the highest stored row would give 2 again, a number already used.
    EXPECT_EQ(next.sequence, 6);
  }
  disk_->Free();
  ScanSpool spool(path);
  ScanRecord next = Scan("V7");
  EXPECT_TRUE(spool.Add(next, true, 7).kept);
  EXPECT_EQ(next.sequence, 7) << "neither given twice nor passed over";
  // The rows are V1 and V7; numbers 2 to 6 were given out without a row being kept.
  EXPECT_EQ(spool.Rows(), 2u);
}

TEST_F(FullDisk, AFullDiskInTheMiddleOfARunLeavesEveryScanInTheCentralTableOnce) {
  CentralRecords records(status_, RecordOptions());
  records.Configure(Settings(), false);
  for (int number = 1; number <= 3; ++number) records.Record(Outcome(number));
  // Sent and gone from the spool: its log is cut back before the disk fills.
  ASSERT_TRUE(Eventually([&] { return CentralRows(odbc_).size() == 3 && status_.Snapshot().spoolRows == 0; }));

  disk_->Fill();
  for (int number = 4; number <= 8; ++number) {
    // Record still returns the numbered record when the spool fails, since the scan events need it
    // too.
    const std::optional<ScanRecord> record = records.Record(Outcome(number));
    ASSERT_TRUE(record) << "handed on to the scan events whatever the spool did";
    EXPECT_EQ(record->sequence, number);
  }
  EXPECT_TRUE(Logged("Central records: the spool cannot be written ("));
  EXPECT_TRUE(Logged("Central record not spooled, the spool cannot be written: till-1 #8 = V8; held in memory"));
  ASSERT_TRUE(Eventually([&] { return CentralRows(odbc_).size() == 8 && status_.Snapshot().heldInMemory == 0; }))
      << "sent directly";
  StatusSnapshot status = status_.Snapshot();
  // Scans 4 to 8 make the five. The count stays after they were sent, while heldInMemory falls
  // back to 0.
  EXPECT_EQ(status.unspooled, 5u);
  EXPECT_EQ(status.heldInMemory, 0u);
  EXPECT_EQ(status.recordsLost, 0u);
  EXPECT_NE(status.spoolFault, "");
  // Nothing is lost, but the spool fault still stands, so health is Degraded rather than Down.
  EXPECT_EQ(HealthOf(status).level, Health::Level::Degraded) << HealthOf(status).reason;
  EXPECT_TRUE(MetricsHold(status, {"zqx_records_unspooled_total 5", "zqx_records_held 0",
                                   "zqx_records_lost_total 0", "zqx_spool_fault 1"}));

  disk_->Free();
  for (int number = 9; number <= 10; ++number) records.Record(Outcome(number));
  // Read without polling: the fault must be cleared by the time Record has returned from writing
  // to the freed disk.
  EXPECT_EQ(status_.Snapshot().spoolFault, "");
  EXPECT_TRUE(Logged("Central records: the spool is written again"));
  ASSERT_TRUE(Eventually([&] { return status_.Snapshot().spoolRows == 0 && CentralRows(odbc_).size() == 10; }));
  // Comparing the whole table shows both that no scan is missing and that none was sent twice,
  // whether it went by the spool or straight from memory.
  EXPECT_EQ(CentralRows(odbc_), Numbered({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST_F(FullDisk, WhileTheServerIsAwayRecordsWaitInMemoryUpToTheBoundAndTheSpoolTakesThemOnceItCan) {
  // The server's folder is missing at first: the driver cannot open it.
  const std::filesystem::path serverDir = dir_.Path() / "server";
  odbc_ = "Driver=SQLite3;Database=" + test::OdbcFilePath((serverDir / "central.db").string());
  // With a bound of 3, scan 1 goes to the spool, 2 to 4 are held in memory and 5 finds no room.
  CentralRecords records(status_, RecordOptions(3));
  records.Configure(Settings(), false);
  records.Record(Outcome(1));
  disk_->Fill();
  for (int number = 2; number <= 5; ++number) ASSERT_TRUE(records.Record(Outcome(number)));
  EXPECT_TRUE(Logged("Central record lost, the spool cannot be written and 3 records are held in memory already: "
                     "till-1 #5 = V5"));
  StatusSnapshot status = status_.Snapshot();
  EXPECT_EQ(status.heldInMemory, 3u);
  EXPECT_EQ(status.recordsLost, 1u);
  // Scans 2 to 5 all missed the spool, so the lost one is counted here as well as in recordsLost.
  EXPECT_EQ(status.unspooled, 4u);
  EXPECT_EQ(HealthOf(status).level, Health::Level::Down) << HealthOf(status).reason;
  EXPECT_TRUE(MetricsHold(status, {"zqx_records_unspooled_total 4", "zqx_records_held 3",
                                   "zqx_records_lost_total 1", "zqx_spool_fault 1"}));

  disk_->Free();
  // No scan is recorded between freeing the disk and this wait, so the held records must move
  // without a new one to prompt them. Four rows are scan 1 and the held 2, 3 and 4.
  ASSERT_TRUE(Eventually([&] { return status_.Snapshot().spoolRows == 4; })) << "the spool takes what is held";
  EXPECT_EQ(status_.Snapshot().heldInMemory, 0u);
  EXPECT_EQ(status_.Snapshot().spoolFault, "");
  EXPECT_TRUE(Logged("Central records: 3 held in memory are in the spool now"));
  // Takes number 6: the lost scan's 5 is not used again, which leaves the gap visible in the
  // central table.
  records.Record(Outcome(6));

  // Once the folder exists the driver can create the database file, and the spool drains into it.
  std::filesystem::create_directory(serverDir);
  ASSERT_TRUE(Eventually([&] { return status_.Snapshot().spoolRows == 0; }));
  EXPECT_EQ(CentralRows(odbc_), Numbered({1, 2, 3, 4, 6})) << "the gap is the scan named as lost";
}

TEST_F(FullDisk, RecordsStillHeldAtTheEndAreNamedAsLost) {
  CentralRecords records(status_, RecordOptions());
  // This folder is never created, so nothing can be sent and the held records have no way out
  // before Stop.
  odbc_ = "Driver=SQLite3;Database=" + test::OdbcFilePath((dir_.Path() / "none" / "central.db").string());
  records.Configure(Settings(), false);
  records.Record(Outcome(1));
  disk_->Fill();
  records.Record(Outcome(2));
  records.Record(Outcome(3));
  // Stop gives up what is held in memory and names it. Scan 1 is not among the lost, because it
  // was spooled before the disk filled.
  records.Stop();
  EXPECT_TRUE(Logged("Central records lost at the end, held in memory and "));
  EXPECT_TRUE(Logged(": till-1 #2 = V2, till-1 #3 = V3"));
  EXPECT_EQ(status_.Snapshot().recordsLost, 2u);
  EXPECT_EQ(status_.Snapshot().heldInMemory, 0u);
}

}  // namespace
}  // namespace zqx
