// What happens to a received line, end to end: a real SQLite file (and
// PostgreSQL, an Excel workbook and Access databases) as the data source, a
// real pseudo-terminal as the device's end of the port, the data file and
// run log on disk with a fixed clock.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/ComPort.h"
#include "link/LinkState.h"
#include "lookup/DataSources.h"
#include "lookup/DatedFiles.h"
#include "lookup/LineHandler.h"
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
#include "support/TempDir.h"

namespace zqx {
namespace {

using test::FixedClock;
using test::Pty;
using test::TempDir;

// Settings and scanned lines hold text in the narrow code page, while the literals here are UTF-8.
// Chinese text put into either has to pass through this first; frames are compared as UTF-8 and
// need no conversion.
std::string N(const std::string& utf8) { return codepage::Utf8ToNarrow(utf8); }

// The time FixedClock gives, in the form the run log and the date column print it. The dated file
// names below (2012-0323) and the tm_sec check of 9 rest on the same moment, so they change
// together.
constexpr const char* kStamp = "2012/03/23 14:05:09";

// Two rows share code A1 (the first one counts); names hold Chinese text,
// quotes and brackets; `note` is NULL in the first row.
const char* kGoods = R"sql(
  CREATE TABLE goods (code TEXT, name TEXT, price REAL, note TEXT);
  CREATE INDEX goods_code ON goods(code);
  INSERT INTO goods VALUES ('A1', '蘋果', 3.5, NULL);
  INSERT INTO goods VALUES ('A1', 'second', 7.0, 'later');
  INSERT INTO goods VALUES ('O''Brien [x] "q"]', 'quoted', 1.0, 'q');
)sql";

// One handler with everything it reaches: the settings, the connection, the
// port opened on a pseudo-terminal, the dated files and the message boxes.
struct World {
  // Fills the database and the settings first, then applies them to the connection, then opens the
  // port. The handler sees later changes to settings, so a test may alter them after construction.
  // The connection string is different: it reaches ADOC1 only through ApplyConnectionSettings.
  World() {
    test::SqliteExec(dbPath, kGoods);
    settings.Kind = static_cast<int>(DataSourceKind::MsSqlServer);
    settings.ConnectionString = "Provider=SQLite;Data Source=" + dbPath;
    settings.CompareEnabled = true;
    settings.CompareTable = "goods";
    settings.CompareField = "code";
    settings.WriteEnabled = true;
    ApplyConnectionSettings(settings, ADOC1);
    link.Port = std::make_unique<ComPort>(115200, 1, pty.PortPath());
    link.Port->SetReadTimeout(0);
    if (!link.Port->Open()) throw std::runtime_error("cannot open " + pty.PortPath());
    // The callback keeps this pointer, so a World must stay where it was built and not be copied
    // or moved.
    handler.OnScan([this](const ScanOutcome& outcome) { outcomes.push_back(outcome); });
  }
  // A case may have reset the port already, hence the null check. The body runs before the members
  // are destroyed, so the port is closed while the pseudo-terminal still exists.
  ~World() {
    if (link.Port) link.Port->Close();
  }

  std::string DataFile() const { return FileOrNone(dir.File("IN2012-0323-01.txt")); }
  std::string RunLog() const { return FileOrNone(dir.File("ZQXWDB2012-0323-01.log")); }
  // The marker keeps a file that was never created apart from one that was created empty;
  // ReadFileBytes would give an empty string for the latter.
  static std::string FileOrNone(const std::string& path) {
    return std::filesystem::exists(path) ? test::ReadFileBytes(path) : "<none>";
  }

