// Scan events against a real broker (mosquitto on 127.0.0.1) with a real
// subscriber: each scan arrives as one JSON object, in order; while the
// broker is away the reader is still answered, the waiting events are
// bounded with the oldest dropped and counted in the run log, and the rest
// arrive once the broker is back.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fleet/EventFeed.h"
#include "fleet/ScanJson.h"
#include "platform/CodePage.h"
#include "platform/Error.h"
#include "platform/HostName.h"
#include "support/Broker.h"
#include "support/ChildProcess.h"
#include "support/DeviceEnd.h"
#include "support/Eventually.h"
#include "support/MissingPart.h"
#include "support/Pty.h"
#include "support/SqliteFile.h"
#include "support/StampedLines.h"
#include "support/TempDir.h"

namespace zqx {
namespace {

using namespace std::chrono_literals;

// Polls `done` for up to a minute.
using test::Eventually;

// Gathers a feed's log lines for the tests to search. The sink keeps a pointer to this object, so
// a Log has to be declared before the feed that writes to it and thus outlive it; the lock lets a
// test poll while lines are still being added.
class Log {
 public:
  EventFeed::Log Sink() {
    return [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(line);
    };
  }
  // Matches the start of a line only: rfind with position 0 can find the text nowhere else.
  // Callers can therefore leave out the variable end of a message.
  bool Has(const std::string& start) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& line : lines_) {
      if (line.rfind(start, 0) == 0) return true;
    }
    return false;
  }
  // Returns a copy made under the lock, so the caller can go through it while more lines arrive.
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  // Mutable because the const readers have to lock it too.
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Only the number varies between records, and it is what the tests use to tell events apart and
// check their order.
ScanRecord Record(int sequence) {
  return {"counter-1", sequence, "2026-12-16T09:30:05+08:00", "A1", "found", "3.5", 4, ""};
}

// Takes the text between the key and the next comma, so {"sequence":12,"time":... gives 12.
// Without the key it returns a text that starts with a parenthesis, which atoi turns into 0.
std::string SequenceOf(const std::string& json) {
  const std::string key = "\"sequence\":";
  const std::size_t at = json.find(key);
  if (at == std::string::npos) return "(none: " + json + ")";
  return json.substr(at + key.size(), json.find(',', at) - at - key.size());
}

// Reads events until sequence `last`: each of `first`..`last` must come in
// order. An event again after its turn is skipped: QoS 1 delivers at least
// once, and a broker restart redelivers what was not confirmed.
void ExpectSequences(test::Subscriber& subscriber, int first, int last) {
  // The loop header does not advance: next moves on only after a match. With 4, 4, 5 arriving, the
  // second 4 is below next = 5 and is skipped, while a 6 in place of the 5 fails.
  for (int next = first; next <= last;) {
    const std::string message = subscriber.Next();
    // A fatal assertion returns from this helper only; the calling test carries on with its next
    // line.
    ASSERT_FALSE(message.empty()) << "nothing came for sequence " << next;
    const int sequence = std::atoi(SequenceOf(message).c_str());
    // The test for more than 0 keeps a message without a readable number from being skipped as a
    // repeat; it reaches the assertion below and fails there.
    if (sequence > 0 && sequence < next) continue;
    ASSERT_EQ(sequence, next) << message;
    ++next;
  }
}

class MqttEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test::BrokerProgram().empty()) ZQX_MISSING_PART("mosquitto is not installed (apt-get install mosquitto)");
  }
};

