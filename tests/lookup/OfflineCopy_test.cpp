// Answers while the data source is away: the local copy made by its worker
// from a real SQLite file and a real PostgreSQL server (through unixODBC),
// and the failed lookups it answers, seen on a pseudo-terminal as the device.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/ComPort.h"
#include "link/LinkState.h"
#include "lookup/CopyFile.h"
#include "lookup/DataSources.h"
#include "lookup/DatedFiles.h"
#include "lookup/LineHandler.h"
#include "lookup/OfflineCopy.h"
#include "lookup/SourceWatch.h"
#include "lookup/data/Connection.h"
#include "platform/CodePage.h"
#include "support/DeviceEnd.h"
#include "support/FixedClock.h"
#include "support/MissingPart.h"
#include "support/PgServer.h"
#include "support/Pty.h"
#include "support/SqliteFile.h"
#include "support/StampedLines.h"
#include "support/TcpRelay.h"
#include "support/TempDir.h"
#include "support/XlsFile.h"

namespace zqx {
namespace {

using namespace std::chrono_literals;
using Result = ScanOutcome::Result;

// Labels and answers are held in the narrow code page while the literals here are UTF-8, so
// Chinese text goes through this before it is stored in the settings or compared with
// ScanOutcome::answer.
std::string N(const std::string& utf8) { return codepage::Utf8ToNarrow(utf8); }

// Two rows share code A1 (the first one counts); Chinese text, a real, a
// null, a date.
const char* kGoods = R"sql(
  CREATE TABLE goods (code TEXT, name TEXT, price REAL, note TEXT, sold DATE);
  INSERT INTO goods VALUES ('A1', '蘋果', 3.5, NULL, '2024-01-31');
  INSERT INTO goods VALUES ('A1', 'second', 7.0, 'later', '2024-02-01');
  INSERT INTO goods VALUES ('B2', '烏龍茶', 25, 'tea', '2024-03-05 13:05:09');
  INSERT INTO goods VALUES ('O''Brien [x] "q"]', 'quoted', 0.1, '', NULL);
)sql";

// The worker's run log lines and made times, as they arrive on its thread.
class CopyEvents {
 public:
  // The hook keeps a pointer to this object and runs on the worker's thread, so the object must
  // outlive the worker. Lines are turned to UTF-8 on arrival, so tests can search them with plain
  // literals.
  OfflineCopy::LogHook LogHook() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(codepage::NarrowToUtf8(line));
      changed_.notify_all();
    };
  }
  // Waits (generously) until `count` lines contain `part`.
  bool WaitFor(const std::string& part, std::size_t count = 1) {
    // The predicate is tested before the first sleep, so lines that came before the call count
    // too. It runs with the mutex held, as Count needs. False means that 60 seconds passed without
    // enough lines.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] { return Count(part) >= count; });
  }
  // Returns a copy taken under the lock, so a caller can print it while the worker goes on adding
  // lines.
  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  // Expects the caller to hold mutex_ and must not lock it itself, since a std::mutex cannot be
  // taken twice by one thread. It counts lines, not occurrences: a line with the part in it twice
  // adds one.
  std::size_t Count(const std::string& part) const {
    std::size_t n = 0;
    for (const std::string& line : lines_) n += line.find(part) != std::string::npos;
    return n;
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

// A handler with its copy: the settings, the connection, the port on a
// pseudo-terminal, the dated files, the message boxes.
struct World {
  // The members are all built when this body runs, so the handler already refers to the settings,
  // connection and link that are filled in here. A test may still change the settings afterwards,
  // before it calls StartCopy.
  World() {
    test::SqliteExec(dbPath, kGoods);
    // Under this kind the tests put a full connection string in the settings, for SQLite and
    // PostgreSQL alike. The Excel and Access tests change the kind and set DatabaseFile instead.
    settings.Kind = static_cast<int>(DataSourceKind::MsSqlServer);
    settings.ConnectionString = "Provider=SQLite;Data Source=" + dbPath;
    settings.CompareEnabled = true;
    settings.CompareTable = "goods";
    settings.CompareField = "code";
    settings.returns[0].enabled = settings.returns[1].enabled = settings.returns[2].enabled = true;
    settings.returns[0].label = N("品名:");
    settings.returns[0].column = "name";
    settings.returns[1].label = "P:";
    settings.returns[1].column = "PRICE";  // letter case of column names does not matter
    settings.returns[2].label = "N:";
    settings.returns[2].column = "note";
    settings.WriteEnabled = true;
    // Carries the settings over to the connection. A test that later changes the source in the
    // settings must call this again before StartCopy, because Identity() reads the string from
    // ADOC1.
    ApplyConnectionSettings(settings, ADOC1);
    link.Port = std::make_unique<ComPort>(115200, 1, pty.PortPath());
    link.Port->SetReadTimeout(0);
    // Without an open port no reply could be read back, so the test ends here with the path
    // instead of failing later on missing frames.
    if (!link.Port->Open()) throw std::runtime_error("cannot open " + pty.PortPath());
    handler.OnScan([this](const ScanOutcome& outcome) { outcomes.push_back(outcome); });
    handler.AnswerFromCopy(&copy);
  }
  ~World() {
    // The worker ends first, while the members it reports to still exist; they are destroyed only
    // after this body.
    copy.Stop();
    if (link.Port) link.Port->Close();
  }

  // Takes the source from the connection, not from settings.ConnectionString, because for a file
  // source the string comes from Kind and DatabaseFile. A copy on disk is used only if its
  // identity matches this one, as ACopyThatDoesNotFitLeavesTheFailureAnswer shows.
  CopyIdentity Identity() const { return CopyIdentityFor(settings, ADOC1.ConnectionString()); }
  // With the default of an hour only the first making falls within a test, so what the copy holds
  // stays put while the source changes. The last value is the age limit: a copy older than 24 h is
  // not used.
  void StartCopy(std::chrono::seconds every = 1h) { copy.Start({Identity(), every, 24h}); }
  // The data source goes away: every lookup fails from now on.
  void TakeSourceAway() { TakeSourceAway(dbPath); }
  // A rename does not disturb a file handle that is already open on Linux, so this works because a
  // lookup opens the database by its path again.
  void TakeSourceAway(const std::string& file) { std::filesystem::rename(file, file + ".away"); }
  // The one reply to a scanned line.
  DecodedFrame Scan(const std::string& line) {
    handler.HandleLine(line);
    const std::vector<DecodedFrame> frames = test::ReadFrames(pty);
    EXPECT_EQ(frames.size(), 1u) << line;
    // EXPECT_EQ does not end the test, so a missing reply gives an empty frame here; the caller's
    // comparisons then fail by themselves instead of reading past an empty vector.
    return frames.empty() ? DecodedFrame{} : frames[0];
  }
  // A log file that does not exist counts as a log without lines, so callers can check the size
  // first in either case.
  std::vector<std::string> RunLog() const {
    const std::string path = dir.File("ZQXWDB2012-0323-01.log");
    return std::filesystem::exists(path) ? test::StampedLines(test::ReadFileBytes(path), ", ")
                                         : std::vector<std::string>{};
  }

  // Declared first and so destroyed last: the database, the copy and the log all lie in this
  // folder.
  test::TempDir dir;
  const std::string dbPath = dir.File("goods.db");
  const std::string copyPath = dir.File(kCopyFileName);
  Settings settings;
  data::Connection ADOC1;
  test::Pty pty;
  LinkState link;
  DatedFiles files{dir.File("ZQXWDB2012-0323-01.log"), dir.File("IN2012-0323-01.txt"), {}, &test::FixedClock};
  test::RecordedMessages messages;
  LineHandler handler{settings, ADOC1, link, files, messages, &test::FixedClock};
  // Must stand before copy, which keeps a hook into it; members are destroyed in reverse order, so
  // the hook's target outlives its user.
  CopyEvents events;
  OfflineCopy copy{copyPath, events.LogHook(), nullptr};
  // Filled by the OnScan callback, one entry per scanned line, and read by the tests without a
  // lock right after Scan returns.
  std::vector<ScanOutcome> outcomes;
};

// Scans the same five values twice, before and after the file goes, and compares reply and outcome
// pair by pair. The values cover a doubled code with a null note, a row with a date, a code full
// of quotes and brackets, and two codes that do not exist.
TEST(OfflineCopy, WhileTheSourceIsAwayTheCopyAnswersAsTheSourceDid) {
  World w;
  w.StartCopy();
  // kGoods has four rows but A1 occurs twice, so the copy holds three values. The wait also makes
  // sure that the copy exists before the source is taken away.
  ASSERT_TRUE(w.events.WaitFor("Offline Copy Made = 3 values of goods.code")) << ::testing::PrintToString(w.events.Lines());

  const std::vector<std::string> scans = {"A1", "B2", "O'Brien [x] \"q\"]", "Z9", "Y8"};
  std::vector<DecodedFrame> live;
  for (const std::string& scan : scans) live.push_back(w.Scan(scan));
  ASSERT_EQ(live[0].TextUtf8, "品名:蘋果\rP:3.5\rN:") << "the first of two rows";
  ASSERT_EQ(live[3].TextUtf8, "錯誤");
  // Five here, so the copy's outcome for scan i is entry 5 + i and its live counterpart is entry
  // i.
  const std::size_t liveOutcomes = w.outcomes.size();

  w.TakeSourceAway();
  for (std::size_t i = 0; i < scans.size(); ++i) {
    SCOPED_TRACE(scans[i]);
    const DecodedFrame fromCopy = w.Scan(scans[i]);
    EXPECT_EQ(fromCopy.TextUtf8, live[i].TextUtf8);
    EXPECT_EQ(fromCopy.StatusA, live[i].StatusA);
    EXPECT_EQ(fromCopy.StatusB, live[i].StatusB);
    EXPECT_EQ(fromCopy.AutoClose, live[i].AutoClose);
    const ScanOutcome& outcome = w.outcomes.at(liveOutcomes + i);
    EXPECT_TRUE(outcome.fromCopy);
    EXPECT_EQ(outcome.result, w.outcomes.at(i).result);
    EXPECT_NE(outcome.reason.find("Cannot open the SQLite database"), std::string::npos) << outcome.reason;
  }
  EXPECT_TRUE(w.messages.Texts().empty()) << "no box stops the counter";
  const std::vector<std::string> log = w.RunLog();
  // Three found scans recorded live, then each scan answered from the copy,
  // the found ones recorded as found scans are.
  ASSERT_EQ(log.size(), 3u + scans.size() + 3u) << ::testing::PrintToString(log);
  // Searching backwards from position 0 matches only at the start of the line, which leaves the
  // rest of the error text open.
  EXPECT_EQ(log[3].rfind("Answered From Copy = A1 (copy 0 min old; lookup failed: Cannot open the SQLite database", 0),
            0u)
      << log[3];
  EXPECT_EQ(log[4], "Write Data = A1");
  EXPECT_EQ(log[9], "Answered From Copy = Z9 (copy 0 min old; lookup failed: " + log[3].substr(log[3].find("Cannot")));
}

// Here the database stays in place and works; only the watch, started with a reason, says that the
// source is away. A live lookup would succeed, so an answer from the copy proves that the handler
// asked the watch first.
TEST(OfflineCopy, WhileTheSourceIsKnownAwayTheCopyAnswersWithoutTryingIt) {
  World w;
  w.StartCopy();
  ASSERT_TRUE(w.events.WaitFor("Offline Copy Made = 3 values of goods.code"));
  SourceWatch watch({});
  SourceWatch::Plan plan;
  plan.connectionString = w.settings.ConnectionString;
  plan.table = "goods";
  plan.field = "code";
  plan.firstRetry = 1h;  // no check brings it back here
  // Passing a reason makes the watch begin as away, without any failed lookup. The same text must
  // come back in the outcome and in the run log.
  watch.Start(plan, Untranslated("could not connect: Connection refused"));
  w.handler.WatchSource(&watch);
  // The source would answer otherwise: the copy's older price shows it was not asked.
  test::SqliteExec(w.dbPath, "UPDATE goods SET price = 9 WHERE code = 'B2';");
  EXPECT_EQ(w.Scan("B2").TextUtf8, "品名:烏龍茶\rP:25\rN:tea");
  EXPECT_EQ(w.Scan("Z9").TextUtf8, "錯誤");
  EXPECT_TRUE(w.messages.Texts().empty());
  ASSERT_EQ(w.outcomes.size(), 2u);
  EXPECT_TRUE(w.outcomes[0].fromCopy);
  EXPECT_EQ(w.outcomes[0].reason, "could not connect: Connection refused");
  const std::vector<std::string> log = w.RunLog();
  ASSERT_EQ(log.size(), 3u) << ::testing::PrintToString(log);
  // The bracket says "source away" where a lookup that was tried and failed says "lookup failed".
  // B2 takes two lines and Z9 one, since only found scans add Write Data.
  EXPECT_EQ(log[0], "Answered From Copy = B2 (copy 0 min old; source away: could not connect: Connection refused)");
  EXPECT_EQ(log[1], "Write Data = B2");
}

// A value missing from the copy is answered as not found only if no copied value is near it. "a1"
// is near "A1" by case, "42" near "0042" by leading zeros and "X7" near " X7 " by blanks, so these
// get the failure answer; "Z9" is near nothing and gets the not-found answer.
TEST(OfflineCopy, AValueTheSourceMayHaveMatchedIsNotAnsweredNotFound) {
  World w;
  // Added before the copy is made, so it holds these two besides the three values of kGoods.
  test::SqliteExec(w.dbPath, "INSERT INTO goods VALUES ('0042', 'nails', 1, 'box', NULL), "
                             "(' X7 ', 'padded', 2, '', NULL);");
  w.StartCopy();
  ASSERT_TRUE(w.events.WaitFor("Offline Copy Made = 5 values"));
  w.TakeSourceAway();
  struct Case {
    std::string scan;
    std::string answer;
  };
  // Access, Excel and SQL Server would match the first three; the copy
  // cannot tell, and answers as without it.
  const std::vector<Case> cases = {
      {"a1", "查詢失敗"}, {"42", "查詢失敗"}, {"X7", "查詢失敗"},
      {"A1", "品名:蘋果\rP:3.5\rN:"}, {"0042", "品名:nails\rP:1\rN:box"}, {"Z9", "錯誤"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scan);
    EXPECT_EQ(w.Scan(c.scan).TextUtf8, c.answer);
    // Only the failure answers are checked against the last line, because a found scan ends with
    // its Write Data line instead.
    const std::string line = w.RunLog().back();
    if (c.answer == "查詢失敗") {
      EXPECT_NE(line.find("offline copy not used: the offline copy has no row with this value, but one that "
                          "differs from it only in case, blanks or leading zeros"),
                std::string::npos)
          << line;
    }
  }
}

// The reader stays the same object while a second writer replaces the file at its path. Info() is
// called again before the second Find, which must then give the new row and not the one read
// earlier.
TEST(CopyReader, ReadsTheCopyThatARefreshWroteOverTheOneItRead) {
  test::TempDir dir;
  const std::string path = dir.File(kCopyFileName);
  // One return column, so each Add passes exactly one value.
  const CopyIdentity identity{"Provider=SQLite;Data Source=x.db", "goods", "code", {"name"}};
  const auto write = [&](const std::string& name) {
    CopyWriter writer(path, identity, false);
    writer.Add("A1", {name});
    writer.Finish(CopyClock::now());
  };
  write("first");
  CopyReader reader(path);
  ASSERT_TRUE(reader.Info());
  EXPECT_EQ(reader.Find("A1").row->Text("name"), "first");
  write("second");
  ASSERT_TRUE(reader.Info());
  EXPECT_EQ(reader.Find("A1").row->Text("name"), "second");
}

// Blanks at both ends go and ASCII letters become small. Leading zeros go only from a value made
// of digits: "000123" gives "123", "000" keeps one zero, and "0x1F" keeps its zero because of the
// letter.
TEST(NearCompareValue, DropsWhatASourceMayIgnore) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  AbC-12 ", "abc-12"}, {"000123", "123"}, {"000", "0"}, {"0x1F", "0x1f"},
      {" \t", ""},            {"", ""},          {"12.50", "12.50"},
      // Not plain ASCII: only trimmed, never folded.
      {N(" 功能A "), N("功能A")},
  };
  for (const auto& [value, near] : cases) EXPECT_EQ(NearCompareValue(value), near) << value;
}

