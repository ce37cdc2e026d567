// The boxes a window user meets, through the page models with the window's
// Chinese boxes: each says in Chinese what failed and what to do, while the
// run log keeps its English words.

#include <gtest/gtest.h>

#include <string>

#include "support/FormUnderTest.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

namespace zqx {
namespace {

using test::FormUnderTest;

// Each case breaks one thing on the way to a connection and expects exactly one box. The database
// cases must stop there, because the port in the same settings would fail as well and add to the
// boxes.
TEST(ChineseBoxes, ConnectFailuresSayWhatToFix) {
  test::TempDir files;
  const std::string goods = files.File("goods.db");
  test::SqliteExec(goods, "CREATE TABLE items (code TEXT, name TEXT);");
  const std::string missingMdb = files.File("prices.mdb");
  const std::string missingDb = files.File("gone.db");
  // COM7 is mapped to a path that does not exist, so opening the port fails whenever a case gets
  // that far.
  const std::string port = "[COM]\r\nCOM=COM7\r\n[Ports]\r\nCOM7=" + files.File("no-such-port") + "\r\n";
  // These keys match the items table made above, which lets the last case pass the comparison
  // check and reach the port.
  const std::string compare = "comp=1\r\ncmptable=items\r\ncmpfield=code\r\n";
  struct Case {
    const char* what;
    std::string database;  // the [database] section's keys
    std::string box;       // what the box starts with
  };
  const Case cases[] = {
      {"a missing file", "connect=Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + missingMdb + "\r\n",
       "message: 找不到檔案 " + missingMdb + "。請確認檔案還在，或到「資料庫」頁重新選擇檔案。"},
      {"a driver's own text after a lead-in", "connect=Provider=SQLite;Data Source=" + missingDb + "\r\n",
       "message: 資料庫無法開啟：unable to open database file（" + missingDb + "）。請到「資料庫」頁檢查資料來源。"},
      {"a provider the program does not know", "connect=Provider=Nope.1\r\n",
       "message: 不支援的資料提供者「Nope.1」。請到「資料庫」頁按「定義」修改連接字串。"},
      {"a table the source lacks",
       "connect=Provider=SQLite;Data Source=" + goods + "\r\ncomp=1\r\ncmptable=FPdev\r\ncmpfield=code\r\n",
       "message: 比對設定與資料來源不符：資料表「FPdev」不存在。請到「比對」頁修正。"},
      {"a port that does not open", "connect=Provider=SQLite;Data Source=" + goods + "\r\n" + compare,
       "message: 連接埠開啟失敗"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new form for each case starts with no boxes shown. The case's keys must come before the
    // port text, which opens sections of its own and would end [database].
    FormUnderTest f({.iniUtf8 = "[database]\r\ndbType=1\r\n" + c.database + port});
    f.boxes.language = Language::Chinese;
    // Bad settings do not stop the start; the failure belongs to Connect.
    ASSERT_EQ(f.form->Start(), Program::StartUp::Ready);
    f.form->Connect();
    ASSERT_EQ(f.boxes.shown.size(), 1u);
    // rfind from position 0 is a starts-with test. The port case gives just its lead-in, so what
    // follows it is left unchecked.
    EXPECT_EQ(f.boxes.shown[0].rfind(c.box, 0), 0u) << f.boxes.shown[0];
  }
}

TEST(ChineseBoxes, TheSameFailureInEnglishForATool) {
  test::TempDir files;
  const std::string missingMdb = files.File("missing.mdb");
  FormUnderTest f({.iniUtf8 = "[database]\r\ndbType=1\r\nconnect=Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" +
                              missingMdb + "\r\n[COM]\r\nCOM=COM7\r\n"});
  ASSERT_EQ(f.form->Start(), Program::StartUp::Ready);
  f.form->Connect();
  // No language is set here, so this covers the default, and the whole list is compared: one box
  // with exactly this text.
  EXPECT_EQ(f.boxes.shown, std::vector<std::string>{"message: File not found: " + missingMdb});
}

}  // namespace
}  // namespace zqx