TEST_F(MqttEvents, WhileTheBrokerIsAwayTheOldestAreDroppedAndCountedAndTheRestFollowInOrder) {
  test::Broker broker;
  test::Subscriber subscriber(broker, "zqx/counter-1/scans");
  // The subscriber is set up while the broker still runs, and the broker is stopped before the
  // feed exists, so none of the eight events can be sent before the queue overflows.
  broker.Stop();

  BridgeStatus status;
  Log log;
  // The last setting is the queue's capacity, 5. Of the events 1 to 8, the sixth, seventh and
  // eighth each push out the oldest, so 1, 2 and 3 are lost and 4 to 8 remain.
  EventFeed feed({"127.0.0.1", broker.Port(), "zqx/counter-1/scans", "", "", 5}, status, log.Sink());
  for (int sequence = 1; sequence <= 8; ++sequence) feed.Publish(Record(sequence));
  EXPECT_TRUE(log.Has("EVENTS QUEUE FULL (5 waiting)")) << ::testing::PrintToString(log.Lines());
  EXPECT_EQ(status.Snapshot().eventsDropped, 3u);
  EXPECT_FALSE(status.Snapshot().brokerUp);

  broker.Start();
  ExpectSequences(subscriber, 4, 8);
  // The line with the total may be written later than the events arrive, so it is polled for
  // instead of being checked once.
  EXPECT_TRUE(Eventually([&] { return log.Has("EVENTS DROPPED 3 "); })) << ::testing::PrintToString(log.Lines());
  EXPECT_TRUE(log.Has("EVENTS BROKER UP 127.0.0.1:" + std::to_string(broker.Port())));
  EXPECT_TRUE(Eventually([&] { return status.Snapshot().brokerUp; }));

  // Once up, events go straight through.
  feed.Publish(Record(9));
  ExpectSequences(subscriber, 9, 9);
}

// The stop's own losses are told apart from the broker's: what was dropped
// while the broker was away, and what still waited when the bridge stopped.
TEST_F(MqttEvents, AFeedWhoseBrokerNeverAnswersStopsPromptlyAndNamesWhatTheStopDropped) {
  // With room for 3 and 5 published, events 1 and 2 are dropped while the broker is away and 3, 4
  // and 5 at the stop. With room for 5 and 2 published nothing overflows, so both are dropped at
  // the stop and the other line must not appear.
  const struct {
    const char* name;
    std::size_t capacity;
    int published;
    const char* awayLine;  // nullptr: no drops while the broker was away
    std::string stopLine;
  } cases[] = {
      {"more than the queue holds", 3, 5, "EVENTS DROPPED 2 (the oldest, while the broker was away and 3 waited)",
       "EVENTS DROPPED AT STOP 3 (still waiting to be sent when the bridge stopped)"},
      {"fewer than the queue holds", 5, 2, nullptr,
       "EVENTS DROPPED AT STOP 2 (still waiting to be sent when the bridge stopped)"},
  };
  for (const auto& c : cases) {
    BridgeStatus status;
    Log log;
    {
      // The feed lives in an inner block, so its destructor has finished, and with it the stop's
      // log line, before the log is read. The password is given to let the check at the end look
      // for it in each line.
      EventFeed feed({"127.0.0.1", test::FreeLocalPort(), "t", "user", "secret", c.capacity}, status, log.Sink());
      for (int sequence = 1; sequence <= c.published; ++sequence) feed.Publish(Record(sequence));
    }
    const std::vector<std::string> lines = log.Lines();
    EXPECT_TRUE(log.Has(c.stopLine)) << c.name << ": " << ::testing::PrintToString(lines);
    if (c.awayLine != nullptr) {
      EXPECT_TRUE(log.Has(c.awayLine)) << c.name << ": " << ::testing::PrintToString(lines);
    }
    // Counts the lines instead of only finding one, so that the drops are reported as a single
    // total and not once per event, and not at all where nothing overflowed.
    const auto awayDrops = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("while the broker was away") != std::string::npos;
    });
    EXPECT_EQ(awayDrops, c.awayLine != nullptr ? 1 : 0) << c.name << ": " << ::testing::PrintToString(lines);
    for (const std::string& line : lines) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
  }
}

TEST_F(MqttEvents, ATopicThatCannotBePublishedToIsRefusedAtStart) {
  BridgeStatus status;
  Log log;
  // An MQTT topic to publish to must not be empty or hold the wildcards # and +, which belong to
  // subscriptions. The constructor has to throw, so no broker is needed on the port.
  for (const char* topic : {"", "zqx/#", "zqx/+/scans"}) {
    try {
      EventFeed feed({"127.0.0.1", 1883, topic, "", "", 3}, status, log.Sink());
      ADD_FAILURE() << "taken: " << topic;
    } catch (const Error& error) {
      EXPECT_NE(std::string(error.what()).find("cannot be published to"), std::string::npos) << error.what();
    }
  }
}

