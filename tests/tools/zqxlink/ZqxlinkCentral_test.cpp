// zqxlink with [central] on, as a real process on a pseudo-terminal: its
// scans reach a real PostgreSQL table through unixODBC, each exactly once
// and in order, across a silent network path and a kill -9 of the bridge in
// the middle of forwarding. (A kill between a scan's answer and its line in
// the data file may lose that scan's record, as it loses the line.) Two
// bridges on one machine with the default station keep each other's scans,
// also when one's spool is deleted between runs and the other is killed.

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lookup/data/OdbcBackend.h"
#include "platform/HostName.h"
#include "support/ChildProcess.h"
#include "support/DeviceEnd.h"
#include "support/Eventually.h"
#include "support/MissingPart.h"
#include "support/PgServer.h"
#include "support/Pty.h"
#include "support/SqliteFile.h"
#include "support/TcpRelay.h"
#include "support/TempDir.h"

namespace zqx {
namespace {

// The connection string of the test server's database, at host:port.
std::string PgConnect(const std::string& host, const std::string& port, const std::string& database,
                      const std::string& user) {
  return "Driver={PostgreSQL Unicode};Server=" + host + ";Port=" + port + ";Database=" + database + ";Uid=" + user;
}

using namespace std::chrono_literals;
using Rows = std::vector<std::vector<std::string>>;

using test::Eventually;

// Lines in the program folder's data files.
int DataFileLines(const test::TempDir& dir) {
  int lines = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    if (entry.path().extension() != ".txt") continue;
    const std::string text = test::ReadFileBytes(entry.path().string());
    lines += static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
  return lines;
}

TEST(ZqxlinkCentral, EveryScanReachesTheCentralTableOnceAcrossAnOutageAndAKill) {
  const test::PgAddress address = test::TestServerAddress();
  if (address.port.empty()) {
    ZQX_MISSING_PART("ZQX_PG_PORT is not set: no PostgreSQL test server (scripts/pg-test-server)");
  }
  test::PgDatabase db(address);
  test::TcpRelay relay(address.host, address.port);
  const std::string direct = PgConnect(address.host, address.port, db.Name(), address.user);
  const std::string viaRelay =
      PgConnect("127.0.0.1", relay.Port(), db.Name(), address.user) + ";Connect Timeout=2;General Timeout=2";
  test::TempDir dir;
  std::string goods = "CREATE TABLE goods (code TEXT, name TEXT);";
  for (int i = 1; i <= 13; ++i) goods += "INSERT INTO goods VALUES ('V" + std::to_string(i) + "', 'x');";
  test::SqliteExec(dir.File("goods.db"), goods);
  test::Pty pty;
  test::WriteFileBytes(dir.File("ConFig.INI"),
                       "[COM]\r\nCOM=COM7\r\n[Ports]\r\nCOM7=" + pty.PortPath() +
                           "\r\n[database]\r\ndbType=1\r\nconnect=Provider=SQLite;Data Source=" +
                           dir.File("goods.db") +
                           "\r\ncomp=1\r\ncmptable=goods\r\ncmpfield=code\r\ninput=1\r\n"
                           "[central]\r\nconnect=" + viaRelay + "\r\nstation=till-9\r\n");
  int sent = 0;
  // Scans `count` lines and waits for their answers.
  const auto scan = [&](int count) {
    for (int i = 0; i < count; ++i) pty.Write("V" + std::to_string(++sent) + "\r\n");
    EXPECT_EQ(test::WaitForFrames(pty, static_cast<std::size_t>(count), 30s).size(),
              static_cast<std::size_t>(count));
  };
  const auto central = [&] {
    data::OdbcBackend server(direct);
    try {
      return server.Execute("SELECT station, sequence, value, result FROM zqx_scans ORDER BY sequence");
    } catch (const std::exception&) {
      return Rows{};  // not made yet
    }
  };
  {
    test::ChildProcess bridge({ZQXLINK_PATH, "--dir", dir.Path().string()});
    ASSERT_NE(bridge.ErrLineWith("linked on COM7"), "");
    scan(4);
    ASSERT_TRUE(Eventually([&] { return central().size() == 4; }));
    // The path goes silent; the bridge answers on and spools; then it is
    // killed while its forwarder waits on the server.
    relay.SilenceNewConnections(true);
    relay.Silence();
    scan(6);
    // A scan is done once its line is in the data file: its record was
    // spooled before that.
    ASSERT_TRUE(Eventually([&] { return DataFileLines(dir) == 10; }));
    bridge.Signal(SIGKILL);
    EXPECT_EQ(bridge.Wait(), -1);
  }
  relay.SilenceNewConnections(false);
  test::ChildProcess bridge({ZQXLINK_PATH, "--dir", dir.Path().string()});
  ASSERT_NE(bridge.ErrLineWith("linked on COM7"), "");
  scan(3);
  ASSERT_TRUE(Eventually([&] { return central().size() >= 13; })) << central().size();
  Rows expected;
  for (int i = 1; i <= 13; ++i) {
    expected.push_back({"till-9", std::to_string(i), "V" + std::to_string(i), "found"});
  }
  EXPECT_EQ(central(), expected);
  bridge.Signal(SIGTERM);
  const int code = bridge.Wait();
  if (code != 0) {
    std::string said;
    for (std::string line; !(line = bridge.ErrLine(500ms)).empty();) said += line + "\n";
    ADD_FAILURE() << "zqxlink ended with " << code << "; it said:\n" << said;
  }
}

// One bridge in a folder of its own whose settings name no station.
struct Counter {
  Counter(const std::filesystem::path& folder, const std::string& central) : dir(folder) {
    std::filesystem::create_directory(dir);
    std::string goods = "CREATE TABLE goods (code TEXT, name TEXT);";
    for (char kind : {'A', 'B'}) {
      for (int i = 1; i <= 9; ++i) {
        goods += "INSERT INTO goods VALUES ('" + std::string(1, kind) + std::to_string(i) + "', 'x');";
      }
    }
    test::SqliteExec(File("goods.db"), goods);
    test::WriteFileBytes(File("ConFig.INI"), "[COM]\r\nCOM=COM7\r\n[Ports]\r\nCOM7=" + reader.PortPath() +
                                                 "\r\n[database]\r\ndbType=1\r\nconnect=Provider=SQLite;Data Source=" +
                                                 File("goods.db") +
                                                 "\r\ncomp=1\r\ncmptable=goods\r\ncmpfield=code\r\ninput=1\r\n"
                                                 "[central]\r\nconnect=" + central + "\r\n");
  }
  std::string File(const std::string& name) const { return (dir / name).string(); }
  void Start() {
    bridge = std::make_unique<test::ChildProcess>(std::vector<std::string>{ZQXLINK_PATH, "--dir", dir.string()});
    ASSERT_NE(bridge->ErrLineWith("linked on COM7"), "");
  }
  // Scans the values and waits for their answers and their lines in the data file.
  void Scan(const std::vector<std::string>& values) {
    for (const std::string& value : values) reader.Write(value + "\r\n");
    EXPECT_EQ(test::WaitForFrames(reader, values.size(), 30s).size(), values.size());
    scanned += static_cast<int>(values.size());
    EXPECT_TRUE(Eventually([&] { return Lines() == scanned; }));
  }
  int Lines() const {
    int lines = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.path().extension() != ".txt") continue;
      const std::string text = test::ReadFileBytes(entry.path().string());
      lines += static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }
    return lines;
  }

