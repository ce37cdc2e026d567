// Two counters of a shop, end to end: two zqxlink processes, each on a
// pseudo-terminal reader and in a folder of its own, look prices up on one
// PostgreSQL server, keep a local copy of the price table, record every scan
// in one central table on the same server, publish every scan to a real
// mosquitto and serve their metrics. The server goes away for a while (both
// network paths to it go silent) and comes back: the counters answer from
// their copies meanwhile, and afterwards every scan is in the central table
// once, in order per station, every scan reached the broker, and the
// metrics of each bridge tell it.

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lookup/data/OdbcBackend.h"
#include "support/Broker.h"
#include "support/ChildProcess.h"
#include "support/DeviceEnd.h"
#include "support/Eventually.h"
#include "support/HttpGet.h"
#include "support/MissingPart.h"
#include "support/PgServer.h"
#include "support/Pty.h"
#include "support/StampedLines.h"
#include "support/TcpRelay.h"
#include "support/TempDir.h"

namespace zqx {
namespace {

using namespace std::chrono_literals;
using Rows = std::vector<std::vector<std::string>>;

using test::Eventually;

// The body of GET path from 127.0.0.1:port; empty when nothing answered.
std::string Get(int port, const std::string& path) { return test::HttpGet(port, path).body; }

// The value of an unlabelled metric in a /metrics body; -1 when it is not there.
double MetricValue(const std::string& metrics, const std::string& name) {
  const std::string start = "\n" + name + " ";
  const std::size_t at = ("\n" + metrics).find(start);
  if (at == std::string::npos) return -1;
  return std::atof(metrics.c_str() + at + start.size() - 1);
}

std::string JsonField(const std::string& json, const std::string& key) {
  const std::string quoted = "\"" + key + "\":";
  const std::size_t at = json.find(quoted);
  if (at == std::string::npos) return "(no " + key + " in " + json + ")";
  const std::size_t from = at + quoted.size();
  if (json[from] == '"') return json.substr(from + 1, json.find('"', from + 1) - from - 1);
  return json.substr(from, json.find_first_of(",}", from) - from);
}

// One scan and how it is answered: from the server or, while it is away,
// from the copy, in the same words.
struct Scan {
  std::string value;
  std::string result;  // found / notfound
  std::string answer;  // the reader's text
  bool duringOutage;
};

const std::vector<Scan> kScans = {
    {"4710001000011", "found", "烏龍茶\r", false},
    {"4710009999990", "notfound", "錯誤", false},
    {"4710001000028", "found", "green tea\r", true},
    {"4710009999991", "notfound", "錯誤", true},
    {"4710001000035", "found", "coffee\r", false},
};

// One counter: its reader, its program folder, its bridge.
struct Counter {
  Counter(const std::string& name, const std::string& priceConnect, const std::string& centralConnect,
          const std::string& broker, int statusPort)
      : station(name), port(statusPort) {
    test::WriteFileBytes(dir.File("ConFig.INI"),
                         "[COM]\r\nCOM=COM7\r\n[Ports]\r\nCOM7=" + reader.PortPath() +
                             "\r\n[database]\r\ndbType=1\r\nconnect=" + priceConnect +
                             "\r\ncomp=1\r\ncmptable=goods\r\ncmpfield=code\r\ncompret1=1\r\ncmpretfield1=name\r\n"
                             "offline=1\r\n"
                             "[central]\r\nconnect=" + centralConnect + "\r\nstation=" + station +
                             "\r\n[events]\r\nmqtt=" + broker +
                             "\r\n[status]\r\nlisten=127.0.0.1:" + std::to_string(port) + "\r\n");
  }
  void Start() {
    bridge = std::make_unique<test::ChildProcess>(std::vector<std::string>{ZQXLINK_PATH, "--dir", dir.Path().string()});
  }
  std::vector<std::string> RunLog() const {
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("ZQXWDB", 0) == 0) return test::StampedLines(test::ReadFileBytes(entry.path().string()), ", ");
    }
    return {};
  }
  bool RunLogHas(const std::string& start) const {
    const std::vector<std::string> log = RunLog();
    return std::any_of(log.begin(), log.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; });
  }
  std::string Metrics() const { return Get(port, "/metrics"); }

  std::string station;
  int port;
  test::Pty reader;
  test::TempDir dir;
  std::unique_ptr<test::ChildProcess> bridge;
};