  // Members are initialized in this order and destroyed in reverse. dir comes first because dbPath
  // and files build their paths from it, and handler comes after the objects it is constructed
  // with. Moving a member up can hand out something not yet constructed.
  TempDir dir;
  const std::string dbPath = dir.File("goods.db");
  Settings settings;
  data::Connection ADOC1;
  Pty pty;
  LinkState link;
  DatedFiles files{dir.File("ZQXWDB2012-0323-01.log"), dir.File("IN2012-0323-01.txt"), {}, &FixedClock};
  test::RecordedMessages messages;
  LineHandler handler{settings, ADOC1, link, files, messages, &FixedClock};
  std::vector<ScanOutcome> outcomes;
};

// What the device should receive for one line. autoClose is the number of seconds as a byte, so 10
// seconds is 0x0A, or 0x80 when auto-close is switched off.
struct Reply {
  unsigned autoClose;
  unsigned statusA;
  unsigned statusB;
  std::string text;  // UTF-8
};

// The default of 2 is what a reply carries when a test leaves the auto-close settings alone. The
// text is the plain confirmation if no return field is on, otherwise the labels and values joined
// with CRs.
Reply Found(std::string text, unsigned autoClose = 2) { return {autoClose, 0x00, 0x01, std::move(text)}; }
Reply NotFound(unsigned autoClose = 2) { return {autoClose, 0x04, 0x03, "錯誤"}; }
// Shown by the device as an error, like not-found, with a text of its own.
Reply LookupFailed(unsigned autoClose = 2) { return {autoClose, 0x04, 0x03, "查詢失敗"}; }

using Result = ScanOutcome::Result;

// Table-driven: each case changes a fresh World, handles one line, and then the frame, both files,
// the reported outcome and the message boxes are checked together. A case therefore states what
// must not happen as well as what must.
TEST(LineHandler, RepliesRecordsAndReportsAsTheOptionsSay) {
  struct Case {
    const char* what;
    // May be nullptr, which becomes an empty std::function and leaves the World as constructed:
    // comparison and recording on, no return fields, a port open.
    std::function<void(Settings&, LinkState&)> change;
    std::string line;
    // Without a value, the device must receive no frame at all.
    std::optional<Reply> reply;
    bool recorded;
    // For a failed lookup the same text is also searched for in the reason part of the run log
    // line, so it must occur in both places.
    std::string message;  // part of the one message box expected, or none
    // Without a value, the handler must not report the scan at all, as when both comparison and
    // recording are off.
    std::optional<Result> outcome;
  };
  const std::vector<Case> cases = {
      {"comparison off, recording off", [](Settings& s, LinkState&) { s.CompareEnabled = s.WriteEnabled = false; },
       "A1", std::nullopt, false, "", std::nullopt},
      {"comparison off, recording on", [](Settings& s, LinkState&) { s.CompareEnabled = false; },
       "nothing-like-it", std::nullopt, true, "", Result::Recorded},
      {"not found: nothing recorded although recording is on", nullptr, "Z9", NotFound(), false, "", Result::NotFound},
      {"found, recording off", [](Settings& s, LinkState&) { s.WriteEnabled = false; }, "A1", Found("正確"), false,
       "", Result::Found},
      {"found, recording on", nullptr, "A1", Found("正確"), true, "", Result::Found},
      {"return field 1 off: no column read, not even wrong ones",
       [](Settings& s, LinkState&) {
         // Fields 2 and 3 are on and name a column that does not exist, so reading either would
         // end in a failure reply. With field 1 off the plain confirmation is sent instead: field
         // 1 acts as the switch for all three.
         s.returns[1].enabled = s.returns[2].enabled = true;
         s.returns[1].column = s.returns[2].column = "nosuch";
       },
       "A1", Found("正確"), true, "", Result::Found},
      {"fields 1 and 2, two-line spacing, first of several rows",
       [](Settings& s, LinkState&) {
         // Two-line spacing puts two CRs after field 1 and after field 2. The first A1 row gives
         // "A:" + "3.5" + CR CR, then "B:" + its name + CR CR; a price of 7 would mean that the
         // second row was read.
         s.returns[0].enabled = s.returns[1].enabled = true;
         s.returns[0].label = "A:";
         s.returns[0].column = "price";
         s.returns[1].label = "B:";
         s.returns[1].column = "NAME";  // letter case of column names does not matter
         s.LineSpacing = 1;
       },
       "A1", Found("A:3.5\r\rB:蘋果\r\r"), true, "", Result::Found},
      {"three fields, one-line spacing, Chinese label, labels used untrimmed",
       [](Settings& s, LinkState&) {
         // One-line spacing puts a single CR after fields 1 and 2 and none after field 3, so the
         // text ends in "C:A1". The blanks around "$" must survive, and the Chinese label is
         // stored narrow but arrives as UTF-8.
         s.returns[0].enabled = s.returns[1].enabled = s.returns[2].enabled = true;
         s.returns[0].label = N("品名:");
         s.returns[0].column = "name";
         s.returns[1].label = " $ ";
         s.returns[1].column = "price";
         s.returns[2].label = "C:";
         s.returns[2].column = "code";
       },
       "A1", Found("品名:蘋果\r $ 3.5\rC:A1"), true, "", Result::Found},
      {"fields 1 and 3, two-line spacing, no CR at the end; a wrong column in field 2 (off) is never read",
       [](Settings& s, LinkState&) {
         // The gap left by field 2 adds nothing: the two CRs after field 1 are followed directly
         // by field 3, which ends the text without a CR.
         s.returns[0].enabled = s.returns[2].enabled = true;
         s.returns[0].label = "1:";
         s.returns[0].column = "name";
         s.returns[1].column = "nosuch";
         s.returns[2].label = "3:";
         s.returns[2].column = "price";
         s.LineSpacing = 1;
       },
       "A1", Found("1:蘋果\r\r3:3.5"), true, "", Result::Found},
      {"empty label and a NULL value give a single CR",
       [](Settings& s, LinkState&) {
         // The first A1 row has NULL in note and the second has "later". The NULL reads as empty
         // text, so only the CR of field 1 remains; the search does not move on to a row that has
         // a value.
         s.returns[0].enabled = true;
         s.returns[0].column = "note";
       },
       "A1", Found("\r"), true, "", Result::Found},
      {"wrong column in a field that is on: failure reply, logged, message, no record",
       [](Settings& s, LinkState&) {
         // Field 1 could be read, but its text is not sent on its own: one unreadable field turns
         // the whole answer into the failure reply.
         s.returns[0].enabled = s.returns[1].enabled = true;
         s.returns[0].column = "name";
         s.returns[1].column = "nosuch";
       },
       "A1", LookupFailed(), false, "nosuch", Result::Failed},
      {"quotes and brackets are matched literally",
       [](Settings& s, LinkState&) {
         // The doubled quote in the SQL literal is stored as one, so the code in the table is
         // exactly the scanned line below.
         s.returns[0].enabled = true;
         s.returns[0].column = "name";
       },
       "O'Brien [x] \"q\"]", Found("quoted\r"), true, "", Result::Found},
      {"a value that would rewrite the statement finds nothing", nullptr, "x' OR '1'='1", NotFound(), false, "", Result::NotFound},
      {"auto-close off: 0x80", [](Settings& s, LinkState&) { s.AutoCloseEnabled = false; }, "A1",
       Found("正確", 0x80), true, "", Result::Found},
      {"auto-close off on the not-found reply too", [](Settings& s, LinkState&) { s.AutoCloseEnabled = false; },
       "Z9", NotFound(0x80), false, "", Result::NotFound},
      {"auto-close off on the failure reply too",
       [](Settings& s, LinkState&) {
         // The missing table forces the failure path, which shows that the 0x80 byte does not
         // depend on how the lookup ended.
         s.AutoCloseEnabled = false;
         s.CompareTable = "nosuch";
       },
       "Z9", LookupFailed(0x80), false, "no such table: nosuch", Result::Failed},
      {"auto-close 10 s: 0x0A", [](Settings& s, LinkState&) { s.AutoCloseSeconds = 10; }, "A1", Found("正確", 0x0A),
       true, "", Result::Found},
      {"no port: nothing sent, still recorded",
       [](Settings&, LinkState& l) {
         // A null Port is how the handler sees that there is no device. The test's end of the
         // pseudo-terminal stays open, so it can still be read to show that nothing arrived.
         l.Port->Close();
         l.Port.reset();
       },
       "A1", std::nullopt, true, "", Result::Found},
      {"no such table: failure reply, logged with the source's text, nothing recorded",
       [](Settings& s, LinkState&) { s.CompareTable = "nosuch"; }, "A1", LookupFailed(), false,
       "no such table: nosuch", Result::Failed},
      {"no such compare column", [](Settings& s, LinkState&) { s.CompareField = "nosuch"; }, "A1", LookupFailed(),
       false, "no such column: nosuch", Result::Failed},
      {"a failed lookup without a port: logged, nothing sent",
       [](Settings& s, LinkState& l) {
         s.CompareTable = "nosuch";
         l.Port->Close();
         l.Port.reset();
       },
       "A1", std::nullopt, false, "no such table: nosuch", Result::Failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, so files, messages and outcomes left by one case cannot satisfy or
    // spoil the next.
    World w;
    if (c.change) c.change(w.settings, w.link);

    w.handler.HandleLine(c.line);

    // Read once and after HandleLine has returned, so a second or stray frame would show up in the
    // count.
    const std::vector<DecodedFrame> frames = test::ReadFrames(w.pty);
    if (c.reply) {
      ASSERT_EQ(frames.size(), 1u);
      EXPECT_EQ(frames[0].Code, "\xB6\x03");
      EXPECT_EQ(frames[0].AutoClose, c.reply->autoClose);
      EXPECT_EQ(frames[0].StatusA, c.reply->statusA);
      EXPECT_EQ(frames[0].StatusB, c.reply->statusB);
      EXPECT_EQ(frames[0].Reserved, 0x00);
      EXPECT_EQ(frames[0].TextUtf8, c.reply->text);
    } else {
      EXPECT_TRUE(frames.empty());
    }
    // The data file takes the bare line because DateColumn is off; the stamp appears only in the
    // run log.
    if (c.recorded) {
      EXPECT_EQ(w.DataFile(), c.line + "\r\n");
      EXPECT_EQ(w.RunLog(), std::string(kStamp) + ", Write Data = " + c.line + "\r\n");
    } else if (c.outcome == Result::Failed) {
      EXPECT_EQ(w.DataFile(), "<none>");
      const std::string log = w.RunLog();
      // For A1 the log must begin "2012/03/23 14:05:09, Lookup Failed = A1 (". The search for the
      // reason starts after this prefix, so a match inside the scanned value does not count.
      const std::string start = std::string(kStamp) + ", Lookup Failed = " + c.line + " (";
      EXPECT_EQ(log.substr(0, start.size()), start) << log;
      EXPECT_NE(log.find(c.message, start.size()), std::string::npos) << log;
      // The first CR LF found must be the last two characters, which rules out both a second log
      // line and a line break within the reason.
      EXPECT_EQ(log.find("\r\n"), log.size() - 2) << "one line";
      EXPECT_EQ(log.substr(log.size() - 3), ")\r\n");
    } else {
      EXPECT_EQ(w.DataFile(), "<none>");
      EXPECT_EQ(w.RunLog(), "<none>") << "no log line for a line that is not recorded";
    }
    if (c.outcome) {
      ASSERT_EQ(w.outcomes.size(), 1u);
      EXPECT_EQ(w.outcomes[0].value, c.line);
      EXPECT_EQ(w.outcomes[0].result, *c.outcome);
      // A reason is present exactly when the lookup failed; a value that was not found carries
      // none.
      EXPECT_EQ(w.outcomes[0].reason.empty(), c.outcome != Result::Failed);
      EXPECT_EQ(w.outcomes[0].time.tm_sec, 9) << "the handler's clock";
      if (c.reply) {
        // The outcome holds the answer in the narrow code page, the frame in UTF-8, so one side is
        // converted before comparing.
        EXPECT_EQ(codepage::NarrowToUtf8(w.outcomes[0].answer), c.reply->text) << "the answer as sent";
      }
      if (c.outcome == Result::Recorded) {
        EXPECT_EQ(w.outcomes[0].answer, "") << "nothing answered";
      }
      // Measured in real time and not by the fixed clock, so only the sign can be checked.
      EXPECT_GE(w.outcomes[0].answerMs, 0);
    } else {
      EXPECT_TRUE(w.outcomes.empty());
    }
    const std::vector<std::string> texts = w.messages.Texts();
    if (c.message.empty()) {
      // The streamed part is evaluated only when the expectation fails, that is when texts has an
      // element, so front() is not called on an empty list.
      EXPECT_TRUE(texts.empty()) << texts.front();
    } else {
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_NE(texts[0].find(c.message), std::string::npos) << texts[0];
    }
    EXPECT_FALSE(w.ADOC1.IsOpen()) << "the connection closes itself with the last query";
  }
}

TEST(LineHandler, LookupAndReplyResultAndOptionsReadForEachLine) {
  World w;
  w.settings.WriteEnabled = false;
  w.ADOC1.Open();  // as Connect leaves it
  // LookupAndReply sends the frame itself and returns true only for a found value. Not found and
  // failed both return false; the reply text and the message box tell them apart.
  EXPECT_TRUE(w.handler.LookupAndReply("goods", "code", "A1"));
  EXPECT_FALSE(w.ADOC1.IsOpen()) << "the connection closes itself with the last query";
  EXPECT_FALSE(w.handler.LookupAndReply("goods", "code", "a1")) << "text compares exactly";
  EXPECT_FALSE(w.handler.LookupAndReply("nosuch", "code", "A1"));
  // Only the missing table raised a box; the value that was not found did not.
  ASSERT_EQ(w.messages.Texts().size(), 1u);

  // The spacing changed between two lines applies to the very next reply;
  // the date column puts the timestamp before the recorded line.
  w.settings.WriteEnabled = true;
  w.settings.DateColumn = true;
  w.settings.returns[0].enabled = w.settings.returns[1].enabled = true;
  w.settings.returns[0].column = "code";
  w.settings.returns[1].column = "price";
  w.handler.HandleLine("A1");
  w.settings.LineSpacing = 1;
  w.handler.HandleLine("A1");
  std::vector<std::string> texts;
  for (const DecodedFrame& frame : test::ReadFrames(w.pty)) texts.push_back(frame.TextUtf8);
  // The first three frames come from the direct LookupAndReply calls, the last two from
  // HandleLine. Between those two only LineSpacing changed, from one CR after each field to two.
  EXPECT_EQ(texts, (std::vector<std::string>{"正確", "錯誤", "查詢失敗", "A1\r3.5\r", "A1\r\r3.5\r\r"}));
  EXPECT_EQ(w.DataFile(), std::string(kStamp) + ",A1\r\n" + kStamp + ",A1\r\n");
}

// Fixes the order for a found line: reply first, then the data file, then the "Write Data" log
// entry. If the data file fails, the device already has its answer and the run log stays without
// the entry.
TEST(LineHandler, RecordingErrorsArePassedOnAfterTheReply) {
  World w;
  // A directory under the data file's name makes the handler's access to it fail, while the lookup
  // and the port keep working.
  std::filesystem::create_directory(w.dir.File("IN2012-0323-01.txt"));  // cannot be read as a file
  try {
    w.handler.HandleLine("A1");
    // Records a failure without throwing, so the catch below cannot swallow it.
    ADD_FAILURE() << "no error";
  } catch (const std::exception& error) {
    EXPECT_NE(std::string(error.what()).find("Cannot read the data file"), std::string::npos) << error.what();
  }
  const std::vector<DecodedFrame> frames = test::ReadFrames(w.pty);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].TextUtf8, "正確");
  EXPECT_TRUE(w.messages.Texts().empty()) << "not a lookup error";
  EXPECT_EQ(w.RunLog(), "<none>");
}

