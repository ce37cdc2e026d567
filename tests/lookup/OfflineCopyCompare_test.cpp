// Whether the local copy answers a value as the data source itself does: a
// fixed-width compare column on a real PostgreSQL server (through unixODBC),
// values the source found that the copy could not answer (SQLite), and a
// copy dated ahead of the clock.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "link/LinkState.h"
#include "lookup/CopyFile.h"
#include "lookup/DataSources.h"
#include "lookup/DatedFiles.h"
#include "lookup/LineHandler.h"
#include "lookup/OfflineCopy.h"
#include "lookup/data/Connection.h"
#include "platform/CodePage.h"
#include "support/DeviceEnd.h"
#include "support/FixedClock.h"
#include "support/MissingPart.h"
#include "support/PgServer.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

namespace zqx {
namespace {

using namespace std::chrono_literals;

// A line handler with its copy; without a device port the replies go nowhere
// and the outcomes tell what was answered.
struct Bridge {
  explicit Bridge(const std::string& connectionString) {
    settings.Kind = static_cast<int>(DataSourceKind::MsSqlServer);
    settings.ConnectionString = connectionString;
    settings.CompareEnabled = true;
    settings.CompareTable = "goods";
    settings.CompareField = "code";
    settings.returns[0].enabled = true;
    settings.returns[0].column = "name";
    ApplyConnectionSettings(settings, ADOC1);
    handler.OnScan([this](const ScanOutcome& outcome) { outcomes.push_back(outcome); });
    handler.AnswerFromCopy(&copy);
  }
  ~Bridge() { copy.Stop(); }

  CopyIdentity Identity() const { return CopyIdentityFor(settings, ADOC1.ConnectionString()); }
  void StartCopy(std::chrono::seconds every = 1h) { copy.Start({Identity(), every, 24h}); }
  // Waits (generously) for a worker's run log line that contains part.
  bool WaitForLine(const std::string& part) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 90s, [&] { return !LineWith(part).empty(); });
  }
  std::string LineWith(const std::string& part) const {
    for (const std::string& line : lines) {
      if (line.find(part) != std::string::npos) return line;
    }
    return {};
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex);
    return lines;
  }
  // The live answer to a scan.
  ScanOutcome Scan(const std::string& value) {
    handler.HandleLine(value);
    return outcomes.back();
  }

  test::TempDir dir;
  Settings settings;
  data::Connection ADOC1;
  LinkState link;
  DatedFiles files{dir.File("ZQXWDB2012-0323-01.log"), dir.File("IN2012-0323-01.txt"), {}, &test::FixedClock};
  test::RecordedMessages messages;
  LineHandler handler{settings, ADOC1, link, files, messages, &test::FixedClock};
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> lines;
  OfflineCopy copy{dir.File(kCopyFileName),
                   [this](const std::string& line) {
                     std::lock_guard lock(mutex);
                     lines.push_back(codepage::NarrowToUtf8(line));
                     changed.notify_all();
                   },
                   nullptr};
  std::vector<ScanOutcome> outcomes;
};