TEST(OfflineCopy, ARefreshTakesTheSourcesChangesAndAFailedOneKeepsTheLastCopy) {
  World w;
  // A refresh every second, so that several makings, and later a failing one, happen within the
  // test.
  w.StartCopy(1s);
  ASSERT_TRUE(w.events.WaitFor("Offline Copy Made"));
  test::SqliteExec(w.dbPath, "UPDATE goods SET price = 4.25 WHERE name = '蘋果';");
  // A making that began after the change.
  ASSERT_TRUE(w.events.WaitFor("Offline Copy Made", 3));

  w.TakeSourceAway();
  // Waiting for this line proves that a refresh ran after the file went, so the answer below comes
  // from a copy that outlived a failed making.
  ASSERT_TRUE(w.events.WaitFor("Offline Copy Failed = goods.code (Cannot open the SQLite database"))
      << ::testing::PrintToString(w.events.Lines());
  // 4.25 is the changed price, so the last good copy answers and not the first one with 3.5.
  EXPECT_EQ(w.Scan("A1").TextUtf8, "品名:蘋果\rP:4.25\rN:");
  ASSERT_EQ(w.outcomes.size(), 1u);
  EXPECT_TRUE(w.outcomes[0].fromCopy);
}

// Each case writes a copy as an earlier run would have left it, then starts the worker with the
// source already gone. The scan shows whether that copy is accepted, or why it is refused.
TEST(OfflineCopy, ACopyThatDoesNotFitLeavesTheFailureAnswer) {
  struct Case {
    const char* what;
    // An empty function leaves the identity as the handler's own, so that only the age decides.
    std::function<void(CopyIdentity&)> change;  // of the copy on disk
    // Time since the copy was made, against the limit of 24 h set in StartCopy: 23 h is accepted,
    // 25 h refused as "1 d 1 h". A negative value means that no copy is written.
    std::chrono::hours age;
    std::string whyNot;  // in the run log line; empty: the copy answers
  };
  const std::vector<Case> cases = {
      {"a copy from an earlier run answers", nullptr, 23h, ""},
      {"too old", nullptr, 25h, "offline copy not used: the offline copy is 1 d 1 h old, older than 24 h"},
      {"other return columns", [](CopyIdentity& id) { id.columns.pop_back(); }, 1h, "other columns"},
      {"another compare column", [](CopyIdentity& id) { id.field = "name"; }, 1h, "other columns"},
      {"another source", [](CopyIdentity& id) { id.source += ";Mode=Read"; }, 1h, "other columns"},
      {"no copy at all", nullptr, -1h, "no offline copy has been made yet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    if (c.age >= 0h) {
      CopyIdentity identity = w.Identity();
      if (c.change) c.change(identity);
      CopyWriter writer(w.copyPath, identity, false);
      // One value per column of the changed identity, so the case with a column removed writes two
      // values and not three.
      writer.Add("A1", std::vector<std::string>(identity.columns.size(), "x"));
      writer.Finish(CopyClock::now() - c.age);
    }
    // Must come before StartCopy; otherwise the worker could replace the prepared copy with a
    // fresh one that fits.
    w.TakeSourceAway();
    w.StartCopy();
    ASSERT_TRUE(w.events.WaitFor("Offline Copy Failed"));

    const DecodedFrame reply = w.Scan("A1");
    const std::vector<std::string> log = w.RunLog();
    // An answer from the copy logs two lines, the answer and its Write Data; a failure logs one,
    // which also carries the reason the copy was not used.
    ASSERT_EQ(log.size(), 1u + (c.whyNot.empty() ? 1u : 0u)) << ::testing::PrintToString(log);
    if (c.whyNot.empty()) {
      EXPECT_EQ(reply.TextUtf8, "品名:x\rP:x\rN:x");
      EXPECT_EQ(log[0].rfind("Answered From Copy = A1 (copy 23 h 00 min old;", 0), 0u) << log[0];
      EXPECT_TRUE(w.messages.Texts().empty());
    } else {
      EXPECT_EQ(reply.TextUtf8, "查詢失敗");
      EXPECT_EQ(log[0].rfind("Lookup Failed = A1 (Cannot open the SQLite database", 0), 0u) << log[0];
      EXPECT_NE(log[0].find(c.whyNot), std::string::npos) << log[0];
      // Without a usable copy the failure raises its message box as usual, while an answer from
      // the copy raises none.
      EXPECT_EQ(w.messages.Texts().size(), 1u);
      ASSERT_EQ(w.outcomes.size(), 1u);
      EXPECT_EQ(w.outcomes[0].result, Result::Failed);
      EXPECT_FALSE(w.outcomes[0].fromCopy);
    }
  }
}

