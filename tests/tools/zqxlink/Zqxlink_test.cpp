// zqxlink, the bridge without a window, run as a real process: a program
// folder with ConFig.INI, the test as the device on a pseudo-terminal (or
// zqxdev device as the device), SQLite and PostgreSQL as data sources.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/ComPort.h"
#include "platform/CodePage.h"
#include "support/ChildProcess.h"
#include "support/DeviceEnd.h"
#include "support/Eventually.h"
#include "support/MissingPart.h"
#include "support/PgServer.h"
#include "support/Pty.h"
#include "support/SqliteFile.h"
#include "support/StampedLines.h"
#include "support/TcpRelay.h"
#include "support/TempDir.h"

namespace zqx {
namespace {

using namespace std::chrono_literals;
using test::Pty;
using test::TempDir;

// Turns UTF-8 test text into the narrow bytes that go into ConFig.INI. WriteFileBytes is handed
// the settings as they stand, so labels, table names and port names outside ASCII must be
// converted first. Text read back from frames is compared as UTF-8 and does not pass through here.
std::string N(const std::string& utf8) { return codepage::Utf8ToNarrow(utf8); }

using Child = test::ChildProcess;

using test::StampedLines;

// A program folder: ConFig.INI with COM7 mapped to a device, the options of
// `database` and `message` sections given as INI lines.
struct ProgramDir {
  // Both section arguments must end each line with CRLF, since the next text is joined on
  // directly: "input=1" without it would run into "[Message]" and lose that section. [Ports] maps
  // COM7 whatever portName says, so a portName such as "COMx" gives a folder whose port name has
  // no mapping.
  ProgramDir(const std::string& device, const std::string& databaseLines, const std::string& messageLines = "",
             const std::string& portName = "COM7") {
    ini = "[COM]\r\nCOM=" + portName + "\r\n[Ports]\r\nCOM7=" + device + "\r\n[database]\r\n" + databaseLines +
          "[Message]\r\n" + messageLines;
    // The same bytes stay in `ini`, so a test can compare the file afterwards and see that the
    // bridge left it alone.
    test::WriteFileBytes(dir.File("ConFig.INI"), ini);
  }
  // The one file whose name starts with prefix and ends with extension, or empty.
  std::string Dated(const std::string& prefix, const std::string& extension) const {
    std::string found;
    // directory_iterator gives entries in no fixed order, so the search goes through the whole
    // folder instead of stopping at the first match; that is also how a second match is noticed.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      const std::string name = entry.path().filename().string();
      // The size test must come before the compare: for a name shorter than the extension, the
      // subtraction would wrap round and compare would throw. An empty prefix matches each name,
      // so Dated("", ".txt") asks whether the folder holds a .txt file of whatever name.
      if (name.rfind(prefix, 0) == 0 && name.size() > extension.size() &&
          name.compare(name.size() - extension.size(), extension.size(), extension) == 0) {
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be
        // used in a function that returns a string. After a second match the search goes on and
        // the last one found is returned.
        EXPECT_TRUE(found.empty()) << "two files: " << found << ", " << name;
        found = entry.path().string();
      }
    }
    return found;
  }
  // The run log's messages without their timestamps (each checked).
  std::vector<std::string> RunLogMessages() const {
    // No run log yet gives an empty list, which tests use to show that nothing was logged. A
    // folder with two run logs fails inside Dated, so callers also check that there is just one.
    const std::string path = Dated("ZQXWDB", ".log");
    return path.empty() ? std::vector<std::string>{} : StampedLines(test::ReadFileBytes(path), ", ");
  }

  // Waits (generously) until a run log message starts with `start`.
  bool LogGets(const std::string& start) const {
    // Each try finds and reads the log again, since the bridge is still writing to it. The result
    // has to be asserted by the caller; nothing here fails the test when the message does not
    // come.
    return test::Eventually([&] {
      for (const std::string& line : RunLogMessages()) {
        if (line.rfind(start, 0) == 0) return true;
      }
      return false;
    });
  }

  // Tests declare the ProgramDir before the bridge's Child. Locals are destroyed in reverse order,
  // so the Child goes before the folder it works in.
  TempDir dir;
  std::string ini;
};

// Ends with CRLF so that further [database] lines can be added straight after it.
std::string SqliteConnect(const std::string& path) { return "connect=Provider=SQLite;Data Source=" + path + "\r\n"; }

// A1 is there twice to pin down which row answers: tests expect 蘋果 and 3.5 from the first, not
// "second" and 7. The last code is stored as O'Brien [x] "q"] (the doubled quote is SQL escaping)
// and holds the characters that would break a query which pasted or bracketed the value
// carelessly.
const char* kGoods = R"sql(
  CREATE TABLE goods (code TEXT, name TEXT, price REAL);
  INSERT INTO goods VALUES ('A1', '蘋果', 3.5);
  INSERT INTO goods VALUES ('A1', 'second', 7.0);
  INSERT INTO goods VALUES ('O''Brien [x] "q"]', 'quoted', 1.0);
)sql";

// Returns without waiting for the bridge to get anywhere. A test that expects a link calls Linked
// before it writes to the port; a test that expects a refusal calls Wait for the exit code.
Child StartBridge(const ProgramDir& program) { return Child({ZQXLINK_PATH, "--dir", program.dir.Path().string()}); }

// Waits for the bridge to say that it is linked.
::testing::AssertionResult Linked(Child& bridge) {
  // An empty result stands for a line that did not come. The failure then lists what the bridge
  // did print, so a start that was refused shows its reason in the test output.
  const std::string line = bridge.ErrLineWith("zqxlink: linked on COM7");
  if (!line.empty()) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << "not linked; standard error:";
  for (const std::string& seen : bridge.SeenErr()) failure << "\n  " << seen;
  return failure;
}

