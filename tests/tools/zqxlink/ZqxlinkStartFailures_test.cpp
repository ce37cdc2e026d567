// zqxlink when it cannot start, run as a real process: a port missing, held or
// misnamed, a data source that does not open, a folder another bridge holds,
// bad arguments; the exit code, the boxes on standard error and the run log.

#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "link/ComPort.h"
#include "support/ChildProcess.h"
#include "support/DeviceEnd.h"
#include "support/Pty.h"
#include "support/SqliteFile.h"
#include "support/StampedLines.h"
#include "support/TempDir.h"
#include "ZqxlinkProcess.h"

namespace zqx {
namespace {

using test::Pty;
using test::TempDir;
using Child = test::ChildProcess;
using test::StampedLines;

// Each case breaks one thing and checks the exit code, the box on standard error and the whole run
// log. The last three cases also use the held port, yet expect no COM PORT line: the port name and
// the data source are checked before the port is opened.
TEST(Zqxlink, AFailedConnectIsReportedAndEndsWithExitCode1) {
  TempDir data;
  test::SqliteExec(data.File("goods.db"), kGoods);
  Pty busy;
  // Holds the port for the whole loop. If this open failed, the case of a held port would test
  // nothing, hence the assertion.
  ComPort holder(115200, 1, busy.PortPath());
  ASSERT_TRUE(holder.Open());
  // `message` may stand anywhere in the last line seen on standard error. `log` lists the start of
  // each run log line, in order and with none left over, so an extra line fails the case too.
  struct Case {
    const char* what;
    std::string device;
    std::string portName;
    std::string connect;
    std::string message;
    std::vector<std::string> log;
  };
  // "COM PORT OPEN" is logged for the attempt, before its outcome is known, so it also precedes
  // the two port errors. SqliteConnect ends its line with CRLF, which lets the last case append
  // more [database] lines directly.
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
    // A new folder for each case keeps the logs apart; failed starts in one folder would add to
    // the same run log and break the exact line count.
    ProgramDir program(c.device, "dbType=1\r\n" + c.connect, "", c.portName);
    Child bridge = StartBridge(program);
    // Waiting for the exit first means that the run log is complete when it is compared below.
    EXPECT_EQ(bridge.Wait(), 1);
    EXPECT_NE(bridge.ErrLineWith("message: "), "");
    EXPECT_NE(bridge.SeenErr().back().find(c.message), std::string::npos) << bridge.SeenErr().back();
    ExpectLogStarts(program.RunLogMessages(), c.log);
  }
  // Released only after the loop, since the second case needs the port to be busy.
  holder.Close();
}

// The boxes follow the locale: Chinese for zh_TW, English otherwise; the run
// log keeps its English words either way.
TEST(Zqxlink, BoxesFollowTheLocale) {
  TempDir data;
  test::SqliteExec(data.File("goods.db"), kGoods);
  // The three texts are fragments looked for in the box line, one for each way to fail: no device,
  // no database, no usable port name.
  struct Case {
    const char* locale;
    std::string port;
    std::string source;
    std::string noPort;
  };
  // Used both in the settings and in the expected text, as the box names the file that did not
  // open.
  const std::string missingDb = data.File("no-such.db");
  const Case cases[] = {
      {"zh_TW.UTF-8", "連接埠開啟失敗", "資料庫無法開啟：unable to open database file（" + missingDb + "）。請到「資料庫」頁",
       "無法辨識連接埠「COMx」。請到「連接」頁輸入連接埠"},
      {"C", "Cannot open the port", "Cannot open the SQLite database '" + missingDb + "': unable to open",
       "'COMx' is not a port: type a port name such as COM3, or 3"},
  };
  // The locale goes into this process's environment before the bridges are started, and they take
  // it from there. It is unset after the loop so that later tests do not run under it; a failed
  // check inside ExpectLogStarts returns only from that function, so the unset is still reached.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    ::setenv("LC_ALL", c.locale, 1);
    // Each of the three failures gets a folder of its own, so each run log holds one start and can
    // be compared line for line.
    ProgramDir noPort(data.File("no-such-port"), "dbType=1\r\n" + SqliteConnect(data.File("goods.db")));
    Child portBridge = StartBridge(noPort);
    EXPECT_EQ(portBridge.Wait(), 1);
    EXPECT_NE(portBridge.ErrLineWith("message: ").find(c.port), std::string::npos) << portBridge.ErrLineWith("message");
    ExpectLogStarts(noPort.RunLogMessages(), {"COM PORT OPEN", "COM PORT ERROR", "Start failed: cannot open COM7"});

    // This device exists, so the missing database is the only thing wrong, and the log has no COM
    // PORT line because the start ends before the port is tried.
    Pty pty;
    ProgramDir noSource(pty.PortPath(), "dbType=1\r\n" + SqliteConnect(missingDb));
    Child sourceBridge = StartBridge(noSource);
    EXPECT_EQ(sourceBridge.Wait(), 1);
    EXPECT_NE(sourceBridge.ErrLineWith("message: ").find(c.source), std::string::npos)
        << sourceBridge.ErrLineWith("message");
    ExpectLogStarts(noSource.RunLogMessages(), {"Start failed: Cannot open the SQLite database"});

    // The name COMx goes into the [COM] section while [Ports] still maps COM7 to a working device,
    // so the name alone stops the start.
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
  // Nothing exists at this path yet. It later becomes a link to a pseudo-terminal, so the reader
  // is plugged in without touching ConFig.INI.
  const std::string unplugged = data.File("reader");
  ProgramDir program(unplugged, "dbType=1\r\n" + SqliteConnect(data.File("goods.db")));
  const std::string why = "Start failed: cannot open COM7 (" + unplugged + "): no such device (is the reader";
  // Each start is waited for before the next, so the runs follow one another and their lines do
  // not mix.
  for (int start = 0; start < 20; ++start) EXPECT_EQ(StartBridge(program).Wait(), 1);
  std::vector<std::string> expected;
  for (int start = 0; start < 20; ++start) {
    expected.insert(expected.end(), {"COM PORT OPEN", "COM PORT ERROR: no such device (COM7, " + unplugged + ")", why});
  }
  // RunLogMessages reports a failure when two files match, so this also checks that the twenty
  // starts left a single run log.
  ExpectLogStarts(program.RunLogMessages(), expected);

  // The reader is plugged in: the start that succeeds ends the row in the
  // same run log, and the start after it takes a new one.
  Pty pty;
  test::PointLinkAt(unplugged, pty.PortPath());
  // The first bridge must have exited before the second starts, because a running one holds the
  // folder.
  for (int start = 0; start < 2; ++start) {
    Child bridge = StartBridge(program);
    ASSERT_TRUE(Linked(bridge));
    bridge.Signal(SIGTERM);
    EXPECT_EQ(bridge.Wait(), 0);
  }
  std::vector<std::string> runLogs;
  // Two run logs are expected by now, which RunLogMessages does not accept, so the folder is
  // listed here. The names are sorted because a directory has no set order.
  for (const auto& entry : std::filesystem::directory_iterator(program.dir.Path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("ZQXWDB2", 0) == 0) runLogs.push_back(name);
  }
  std::sort(runLogs.begin(), runLogs.end());
  // An assertion rather than an expectation, as the lines below index both entries.
  ASSERT_EQ(runLogs.size(), 2u) << ::testing::PrintToString(runLogs);
  EXPECT_NE(runLogs[0].find("-01.log"), std::string::npos);
  EXPECT_NE(runLogs[1].find("-02.log"), std::string::npos);
  const std::vector<std::string> first = StampedLines(test::ReadFileBytes(program.dir.File(runLogs[0])), ", ");
  // 20 x 3 + 1 = 61 lines: the successful start logs its open and no error or failure after it.
  EXPECT_EQ(first.size(), expected.size() + 1) << "the row's last start opened the port in the same run log";
  EXPECT_EQ(first.back(), "COM PORT OPEN");
}

// The lock has to follow the folder and not its spelling, and a refused bridge must leave the
// running one and its log untouched.
TEST(Zqxlink, ASecondBridgeForTheSameFolderRefuses) {
  Pty pty;
  TempDir data;
  test::SqliteExec(data.File("goods.db"), kGoods);
  // A comparison without a return field: a code that is found gets the fixed text expected at the
  // end instead of a name from the table.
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
    Child second({ZQXLINK_PATH, "--dir", dir});
    EXPECT_EQ(second.Wait(), 1);
    // The same path is expected for all three spellings, so a bridge started through the link must
    // name the folder behind it and not the link.
    EXPECT_NE(second.ErrLineWith("another bridge already runs for " + program.dir.Path().string()), "");
  }
  // Compared whole and not by prefix: the one line is the first bridge's own, so three refusals
  // added nothing.
  EXPECT_EQ(program.RunLogMessages(), std::vector<std::string>{"COM PORT OPEN"}) << "a refused one writes nothing";

  pty.Write("A1\r\n");
  const std::vector<DecodedFrame> frames = test::WaitForFrames(pty, 1);
  ASSERT_EQ(frames.size(), 1u) << "the first one still answers";
  EXPECT_EQ(frames[0].TextUtf8, "正確");
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(), 0);
}

// Exit code 2 sets bad arguments apart from a start that failed, which ends with 1. A folder that
// does not exist counts as a bad argument.
TEST(Zqxlink, RejectsBadArguments) {
  // The first element spells out its type because the loop's list type is deduced from it; the
  // second can then be a plain brace list.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{ZQXLINK_PATH, "--bogus"}, {ZQXLINK_PATH, "--dir", "/no/such/folder"}}) {
    Child bridge(args);
    EXPECT_EQ(bridge.Wait(), 2) << args.back();
    // Some line must give the reason on standard error; its wording is left open.
    EXPECT_NE(bridge.ErrLine(), "");
  }
}

}  // namespace
}  // namespace zqx
