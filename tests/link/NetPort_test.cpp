// Network ports end to end: the reader and the link's port reach a
// pseudo-terminal through the real ser2net (raw TCP and Telnet with
// RFC 2217), through a relay that goes silent, and as a listener that a
// reader connects to. Each scan line is answered as the bridge does: one
// write of the reply through the same port.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/ComPort.h"
#include "link/HandOvers.h"
#include "link/LinkState.h"
#include "link/PortEvents.h"
#include "link/ReadThread.h"
#include "support/ChildProcess.h"
#include "support/DeviceEnd.h"
#include "support/Eventually.h"
#include "support/MissingPart.h"
#include "support/Pty.h"
#include "support/Ser2net.h"
#include "support/SqliteFile.h"
#include "support/TcpRelay.h"
#include "support/TempDir.h"
#include "support/UnansweringServer.h"

namespace zqx {
namespace {

using namespace std::chrono_literals;
using test::Eventually;
using test::Pty;

// The reader on a network port, answering each line "OK <line>" in one write.
class AnsweringLink {
 public:
  explicit AnsweringLink(const std::string& address, std::chrono::seconds silence = 30s)
      : handOver_([this](const std::string& line) { link_.Port->Write("OK " + line + "\r\n"); }) {
    link_.Port = std::make_unique<ComPort>(115200, 300, address);
    link_.Port->SetReadTimeout(0);
    link_.Port->SetSilenceLimit(silence);
  }
  ~AnsweringLink() { Stop(); }
  void Stop() {
    if (link_.Reader) link_.Reader->Stop();
    link_.Port->Close();
  }
  bool Open() { return link_.Port->Open(); }
  std::string OpenError() const { return link_.Port->OpenError(); }
  void Start() {
    link_.Reader = std::make_unique<ReadThread>(link_, handOver_);
    link_.Reader->SetPortEventHook([this](PortEvent event) {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(event);
    });
    link_.Reader->Start();
  }
  std::size_t Count(PortEvent event) {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<std::size_t>(std::count(events_.begin(), events_.end(), event));
  }

 private:
  LinkState link_;
  DirectHandOver handOver_;
  std::mutex mutex_;
  std::vector<PortEvent> events_;
};

// True once the server holds the device open: until then bytes written to
// the terminal are lost, as they are on a serial line nobody listens to.
bool DeviceHeld(const Pty& pty) {
  pollfd entry{pty.MasterFd(), POLLOUT, 0};
  return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLHUP) == 0;
}

// The device side: a scan written on the pty is answered within the wait.
bool Answers(Pty& pty, const std::string& scan) {
  if (!Eventually([&] { return DeviceHeld(pty); }, 20s)) return false;
  pty.Write(scan + "\r\n");
  std::string got;
  const std::string want = "OK " + scan + "\r\n";
  Eventually([&] {
    got += pty.ReadSome(50ms);
    return got.find(want) != std::string::npos;
  }, 20s);
  return got.find(want) != std::string::npos;
}

speed_t PtyBaud(const Pty& pty) {
  const termios settings = pty.PortSettings();
  return ::cfgetospeed(&settings);
}

class Ser2netTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::Ser2net::Installed()) ZQX_MISSING_PART("ser2net is not installed (apt-get install ser2net)");
    // The terminal starts at another speed, so the one the bridge asks for shows.
    termios settings = pty_.PortSettings();
    ::cfsetispeed(&settings, B9600);
    ::cfsetospeed(&settings, B9600);
    ::tcsetattr(pty_.MasterFd(), TCSANOW, &settings);
    server_ = std::make_unique<test::Ser2net>(pty_.PortPath(), "9600n81");
  }
  std::string Raw() const { return "tcp://127.0.0.1:" + server_->RawPort(); }
  std::string Rfc2217() const { return "rfc2217://127.0.0.1:" + server_->TelnetPort(); }

  Pty pty_;
  std::unique_ptr<test::Ser2net> server_;
};

TEST_F(Ser2netTest, RawTcpAnswersWholeLinesUnderSplitsAndBursts) {
  AnsweringLink link(Raw());
  ASSERT_TRUE(link.Open()) << link.OpenError();
  link.Start();
  EXPECT_TRUE(Answers(pty_, "4710001"));
  // Two lines in one burst, then a line split over two writes.
  pty_.Write("A1\r\nA2\r\nB");
  pty_.Write("3\r\n");
  std::string got;
  Eventually([&] {
    got += pty_.ReadSome(50ms);
    return got.find("OK B3\r\n") != std::string::npos;
  }, 20s);
  EXPECT_EQ(got, "OK A1\r\nOK A2\r\nOK B3\r\n");
}