  std::filesystem::path dir;
  test::Pty reader;
  std::unique_ptr<test::ChildProcess> bridge;
  int scanned = 0;
};

TEST(ZqxlinkCentral, TwoBridgesWithTheDefaultStationKeepEveryScanAcrossADeletedSpoolAndAKill) {
  const test::PgAddress address = test::TestServerAddress();
  if (address.port.empty()) {
    ZQX_MISSING_PART("ZQX_PG_PORT is not set: no PostgreSQL test server (scripts/pg-test-server)");
  }
  test::PgDatabase db(address);
  test::TcpRelay relay(address.host, address.port);
  const std::string direct = PgConnect(address.host, address.port, db.Name(), address.user);
  const std::string viaRelay =
      PgConnect("127.0.0.1", relay.Port(), db.Name(), address.user) + ";Connect Timeout=2;General Timeout=2";
  test::TempDir shop;
  Counter one(shop.Path() / "counter1", viaRelay);
  Counter two(shop.Path() / "counter2", viaRelay);
  const auto central = [&] {
    data::OdbcBackend server(direct);
    try {
      return server.Execute("SELECT station, value FROM zqx_scans ORDER BY value");
    } catch (const std::exception&) {
      return Rows{};  // not made yet
    }
  };
  one.Start();
  two.Start();
  one.Scan({"A1", "A2", "A3"});
  two.Scan({"B1", "B2", "B3"});
  ASSERT_TRUE(Eventually([&] { return central().size() == 6; }));

  // The second ends and its spool is deleted; the first is killed while
  // its forwarder waits on a silent server.
  two.bridge->Signal(SIGTERM);
  EXPECT_EQ(two.bridge->Wait(), 0);
  for (const char* end : {"", "-wal", "-shm"}) std::filesystem::remove(two.File(std::string("ZQXspool.db") + end));
  relay.SilenceNewConnections(true);
  relay.Silence();
  one.Scan({"A4", "A5"});
  one.bridge->Signal(SIGKILL);
  EXPECT_EQ(one.bridge->Wait(), -1);

  relay.SilenceNewConnections(false);
  one.Start();
  two.Start();
  one.Scan({"A6"});
  two.Scan({"B4", "B5"});  // numbered 1 and 2 again by the new spool
  ASSERT_TRUE(Eventually([&] { return central().size() >= 11; })) << central().size();
  const std::string host = HostName();
  Rows expected;
  for (int i = 1; i <= 6; ++i) expected.push_back({host + ":counter1", "A" + std::to_string(i)});
  for (int i = 1; i <= 5; ++i) expected.push_back({host + ":counter2", "B" + std::to_string(i)});
  EXPECT_EQ(central(), expected);
  data::OdbcBackend server(direct);
  EXPECT_EQ(server.Execute("SELECT sequence FROM zqx_scans WHERE value IN ('B1', 'B4') ORDER BY value"),
            (Rows{{"1"}, {"1"}}));
  for (Counter* counter : {&one, &two}) {
    counter->bridge->Signal(SIGTERM);
    EXPECT_EQ(counter->bridge->Wait(), 0);
  }
}

}  // namespace
}  // namespace zqx
