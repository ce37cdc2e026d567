// The Excel source on real .xls workbooks that the tests write with
// python3-xlwt (/usr/bin/python3: another python3 may come first on PATH).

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
#include "platform/NarrowPath.h"
#include "support/TempDir.h"
#include "support/XlsFile.h"

namespace zqx::data {
namespace {

using ::testing::ElementsAre;

std::string Narrow(const std::string& utf8) { return codepage::Utf8ToNarrow(utf8); }

// A sheet with a Chinese name and headings, numbers, dates, booleans, empty
// cells, duplicate values and a value with quotes and brackets.
const char* kGoods = R"(
goods = wb.add_sheet('商品')
rows = [
  ['條碼', '名稱', 'Price', 'When', 'Flag', 'Note', None],
  ['A001', '蘋果', 42, datetime.date(2024, 1, 15), True, None, 'x'],
  ['a001', 'Second', 3.14, datetime.datetime(2024, 1, 15, 13, 5, 9), False, None, 'y'],
  [1234567, 'Big', 1e10, datetime.time(8, 30, 0), True, 'note', None],
  ["O'Brien [x] \"q\"", '引號', 12345678901234, datetime.datetime(2024, 2, 1), None, None, 0.1],
  ['42', 'Text42', 42, None, None, None, -0.5],
]
for r, row in enumerate(rows):
  for c, value in enumerate(row):
    put(goods, r, c, value)
other = wb.add_sheet('Sheet 2')
put(other, 0, 0, 'Key')
put(other, 1, 0, 'k1')
wb.add_sheet('Empty')
)";

class ExcelBackendTest : public ::testing::Test {
 protected:
  void SetUp() override { test::WriteWorkbook(dir_, path_, kGoods); }

  std::optional<Row> Find(const std::string& field, const std::string& value) {
    return OpenExcelBackend(path_, reads_)->FindFirst(Narrow("商品$"), Narrow(field), Narrow(value));
  }