TEST_F(Ser2netTest, Rfc2217SetsTheFarLineAndCarriesByte255BothWays) {
  ASSERT_EQ(PtyBaud(pty_), static_cast<speed_t>(B9600));
  AnsweringLink link(Rfc2217());
  ASSERT_TRUE(link.Open()) << link.OpenError();
  EXPECT_TRUE(Eventually([&] { return PtyBaud(pty_) == B115200; }, 20s));
  const termios line = pty_.PortSettings();
  EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB), 0u);
  link.Start();
  EXPECT_TRUE(Answers(pty_, "\xFF" "12\xFF"));
}

TEST_F(Ser2netTest, ServerStoppedAndStartedAgainIsAnsweredAgain) {
  for (const std::string& address : {Raw(), Rfc2217()}) {
    SCOPED_TRACE(address);
    AnsweringLink link(address);
    ASSERT_TRUE(link.Open()) << link.OpenError();
    link.Start();
    ASSERT_TRUE(Answers(pty_, "before"));
    server_->Stop();
    EXPECT_TRUE(Eventually([&] { return link.Count(PortEvent::Lost) == 1; }, 20s));
    server_->Start();
    EXPECT_TRUE(Eventually([&] { return link.Count(PortEvent::Reopened) == 1; }, 60s));
    EXPECT_TRUE(Answers(pty_, "after"));
    link.Stop();
    // ser2net lets the device go before it takes the next connection.
    EXPECT_TRUE(Eventually([&] { return !DeviceHeld(pty_); }, 20s));
  }
}

TEST_F(Ser2netTest, SilentPathIsFoundAndReconnected) {
  test::TcpRelay relay("127.0.0.1", server_->TelnetPort());
  AnsweringLink link("rfc2217://127.0.0.1:" + relay.Port(), 2s);
  ASSERT_TRUE(link.Open()) << link.OpenError();
  link.Start();
  ASSERT_TRUE(Answers(pty_, "before"));
  relay.Silence();  // packets dropped, no reset: only the quiet line shows it
  EXPECT_TRUE(Eventually([&] { return link.Count(PortEvent::Lost) == 1; }, 30s));
  EXPECT_TRUE(Eventually([&] { return link.Count(PortEvent::Reopened) == 1; }, 60s));
  EXPECT_TRUE(Answers(pty_, "after"));
  EXPECT_GE(relay.Accepted(), 2u);
}

