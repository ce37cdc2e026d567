// The Win32 serial backend against a real serial line: two COM ports joined
// back to back (under Wine, two pseudo-terminals that scripts/test-windows
// joins with socat and maps as COM ports). ZQX_TEST_COM_PORT names the port
// under test, ZQX_TEST_COM_DEVICE the device's end; without them the tests skip.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/ComPort.h"
#include "link/HandOvers.h"
#include "link/LinkState.h"
#include "link/ReadThread.h"
#include "link/DisplayFrame.h"
#include "support/MissingPart.h"

namespace zqx {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int PortFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atoi(value) : 0;
}

#define REQUIRE_COM_PAIR()                                                                  \
  if (PortFromEnvironment("ZQX_TEST_COM_PORT") <= 0 ||                                      \
      PortFromEnvironment("ZQX_TEST_COM_DEVICE") <= 0) {                                    \
    ZQX_MISSING_PART("ZQX_TEST_COM_PORT / ZQX_TEST_COM_DEVICE unset: no joined COM ports");  \
  }

// The device's end of the line, opened with plain Win32 calls.
class DeviceEnd {
 public:
  DeviceEnd() {
    const std::string path =
        "\\\\.\\COM" + std::to_string(PortFromEnvironment("ZQX_TEST_COM_DEVICE"));
    handle_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          0, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    GetCommState(handle_, &dcb);
    dcb.BaudRate = 115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = 1;
    SetCommState(handle_, &dcb);
    COMMTIMEOUTS timeouts{};  // a read returns what waits, or waits up to 200 ms for it
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = 200;
    SetCommTimeouts(handle_, &timeouts);
    Drain();
  }
  ~DeviceEnd() { CloseHandle(handle_); }
  DeviceEnd(const DeviceEnd&) = delete;
  DeviceEnd& operator=(const DeviceEnd&) = delete;

  void Write(const std::string& bytes) {
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                          nullptr));
    ASSERT_EQ(written, bytes.size());
  }

  // Reads until count bytes came or the wait ran out.
  std::string ReadCount(std::size_t count, std::chrono::milliseconds wait = 5s) {
    std::string bytes;
    const auto deadline = Clock::now() + wait;
    while (bytes.size() < count && Clock::now() < deadline) bytes += ReadOnce();
    return bytes;
  }

  // Leftovers of an earlier test.
  void Drain() {
    while (!ReadOnce().empty()) {
    }
  }

 private:
  std::string ReadOnce() {
    char buffer[4096];
    DWORD got = 0;
    if (!ReadFile(handle_, buffer, sizeof buffer, &got, nullptr)) return {};
    return std::string(buffer, got);
  }

  HANDLE handle_;
};

// The port under test as the device link makes it (the default device path).
std::unique_ptr<ComPort> MakePort(std::uint32_t readTimeout) {
  auto port = std::make_unique<ComPort>(115200, PortFromEnvironment("ZQX_TEST_COM_PORT"));
  port->SetReadTimeout(readTimeout);
  return port;
}

// Reads through the port until count bytes came or the wait ran out.
std::string ReadThroughPort(ComPort& port, std::size_t count, std::chrono::milliseconds wait = 5s) {
  std::string bytes;
  const auto deadline = Clock::now() + wait;
  while (bytes.size() < count && Clock::now() < deadline) {
    std::string got = port.Read();
    if (got.empty()) std::this_thread::sleep_for(10ms);
    bytes += got;
  }
  return bytes;
}

std::string AllByteValues() {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  return all;
}

TEST(Win32ComPort, OpensTheNumberedPortAt115200EightNOneWithoutFlowControl) {
  REQUIRE_COM_PAIR();
  DeviceEnd device;
  auto port = MakePort(0);
  EXPECT_EQ(port->DevicePath(),
            "\\\\.\\COM" + std::to_string(PortFromEnvironment("ZQX_TEST_COM_PORT")));
  ASSERT_TRUE(port->Open());

  // The line settings as the system reports them on a second handle.
  HANDLE again = CreateFileA(port->DevicePath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  if (again == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "no second handle to read the settings back (a share-mode check?)";
  } else {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(again, &dcb));
    CloseHandle(again);
    EXPECT_EQ(dcb.BaudRate, 115200u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_EQ(dcb.fOutxCtsFlow, 0u);
    EXPECT_EQ(dcb.fOutxDsrFlow, 0u);
    EXPECT_EQ(dcb.fOutX, 0u);
    EXPECT_EQ(dcb.fInX, 0u);
    EXPECT_EQ(dcb.fParity, 0u);
  }
  port->Close();
  port->Close();  // a second Close closes nothing
}

TEST(Win32ComPort, PortWithoutDeviceDoesNotOpenAndCloseIsAlwaysSafe) {
  for (int number : {99, 250}) {
    SCOPED_TRACE(number);
    ComPort port(115200, number);
    EXPECT_FALSE(port.Open());
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.Read(), "");
    EXPECT_FALSE(port.Write("x"));
    port.Close();
    port.Close();
  }
}