  test::TempDir dir_;
  std::string path_ = dir_.File("goods.xls");
  FileReads reads_;  // shared by the backends of a test, as a connection's are
};

TEST_F(ExcelBackendTest, ListsSheetsAsTablesAndTheFirstRowAsColumns) {
  auto backend = OpenExcelBackend(path_, reads_);
  EXPECT_THAT(backend->TableNames(), ElementsAre(Narrow("商品$"), "'Sheet 2$'", "Empty$"));
  EXPECT_THAT(backend->FieldNames(Narrow("商品$")),
              ElementsAre(Narrow("條碼"), Narrow("名稱"), "Price", "When", "Flag", "Note", "F7"));
  EXPECT_THAT(backend->FieldNames("'Sheet 2$'"), ElementsAre("Key"));
  EXPECT_THAT(backend->FieldNames("sheet 2$"), ElementsAre("Key"));  // unquoted, other case
  EXPECT_THAT(backend->FieldNames("Empty$"), ElementsAre());
}

TEST_F(ExcelBackendTest, MatchesTextWithoutCaseAndNumbersByValue) {
  struct Case {
    std::string field;
    std::string value;
    const char* expectedName;  // 名稱 of the found row (UTF-8); nullptr: not found
  };
  const std::vector<Case> cases = {
      {"條碼", "A001", "蘋果"},
      {"條碼", "a001", "蘋果"},  // two rows equal without case: the first wins
      {"條碼", "A00", nullptr},
      {"條碼", "1234567", "Big"},  // a number cell, by value
      {"條碼", "1234567.0", "Big"},
      {"條碼", "42", "Text42"},  // a text cell holding digits, by text
      {"條碼", "O'Brien [x] \"q\"", "引號"},
      {"條碼", "o'brien [X] \"Q\"", "引號"},
      {"條碼", "x' OR '1'='1", nullptr},
      {"名稱", "蘋果", "蘋果"},
      {"Price", "42", "蘋果"},  // 42 in two rows: the first wins
      {"Price", "42.00", "蘋果"},
      {"Price", "3.14", "Second"},
      {"Price", "10000000000", "Big"},
      {"Price", "1e10", "Big"},
      {"Price", "12345678901234", "引號"},
      {"Price", "abc", nullptr},  // no error: a worksheet column has no single type
      {"When", "2024/01/15", "蘋果"},
      {"When", "2024/01/15 13:05:09", "Second"},
      {"When", "08:30:00", "Big"},
      {"When", "2024/02/01", "引號"},
      {"Note", "NOTE", "Big"},
      {"Note", "", nullptr},  // empty cells match nothing
      {"F7", "0.1", "引號"},
      {"F7", "-.5", "Text42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field + " = " + c.value);
    const auto row = Find(c.field, c.value);
    if (c.expectedName == nullptr) {
      EXPECT_FALSE(row.has_value());
    } else {
      ASSERT_TRUE(row.has_value());
      EXPECT_EQ(row->Text(Narrow("名稱")), Narrow(c.expectedName));
    }
  }
}

TEST_F(ExcelBackendTest, RowTextsReadAsAPersonWritesThem) {
  struct Case {
    std::string key;  // in column 條碼
    std::vector<std::string> texts;  // 條碼, 名稱, Price, When, Flag, Note, F7 (UTF-8)
  };
  const std::vector<Case> cases = {
      {"A001", {"A001", "蘋果", "42", "2024/01/15", "1", "", "x"}},
      {"a001", {"A001", "蘋果", "42", "2024/01/15", "1", "", "x"}},
      {"1234567", {"1234567", "Big", "10000000000", "08:30:00", "1", "note", ""}},
      {"O'Brien [x] \"q\"", {"O'Brien [x] \"q\"", "引號", "12345678901234", "2024/02/01", "", "", "0.1"}},
      {"42", {"42", "Text42", "42", "", "", "", "-0.5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const auto row = Find("條碼", c.key);
    ASSERT_TRUE(row.has_value());
    ASSERT_EQ(row->Names().size(), c.texts.size());
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
      EXPECT_EQ(row->Text(row->Names()[i]), Narrow(c.texts[i])) << "column " << i;
    }
  }
  const auto second = Find("名稱", "Second");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->Text("Price"), "3.14");
  EXPECT_EQ(second->Text("When"), "2024/01/15 13:05:09");
  EXPECT_EQ(second->Text("Flag"), "0");  // booleans come out of the file as 1 and 0
}

TEST_F(ExcelBackendTest, UnknownTableOrColumnAndUnreadableFilesAreClearErrors) {
  const auto message = [](auto&& call) -> std::string {
    try {
      call();
    } catch (const Error& e) {
      return e.what();
    }
    return "(no error)";
  };
  auto backend = OpenExcelBackend(path_, reads_);
  // The message names the tables there are, so that a misspelt name can be put right.
  EXPECT_EQ(message([&] { backend->FindFirst("Nope$", "Key", "1"); }),
            "Table 'Nope$' not found in " + path_ + "; its tables: 商品$, 'Sheet 2$', Empty$");
  // A name that is no sheet lists no fields, as the other sources do.
  EXPECT_TRUE(backend->FieldNames(Narrow("商品x")).empty());
  EXPECT_EQ(message([&] { backend->FindFirst(Narrow("商品$"), "Nope", "1"); }),
            "Column 'Nope' not found in table '商品$'");

  EXPECT_EQ(message([&] { OpenExcelBackend(dir_.File("missing.xls"), reads_); }),
            "File not found: " + dir_.File("missing.xls"));
  EXPECT_EQ(message([&] { OpenExcelBackend(dir_.Path().string(), reads_); }),
            "Not a file: " + dir_.Path().string());
  test::WriteFileBytes(dir_.File("text.xls"), "Code,Name\n1,one\n");
  EXPECT_EQ(message([&] { OpenExcelBackend(dir_.File("text.xls"), reads_); }),
            "Not an Excel 97-2003 workbook: " + dir_.File("text.xls"));
}

// A sheet named as the workbook shows it, without the "$" of its table name.
TEST_F(ExcelBackendTest, ASheetIsNamedWithOrWithoutItsDollar) {
  auto backend = OpenExcelBackend(path_, reads_);
  for (const char* table : {"商品", "商品$"}) {
    EXPECT_THAT(backend->FieldNames(Narrow(table)), ::testing::Contains(Narrow("條碼"))) << table;
    const std::optional<Row> row = backend->FindFirst(Narrow(table), Narrow("條碼"), "A001");
    ASSERT_TRUE(row.has_value()) << table;
    EXPECT_EQ(row->Text(Narrow("名稱")), Narrow("蘋果"));
  }
  for (const char* table : {"Sheet 2", "'Sheet 2'", "sheet 2$", "'Sheet 2$'"}) {
    EXPECT_THAT(backend->FieldNames(table), ElementsAre("Key")) << table;
    EXPECT_TRUE(backend->FindFirst(table, "Key", "k1").has_value()) << table;
  }
  EXPECT_THAT(backend->FieldNames("Empty"), ElementsAre());
  EXPECT_TRUE(backend->FieldNames("Sheet").empty());
}

// The exact name comes first: a sheet named "a$" is not the sheet "a".
TEST_F(ExcelBackendTest, AnExactSheetNameComesFirst) {
  test::WriteWorkbook(dir_, path_, R"(
plain = wb.add_sheet('a')
put(plain, 0, 0, 'Plain')
dollar = wb.add_sheet('a$')
put(dollar, 0, 0, 'Dollar')
)");
  auto backend = OpenExcelBackend(path_, reads_);
  EXPECT_THAT(backend->TableNames(), ElementsAre("a$", "'a$$'"));
  EXPECT_THAT(backend->FieldNames("a"), ElementsAre("Plain"));
  EXPECT_THAT(backend->FieldNames("a$"), ElementsAre("Plain"));
  EXPECT_THAT(backend->FieldNames("'a$$'"), ElementsAre("Dollar"));
}

TEST(TableNotFound, ListsAFewTablesThenAnEllipsis) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "Table 'x' not found in f.xls, which has no tables"},
      {{"a$"}, "Table 'x' not found in f.xls; its tables: a$"},
      {{"a", "b", "c", "d", "e"}, "Table 'x' not found in f.xls; its tables: a, b, c, d, e"},
      {{"a", "b", "c", "d", "e", "f"}, "Table 'x' not found in f.xls; its tables: a, b, c, d, e, …"},
  };
  for (const auto& [tables, expected] : cases) {
    EXPECT_STREQ(filetable::TableNotFound("x", "f.xls", tables).what(), expected.c_str());
  }
}