// Certificates for a broker that listens over TLS too; they need the openssl tool.
class MqttEventsOverTls : public MqttEvents {
 protected:
  void SetUp() override {
    MqttEvents::SetUp();
    // A skip or fatal failure in the base SetUp ends only that function, so it has to be looked
    // for here before going on to make certificates.
    if (IsSkipped() || HasFatalFailure()) return;
    if (!std::filesystem::exists("/usr/bin/openssl")) ZQX_MISSING_PART("openssl is not installed (apt-get install openssl)");
    certificates = test::MakeTestCertificates(files);
  }
  // The certificates are files in this folder, which must exist as long as the test uses their
  // paths.
  test::TempDir files;
  test::TestCertificates certificates;
};

TEST_F(MqttEventsOverTls, ABrokerThatTheAuthorityDidNotSignForTheNameIsRefusedWithTheReason) {
  test::Broker broker("", "", &certificates);
  struct Case {
    const char* what;
    std::string host;
    std::string authority;
    std::string cause;
  };
  // Each case breaks one condition and keeps the other: the first has the right name with a
  // foreign authority, the second the right authority with a name the certificate lacks. Both
  // hosts lead to the same local broker.
  const Case cases[] = {
      {"another authority", "127.0.0.1", certificates.otherAuthority, "certificate verify failed"},
      {"another name than the certificate's", "localhost", certificates.authority, "host name verification failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BridgeStatus status;
    Log log;
    EventFeed feed({.host = c.host, .port = broker.TlsPort(), .topic = "t", .user = "", .password = "", .tls = true, .caFile = c.authority},
                   status, log.Sink());
    feed.Publish(Record(1));
    const std::string away = "EVENTS BROKER AWAY " + c.host + ":" + std::to_string(broker.TlsPort()) +
                             ": the TLS connection failed (";
    // Fatal on purpose: the loop below skips lines that do not start this way, so without at least
    // one such line it would pass without having checked anything.
    ASSERT_TRUE(Eventually([&] { return log.Has(away); })) << ::testing::PrintToString(log.Lines());
    for (const std::string& line : log.Lines()) {
      if (line.rfind(away, 0) != 0) continue;
      EXPECT_NE(line.find(c.cause), std::string::npos) << line;
      EXPECT_NE(line.find("check that [events] cafile is the authority that signed the broker's certificate and "
                          "that the certificate names " + c.host),
                std::string::npos)
          << line;
    }
    EXPECT_FALSE(status.Snapshot().brokerUp);
  }
}

TEST_F(MqttEventsOverTls, AnAuthorityFileThatCannotBeReadIsRefusedAtStart) {
  BridgeStatus status;
  Log log;
  const std::string missing = files.File("no-such.pem");
  try {
    // The file is read in the constructor, before any connection, so the error comes without a
    // broker on this port.
    EventFeed feed({.host = "127.0.0.1", .port = 8883, .topic = "t", .user = "", .password = "", .tls = true, .caFile = missing},
                   status,
                   log.Sink());
    ADD_FAILURE() << "taken";
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()), "[events] cafile " + missing + " cannot be read: no scan events are sent");
  }
}

// A program folder for zqxlink with the port mapped to the pseudo-terminal.
struct ProgramDir {
  // The given sections are appended after [Ports], so the text must begin with a section header of
  // its own; otherwise its keys would be read as port mappings.
  ProgramDir(const std::string& device, const std::string& sections) {
    test::WriteFileBytes(dir.File("ConFig.INI"),
                         "[COM]\r\nCOM=COM7\r\n[Ports]\r\nCOM7=" + device + "\r\n" + sections);
  }
  // Finds the run log by the start of its file name and returns an empty list while there is none,
  // so it can also be called in a polling loop.
  std::vector<std::string> RunLogMessages() const {
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("ZQXWDB", 0) == 0) return test::StampedLines(test::ReadFileBytes(entry.path().string()), ", ");
    }
    return {};
  }
  test::TempDir dir;
};

