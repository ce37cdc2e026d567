// zqxlink answering the device, run as a real process: the test (or zqxdev
// device) as the device on a pseudo-terminal; SQLite, an Excel workbook and an
// Access database as data sources; what it answers, records and logs.

#include <signal.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/DeviceEnd.h"
#include "support/MissingPart.h"
#include "support/Pty.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"
#include "ZqxlinkProcess.h"

namespace zqx {
namespace {

using namespace std::chrono_literals;
using test::Pty;
using test::TempDir;
using Child = test::ChildProcess;
using test::StampedLines;

// Four lines go out in one write: a value found, one not found, one full of quoting characters and
// one beginning with a tilde. Slot 2 is off (compret2=0), so the expected text holds the labels
// and values of slots 1 and 3 alone. The checks then run from the frames to the log, the data file
// and the settings file.
TEST(Zqxlink, AnswersRecordsLogsAndStopsOnSigterm) {
  Pty pty;
  TempDir data;
  test::SqliteExec(data.File("goods.db"), kGoods);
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

  // The third value holds a single quote, brackets and double quotes, characters that end or open
  // quoted text in SQL. It is answered with its own row, so the whole value must reach the
  // comparison unchanged.
  pty.Write("A1\r\nZ9\r\nO'Brien [x] \"q\"]\r\n~device frame\r\n");
  const std::vector<DecodedFrame> frames = test::WaitForFrames(pty, 3);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].TextUtf8, "品名:蘋果\r\rP:3.5");
  // AUTOClose=10 with AUTO=1 comes out as the byte 0x0A.
  EXPECT_EQ(frames[0].AutoClose, 0x0A);
  EXPECT_EQ(frames[0].StatusA, 0x00);
  EXPECT_EQ(frames[1].TextUtf8, "錯誤");
  EXPECT_EQ(frames[1].StatusA, 0x04);
  EXPECT_EQ(frames[1].StatusB, 0x03);
  EXPECT_EQ(frames[2].TextUtf8, "品名:quoted\r\rP:1");
  // A missing reply can only be shown by waiting a while, here 300 ms after the three expected
  // frames have arrived.
  EXPECT_TRUE(test::ReadFrames(pty, 300ms).empty()) << "no reply to a line from the device's own frames";

  bridge.Signal(SIGTERM);
  EXPECT_EQ(bridge.Wait(), 0);
  EXPECT_FALSE(bridge.ErrLineWith("zqxlink: stopped").empty());
  // A value that is not found is an ordinary answer, so it must not raise a "message" line as a
  // lost port or a failed lookup does.
  for (const std::string& line : bridge.SeenErr()) {
    EXPECT_EQ(line.find("message"), std::string::npos) << line;
  }

  // Z9 was answered but has no "Write Data" line: only values that were found are recorded.
  EXPECT_EQ(program.RunLogMessages(), (std::vector<std::string>{"COM PORT OPEN", "Write Data = A1",
                                                                "Write Data = O'Brien [x] \"q\"]"}))
      << "no line for the Disconnect";
  // WriteFILE=IN gives the data file's name its prefix. The file holds the same two values as the
  // log, again without Z9.
  const std::string dataFile = program.Dated("IN", ".txt");
  ASSERT_FALSE(dataFile.empty());
  EXPECT_EQ(StampedLines(test::ReadFileBytes(dataFile), ","),
            (std::vector<std::string>{"A1", "O'Brien [x] \"q\"]"}));
  EXPECT_EQ(test::ReadFileBytes(program.dir.File("ConFig.INI")), program.ini) << "the settings file is never written";
}

// The settings name the link rather than the device behind it, so pointing the link at a second
// pseudo-terminal stands for plugging the reader in again. One bridge process runs throughout and
// has to find the port again by itself.
TEST(Zqxlink, AnUnpluggedReaderIsReportedAndAnsweredAgainOnceBack) {
  // The port is mapped to a link that names the device, as /dev/serial/by-id does.
  TempDir links;
  const std::filesystem::path byId = links.Path() / "usb-reader-if00-port0";
  Pty first;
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
  // The loss must be reported before the link is made again; otherwise the test could not tell a
  // noticed loss from one that was missed.
  EXPECT_NE(bridge.ErrLineWith("message: ").find("Port COM7 was lost"), std::string::npos);

  Pty second;  // plugged in again; it gets another device name
  test::PointLinkAt(byId, second.PortPath());
  EXPECT_NE(bridge.ErrLineWith("message: ").find("Port COM7 is open again"), std::string::npos);
  // Written only after the reopening is reported, so the answer has to come over the new device.
  second.Write("A1\r\n");
  const std::vector<DecodedFrame> frames = test::WaitForFrames(second, 1);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].TextUtf8, "3.5\r");

  bridge.Signal(SIGTERM);
  EXPECT_EQ(bridge.Wait(), 0);
  // The second "COM PORT OPEN" follows the error in the same log, and the scan made after it is
  // recorded like the first.
  EXPECT_EQ(program.RunLogMessages(), (std::vector<std::string>{"COM PORT OPEN", "Write Data = A1", "COM PORT ERROR",
                                                                "COM PORT OPEN", "Write Data = A1"}));
}

