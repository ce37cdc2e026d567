// Connect, Disconnect and the test message with a real pseudo-terminal as
// the device, a real SQLite file as the data source and the run log on disk.
// Lines cross to the test's main thread as they do in the bridge (a task
// queue run here), or are handled on the reader thread where that is simpler.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/DeviceLink.h"
#include "link/HandOvers.h"
#include "link/LinkState.h"
#include "lookup/DatedFiles.h"
#include "lookup/LineHandler.h"
#include "lookup/data/Connection.h"
#include "platform/CodePage.h"
#include "support/DeviceEnd.h"
#include "support/Eventually.h"
#include "support/FixedClock.h"
#include "support/MissingPart.h"
#include "support/Pty.h"
#include "support/Ser2net.h"
#include "support/SmallDisk.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"
#include "support/UnansweringServer.h"

namespace zqx {
namespace {

using test::FixedClock;
using namespace std::chrono_literals;
using test::Pty;
using test::TempDir;

// One run log line as the fixed clock stamps it. Because the time never moves, the tests can
// compare the whole file and so also notice a line too many.
std::string LogLine(const std::string& message) { return "2012/03/23 14:05:09, " + message + "\r\n"; }

// The bridge's parts around one link: COM7 is the pseudo-terminal.
struct World {
  // With `queued` a line read from the port becomes a task, and nothing is answered until the test
  // runs the queue. Without it the line is handled on the reader thread by `onReaderThread`, which
  // the test must set before the device sends anything: calling an empty std::function throws.
  explicit World(bool queued = true) {
    test::SqliteExec(dir.File("goods.db"),
                     "CREATE TABLE goods (code TEXT, name TEXT); INSERT INTO goods VALUES ('A1', 'apple');");
    settings.PortName = "COM7";
    settings.Kind = static_cast<int>(DataSourceKind::OdbcDataSource);
    settings.ConnectionString = "Provider=SQLite;Data Source=" + dir.File("goods.db");
    settings.CompareEnabled = true;
    settings.CompareTable = "goods";
    settings.CompareField = "code";
    settings.TestText = codepage::Utf8ToNarrow("測試 test");
    // An error while a line is handled becomes a shown message, so a test that expects `messages`
    // to be empty also proves that no lookup threw. The direct hand-over does not pass through
    // here.
    auto handle = [this](const std::string& line) {
      try {
        handler.HandleLine(line);
      } catch (const std::exception& error) {
        messages.ShowError(error.what());
      }
    };
    if (queued) {
      handOver = std::make_unique<QueuedHandOver>(queue.Poster(), handle);
    } else {
      // The member is looked up when a line arrives, not copied now, so a test can set it after
      // the World is built.
      handOver = std::make_unique<DirectHandOver>([this](const std::string& line) { onReaderThread(line); });
    }
    // Port 7 is the one number with a device; for others the path is empty, as if no device were
    // set for them. `devicePath` is read at the time of the call, so a test can point COM7
    // elsewhere between two Connects.
    deviceLink = std::make_unique<DeviceLink>(settings, ADOC1, link, files, messages, *handOver,
                                              [this](int number) { return number == 7 ? devicePath : ""; });
  }
  // The link is ended here in the body, while the queue, the handler and the callbacks a line in
  // hand may use still exist. Disconnect can leave `link.Port` empty, hence the check before
  // Close.
  ~World() {
    deviceLink->Disconnect();
    if (link.Port) link.Port->Close();
  }

  std::string RunLog() const {
    const std::string path = dir.File("ZQXWDB2012-0323-01.log");
    return std::filesystem::exists(path) ? test::ReadFileBytes(path) : "<none>";
  }
  // Runs the main thread's tasks until the device has `count` frames.
  std::vector<DecodedFrame> AnswersOnMainThread(std::size_t count) {
    // Tasks and replies take turns, because a reply is written only when its task has run. The
    // loop gives up after 50 rounds, about five and a half seconds when nothing comes, and returns
    // what it has; callers must check the size.
    std::vector<DecodedFrame> frames;
    for (int i = 0; i < 50 && frames.size() < count; ++i) {
      queue.RunOne(100ms);
      for (auto& frame : test::ReadFrames(pty, 10ms)) frames.push_back(frame);
    }
    return frames;
  }