// With comparison off there is no reply, and the outcome is the only sign that the line arrived.
// It has to be reported even though HandleLine ends with an exception.
TEST(LineHandler, ALineOnlyRecordedIsReportedWhenTheDataFileFails) {
  World w;
  w.settings.CompareEnabled = false;
  std::filesystem::create_directory(w.dir.File("IN2012-0323-01.txt"));  // cannot be read as a file
  EXPECT_THROW(w.handler.HandleLine("B7"), std::exception) << "the data file's error is passed on";
  ASSERT_EQ(w.outcomes.size(), 1u) << "the scan is reported all the same";
  EXPECT_EQ(w.outcomes[0].value, "B7");
  EXPECT_EQ(w.outcomes[0].result, Result::Recorded);
}

// The reply, the message box and the outcome must all be delivered although writing the log
// throws. Letting the exception out earlier would leave the device or the user without the result.
TEST(LineHandler, AFailedLookupIsAnsweredAndShownWhenTheRunLogCannotBeWritten) {
  World w;
  w.settings.CompareTable = "nosuch";
  std::filesystem::create_directory(w.dir.File("ZQXWDB2012-0323-01.log"));  // cannot be written as a file
  EXPECT_THROW(w.handler.HandleLine("A1"), std::exception) << "the run log's error is passed on";
  const std::vector<DecodedFrame> frames = test::ReadFrames(w.pty);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].TextUtf8, "查詢失敗");
  ASSERT_EQ(w.messages.Texts().size(), 1u) << "the lookup's own error is shown first";
  EXPECT_NE(w.messages.Texts()[0].find("no such table: nosuch"), std::string::npos);
  ASSERT_EQ(w.outcomes.size(), 1u);
  EXPECT_EQ(w.outcomes[0].result, Result::Failed);
}

