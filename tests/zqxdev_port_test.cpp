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
#include "support/Pty.h"
#include "support/TempDir.h"

namespace zqx {
namespace {

using namespace std::chrono_literals;
using test::FromHex;
using test::Pty;
using test::TempDir;
using test::WriteFileBytes;

// zqxdev running in the background, its output read line by line.
class Zqxdev {
 public:
  // Runs the program with an empty standard input and both outputs on pipes. The pipe ends are
  // close-on-exec, but the copies dup2 makes are not, so the program inherits just its descriptors
  // 1 and 2 and none of the other pipe ends.
  explicit Zqxdev(const std::vector<std::string>& args, const std::string& folder = "") {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      const int devNull = open("/dev/null", O_RDONLY);
      dup2(devNull, 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      // The child leaves by _exit, which skips the exit handlers and buffered output copied from
      // the test process. Codes 126 (folder) and 127 (program) reach the test through Wait.
      if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
      std::vector<char*> argv{const_cast<char*>(ZQXDEV_PATH)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(ZQXDEV_PATH, argv.data());
      _exit(127);
    }
    // The parent must drop its write ends; otherwise reading would never meet the end of the
    // output, and Line would sit out its full wait after the program has ended.
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Zqxdev() {
    // Wait sets pid_ to -1 once it has collected the process, so a number the system may have
    // given to another process is not killed here.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
    close(err_);
  }

  // The next line of standard output (without its newline); empty after `wait`.
  std::string OutLine(std::chrono::milliseconds wait = 5s) { return Line(out_, outBuffer_, wait); }
  std::string ErrLine(std::chrono::milliseconds wait = 5s) { return Line(err_, errBuffer_, wait); }

  // For use before Wait has returned an exit code, as pid_ no longer names the program after that.
  void Signal(int signal) { kill(pid_, signal); }

  // The exit code, or -1 when it does not end within `wait` or ends by a signal.
  int Wait(std::chrono::milliseconds wait = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }

 private:
  // Takes one line from the buffer and reads more only when it holds no full line. If a read
  // brings "L 41\nL 4", the call returns "L 41" and "L 4" stays for the next one. A timeout
  // returns empty and keeps the partial line; at the end of the output the unfinished rest is
  // returned.
  static std::string Line(int fd, std::string& buffer, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      const std::size_t newline = buffer.find('\n');
      if (newline != std::string::npos) {
        std::string line = buffer.substr(0, newline);
        buffer.erase(0, newline + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd entry{fd, POLLIN, 0};
      // The time left is tested before poll, because a negative timeout would make poll wait
      // without limit.
      if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) return {};
      char chunk[4096];
      const ssize_t count = read(fd, chunk, sizeof chunk);
      if (count <= 0) {
        std::string rest;
        rest.swap(buffer);
        return rest;
      }
      buffer.append(chunk, static_cast<std::size_t>(count));
    }
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string outBuffer_;
  std::string errBuffer_;
};

TEST(ZqxdevListen, PrintsTheLinesOfEachReadUntilInterrupted) {
  struct Read {
    std::string bytes;
    std::vector<std::string> printed;
  };
  // Each entry is one write and the lines expected from it: D for a line that starts with "~", L
  // for others, then the bytes in hex. Empty lines print nothing, an unfinished line is printed as
  // it stands, and a zero byte ends the output for that read, so "12\0" "34\r\n" gives just 31 32.
  // That literal is split because "\034" would be a single octal escape, and the explicit lengths
  // keep the bytes after the zero.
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
  // Waiting for this message ensures that the port is open before the first bytes are written.
  ASSERT_EQ(listen.ErrLine(), "zqxdev: listening on " + pty.PortPath());
  for (const Read& read : reads) {
    SCOPED_TRACE(test::ToHex(read.bytes));
    pty.Write(read.bytes);
    for (const std::string& expected : read.printed) EXPECT_EQ(listen.OutLine(), expected);
    // The expected lines normally pace the writes. With none to wait for, the pause keeps this
    // write from merging with the next into one read.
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
  // The second argument makes the folder with ConFig.INI the program's current one, where it looks
  // up COM7.
  Zqxdev listen({"listen", "COM7"}, dir.Path().string());
  ASSERT_EQ(listen.ErrLine(), "zqxdev: listening on COM7 (" + pty.PortPath() + ")");
  pty.Write("X1\r\n");
  EXPECT_EQ(listen.OutLine(), "L 58 31");
  listen.Signal(SIGTERM);
  EXPECT_EQ(listen.Wait(), 0);
}

TEST(ZqxdevListen, RefusesPortsItCannotOpen) {
  Pty busy;
  // Holds the terminal open during the whole table, so that the case with its path meets a port in
  // use.
  TComPort holder(115200, 1, busy.PortPath());
  ASSERT_TRUE(holder.Open());
  TempDir dir;
  WriteFileBytes(dir.File("ConFig.INI"), "[Ports]\r\nCOM7=/dev/no-such-reader\r\n");
  struct Case {
    std::vector<std::string> args;
    // 1 when the port is named properly but cannot be opened, COM0 included; 2 when the argument
    // is missing or is not a port name.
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
bool ReadUntil(TComPort& port, const std::string& text, std::string& got) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // The text is looked for in all that has arrived so far. The caller passes the same string
  // again, so a second call can ask for both lines together.
  while (got.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    got += port.Read();
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// "frame +<ms>ms <decoded>".
bool IsFrameLine(const std::string& line, const std::string& decoded) {
  // The elapsed time differs from run to run, so any run of digits is accepted, but at least one
  // is required. In "frame +12ms abc" the digits start at 7 and end at 9, and the rest must equal
  // "ms abc".
  const std::string prefix = "frame +";
  if (line.rfind(prefix, 0) != 0) return false;
  std::size_t i = prefix.size();
  const std::size_t digits = i;
  while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
  return i > digits && line.substr(i) == "ms " + decoded;
}

TEST(ZqxdevDevice, SendsLinesAndShowsTheFramesThatComeBack) {
  TempDir dir;
  // The last line has no line end in the file, yet the test expects it on the port as "XYZ\r\n".
  WriteFileBytes(dir.File("lines"), "ABC123\r\nXYZ");
  Zqxdev device({"device", "--interval", "400", dir.File("lines")});
  const std::string first = device.OutLine();
  ASSERT_EQ(first.rfind("device: /dev/pts/", 0), 0u) << first;

  // The first output line names the terminal to open; substr(8) cuts off "device: ".
  TComPort port(115200, 1, first.substr(8));
  port.SetReadTimeout(0);
  ASSERT_TRUE(port.Open());
  std::string got;
  // The reply is sent only after the line has arrived, which fixes the order of the printed lines
  // checked at the end.
  ASSERT_TRUE(ReadUntil(port, "ABC123\r\n", got));
  // The not-found reply with auto-close after 2 seconds.
  ASSERT_TRUE(port.Write(FromHex("7E 80 90 02 00 00 B0 B6 03 02 04 03 00 04 2F 93 A4 8A") +
                         std::string(165, '\0') + FromHex("84 7E")));
  ASSERT_TRUE(ReadUntil(port, "ABC123\r\nXYZ\r\n", got));
  // A text message "abc", sent in two pieces.
  const std::string abc = FromHex("7E 80 90 02 00 00 B0 B6 03 02 00 01 00 5C 02 61 00 62 00 63 00") +
                          std::string(163, '\0') + FromHex("72 7E");
  // Cut at byte 50 with a pause between the halves, so the program has to join them before it can
  // show one frame.
  ASSERT_TRUE(port.Write(abc.substr(0, 50)));
  std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(port.Write(abc.substr(50)));

  std::vector<std::string> printed;
  // Ends at the first empty result, which comes when the program closes its output or stays quiet
  // for five seconds.
  for (std::string line; !(line = device.OutLine()).empty();) printed.push_back(line);
  EXPECT_EQ(device.Wait(), 0) << "ends after the input and a grace period";
  port.Close();
  EXPECT_EQ(got, "ABC123\r\nXYZ\r\n");

  std::vector<std::string> kinds;
  // Reduces frame lines to short names without their times. An unmatched line is kept whole, so a
  // failure shows what was printed.
  for (const std::string& line : printed) {
    if (IsFrameLine(line, "auto-close 2 s status 04 03 text 錯誤")) kinds.push_back("not found");
    else if (IsFrameLine(line, "auto-close 2 s status 00 01 text abc")) kinds.push_back("abc");
    else kinds.push_back(line);
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"sent ABC123", "not found", "sent XYZ", "abc"}));
}

TEST(ZqxdevDevice, RejectsBadArguments) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"device", "--interval"}, {"device", "--interval", "x"},
        {"device", "--bogus"}, {"device", "a", "b"}}) {
    Zqxdev device(args);
    EXPECT_EQ(device.Wait(), 2) << args.back();
  }
  // The arguments are well formed here and the file is what fails, hence 1 and not 2.
  Zqxdev missing({"device", "/no/such/file"});
  EXPECT_EQ(missing.Wait(), 1);
}

}  // namespace
}  // namespace zqx