  // The order of the members matters: `devicePath` is taken from `pty`, `files` from `dir`, and
  // `handler` and `deviceLink` refer to members above them. Being last, `deviceLink` is also
  // destroyed first.
  TempDir dir;
  Pty pty;
  std::string devicePath = pty.PortPath();
  Settings settings;
  data::Connection ADOC1;
  LinkState link;
  // The names carry the fixed clock's date, 2012-03-23, and RunLog() reads the same log name.
  DatedFiles files{dir.File("ZQXWDB2012-0323-01.log"), dir.File("IN2012-0323-01.txt"), {}, &FixedClock};
  test::RecordedMessages messages;
  LineHandler handler{settings, ADOC1, link, files, messages};
  MainTaskQueue queue;
  std::function<void(const std::string&)> onReaderThread;
  std::unique_ptr<LineHandOver> handOver;
  std::unique_ptr<DeviceLink> deviceLink;
};

// A whole life of the link: Connect, a second Connect that changes nothing, two answers,
// Disconnect twice, then a new Connect. The run log is compared at several points because each
// real Connect adds exactly one line to it.
TEST(DeviceLink, ConnectLinksAndDisconnectEndsItAndASecondConnectStartsAgain) {
  World w;
  ASSERT_TRUE(w.deviceLink->Connect());
  EXPECT_TRUE(w.deviceLink->IsLinked());
  EXPECT_TRUE(w.messages.Texts().empty());
  EXPECT_TRUE(w.ADOC1.IsOpen());
  ASSERT_TRUE(w.link.Port && w.link.Reader);
  EXPECT_TRUE(w.link.Port->IsOpen());
  EXPECT_EQ(w.link.Port->BaudRate(), 115200);
  EXPECT_EQ(w.link.Port->ReadTimeout(), 0u);
  EXPECT_EQ(w.RunLog(), LogLine("COM PORT OPEN"));
  EXPECT_TRUE(w.deviceLink->Connect()) << "Connect is unavailable while linked: no second port";
  EXPECT_EQ(w.RunLog(), LogLine("COM PORT OPEN"));

  // A1 is in the goods table and ZZ is not, so one write brings both answers, in the order the
  // lines were sent.
  w.pty.Write("A1\r\nZZ\r\n");
  std::vector<DecodedFrame> frames = w.AnswersOnMainThread(2);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].TextUtf8, "正確");
  EXPECT_EQ(frames[1].TextUtf8, "錯誤");

  w.deviceLink->Disconnect();
  EXPECT_FALSE(w.deviceLink->IsLinked());
  EXPECT_FALSE(w.link.Port);
  EXPECT_FALSE(w.link.Reader);
  EXPECT_FALSE(w.ADOC1.IsOpen());
  w.pty.Write("A1\r\n");
  // A reader still at work would have posted the line as a task; RunOne returning false means that
  // none came within the 300 ms.
  EXPECT_FALSE(w.queue.RunOne(300ms)) << "nobody reads the port after Disconnect";
  EXPECT_TRUE(test::ReadFrames(w.pty).empty());
  w.deviceLink->Disconnect();  // again: nothing to do, nothing shown

  ASSERT_TRUE(w.deviceLink->Connect());
  ASSERT_TRUE(w.link.Reader);
  w.pty.Write("A1\r\n");
  frames = w.AnswersOnMainThread(1);
  ASSERT_EQ(frames.size(), 1u) << "the new reader answers";
  EXPECT_EQ(frames[0].TextUtf8, "正確");
  EXPECT_EQ(w.RunLog(), LogLine("COM PORT OPEN") + LogLine("COM PORT OPEN")) << "no line for the Disconnect";
  EXPECT_TRUE(w.messages.Texts().empty());
}