// One run through the normal path: a found record, one not found, one with awkward characters and
// a line to be ignored, then the stop and a look at both files. The expected texts follow from the
// settings below, so a change to one needs a change to the other.
TEST(Zqxlink, AnswersRecordsLogsAndStopsOnSigterm) {
  Pty pty;
  TempDir data;
  test::SqliteExec(data.File("goods.db"), kGoods);
  // compret2 is switched off and names a column the table lacks: the link must still come up and
  // the answer must not mention it. LineSpace=1 is what puts the empty line between the two
  // returned fields.
  ProgramDir program(pty.PortPath(),
                     "dbType=1\r\n" + SqliteConnect(data.File("goods.db")) +
                         "comp=1\r\ncmptable=goods\r\ncmpfield=code\r\n"
                         "compret1=1\r\nfiledName1=" + N("品名:") + "\r\ncmpretfield1=name\r\n"
                         "compret2=0\r\ncmpretfield2=nosuch\r\n"
                         "compret3=1\r\nfiledName3=P:\r\ncmpretfield3=price\r\n"
                         "LineSpace=1\r\ninput=1\r\nDateField=1\r\nWriteFILE=IN\r\n",
                     "AUTO=1\r\nAUTOClose=10\r\n");
  Child bridge = StartBridge(program);
  ASSERT_TRUE(Linked(bridge));

  // Four lines in one write, so the bridge has to split them itself and answer in order. Three
  // frames are expected, as the line starting with "~" gets none.
  pty.Write("A1\r\nZ9\r\nO'Brien [x] \"q\"]\r\n~device frame\r\n");
  const std::vector<DecodedFrame> frames = test::WaitForFrames(pty, 3);
  ASSERT_EQ(frames.size(), 3u);
  // Built as label, value, line end, the empty line of LineSpace, then the next label and value:
  // "品名:" + "蘋果" + "\r" + "\r" + "P:" + "3.5".
  EXPECT_EQ(frames[0].TextUtf8, "品名:蘋果\r\rP:3.5");
  // AUTOClose=10 in the settings, sent as a byte: 10 is 0x0A.
  EXPECT_EQ(frames[0].AutoClose, 0x0A);
  EXPECT_EQ(frames[0].StatusA, 0x00);
  EXPECT_EQ(frames[1].TextUtf8, "錯誤");
  // Not found is told apart from found by status 04 03 against a first byte of 00. A failed lookup
  // carries the same 04 03 and differs only in its text.
  EXPECT_EQ(frames[1].StatusA, 0x04);
  EXPECT_EQ(frames[1].StatusB, 0x03);
  // The column holds the real number 1.0, which is shown as "1", while 3.5 keeps its decimals.
  EXPECT_EQ(frames[2].TextUtf8, "品名:quoted\r\rP:1");
  // Three frames were already read, so this pause is what would catch a late fourth one.
  EXPECT_TRUE(test::ReadFrames(pty, 300ms).empty()) << "no reply to a line from the device's own frames";

  bridge.Signal(SIGTERM);
  EXPECT_EQ(bridge.Wait(), 0);
  EXPECT_FALSE(bridge.ErrLineWith("zqxlink: stopped").empty());
  // Boxes are printed as "message: ..." on standard error. A record that is merely not found must
  // not raise one.
  for (const std::string& line : bridge.SeenErr()) {
    EXPECT_EQ(line.find("message"), std::string::npos) << line;
  }

  // Only found records are written: Z9 was answered with an error and leaves no line, and neither
  // does the "~" line.
  EXPECT_EQ(program.RunLogMessages(), (std::vector<std::string>{"COM PORT OPEN", "Write Data = A1",
                                                                "Write Data = O'Brien [x] \"q\"]"}))
      << "no line for the Disconnect";
  const std::string dataFile = program.Dated("IN", ".txt");
  ASSERT_FALSE(dataFile.empty());
  // DateField=1 puts a stamp and a bare comma before each record, while the run log separates with
  // a comma and a space. Without DateField the data file holds the plain record.
  EXPECT_EQ(StampedLines(test::ReadFileBytes(dataFile), ","),
            (std::vector<std::string>{"A1", "O'Brien [x] \"q\"]"}));
  EXPECT_EQ(test::ReadFileBytes(program.dir.File("ConFig.INI")), program.ini) << "the settings file is never written";
}

TEST(Zqxlink, AnUnpluggedReaderIsReportedAndAnsweredAgainOnceBack) {
  // The port is mapped to a link that names the device, as /dev/serial/by-id does.
  TempDir links;
  const std::filesystem::path byId = links.Path() / "usb-reader-if00-port0";
  Pty first;
  // The settings name the link, not the pseudo-terminal, so the device behind it can change later
  // without a change to ConFig.INI.
  test::PointLinkAt(byId, first.PortPath());
  TempDir data;
  test::SqliteExec(data.File("goods.db"), kGoods);
  ProgramDir program(byId.string(), "dbType=1\r\n" + SqliteConnect(data.File("goods.db")) +
                                        "comp=1\r\ncmptable=goods\r\ncmpfield=code\r\n"
                                        "compret1=1\r\ncmpretfield1=price\r\ninput=1\r\n");
  Child bridge = StartBridge(program);
  ASSERT_TRUE(Linked(bridge));
  first.Write("A1\r\n");
  ASSERT_EQ(test::WaitForFrames(first, 1).size(), 1u);

  first.CloseMaster();  // the adapter is pulled: its device and its name go away
  std::filesystem::remove(byId);
  EXPECT_NE(bridge.ErrLineWith("message: ").find("Port COM7 was lost"), std::string::npos);

  Pty second;  // plugged in again; it gets another device name
  // The bridge gets no new settings and no signal here. It has to try the same path again by
  // itself and follow the link to the new device.
  test::PointLinkAt(byId, second.PortPath());
  EXPECT_NE(bridge.ErrLineWith("message: ").find("Port COM7 is open again"), std::string::npos);
  // Written only after the "open again" message, when the bridge has the new port and can receive
  // the line.
  second.Write("A1\r\n");
  const std::vector<DecodedFrame> frames = test::WaitForFrames(second, 1);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].TextUtf8, "3.5\r");

  bridge.Signal(SIGTERM);
  EXPECT_EQ(bridge.Wait(), 0);
  // A loss and a return each leave one line, and the record after the return is logged as usual.
  // Repeated attempts to open the port while it was away must not add lines of their own.
  EXPECT_EQ(program.RunLogMessages(), (std::vector<std::string>{"COM PORT OPEN", "Write Data = A1", "COM PORT ERROR",
                                                                "COM PORT OPEN", "Write Data = A1"}));
}

// The frames of failed lookups: the device shows them as errors, like not-found.
void ExpectLookupFailedFrames(const std::vector<DecodedFrame>& frames, std::size_t count) {
  // A fatal assertion leaves only this helper, not the test that called it. It is needed here so
  // that a wrong number of frames is reported once, before their contents are looked at.
  ASSERT_EQ(frames.size(), count);
  for (const DecodedFrame& frame : frames) {
    // The text is the one thing that separates this from a record not found, which says "錯誤" with
    // the same status bytes.
    EXPECT_EQ(frame.TextUtf8, "查詢失敗");
    EXPECT_EQ(frame.StatusA, 0x04);
    EXPECT_EQ(frame.StatusB, 0x03);
  }
}

// Each run log message starts with one of `starts`, in order.
void ExpectLogStarts(const std::vector<std::string>& log, const std::vector<std::string>& starts) {
  // The sizes must agree before the loop, which uses one index for both lists. The whole log is
  // printed because a missing or extra line is otherwise hard to place.
  ASSERT_EQ(log.size(), starts.size()) << ::testing::PrintToString(log);
  // Only the start is compared, since messages go on with wording from the system or a driver.
  // "SOURCE AWAY = " matches whatever reason follows it.
  for (std::size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i].rfind(starts[i], 0), 0u) << log[i];
}

