// The data-source operations of the settings pages, on a real SQLite file:
// applying the settings, the connection test, and the table and field lists.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lookup/DataSources.h"
#include "lookup/data/Connection.h"
#include "support/DeviceEnd.h"
#include "support/ErrorText.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"
#include "platform/CodePage.h"
#include "platform/Error.h"

namespace zqx {
namespace {

using Names = std::vector<std::string>;

// A SQLite file with two tables and a view, and settings of kind 0 that name
// it; `missing` names a file in a folder that does not exist.
struct Source {
  // The members below are initialised before this body runs, so the folder exists and dbPath is
  // set when the SQL creates the file.
  Source() {
    // The tables are created out of alphabetical order, so a list that came back sorted (alpha,
    // cheap, goods) would fail the order check in the table list test.
    test::SqliteExec(dbPath, R"sql(
      CREATE TABLE goods (code TEXT, name TEXT, price REAL);
      CREATE TABLE alpha (a TEXT);
      CREATE VIEW cheap AS SELECT code FROM goods WHERE price < 2;
    )sql");
    settings.Kind = static_cast<int>(DataSourceKind::MsSqlServer);
    // Kind 0 hands this string to the connection as it stands, which is how a SQLite source can
    // sit behind the SQL Server kind.
    settings.ConnectionString = "Provider=SQLite;Data Source=" + dbPath;
  }