// A bare number, spaces, small letters and full-width letters all come down to port number 7. The
// port object then carries the tidy name "COM7", not the text as typed.
TEST(DeviceLink, APortHoweverTypedLinks) {
  for (const char* text : {"7", " com07 ", "ＣＯＭ７"}) {
    SCOPED_TRACE(text);
    World w;
    w.settings.PortName = codepage::Utf8ToNarrow(text);
    ASSERT_TRUE(w.deviceLink->Connect());
    EXPECT_EQ(w.link.Port->PortName(), "COM7");
    EXPECT_EQ(w.link.Port->DevicePath(), w.pty.PortPath());
    EXPECT_TRUE(w.deviceLink->PortProblem().english.empty());
  }
}

// The port text is judged before anything else is done, so a bad one leaves no log, no port object
// and no open data source. Zero is refused as a port number, and the message quotes the text as
// typed, full-width letters included.
TEST(DeviceLink, APortBoxTextThatNamesNoPortStopsConnectAtOnceAndSaysWhatToType) {
  struct Case {
    const char* portName;
    const char* chinese;
    std::string english;
  };
  // The common end of the Chinese message. A case holds only its beginning, so "無法辨識連接埠「COM1x"
  // plus this makes the full sentence; an empty beginning stands for the message that no port was
  // given.
  const std::string named = "」。請到「連接」頁輸入連接埠，例如 COM3 或 3。";
  const std::string typeOne = "type a port name such as COM3, or 3";
  for (const Case& c : {Case{"COM1x", "無法辨識連接埠「COM1x", "'COM1x' is not a port: " + typeOne},
                        Case{"ＣＯＭ", "無法辨識連接埠「ＣＯＭ", "'ＣＯＭ' is not a port: " + typeOne},
                        Case{"COM0", "無法辨識連接埠「COM0", "'COM0' is not a port: " + typeOne},
                        Case{"", "", "No port is given: " + typeOne},
                        Case{"  ", "", "No port is given: " + typeOne}}) {
    SCOPED_TRACE(c.portName);
    const std::string chinese =
        *c.chinese ? c.chinese + named : std::string("尚未輸入連接埠。請到「連接」頁輸入連接埠，例如 COM3 或 3。");
    // A window's box is Chinese, a tool's follows the locale; the status line
    // and the tools' reason take theirs from the same message.
    for (Language language : {Language::Chinese, Language::English}) {
      World w;
      w.messages.language = language;
      w.settings.PortName = codepage::Utf8ToNarrow(c.portName);
      EXPECT_FALSE(w.deviceLink->Connect());
      EXPECT_EQ(w.messages.Texts(),
                std::vector<std::string>{language == Language::Chinese ? chinese : c.english});
      EXPECT_EQ(w.deviceLink->PortProblem().chinese, chinese) << "the status line says it too";
      // The failure reason is English in both rounds; only the box follows the language of
      // `messages`.
      EXPECT_EQ(w.deviceLink->ConnectFailure(), c.english);
      EXPECT_EQ(w.RunLog(), "<none>");
      EXPECT_FALSE(w.link.Port);
      EXPECT_FALSE(w.ADOC1.IsOpen());
    }
  }
}

TEST(DeviceLink, ADataSourceThatDoesNotOpenShowsTheProvidersErrorAndOpensNoPort) {
  World w;
  // The folder is missing, not just the file, so the open fails whether or not SQLite may create a
  // new database.
  const std::string missing = w.dir.File("no/such/folder/x.db");
  w.settings.ConnectionString = "Provider=SQLite;Data Source=" + missing;
  EXPECT_FALSE(w.deviceLink->Connect());
  const std::vector<std::string> texts = w.messages.Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("unable to open"), std::string::npos) << texts[0];
  EXPECT_EQ(w.RunLog(), "<none>");
  // Connect makes the port object before it opens the data source, so a failure there leaves an
  // object that was never opened. IsLinked() therefore cannot be judged by the pointer alone.
  ASSERT_TRUE(w.link.Port) << "the port object made before stays";
  EXPECT_FALSE(w.link.Port->IsOpen());
  EXPECT_FALSE(w.link.Reader);
  EXPECT_FALSE(w.ADOC1.IsOpen());
  EXPECT_FALSE(w.deviceLink->IsLinked());
}