// The source changes under a running link (Connect refuses settings that
// do not fit it): every line that fails is answered, logged and reported.
TEST(Zqxlink, AFailedLookupIsAnsweredLoggedAndReportedPerLine) {
  // Both cases use this one device in turn, so each must stop its bridge and read both frames
  // before the next one starts.
  Pty pty;
  TempDir data;
  struct Case {
    const char* what;
    std::string options;
    std::string change;
    std::string message;
    std::vector<std::string> log;  // after "COM PORT OPEN"
  };
  // The two cases differ in what the failure says about the source. With the table gone the source
  // counts as away: the second line is refused with "source away" and the reason kept from the
  // first. With only a column gone the source did answer, so no SOURCE AWAY is logged and both
  // lines fail in the same words.
  const std::string noTable = "Lookup Failed = A1 (no such table: goods)";
  const std::string noField = "Lookup Failed = A1 (Field 'name' not found in table 'goods')";
  for (const Case& c :
       {Case{"no such table: the source is away after the first line", "cmptable=goods\r\ncmpfield=code\r\n",
             "ALTER TABLE goods RENAME TO gone;", "no such table: goods",
             {noTable, "SOURCE AWAY = no such table: goods", "Lookup Failed = A1 (source away: no such table: goods)"}},
        Case{"no such return column: the source answered",
             "cmptable=goods\r\ncmpfield=code\r\ncompret1=1\r\ncmpretfield1=name\r\n",
             "ALTER TABLE goods DROP COLUMN name;", "Field 'name' not found in table 'goods'", {noField, noField}}}) {
    SCOPED_TRACE(c.what);
    // The case's description becomes the file name, so it must not contain a slash. Each case
    // needs its own database because the change made below spoils it.
    const std::string database = data.File(std::string(c.what) + ".db");
    test::SqliteExec(database, kGoods);
    ProgramDir program(pty.PortPath(), "dbType=0\r\n" + SqliteConnect(database) + "comp=1\r\ninput=1\r\n" + c.options);
    Child bridge = StartBridge(program);
    ASSERT_TRUE(Linked(bridge));
    // Must come after Linked: made earlier, the change would be caught by the check in Connect and
    // the bridge would not start.
    test::SqliteExec(database, c.change);
    pty.Write("A1\r\n");
    EXPECT_NE(bridge.ErrLineWith("message: " + c.message), "");
    // Sent after the first failure has been reported, so the two lines are handled as separate
    // lookups and the second message cannot be mistaken for the first.
    pty.Write("A1\r\n");
    EXPECT_NE(bridge.ErrLineWith("message: " + c.message), "") << "the next line is handled too";
    ExpectLookupFailedFrames(test::WaitForFrames(pty, 2), 2);
    // SIGINT here and SIGTERM in most other tests; both must end the bridge with exit code 0.
    bridge.Signal(SIGINT);
    EXPECT_EQ(bridge.Wait(), 0);
    std::vector<std::string> log = {"COM PORT OPEN"};
    log.insert(log.end(), c.log.begin(), c.log.end());
    EXPECT_EQ(program.RunLogMessages(), log) << "logged, not recorded";
    // The empty prefix covers .txt files of whatever name: a failed lookup must not create a data
    // file.
    EXPECT_EQ(program.Dated("", ".txt"), "");
  }
}

// Unlike the test above, one record is answered before the table goes. The log therefore has to
// show a good record, the failure and the change to away in that order.
TEST(Zqxlink, ATableDroppedWhileLinkedIsAnsweredAsAFailedLookup) {
  Pty pty;
  TempDir data;
  test::SqliteExec(data.File("goods.db"), kGoods);
  ProgramDir program(pty.PortPath(), "dbType=1\r\n" + SqliteConnect(data.File("goods.db")) +
                                         "comp=1\r\ncmptable=goods\r\ncmpfield=code\r\ninput=1\r\n");
  Child bridge = StartBridge(program);
  ASSERT_TRUE(Linked(bridge));
  pty.Write("A1\r\n");
  ASSERT_EQ(test::WaitForFrames(pty, 1).size(), 1u);

  test::SqliteExec(data.File("goods.db"), "DROP TABLE goods;");
  pty.Write("A1\r\n");
  ExpectLookupFailedFrames(test::WaitForFrames(pty, 1), 1);
  EXPECT_NE(bridge.ErrLineWith("message: no such table: goods"), "");
  // The message can reach standard error before this line is in the log. A stop sent without
  // waiting could end the bridge first, and the list expected below would be one line short.
  ASSERT_TRUE(program.LogGets("SOURCE AWAY = "));
  bridge.Signal(SIGTERM);
  EXPECT_EQ(bridge.Wait(), 0);
  EXPECT_EQ(program.RunLogMessages(),
            (std::vector<std::string>{"COM PORT OPEN", "Write Data = A1", "Lookup Failed = A1 (no such table: goods)",
                                      "SOURCE AWAY = no such table: goods"}));
}

