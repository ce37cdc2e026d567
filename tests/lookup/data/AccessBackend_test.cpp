// The Access source on real .mdb files from Debian packages (fetched by
// scripts/fetch-test-data into the folder that ZQX_TESTDATA names):
// Monitor.mdb, a Jet 4 file with one row in Monitor_Authenticate, and
// testodbc.mdb, a Jet 3 file with eight rows in FPdev.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "lookup/data/FileBackends.h"
#include "lookup/data/FileTable.h"
#include "platform/CodePage.h"
#include "platform/Error.h"
#include "support/MissingPart.h"
#include "support/TempDir.h"

namespace zqx::data {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::string Narrow(const std::string& utf8) { return codepage::Utf8ToNarrow(utf8); }

class AccessBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* folder = std::getenv("ZQX_TESTDATA");
    if (folder == nullptr || *folder == '\0') {
      ZQX_MISSING_PART("ZQX_TESTDATA is not set: run scripts/fetch-test-data and set ZQX_TESTDATA "
                       "to its folder (scripts/test does both)");
    }
    monitor_ = (std::filesystem::path(folder) / "Monitor.mdb").string();
    fpdev_ = (std::filesystem::path(folder) / "testodbc.mdb").string();
    ASSERT_TRUE(std::filesystem::exists(monitor_) && std::filesystem::exists(fpdev_))
        << "ZQX_TESTDATA=" << folder << " lacks Monitor.mdb or testodbc.mdb: run scripts/fetch-test-data";
  }

  // A private copy of testodbc.mdb in which every occurrence of `from` is
  // replaced by `to` (same length), written with a later modification time.
  void WritePatchedCopy(const std::string& path, const std::string& from, const std::string& to) {
    ASSERT_EQ(from.size(), to.size());
    std::string bytes = test::ReadFileBytes(fpdev_);
    int replaced = 0;
    for (auto at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size())) {
      bytes.replace(at, from.size(), to);
      ++replaced;
    }
    ASSERT_GT(replaced, 0);
    const bool existed = std::filesystem::exists(path);
    const auto before = existed ? std::filesystem::last_write_time(path) : std::filesystem::file_time_type{};
    test::WriteFileBytes(path, bytes);
    if (existed) std::filesystem::last_write_time(path, before + std::chrono::seconds(2));
  }

  std::string monitor_;
  std::string fpdev_;
  FileReads reads_;  // shared by the backends of a test, as a connection's are
};

TEST_F(AccessBackendTest, ListsUserTablesAndTheirColumnsInOrder) {
  auto jet4 = OpenAccessBackend(monitor_, reads_);
  EXPECT_THAT(jet4->TableNames(), ElementsAre("Monitor_Authenticate"));  // no MSys* tables
  EXPECT_THAT(jet4->FieldNames("Monitor_Authenticate"),
              ElementsAre("ID", "LineNumber", "LinePassword", "LineSpeed", "EMail_Address",
                          "Graph_Day", "Graph_Week", "Graph_Month", "Graph_Year", "Graph_EMail",
                          "LastVisit", "Comment"));

  auto jet3 = OpenAccessBackend(fpdev_, reads_);
  EXPECT_THAT(jet3->TableNames(), ElementsAre("FPdev"));
  EXPECT_THAT(jet3->FieldNames("fpdev"), ElementsAre("id", "UserName", "InstEmail"));
}

TEST_F(AccessBackendTest, FindsTheFirstMatchingRowByTheColumnsType) {
  struct Case {
    const char* field;
    std::string value;
    const char* expectedName;  // nullptr: not found
  };
  const std::vector<Case> cases = {
      {"UserName", "Jonas Maebe", "Jonas Maebe"},
      {"USERNAME", "jONAS mAEBE", "Jonas Maebe"},  // text: letter case ignored
      {"UserName", "Jonas", nullptr},
      {"UserName", "Jonas Maebe ", nullptr},
      {"InstEmail", "PFV@WORLDONLINE.NL", "Peter Vreman"},
      {"id", "7", "Peter Vreman"},  // number: compared by value
      {"id", " 7 ", "Peter Vreman"},
      {"id", "7.0", "Peter Vreman"},
      {"id", "+6", "Jonas Maebe"},
      {"id", "7.5", nullptr},
      {"id", "99", nullptr},
      // Quotes and brackets are only ever compared.
      {"UserName", "O'Brien [x] \"q\"", nullptr},
      {"UserName", "x' OR '1'='1", nullptr},
      {"UserName", "Jonas Maebe]; DROP TABLE [FPdev", nullptr},
  };
  auto backend = OpenAccessBackend(fpdev_, reads_);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " = " + c.value);
    const auto row = backend->FindFirst("FPdev", c.field, c.value);
    if (c.expectedName == nullptr) {
      EXPECT_FALSE(row.has_value());
    } else {
      ASSERT_TRUE(row.has_value());
      EXPECT_EQ(row->Text("UserName"), c.expectedName);
    }
  }
}