// [COM] COM= names the port as forgivingly as the window's port box.
TEST(Zqxlink, APortNamedAnyWayInTheSettingsFileLinks) {
  // The three runs share this pseudo-terminal, so each bridge is stopped and waited for before the
  // next one opens it.
  Pty pty;
  TempDir data;
  test::SqliteExec(data.File("goods.db"), kGoods);
  // A bare number, spaces with lower case and a leading zero, and full-width characters must all
  // lead to the same mapped port.
  for (const char* portName : {"7", " com07 ", "ＣＯＭ７"}) {
    SCOPED_TRACE(portName);
    ProgramDir program(pty.PortPath(), "dbType=1\r\n" + SqliteConnect(data.File("goods.db")), "", N(portName));
    Child bridge = StartBridge(program);
    ASSERT_TRUE(Linked(bridge));
    bridge.Signal(SIGTERM);
    EXPECT_EQ(bridge.Wait(), 0);
    EXPECT_EQ(program.RunLogMessages(), std::vector<std::string>{"COM PORT OPEN"});
  }
}

// "frame +<ms>ms <decoded>" as zqxdev device prints it, without the time.
std::string WithoutTime(const std::string& line) {
  // For example, "frame +203ms auto-close off" becomes "frame auto-close off": the digits are
  // skipped, then the three characters "ms " after them.
  const std::string prefix = "frame +";
  // Other lines, such as "sent A1", pass through unchanged.
  if (line.rfind(prefix, 0) != 0) return line;
  std::size_t i = prefix.size();
  while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
  // A line without "ms " after the digits is returned whole, so an unexpected format shows up in
  // the caller's comparison.
  return line.compare(i, 3, "ms ") == 0 ? "frame " + line.substr(i + 3) : line;
}

// The device has to start first, because its first output line names the pseudo-terminal that the
// bridge's settings need.
TEST(Zqxlink, ZqxdevPlaysTheDevice) {
  TempDir data;
  test::SqliteExec(data.File("goods.db"), kGoods);
  Child device({ZQXDEV_PATH, "device", "--interval", "200"});
  const std::string first = device.OutLine();
  ASSERT_EQ(first.rfind("device: /dev/pts/", 0), 0u) << first;
  device.WriteInput("A1\nZ9\n");
  // End of input lets the device finish after its two lines, which in turn ends the reading loop
  // below.
  device.CloseInput();

  // "device: " is 8 characters long, so what remains is the path that starts with /dev/pts/.
  ProgramDir program(first.substr(8), "dbType=1\r\n" + SqliteConnect(data.File("goods.db")) +
                                          "comp=1\r\ncmptable=goods\r\ncmpfield=code\r\n",
                     "AUTO=0\r\n");
  Child bridge = StartBridge(program);
  ASSERT_TRUE(Linked(bridge));
  std::vector<std::string> printed;
  for (std::string line; !(line = device.OutLine()).empty();) printed.push_back(WithoutTime(line));
  EXPECT_EQ(device.Wait(), 0);
  // Each sent line is followed by its own frame. No return field is set, so a found value is
  // answered with 正確 alone, and AUTO=0 shows as "auto-close off".
  EXPECT_EQ(printed, (std::vector<std::string>{"sent A1", "frame auto-close off status 00 01 text 正確", "sent Z9",
                                               "frame auto-close off status 04 03 text 錯誤"}));
  bridge.Signal(SIGTERM);
  EXPECT_EQ(bridge.Wait(), 0);
}

// The file sources of kinds 2 and 3: the path comes from "dbfileName" and the
// bridge builds the connection string itself.
TEST(Zqxlink, AnswersFromAnExcelWorkbookAndAnAccessDatabase) {
  TempDir data;
  // The space in the name checks that the path survives in the connection string built from
  // dbfileName.
  const std::string book = data.File("goods book.xls");
  const std::string script = data.File("make.py");
  test::WriteFileBytes(script,
                       "# -*- coding: utf-8 -*-\nimport sys, xlwt\nwb = xlwt.Workbook(encoding='utf-8')\n"
                       "ws = wb.add_sheet('貨品')\n"
                       "for r, row in enumerate([['代號', 'Name'], ['X1', '香蕉'], ['x2', 'other']]):\n"
                       "  for c, v in enumerate(row):\n    ws.write(r, c, v)\n"
                       "wb.save(sys.argv[1])\n");
  // The single quotes keep each path one shell argument despite the space.
  ASSERT_EQ(std::system(("/usr/bin/python3 '" + script + "' '" + book + "'").c_str()), 0)
      << "/usr/bin/python3 with python3-xlwt is needed (scripts/install-deps)";
  struct Case {
    const char* what;
    std::string options;
    std::string found;
    std::string foundText;
    std::string notFound;
  };
  // The sheet 貨品 is addressed as the table 貨品$. Scanning X2 has to find the cell x2, and X3 is in
  // no row.
  std::vector<Case> cases = {
      {"Excel", "dbType=3\r\ndbfileName=" + N(book) + "\r\ncmptable=" + N("貨品$") + "\r\ncmpfield=" +
                    N("代號") + "\r\ncmpretfield1=Name\r\n",
       "X2", "=other", "X3"},
  };
  const char* folder = std::getenv("ZQX_TESTDATA");
  if (folder != nullptr && *folder != '\0') {
    const std::string mdb = (std::filesystem::path(folder) / "testodbc.mdb").string();
    // "Jonas" is only part of the name looked up before it and must not be found: the whole value
    // is compared.
    cases.push_back({"Access", "dbType=2\r\ndbfileName=" + mdb +
                                   "\r\ncmptable=FPdev\r\ncmpfield=UserName\r\ncmpretfield1=id\r\n",
                     "jonas maebe", "=6", "Jonas"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pty pty;
    // "filedName1==" sets the label to a single equals sign, which is why the expected texts begin
    // with one.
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
  // Only the Excel case is in the list when the folder is not set. This comes after the loop, so
  // the Excel checks have run by then.
  if (cases.size() == 1) {
    ZQX_MISSING_PART("Access part not run: ZQX_TESTDATA is not set (scripts/fetch-test-data)");
  }
}

}  // namespace
}  // namespace zqx