// Each start fails at a different step, and the log shows how far it got. The data source is
// opened before the port, so the last three cases log no "COM PORT OPEN" even though they are
// given the busy device.
TEST(Zqxlink, AFailedConnectIsReportedAndEndsWithExitCode1) {
  TempDir data;
  test::SqliteExec(data.File("goods.db"), kGoods);
  Pty busy;
  // The test itself holds the port through the bridge's own port class, so the bridge meets a
  // device that another program really has open. It stays open for the whole table of cases.
  ComPort holder(115200, 1, busy.PortPath());
  ASSERT_TRUE(holder.Open());
  struct Case {
    const char* what;
    std::string device;
    std::string portName;
    std::string connect;
    // Looked for anywhere in the last line of standard error, while the entries of `log` must each
    // match the start of a log line.
    std::string message;
    std::vector<std::string> log;
  };
  // "COM PORT OPEN" is logged before the attempt, so a port that cannot be opened leaves that
  // line, then the error, then the reason for the failed start.
  const std::vector<Case> cases = {
      {"missing device", data.File("no-such-port"), "COM7", SqliteConnect(data.File("goods.db")), "Cannot open the port",
       {"COM PORT OPEN", "COM PORT ERROR: no such device (COM7, " + data.File("no-such-port") + ")",
        "Start failed: cannot open COM7 (" + data.File("no-such-port") + "): no such device (is the reader"}},
      {"port held by another", busy.PortPath(), "COM7", SqliteConnect(data.File("goods.db")), "Cannot open the port",
       {"COM PORT OPEN", "COM PORT ERROR: busy: another program has it open (COM7, " + busy.PortPath() + ")",
        "Start failed: cannot open COM7 (" + busy.PortPath() + "): busy: another program has it open"}},
      {"a port name that names no port", busy.PortPath(), "COMx", SqliteConnect(data.File("goods.db")),
       "'COMx' is not a port: type a port name such as COM3, or 3",
       {"Start failed: 'COMx' is not a port: type a port name such as COM3, or 3"}},
      {"data source that does not open", busy.PortPath(), "COM7",
       SqliteConnect(data.File("no/such/folder.db")), "unable to open", {"Start failed: Cannot open the SQLite database"}},
      {"a table the source lacks", busy.PortPath(), "COM7",
       SqliteConnect(data.File("goods.db")) + "comp=1\r\ncmptable=FPdev\r\ncmpfield=code\r\n",
       "The comparison settings do not fit the data source: the table 'FPdev' does not exist.",
       {"Start failed: The comparison settings do not fit the data source: the table 'FPdev' does not exist."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramDir program(c.device, "dbType=1\r\n" + c.connect, "", c.portName);
    Child bridge = StartBridge(program);
    // Exit code 1 is a start that failed with usable arguments; bad arguments give 2.
    EXPECT_EQ(bridge.Wait(), 1);
    EXPECT_NE(bridge.ErrLineWith("message: "), "");
    // The call above has read as far as the message, so the last line seen is the message itself.
    EXPECT_NE(bridge.SeenErr().back().find(c.message), std::string::npos) << bridge.SeenErr().back();
    ExpectLogStarts(program.RunLogMessages(), c.log);
  }
  holder.Close();
}

// [COM] COM= names the port as forgivingly as the window's port box.
TEST(Zqxlink, APortNamedAnyWayInTheSettingsFileLinks) {
  Pty pty;
  TempDir data;
  test::SqliteExec(data.File("goods.db"), kGoods);
  // A bare number, lower case with a zero and spaces around it, and full-width characters. The
  // mapping exists only under COM7, so each of them must be brought to that name before the bridge
  // can link.
  for (const char* portName : {"7", " com07 ", "ＣＯＭ７"}) {
    SCOPED_TRACE(portName);
    ProgramDir program(pty.PortPath(), "dbType=1\r\n" + SqliteConnect(data.File("goods.db")), "", N(portName));
    Child bridge = StartBridge(program);
    ASSERT_TRUE(Linked(bridge));
    bridge.Signal(SIGTERM);
    EXPECT_EQ(bridge.Wait(), 0);
    // A single entry, so finding the port by a loose name costs no failed attempt first.
    EXPECT_EQ(program.RunLogMessages(), std::vector<std::string>{"COM PORT OPEN"});
  }
}

// The boxes follow the locale: Chinese for zh_TW, English otherwise; the run
// log keeps its English words either way.
TEST(Zqxlink, BoxesFollowTheLocale) {
  // Three kinds of failed start are run in each locale: a device that does not exist, a database
  // that does not open and a name that is not a port. The box is checked in the language of the
  // case, the log against the same English text in both.
  TempDir data;
  test::SqliteExec(data.File("goods.db"), kGoods);
  struct Case {
    const char* locale;
    std::string port;
    std::string source;
    std::string noPort;
  };
  // Kept in a variable because the expected box texts contain the full path.
  const std::string missingDb = data.File("no-such.db");
  const Case cases[] = {
      {"zh_TW.UTF-8", "連接埠開啟失敗", "資料庫無法開啟：unable to open database file（" + missingDb + "）。請到「資料庫」頁",
       "無法辨識連接埠「COMx」。請到「連接」頁輸入連接埠"},
      {"C", "Cannot open the port", "Cannot open the SQLite database '" + missingDb + "': unable to open",
       "'COMx' is not a port: type a port name such as COM3, or 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    ::setenv("LC_ALL", c.locale, 1);
    // LC_ALL is set in the test's own process before the bridges of this turn are started, and
    // they take it from there. It is removed after the loop so that bridges started by later tests
    // do not run in the last locale used here.
    ProgramDir noPort(data.File("no-such-port"), "dbType=1\r\n" + SqliteConnect(data.File("goods.db")));
    Child portBridge = StartBridge(noPort);
    EXPECT_EQ(portBridge.Wait(), 1);
    EXPECT_NE(portBridge.ErrLineWith("message: ").find(c.port), std::string::npos) << portBridge.ErrLineWith("message");
    ExpectLogStarts(noPort.RunLogMessages(), {"COM PORT OPEN", "COM PORT ERROR", "Start failed: cannot open COM7"});

    Pty pty;
    // The device exists this time, so the only thing that can fail is the database.
    ProgramDir noSource(pty.PortPath(), "dbType=1\r\n" + SqliteConnect(missingDb));
    Child sourceBridge = StartBridge(noSource);
    EXPECT_EQ(sourceBridge.Wait(), 1);
    EXPECT_NE(sourceBridge.ErrLineWith("message: ").find(c.source), std::string::npos)
        << sourceBridge.ErrLineWith("message");
    ExpectLogStarts(noSource.RunLogMessages(), {"Start failed: Cannot open the SQLite database"});

    // Device and database are both good here; the start fails on the name alone.
    ProgramDir noPortNamed(pty.PortPath(), "dbType=1\r\n" + SqliteConnect(data.File("goods.db")), "", "COMx");
    Child noPortBridge = StartBridge(noPortNamed);
    EXPECT_EQ(noPortBridge.Wait(), 1);
    EXPECT_NE(noPortBridge.ErrLineWith("message: ").find(c.noPort), std::string::npos)
        << noPortBridge.ErrLineWith("message");
    ExpectLogStarts(noPortNamed.RunLogMessages(), {"Start failed: 'COMx' is not a port"});
  }
  ::unsetenv("LC_ALL");
}

TEST(Zqxlink, FailedStartsInARowShareOneRunLogThatSaysWhyEachFailed) {
  TempDir data;
  test::SqliteExec(data.File("goods.db"), kGoods);
  // Nothing exists at this path at first. Further down it becomes a link to a pseudo-terminal, so
  // the same settings go from failing to working.
  const std::string unplugged = data.File("reader");
  ProgramDir program(unplugged, "dbType=1\r\n" + SqliteConnect(data.File("goods.db")));
  const std::string why = "Start failed: cannot open COM7 (" + unplugged + "): no such device (is the reader";
  // Each start is waited for before the next begins, since a second bridge for the same folder
  // would be refused for that reason instead.
  for (int start = 0; start < 20; ++start) EXPECT_EQ(StartBridge(program).Wait(), 1);
  std::vector<std::string> expected;
  for (int start = 0; start < 20; ++start) {
    // Three lines for each failed start, so 20 starts give 60 lines. They must sit in one file, as
    // RunLogMessages fails when it finds two.
    expected.insert(expected.end(), {"COM PORT OPEN", "COM PORT ERROR: no such device (COM7, " + unplugged + ")", why});
  }
  ExpectLogStarts(program.RunLogMessages(), expected);

  // The reader is plugged in: the start that succeeds ends the row in the
  // same run log, and the start after it takes a new one.
  Pty pty;
  test::PointLinkAt(unplugged, pty.PortPath());
  // The first of these starts still belongs to the row of failures and writes to the existing log;
  // the second follows a success and opens a new one. Two files in all, not 22.
  for (int start = 0; start < 2; ++start) {
    Child bridge = StartBridge(program);
    ASSERT_TRUE(Linked(bridge));
    bridge.Signal(SIGTERM);
    EXPECT_EQ(bridge.Wait(), 0);
  }
  std::vector<std::string> runLogs;
  for (const auto& entry : std::filesystem::directory_iterator(program.dir.Path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("ZQXWDB2", 0) == 0) runLogs.push_back(name);
  }
  // The folder is listed in no fixed order; sorting puts -01 before -02, which the indexes below
  // depend on.
  std::sort(runLogs.begin(), runLogs.end());
  ASSERT_EQ(runLogs.size(), 2u) << ::testing::PrintToString(runLogs);
  EXPECT_NE(runLogs[0].find("-01.log"), std::string::npos);
  EXPECT_NE(runLogs[1].find("-02.log"), std::string::npos);
  const std::vector<std::string> first = StampedLines(test::ReadFileBytes(program.dir.File(runLogs[0])), ", ");
  // 60 lines from the failures and one from the start that worked: 61.
  EXPECT_EQ(first.size(), expected.size() + 1) << "the row's last start opened the port in the same run log";
  EXPECT_EQ(first.back(), "COM PORT OPEN");
}

// The lock belongs to the folder, not to the text of its path, and a refusal must leave the
// running bridge and its files untouched.
TEST(Zqxlink, ASecondBridgeForTheSameFolderRefuses) {
  Pty pty;
  TempDir data;
  test::SqliteExec(data.File("goods.db"), kGoods);
  ProgramDir program(pty.PortPath(), "dbType=1\r\n" + SqliteConnect(data.File("goods.db")) +
                                         "comp=1\r\ncmptable=goods\r\ncmpfield=code\r\n");
  Child first = StartBridge(program);
  ASSERT_TRUE(Linked(first));

  // The same folder however it is written: as given, with a trailing
  // separator, and through a symbolic link.
  TempDir elsewhere;
  const std::filesystem::path link = elsewhere.Path() / "link";
  std::filesystem::create_directory_symlink(program.dir.Path(), link);
  for (const std::string& dir : {program.dir.Path().string(), program.dir.Path().string() + "/", link.string()}) {
    SCOPED_TRACE(dir);
    // Started directly because StartBridge takes the path from the ProgramDir and could not pass
    // the other spellings.
    Child second({ZQXLINK_PATH, "--dir", dir});
    EXPECT_EQ(second.Wait(), 1);
    // The message is expected to name the real folder in each case, also when the bridge was
    // started through the link.
    EXPECT_NE(second.ErrLineWith("another bridge already runs for " + program.dir.Path().string()), "");
  }
  EXPECT_EQ(program.RunLogMessages(), std::vector<std::string>{"COM PORT OPEN"}) << "a refused one writes nothing";

  pty.Write("A1\r\n");
  const std::vector<DecodedFrame> frames = test::WaitForFrames(pty, 1);
  ASSERT_EQ(frames.size(), 1u) << "the first one still answers";
  // No return columns are set, so a found record is answered with this fixed text.
  EXPECT_EQ(frames[0].TextUtf8, "正確");
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(), 0);
}

TEST(Zqxlink, ARestartedPostgresServerIsReportedPerLineAndAnsweredOnceBack) {
  if (test::TestServerAddress().port.empty()) {
    ZQX_MISSING_PART("ZQX_PG_PORT is not set: no PostgreSQL test server (scripts/pg-test-server)");
  }
  // A server of its own, since the test stops it; halting the shared one would break other tests
  // that use it.
  test::PrivatePgServer server(std::string(ZQX_SOURCE_DIR) + "/scripts/pg-test-server");
  test::PgDatabase db(server.Address());
  db.Exec("CREATE TABLE goods (code text, name text); INSERT INTO goods VALUES ('P1', 'pear');");
  const test::PgAddress& address = server.Address();
  const std::string odbc = "Driver={PostgreSQL Unicode};Server=" + address.host + ";Port=" + address.port +
                           ";Database=" + db.Name() + ";Uid=" + address.user;
  Pty pty;
  ProgramDir program(pty.PortPath(), "dbType=1\r\nconnect=" + odbc +
                                         "\r\ncomp=1\r\ncmptable=goods\r\ncmpfield=code\r\n"
                                         "compret1=1\r\ncmpretfield1=name\r\ninput=1\r\n");
  Child bridge = StartBridge(program);
  ASSERT_TRUE(Linked(bridge));
  pty.Write("P1\r\n");
  ASSERT_EQ(test::WaitForFrames(pty, 1).size(), 1u);

  server.Halt();
  // Each turn waits for its message before the next line is written. The first lookup finds the
  // server gone; the second is refused because the source already counts as away, yet its message
  // must still give the original reason.
  for (int i = 0; i < 2; ++i) {
    pty.Write("P1\r\n");
    const std::string message = bridge.ErrLineWith("message: ");
    EXPECT_NE(message.find("Connection refused"), std::string::npos) << message;
  }
  ExpectLookupFailedFrames(test::WaitForFrames(pty, 2), 2);

  server.Resume();
  // The bridge reconnects in the background, without a line from the device to prompt it. A record
  // sent before this point could still be answered as a failed lookup.
  ASSERT_TRUE(program.LogGets("SOURCE BACK")) << "the watch reaches the server again";
  pty.Write("P1\r\n");
  const std::vector<DecodedFrame> frames = test::WaitForFrames(pty, 1);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].TextUtf8, "pear\r");
  bridge.Signal(SIGTERM);
  EXPECT_EQ(bridge.Wait(), 0);
  // One change to away and one back, however many attempts the watch made in between.
  ExpectLogStarts(program.RunLogMessages(),
                  {"COM PORT OPEN", "Write Data = P1", "Lookup Failed = P1 (", "SOURCE AWAY = ",
                   "Lookup Failed = P1 (source away: ", "SOURCE BACK", "Write Data = P1"});
  // Entry 2 is the first failed lookup, after the port line and the first good record.
  EXPECT_NE(program.RunLogMessages()[2].find("Connection refused"), std::string::npos);
}

