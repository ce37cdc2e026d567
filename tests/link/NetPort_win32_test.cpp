// Network ports on the Windows build (under Wine): the link's port reaches
// the real ser2net on 127.0.0.1, raw and with RFC 2217, that serves one end
// of a joined pair of terminals; the test plays the device on the other end
// through a COM port. scripts/test-windows starts ser2net and sets
// ZQX_TEST_SER2NET (raw port,telnet port) and ZQX_TEST_SER2NET_DEVICE (the
// COM number of the device's end); without them the test skips. A brief
// open tells a server that does not answer from one that refuses.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "link/ComPort.h"
#include "link/HandOvers.h"
#include "link/LinkState.h"
#include "link/ReadThread.h"
#include "support/Eventually.h"
#include "support/HttpGet.h"
#include "support/MissingPart.h"
#include "support/UnansweringServer.h"

namespace zqx {
namespace {

using namespace std::chrono_literals;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

TEST(NetPortWin32, Ser2netAnswersRawAndRfc2217) {
  const std::string ports = Environment("ZQX_TEST_SER2NET");
  const std::string device = Environment("ZQX_TEST_SER2NET_DEVICE");
  if (ports.find(',') == std::string::npos || device.empty()) {
    ZQX_MISSING_PART("ZQX_TEST_SER2NET / ZQX_TEST_SER2NET_DEVICE unset: no ser2net to reach");
  }
  const std::string raw = "tcp://127.0.0.1:" + ports.substr(0, ports.find(','));
  const std::string telnet = "rfc2217://127.0.0.1:" + ports.substr(ports.find(',') + 1);
  ComPort deviceEnd(115200, std::stoi(device));
  deviceEnd.SetReadTimeout(0);
  ASSERT_TRUE(deviceEnd.Open()) << deviceEnd.OpenError();
  for (const std::string& address : {raw, telnet}) {
    SCOPED_TRACE(address);
    LinkState link;
    link.Port = std::make_unique<ComPort>(115200, 300, address);
    link.Port->SetReadTimeout(0);
    DirectHandOver handOver([&](const std::string& line) { link.Port->Write("OK " + line + "\r\n"); });
    ASSERT_TRUE(link.Port->Open()) << link.Port->OpenError();
    link.Reader = std::make_unique<ReadThread>(link, handOver);
    link.Reader->Start();
    // ser2net opens the terminal once the connection is in: scan until answered.
    std::string got;
    const bool answered = test::Eventually([&] {
      if (got.empty()) deviceEnd.Write("4710001\r\n");
      got += deviceEnd.ReadWhenReady(200ms);
      return got.find("OK 4710001\r\n") != std::string::npos;
    }, 30s);
    EXPECT_TRUE(answered) << got;
    link.Reader->Stop();
    link.Port->Close();
    // ser2net lets the terminal go before the next connection.
    std::this_thread::sleep_for(500ms);
    deviceEnd.Read();
  }
}

TEST(NetPortWin32, ABriefOpenTellsAServerThatDoesNotAnswerFromOneThatRefuses) {
  const std::string refusing = std::to_string(test::FreeLocalPort());
  test::UnansweringServer unanswering;
  struct Case {
    std::string address;
    std::string errorPart;
    bool noAnswer;
  } cases[] = {
      {"tcp://127.0.0.1:" + refusing, "cannot connect to 127.0.0.1:" + refusing, false},
      {"tcp://127.0.0.1:" + unanswering.Port(), "no answer within 500 ms", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    ComPort port(115200, 300, c.address);
    EXPECT_FALSE(port.OpenBriefly());
    EXPECT_NE(port.OpenError().find(c.errorPart), std::string::npos) << port.OpenError();
    EXPECT_EQ(port.NoAnswer(), c.noAnswer);
  }
}

}  // namespace
}  // namespace zqx