// With return field 1 off no return column is read, so the unknown column in field 2 does not stop
// the making. The copy then tells only whether a value exists, and the reply is the plain found or
// not-found text.
TEST(OfflineCopy, ACopyWithoutReturnFieldsAnswersFoundText) {
  World w;
  w.settings.returns[0].enabled = false;  // the others are not read then
  w.settings.returns[1].column = "nosuch";
  w.StartCopy();
  ASSERT_TRUE(w.events.WaitFor("Offline Copy Made"));
  w.TakeSourceAway();
  EXPECT_EQ(w.Scan("B2").TextUtf8, "正確");
  EXPECT_EQ(w.Scan("Z9").TextUtf8, "錯誤");
}

// Return field 1 is on here, so the columns are read and an unknown one fails the whole making
// instead of leaving its text empty.
TEST(OfflineCopy, AMissingReturnColumnMakesNoCopy) {
  World w;
  w.settings.returns[2].column = "nosuch";
  w.StartCopy();
  ASSERT_TRUE(w.events.WaitFor("Offline Copy Failed = goods.code (Field 'nosuch' not found)"))
      << ::testing::PrintToString(w.events.Lines());
  EXPECT_FALSE(std::filesystem::exists(w.copyPath));
}

// A file source: the scans answered live, then from the copy once the file
// is gone, give the same replies.
void ExpectTheCopyAnswersAsTheFile(World& w, int kind, const std::string& file, const std::string& table,
                                   const std::string& field, const std::vector<std::string>& columns,
                                   const std::vector<std::string>& scans) {
  w.settings.Kind = kind;
  w.settings.DatabaseFile = file;
  w.settings.CompareTable = table;
  w.settings.CompareField = field;
  // The number of columns decides which return fields are on; with one column only field 1
  // remains.
  w.settings.returns[1].enabled = columns.size() > 1;
  w.settings.returns[2].enabled = columns.size() > 2;
  // Pairs each column setting with its index in columns. A setting past the end keeps its old
  // name, which is not read because its field was turned off above: with two columns, indexes 0
  // and 1 are set and 2 is skipped.
  for (auto [column, value] : {std::pair{&w.settings.returns[0].column, 0}, {&w.settings.returns[1].column, 1},
                               {&w.settings.returns[2].column, 2}}) {
    if (static_cast<std::size_t>(value) < columns.size()) *column = columns[value];
  }
  // The kind and file have changed since World was built, so the connection must be renewed before
  // the copy takes its identity from it.
  ApplyConnectionSettings(w.settings, w.ADOC1);
  w.StartCopy();
  ASSERT_TRUE(w.events.WaitFor("Offline Copy Made")) << ::testing::PrintToString(w.events.Lines());
  std::vector<std::string> live;
  for (const std::string& scan : scans) live.push_back(w.Scan(scan).TextUtf8);
  w.TakeSourceAway(file);
  for (std::size_t i = 0; i < scans.size(); ++i) EXPECT_EQ(w.Scan(scans[i]).TextUtf8, live[i]) << scans[i];
  // Every value was scanned once live and once after the file went, one outcome each.
  ASSERT_EQ(w.outcomes.size(), 2 * scans.size());
  EXPECT_TRUE(w.outcomes.back().fromCopy);
  EXPECT_TRUE(w.messages.Texts().empty());
}