TEST(Zqxlink, AStopEndsABridgeWhoseLookupWaitsOnASilentDatabase) {
  const test::PgAddress server = test::TestServerAddress();
  if (server.port.empty()) {
    ZQX_MISSING_PART("ZQX_PG_PORT is not set: no PostgreSQL test server (scripts/pg-test-server)");
  }
  struct Case {
    const char* what;
    std::vector<int> signals;          // sent 200 ms apart
    // The 200 ms pause after each signal counts towards this. With two signals 400 ms of the 1500
    // are spent sleeping, which leaves 1100 ms for the bridge to end.
    std::chrono::milliseconds within;  // from the first signal
  } cases[] = {
      {"SIGTERM: the stop waits a while, then ends the bridge", {SIGTERM}, 5s},
      {"a second signal ends it at once", {SIGINT, SIGINT}, 1500ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::PgDatabase db(server);
    db.Exec("CREATE TABLE goods (code text, name text); INSERT INTO goods VALUES ('P1', 'pear');");
    Pty pty;
    ProgramDir program(pty.PortPath(), "dbType=1\r\nconnect=" + db.OdbcString() +
                                           "\r\ncomp=1\r\ncmptable=goods\r\ncmpfield=code\r\n"
                                           "compret1=1\r\ncmpretfield1=name\r\ninput=1\r\nWriteFILE=IN\r\n");
    Child bridge = StartBridge(program);
    ASSERT_TRUE(Linked(bridge));
    pty.Write("P1\r\n");
    // An answered lookup first, so the silence that follows can only come from the lock and not
    // from a wrong setting.
    ASSERT_EQ(test::WaitForFrames(pty, 1).size(), 1u);

    // Another session holds the table locked: the next lookup gets no answer.
    Child locker({"/usr/bin/psql", "-X", "-q", "-At", "-h", server.host, "-p", server.port, "-U", server.user,
                  "-d", db.Name()});
    // LOCK TABLE takes the strongest lock by default, which also blocks plain reads, and holds it
    // until the transaction ends. psql keeps the transaction open for as long as its input stays
    // open.
    locker.WriteInput("BEGIN; LOCK TABLE goods; SELECT 'locked';\n");
    // The word is printed only after the lock has been granted, so reading it is what makes sure
    // the next lookup will wait.
    ASSERT_EQ(locker.OutLine(), "locked");
    pty.Write("P1\r\n");
    EXPECT_TRUE(test::ReadFrames(pty, 700ms).empty()) << "the lookup was answered";

    const auto signalled = std::chrono::steady_clock::now();
    for (int signal : c.signals) {
      bridge.Signal(signal);
      std::this_thread::sleep_for(200ms);
    }
    // The wait is longer than the limit checked below, so a bridge that ends late is reported by
    // its time and not as one that did not end.
    EXPECT_EQ(bridge.Wait(8s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, c.within);
    // The lock is kept until the bridge has gone, so it cannot have ended because its lookup was
    // answered. At the end of its input psql quits and the server rolls the transaction back.
    locker.CloseInput();
    EXPECT_EQ(locker.Wait(), 0);

    // The files hold whole lines: the answered record, and its log line.
    EXPECT_EQ(program.RunLogMessages(), (std::vector<std::string>{"COM PORT OPEN", "Write Data = P1"}));
    // P1 was sent twice but appears once: the record whose lookup was cut short must leave
    // nothing, not even part of a line.
    EXPECT_EQ(test::ReadFileBytes(program.Dated("IN", ".txt")), "P1\r\n");
  }
}

// A PostgreSQL data source behind a relay whose connections can go silent
// (packets dropped, no reset): a program folder for it, with `extra` added
// to the connection string and `options` to its [database] lines.
struct SilentSourceBridge {
  // `extra` is joined to the end of the connection string and so must begin with a semicolon, as
  // in ";General Timeout=3". `options` are whole INI lines ending in CRLF.
  explicit SilentSourceBridge(const std::string& extra, const std::string& options = "")
      : db(test::TestServerAddress()), relay(test::TestServerAddress().host, test::TestServerAddress().port) {
    db.Exec("CREATE TABLE goods (code text, name text); INSERT INTO goods VALUES ('P1', 'pear');");
    // The bridge is pointed at the relay's port on this machine, while `db` talks to the server
    // directly. Silencing the relay therefore cuts off the bridge alone, and the test can still
    // reach its database.
    const std::string odbc = "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + relay.Port() +
                             ";Database=" + db.Name() + ";Uid=" + test::TestServerAddress().user + extra;
    program = std::make_unique<ProgramDir>(pty.PortPath(), "dbType=1\r\nconnect=" + odbc +
                                                               "\r\ncomp=1\r\ncmptable=goods\r\ncmpfield=code\r\n"
                                                               "compret1=1\r\ncmpretfield1=name\r\n" + options);
  }
  // The order matters: the program folder is built from the database name, the relay's port and
  // the device path, so it comes last. In destruction the relay goes before the database behind
  // it.
  test::PgDatabase db;
  test::TcpRelay relay;
  Pty pty;
  // A pointer because the settings can only be put together in the constructor's body, once the
  // table exists and the connection string has been built.
  std::unique_ptr<ProgramDir> program;
};

TEST(Zqxlink, ASilentServerGivesAFailedLookupAtTheTimeLimitAndTheNextLineIsAnswered) {
  if (test::TestServerAddress().port.empty()) {
    ZQX_MISSING_PART("ZQX_PG_PORT is not set: no PostgreSQL test server (scripts/pg-test-server)");
  }
  // A limit of 3 s keeps the test short and makes it appear in the message; without it the default
  // of 30 s would apply.
  SilentSourceBridge source(";General Timeout=3");
  Child bridge = StartBridge(*source.program);
  ASSERT_TRUE(Linked(bridge));
  source.pty.Write("P1\r\n");
  ASSERT_EQ(test::WaitForFrames(source.pty, 1).size(), 1u);

  // After the first answer, so the connection that goes quiet is one already in use. With no reset
  // arriving, only the time limit can end the lookup.
  source.relay.Silence();
  const auto start = std::chrono::steady_clock::now();
  source.pty.Write("P1\r\n");
  const std::string message = bridge.ErrLineWith("message: ", 15s);
  EXPECT_NE(message.find("did not answer within 3 seconds"), std::string::npos) << message;
  // 3 s for the limit and 5 s to spare for a slow machine. It stays well below the default of 30
  // s, so it also shows that the setting took effect.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
  ExpectLookupFailedFrames(test::WaitForFrames(source.pty, 1), 1);

  // Only the connection held went silent: the watch's new one answers.
  ASSERT_TRUE(source.program->LogGets("SOURCE BACK"));
  source.pty.Write("P1\r\n");
  const std::vector<DecodedFrame> frames = test::WaitForFrames(source.pty, 1);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].TextUtf8, "pear\r");
  bridge.Signal(SIGTERM);
  EXPECT_EQ(bridge.Wait(), 0);
}

