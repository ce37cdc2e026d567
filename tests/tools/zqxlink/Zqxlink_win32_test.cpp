// zqxlink.exe, the bridge without a window, run as a real Windows process: a
// program folder with ConFig.INI, the test as the device on the other end of
// a joined pair of COM ports, and the SQLite test database reached through
// the system's ODBC, or an Access database and an Excel workbook read by the
// program itself. Needs ZQX_TEST_COM_PORT (the bridge's port),
// ZQX_TEST_COM_DEVICE (the device's end) and ZQX_TEST_SQLITE_DB (made from
// odbc_win32_schema.sql), and for the file sources ZQX_TESTDATA
// (scripts/fetch-test-data) and ZQX_XLS_FIXTURES; without them the tests skip.

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "link/ComPort.h"
#include "link/DisplayFrameDecode.h"
#include "lookup/data/OdbcBackend.h"
#include "platform/CodePage.h"
#include "platform/Messages.h"
#include "platform/NarrowPath.h"
#include "support/HttpGet.h"
#include "support/JoinedComPorts.h"
#include "support/MissingPart.h"
#include "support/OdbcFilePath.h"
#include "support/StampedLines.h"
#include "support/TempDir.h"
#include "support/XlsFile.h"

namespace zqx {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Environment;
using test::TempDir;

std::string N(const std::string& utf8) { return codepage::Utf8ToNarrow(utf8); }

// zqxlink.exe running with --dir <folder>; its standard output and error go
// to a file in the test's own folder.
class Bridge {
 public:
  Bridge(const std::string& programDir, const std::string& outputFile) : outputFile_(outputFile) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE output = CreateFileA(outputFile.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot make " + outputFile);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = output;
    startup.hStdError = output;
    std::string commandLine = "\"" + NarrowFromPath(std::filesystem::path(ZQXLINK_PATH)) + "\" --dir \"" +
                              programDir + "\"";
    const BOOL started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process_);
    CloseHandle(output);
    if (!started) throw std::runtime_error("cannot start zqxlink: " + std::to_string(GetLastError()));
    CloseHandle(process_.hThread);
  }
  ~Bridge() {
    if (Wait(0ms) == kRunning) Terminate();
    CloseHandle(process_.hProcess);
  }
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  static constexpr DWORD kRunning = STILL_ACTIVE;