// The first row of the sheet gives the column names. X1 stands twice and X3 nowhere, so the
// first-row rule and the not-found answer are compared for a workbook too.
TEST(OfflineCopyFiles, AnExcelWorkbook) {
  World w;
  const std::string book = w.dir.File("goods.xls");
  test::WriteWorkbook(w.dir, book,
                      "ws = wb.add_sheet('Goods')\n"
                      "for r, row in enumerate([['Code', 'Name', 'Price'], ['X1', u'香蕉', 3.5], ['X1', 'later', 4],"
                      " ['X2', 'other', 0.1]]):\n"
                      "  for c, v in enumerate(row):\n    put(ws, r, c, v)\n");
  ExpectTheCopyAnswersAsTheFile(w, 3, book, "Goods$", "Code", {"Name", "Price"}, {"X1", "X2", "X3"});
  EXPECT_EQ(w.outcomes[0].answer, N("品名:香蕉\rP:3.5\r")) << "the first of two rows";
}

TEST(OfflineCopyFiles, AnAccessDatabase) {
  const char* folder = std::getenv("ZQX_TESTDATA");
  // An empty variable counts as unset, since it names no folder.
  if (folder == nullptr || *folder == '\0') {
    ZQX_MISSING_PART("ZQX_TESTDATA is not set: run scripts/fetch-test-data and set ZQX_TESTDATA to its folder");
  }
  World w;
  const std::string mdb = w.dir.File("Monitor.mdb");
  // Works on a copy in the test's folder, because the helper renames the source file and the
  // shared test data must stay where it is.
  std::filesystem::copy_file(std::filesystem::path(folder) / "Monitor.mdb", mdb);
  ExpectTheCopyAnswersAsTheFile(w, 2, mdb, "Monitor_Authenticate", "ID", {"EMail_Address"}, {"1", "2"});
  EXPECT_NE(w.outcomes[0].answer.find("nobody@sunnyline.co.za"), std::string::npos) << w.outcomes[0].answer;
}

