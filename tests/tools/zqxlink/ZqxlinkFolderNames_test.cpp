// zqxlink run from program folders named in other scripts than ASCII: the
// settings, the run log, the data file, the spool of central records and the
// offline copy all live in that folder under its own name, and each is read
// back from there (the copy answers a scan while the source is away; the
// spool's records reach the central table). A real process on a
// pseudo-terminal, SQLite files for the source and (through ODBC) the
// central table.

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "lookup/data/OdbcBackend.h"
#include "platform/CodePage.h"
#include "support/ChildProcess.h"
#include "support/DeviceEnd.h"
#include "support/Eventually.h"
#include "support/Pty.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

namespace zqx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Rows = std::vector<std::vector<std::string>>;

using test::Eventually;

// Names of the entries of a folder, as their bytes.
std::set<std::string> NamesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// The bytes of the first file in folder whose name starts with prefix and ends with extension.
std::string FileStartingWith(const fs::path& folder, const std::string& prefix, const std::string& extension) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && entry.path().extension() == extension) {
      return test::ReadFileBytes(entry.path().string());
    }
  }
  return {};
}

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct FolderCase {
  const char* what;
  std::string name;  // the folder's name, as the file system's bytes
  // The source and the central table live inside the folder too, named in
  // ConFig.INI (Big5 text): only where Big5 can write the folder's name.
  bool sourcesInside;
};

TEST(ZqxlinkFolderNames, EveryFileOfTheBridgeIsWrittenAndReadInAFolderNamedInAnyScript) {
  const FolderCase cases[] = {
      {"Chinese", "櫃台1", true},
      {"Korean, which Big5 cannot write, with a space", "가게 2", false},
      {"a byte that is not UTF-8", "caf\xE9", false},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir top;
    const fs::path folder = top.Path() / c.name;
    fs::create_directory(folder);
    const fs::path sources = c.sourcesInside ? folder : top.Path();
    const std::string goods = (sources / "goods.db").string();
    const std::string central = (sources / "central.db").string();
    test::SqliteExec(goods, "CREATE TABLE goods (code TEXT, name TEXT); INSERT INTO goods VALUES ('A1', 'apple');");
    test::Pty reader;
    test::WriteFileBytes((folder / "ConFig.INI").string(),
                         codepage::Utf8ToNarrow(
                             "[COM]\r\nCOM=COM7\r\n[Ports]\r\nCOM7=" + reader.PortPath() +
                             "\r\n[database]\r\ndbType=1\r\nconnect=Provider=SQLite;Data Source=" + goods +
                             "\r\ncomp=1\r\ncmptable=goods\r\ncmpfield=code\r\ncompret1=1\r\ncmpretfield1=name\r\n"
                             "input=1\r\noffline=1\r\n[central]\r\nconnect=Driver=SQLite3;Database=" + central +
                             "\r\n"));
    // The settings command finds and writes the same file.
    test::ChildProcess config({ZQXLINK_PATH, "config", "--dir", folder.string(), "set", "central.station", "till-1"});
    ASSERT_EQ(config.Wait(), 0) << ::testing::PrintToString(config.SeenErr());

    test::ChildProcess bridge({ZQXLINK_PATH, "--dir", folder.string()});
    ASSERT_NE(bridge.ErrLineWith("linked on COM7"), "") << ::testing::PrintToString(bridge.SeenErr());
    EXPECT_TRUE(Holds(bridge.SeenErr().front(), "settings from " + (folder / "ConFig.INI").string()))
        << bridge.SeenErr().front();
    ASSERT_TRUE(Eventually([&] { return Holds(FileStartingWith(folder, "ZQXWDB", ".log"), "Offline Copy Made"); }))
        << FileStartingWith(folder, "ZQXWDB", ".log");

    reader.Write("A1\r\n");
    const std::vector<DecodedFrame> fromSource = test::WaitForFrames(reader, 1, 30s);
    ASSERT_EQ(fromSource.size(), 1u);
    EXPECT_EQ(fromSource[0].TextUtf8, "apple\r");
    // The source loses its table: only the copy still knows A1.
    test::SqliteExec(goods, "DROP TABLE goods;");
    reader.Write("A1\r\n");
    const std::vector<DecodedFrame> fromCopy = test::WaitForFrames(reader, 1, 30s);
    ASSERT_EQ(fromCopy.size(), 1u);
    EXPECT_EQ(fromCopy[0].TextUtf8, "apple\r") << FileStartingWith(folder, "ZQXWDB", ".log");

    const auto centralRows = [&] {
      try {
        return data::OdbcBackend("Driver=SQLite3;Database=" + central)
            .Execute("SELECT station, sequence, value FROM zqx_scans ORDER BY sequence");
      } catch (const std::exception&) {
        return Rows{};  // not made yet
      }
    };
    ASSERT_TRUE(Eventually([&] { return centralRows().size() == 2; })) << centralRows().size();
    EXPECT_EQ(centralRows(), (Rows{{"till-1", "1", "A1"}, {"till-1", "2", "A1"}}));
    EXPECT_EQ(FileStartingWith(folder, "", ".txt"), "A1\r\nA1\r\n") << "the data file";

    bridge.Signal(SIGTERM);
    EXPECT_EQ(bridge.Wait(), 0) << ::testing::PrintToString(bridge.SeenErr());
    for (const char* file : {"ConFig.INI", "ZQXspool.db", "ZQXCOPY.db"}) {
      EXPECT_TRUE(NamesIn(folder).contains(file)) << file;
    }
    // Nothing under a name made of the folder's bytes read as Big5.
    const std::set<std::string> expectedTop =
        c.sourcesInside ? std::set<std::string>{c.name} : std::set<std::string>{c.name, "goods.db", "central.db"};
    EXPECT_EQ(NamesIn(top.Path()), expectedTop);
  }
}

}  // namespace
}  // namespace zqx