// A table or field the source lacks would fail every scan behind it: Connect
// is refused before the run log and the port, and names what is missing.
TEST(DeviceLink, SettingsThatNameWhatTheSourceLacksAreRefusedBeforeThePortOpens) {
  struct Case {
    const char* table;
    const char* field;
    const char* message;
  };
  // The first case names a table that does not exist, and the message speaks of the table alone
  // although its field could not be found either. The second has a good table and a wrong field,
  // and names both.
  for (const Case& c : {Case{"FPdev", "code", "比對設定與資料來源不符：資料表「FPdev」不存在。請到「比對」頁修正。"},
                        Case{"goods", "barcode",
                             "比對設定與資料來源不符：比對欄位「barcode」不在資料表「goods」中。請到「比對」頁修正。"}}) {
    SCOPED_TRACE(c.table);
    World w;
    w.messages.language = Language::Chinese;
    w.settings.CompareTable = c.table;
    w.settings.CompareField = c.field;
    EXPECT_FALSE(w.deviceLink->Connect());
    EXPECT_EQ(w.messages.Texts(), std::vector<std::string>{c.message});
    EXPECT_EQ(w.RunLog(), "<none>");
    ASSERT_TRUE(w.link.Port);
    EXPECT_FALSE(w.link.Port->IsOpen());
    EXPECT_FALSE(w.deviceLink->IsLinked());

    // Put right, the next Connect links.
    w.settings.CompareTable = "goods";
    w.settings.CompareField = "code";
    EXPECT_TRUE(w.deviceLink->Connect());
  }
}

TEST(DeviceLink, ARunLogThatCannotBeWrittenEndsConnectBeforeThePortOpens) {
  World w;
  // A folder where the run log should be: no file can be written there.
  const std::string logPath = w.dir.File("ZQXWDB2012-0323-01.log");
  // A folder in the file's place stops the write even for root, whom permission bits would not
  // stop.
  std::filesystem::create_directory(logPath);
  EXPECT_FALSE(w.deviceLink->Connect());
  const std::vector<std::string> texts = w.messages.Texts();
  ASSERT_EQ(texts.size(), 1u);
  // rfind from position 0 asks whether the text begins with these words; what follows them may
  // vary.
  EXPECT_EQ(texts[0].rfind("Cannot write the run log", 0), 0u) << texts[0];
  EXPECT_TRUE(w.ADOC1.IsOpen()) << "what was done before the failing step stays done";
  ASSERT_TRUE(w.link.Port);
  EXPECT_FALSE(w.link.Port->IsOpen()) << "the port is opened only after the log line";
  EXPECT_FALSE(w.link.Reader);
  EXPECT_FALSE(w.deviceLink->IsLinked());

  // The next Connect starts from the beginning and links; the log line held
  // from the failed write reaches the file with this one.
  std::filesystem::remove(logPath);
  ASSERT_TRUE(w.deviceLink->Connect());
  EXPECT_TRUE(w.link.Port->IsOpen());
  EXPECT_EQ(w.RunLog(), LogLine("COM PORT OPEN") + LogLine("COM PORT OPEN"));
}