  // The exit code, or kRunning when it has not ended within `wait`.
  DWORD Wait(std::chrono::milliseconds wait = 10s) {
    if (WaitForSingleObject(process_.hProcess, static_cast<DWORD>(wait.count())) != WAIT_OBJECT_0) {
      return kRunning;
    }
    DWORD code = kRunning;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

  // Ends it at once. The bridge stops cleanly on Ctrl-Break, but under Wine
  // a test without a console cannot send one (GenerateConsoleCtrlEvent
  // fails), so the bridge is stopped the hard way; what it recorded so far
  // is in its files already.
  void Terminate() {
    TerminateProcess(process_.hProcess, 99);
    WaitForSingleObject(process_.hProcess, INFINITE);
  }

  std::string Output() const { return test::ReadFileBytes(outputFile_); }

  // Waits until its output holds `text`.
  bool Said(const std::string& text, std::chrono::milliseconds wait = 20s) const {
    const auto deadline = Clock::now() + wait;
    while (Output().find(text) == std::string::npos) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

 private:
  std::string outputFile_;
  PROCESS_INFORMATION process_{};
};

// The device on the other COM port: it writes lines and reads display frames.
class Device {
 public:
  Device() : port_(115200, std::atoi(Environment("ZQX_TEST_COM_DEVICE").c_str())) {
    port_.SetReadTimeout(50);
    if (!port_.Open()) throw std::runtime_error("cannot open " + port_.DevicePath());
    while (!port_.Read().empty()) {
    }
  }
  ~Device() { port_.Close(); }

  void Write(const std::string& bytes) { ASSERT_TRUE(port_.Write(bytes)); }

  // Decodes the frames that come within `wait`, until `count` came.
  std::vector<DecodedFrame> Frames(std::size_t count, std::chrono::milliseconds wait = 10s) {
    std::vector<DecodedFrame> frames;
    const auto deadline = Clock::now() + wait;
    while (frames.size() < count && Clock::now() < deadline) {
      for (const std::string& frame : splitter_.Feed(port_.Read())) frames.push_back(DecodeDisplayFrame(frame));
    }
    return frames;
  }

 private:
  ComPort port_;
  FrameSplitter splitter_;
};

using test::StampedLines;

std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// A program folder whose ConFig.INI links COM<ZQX_TEST_COM_PORT> with the
// goods table of the test database, comparison and recording on; or with the
// data source that `database` (lines of the [database] section) names.
struct ProgramDir {
  ProgramDir() : ProgramDir("dbType=1\r\nconnect=Driver=SQLite3;Database=" + Environment("ZQX_TEST_SQLITE_DB") +
                            "\r\ncomp=1\r\ncmptable=goods\r\ncmpfield=code\r\n"
                            "compret1=1\r\nfiledName1=" + N("品名:") + "\r\ncmpretfield1=name\r\n"
                            "compret2=0\r\ncmpretfield2=nosuch\r\n"
                            "compret3=1\r\nfiledName3=P:\r\ncmpretfield3=price\r\n"
                            "LineSpace=1\r\ninput=1\r\nDateField=1\r\nWriteFILE=IN\r\n") {}
  explicit ProgramDir(const std::string& database) {
    ini = "[COM]\r\nCOM=COM" + Environment("ZQX_TEST_COM_PORT") + "\r\n[database]\r\n" + database +
          "[Message]\r\nAUTO=1\r\nAUTOClose=10\r\n";
    test::WriteFileBytes(dir.File("ConFig.INI"), ini);
  }
  std::string Path() const { return NarrowFromPath(dir.Path()); }
  // The one file whose name starts with prefix and ends with extension, or empty.
  std::string Dated(const std::string& prefix, const std::string& extension) const {
    std::string found;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      const std::string name = NarrowFromPath(entry.path().filename());
      if (name.rfind(prefix, 0) == 0 && name.size() > extension.size() &&
          name.compare(name.size() - extension.size(), extension.size(), extension) == 0) {
        EXPECT_TRUE(found.empty()) << "two files: " << found << ", " << name;
        found = NarrowFromPath(entry.path());
      }
    }
    return found;
  }
  std::vector<std::string> RunLogMessages() const {
    const std::string path = Dated("ZQXWDB", ".log");
    return path.empty() ? std::vector<std::string>{} : StampedLines(test::ReadFileBytes(path), ", ");
  }

  TempDir dir;
  TempDir outputs;  // the bridges' standard error, kept out of the program folder
  std::string ini;
};

TEST(Win32Zqxlink, AnswersRecordsAndLogs) {
  REQUIRE_TEST_SETUP();
  Device device;
  ProgramDir program;
  Bridge bridge(program.Path(), program.outputs.File("bridge.txt"));
  ASSERT_TRUE(bridge.Said("zqxlink: linked on COM" + Environment("ZQX_TEST_COM_PORT") + " (\\\\.\\COM"))
      << bridge.Output();

  device.Write("A1\r\nZ9\r\nO'Brien [x] \"q\"]\r\n");
  const std::vector<DecodedFrame> frames = device.Frames(3);
  ASSERT_EQ(frames.size(), 3u) << bridge.Output();
  EXPECT_EQ(frames[0].TextUtf8, "品名:蘋果\r\rP:3.5");
  EXPECT_EQ(frames[0].AutoClose, 0x0A);
  EXPECT_EQ(frames[0].StatusA, 0x00);
  EXPECT_EQ(frames[1].TextUtf8, "錯誤");
  EXPECT_EQ(frames[1].StatusA, 0x04);
  EXPECT_EQ(frames[1].StatusB, 0x03);
  EXPECT_EQ(frames[2].TextUtf8, "品名:quoted\r\rP:1");

  // A line is recorded after its reply has gone out, its run log line before
  // its data file line, and Terminate ends the bridge at once: wait for the
  // second record in both files first.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  auto recorded = [&] {
    const std::string log = program.Dated("ZQXWDB", ".log");
    const std::string data = program.Dated("IN", ".txt");
    if (log.empty() || data.empty()) return false;
    return CountOf(test::ReadFileBytes(log), "Write Data = ") >= 2 &&
           StampedLines(test::ReadFileBytes(data), ",").size() >= 2;
  };
  while (!recorded() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
  bridge.Terminate();
  EXPECT_EQ(bridge.Output().find("message"), std::string::npos) << bridge.Output();
  EXPECT_EQ(program.RunLogMessages(),
            (std::vector<std::string>{"COM PORT OPEN", "Write Data = A1", "Write Data = O'Brien [x] \"q\"]"}));
  const std::string dataFile = program.Dated("IN", ".txt");
  ASSERT_FALSE(dataFile.empty());
  EXPECT_EQ(StampedLines(test::ReadFileBytes(dataFile), ","), (std::vector<std::string>{"A1", "O'Brien [x] \"q\"]"}));
  EXPECT_EQ(test::ReadFileBytes(program.dir.File("ConFig.INI")), program.ini) << "the settings file is never written";
}

TEST(Win32Zqxlink, ASecondBridgeForTheSameFolderRefuses) {
  REQUIRE_TEST_SETUP();
  Device device;
  ProgramDir program;
  Bridge first(program.Path(), program.outputs.File("first.txt"));
  ASSERT_TRUE(first.Said("zqxlink: linked on")) << first.Output();

  // The same folder written another way is the same folder.
  Bridge second(program.Path() + "/.", program.outputs.File("second.txt"));
  EXPECT_EQ(second.Wait(), 1u);
  EXPECT_NE(second.Output().find("zqxlink: another bridge already runs for " + program.Path() + "\\"),
            std::string::npos)
      << second.Output();
  // Folder names ignore case on Windows.
  std::string shouted = program.Path();
  for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Bridge third(shouted, program.outputs.File("third.txt"));
  EXPECT_EQ(third.Wait(), 1u) << third.Output();
  EXPECT_EQ(program.RunLogMessages(), std::vector<std::string>{"COM PORT OPEN"}) << "the others write nothing";

  device.Write("A1\r\n");
  const std::vector<DecodedFrame> frames = device.Frames(1);
  ASSERT_EQ(frames.size(), 1u) << "the first one still answers";
  EXPECT_EQ(frames[0].TextUtf8, "品名:蘋果\r\rP:3.5");
  first.Terminate();
}

// The file sources of kinds 2 (Access) and 3 (Excel), read by the program
// itself on a Windows without drivers; the files lie in a folder with a
// Chinese name, as a user's price list does.
TEST(Win32Zqxlink, AnswersFromAnExcelWorkbookAndAnAccessDatabase) {
  REQUIRE_TEST_SETUP();
  const std::string testData = Environment("ZQX_TESTDATA");
  if (testData.empty()) ZQX_MISSING_PART("ZQX_TESTDATA is not set (scripts/fetch-test-data)");
  TempDir data;
  const std::filesystem::path folder = data.Path() / PathFromNarrow(N("價目 表"));
  std::filesystem::create_directory(folder);
  const std::string book = NarrowFromPath(folder / "goods.xls");
  test::WriteWorkbook(data, book, R"(
goods = wb.add_sheet('貨品')
for r, row in enumerate([['代號', 'Name'], ['X1', '香蕉'], ['x2', 'other']]):
  for c, value in enumerate(row):
    put(goods, r, c, value)
)");
  const std::string mdb = NarrowFromPath(folder / "testodbc.mdb");
  std::filesystem::copy_file(PathFromNarrow(testData) / "testodbc.mdb", PathFromNarrow(mdb));
  struct Case {
    const char* what;
    std::string options;
    std::string found;
    std::string foundText;
    std::string notFound;
  };
  const Case cases[] = {
      {"Excel", "dbType=3\r\ndbfileName=" + book + "\r\ncmptable=" + N("貨品$") + "\r\ncmpfield=" + N("代號") +
                    "\r\ncmpretfield1=Name\r\n",
       "X2", "=other", "X3"},
      {"Access", "dbType=2\r\ndbfileName=" + mdb + "\r\ncmptable=FPdev\r\ncmpfield=UserName\r\ncmpretfield1=id\r\n",
       "jonas maebe", "=6", "Jonas"},
  };
  Device device;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramDir program(c.options + "comp=1\r\ncompret1=1\r\nfiledName1==\r\n");
    Bridge bridge(program.Path(), program.outputs.File("bridge.txt"));
    ASSERT_TRUE(bridge.Said("zqxlink: linked on")) << bridge.Output();
    device.Write(c.found + "\r\n" + c.notFound + "\r\n");
    const std::vector<DecodedFrame> frames = device.Frames(2);
    ASSERT_EQ(frames.size(), 2u) << bridge.Output();
    EXPECT_EQ(frames[0].TextUtf8, c.foundText + "\r") << "text compared without regard to case";
    EXPECT_EQ(frames[1].TextUtf8, "錯誤");
    bridge.Terminate();
    EXPECT_EQ(bridge.Output().find("not available"), std::string::npos) << bridge.Output();
  }
}