TEST(LineHandler, AnInterruptedLookupSendsLogsAndShowsNothing) {
  World w;
  // The interruption is kept until the next lookup, which then ends without a result. HandleLine
  // returns normally, and an interrupted lookup is treated neither as not found nor as failed, so
  // the device gets no failure reply.
  w.ADOC1.Interrupt();  // a stop, before the lookup waits on the source
  w.handler.HandleLine("A1");
  EXPECT_TRUE(test::ReadFrames(w.pty).empty());
  EXPECT_TRUE(w.messages.Texts().empty());
  EXPECT_TRUE(w.outcomes.empty());
  EXPECT_EQ(w.RunLog(), "<none>");
  EXPECT_EQ(w.DataFile(), "<none>");
}

// A lookup that fails at the source marks it away in the watch, and following lines get the
// failure reply from the remembered reason. A missing return column must not do this, since the
// source itself did answer.
TEST(LineHandler, ASourceThatFailedIsAwayAndLaterLinesAreAnsweredWithoutIt) {
  struct Case {
    const char* what;
    std::function<void(World&)> fault;  // before the first line
    bool away;                          // after the first line
    // The lines expected after both scans, without their stamps. Left empty for a case that does
    // not go away, because the loop moves on before comparing it.
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {"a failed lookup: the next line is not tried",
       [](World& w) { test::SqliteExec(w.dbPath, "DROP TABLE goods;"); }, true,
       {"Lookup Failed = A1 (no such table: goods)", "Lookup Failed = A1 (source away: no such table: goods)"}},
      {"a missing return column is no fault of the source",
       [](World& w) {
         w.settings.returns[0].enabled = true;
         w.settings.returns[0].column = "nosuch";
       },
       false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    SourceWatch watch({});
    SourceWatch::Plan plan;
    // The plan names the same source, table and field as the settings the handler uses for its
    // lookups.
    plan.connectionString = w.settings.ConnectionString;
    plan.table = "goods";
    plan.field = "code";
    plan.firstRetry = std::chrono::hours(1);  // no check brings it back here
    watch.Start(plan);
    w.handler.WatchSource(&watch);
    c.fault(w);
    w.handler.HandleLine("A1");
    EXPECT_EQ(watch.Away(), c.away);
    if (!c.away) continue;
    // With the table back, a real lookup of A1 would succeed. The second failure reply therefore
    // proves that the handler went by the watch and not by the source.
    test::SqliteExec(w.dbPath, kGoods);  // the source would answer now: it is not asked
    w.handler.HandleLine("A1");
    const std::vector<DecodedFrame> frames = test::ReadFrames(w.pty);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].TextUtf8, "查詢失敗");
    EXPECT_EQ(test::StampedLines(w.RunLog(), ", "), c.log);
    ASSERT_EQ(w.outcomes.size(), 2u);
    EXPECT_EQ(w.outcomes[1].result, Result::Failed);
    // The "source away: " prefix belongs to the log line alone; the outcome and the message box
    // carry the bare reason.
    EXPECT_EQ(w.outcomes[1].reason, "no such table: goods");
    EXPECT_EQ(w.messages.Texts(), (std::vector<std::string>{"no such table: goods", "no such table: goods"}))
        << "each failure answer is told, as before";
  }
}