TEST_F(ExcelBackendTest, ARewrittenWorkbookIsReadAgain) {
  auto kept = OpenExcelBackend(path_, reads_);  // a backend kept open across the change
  ASSERT_TRUE(Find("條碼", "A001").has_value());

  const auto before = std::filesystem::last_write_time(path_);
  WriteWorkbook(dir_, path_, R"(
goods = wb.add_sheet('商品')
for c, value in enumerate(['條碼', '名稱']):
  put(goods, 0, c, value)
put(goods, 1, 0, 'B002')
put(goods, 1, 1, 'New')
)");
  std::filesystem::last_write_time(path_, before + std::chrono::seconds(2));

  EXPECT_FALSE(Find("條碼", "A001").has_value());
  const auto row = Find("條碼", "b002");
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->Text(Narrow("名稱")), "New");
  EXPECT_THAT(kept->TableNames(), ElementsAre(Narrow("商品$")));
  EXPECT_TRUE(kept->FindFirst(Narrow("商品$"), Narrow("條碼"), "B002").has_value());
}

TEST_F(ExcelBackendTest, TheConnectionStringOfAWorkbookReachesIt) {
  // The string that the file panel builds, with a Chinese file name and a blank in the path.
  const std::string utf8Path = codepage::NarrowToUtf8(dir_.File("")) + "貨品 清單.xls";
  std::filesystem::copy_file(PathFromNarrow(path_), PathFromUtf8(utf8Path));
  const std::string connection = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + Narrow(utf8Path) +
                                 ";Extended Properties=\"Excel 8.0;HDR=YES;IMEX=0\";Persist Security Info=False";
  auto backend = OpenDataBackend(connection);
  EXPECT_THAT(backend->TableNames(), ElementsAre(Narrow("商品$"), "'Sheet 2$'", "Empty$"));
  EXPECT_TRUE(backend->FindFirst(Narrow("商品$"), Narrow("條碼"), "A001").has_value());
}

}  // namespace
}  // namespace zqx::data