// Opened as Connect opens it (briefly): a refusal or an unknown host fails
// with the reason; a server that does not answer fails with NoAnswer, which
// lets the link come up and connect in the background.
TEST(NetPort, AServerThatIsAwayGivesAClearErrorAndOneThatDoesNotAnswerSaysSo) {
  const std::string port = std::to_string(test::FreeLocalPort());
  test::UnansweringServer unanswering;
  struct Case {
    std::string address;
    std::string errorPart;
    bool noAnswer;
  } cases[] = {
      {"tcp://127.0.0.1:" + port, "cannot connect to 127.0.0.1:" + port + ": Connection refused", false},
      {"rfc2217://127.0.0.1:" + port, "cannot connect to 127.0.0.1:", false},
      {"tcp://no-such-host.invalid:4001", "cannot find host no-such-host.invalid", false},
      {"tcp://127.0.0.1", "port number", false},
      {"tcp://127.0.0.1:" + unanswering.Port(), "cannot connect to 127.0.0.1:" + unanswering.Port() +
           ": no answer within 500 ms", true},
      {"rfc2217://127.0.0.1:" + unanswering.Port(), "no answer within 500 ms", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    ComPort port(115200, 300, c.address);
    EXPECT_FALSE(port.OpenBriefly());
    EXPECT_NE(port.OpenError().find(c.errorPart), std::string::npos) << port.OpenError();
    EXPECT_EQ(port.NoAnswer(), c.noAnswer);
  }
}

TEST(NetPort, WakeEndsAConnectAtOnce) {
  // 192.0.2.0/24 is reserved for documentation: nothing answers there.
  ComPort port(115200, 300, "tcp://192.0.2.1:4001");
  auto opened = std::async(std::launch::async, [&] { return port.Open(); });
  std::this_thread::sleep_for(100ms);
  port.Wake();
  EXPECT_FALSE(opened.get());
  // Stopped (not timed out): the wait ended on the wake, or the network
  // refused at once on a machine without a route.
  EXPECT_EQ(port.OpenError().find("timed out"), std::string::npos) << port.OpenError();
}

// A reader that connects to the bridge: the test's client socket.
int ConnectReader(const std::string& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends a scan from a connected reader; the bridge's answer, or what came.
std::string ScanFrom(int reader, const std::string& scan) {
  const std::string line = scan + "\r\n";
  if (::send(reader, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return "send failed";
  std::string got;
  Eventually([&] {
    char buffer[256];
    const ssize_t count = ::recv(reader, buffer, sizeof buffer, MSG_DONTWAIT);
    if (count > 0) got.append(buffer, static_cast<std::size_t>(count));
    return got.find("\r\n") != std::string::npos;
  }, 20s);
  return got;
}

TEST(NetPort, ListenTakesAReaderAndANewOneReplacesIt) {
  const std::string port = std::to_string(test::FreeLocalPort());
  AnsweringLink link("listen://" + port);
  ASSERT_TRUE(link.Open()) << link.OpenError();
  link.Start();
  const int first = ConnectReader(port);
  ASSERT_GE(first, 0);
  EXPECT_EQ(ScanFrom(first, "111"), "OK 111\r\n");
  const int second = ConnectReader(port);
  ASSERT_GE(second, 0);
  EXPECT_EQ(ScanFrom(second, "222"), "OK 222\r\n");
  // The first reader's connection was closed by the bridge.
  char byte;
  EXPECT_TRUE(Eventually([&] { return ::recv(first, &byte, 1, MSG_DONTWAIT) == 0; }, 20s));
  // The second goes away: the port is lost until a reader connects again.
  ::close(second);
  EXPECT_TRUE(Eventually([&] { return link.Count(PortEvent::Lost) == 1; }, 20s));
  const int third = ConnectReader(port);
  EXPECT_TRUE(Eventually([&] { return link.Count(PortEvent::Reopened) == 1; }, 20s));
  EXPECT_EQ(ScanFrom(third, "333"), "OK 333\r\n");
  ::close(first);
  ::close(third);
}

TEST(NetPort, ListenOnAnAddressInUseSaysSo) {
  const std::string port = std::to_string(test::FreeLocalPort());
  ComPort holder(115200, 300, "listen://" + port);
  ASSERT_TRUE(holder.Open()) << holder.OpenError();
  ComPort second(115200, 301, "listen://127.0.0.1:" + port);
  EXPECT_FALSE(second.Open());
  EXPECT_NE(second.OpenError().find("cannot listen on 127.0.0.1:" + port), std::string::npos) << second.OpenError();
}

// zqxlink started on a device server that does not answer: it links, says
// the port is lost (the run log says why), connects once the server answers,
// and answers the reader's scans.
TEST(NetPort, ZqxlinkWaitsForADeviceServerThatDoesNotAnswerAtStart) {
  test::TempDir dir;
  test::SqliteExec(dir.File("goods.db"),
                   "CREATE TABLE goods (code TEXT, name TEXT); INSERT INTO goods VALUES ('A1', 'tea');");
  test::UnansweringServer server;
  const std::string address = "tcp://127.0.0.1:" + server.Port();
  test::WriteFileBytes(dir.File("ConFig.INI"),
                       "[COM]\r\nCOM=COM7\r\n[Ports]\r\nCOM7=" + address +
                           "\r\n[database]\r\ndbType=1\r\nconnect=Provider=SQLite;Data Source=" +
                           dir.File("goods.db") + "\r\ncomp=1\r\ncmptable=goods\r\ncmpfield=code\r\n"
                           "compret1=1\r\ncmpretfield1=name\r\n");
  test::ChildProcess bridge({ZQXLINK_PATH, "--dir", dir.Path().string()});
  EXPECT_FALSE(bridge.ErrLineWith("zqxlink: linked on COM7", 20s).empty());
  EXPECT_NE(bridge.ErrLineWith("message: ", 20s).find("Port COM7 was lost"), std::string::npos);

  server.Answer();
  const int reader = server.Accept(20s);
  ASSERT_GE(reader, 0);
  EXPECT_NE(bridge.ErrLineWith("message: ", 20s).find("Port COM7 is open again"), std::string::npos);
  ASSERT_EQ(::send(reader, "A1\r\n", 4, MSG_NOSIGNAL), 4);
  const std::vector<DecodedFrame> frames = test::WaitForFrames(reader, 1, 20s);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].TextUtf8, "tea\r");
  ::close(reader);

  bridge.Signal(SIGTERM);
  EXPECT_EQ(bridge.Wait(), 0);
  std::string runLog;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    if (entry.path().extension() == ".log") runLog += test::ReadFileBytes(entry.path().string());
  }
  const std::string why = "cannot connect to 127.0.0.1:" + server.Port() + ": no answer within 500 ms";
  EXPECT_NE(runLog.find(", COM PORT ERROR: " + why + " (COM7, " + address + ")\r\n"), std::string::npos) << runLog;
}

}  // namespace
}  // namespace zqx
