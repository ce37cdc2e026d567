// The status endpoint of a running bridge (zqxlink on a pseudo-terminal with
// a SQLite source), fetched over a real socket: /health follows the port
// and the data source, /metrics counts the scans, their answer times and the
// port's reopenings in Prometheus' text format.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fleet/StatusEndpoint.h"
#include "support/Broker.h"
#include "support/ChildProcess.h"
#include "support/DeviceEnd.h"
#include "support/HttpGet.h"
#include "support/Pty.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

namespace zqx {
namespace {

using namespace std::chrono_literals;

using Response = test::HttpResponse;

// Fetches /health and /metrics over loopback HTTP and compares them with what was done to the
// bridge. The first and last tests run the zqxlink program on a pseudo-terminal with a SQLite file
// as its source; the middle one builds a StatusEndpoint in the test itself and sets its
// BridgeStatus by hand. A scan's answer leaves before the status changes, so the tests wait for
// the frame first and then poll with HealthBecomes or MetricsWith.
Response Get(int port, const std::string& path) { return test::HttpGet(port, path); }

// Polls until /health answers `code`; the last response.
Response HealthBecomes(int port, int code) {
  Response response;
  // The first try goes out at once, then up to 2999 more follow 20 ms apart, about a minute in
  // all. On running out the last response is returned, so the caller's check shows what was
  // answered instead.
  for (int i = 0; i < 3000 && response.code != code; ++i) {
    if (i > 0) std::this_thread::sleep_for(20ms);
    response = Get(port, "/health");
  }
  return response;
}

// Polls until /metrics holds `line` (a scan is counted just after its
// answer went out); the last body.
std::string MetricsWith(int port, const std::string& line) {
  std::string body;
  // Gives up after the same number of tries as HealthBecomes and returns the last body even
  // without the line, so callers must still check what they need.
  for (int i = 0; i < 3000 && body.find(line) == std::string::npos; ++i) {
    if (i > 0) std::this_thread::sleep_for(20ms);
    body = Get(port, "/metrics").body;
  }
  return body;
}

TEST(StatusEndpoint, HealthAndMetricsFollowTheScansThePortAndTheLookups) {
  test::TempDir links;
  // The configuration names this link and not the terminal itself, so that a new terminal can
  // later take its place under the same path.
  const std::filesystem::path byId = links.Path() / "usb-reader";
  auto pty = std::make_unique<test::Pty>();
  test::PointLinkAt(byId, pty->PortPath());
  test::TempDir dir;
  const std::string database = dir.File("goods.db");
  test::SqliteExec(database, "CREATE TABLE goods (code TEXT, name TEXT); INSERT INTO goods VALUES ('A1', 'tea');");
  const int port = test::FreeLocalPort();
  test::WriteFileBytes(dir.File("ConFig.INI"),
                       "[COM]\r\nCOM=COM7\r\n[Ports]\r\nCOM7=" + byId.string() +
                           "\r\n[database]\r\ndbType=1\r\nconnect=Provider=SQLite;Data Source=" + database +
                           "\r\ncomp=1\r\ncmptable=goods\r\ncmpfield=code\r\ncompret1=1\r\ncmpretfield1=name\r\n"
                           "[status]\r\nlisten=" + std::to_string(port) + "\r\n");
  test::ChildProcess bridge({ZQXLINK_PATH, "--dir", dir.Path().string()});
  // The bridge must be linked before anything is fetched or written: until then the port is not
  // open and the endpoint may not be listening.
  ASSERT_FALSE(bridge.ErrLineWith("zqxlink: linked on COM7").empty());

  Response health = Get(port, "/health");
  EXPECT_EQ(health.code, 200);
  EXPECT_EQ(health.body, "ok: the port is open and the data source answered\n");

  // Only A1 is in the table, so the three lines count as two found and one not found.
  pty->Write("A1\r\nZ9\r\nA1\r\n");
  ASSERT_EQ(test::WaitForFrames(*pty, 3).size(), 3u);
  EXPECT_EQ(Get(port, "/metrics").code, 200);
  std::string metrics = MetricsWith(port, "zqx_answer_seconds_count 3\n");
  // The line break at the end of each entry keeps a value such as 3 from matching 30.
  for (const char* line : {"zqx_scans_total{result=\"found\"} 2\n", "zqx_scans_total{result=\"notfound\"} 1\n",
                           "zqx_scans_total{result=\"failed\"} 0\n", "zqx_answer_seconds_count 3\n",
                           "zqx_answer_seconds_bucket{le=\"+Inf\"} 3\n", "zqx_link_up 1\n",
                           "zqx_port_reopens_total 0\n", "zqx_broker_up 0\n", "zqx_spool_rows 0\n",
                           "zqx_central_conflicts 0\n",
                           "# TYPE zqx_answer_seconds histogram\n"}) {
    EXPECT_NE(metrics.find(line), std::string::npos) << line << "\nin:\n" << metrics;
  }

  // The data source fails: the health says why.
  test::SqliteExec(database, "DROP TABLE goods;");
  // A1 was found before; with its table gone the lookup now fails instead of answering "not
  // found".
  pty->Write("A1\r\n");
  ASSERT_EQ(test::WaitForFrames(*pty, 1).size(), 1u);
  health = HealthBecomes(port, 503);
  EXPECT_EQ(health.code, 503);
  EXPECT_EQ(health.body.rfind("the data source is away and no usable local copy answers: ", 0), 0u) << health.body;
  // The first line break must be the last character, which rules out any break inside the error
  // text.
  EXPECT_EQ(health.body.find('\n'), health.body.size() - 1) << "one line";
  EXPECT_NE(health.body.find("no such table: goods"), std::string::npos) << health.body;
  // The scan is counted once its answer went out: waited for, as the health was.
  MetricsWith(port, "zqx_scans_total{result=\"failed\"} 1\n");
  // The reader tells that its queue emptied after the main thread took the line.
  metrics = MetricsWith(port, "zqx_lines_waiting 0\n");
  for (const char* line : {"zqx_scans_total{result=\"failed\"} 1\n", "zqx_source_up 0\n", "zqx_copy_usable 0\n"}) {
    EXPECT_NE(metrics.find(line), std::string::npos) << line << "\nin:\n" << metrics;
  }

  // The reader is pulled, then plugged in again.
  pty->CloseMaster();
  // Taking the link away as well leaves the bridge no port to open until the new terminal is
  // linked below.
  std::filesystem::remove(byId);
  // The notice follows the status's change.
  ASSERT_FALSE(bridge.ErrLineWith("Port COM7 was lost").empty());
  EXPECT_EQ(Get(port, "/health").body, "the serial port is not open\n");
  EXPECT_NE(Get(port, "/metrics").body.find("zqx_link_up 0\n"), std::string::npos);
  pty = std::make_unique<test::Pty>();
  test::PointLinkAt(byId, pty->PortPath());
  ASSERT_FALSE(bridge.ErrLineWith("Port COM7 is open again").empty());
  // The new table is empty. B2 is therefore not found, but that is still an answer from the data
  // source and enough to turn the health back to 200.
  test::SqliteExec(database, "CREATE TABLE goods (code TEXT, name TEXT);");
  pty->Write("B2\r\n");
  ASSERT_EQ(test::WaitForFrames(*pty, 1).size(), 1u);
  EXPECT_EQ(HealthBecomes(port, 200).code, 200);
  metrics = Get(port, "/metrics").body;
  // Counts the return of the port only: the first opening left it at 0, as checked above.
  EXPECT_NE(metrics.find("zqx_port_reopens_total 1\n"), std::string::npos) << metrics;
  EXPECT_NE(metrics.find("zqx_link_up 1\n"), std::string::npos) << metrics;
  EXPECT_NE(metrics.find("zqx_source_up 1\n"), std::string::npos) << "the watch reached the source again";
  EXPECT_EQ(Get(port, "/nothing").code, 404);

  bridge.Signal(SIGTERM);
  EXPECT_EQ(bridge.Wait(), 0);
  // The code is 0 when no HTTP response came at all.
  EXPECT_EQ(Get(port, "/health").code, 0) << "no longer listening";
}

TEST(StatusEndpoint, HealthAndMetricsAreAnsweredWhileTwentyClientsSitIdleAndTwentyHalfway) {
  BridgeStatus status;
  status.Update([](StatusSnapshot& s) {
    s.portOpen = true;
    s.found = 4;
  });
  const int port = test::FreeLocalPort();
  StatusEndpoint endpoint({"127.0.0.1", port}, status);
  std::vector<int> crowd;
  // All 40 connections stay open until the end. The even ones send nothing and the odd ones stop
  // in the middle of the request line, after 8 bytes.
  for (int i = 0; i < 40; ++i) {
    crowd.push_back(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(crowd.back(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (i % 2 == 1) (void)!write(crowd.back(), "GET /hea", 8);
  }
  // An endpoint that served one client to its end before taking the next would be stuck behind the
  // crowd here.
  const Response health = Get(port, "/health");
  EXPECT_EQ(health.code, 200);
  EXPECT_EQ(health.body, "ok: the port is open and the data source answered\n");
  EXPECT_NE(Get(port, "/metrics").body.find("zqx_scans_total{result=\"found\"} 4\n"), std::string::npos);
  for (int fd : crowd) close(fd);
}

TEST(StatusEndpoint, APortTakenIsToldAndTheBridgeRunsOn) {
  // Something else listens on the port.
  const int taken = socket(AF_INET, SOCK_STREAM, 0);
  // The port is left at 0, so bind lets the system choose a free one and getsockname reads back
  // which it was. The socket must stay open until the bridge has ended, or the port would be free
  // for it.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  ASSERT_EQ(getsockname(taken, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const int port = ntohs(address.sin_port);

  test::Pty pty;
  test::TempDir dir;
  test::SqliteExec(dir.File("none.db"), "CREATE TABLE goods (code TEXT);");
  test::WriteFileBytes(dir.File("ConFig.INI"),
                       "[COM]\r\nCOM=COM7\r\n[Ports]\r\nCOM7=" + pty.PortPath() +
                           "\r\n[database]\r\ndbType=1\r\nconnect=Provider=SQLite;Data Source=" + dir.File("none.db") +
                           "\r\n[status]\r\nlisten=127.0.0.1:" + std::to_string(port) + "\r\n");
  test::ChildProcess bridge({ZQXLINK_PATH, "--dir", dir.Path().string()});
  const std::string told = bridge.ErrLineWith("status endpoint");
  EXPECT_NE(told.find("cannot listen on 127.0.0.1:" + std::to_string(port)), std::string::npos) << told;
  // The failed listen costs the bridge only its status endpoint: it still links its port, and ends
  // with 0 on SIGTERM.
  EXPECT_FALSE(bridge.ErrLineWith("zqxlink: linked on COM7").empty());
  bridge.Signal(SIGTERM);
  EXPECT_EQ(bridge.Wait(), 0);
  close(taken);
}

}  // namespace
}  // namespace zqx