TEST(ZqxlinkShop, TwoCountersAnswerFromTheirCopiesWhileTheServerIsAwayAndLoseNoScan) {
  const test::PgAddress address = test::TestServerAddress();
  if (address.port.empty()) {
    ZQX_MISSING_PART("ZQX_PG_PORT is not set: no PostgreSQL test server (scripts/pg-test-server)");
  }
  if (test::BrokerProgram().empty()) ZQX_MISSING_PART("mosquitto is not installed (apt-get install mosquitto)");

  test::PgDatabase db(address);
  db.Exec("CREATE TABLE goods (code text, name text);"
          "INSERT INTO goods VALUES ('4710001000011', '烏龍茶'), ('4710001000028', 'green tea'),"
          " ('4710001000035', 'coffee');");
  // The lookups and the central records each reach the server on a path of
  // their own, with a short time limit on each call so that the outage stays
  // short; connecting gets longer, as a sanitized build starts slowly.
  test::TcpRelay prices(address.host, address.port);
  test::TcpRelay records(address.host, address.port);
  const auto viaRelay = [&](const test::TcpRelay& relay) {
    return "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + relay.Port() + ";Database=" + db.Name() +
           ";Uid=" + address.user + ";Connect Timeout=10;General Timeout=2";
  };
  const std::string direct = "Driver={PostgreSQL Unicode};Server=" + address.host + ";Port=" + address.port +
                             ";Database=" + db.Name() + ";Uid=" + address.user;
  test::Broker broker;
  const int firstPort = test::FreeLocalPort();
  int secondPort = test::FreeLocalPort();
  while (secondPort == firstPort) secondPort = test::FreeLocalPort();
  std::vector<std::unique_ptr<Counter>> counters;
  std::vector<std::unique_ptr<test::Subscriber>> subscribers;
  for (const auto& [station, port] : {std::pair{"counter-1", firstPort}, std::pair{"counter-2", secondPort}}) {
    counters.push_back(std::make_unique<Counter>(station, viaRelay(prices), viaRelay(records), broker.Address(), port));
    subscribers.push_back(std::make_unique<test::Subscriber>(broker, "zqx/" + std::string(station) + "/scans"));
  }
  for (auto& counter : counters) {
    counter->Start();
    ASSERT_NE(counter->bridge->ErrLineWith("zqxlink: linked on COM7", 60s), "")
        << counter->station << " said " << ::testing::PrintToString(counter->bridge->SeenErr());
  }
  for (const auto& counter : counters) {
    ASSERT_TRUE(Eventually([&] { return counter->RunLogHas("Offline Copy Made = 3 values of goods.code"); }))
        << ::testing::PrintToString(counter->RunLog());
  }

  // Each scan at both counters at once; each answered as the table says.
  const auto scan = [&](const Scan& one) {
    for (auto& counter : counters) counter->reader.Write(one.value + "\r\n");
    for (auto& counter : counters) {
      const std::vector<DecodedFrame> frames = test::WaitForFrames(counter->reader, 1, 60s);
      ASSERT_EQ(frames.size(), 1u) << counter->station << " " << one.value;
      EXPECT_EQ(frames[0].TextUtf8, one.answer) << counter->station << " " << one.value;
      EXPECT_EQ(frames[0].StatusA, one.result == "found" ? 0x00 : 0x04) << one.value;
    }
  };
  const auto central = [&] {
    data::OdbcBackend server(direct);
    try {
      return server.Execute("SELECT station, sequence, value, result FROM zqx_scans ORDER BY station, sequence");
    } catch (const std::exception&) {
      return Rows{};  // not made yet
    }
  };
  std::size_t next = 0;
  for (; !kScans[next].duringOutage; ++next) scan(kScans[next]);
  ASSERT_TRUE(Eventually([&] { return central().size() == counters.size() * next; })) << central().size();

  // The server goes away: both paths fall silent, the connections held and
  // any new ones.
  for (test::TcpRelay* relay : {&prices, &records}) {
    relay->SilenceNewConnections(true);
    relay->Silence();
  }
  const std::size_t outageStart = next;
  for (; kScans[next].duringOutage; ++next) scan(kScans[next]);
  const auto outageScans = static_cast<double>(next - outageStart);
  for (const auto& counter : counters) {
    // The run log line follows the answer.
    for (std::size_t i = outageStart; i < next; ++i) {
      EXPECT_TRUE(Eventually([&] { return counter->RunLogHas("Answered From Copy = " + kScans[i].value + " (copy "); }))
          << ::testing::PrintToString(counter->RunLog());
    }
    // The records of the outage wait in the spool.
    EXPECT_TRUE(Eventually([&] {
      const std::string metrics = counter->Metrics();
      return MetricValue(metrics, "zqx_central_up") == 0 && MetricValue(metrics, "zqx_spool_rows") == outageScans;
    })) << counter->Metrics();
  }

  // The server is back.
  for (test::TcpRelay* relay : {&prices, &records}) relay->SilenceNewConnections(false);
  // Until its watch reaches the server again, a counter answers from its copy.
  for (const auto& counter : counters) {
    EXPECT_TRUE(Eventually([&] { return counter->RunLogHas("SOURCE BACK"); }))
        << ::testing::PrintToString(counter->RunLog());
  }
  for (; next < kScans.size(); ++next) scan(kScans[next]);

  Rows expected;
  for (const auto& counter : counters) {
    for (std::size_t i = 0; i < kScans.size(); ++i) {
      expected.push_back({counter->station, std::to_string(i + 1), kScans[i].value, kScans[i].result});
    }
  }
  ASSERT_TRUE(Eventually([&] { return central().size() >= expected.size(); })) << central().size();
  EXPECT_EQ(central(), expected);

  // Every scan reached the broker, in order per station; QoS 1 may bring
  // one again after its turn.
  for (std::size_t c = 0; c < counters.size(); ++c) {
    for (std::size_t sequence = 1; sequence <= kScans.size();) {
      const std::string message = subscribers[c]->Next(60s);
      ASSERT_FALSE(message.empty()) << counters[c]->station << ": nothing came for sequence " << sequence;
      const std::size_t got = std::strtoul(JsonField(message, "sequence").c_str(), nullptr, 10);
      if (got > 0 && got < sequence) continue;
      ASSERT_EQ(got, sequence) << message;
      EXPECT_EQ(JsonField(message, "station"), counters[c]->station) << message;
      EXPECT_EQ(JsonField(message, "value"), kScans[sequence - 1].value) << message;
      EXPECT_EQ(JsonField(message, "result"), kScans[sequence - 1].result) << message;
      ++sequence;
    }
  }

  // Each bridge's metrics: the scans, the answers from the copy, the spool
  // empty again and the central server up.
  const double found = static_cast<double>(
      std::count_if(kScans.begin(), kScans.end(), [](const Scan& s) { return s.result == "found"; }));
  for (const auto& counter : counters) {
    std::string metrics;
    EXPECT_TRUE(Eventually([&] {
      metrics = counter->Metrics();
      return MetricValue(metrics, "zqx_spool_rows") == 0 && MetricValue(metrics, "zqx_central_up") == 1;
    })) << metrics;
    for (const auto& [line, count] :
         {std::pair{"zqx_scans_total{result=\"found\"}", found},
          std::pair{"zqx_scans_total{result=\"notfound\"}", static_cast<double>(kScans.size()) - found},
          std::pair{"zqx_scans_total{result=\"failed\"}", 0.0},
          std::pair{"zqx_answers_from_copy_total", outageScans}, std::pair{"zqx_lookup_ok", 1.0},
          std::pair{"zqx_link_up", 1.0}, std::pair{"zqx_broker_up", 1.0},
          std::pair{"zqx_spool_oldest_age_seconds", 0.0}}) {
      EXPECT_EQ(MetricValue(metrics, line), count) << counter->station << " " << line << "\n" << metrics;
    }
    EXPECT_GT(MetricValue(metrics, "zqx_copy_age_seconds"), 0) << metrics;
    EXPECT_EQ(Get(counter->port, "/health"), "ok: the port is open and the data source answered\n");
    EXPECT_FALSE(counter->RunLogHas("Lookup Failed")) << ::testing::PrintToString(counter->RunLog());
  }

  for (auto& counter : counters) counter->bridge->Signal(SIGTERM);
  for (auto& counter : counters) EXPECT_EQ(counter->bridge->Wait(30s), 0) << counter->station;
}

}  // namespace
}  // namespace zqx