// A program folder named in Chinese holds the bridge's every file under that
// name: the run log, the data file, the spool of central records and the
// offline copy; the records reach the central table from that spool.
TEST(Win32Zqxlink, KeepsEveryFileInAFolderNamedInChinese) {
  REQUIRE_TEST_SETUP();
  TempDir top;
  TempDir outputs;
  const std::filesystem::path folder = top.Path() / PathFromNarrow(N("櫃台1"));
  std::filesystem::create_directory(folder);
  const std::string central = "Driver=SQLite3;Database=" + test::OdbcFilePath(top.File("central.db"));
  test::WriteFileBytes(NarrowFromPath(folder / "ConFig.INI"),
                       "[COM]\r\nCOM=COM" + Environment("ZQX_TEST_COM_PORT") +
                           "\r\n[database]\r\ndbType=1\r\nconnect=Driver=SQLite3;Database=" +
                           Environment("ZQX_TEST_SQLITE_DB") +
                           "\r\ncomp=1\r\ncmptable=goods\r\ncmpfield=code\r\ninput=1\r\noffline=1\r\n"
                           "[central]\r\nconnect=" + central + "\r\nstation=till-1\r\n");
  Device device;
  Bridge bridge(NarrowFromPath(folder), outputs.File("bridge.txt"));
  ASSERT_TRUE(bridge.Said("zqxlink: linked on")) << bridge.Output();
  device.Write("A1\r\n");
  const std::vector<DecodedFrame> frames = device.Frames(1);
  ASSERT_EQ(frames.size(), 1u) << bridge.Output();
  EXPECT_EQ(frames[0].TextUtf8, "正確");

  // The folder's files; the dated ones by what they are.
  const auto names = [&] {
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = NarrowFromPath(entry.path().filename());
      const bool dataFile = name.find(".txt") != std::string::npos;
      found.insert(name.rfind("ZQXWDB", 0) == 0 ? "run log" : dataFile ? "data file" : name);
    }
    return found;
  };
  const auto centralRows = [&] {
    try {
      return data::OdbcBackend(central).Execute("SELECT station, value FROM zqx_scans");
    } catch (const std::exception&) {
      return std::vector<std::vector<std::string>>{};  // not made yet
    }
  };
  const auto deadline = Clock::now() + 30s;
  const auto done = [&] {
    const std::set<std::string> now = names();
    return now.contains("ZQXspool.db") && now.contains("ZQXCOPY.db") && now.contains("data file") &&
           centralRows().size() == 1;
  };
  while (!done() && Clock::now() < deadline) std::this_thread::sleep_for(50ms);
  bridge.Terminate();
  for (const char* file : {"ConFig.INI", "ZQXspool.db", "ZQXCOPY.db", "run log", "data file"}) {
    EXPECT_TRUE(names().contains(file)) << file << "\n" << bridge.Output();
  }
  EXPECT_EQ(centralRows(), (std::vector<std::vector<std::string>>{{"till-1", "A1"}})) << bridge.Output();
  EXPECT_EQ(bridge.Output().find("message"), std::string::npos) << bridge.Output();
}