// A device node of the pseudo-terminal on a file system mounted without
// devices: the system refuses to open it, even to root (as CI runs).
struct RefusedDevice {
  // `disk` is mounted with MS_NODEV, and the node made on it has the device number of the
  // pseudo-terminal. The device itself is therefore fine and only the mount refuses the open.
  // Mounting and mknod need privileges, so the constructor throws where the node cannot be made.
  explicit RefusedDevice(const Pty& pty) : disk(64 * 1024, MS_NODEV) {
    struct stat terminal {};
    if (stat(pty.PortPath().c_str(), &terminal) != 0 ||
        mknod(path.c_str(), S_IFCHR | 0666, terminal.st_rdev) != 0) {
      throw std::runtime_error("no device node can be made in " + disk.Path().string());
    }
  }
  // Must stay above `path`, which is built from it.
  test::SmallDisk disk;
  std::string path = disk.File("reader");
};

// Four ways for the open to fail, each with its own log line and status text, followed by the same
// checks. What they share: the box shows one fixed sentence, the data source opened earlier is
// closed again, and a later Connect succeeds once the cause is gone.
TEST(DeviceLink, APortThatDoesNotOpenIsReportedLoggedWithWhyAndClosesTheConnection) {
  enum class Why { Missing, HeldByAnother, NoDevice, Refused };
  for (Why why : {Why::Missing, Why::HeldByAnother, Why::NoDevice, Why::Refused}) {
    SCOPED_TRACE(static_cast<int>(why));
    World w;
    // Made for every case but opened only for HeldByAnother, where it takes the device before the
    // link can.
    ComPort holder(115200, 1, w.pty.PortPath());
    std::unique_ptr<RefusedDevice> refused;
    std::string logLine;
    std::string problem;
    switch (why) {
      case Why::Missing:
        w.devicePath = w.dir.File("no-such-port");
        logLine = "COM PORT ERROR: no such device (COM7, " + w.devicePath + ")";
        problem = "找不到 COM7。請確認讀取器已接上，或到「連接」頁改選連接埠。";
        break;
      case Why::HeldByAnother:
        ASSERT_TRUE(holder.Open());
        logLine = "COM PORT ERROR: busy: another program has it open (COM7, " + w.devicePath + ")";
        problem = "COM7 正被其他程式使用。請先關閉該程式，再按「連線」。";
        break;
      case Why::NoDevice:
        w.settings.PortName = "COM300";  // no default device, and [Ports] names none
        logLine = "COM PORT ERROR: no device for this port number (COM300)";
        problem = "找不到 COM300。請確認讀取器已接上，或到「連接」頁改選連接埠。";
        break;
      case Why::Refused:
        try {
          refused = std::make_unique<RefusedDevice>(w.pty);
        } catch (const std::exception& error) {
          // A machine that cannot provide the special mount lacks a part of the test, which is
          // reported with its reason and not as a fault of the link.
          ZQX_MISSING_PART(error.what());
        }
        w.devicePath = refused->path;
        logLine = "COM PORT ERROR: permission denied (COM7, " + w.devicePath + ")";
        problem = "沒有使用 COM7 的權限。請將使用者加入可使用該裝置的群組（如 dialout）後重新登入。";
        break;
    }

    EXPECT_FALSE(w.deviceLink->Connect());
    // The reason is not in the box: it goes to PortProblem() for the status line and to the run
    // log.
    EXPECT_EQ(w.messages.Texts(), std::vector<std::string>{"Cannot open the port"}) << "the box stays as it is";
    EXPECT_EQ(w.deviceLink->PortProblem().chinese, "連接埠開啟失敗：" + problem);
    // "COM PORT OPEN" is written before the port is opened, so a failed open leaves that line and
    // the error line after it.
    EXPECT_EQ(w.RunLog(), LogLine("COM PORT OPEN") + LogLine(logLine));
    EXPECT_FALSE(w.ADOC1.IsOpen());
    EXPECT_FALSE(w.deviceLink->IsLinked());
    EXPECT_FALSE(w.link.Reader);
    ASSERT_TRUE(w.link.Port) << "the port object is kept until the next Connect";
    EXPECT_FALSE(w.link.Port->IsOpen());

    // Once the port is free, the next Connect replaces the kept object and links.
    holder.Close();
    w.devicePath = w.pty.PortPath();
    w.settings.PortName = "COM7";
    ASSERT_TRUE(w.deviceLink->Connect());
    EXPECT_TRUE(w.link.Port->IsOpen());
    EXPECT_TRUE(w.deviceLink->PortProblem().english.empty());
    EXPECT_EQ(w.RunLog(), LogLine("COM PORT OPEN") + LogLine(logLine) + LogLine("COM PORT OPEN"));
  }
}

