#pragma once
// zqxlink run as a real process for its tests: a program folder with
// ConFig.INI (the device on a pseudo-terminal or a link to one), SQLite and
// PostgreSQL as data sources, and what the run log holds afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "support/ChildProcess.h"
#include "support/Eventually.h"
#include "support/PgServer.h"
#include "support/Pty.h"
#include "support/StampedLines.h"
#include "support/TcpRelay.h"
#include "support/TempDir.h"

namespace zqx {

inline std::string N(const std::string& utf8) { return codepage::Utf8ToNarrow(utf8); }

// A program folder: ConFig.INI with COM7 mapped to a device, the options of
// `database` and `message` sections given as INI lines.
struct ProgramDir {
  ProgramDir(const std::string& device, const std::string& databaseLines, const std::string& messageLines = "",
             const std::string& portName = "COM7") {
    ini = "[COM]\r\nCOM=" + portName + "\r\n[Ports]\r\nCOM7=" + device + "\r\n[database]\r\n" + databaseLines +
          "[Message]\r\n" + messageLines;
    test::WriteFileBytes(dir.File("ConFig.INI"), ini);
  }
  // The one file whose name starts with prefix and ends with extension, or empty.
  std::string Dated(const std::string& prefix, const std::string& extension) const {
    std::string found;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(prefix, 0) == 0 && name.size() > extension.size() &&
          name.compare(name.size() - extension.size(), extension.size(), extension) == 0) {
        EXPECT_TRUE(found.empty()) << "two files: " << found << ", " << name;
        found = entry.path().string();
      }
    }
    return found;
  }
  // The run log's messages without their timestamps (each checked).
  std::vector<std::string> RunLogMessages() const {
    const std::string path = Dated("ZQXWDB", ".log");
    return path.empty() ? std::vector<std::string>{} : test::StampedLines(test::ReadFileBytes(path), ", ");
  }

  // Waits (generously) until a run log message starts with `start`.
  bool LogGets(const std::string& start) const {
    return test::Eventually([&] {
      for (const std::string& line : RunLogMessages()) {
        if (line.rfind(start, 0) == 0) return true;
      }
      return false;
    });
  }

  test::TempDir dir;
  std::string ini;
};

inline std::string SqliteConnect(const std::string& path) {
  return "connect=Provider=SQLite;Data Source=" + path + "\r\n";
}

inline constexpr const char* kGoods = R"sql(
  CREATE TABLE goods (code TEXT, name TEXT, price REAL);
  INSERT INTO goods VALUES ('A1', '蘋果', 3.5);
  INSERT INTO goods VALUES ('A1', 'second', 7.0);
  INSERT INTO goods VALUES ('O''Brien [x] "q"]', 'quoted', 1.0);
)sql";

inline test::ChildProcess StartBridge(const ProgramDir& program) {
  return test::ChildProcess({ZQXLINK_PATH, "--dir", program.dir.Path().string()});
}

// Waits for the bridge to say that it is linked.
inline ::testing::AssertionResult Linked(test::ChildProcess& bridge) {
  const std::string line = bridge.ErrLineWith("zqxlink: linked on COM7");
  if (!line.empty()) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << "not linked; standard error:";
  for (const std::string& seen : bridge.SeenErr()) failure << "\n  " << seen;
  return failure;
}

// Each run log message starts with one of `starts`, in order.
inline void ExpectLogStarts(const std::vector<std::string>& log, const std::vector<std::string>& starts) {
  ASSERT_EQ(log.size(), starts.size()) << ::testing::PrintToString(log);
  for (std::size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i].rfind(starts[i], 0), 0u) << log[i];
}

// A PostgreSQL data source behind a relay whose connections can go silent
// (packets dropped, no reset): a program folder for it, with `extra` added
// to the connection string and `options` to its [database] lines.
struct SilentSourceBridge {
  explicit SilentSourceBridge(const std::string& extra, const std::string& options = "")
      : db(test::TestServerAddress()), relay(test::TestServerAddress().host, test::TestServerAddress().port) {
    db.Exec("CREATE TABLE goods (code text, name text); INSERT INTO goods VALUES ('P1', 'pear');");
    const std::string odbc = "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + relay.Port() +
                             ";Database=" + db.Name() + ";Uid=" + test::TestServerAddress().user + extra;
    program = std::make_unique<ProgramDir>(pty.PortPath(), "dbType=1\r\nconnect=" + odbc +
                                                               "\r\ncomp=1\r\ncmptable=goods\r\ncmpfield=code\r\n"
                                                               "compret1=1\r\ncmpretfield1=name\r\n" + options);
  }
  test::PgDatabase db;
  test::TcpRelay relay;
  test::Pty pty;
  std::unique_ptr<ProgramDir> program;
};

}  // namespace zqx