  // Must stay ahead of dbPath and missing, whose initialisers call it. Being declared before the
  // connection, it is also destroyed after it.
  test::TempDir dir;
  const std::string dbPath = dir.File("goods.db");
  const std::string missing = "Provider=SQLite;Data Source=" + dir.File("no/such.db");
  Settings settings;
  data::Connection connection;
  test::RecordedMessages messages;
};

TEST(DataSources, ApplyingTheSettingsClosesAnOpenConnectionFirst) {
  // Each kind gets a new Source, because the round needs a connection that is open on the SQLite
  // file and settings not yet changed.
  for (int kind : {0, 1, 2, 3, 7}) {
    SCOPED_TRACE(kind);
    Source s;
    s.connection.SetConnectionString(s.settings.ConnectionString);
    s.connection.Open();
    s.settings.Kind = kind;
    // Both candidates differ from the string that was opened, so the final string shows which
    // setting was used: kinds 0 and 1 take this one, 2 and 3 build theirs from DatabaseFile, and 7
    // takes neither.
    s.settings.ConnectionString = "DSN=other";
    s.settings.DatabaseFile = "/data/x.mdb";
    ApplyConnectionSettings(s.settings, s.connection);
    EXPECT_FALSE(s.connection.IsOpen());
    const std::string expected = kind <= 1   ? "DSN=other"
                                 : kind == 2 ? AccessConnectionString("/data/x.mdb")
                                 : kind == 3 ? ExcelConnectionString("/data/x.mdb")
                                             : "Provider=SQLite;Data Source=" + s.dbPath;
    EXPECT_EQ(s.connection.ConnectionString(), expected) << "a kind outside 0..3 keeps the string";
  }
}

TEST(DataSources, TestOpensTheSourceReportsAndClosesIt) {
  Source s;
  // Had this string been used, the test could not have reached the SQLite file, so the success
  // message proves that the settings replaced it.
  s.connection.SetConnectionString("DSN=stale");
  TestConnection(s.settings, s.connection, s.messages);
  EXPECT_EQ(s.messages.Texts(), Names{"Connected to the data source"}) << "the settings are applied first";
  EXPECT_FALSE(s.connection.IsOpen());

  Source failing;
  failing.settings.ConnectionString = failing.missing;
  TestConnection(failing.settings, failing.connection, failing.messages);
  // Stops the test here when there is no message, since the next line indexes the first one.
  ASSERT_EQ(failing.messages.Texts().size(), 1u);
  EXPECT_NE(failing.messages.Texts()[0].find("unable to open"), std::string::npos) << failing.messages.Texts()[0];
  EXPECT_FALSE(failing.connection.IsOpen());
}

TEST(DataSources, TableListsFromTheSource) {
  const Names tables{"goods", "alpha", "cheap"};  // the source's order, views too

  // The fill of Define empties the box and opens the connection.
  Source s;
  // FillTableList receives no settings, so the connection must already carry its string.
  ApplyConnectionSettings(s.settings, s.connection);
  ChoiceBox box{{"old"}, "typed"};
  FillTableList(s.connection, box);
  EXPECT_EQ(box.list, tables);
  EXPECT_EQ(box.text, "");
  EXPECT_TRUE(s.connection.IsOpen()) << "left open";

  // Its errors are the caller's to show.
  Source failing;
  failing.settings.ConnectionString = failing.missing;
  ApplyConnectionSettings(failing.settings, failing.connection);
  // The failure arrives as an exception, unlike in ComparePageShown and FillFieldList, which
  // report through the messages object they are given.
  EXPECT_NE(test::ErrorText([&] { FillTableList(failing.connection, box); }).find("unable to open"),
            std::string::npos);

  // Showing page "比對" replaces the list and keeps the text; a source that
  // does not open gives one message and leaves the list as it was.
  Source shown;
  ChoiceBox page{{"old"}, "goods"};
  // No ApplyConnectionSettings call comes first: this connection has no string yet, and the call
  // takes it from the settings.
  ComparePageShown(shown.settings, shown.connection, page, shown.messages);
  EXPECT_EQ(page.list, tables);
  EXPECT_EQ(page.text, "goods");
  EXPECT_TRUE(shown.messages.Texts().empty());
  EXPECT_TRUE(shown.connection.IsOpen()) << "left open";

  // The connection is still open on the good file from the call above. The failure expected below
  // therefore also shows that changed settings are taken up despite an open connection.
  shown.settings.ConnectionString = shown.missing;
  // A marker unlike the real tables, so that an untouched list can be told from one filled again.
  page.list = {"kept"};
  ComparePageShown(shown.settings, shown.connection, page, shown.messages);
  EXPECT_EQ(page.list, Names{"kept"});
  EXPECT_EQ(page.text, "goods");
  ASSERT_EQ(shown.messages.Texts().size(), 1u);
  EXPECT_NE(shown.messages.Texts()[0].find("unable to open"), std::string::npos);
}

TEST(DataSources, FieldListsKeepTheBoxText) {
  Source s;
  ApplyConnectionSettings(s.settings, s.connection);
  ChoiceBox box{{"old"}, "typed"};
  FillFieldList(s.connection, "goods", box, s.messages);
  // The extra parentheses keep the commas inside the braces from being read as separate macro
  // arguments.
  EXPECT_EQ(box.list, (Names{"code", "name", "price"}));
  EXPECT_EQ(box.text, "typed");
  EXPECT_TRUE(s.connection.IsOpen()) << "left open";

  // A table name typed halfway names no table: an empty list.
  FillFieldList(s.connection, "goo", box, s.messages);
  EXPECT_EQ(box.list, Names{});
  EXPECT_TRUE(s.messages.Texts().empty());

  // A source that does not open: one message per box, each list emptied.
  Source failing;
  failing.settings.ConnectionString = failing.missing;
  ApplyConnectionSettings(failing.settings, failing.connection);
  ChoiceBox boxes[4] = {{{"a"}, "code"}, {{"b"}, "name"}, {{"c"}, ""}, {{"d"}, "price"}};
  // The connection stays unopened after a failure, so each call tries again and adds its own
  // message: four boxes, four messages.
  for (ChoiceBox& each : boxes) FillFieldList(failing.connection, "goods", each, failing.messages);
  EXPECT_EQ(failing.messages.Texts().size(), 4u);
  for (const ChoiceBox& each : boxes) EXPECT_TRUE(each.list.empty());
  EXPECT_EQ(boxes[1].text, "name");
}

TEST(DataSources, BuiltConnectionStrings) {
  EXPECT_EQ(AccessConnectionString("C:\\My Data\\db.mdb"),
            "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\My Data\\db.mdb;"
            "Persist Security Info=False");
  // The leading space of the path must survive into the string, so the path is not trimmed. The
  // extended properties are quoted because they contain semicolons, which would otherwise end the
  // value early.
  EXPECT_EQ(ExcelConnectionString(" /tmp/a b.xls"),
            "Provider=Microsoft.Jet.OLEDB.4.0;Data Source= /tmp/a b.xls;"
            "Extended Properties=\"Excel 8.0;HDR=YES;IMEX=0\";Persist Security Info=False");
}

TEST(DataSources, ApplyConnectionSettingsByKind) {
  Settings settings;
  settings.ConnectionString = "DSN=stock";
  settings.DatabaseFile = "/data/x.mdb";
  struct Case {
    int kind;
    std::string expected;
  };
  for (const Case& c : {Case{0, "DSN=stock"}, Case{1, "DSN=stock"},
                        Case{2, AccessConnectionString("/data/x.mdb")},
                        Case{3, ExcelConnectionString("/data/x.mdb")}, Case{7, "unchanged"}}) {
    data::Connection connection;
    // Gives kind 7 something to keep; for the other kinds it must be overwritten.
    connection.SetConnectionString("unchanged");
    settings.Kind = c.kind;
    ApplyConnectionSettings(settings, connection);
    EXPECT_EQ(connection.ConnectionString(), c.expected) << c.kind;
    EXPECT_FALSE(connection.IsOpen());
  }
  // The panel goes with the kinds that use ConnectionString, 0 and 1; kinds 2 and 3 use
  // DatabaseFile instead.
  EXPECT_TRUE(UsesConnectionStringPanel(0));
  EXPECT_TRUE(UsesConnectionStringPanel(1));
  EXPECT_FALSE(UsesConnectionStringPanel(2));
  EXPECT_FALSE(UsesConnectionStringPanel(3));
}

TEST(ComparedTable, TheSourcesTableOfThatName) {
  const std::vector<std::string> tables = {"Items", "items_old", codepage::Utf8ToNarrow("商品$"), "stock"};
  // Pairs of wanted name and table found. Case is ignored (ITEMS finds Items) and a trailing $ may
  // be left out, as in the names Jet gives Excel sheets. A mere beginning such as "item" finds
  // nothing, and neither does an empty name; both give an empty string.
  const std::pair<const char*, const char*> cases[] = {
      {"stock", "stock"}, {"ITEMS", "Items"}, {"商品", "商品$"}, {"商品$", "商品$"},
      {"item", ""},       {"", ""},
  };
  for (const auto& [name, table] : cases) {
    EXPECT_EQ(TableOfSource(tables, codepage::Utf8ToNarrow(name)), codepage::Utf8ToNarrow(table)) << name;
  }
  // Ignoring case, "items" would match first by position, yet the exact spelling further down the
  // list wins.
  EXPECT_EQ(TableOfSource({"items", "Items"}, "Items"), "Items");  // the same name first
}

}  // namespace
}  // namespace zqx