// A window's box for a line while the source is away tells the away reason
// in Chinese, as the box of the line that found it away did.
TEST(LineHandler, WhileTheSourceIsAwayTheBoxSpeaksTheWindowsLanguage) {
  World w;
  w.messages.language = Language::Chinese;
  SourceWatch watch({});
  SourceWatch::Plan plan;
  plan.connectionString = w.settings.ConnectionString;
  plan.table = "goods";
  plan.field = "code";
  plan.firstRetry = std::chrono::hours(1);
  watch.Start(plan);
  w.handler.WatchSource(&watch);
  std::filesystem::rename(w.dbPath, w.dbPath + ".away");  // the database cannot be opened
  w.handler.HandleLine("A1");
  // A different value from the first line, so equal boxes also show that the text does not contain
  // the scanned value.
  w.handler.HandleLine("A2");
  const std::vector<std::string> shown = w.messages.Texts();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1], shown[0]);
  // rfind with position 0 can match only at the start, so this tests a prefix; the rest of the
  // message is left open.
  EXPECT_EQ(shown[1].rfind("資料庫無法開啟：", 0), 0u) << shown[1];
  EXPECT_EQ(watch.AwayReason().rfind("Cannot open the SQLite database", 0), 0u) << "the run log's words stay English";
}

TEST(LineHandler, TheAnswerTimeRunsFromTheLinesArrival) {
  World w;
  // Uses the steady clock, which setting the system time does not move. Counting from the start of
  // HandleLine would give just the short lookup time, well under the 1500 ms required below.
  const auto arrived = std::chrono::steady_clock::now() - std::chrono::milliseconds(1500);
  w.handler.HandleLine("A1", arrived);  // it waited 1.5 s before the handler took it
  ASSERT_EQ(w.outcomes.size(), 1u);
  EXPECT_GE(w.outcomes[0].answerMs, 1500);
}