// With offline=1 the bridge keeps a copy of the compared values and answers from it when the
// source fails. The log has to show for each record that the copy was used, and why.
TEST(Zqxlink, WithOfflineOnALookupPastItsTimeLimitIsAnsweredFromTheLocalCopy) {
  if (test::TestServerAddress().port.empty()) {
    ZQX_MISSING_PART("ZQX_PG_PORT is not set: no PostgreSQL test server (scripts/pg-test-server)");
  }
  // The connect limit is shortened too, as new connections are silenced later and each attempt
  // would otherwise wait for 30 s.
  SilentSourceBridge source(";General Timeout=3;Connect Timeout=3", "offline=1\r\n");
  Child bridge = StartBridge(*source.program);
  ASSERT_TRUE(Linked(bridge));
  const auto giveUp = std::chrono::steady_clock::now() + 60s;
  // The copy is made after the link is up and is announced only in the run log. The server must
  // not go silent before that, or there would be nothing to answer from.
  auto copyMade = [&] {
    const std::vector<std::string> log = source.program->RunLogMessages();
    return std::find(log.begin(), log.end(), "Offline Copy Made = 1 values of goods.code") != log.end();
  };
  while (!copyMade() && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(copyMade()) << ::testing::PrintToString(source.program->RunLogMessages());
  EXPECT_TRUE(std::filesystem::exists(source.program->dir.File("ZQXCOPY.db")));
  // Answered by the live source. It leaves no log line because input is not set here, which is why
  // the log has only five entries at the end.
  source.pty.Write("P1\r\n");
  ASSERT_EQ(test::WaitForFrames(source.pty, 1).size(), 1u);

  // The server goes silent, also for the new connection after the time limit.
  source.relay.Silence();
  // Without this the watch could reconnect after the time limit, and P2 might be answered by the
  // server instead of the copy.
  source.relay.SilenceNewConnections(true);
  // P1 runs into the time limit and is then answered from the copy. P2 finds the source already
  // away and goes to the copy without another lookup.
  source.pty.Write("P1\r\nP2\r\n");
  const std::vector<DecodedFrame> frames = test::WaitForFrames(source.pty, 2, 30s);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].TextUtf8, "pear\r");
  // P2 is not in the copy and gets the normal not-found text, not the one for a failed lookup: the
  // copy counts as a full answer.
  EXPECT_EQ(frames[1].TextUtf8, "錯誤");
  bridge.Signal(SIGTERM);
  EXPECT_EQ(bridge.Wait(), 0);
  for (const std::string& line : bridge.SeenErr()) {
    EXPECT_EQ(line.find("message"), std::string::npos) << "no box while the copy answers: " << line;
  }
  const std::vector<std::string> log = source.program->RunLogMessages();
  // The port line, the copy made, P1 from the copy, the change to away and P2 from the copy. P1
  // gives "lookup failed" as its reason and P2 "source away".
  ASSERT_EQ(log.size(), 5u) << ::testing::PrintToString(log);
  EXPECT_EQ(log[2].rfind("Answered From Copy = P1 (copy 0 min old; lookup failed: ", 0), 0u) << log[2];
  EXPECT_NE(log[2].find("did not answer within 3 seconds"), std::string::npos) << log[2];
  EXPECT_EQ(log[3].rfind("SOURCE AWAY = ", 0), 0u) << log[3];
  EXPECT_EQ(log[4].rfind("Answered From Copy = P2 (copy 0 min old; source away: ", 0), 0u) << log[4];
  EXPECT_NE(log[4].find("did not answer within 3 seconds"), std::string::npos) << log[4];
}

