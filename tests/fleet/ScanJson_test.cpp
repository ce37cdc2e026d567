// Scan records as the event feed sends them: JSON text that stays valid
// whatever the scanned line holds, the time with its zone, and the bounded
// queue that drops the oldest events while the broker is away.

#include <gtest/gtest.h>

#include <string>

#include "fleet/EventFeed.h"
#include "fleet/ScanJson.h"
#include "options/EventsStatusSettings.h"
#include "platform/CodePage.h"
#include "platform/Error.h"

namespace zqx {
namespace {

TEST(ScanJson, EscapesEveryTextSoTheObjectStaysValid) {
  const struct {
    const char* name;
    std::string text;
    std::string json;
  } cases[] = {
      {"plain", "A1", R"("A1")"},
      {"quote and backslash", R"(O"B\C)", R"("O\"B\\C")"},
      {"line breaks and tab", "a\r\nb\tc", R"("a\r\nb\tc")"},
      {"other control characters", std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
      {"NUL inside", std::string("a\0b", 3), R"("a\u0000b")"},
      {"Chinese kept as UTF-8", "品名:蘋果", "\"品名:蘋果\""},
      {"four-byte character kept", "\xF0\x9F\x8D\x8E", "\"\xF0\x9F\x8D\x8E\""},
      {"a lone Big5 byte pair", "\xAB\xA6", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"cut sequence at the end", "x\xE8\x98", "\"x\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"overlong slash", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"surrogate half", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << c.name;
}

TEST(ScanJson, ARecordIsOneObjectWithEveryField) {
  const ScanRecord record{"counter-1", 42, "2026-12-16T09:30:05+08:00", "A\"1", "found", "品名:蘋果\r\rP:3.5", 7,
                          "5f0c"};
  EXPECT_EQ(ScanRecordJson(record),
            R"({"station":"counter-1","sequence":42,"spool":"5f0c","time":"2026-12-16T09:30:05+08:00","value":"A\"1",)"
            R"("result":"found","answer":"品名:蘋果\r\rP:3.5","answerMs":7})");
}

TEST(EventQueue, DropsTheOldestWhenFull) {
  EventQueue queue(3);
  for (const char* message : {"1", "2", "3"}) EXPECT_FALSE(queue.Push(message));
  EXPECT_TRUE(queue.Push("4"));
  EXPECT_TRUE(queue.Push("5"));
  EXPECT_EQ(queue.Size(), 3u);
  EXPECT_EQ(queue.Pop(), "3");
  queue.PushFront("3");  // handed back after a failed send: next again
  EXPECT_EQ(queue.Pop(), "3");
  EXPECT_EQ(queue.Pop(), "4");
  EXPECT_EQ(queue.Pop(), "5");
  EXPECT_TRUE(queue.Empty());
}

TEST(EventsStatusSettings, AddressesAreHostAndPort) {
  const struct {
    std::string text;
    std::string host;  // empty: refused
    int port;
  } cases[] = {
      {"127.0.0.1:1883", "127.0.0.1", 1883}, {"broker.shop.lan:8883", "broker.shop.lan", 8883},
      {"[::1]:9101", "::1", 9101},           {"localhost:65535", "localhost", 65535},
      {"localhost", "", 0},                  {"localhost:0", "", 0},
      {"localhost:65536", "", 0},            {":1883", "", 0},
      {"::1:1883", "", 0},                   {"host:18x3", "", 0},
      {"a host:1883", "", 0},                {"[]:1883", "", 0},
  };
  for (const auto& c : cases) {
    if (c.host.empty()) {
      EXPECT_THROW(ParseHostPort(c.text, "[events] mqtt"), Error) << c.text;
      continue;
    }
    const HostPort address = ParseHostPort(c.text, "[events] mqtt");
    EXPECT_EQ(address.host, c.host) << c.text;
    EXPECT_EQ(address.port, c.port) << c.text;
  }
  // A bare port listens on loopback only; any other address only when written.
  EXPECT_EQ(StatusListenAddress("9101").host, "127.0.0.1");
  EXPECT_EQ(StatusListenAddress("0.0.0.0:9101").host, "0.0.0.0");
  EXPECT_THROW(StatusListenAddress("99999"), Error);
}

TEST(EventsStatusSettings, TheTopicNamesTheStationUnlessSet) {
  EventsSettings settings;
  EXPECT_EQ(EventsTopic(settings, "counter-1"), "zqx/counter-1/scans");
  settings.topic = "shop/north/scans";
  EXPECT_EQ(EventsTopic(settings, "counter-1"), "shop/north/scans");
}

}  // namespace
}  // namespace zqx