TEST(LineHandler, AFailedLookupsLogLineKeepsADriversMessageOnOneLine) {
  // The CR LF and the two blanks after "connect:" shrink to one space, and the line break at the
  // end disappears. The run log keeps one entry per line this way.
  EXPECT_EQ(LookupFailedLogLine("A1", "could not connect:\r\n  Connection refused\n"),
            "Lookup Failed = A1 (could not connect: Connection refused)");
  // The value comes in narrow and the reason in UTF-8; the result is narrow throughout.
  EXPECT_EQ(LookupFailedLogLine(N("蘋果"), "找不到"), N("Lookup Failed = 蘋果 (找不到)")) << "narrow text, as the log";
}

// The same found and not-found replies with each other kind of data source.
struct SourceCase {
  std::string what;
  // Also decides where connectionOrFile goes: 0 and 1 take a connection string, higher kinds the
  // path of a database file.
  int kind;
  std::string connectionOrFile;
  std::string table;
  std::string field;
  std::string foundValue;
  std::string notFoundValue;
  std::string returnColumn;
  std::string returnText;  // UTF-8
};

// Runs one found and one not-found value through a full handler and checks replies and record. It
// returns void because the ASSERT macros need that; a failed one leaves only this function, and
// the calling test goes on.
void ExpectFoundAndNotFound(const SourceCase& c) {
  SCOPED_TRACE(c.what);
  TempDir dir;
  Settings settings;
  settings.Kind = c.kind;
  (c.kind <= 1 ? settings.ConnectionString : settings.DatabaseFile) = c.connectionOrFile;
  settings.CompareEnabled = settings.WriteEnabled = true;
  settings.CompareTable = c.table;
  settings.CompareField = c.field;
  settings.returns[0].enabled = true;
  settings.returns[0].label = "=";
  settings.returns[0].column = c.returnColumn;
  data::Connection ADOC1;
  ApplyConnectionSettings(settings, ADOC1);
  Pty pty;
  LinkState link;
  link.Port = std::make_unique<ComPort>(115200, 1, pty.PortPath());
  ASSERT_TRUE(link.Port->Open());
  DatedFiles files(dir.File("run.log"), dir.File("data.txt"), {}, &FixedClock);
  test::RecordedMessages messages;
  // Built without a clock, unlike in World: the file names are fixed and DateColumn is off, so
  // nothing checked here depends on the time.
  LineHandler handler(settings, ADOC1, link, files, messages);

  handler.HandleLine(c.foundValue);
  handler.HandleLine(c.notFoundValue);
  link.Port->Close();

  const std::vector<DecodedFrame> frames = test::ReadFrames(pty);
  // The usual cause of a wrong count is a source that could not be reached, so the first message
  // box is printed. The list can be empty when this fails, hence the test before front().
  ASSERT_EQ(frames.size(), 2u) << (messages.Texts().empty() ? "" : messages.Texts().front());
  EXPECT_EQ(frames[0].StatusA, 0x00);
  EXPECT_EQ(frames[0].TextUtf8, "=" + c.returnText + "\r");
  EXPECT_EQ(frames[1].StatusA, 0x04);
  EXPECT_EQ(frames[1].TextUtf8, "錯誤");
  EXPECT_TRUE(messages.Texts().empty());
  // Only the found value is recorded; the second line must leave no trace in the data file.
  EXPECT_EQ(test::ReadFileBytes(dir.File("data.txt")), c.foundValue + "\r\n");
}