#define SKIP_WITHOUT_SERVER()                                                                       \
  if (test::TestServerAddress().port.empty()) {                                                     \
    ZQX_MISSING_PART("ZQX_PG_PORT is not set: no PostgreSQL test server (scripts/pg-test-server)"); \
  }

TEST(OfflineCopyPostgres, WhileTheServerIsStoppedTheCopyAnswersAndAfterItTheServerAgain) {
  SKIP_WITHOUT_SERVER();
  // A server of its own, since this test stops it and other tests may be using the shared one.
  test::PrivatePgServer server(std::string(ZQX_SOURCE_DIR) + "/scripts/pg-test-server");
  test::PgDatabase db(server.Address());
  db.Exec(
      "CREATE TABLE goods (code varchar(20), name text, price numeric(8,2), note text);"
      "INSERT INTO goods VALUES ('4710001000011', '烏龍茶', 25.50, NULL), ('4710001000028', '綠茶', 19, 'x');");
  World w;
  w.settings.ConnectionString = db.OdbcString();
  ApplyConnectionSettings(w.settings, w.ADOC1);
  w.StartCopy();
  ASSERT_TRUE(w.events.WaitFor("Offline Copy Made = 2 values")) << ::testing::PrintToString(w.events.Lines());
  const std::string live = w.Scan("4710001000011").TextUtf8;
  // The column is numeric(8,2), so the price reads 25.50 and not 25.5; the copy has to keep this
  // text exactly to give the same reply below.
  EXPECT_EQ(live, "品名:烏龍茶\rP:25.50\rN:");

  server.Halt();
  EXPECT_EQ(w.Scan("4710001000011").TextUtf8, live);
  EXPECT_EQ(w.Scan("4710001000099").TextUtf8, "錯誤");
  ASSERT_EQ(w.outcomes.size(), 3u);
  EXPECT_TRUE(w.outcomes[1].fromCopy);
  EXPECT_EQ(w.outcomes[2].result, Result::NotFound);
  EXPECT_TRUE(w.outcomes[2].fromCopy);
  EXPECT_TRUE(w.messages.Texts().empty());

  server.Resume();
  db.Exec("UPDATE goods SET price = 26 WHERE name = '烏龍茶';");
  // No watch is attached, so this scan tries the server first and needs no signal that it is back.
  // The copy still holds 25.50, so 26.00 can only come from the server.
  EXPECT_EQ(w.Scan("4710001000011").TextUtf8, "品名:烏龍茶\rP:26.00\rN:");
  EXPECT_FALSE(w.outcomes.at(3).fromCopy);
}

