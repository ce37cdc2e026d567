// The boxes a window user meets, through the page models with the window's
// Chinese boxes: each says in Chinese what failed and what to do, while the
// run log keeps its English words.

#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "lookup/DataSources.h"
#include "platform/Timestamp.h"
#include "support/FormUnderTest.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

namespace zqx {
namespace {

using test::FormUnderTest;

// Every case starts a fresh form and calls Connect once, which must fail with a single box. The
// cases differ only in the [database] keys, the port text and the expected start of the box.
TEST(ChineseBoxes, ConnectFailuresSayWhatToFix) {
  test::TempDir files;
  const std::string goods = files.File("goods.db");
  // This source opens and has a table, so the cases built on it fail later: FPdev is not a table
  // here, 品名 is not a column, and items with code passes on to the port.
  test::SqliteExec(goods, "CREATE TABLE items (code TEXT, name TEXT);");
  // The three missing paths are only named, never created.
  const std::string missingMdb = files.File("prices.mdb");
  const std::string missingXls = files.File("prices.xls");
  const std::string missingDb = files.File("gone.db");
  const std::string sqlite = "connect=Provider=SQLite;Data Source=" + goods + "\r\n";
  const std::string compare = "comp=1\r\ncmptable=items\r\ncmpfield=code\r\n";
  struct Case {
    const char* what;
    std::string database;  // the [database] section's keys
    std::string box;       // what the box starts with
    const char* portText = "COM7";
  };
  const Case cases[] = {
      {"a missing file", "connect=Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + missingMdb + "\r\n",
       "message: 找不到檔案 " + missingMdb + "。請確認檔案還在，或到「資料庫」頁重新選擇檔案。"},
      {"a missing workbook", "connect=" + ExcelConnectionString(missingXls) + "\r\n",
       "message: 找不到檔案 " + missingXls + "。請確認檔案還在，或到「資料庫」頁重新選擇檔案。"},
      {"a driver's own text after a lead-in", "connect=Provider=SQLite;Data Source=" + missingDb + "\r\n",
       "message: 資料庫無法開啟：unable to open database file（" + missingDb + "）。請到「資料庫」頁檢查資料來源。"},
      {"a provider the program does not know", "connect=Provider=Nope.1\r\n",
       "message: 不支援的資料提供者「Nope.1」。請到「資料庫」頁按「定義」修改連接字串。"},
      {"a table the source lacks", sqlite + "comp=1\r\ncmptable=FPdev\r\ncmpfield=code\r\n",
       "message: 比對設定與資料來源不符：資料表「FPdev」不存在。請到「比對」頁修正。"},
      {"a field the table lacks", sqlite + "comp=1\r\ncmptable=items\r\ncmpfield=品名\r\n",
       "message: 比對設定與資料來源不符：比對欄位「品名」不在資料表「items」中。請到「比對」頁修正。"},
      {"a port that does not open", sqlite + compare, "message: 連接埠開啟失敗"},
      {"a port text that names no port", sqlite + compare,
       "message: 無法辨識連接埠「XYZ」。請到「連接」頁輸入連接埠，例如 COM3 或 3。", "XYZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // COM7 is mapped to a path that does not exist, so the port would fail in every case. The
    // earlier cases still expect the database or compare message, which pins the order: source
    // first, then compare settings, then port. With XYZ as the port text, the COM7 mapping goes
    // unused.
    const std::string port = "[COM]\r\nCOM=" + std::string(c.portText) + "\r\n[Ports]\r\nCOM7=" +
                             files.File("no-such-port") + "\r\n";
    FormUnderTest f({.iniUtf8 = "[database]\r\ndbType=1\r\n" + c.database + port});
    // The language is set before Start, so everything the form says from then on is in Chinese.
    f.boxes.language = Language::Chinese;
    ASSERT_EQ(f.form->Start(), Bridge::StartUp::Ready);
    f.form->Connect();
    // Stops the test here when no box came up, since the next line reads shown[0].
    ASSERT_EQ(f.boxes.shown.size(), 1u);
    // rfind from position 0 can match only at the start, so a result of 0 means the box begins
    // with c.box and may go on after it.
    EXPECT_EQ(f.boxes.shown[0].rfind(c.box, 0), 0u) << f.boxes.shown[0];
    EXPECT_EQ(f.form->StatusText(LocalNow()).find("Cannot"), std::string::npos) << "the status line is Chinese too";
  }
}

#ifdef _WIN32
// Excel or Access holds the file open without sharing it: the box says so.
TEST(ChineseBoxes, AFileOpenInAnotherProgramIsNamed) {
  test::TempDir files;
  const std::string workbook = files.File("prices.xls");
  test::WriteFileBytes(workbook, "not read: the file is held");
  // Share mode 0 refuses any other open of the file until this handle is closed, so it must stay
  // held through Connect.
  HANDLE held = CreateFileA(workbook.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  FormUnderTest f({.iniUtf8 = "[database]\r\ndbType=1\r\nconnect=" + ExcelConnectionString(workbook) +
                              "\r\n[COM]\r\nCOM=COM7\r\n"});
  f.boxes.language = Language::Chinese;
  ASSERT_EQ(f.form->Start(), Bridge::StartUp::Ready);
  f.form->Connect();
  // Released before the check, because Windows cannot delete the file with its folder while this
  // handle is open.
  CloseHandle(held);
  EXPECT_EQ(f.boxes.shown, std::vector<std::string>{"message: 無法開啟檔案 " + workbook +
                                                    "，檔案可能正被其他程式（例如 Excel 或 Access）開啟。請關閉該程式後再試。"});
}
#endif

// The boxes' language is left at its default here, and the text carries no advice on what to do.
TEST(ChineseBoxes, TheSameFailureInEnglishForATool) {
  test::TempDir files;
  const std::string missingMdb = files.File("missing.mdb");
  FormUnderTest f({.iniUtf8 = "[database]\r\ndbType=1\r\nconnect=Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" +
                              missingMdb + "\r\n[COM]\r\nCOM=COM7\r\n"});
  ASSERT_EQ(f.form->Start(), Bridge::StartUp::Ready);
  f.form->Connect();
  // Comparing the whole list checks both the exact text and that no second box followed.
  EXPECT_EQ(f.boxes.shown, std::vector<std::string>{"message: File not found: " + missingMdb});
}

}  // namespace
}  // namespace zqx
