// The spool file of central records: numbering each station on, keeping
// records up to its bound, cutting its write-ahead log back, and naming a
// file it cannot open.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fleet/ScanSpool.h"
#include "platform/Error.h"
#include "support/TempDir.h"
#include "SqliteCentral.h"

namespace zqx {
namespace {

using test::TempDir;

// Runs ScanSpool on a real file in a temporary folder. Add numbers a record within its station and
// may keep it; Oldest reads the kept rows back and Remove deletes them by id once they have been
// sent. The tests check that numbering does not depend on which rows are kept or still there, and
// look at the file's write-ahead log on disk.
TEST(ScanSpool, NumbersEachStationOnAndKeepsItsNumbersAcrossAReopen) {
  TempDir dir;
  const std::string path = dir.File("spool.db");
  {
    ScanSpool spool(path);
    for (const char* station : {"a", "b", "a"}) {
      ScanRecord record = Scan("x", station);
      EXPECT_TRUE(spool.Add(record, true, 1000).kept);
    }
    ScanRecord numberedOnly = Scan("y", "a");
    // With false as its second argument Add numbers the record without keeping it: station "a"
    // moves on to 3 while the rows stay at three.
    EXPECT_FALSE(spool.Add(numberedOnly, false, 2000).kept);
    EXPECT_EQ(numberedOnly.sequence, 3);
    EXPECT_EQ(spool.Rows(), 3u);
  }
  ScanSpool reopened(path);
  EXPECT_EQ(reopened.Rows(), 3u);
  EXPECT_EQ(reopened.OldestMadeMs(), 1000);
  const std::vector<SpooledRecord> oldest = reopened.Oldest(10);
  ASSERT_EQ(oldest.size(), 3u);
  std::vector<std::pair<std::string, std::int64_t>> keys;
  for (const SpooledRecord& spooled : oldest) keys.emplace_back(spooled.record.station, spooled.record.sequence);
  // The oldest come in the order they were added, across stations, and not grouped by station.
  EXPECT_EQ(keys, (std::vector<std::pair<std::string, std::int64_t>>{{"a", 1}, {"b", 1}, {"a", 2}}));
  EXPECT_EQ(oldest[0].record.answer, "正確");
  EXPECT_EQ(oldest[0].record.answerMs, 12);

  reopened.Remove({oldest[0].id, oldest[1].id});
  EXPECT_EQ(reopened.Rows(), 1u);
  ScanRecord next = Scan("z", "a");
  reopened.Add(next, true, 3000);
  EXPECT_EQ(next.sequence, 4) << "a number removed from the spool is never handed out again";
}

TEST(ScanSpool, AFullSpoolNumbersButKeepsNoMore) {
  TempDir dir;
  ScanSpool spool(dir.File("spool.db"), 2);
  std::vector<bool> kept;
  for (int i = 0; i < 3; ++i) {
    ScanRecord record = Scan(std::to_string(i));
    kept.push_back(spool.Add(record, true, i).kept);
    EXPECT_EQ(record.sequence, i + 1);
  }
  // The bound of 2 limits rows and not numbers: the third record is turned away but still gets
  // sequence 3.
  EXPECT_EQ(kept, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(spool.Rows(), 2u);
}

TEST(ScanSpool, ItsWriteAheadLogIsCutBackOnceTheRowsHaveGone) {
  TempDir dir;
  const std::string path = dir.File("spool.db");
  ScanSpool spool(path);
  for (int i = 0; i < 200; ++i) {
    ScanRecord record = Scan(std::string(200, 'x'));
    spool.Add(record, true, i);
  }
  EXPECT_GT(std::filesystem::file_size(path + "-wal"), 100u * 1024u);
  // Sent in two batches: the log is cut back once the last row has gone.
  for (std::size_t batch : {150, 150}) {
    std::vector<std::int64_t> ids;
    for (const SpooledRecord& spooled : spool.Oldest(batch)) ids.push_back(spooled.id);
    spool.Remove(ids);
  }
  EXPECT_EQ(spool.Rows(), 0u);
  // The log file must shrink to nothing; SQLite's ordinary checkpoint leaves its size as it was
  // and only reuses the space.
  EXPECT_EQ(std::filesystem::file_size(path + "-wal"), 0u);
}

TEST(ScanSpool, AFileThatCannotBeOpenedIsNamed) {
  TempDir dir;
  const std::string path = dir.File("missing/spool.db");
  try {
    ScanSpool spool(path);
    // Reached only if the constructor did not throw. The exception is caught by hand because its
    // message must hold the path.
    FAIL() << "opened";
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace zqx