TEST_F(MqttEvents, TheBridgePublishesEachScanAsJsonAndAnswersWhileTheBrokerIsAway) {
  test::Broker broker;
  test::Subscriber subscriber(broker, "shop/counter-1/scans");
  test::Pty pty;
  test::TempDir data;
  test::SqliteExec(data.File("goods.db"), "CREATE TABLE goods (code TEXT, name TEXT);"
                                          "INSERT INTO goods VALUES ('A1', '蘋果');");
  ProgramDir program(pty.PortPath(), "[database]\r\ndbType=1\r\nconnect=Provider=SQLite;Data Source=" +
                                         data.File("goods.db") +
                                         "\r\ncomp=1\r\ncmptable=goods\r\ncmpfield=code\r\n"
                                         "compret1=1\r\ncmpretfield1=name\r\n"
                                         "[events]\r\nmqtt=" + broker.Address() +
                                         "\r\ntopic=shop/counter-1/scans\r\n");
  test::ChildProcess bridge({ZQXLINK_PATH, "--dir", program.dir.Path().string()});
  // Scans are written only after the bridge reports its link; the other program tests wait for the
  // same line.
  ASSERT_FALSE(bridge.ErrLineWith("zqxlink: linked on COM7").empty());

  // The second value holds a double quote, which has to appear escaped in the JSON, as Z\"9, and
  // has no row in goods.
  pty.Write("A1\r\nZ\"9\r\n");
  // Takes both answers off the port, so that the three frames counted further down belong to the
  // scans made while the broker is away.
  ASSERT_EQ(test::WaitForFrames(pty, 2).size(), 2u);
  const std::string found = subscriber.Next();
  const std::string notFound = subscriber.Next();
  EXPECT_EQ(SequenceOf(found), "1");
  // In the raw string, \r is the two characters of a JSON escape: the found answer ends with a
  // carriage return, while the not-found answer below has none.
  EXPECT_NE(found.find(R"("value":"A1","result":"found","answer":"蘋果\r",)"), std::string::npos) << found;
  EXPECT_EQ(SequenceOf(notFound), "2");
  EXPECT_NE(notFound.find(R"("value":"Z\"9","result":"notfound","answer":"錯誤",)"), std::string::npos)
      << notFound;
  EXPECT_EQ(found.find("{\"station\":\""), 0u) << found;

  // The broker goes away: every scan is still answered.
  broker.Stop();
  pty.Write("A1\r\nA1\r\nA1\r\n");
  EXPECT_EQ(test::WaitForFrames(pty, 3).size(), 3u);
  broker.Start();
  // Numbering goes on from the two scans before, so the three made without a broker are 3, 4 and
  // 5, and all must arrive once it is back.
  ExpectSequences(subscriber, 3, 5);

  // The run log is read after the bridge has ended, when nothing more is being written to it.
  bridge.Signal(SIGTERM);
  EXPECT_EQ(bridge.Wait(), 0);
  const std::vector<std::string> log = program.RunLogMessages();
  const auto has = [&](const std::string& start) {
    return std::any_of(log.begin(), log.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; });
  };
  EXPECT_TRUE(has("EVENTS BROKER UP " + broker.Address())) << ::testing::PrintToString(log);
  EXPECT_TRUE(has("EVENTS BROKER AWAY " + broker.Address())) << ::testing::PrintToString(log);
}

