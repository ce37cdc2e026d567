// ComPort on real pseudo-terminals: line settings, exclusive opening,
// read timeouts, byte transparency and writes.

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "link/ComPort.h"
#include "support/Pty.h"
#include "support/TempDir.h"

namespace zqx {
namespace {

using namespace std::chrono_literals;
using test::Pty;
using Clock = std::chrono::steady_clock;

// The set includes the bytes a cooked terminal would act on or change, such as CR, LF, Ctrl-C and
// XON/XOFF. The counter is an int because an unsigned char would wrap at 255 and never end the
// loop.
std::string AllByteValues() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

// Reads through the port until `count` bytes have come or a few seconds passed.
std::string ReadThroughPort(ComPort& port, std::size_t count) {
  // Gives back whatever has come when the time is up, so a shortfall shows in the caller's
  // comparison. The deadline is checked only between reads, so a port with a long read timeout can
  // overrun it.
  std::string out;
  const auto deadline = Clock::now() + 5s;
  while (out.size() < count && Clock::now() < deadline) {
    std::string chunk = port.Read();
    EXPECT_LE(chunk.size(), ComPort::kReadBufferSize);
    // With a read timeout of 0 an empty Read returns at once, and the loop would spin without this
    // pause.
    if (chunk.empty()) std::this_thread::sleep_for(5ms);
    out += chunk;
  }
  return out;
}

// Port numbers start at 1 and device numbers at 0, so COM12 is /dev/ttyS11. A path given to the
// constructor replaces that mapping.
TEST(ComPort, ConstructionNamesThePortAndTouchesNothing) {
  ComPort port(115200, 12);
  EXPECT_EQ(port.PortName(), "COM12");
  EXPECT_EQ(port.DevicePath(), "/dev/ttyS11");
  EXPECT_EQ(port.BaudRate(), 115200);
  EXPECT_EQ(port.ReadTimeout(), 300u);
  EXPECT_FALSE(port.IsOpen());
  port.SetReadTimeout(0);
  EXPECT_EQ(port.ReadTimeout(), 0u);
  EXPECT_EQ(ComPort(115200, 7, "/dev/serial/by-id/x").DevicePath(), "/dev/serial/by-id/x");
}

TEST(ComPort, OpenSetsRawEightNOneWithoutFlowControl) {
  Pty pty;
  // Start from cooked settings with flow control, so Open has to change them.
  termios cooked = pty.PortSettings();
  cooked.c_iflag |= ICRNL | IXON | IXOFF | IXANY;
  cooked.c_oflag |= OPOST;
  cooked.c_lflag |= ICANON | ECHO | ISIG;
  cooked.c_cflag |= PARENB | CSTOPB | CRTSCTS;
  cfsetospeed(&cooked, B9600);
  // Both ends of a pseudo-terminal share one set of line settings, so setting them through the
  // master changes what the port will find when it opens.
  ASSERT_EQ(tcsetattr(pty.MasterFd(), TCSANOW, &cooked), 0);

  ComPort port(115200, 1, pty.PortPath());
  ASSERT_TRUE(port.Open());
  EXPECT_TRUE(port.IsOpen());
  const termios s = pty.PortSettings();
  EXPECT_EQ(cfgetospeed(&s), static_cast<speed_t>(B115200));
  EXPECT_EQ(cfgetispeed(&s), static_cast<speed_t>(B115200));
  // The character size is a field of several bits, so it is masked and compared as a whole;
  // testing for a set bit could accept another size.
  EXPECT_EQ(s.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(s.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(s.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(s.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | INPCK), 0u);
  EXPECT_EQ(s.c_oflag & OPOST, 0u);
  EXPECT_EQ(s.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  port.Close();
  EXPECT_FALSE(port.IsOpen());
}

TEST(ComPort, OpenFailsWithoutDeviceAndCloseIsAlwaysSafe) {
  test::TempDir dir;
  test::WriteFileBytes(dir.File("plain"), "not a terminal");
  struct Case {
    const char* what;
    int number;
    std::string path;
    // IsOpen tells whether a handle is held, not whether Open succeeded: for the plain file Open
    // returns false and IsOpen true. A caller must still Close after such a failure.
    bool holdsHandleAfter;  // a device opened before its setup failed stays held until Close
  } cases[] = {
      {"missing device", 1, dir.File("no-such-tty"), false},
      {"number without a device", 300, "", false},
      {"number zero", 0, "", false},
      {"not a terminal", 1, dir.File("plain"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComPort port(115200, c.number, c.path);
    EXPECT_FALSE(port.Open());
    EXPECT_EQ(port.IsOpen(), c.holdsHandleAfter);
    // The plain file's handle is still held at this point, so Read and Write are checked for that
    // case only after Close.
    if (!c.holdsHandleAfter) {
      EXPECT_EQ(port.Read(), "");
      EXPECT_FALSE(port.Write("x"));
    }
    EXPECT_TRUE(port.Write(""));  // nothing to write: no call, success
    port.Close();
    EXPECT_EQ(port.Read(), "");
    EXPECT_FALSE(port.Write("x"));
    EXPECT_FALSE(port.IsOpen());
    port.Close();
  }
  ComPort neverOpened(115200, 3);
  neverOpened.Close();
  neverOpened.Close();
  EXPECT_FALSE(neverOpened.IsOpen());
}

TEST(ComPort, PortOpenOnceAtATime) {
  Pty pty;
  ComPort first(115200, 1, pty.PortPath());
  ASSERT_TRUE(first.Open());

  ComPort second(115200, 1, pty.PortPath());
  EXPECT_FALSE(second.Open()) << "second open in the same process";
  EXPECT_FALSE(second.IsOpen());

  // The child leaves through _exit, so it neither goes on into the remaining tests nor runs the
  // parent's exit handlers and destructors. Its exit code is the answer: 0 when the open was
  // refused, 1 when it succeeded.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ComPort other(115200, 1, pty.PortPath());
    _exit(other.Open() ? 1 : 0);
  }
  int status = 0;
  // The child also inherited the first port's descriptor. Waiting for its end makes sure that copy
  // is gone before the port is closed and opened again below.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "another process opened the port";

  // Once closed, the port opens again; a port object dropped while open lets go too.
  first.Close();
  {
    ComPort again(115200, 1, pty.PortPath());
    EXPECT_TRUE(again.Open());
  }
  ComPort afterDrop(115200, 1, pty.PortPath());
  EXPECT_TRUE(afterDrop.Open());
  afterDrop.Close();
}

// A process that opens the port as the user `nobody` when run as root (the
// superuser passes the terminal's exclusive flag, a plain user does not, so
// only a plain user meets the fault) and reports "opened" or the error
// through a pipe. With hold it keeps the port until it is killed.
struct PortOpener {
  // Stays -1 when the pipe or the fork fails; the result is then empty, which matches none of the
  // expected texts.
  pid_t pid = -1;
  std::string result;  // "opened", or why the open failed
};

// Returns once the child has reported, so a result of "opened" means the port is already held. The
// caller must Reap the child, and with hold must kill it first, since it never ends by itself.
PortOpener OpenInChild(const std::string& path, bool hold) {
  int report[2];
  if (pipe(report) != 0) return {};
  PortOpener opener;
  opener.pid = fork();
  if (opener.pid == 0) {
    close(report[0]);
    const passwd* nobody = getpwnam("nobody");
    // The group is changed first, because after setuid the process no longer has the right to
    // change it.
    if (getuid() == 0 && (nobody == nullptr || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)) {
      (void)!write(report[1], "cannot become nobody", 20);
      _exit(3);
    }
    ComPort port(115200, 1, path);
    const std::string result = port.Open() ? "opened" : port.OpenError();
    (void)!write(report[1], result.data(), result.size());
    // The parent reads until every write end of the pipe is closed. A holding child that kept this
    // one open would leave the parent waiting for good; the parent closes its own copy for the
    // same reason.
    close(report[1]);
    if (hold) {
      // pause returns after a handled signal, hence the loop.
      for (;;) pause();
    }
    _exit(0);
  }
  close(report[1]);
  char buffer[256];
  for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) opener.result.append(buffer, n);
  close(report[0]);
  return opener;
}

// Returns the raw wait status, to be taken apart with WTERMSIG and the like, or -1 when the wait
// fails.
int Reap(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, 0) == pid ? status : -1;
}

TEST(ComPort, APortHeldByAKilledProcessOpensAgain) {
  Pty pty;  // the test keeps the device's end open throughout, as a reader's simulator does
  // Lets the child open the device after it has become `nobody`.
  ASSERT_EQ(chmod(pty.PortPath().c_str(), 0666), 0);

  const PortOpener holder = OpenInChild(pty.PortPath(), true);
  ASSERT_EQ(holder.result, "opened");
  const PortOpener whileHeld = OpenInChild(pty.PortPath(), false);
  EXPECT_EQ(whileHeld.result, "busy: another program has it open");
  Reap(whileHeld.pid);

  ASSERT_EQ(kill(holder.pid, SIGKILL), 0);
  // kill only sends the signal. The descriptors are released as the process ends, so the next open
  // has to come after this wait.
  EXPECT_EQ(WTERMSIG(Reap(holder.pid)), SIGKILL);
  const PortOpener afterKill = OpenInChild(pty.PortPath(), false);
  EXPECT_EQ(afterKill.result, "opened");
  Reap(afterKill.pid);
  ComPort here(115200, 1, pty.PortPath());
  EXPECT_TRUE(here.Open()) << here.OpenError();
}

TEST(ComPort, ReadTimeoutZeroReturnsAtOnceWithWhatIsWaiting) {
  Pty pty;
  ComPort port(115200, 1, pty.PortPath());
  port.SetReadTimeout(0);
  ASSERT_TRUE(port.Open());
  const auto start = Clock::now();
  EXPECT_EQ(port.Read(), "");
  // The limit lies below the default timeout of 300 ms, so a port that ignored the 0 would fail
  // here.
  EXPECT_LT(Clock::now() - start, 250ms);

  pty.Write("ABC\r\n");
  EXPECT_EQ(ReadThroughPort(port, 5), "ABC\r\n");
  port.Close();
}

TEST(ComPort, ReadTimeoutWaitsForTheFirstByte) {
  Pty pty;
  {
    ComPort port(115200, 1, pty.PortPath());  // construction default: 300 ms
    ASSERT_TRUE(port.Open());
    const auto start = Clock::now();
    EXPECT_EQ(port.Read(), "");
    // Somewhat less than the 300 ms set, to leave room for timer rounding.
    EXPECT_GE(Clock::now() - start, 250ms);
    port.Close();
  }
  ComPort port(115200, 1, pty.PortPath());
  // Twice the 10 s allowed below, so a read that sat out its whole timeout after the bytes came
  // would be noticed.
  port.SetReadTimeout(20000);
  ASSERT_TRUE(port.Open());
  const auto start = Clock::now();
  auto read = std::async(std::launch::async, [&] { return port.Read(); });
  // Gives the other thread time to be waiting inside Read, so that the bytes end a wait and are
  // not simply found there.
  std::this_thread::sleep_for(100ms);
  pty.Write("12");
  EXPECT_EQ(read.get(), "12");
  EXPECT_LT(Clock::now() - start, 10s) << "the read should end when the first bytes arrive";
  port.Close();
}

TEST(ComPort, ReadWhenReadyWaitsUntilBytesAWakeOrAHangUp) {
  struct Case {
    const char* what;
    std::function<void(Pty&, ComPort&)> during;  // done while the read waits
    std::string bytes;
    bool hungUp;
  } cases[] = {
      {"bytes end the wait", [](Pty& pty, ComPort&) { pty.Write("12"); }, "12", false},
      {"a wake ends the wait", [](Pty&, ComPort& port) { port.Wake(); }, "", false},
      {"a hang-up ends the wait", [](Pty& pty, ComPort&) { pty.CloseMaster(); }, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pty pty;
    ComPort port(115200, 1, pty.PortPath());
    port.SetReadTimeout(0);  // plays no part in the wait
    ASSERT_TRUE(port.Open());
    auto read = std::async(std::launch::async, [&] { return port.ReadWhenReady(ComPort::kNoTimeLimit); });
    std::this_thread::sleep_for(50ms);
    c.during(pty, port);
    ASSERT_EQ(read.wait_for(10s), std::future_status::ready) << "the wait did not end";
    EXPECT_EQ(read.get(), c.bytes);
    // A wake and a hang-up both give an empty read; HungUp is what tells them apart.
    EXPECT_EQ(port.HungUp(), c.hungUp);
    port.Close();
  }
}

TEST(ComPort, ReadWhenReadyAfterAWakeOrWithALimitEndsWithoutBytes) {
  Pty pty;
  ComPort port(115200, 1, pty.PortPath());
  ASSERT_TRUE(port.Open());
  // A wake with nobody waiting is kept for the next wait, so one sent just before the reader
  // starts to wait is not lost. The wait takes it, and the later ones need bytes or their limit.
  port.Wake();  // before the wait: the next wait ends at once
  EXPECT_EQ(port.ReadWhenReady(ComPort::kNoTimeLimit), "");
  EXPECT_EQ(port.ReadWhenReady(20ms), "");
  pty.Write("AB\r\n");
  EXPECT_EQ(port.ReadWhenReady(ComPort::kNoTimeLimit), "AB\r\n");
  EXPECT_FALSE(port.HungUp());
  port.Close();
  EXPECT_EQ(port.ReadWhenReady(ComPort::kNoTimeLimit), "") << "a closed port has nothing to wait for";
}

TEST(ComPort, EveryByteValuePassesBothWays) {
  Pty pty;
  ComPort port(115200, 1, pty.PortPath());
  port.SetReadTimeout(0);
  ASSERT_TRUE(port.Open());
  const std::string all = AllByteValues();

  pty.Write(all);
  EXPECT_EQ(ReadThroughPort(port, all.size()), all);

  ASSERT_TRUE(port.Write(all));
  EXPECT_EQ(pty.ReadCount(all.size(), 5s), all);
  port.Close();
}

TEST(ComPort, DisplayFrameIsWrittenWhole) {
  // A 186-byte display frame (text "abc", auto-close 2).
  const std::string frame =
      test::FromHex("7E 80 90 02 00 00 B0 B6 03 02 00 01 00 5C 02 61 00 62 00 63 00") +
      std::string(163, '\0') + test::FromHex("72 7E");
  // Checks the test's own frame: 21 bytes, 163 zeros and 2 bytes. With so many zero bytes, the
  // length must come from the string and not from a terminator.
  ASSERT_EQ(frame.size(), 186u);

  Pty pty;
  ComPort port(115200, 1, pty.PortPath());
  ASSERT_TRUE(port.Open());
  EXPECT_TRUE(port.Write(frame));
  EXPECT_EQ(pty.ReadCount(frame.size(), 5s), frame);
  port.Close();
}

TEST(ComPort, LongBurstArrivesOverSeveralReads) {
  Pty pty;
  ComPort port(115200, 1, pty.PortPath());
  port.SetReadTimeout(0);
  ASSERT_TRUE(port.Open());
  std::string burst;
  // The running digits make a lost or swapped piece visible. At 1024 bytes a read, 3000 bytes need
  // at least three reads.
  for (int i = 0; i < 3000; ++i) burst += static_cast<char>('0' + i % 10);
  pty.Write(burst);
  EXPECT_EQ(ReadThroughPort(port, burst.size()), burst);  // each read at most 1024 bytes
  port.Close();
}

TEST(ComPort, WriteThatCannotMoveEndsWithFailure) {
  Pty pty;  // the device never reads: the line's buffers fill up
  ComPort port(115200, 1, pty.PortPath());
  ASSERT_TRUE(port.Open());
  // 4 MiB is far more than the line's buffers take, so Write must give up instead of waiting for
  // good. False does not mean that nothing was sent: the first part is already in the buffers.
  EXPECT_FALSE(port.Write(std::string(4 * 1024 * 1024, 'x')));
  port.Close();
}

TEST(ComPort, HungUpLineReadsNothingAndFailsWrites) {
  Pty pty;
  ComPort port(115200, 1, pty.PortPath());
  ASSERT_TRUE(port.Open());
  pty.CloseMaster();
  // An empty Read looks the same as a timeout, so the failing Write is what shows that the line is
  // gone.
  EXPECT_EQ(port.Read(), "");
  EXPECT_FALSE(port.Write("ABC"));
  port.Close();
}

}  // namespace
}  // namespace zqx