TEST_F(AccessBackendTest, RowTextsOfEveryColumnType) {
  auto backend = OpenAccessBackend(monitor_, reads_);
  const auto row = backend->FindFirst("Monitor_Authenticate", "ID", "1");
  ASSERT_TRUE(row.has_value());
  EXPECT_THAT(row->Names(), ElementsAre("ID", "LineNumber", "LinePassword", "LineSpeed",
                                        "EMail_Address", "Graph_Day", "Graph_Week", "Graph_Month",
                                        "Graph_Year", "Graph_EMail", "LastVisit", "Comment"));
  EXPECT_EQ(row->Text("LineNumber"), "1234567890");  // decimal
  EXPECT_EQ(row->Text("LinePassword"), "12345678");
  EXPECT_EQ(row->Text("LineSpeed"), "33600");
  EXPECT_EQ(row->Text("EMail_Address"), "nobody@sunnyline.co.za");
  EXPECT_EQ(row->Text("Graph_Day"), "True");  // yes/no
  EXPECT_EQ(row->Text("Graph_EMail"), "False");
  EXPECT_EQ(row->Text("LastVisit"), "2000/06/17 20:36:24");
  EXPECT_EQ(row->Text("Comment"), "Example Circuit Added For Monitor Example To Potential New Clients");

  // Lookups on those columns: decimal by value, yes/no by truth, date by its text.
  for (const auto& [field, value] : std::vector<std::pair<std::string, std::string>>{
           {"LineNumber", "1234567890"}, {"LineNumber", "1234567890.00"}, {"Graph_Day", "true"},
           {"Graph_Day", "yes"}, {"Graph_Day", "-1"}, {"Graph_EMail", "False"},
           {"LastVisit", "2000/06/17 20:36:24"}}) {
    EXPECT_TRUE(backend->FindFirst("Monitor_Authenticate", field, value).has_value()) << field << " = " << value;
  }
  EXPECT_FALSE(backend->FindFirst("Monitor_Authenticate", "Graph_EMail", "True").has_value());
  EXPECT_FALSE(backend->FindFirst("Monitor_Authenticate", "LastVisit", "2000/06/17").has_value());
}

TEST_F(AccessBackendTest, AValueThatANumberColumnCannotTakeIsAnError) {
  auto backend = OpenAccessBackend(fpdev_, reads_);
  for (const std::string value : {"abc", "", "7x", "0x10", "inf"}) {
    SCOPED_TRACE(value);
    try {
      backend->FindFirst("FPdev", "id", value);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr("Data type mismatch"));
    }
  }
  auto monitor = OpenAccessBackend(monitor_, reads_);
  EXPECT_THROW(monitor->FindFirst("Monitor_Authenticate", "Graph_Day", "maybe"), Error);
}

TEST_F(AccessBackendTest, UnknownTableOrColumnAndUnreadableFilesAreClearErrors) {
  auto backend = OpenAccessBackend(fpdev_, reads_);
  const auto message = [&](auto&& call) -> std::string {
    try {
      call();
    } catch (const Error& e) {
      return e.what();
    }
    return "(no error)";
  };
  EXPECT_EQ(message([&] { backend->FindFirst("Nope", "id", "1"); }),
            "Table 'Nope' not found in " + fpdev_ + "; its tables: FPdev");
  // A name that is no table lists no fields, as the other sources do.
  EXPECT_TRUE(backend->FieldNames("Nope").empty());
  EXPECT_EQ(message([&] { backend->FindFirst("FPdev", "Nope", "1"); }),
            "Column 'Nope' not found in table 'FPdev'");

  test::TempDir dir;
  EXPECT_EQ(message([&] { OpenAccessBackend(dir.File("missing.mdb"), reads_); }),
            "File not found: " + dir.File("missing.mdb"));
  test::WriteFileBytes(dir.File("text.mdb"), "this is not a database\n");
  EXPECT_EQ(message([&] { OpenAccessBackend(dir.File("text.mdb"), reads_); }),
            "Not an Access database: " + dir.File("text.mdb"));
}

