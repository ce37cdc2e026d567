// The port that a port box text names, however typed, and the connection
// strings built for the file data sources.

#include <gtest/gtest.h>

#include "app/DeviceLink.h"
#include "link/PortNames.h"
#include "lookup/DataSources.h"
#include "platform/CodePage.h"
#include "platform/Error.h"

namespace zqx {
namespace {

// The one rule for port box texts and [COM] COM=: the same port however
// typed; nothing else is taken for one. Texts are UTF-8 here, narrow to the
// rule.
TEST(PortNumberOfText, APortHoweverTypedAndNothingElse) {
  struct Case {
    const char* what;
    const char* text;
    // Zero stands for a text that names no port, which is why "COM0" gives the same result as
    // "COM". Accepted numbers run from 1 to 999, and a leading zero does not count: "Com03" is 3.
    int number;
  };
  const Case cases[] = {
      {"the port name", "COM3", 3},
      {"the number alone", "3", 3},
      {"lower and mixed case", "com3", 3},
      {"mixed case, leading zero", "Com03", 3},
      {"blanks around and inside", " COM 3\t", 3},
      {"full-width letters and digits", "ＣＯＭ３", 3},
      {"full-width mixed with half-width", "COM３", 3},
      {"full-width digits, ideographic space", "　１２　", 12},
      {"three digits", "COM255", 255},
      {"the highest", "999", 999},
      {"nothing", "", 0},
      {"blanks", "   ", 0},
      {"the word alone", "COM", 0},
      {"trailing letters", "COM1x", 0},
      {"another word", "XYZ5", 0},
      {"a sign", "COM-5", 0},
      {"zero", "COM0", 0},
      {"four digits", "COM1234", 0},
      {"Chinese digits", "COM一", 0},
      {"a word before the number", "連接埠12", 0},
      {"a device path", "/dev/ttyUSB0", 0},
      {"a network address", "tcp://reader:4001", 0},
      {"a network address with a COM-like host", "rfc2217://com3:4001", 0},
      {"the Windows device name", "\\\\.\\COM3", 0},
  };
  for (const Case& c : cases) {
    // The rule works on narrow text, so the full-width letters, digits and blanks reach it in the
    // narrow code page and not as UTF-8.
    EXPECT_EQ(PortNumberOfText(codepage::Utf8ToNarrow(c.text)), c.number) << c.what << ": " << c.text;
  }
  EXPECT_EQ(PortNameOfNumber(3), "COM3");
}

// The path goes in just as given: the blank before "/tmp" and those inside the names stay, and no
// quotes are put around it.
TEST(DataSources, BuiltConnectionStrings) {
  EXPECT_EQ(AccessConnectionString("C:\\My Data\\db.mdb"),
            "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\My Data\\db.mdb;"
            "Persist Security Info=False");
  EXPECT_EQ(ExcelConnectionString(" /tmp/a b.xls"),
            "Provider=Microsoft.Jet.OLEDB.4.0;Data Source= /tmp/a b.xls;"
            "Extended Properties=\"Excel 8.0;HDR=YES;IMEX=0\";Persist Security Info=False");
}

TEST(DataSources, ApplyConnectionSettingsByKind) {
  // Both sources are filled in, so a kind that picks the wrong one gives a visibly different
  // string.
  Settings settings;
  settings.ConnectionString = "DSN=stock";
  settings.DatabaseFile = "/data/x.mdb";
  struct Case {
    int kind;
    std::string expected;
  };
  // Kinds 0 and 1 use the connection string as entered, while 2 and 3 build one from the database
  // file. A kind outside these, here 7, must leave the connection as it was.
  for (const Case& c : {Case{0, "DSN=stock"}, Case{1, "DSN=stock"},
                        Case{2, AccessConnectionString("/data/x.mdb")},
                        Case{3, ExcelConnectionString("/data/x.mdb")}, Case{7, "unchanged"}}) {
    data::Connection connection;
    // A known starting value, so that a kind which sets nothing can be told from one that sets an
    // empty string.
    connection.SetConnectionString("unchanged");
    settings.Kind = c.kind;
    ApplyConnectionSettings(settings, connection);
    EXPECT_EQ(connection.ConnectionString(), c.expected) << c.kind;
    // Applying the settings only prepares the connection; opening it is left to the caller.
    EXPECT_FALSE(connection.IsOpen());
  }
  // Matches the kinds above: the panel belongs to those that take the string as entered, not to
  // those that build it from a file.
  EXPECT_TRUE(UsesConnectionStringPanel(0));
  EXPECT_TRUE(UsesConnectionStringPanel(1));
  EXPECT_FALSE(UsesConnectionStringPanel(2));
  EXPECT_FALSE(UsesConnectionStringPanel(3));
}

}  // namespace
}  // namespace zqx
