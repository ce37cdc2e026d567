// The port number taken from the port box text, and the connection strings
// built for the file data sources.

#include <gtest/gtest.h>

#include "app/DeviceLink.h"
#include "lookup/DataSources.h"
#include "platform/CodePage.h"
#include "platform/Error.h"

namespace zqx {
namespace {

TEST(PortNumberFromName, TakesCharactersFourToSix) {
  struct Case {
    const char* text;
    int number;
  };
  // Counted in characters, not narrow bytes: a double-byte character is one.
  for (Case c : {Case{"COM7", 7}, Case{"COM12", 12}, Case{"COM123", 123}, Case{"COM1234", 123},
                 Case{"com5", 5}, Case{"XYZ5", 5}, Case{"COM 12", 12}, Case{"COM+5", 5},
                 Case{"COM-5", -5}, Case{"ＣＯＭ5", 5}, Case{"連接埠12", 12}}) {
    EXPECT_EQ(PortNumberFromName(codepage::Utf8ToNarrow(c.text)), c.number) << c.text;
  }
}

TEST(PortNumberFromName, ConversionErrorNamesTheCharacters) {
  struct Case {
    const char* text;
    const char* message;
  };
  for (Case c : {Case{"COM1x", "'1x' is not a valid integer value"},
                 Case{"", "'' is not a valid integer value"},
                 Case{"COM", "'' is not a valid integer value"},
                 Case{"COM 1 ", "' 1 ' is not a valid integer value"},
                 Case{"COM-", "'-' is not a valid integer value"},
                 Case{"COM一二三四", "'一二三' is not a valid integer value"},
                 Case{"COM１2", "'１2' is not a valid integer value"}}) {
    try {
      PortNumberFromName(codepage::Utf8ToNarrow(c.text));
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const Error& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(DataSources, BuiltConnectionStrings) {
  EXPECT_EQ(AccessConnectionString("C:\\My Data\\db.mdb"),
            "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\My Data\\db.mdb;"
            "Persist Security Info=False");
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
    connection.SetConnectionString("unchanged");
    settings.Kind = c.kind;
    ApplyConnectionSettings(settings, connection);
    EXPECT_EQ(connection.ConnectionString(), c.expected) << c.kind;
    EXPECT_FALSE(connection.IsOpen());
  }
  EXPECT_TRUE(UsesConnectionStringPanel(0));
  EXPECT_TRUE(UsesConnectionStringPanel(1));
  EXPECT_FALSE(UsesConnectionStringPanel(2));
  EXPECT_FALSE(UsesConnectionStringPanel(3));
}

}  // namespace
}  // namespace zqx