TEST(OfflineCopyCompare, AFixedWidthColumnIsAnsweredAsTheServerComparesIt) {
  if (test::TestServerAddress().port.empty()) {
    ZQX_MISSING_PART("ZQX_PG_PORT is not set: no PostgreSQL test server (scripts/pg-test-server)");
  }
  test::PgDatabase db(test::TestServerAddress());
  db.Exec(
      "CREATE TABLE goods (code char(20), name text, tag varchar(20));"
      "INSERT INTO goods VALUES ('4710001000011', '烏龍茶', 'B2  '), ('A1', 'first', 'X'), ('A1  ', 'second', 'Y');");
  struct Case {
    const char* field;
    std::string scan;
    std::string copyAnswer;  // the found name, "錯誤" for not found, empty: the copy does not answer
  };
  const std::vector<Case> cases = {
      // The server pads char(20) values and compares them without the padding.
      {"code", "4710001000011", "烏龍茶"},
      {"code", "4710001000011   ", "烏龍茶"},
      {"code", "A1", "first"},
      {"code", "4710001000099", "錯誤"},
      // Letter case counts on the server; the copy cannot know that, and stays silent.
      {"code", "a1", ""},
      // A varchar keeps its blanks: the near-match rule still holds the copy back.
      {"tag", "B2  ", "烏龍茶"},
      {"tag", "B2", ""},
  };
  for (const char* field : {"code", "tag"}) {
    SCOPED_TRACE(field);
    Bridge bridge(db.OdbcString());
    bridge.settings.CompareField = field;
    bridge.StartCopy();
    ASSERT_TRUE(bridge.WaitForLine("Offline Copy Made = ")) << ::testing::PrintToString(bridge.Lines());
    for (const Case& c : cases) {
      if (std::string(c.field) != field) continue;
      SCOPED_TRACE(c.scan);
      const ScanOutcome live = bridge.Scan(codepage::Utf8ToNarrow(c.scan));
      ASSERT_FALSE(live.fromCopy);
      const OfflineCopy::Answer answer = bridge.copy.Find(codepage::Utf8ToNarrow(c.scan));
      if (c.copyAnswer.empty()) {
        EXPECT_FALSE(answer.usable);
        EXPECT_NE(answer.whyNot.find("only in case, blanks or leading zeros"), std::string::npos) << answer.whyNot;
        continue;
      }
      ASSERT_TRUE(answer.usable) << answer.whyNot;
      const std::string copyText = answer.row ? codepage::NarrowToUtf8(answer.row->Text("name")) : "錯誤";
      EXPECT_EQ(copyText, c.copyAnswer);
      EXPECT_EQ(live.result, answer.row ? ScanOutcome::Result::Found : ScanOutcome::Result::NotFound)
          << "the copy answers as the server did";
    }
  }
}

TEST(OfflineCopyCompare, ValuesTheSourceFoundButTheCopyCannotAnswerAreLoggedAtTheNextRefresh) {
  Bridge bridge("");
  const std::string dbPath = bridge.dir.File("goods.db");
  // The source compares without regard to case; the copy cannot know that.
  test::SqliteExec(dbPath, "CREATE TABLE goods (code TEXT COLLATE NOCASE, name TEXT);"
                           "INSERT INTO goods VALUES ('A1', 'apple');");
  bridge.settings.ConnectionString = "Provider=SQLite;Data Source=" + dbPath;
  ApplyConnectionSettings(bridge.settings, bridge.ADOC1);
  bridge.StartCopy(3s);
  ASSERT_TRUE(bridge.WaitForLine("Offline Copy Made = 1 values"));
  // Added after the copy: the next copy holds it, which is no fault.
  test::SqliteExec(dbPath, "INSERT INTO goods VALUES ('C3', 'cherry');");
  for (const char* scan : {"a1", "C3", "A1", "a1"}) {
    EXPECT_EQ(bridge.Scan(scan).result, ScanOutcome::Result::Found) << scan;
  }
  ASSERT_TRUE(bridge.WaitForLine("Offline Copy Missed = ")) << ::testing::PrintToString(bridge.Lines());
  EXPECT_EQ(bridge.LineWith("Offline Copy Missed = "),
            "Offline Copy Missed = 1 values the source found that the copy of goods.code cannot answer (a1)");
}

TEST(OfflineCopyCompare, ACopyDatedAheadOfTheClockIsNotUsed) {
  struct Case {
    const char* what;
    std::chrono::seconds ahead;
    std::string whyNot;  // empty: the copy answers
  };
  const std::vector<Case> cases = {
      {"made while the clock ran two hours ahead", 2h + 30s,
       "the offline copy is dated 2 h 00 min ahead of this computer's clock (a clock was wrong): its age cannot be "
       "told"},
      {"within a minute: clocks a little apart", 30s, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bridge bridge("Provider=SQLite;Data Source=" + std::string("/nonexistent/goods.db"));
    CopyWriter writer(bridge.dir.File(kCopyFileName), bridge.Identity(), false);
    writer.Add("A1", {"apple"});
    writer.Finish(CopyClock::now() + c.ahead);
    bridge.StartCopy();
    ASSERT_TRUE(bridge.WaitForLine("Offline Copy Failed"));
    const OfflineCopy::Answer answer = bridge.copy.Find("A1");
    EXPECT_EQ(answer.usable, c.whyNot.empty());
    EXPECT_EQ(answer.whyNot, c.whyNot);
    const std::string notUsed = bridge.LineWith("Offline Copy Not Used = ");
    EXPECT_EQ(notUsed, c.whyNot.empty() ? "" : "Offline Copy Not Used = goods.code (" + c.whyNot + ")");
  }
}

}  // namespace
}  // namespace zqx