TEST_F(MqttEvents, APasswordSetWithConfigIsStoredProtectedAndLogsIn) {
  // The space and the quotes in the password test that it survives the command line, the protected
  // storage and the login unchanged.
  test::Broker broker("counter", "s3cret \"pw\"");
  test::Pty pty;
  test::TempDir data;
  test::SqliteExec(data.File("goods.db"), "CREATE TABLE goods (code TEXT);");
  ProgramDir program(pty.PortPath(),
                     "[database]\r\ndbType=1\r\nconnect=Provider=SQLite;Data Source=" + data.File("goods.db") + "\r\n");
  // The default topic names the station: this host and the program's folder.
  const std::string station = HostName() + ":" + program.dir.Path().filename().string();
  test::Subscriber subscriber(broker, "zqx/" + station + "/scans", "counter", "s3cret \"pw\"");
  // Puts the program, its folder and the set command before the given arguments, and returns the
  // exit code of that run.
  const auto config = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {ZQXLINK_PATH, "config", "--dir", program.dir.Path().string(), "set"});
    test::ChildProcess set(args);
    return set.Wait();
  };
  ASSERT_EQ(config({"events.mqtt", broker.Address()}), 0);
  ASSERT_EQ(config({"events.user", "counter"}), 0);
  // The password is passed as two arguments, which the command has to join with a space to get the
  // one the broker expects.
  ASSERT_EQ(config({"events.password", "s3cret", "\"pw\""}), 0);
  const std::string ini = test::ReadFileBytes(program.dir.File("ConFig.INI"));
  EXPECT_EQ(ini.find("s3cret"), std::string::npos) << ini;
  EXPECT_NE(ini.find("password=!protected:"), std::string::npos) << ini;
  test::ChildProcess show({ZQXLINK_PATH, "config", "--dir", program.dir.Path().string(), "show"});
  std::string shown;
  // Collects the output line by line until an empty result comes back.
  for (std::string line; !(line = show.OutLine(2s)).empty();) shown += line + "\n";
  EXPECT_NE(shown.find("[events] password = ***  (stored protected)\n"), std::string::npos) << shown;
  // The setting itself stays empty; that the station's topic is really used is shown further down,
  // when the event reaches the subscriber.
  EXPECT_NE(shown.find("[events] topic =   (default)\n"), std::string::npos) << shown;

  // Comparison off, writing on: each line is only recorded, and still published.
  ASSERT_EQ(config({"database.input", "1"}), 0);
  test::ChildProcess bridge({ZQXLINK_PATH, "--dir", program.dir.Path().string()});
  ASSERT_FALSE(bridge.ErrLineWith("zqxlink: linked on COM7").empty());
  pty.Write("X1\r\n");
  const std::string message = subscriber.Next();
  // The station goes through JsonString because a host or folder name may hold characters that
  // JSON escapes; the comparison is with the encoded form.
  EXPECT_EQ(message.find("{\"station\":" + JsonString(station) + ",\"sequence\":1,"), 0u)
      << message << ::testing::PrintToString(program.RunLogMessages());
  EXPECT_NE(message.find(R"("value":"X1","result":"recorded","answer":"",)"), std::string::npos) << message;
  bridge.Signal(SIGTERM);
  EXPECT_EQ(bridge.Wait(), 0);
}

TEST_F(MqttEventsOverTls, TheBridgePublishesOverTlsToABrokerItsAuthoritySigned) {
  test::Broker broker("", "", &certificates);
  // The subscriber listens without TLS, on the broker's other port.
  test::Subscriber subscriber(broker, "shop/counter-1/scans");
  test::Pty pty;
  test::TempDir data;
  test::SqliteExec(data.File("goods.db"), "CREATE TABLE goods (code TEXT);");
  const std::string tlsAddress = "127.0.0.1:" + std::to_string(broker.TlsPort());
  // A relative cafile is in the program's folder.
  ProgramDir program(pty.PortPath(), "[database]\r\ndbType=1\r\nconnect=Provider=SQLite;Data Source=" +
                                         data.File("goods.db") + "\r\ninput=1\r\n[events]\r\nmqtt=" + tlsAddress +
                                         "\r\ntopic=shop/counter-1/scans\r\ntls=1\r\ncafile=broker-ca.pem\r\n");
  // The authority's certificate has to be in place before the bridge starts, since a cafile that
  // cannot be read means that no events are sent.
  std::filesystem::copy_file(certificates.authority, program.dir.File("broker-ca.pem"));
  test::ChildProcess bridge({ZQXLINK_PATH, "--dir", program.dir.Path().string()});
  ASSERT_FALSE(bridge.ErrLineWith("zqxlink: linked on COM7").empty()) << ::testing::PrintToString(bridge.SeenErr());

  pty.Write("X1\r\n");
  const std::string message = subscriber.Next();
  EXPECT_NE(message.find(R"("value":"X1","result":"recorded")"), std::string::npos)
      << message << ::testing::PrintToString(program.RunLogMessages());
  // The client may send the event before it notes the connection in the run log.
  EXPECT_TRUE(Eventually([&] {
    // Reads the log again on each try, as the bridge is still running and writing to it. The whole
    // line is compared here, not just its start.
    const std::vector<std::string> log = program.RunLogMessages();
    return std::find(log.begin(), log.end(), "EVENTS BROKER UP " + tlsAddress) != log.end();
  })) << ::testing::PrintToString(program.RunLogMessages());
  bridge.Signal(SIGTERM);
  EXPECT_EQ(bridge.Wait(), 0);
}

}  // namespace
}  // namespace zqx