TEST(LineHandlerSources, PostgresThroughOdbc) {
  if (test::TestServerAddress().port.empty()) {
    ZQX_MISSING_PART("ZQX_PG_PORT is not set: no PostgreSQL test server (scripts/pg-test-server)");
  }
  test::PgDatabase db(test::TestServerAddress());
  db.Exec("CREATE TABLE goods (code text, name text); INSERT INTO goods VALUES ('P1', '梨子'), ('P1', 'later');");
  ExpectFoundAndNotFound({"PostgreSQL", 1, db.OdbcString(), "goods", "code", "P1", "P2", "name", "梨子"});
}

TEST(LineHandlerSources, ExcelWorkbook) {
  TempDir dir;
  const std::string book = dir.File("goods book.xls");  // a space in the path, used unquoted
  const std::string script = dir.File("make.py");
  test::WriteFileBytes(script,
                       "# -*- coding: utf-8 -*-\nimport sys, xlwt\nwb = xlwt.Workbook(encoding='utf-8')\n"
                       "ws = wb.add_sheet('Goods')\n"
                       "for r, row in enumerate([['Code', 'Name'], ['X1', '香蕉'], ['X2', 'other']]):\n"
                       "  for c, v in enumerate(row):\n    ws.write(r, c, v)\n"
                       "wb.save(sys.argv[1])\n");
  // The single quotes keep the blank in the workbook's name from splitting it into two shell
  // arguments.
  ASSERT_EQ(std::system(("/usr/bin/python3 '" + script + "' '" + book + "'").c_str()), 0)
      << "/usr/bin/python3 with python3-xlwt is needed (scripts/install-deps)";
  // The sheet "Goods" is addressed as the table "Goods$", and its first row supplies the column
  // names. X3 is in no row, while X1 leads to the name beside it.
  ExpectFoundAndNotFound({"Excel", 3, book, "Goods$", "Code", "X1", "X3", "Name", "香蕉"});
}

TEST(LineHandlerSources, AccessDatabases) {
  const char* folder = std::getenv("ZQX_TESTDATA");
  // A variable that is set but empty counts as not set; otherwise the paths below would be looked
  // up relative to the working directory.
  if (folder == nullptr || *folder == '\0') {
    ZQX_MISSING_PART("ZQX_TESTDATA is not set: run scripts/fetch-test-data and set ZQX_TESTDATA to its folder");
  }
  const std::filesystem::path data(folder);
  ExpectFoundAndNotFound({"Jet 4", 2, (data / "Monitor.mdb").string(), "Monitor_Authenticate", "ID", "1", "2",
                          "EMail_Address", "nobody@sunnyline.co.za"});
  // The not-found value is just the first word of the found one, so a match on part of the text
  // would show up here. The returned id is a number in the reply's text, "=6" and a CR.
  ExpectFoundAndNotFound(
      {"Jet 3", 2, (data / "testodbc.mdb").string(), "FPdev", "UserName", "Jonas Maebe", "Jonas", "id", "6"});
}

}  // namespace
}  // namespace zqx