// The relay takes the worker's connection and stays silent, which leaves the worker blocked inside
// its connect. Stop has to interrupt that wait, not sit out the hour allowed by the timeouts.
TEST(OfflineCopyPostgres, StopEndsAWorkerWaitingOnASilentServer) {
  SKIP_WITHOUT_SERVER();
  const test::PgAddress server = test::TestServerAddress();
  test::PgDatabase db(server);
  db.Exec("CREATE TABLE goods (code text, name text, price real, note text);");
  test::TcpRelay relay(server.host, server.port);
  // Set before the worker starts, so that its very first connection meets the silence.
  relay.SilenceNewConnections(true);
  World w;
  // Limits far beyond the test's own: only an interrupt ends the wait.
  w.settings.ConnectionString = "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + relay.Port() +
                                ";Database=" + db.Name() + ";UID=" + server.user +
                                ";Connect Timeout=3600;General Timeout=3600";
  ApplyConnectionSettings(w.settings, w.ADOC1);
  w.StartCopy();
  // The worker is connecting, and the server says nothing.
  const auto giveUp = std::chrono::steady_clock::now() + 60s;
  while (relay.Accepted() == 0 && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(relay.Accepted(), 1u);

  // World's destructor calls Stop again afterwards, so a second call on a stopped copy has to be
  // harmless.
  w.copy.Stop();
  EXPECT_FALSE(w.copy.Running());
  EXPECT_TRUE(w.events.Lines().empty()) << "a stop is no failure";
}

}  // namespace
}  // namespace zqx