// Scan events go to the MQTT broker on the Linux side, where a subscriber
// (mosquitto_sub -v) writes what it receives to ZQX_TEST_MQTT_RECEIVED;
// /health and /metrics are fetched over 127.0.0.1.
TEST(Win32Zqxlink, PublishesEventsAndAnswersHealthAndMetrics) {
  REQUIRE_TEST_SETUP();
  const std::string brokerPort = Environment("ZQX_TEST_MQTT_PORT");
  const std::string received = Environment("ZQX_TEST_MQTT_RECEIVED");
  if (brokerPort.empty() || received.empty()) ZQX_MISSING_PART("ZQX_TEST_MQTT_PORT or ZQX_TEST_MQTT_RECEIVED unset");
  const std::string topic = "zqx-test/" + std::to_string(GetCurrentProcessId()) + "/scans";
  const int statusPort = test::FreeLocalPort();
  Device device;
  ProgramDir program;
  test::WriteFileBytes(program.dir.File("ConFig.INI"),
                       program.ini + "[events]\r\nmqtt=127.0.0.1:" + brokerPort + "\r\ntopic=" + topic +
                           "\r\n[status]\r\nlisten=" + std::to_string(statusPort) + "\r\n");
  Bridge bridge(program.Path(), program.outputs.File("bridge.txt"));
  ASSERT_TRUE(bridge.Said("zqxlink: linked on")) << bridge.Output();
  const test::HttpResponse health = test::HttpGet(statusPort, "/health");
  EXPECT_EQ(health.code, 200) << bridge.Output();
  EXPECT_EQ(health.body, "ok: the port is open and the data source answered\n");

  device.Write("A1\r\nZ9\r\n");
  ASSERT_EQ(device.Frames(2).size(), 2u) << bridge.Output();
  std::string events;
  const auto deadline = Clock::now() + 20s;
  while (CountOf(events, topic + " {") < 2 && Clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
    events = test::ReadFileBytes(received);
  }
  EXPECT_NE(events.find(topic + R"( {"station":")"), std::string::npos) << events;
  EXPECT_NE(events.find(R"("value":"A1","result":"found","answer":"品名:蘋果\r\rP:3.5",)"), std::string::npos)
      << events;
  EXPECT_NE(events.find(R"("value":"Z9","result":"notfound",)"), std::string::npos) << events;

  std::string metrics = test::HttpGet(statusPort, "/metrics").body;
  for (const auto counted = Clock::now() + 20s;
       metrics.find("zqx_answer_seconds_count 2\n") == std::string::npos && Clock::now() < counted;) {
    std::this_thread::sleep_for(50ms);
    metrics = test::HttpGet(statusPort, "/metrics").body;
  }
  for (const char* line : {"zqx_scans_total{result=\"found\"} 1\n", "zqx_scans_total{result=\"notfound\"} 1\n",
                           "zqx_link_up 1\n", "zqx_broker_up 1\n", "# TYPE zqx_answer_seconds histogram\n"}) {
    EXPECT_NE(metrics.find(line), std::string::npos) << line << "\nin:\n" << metrics;
  }
  bridge.Terminate();
}

// A status port that another program listens on is told at start, and the
// bridge answers all the same: Windows lets a second socket bind a port
// unless the first holds it exclusively, so the bridge asks for exclusive use.
TEST(Win32Zqxlink, AStatusPortTakenIsToldAndTheBridgeRunsOn) {
  REQUIRE_TEST_SETUP();
  WSADATA winsock;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &winsock), 0);
  const SOCKET taken = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof address;
  ASSERT_EQ(bind(taken, reinterpret_cast<const sockaddr*>(&address), size), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  ASSERT_EQ(getsockname(taken, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));

  Device device;
  ProgramDir program;
  test::WriteFileBytes(program.dir.File("ConFig.INI"), program.ini + "[status]\r\nlisten=127.0.0.1:" + port + "\r\n");
  Bridge bridge(program.Path(), program.outputs.File("bridge.txt"));
  ASSERT_TRUE(bridge.Said("zqxlink: linked on")) << bridge.Output();
  // In the language of the user running it, as zqxlink speaks it.
  const std::string told = Compose(MessageId::StatusCannotListen,
                                   {"127.0.0.1:" + port, "is the port taken by another program?"})
                               .In(UserLanguage());
  EXPECT_NE(bridge.Output().find(told), std::string::npos)
      << bridge.Output();
  device.Write("A1\r\n");
  EXPECT_EQ(device.Frames(1).size(), 1u) << bridge.Output();
  bridge.Terminate();
  closesocket(taken);
  WSACleanup();
}

// The Windows MQTT client has no TLS: events over TLS are refused at start
// with the reason, and the bridge answers all the same.
TEST(Win32Zqxlink, EventsOverTlsAreRefusedWithTheReason) {
  REQUIRE_TEST_SETUP();
  Device device;
  ProgramDir program;
  test::WriteFileBytes(program.dir.File("ConFig.INI"),
                       program.ini + "[events]\r\nmqtt=127.0.0.1:8883\r\ntls=1\r\ncafile=broker-ca.pem\r\n");
  Bridge bridge(program.Path(), program.outputs.File("bridge.txt"));
  ASSERT_TRUE(bridge.Said("zqxlink: linked on")) << bridge.Output();
  EXPECT_NE(bridge.Output().find(Compose(MessageId::EventsNoTls).In(UserLanguage())), std::string::npos)
      << bridge.Output();
  device.Write("A1\r\n");
  EXPECT_EQ(device.Frames(1).size(), 1u) << bridge.Output();
  bridge.Terminate();
}

}  // namespace
}  // namespace zqx