TEST_F(AccessBackendTest, ReadsJet3TextInTheNarrowCodePage) {
  // Twelve Big5 bytes in place of the twelve letters of a name.
  const std::string chinese = Narrow("測試資料表格");
  ASSERT_EQ(chinese.size(), 12u);
  test::TempDir dir;
  const std::string path = dir.File("big5.mdb");
  WritePatchedCopy(path, "Gerry Dubois", chinese);

  auto backend = OpenAccessBackend(path, reads_);
  const auto row = backend->FindFirst("FPdev", "UserName", chinese);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->Text("UserName"), chinese);
  EXPECT_EQ(row->Text("id"), "8");
}

TEST_F(AccessBackendTest, ARewrittenFileIsReadAgainAndTheFirstOfSeveralRowsWins) {
  test::TempDir dir;
  const std::string path = dir.File("copy.mdb");
  std::filesystem::copy_file(fpdev_, path);

  auto before = OpenAccessBackend(path, reads_);
  ASSERT_TRUE(before->FindFirst("FPdev", "UserName", "Gerry Dubois").has_value());
  auto opened = OpenAccessBackend(path, reads_);  // tables listed, rows not yet needed by this one

  // Same size, new content: "Gerry Dubois" (id 8) becomes a second "Peter Vreman" (id 7 comes first).
  WritePatchedCopy(path, "Gerry Dubois", "Peter Vreman");

  auto after = OpenAccessBackend(path, reads_);
  EXPECT_FALSE(after->FindFirst("FPdev", "UserName", "Gerry Dubois").has_value());
  const auto first = after->FindFirst("FPdev", "UserName", "peter vreman");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->Text("id"), "7");
  const auto second = after->FindFirst("FPdev", "id", "8");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->Text("UserName"), "Peter Vreman");

  EXPECT_FALSE(opened->FindFirst("FPdev", "UserName", "Gerry Dubois").has_value());
}

// The text forms that the file sources give, with the cases the two test
// databases do not hold.
TEST(FileSourceTexts, DatesNumbersAndNumberReading) {
  using namespace filetable;
  const std::vector<std::pair<double, std::string>> dates = {
      {36694.858611111, "2000/06/17 20:36:24"},
      {45306, "2024/01/15"},  // midnight: no time
      {45306.5, "2024/01/15 12:00:00"},
      {45306.999999999, "2024/01/16"},  // rounds to the next midnight
      {0.25, "06:00:00"},               // a time of day alone
      {0, "1899/12/30"},
      {-1.25, "1899/12/29 06:00:00"},  // before the base day the time still counts forward
      {-1.999999999, "1899/12/30"},     // and rounds up into the following day
      {-0.999999999, "1899/12/31"},
      {60, "1900/02/28"},
      {61, "1900/03/01"},
      {2958465, "9999/12/31"},
      {1e7, "10000000"},  // beyond the date range: the number
  };
  for (const auto& [serial, text] : dates) EXPECT_EQ(FormatDateSerial(serial, ValueFormat{}), text) << serial;

  const std::vector<std::pair<double, std::string>> numbers = {
      {42, "42"}, {3.14, "3.14"}, {1e10, "10000000000"}, {12345678901234, "12345678901234"},
      {-0.5, "-0.5"}, {0.1, "0.1"}, {-0.0, "0"}, {1e21, "1e+21"}, {1.5e-7, "1.5e-07"},
  };
  for (const auto& [value, text] : numbers) EXPECT_EQ(FormatNumber(value, ValueFormat{}), text);
  EXPECT_EQ(FormatSingle(3.14f, ValueFormat{}), "3.14");

  const std::vector<std::pair<std::string, std::optional<double>>> readings = {
      {"7", 7},      {" 7\t", 7},  {"+6", 6},          {"-.5", -0.5},          {"1e3", 1000},
      {"", {}},      {" ", {}},     {"abc", {}},        {"7x", {}},             {"0x10", {}},
      {"inf", {}},   {"nan", {}},   {"1,000", {}},      {"--1", {}},            {"1e999", {}},
  };
  for (const auto& [text, value] : readings) EXPECT_EQ(ParseNumber(text), value) << "'" << text << "'";
}

}  // namespace
}  // namespace zqx::data