// The user waits on Connect: a device server that refuses fails it at once
// with the reason; one that does not answer links at once, the run log says
// why, the port is reported lost, and the reader connects in the background
// and answers as soon as the server takes the connection.
TEST(DeviceLink, ADeviceServerThatDoesNotAnswerLinksAtOnceAndIsConnectedToWhenItAnswers) {
  World refusing;
  // A local port that nobody listens on: the system refuses the connection straight away, which
  // makes this a definite failure and not a wait.
  refusing.devicePath = "tcp://127.0.0.1:" + std::to_string(test::FreeLocalPort());
  EXPECT_FALSE(refusing.deviceLink->Connect());
  EXPECT_NE(refusing.deviceLink->ConnectFailure().find("Connection refused"), std::string::npos)
      << refusing.deviceLink->ConnectFailure();
  EXPECT_FALSE(refusing.link.Reader);

  // Lines are handled on the reader thread here, so the test can block on the socket and on events
  // without running a queue.
  World w(/*queued=*/false);
  w.onReaderThread = [&w](const std::string& line) { w.handler.HandleLine(line); };
  test::UnansweringServer server;
  w.devicePath = "tcp://127.0.0.1:" + server.Port();
  std::mutex mutex;
  std::vector<PortEvent> events;
  // Registered before Connect so that the Lost event, which comes soon after the link is up, is
  // not missed. The list is filled by another thread than the one that checks it, hence the mutex.
  w.deviceLink->OnPortEvent([&](PortEvent event) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(event);
  });
  // Returns a copy made under the lock, so the comparisons run on a list that no longer changes.
  const auto eventsSoFar = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  };
  ASSERT_TRUE(w.deviceLink->Connect());
  EXPECT_TRUE(w.messages.Texts().empty()) << "no box: the link is up";
  EXPECT_TRUE(w.deviceLink->PortProblem().english.empty());
  EXPECT_EQ(w.RunLog(), LogLine("COM PORT OPEN") +
                            LogLine("COM PORT ERROR: cannot connect to 127.0.0.1:" + server.Port() +
                                    ": no answer within 500 ms (COM7, " + w.devicePath + ")"));
  // The whole list is compared, so the loss has to be reported once and not again for further
  // attempts.
  EXPECT_TRUE(test::Eventually([&] { return eventsSoFar() == std::vector<PortEvent>{PortEvent::Lost}; }, 20s));

  server.Answer();
  const int connection = server.Accept(20s);
  ASSERT_GE(connection, 0) << "the reader connects in the background";
  // First wait for the number of events, then compare their order, so that a failure prints the
  // list itself.
  EXPECT_TRUE(test::Eventually([&] { return eventsSoFar().size() == 2; }, 20s));
  EXPECT_EQ(eventsSoFar(), (std::vector<PortEvent>{PortEvent::Lost, PortEvent::Reopened}));
  // MSG_NOSIGNAL turns a connection closed at the other end into an error return; without it
  // SIGPIPE would end the whole test program.
  ASSERT_EQ(::send(connection, "A1\r\n", 4, MSG_NOSIGNAL), 4);
  // The device's end is the accepted socket now, so the reply is read from there and not from the
  // pseudo-terminal.
  const std::vector<DecodedFrame> frames = test::WaitForFrames(connection, 1, 20s);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].TextUtf8, "正確");
  ::close(connection);
}

