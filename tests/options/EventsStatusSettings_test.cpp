// The [events] and [status] settings: broker and listen addresses as host
// and port, and the events topic.

#include <gtest/gtest.h>

#include <string>

#include "options/EventsStatusSettings.h"
#include "platform/Error.h"

namespace zqx {
namespace {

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