TEST(Win32ComPort, ReadTimeouts) {
  REQUIRE_COM_PAIR();
  DeviceEnd device;
  {  // 0: nothing waits, nothing comes back; what waits comes at once
    auto port = MakePort(0);
    ASSERT_TRUE(port->Open());
    EXPECT_EQ(port->Read(), "");
    device.Write("ABC\r\n");
    EXPECT_EQ(ReadThroughPort(*port, 5), "ABC\r\n");
    port->Close();
  }
  {  // the construction default waits for the first byte before it gives up
    auto port = std::make_unique<ComPort>(115200, PortFromEnvironment("ZQX_TEST_COM_PORT"));
    ASSERT_TRUE(port->Open());
    const auto start = Clock::now();
    EXPECT_EQ(port->Read(), "");
    EXPECT_GE(Clock::now() - start, 250ms);
    port->Close();
  }
  {  // bytes that arrive during the wait are what the read returns (Windows
     // returns with the first bytes; Wine 8 waits out the whole timeout)
    auto port = MakePort(1500);
    ASSERT_TRUE(port->Open());
    auto read = std::async(std::launch::async, [&] { return port->Read(); });
    std::this_thread::sleep_for(100ms);
    device.Write("12");
    EXPECT_EQ(read.get(), "12");
    port->Close();
  }
}

TEST(Win32ComPort, ReadWhenReadyEndsOnBytesOrAWakeAndLeavesReadAsItWas) {
  REQUIRE_COM_PAIR();
  DeviceEnd device;
  auto port = MakePort(0);
  ASSERT_TRUE(port->Open());
  port->Wake();
  EXPECT_EQ(port->ReadWhenReady(ComPort::kNoTimeLimit), "");
  device.Write("12");
  std::string got;
  const auto deadline = Clock::now() + 5s;
  while (got.size() < 2 && Clock::now() < deadline) got += port->ReadWhenReady(ComPort::kNoTimeLimit);
  EXPECT_EQ(got, "12");
  EXPECT_FALSE(port->HungUp());
  // Read keeps the timeout it was opened with.
  EXPECT_EQ(port->Read(), "");
  device.Write("AB");
  EXPECT_EQ(ReadThroughPort(*port, 2), "AB");
  port->Close();
}

TEST(Win32ComPort, EveryByteValuePassesBothWaysAndLongBurstsArriveInPieces) {
  REQUIRE_COM_PAIR();
  DeviceEnd device;
  auto port = MakePort(0);
  ASSERT_TRUE(port->Open());
  const std::string all = AllByteValues();
  device.Write(all);
  EXPECT_EQ(ReadThroughPort(*port, all.size()), all);
  ASSERT_TRUE(port->Write(all));
  EXPECT_EQ(device.ReadCount(all.size()), all);

  std::string burst;
  for (int i = 0; i < 12; ++i) burst += all;  // 3072 bytes
  device.Write(burst);
  std::string got;
  const auto deadline = Clock::now() + 5s;
  while (got.size() < burst.size() && Clock::now() < deadline) {
    const std::string one = port->Read();
    EXPECT_LE(one.size(), ComPort::kReadBufferSize);
    got += one;
  }
  EXPECT_EQ(got, burst);
  port->Close();
}

TEST(Win32ComPort, DisplayFrameIsWrittenWhole) {
  REQUIRE_COM_PAIR();
  DeviceEnd device;
  auto port = MakePort(0);
  ASSERT_TRUE(port->Open());
  DisplayMessage message{std::string(kMessageCode), ByteField(2), ByteField(4), ByteField(3),
                         ByteField(0), "\xBF\xF9\xBB\x7E"};  // 錯誤 in Big5
  const std::string frame = DisplayFrameBytes(message);
  ASSERT_TRUE(port->Write(frame));
  EXPECT_EQ(device.ReadCount(frame.size()), frame);
  EXPECT_TRUE(port->Write(""));
  port->Close();
}

// What the reader did, in order: "L:<line>" handed over, "D:<line>" dropped.
class Recorder {
 public:
  void Add(std::string event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
    changed_.notify_all();
  }
  bool WaitForCount(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return events_.size() >= count; });
  }
  std::vector<std::string> Get() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

TEST(Win32ComPort, ReaderCutsLinesAndDropsDeviceFrames) {
  REQUIRE_COM_PAIR();
  struct Case {
    const char* what;
    std::string sent;
    std::vector<std::string> events;
  } cases[] = {
      {"frame line between data lines", "ABC\r\n~x\r\nDEF\r\n", {"L:ABC", "D:~x", "L:DEF"}},
      {"LF CR: the empty line between is dropped", "A\n\rB\r\n", {"L:A", "L:B"}},
      {"NUL ends the read", std::string("12\0" "34\r\n", 7), {"L:12"}},
      {"Big5 text and a lone lead byte", "\xBF\xF9\r\nA\xA4\r\n", {"L:\xBF\xF9", "L:A\xA4"}},
  };
  DeviceEnd device;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LinkState link;
    link.Port = MakePort(0);
    ASSERT_TRUE(link.Port->Open());
    Recorder recorder;
    DirectHandOver handOver([&](const std::string& line) { recorder.Add("L:" + line); });
    ReadThread reader(link, handOver);
    reader.SetDroppedLineHook([&](const std::string& line) { recorder.Add("D:" + line); });
    reader.Start();
    device.Write(c.sent);
    EXPECT_TRUE(recorder.WaitForCount(c.events.size()));
    std::this_thread::sleep_for(300ms);  // nothing more may come
    reader.Stop();
    link.Port->Close();
    EXPECT_EQ(recorder.Get(), c.events);
  }
}

}  // namespace
}  // namespace zqx