// Disconnect must let the reader finish its line before it drops the port, or the reply would have
// nowhere to go. The test holds the reader inside a line, sees Disconnect wait, then lets the line
// go and looks for its answer.
TEST(DeviceLink, DisconnectWaitsForTheLineInHandBeforeClosingThePort) {
  World w(/*queued=*/false);
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  w.onReaderThread = [&](const std::string& line) {
    // A promise can be set only once, so this test must send a single line; a second would throw
    // on the reader thread.
    entered.set_value();
    released.wait();
    w.handler.HandleLine(line);  // answers through the port
  };
  ASSERT_TRUE(w.deviceLink->Connect());
  w.pty.Write("A1\r\n");
  // Without this wait Disconnect might run before the line was read, and nothing would be in hand
  // to wait for.
  entered.get_future().wait();

  // Disconnect blocks until the line is done, so it needs its own thread; called here, it would
  // never reach the release below.
  auto disconnected = std::async(std::launch::async, [&] { w.deviceLink->Disconnect(); });
  EXPECT_EQ(disconnected.wait_for(300ms), std::future_status::timeout) << "Disconnect went on while a line was handled";
  release.set_value();
  disconnected.get();
  EXPECT_FALSE(w.link.Port);
  const std::vector<DecodedFrame> frames = test::ReadFrames(w.pty);
  ASSERT_EQ(frames.size(), 1u) << "the port was still open for the reply";
  EXPECT_EQ(frames[0].TextUtf8, "正確");
}

// TestSend depends on the port object alone: without one it returns quietly, and with one that is
// not open the write fails quietly.
TEST(DeviceLink, TestSendReachesTheDeviceOnlyThroughAPortObject) {
  World w;
  w.deviceLink->TestSend();
  EXPECT_TRUE(test::ReadFrames(w.pty).empty()) << "before the first Connect nothing is sent";

  ASSERT_TRUE(w.deviceLink->Connect());
  struct Case {
    bool enabled;
    int seconds;
    unsigned byte;
  };
  // The auto-close byte carries the seconds when the setting is on, so 5 gives 0x05 and 10 gives
  // 0x0A. When it is off the byte is 0x80, and the 5 seconds still set do not show in it.
  for (const Case& c : {Case{true, 5, 0x05}, Case{true, 10, 0x0A}, Case{false, 5, 0x80}}) {
    w.settings.AutoCloseEnabled = c.enabled;
    w.settings.AutoCloseSeconds = c.seconds;
    w.deviceLink->TestSend();
    const std::vector<DecodedFrame> frames = test::ReadFrames(w.pty);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].Code, "\xB6\x03");
    EXPECT_EQ(frames[0].AutoClose, c.byte);
    EXPECT_EQ(frames[0].StatusA, 0x00);
    EXPECT_EQ(frames[0].StatusB, 0x01);
    EXPECT_EQ(frames[0].Reserved, 0x00);
    // The setting holds the text in the narrow code page; that the Chinese comes back whole shows
    // the conversion on the way out keeps it.
    EXPECT_EQ(frames[0].TextUtf8, "測試 test");
  }

  w.deviceLink->Disconnect();
  w.deviceLink->TestSend();
  EXPECT_TRUE(test::ReadFrames(w.pty).empty()) << "after Disconnect nothing is sent";

  // A port object kept after a failed open: the write fails and nothing is shown.
  w.devicePath = w.dir.File("no-such-port");
  EXPECT_FALSE(w.deviceLink->Connect());
  w.deviceLink->TestSend();
  EXPECT_TRUE(test::ReadFrames(w.pty).empty());
  // The one message is from the failed Connect, so the test send after it added none.
  EXPECT_EQ(w.messages.Texts(), std::vector<std::string>{"Cannot open the port"});
  // The two "COM PORT OPEN" lines belong to the Connect that worked and the one that failed. The
  // Disconnect between them and the test sends leave no trace.
  EXPECT_EQ(w.RunLog(), LogLine("COM PORT OPEN") + LogLine("COM PORT OPEN") +
                           LogLine("COM PORT ERROR: no such device (COM7, " + w.devicePath + ")"))
      << "the test send logs nothing";
}

}  // namespace
}  // namespace zqx
