// zqxdev listen and zqxdev device, run as the real program on real
// pseudo-terminals.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "link/ComPort.h"
#include "support/ChildProcess.h"
#include "support/Eventually.h"
#include "support/Pty.h"
#include "support/Ser2net.h"
#include "support/TempDir.h"

namespace zqx {
namespace {

using namespace std::chrono_literals;
using test::FromHex;
using test::Pty;
using test::TempDir;
using test::WriteFileBytes;

// zqxdev running in the background, its output read line by line; its
// standard input is closed at once.
class Zqxdev : public test::ChildProcess {
 public:
  explicit Zqxdev(const std::vector<std::string>& args, const std::string& folder = "")
      : ChildProcess(WithProgram(args), folder) {
    CloseInput();
  }

 private:
  // Static, because it runs before the base class is constructed: its result is the argument of
  // that constructor.
  static std::vector<std::string> WithProgram(const std::vector<std::string>& args) {
    std::vector<std::string> argv{ZQXDEV_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
};

TEST(ZqxdevListen, PrintsTheLinesOfEachReadUntilInterrupted) {
  struct Read {
    std::string bytes;
    std::vector<std::string> printed;
  };
  // Each read stands alone: "1234" and then "56\r\n" give two lines, not one. A NUL ends what is
  // used of a read, so "~AB", NUL, "CD\r\n123\r\n" prints D 7E 41 42 and nothing of the rest. The
  // lengths 7 and 13 carry the text past that NUL, and "12\0" is closed before "34" because \034
  // would be a single octal escape. Empty pieces, as in "\n\r", print nothing.
  const Read reads[] = {
      {"ABC\r\n~x\r\nDEF", {"L 41 42 43", "D 7E 78", "L 44 45 46"}},
      {"~123\r\n", {"D 7E 31 32 33"}},
      {"A\n\rB", {"L 41", "L 42"}},
      {std::string("12\0" "34\r\n", 7), {"L 31 32"}},
      {std::string("~AB\0CD\r\n123\r\n", 13), {"D 7E 41 42"}},
      {"1234", {"L 31 32 33 34"}},
      {"56\r\n", {"L 35 36"}},
      {"123\r", {"L 31 32 33"}},
      {"\n456\r\n", {"L 34 35 36"}},
      {"\r\n", {}},
      {"A\xA4\r\n", {"L 41 A4"}},
  };
  Pty pty;
  Zqxdev listen({"listen", pty.PortPath()});
  // Awaited before the first write, so that no bytes are sent before the program says it is
  // listening.
  ASSERT_EQ(listen.ErrLine(), "zqxdev: listening on " + pty.PortPath());
  for (const Read& read : reads) {
    SCOPED_TRACE(test::ToHex(read.bytes));
    pty.Write(read.bytes);
    // Waiting for the expected lines also keeps this write apart from the next. Where nothing is
    // printed, the pause does that; without it two writes could arrive as one read and print
    // differently.
    for (const std::string& expected : read.printed) EXPECT_EQ(listen.OutLine(), expected);
    if (read.printed.empty()) std::this_thread::sleep_for(300ms);
  }
  listen.Signal(SIGINT);
  EXPECT_EQ(listen.Wait(), 0);
  EXPECT_EQ(listen.OutLine(100ms), "") << "nothing beyond the expected lines";
}

TEST(ZqxdevListen, FindsComPortsThroughTheSettingsFileHere) {
  Pty pty;
  TempDir dir;
  WriteFileBytes(dir.File("ConFig.INI"), "[Ports]\r\nCOM7=" + pty.PortPath() + "\r\n");
  // No argument names the settings file; the folder handed to the child is what leads the program
  // to it.
  Zqxdev listen({"listen", "COM7"}, dir.Path().string());
  ASSERT_EQ(listen.ErrLine(), "zqxdev: listening on COM7 (" + pty.PortPath() + ")");
  pty.Write("X1\r\n");
  EXPECT_EQ(listen.OutLine(), "L 58 31");
  listen.Signal(SIGTERM);
  EXPECT_EQ(listen.Wait(), 0);
}

TEST(ZqxdevListen, RefusesPortsItCannotOpen) {
  Pty busy;
  // Has to stay open until the loop is over, since the row with this port's path expects to be
  // refused because of it.
  ComPort holder(115200, 1, busy.PortPath());
  ASSERT_TRUE(holder.Open());
  TempDir dir;
  WriteFileBytes(dir.File("ConFig.INI"), "[Ports]\r\nCOM7=/dev/no-such-reader\r\n");
  // Exit 1 goes with names that are taken as a port but do not open, COM0 among them; 2 goes with
  // words that are no port name, such as COM7x, and with no name at all.
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  } cases[] = {
      {{"listen", "/dev/no-such-reader"}, 1},
      {{"listen", busy.PortPath()}, 1},
      {{"listen", "COM7"}, 1},
      {{"listen", "COM0"}, 1},
      {{"listen", "PORT7"}, 2},
      {{"listen", "COM7x"}, 2},
      {{"listen"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    Zqxdev listen(c.args, dir.Path().string());
    EXPECT_EQ(listen.Wait(), c.exitCode);
    EXPECT_NE(listen.ErrLine(), "");
  }
  holder.Close();
}

// Reads through the port until `text` has arrived.
bool ReadUntil(ComPort& port, const std::string& text, std::string& got) {
  // got is added to and not cleared, so bytes that came after `text` are kept for the next call.
  // The deadline is looked at between reads, which is why the callers set the port's read timeout
  // to 0.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (got.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    got += port.Read();
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// "frame +<ms>ms <decoded>".
bool IsFrameLine(const std::string& line, const std::string& decoded) {
  const std::string prefix = "frame +";
  if (line.rfind(prefix, 0) != 0) return false;
  std::size_t i = prefix.size();
  const std::size_t digits = i;
  while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
  // At least one digit is required and the rest must match in full: "frame +12ms abc" passes for
  // "abc", "frame +ms abc" does not.
  return i > digits && line.substr(i) == "ms " + decoded;
}

TEST(ZqxdevDevice, SendsLinesAndShowsTheFramesThatComeBack) {
  TempDir dir;
  // XYZ has no line end in the file, yet "XYZ\r\n" is expected at the port.
  WriteFileBytes(dir.File("lines"), "ABC123\r\nXYZ");
  Zqxdev device({"device", "--interval", "400", dir.File("lines")});
  const std::string first = device.OutLine();
  ASSERT_EQ(first.rfind("device: /dev/pts/", 0), 0u) << first;

  // Drops the 8 characters of "device: " and keeps the path of the terminal.
  ComPort port(115200, 1, first.substr(8));
  port.SetReadTimeout(0);
  ASSERT_TRUE(port.Open());
  std::string got;
  // The reply is written as soon as ABC123 has come in, before the interval to XYZ runs out. That
  // puts "not found" between the two sent lines in the order checked at the end.
  ASSERT_TRUE(ReadUntil(port, "ABC123\r\n", got));
  // The not-found reply with auto-close after 2 seconds.
  ASSERT_TRUE(port.Write(FromHex("7E 80 90 02 00 00 B0 B6 03 02 04 03 00 04 2F 93 A4 8A") +
                         std::string(165, '\0') + FromHex("84 7E")));
  ASSERT_TRUE(ReadUntil(port, "ABC123\r\nXYZ\r\n", got));
  // A text message "abc", sent in two pieces.
  const std::string abc = FromHex("7E 80 90 02 00 00 B0 B6 03 02 00 01 00 5C 02 61 00 62 00 63 00") +
                          std::string(163, '\0') + FromHex("72 7E");
  ASSERT_TRUE(port.Write(abc.substr(0, 50)));
  std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(port.Write(abc.substr(50)));

  std::vector<std::string> printed;
  // Output is gathered until OutLine gives an empty string, and only then is the exit code asked
  // for.
  for (std::string line; !(line = device.OutLine()).empty();) printed.push_back(line);
  EXPECT_EQ(device.Wait(), 0) << "ends after the input and a grace period";
  port.Close();
  EXPECT_EQ(got, "ABC123\r\nXYZ\r\n");

  // The milliseconds differ from run to run, so a frame line is reduced to a fixed word and the
  // order of all lines is compared at once. A line that fits neither frame goes in whole and shows
  // up in the failure message.
  std::vector<std::string> kinds;
  for (const std::string& line : printed) {
    if (IsFrameLine(line, "auto-close 2 s status 04 03 text 錯誤")) kinds.push_back("not found");
    else if (IsFrameLine(line, "auto-close 2 s status 00 01 text abc")) kinds.push_back("abc");
    else kinds.push_back(line);
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"sent ABC123", "not found", "sent XYZ", "abc"}));
}

TEST(ZqxdevDevice, GivesUpOnAPortThatIsOpenButNeverRead) {
  TempDir dir;
  std::string lines;
  // 62 bytes a line make 1,240,000 bytes in all.
  for (int i = 0; i < 20000; ++i) lines += std::string(60, 'x') + "\r\n";  // far more than a pty holds
  WriteFileBytes(dir.File("lines"), lines);
  Zqxdev device({"device", "--interval", "0", dir.File("lines")});
  const std::string first = device.OutLine();
  ASSERT_EQ(first.rfind("device: /dev/pts/", 0), 0u) << first;
  ComPort port(115200, 1, first.substr(8));
  ASSERT_TRUE(port.Open());  // and never read
  // With nobody reading, the terminal's buffer fills up and the write cannot finish; the device
  // has to end with an error instead of waiting forever.
  EXPECT_NE(device.ErrLineWith("timed out", 20s).find("zqxdev: write"), std::string::npos);
  EXPECT_EQ(device.Wait(), 1);
  port.Close();
}

TEST(ZqxdevDevice, PlaysAReaderOnTheNetworkBothWays) {
  // --listen: the bridge connects in (tcp://); --connect: the bridge listens (listen://).
  for (const bool deviceListens : {true, false}) {
    SCOPED_TRACE(deviceListens ? "--listen" : "--connect");
    TempDir dir;
    WriteFileBytes(dir.File("lines"), "NET1\r\nNET2\r\n");
    const std::string portNumber = std::to_string(test::FreeLocalPort());
    ComPort port(115200, 300, (deviceListens ? "tcp://127.0.0.1:" : "listen://") + portNumber);
    port.SetReadTimeout(0);
    // Whichever side listens has to be up first. With --connect the port opens before the device
    // starts; with --listen it can open only once the device is running, so opening is retried for
    // up to 20 seconds.
    if (!deviceListens) {
      ASSERT_TRUE(port.Open()) << port.OpenError();
    }
    Zqxdev device({"device", "--interval", "100",
                   deviceListens ? "--listen" : "--connect",
                   deviceListens ? portNumber : "127.0.0.1:" + portNumber, dir.File("lines")});
    ASSERT_EQ(device.OutLine().rfind("device: ", 0), 0u);
    if (deviceListens) {
      ASSERT_TRUE(test::Eventually([&] { return port.Open(); }, 20s)) << port.OpenError();
    }
    std::string got;
    ASSERT_TRUE(ReadUntil(port, "NET1\r\nNET2\r\n", got)) << got;
    EXPECT_EQ(device.Wait(), 0);
    port.Close();
  }
}

TEST(ZqxdevDevice, RejectsBadArguments) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"device", "--interval"}, {"device", "--interval", "x"},
        {"device", "--bogus"}, {"device", "a", "b"}, {"device", "--listen", "1", "--connect", "h:2"}}) {
    Zqxdev device(args);
    EXPECT_EQ(device.Wait(), 2) << args.back();
  }
  // The arguments are well formed here, so the failure counts as one of running (1) and not of
  // usage (2).
  Zqxdev missing({"device", "/no/such/file"});
  EXPECT_EQ(missing.Wait(), 1);
}

}  // namespace
}  // namespace zqx