TEST(Zqxlink, SigtermEndsTheBridgeWhileALookupWaitsOnASilentServer) {
  if (test::TestServerAddress().port.empty()) {
    ZQX_MISSING_PART("ZQX_PG_PORT is not set: no PostgreSQL test server (scripts/pg-test-server)");
  }
  SilentSourceBridge source("");  // the default limit of 30 s
  Child bridge = StartBridge(*source.program);
  ASSERT_TRUE(Linked(bridge));
  source.pty.Write("P1\r\n");
  ASSERT_EQ(test::WaitForFrames(source.pty, 1).size(), 1u);

  source.relay.Silence();
  source.pty.Write("P1\r\n");
  // There is nothing to read that shows a lookup is waiting, so a pause has to do.
  std::this_thread::sleep_for(500ms);  // the lookup waits now
  const auto start = std::chrono::steady_clock::now();
  bridge.Signal(SIGTERM);
  // Far below the 30 s limit of the lookup, so an exit within it must come from the signal and not
  // from the lookup giving up.
  EXPECT_EQ(bridge.Wait(5s), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(Zqxlink, AStopEndsABridgeWhoseConnectWaitsOnASilentServer) {
  if (test::TestServerAddress().port.empty()) {
    GTEST_SKIP() << "ZQX_PG_PORT is not set: no PostgreSQL test server (scripts/pg-test-server)";
  }
  struct Case {
    const char* what;
    std::vector<int> signals;  // sent 200 ms apart
    bool waitsForTheStop;      // not ended at once by a second signal
  } cases[] = {{"SIGTERM", {SIGTERM}, true}, {"SIGINT twice", {SIGINT, SIGINT}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SilentSourceBridge source("");  // the default connect limit of 30 s
    // Set before the bridge starts, so its very first connection already gets no answer and
    // Connect cannot finish.
    source.relay.SilenceNewConnections(true);
    Child bridge = StartBridge(*source.program);
    // The bridge does not get as far as "linked" here. This earlier line is the sign that it has
    // read its settings and is on its way to Connect.
    ASSERT_NE(bridge.ErrLineWith("zqxlink: settings from"), "");
    std::this_thread::sleep_for(1s);  // Connect waits on the server by then
    const auto signalled = std::chrono::steady_clock::now();
    for (int signal : c.signals) {
      bridge.Signal(signal);
      std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(bridge.Wait(10s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 5s);
    const std::string stopped = bridge.ErrLineWith("zqxlink: stopped");
    EXPECT_NE(stopped, "");
    if (c.waitsForTheStop) {
      // Compared whole, since the search above also accepts a line that goes on after these words.
      // After a second signal such an ending is allowed, so that case only needs the line to be
      // there.
      EXPECT_EQ(stopped, "zqxlink: stopped") << "Connect was interrupted, not cut off";
    }
    for (const std::string& line : bridge.SeenErr()) {
      EXPECT_EQ(line.find("message: "), std::string::npos) << "an interrupted Connect shows nothing: " << line;
    }
    // The port is opened after the data source, and "COM PORT OPEN" is the first thing logged, so
    // a start stopped in Connect leaves an empty log.
    EXPECT_TRUE(source.program->RunLogMessages().empty()) << "the port was never opened";
  }
}

// "frame +<ms>ms <decoded>" as zqxdev device prints it, without the time.
std::string WithoutTime(const std::string& line) {
  // The time differs from run to run and would spoil a comparison. "frame +203ms auto-close off"
  // becomes "frame auto-close off": the digits start at 7 and end at 10, and the rest is taken
  // from 13, after "ms ".
  const std::string prefix = "frame +";
  if (line.rfind(prefix, 0) != 0) return line;
  std::size_t i = prefix.size();
  while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
  // A line that does not have "ms " after the digits is given back unchanged, so an unexpected
  // format shows up in the test's comparison.
  return line.compare(i, 3, "ms ") == 0 ? "frame " + line.substr(i + 3) : line;
}

TEST(Zqxlink, ZqxdevPlaysTheDevice) {
  TempDir data;
  test::SqliteExec(data.File("goods.db"), kGoods);
  // The device must be started first: it chooses its own pseudo-terminal, and the bridge's
  // settings need that path.
  Child device({ZQXDEV_PATH, "device", "--interval", "200"});
  const std::string first = device.OutLine();
  ASSERT_EQ(first.rfind("device: /dev/pts/", 0), 0u) << first;
  device.WriteInput("A1\nZ9\n");
  // Ends the device's input. It can then finish after the last record and close its output, which
  // is what ends the reading loop below.
  device.CloseInput();

  // Drops "device: ", which is 8 characters long, and leaves the path.
  ProgramDir program(first.substr(8), "dbType=1\r\n" + SqliteConnect(data.File("goods.db")) +
                                          "comp=1\r\ncmptable=goods\r\ncmpfield=code\r\n",
                     "AUTO=0\r\n");
  Child bridge = StartBridge(program);
  ASSERT_TRUE(Linked(bridge));
  std::vector<std::string> printed;
  // An empty string marks the end of the device's output, so the loop runs until it has exited or
  // closed it.
  for (std::string line; !(line = device.OutLine()).empty();) printed.push_back(WithoutTime(line));
  EXPECT_EQ(device.Wait(), 0);
  // AUTO=0 shows as "auto-close off". The two status bytes are those of a found record and one not
  // found, here as the device itself decodes them.
  EXPECT_EQ(printed, (std::vector<std::string>{"sent A1", "frame auto-close off status 00 01 text 正確", "sent Z9",
                                               "frame auto-close off status 04 03 text 錯誤"}));
  bridge.Signal(SIGTERM);
  EXPECT_EQ(bridge.Wait(), 0);
}

// The file sources of kinds 2 and 3: the path comes from "dbfileName" and the
// bridge builds the connection string itself.
TEST(Zqxlink, AnswersFromAnExcelWorkbookAndAnAccessDatabase) {
  TempDir data;
  // The space in the name is deliberate cover for paths that need quoting, both in the shell
  // command below and in the connection string the bridge builds.
  const std::string book = data.File("goods book.xls");
  const std::string script = data.File("make.py");
  test::WriteFileBytes(script,
                       "# -*- coding: utf-8 -*-\nimport sys, xlwt\nwb = xlwt.Workbook(encoding='utf-8')\n"
                       "ws = wb.add_sheet('貨品')\n"
                       "for r, row in enumerate([['代號', 'Name'], ['X1', '香蕉'], ['x2', 'other']]):\n"
                       "  for c, v in enumerate(row):\n    ws.write(r, c, v)\n"
                       "wb.save(sys.argv[1])\n");
  // Checked with ASSERT because without the workbook the Excel case could only fail later with a
  // misleading message.
  ASSERT_EQ(std::system(("/usr/bin/python3 '" + script + "' '" + book + "'").c_str()), 0)
      << "/usr/bin/python3 with python3-xlwt is needed (scripts/install-deps)";
  struct Case {
    const char* what;
    std::string options;
    std::string found;
    std::string foundText;
    std::string notFound;
  };
  // A sheet is addressed as a table by its name with "$" added. The cell holds "x2" and the device
  // sends "X2", which must still match; X3 is in no row.
  std::vector<Case> cases = {
      {"Excel", "dbType=3\r\ndbfileName=" + N(book) + "\r\ncmptable=" + N("貨品$") + "\r\ncmpfield=" +
                    N("代號") + "\r\ncmpretfield1=Name\r\n",
       "X2", "=other", "X3"},
  };
  const char* folder = std::getenv("ZQX_TESTDATA");
  // The Access case needs a database from outside the source tree. A variable that is set but
  // empty counts as not set.
  if (folder != nullptr && *folder != '\0') {
    const std::string mdb = (std::filesystem::path(folder) / "testodbc.mdb").string();
    // "jonas maebe" must match whatever its case in the file, while "Jonas" alone must not: the
    // whole value is compared, not its beginning.
    cases.push_back({"Access", "dbType=2\r\ndbfileName=" + mdb +
                                   "\r\ncmptable=FPdev\r\ncmpfield=UserName\r\ncmpretfield1=id\r\n",
                     "jonas maebe", "=6", "Jonas"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pty pty;
    // "filedName1==" sets the label to a single "=", as only the first one separates name and
    // value. That is why the expected texts start with it.
    ProgramDir program(pty.PortPath(), c.options + "comp=1\r\ncompret1=1\r\nfiledName1==\r\n");
    Child bridge = StartBridge(program);
    ASSERT_TRUE(Linked(bridge));
    pty.Write(c.found + "\r\n" + c.notFound + "\r\n");
    const std::vector<DecodedFrame> frames = test::WaitForFrames(pty, 2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].TextUtf8, c.foundText + "\r") << "text compared without regard to case";
    EXPECT_EQ(frames[1].TextUtf8, "錯誤");
    bridge.Signal(SIGTERM);
    EXPECT_EQ(bridge.Wait(), 0);
  }
  // One case means that only Excel ran. This is reported at the end, so the Excel part is still
  // tested in full where the Access file is not available.
  if (cases.size() == 1) {
    ZQX_MISSING_PART("Access part not run: ZQX_TESTDATA is not set (scripts/fetch-test-data)");
  }
}

// An unknown option and a folder that does not exist are refused before a bridge is started, with
// exit code 2 to tell them from a failed start, and with a reason on standard error.
TEST(Zqxlink, RejectsBadArguments) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{ZQXLINK_PATH, "--bogus"}, {ZQXLINK_PATH, "--dir", "/no/such/folder"}}) {
    Child bridge(args);
    EXPECT_EQ(bridge.Wait(), 2) << args.back();
    EXPECT_NE(bridge.ErrLine(), "");
  }
}

}  // namespace
}  // namespace zqx
