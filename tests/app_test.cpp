// The program's shared pieces: the application title and the rules of the
// connection-string editor.

#include <gtest/gtest.h>

#include "app/ConnectionStringEdit.h"
#include "app/Program.h"
#include "platform/SecretStore.h"

namespace zqx {
namespace {

// The folder is dropped at either kind of slash and the name is cut at its first full stop, so
// "zqx.web.exe" gives "zqx" and not "zqx.web". The first character stays as it is and the rest is
// lowered: "ZQXWEB" becomes "Zqxweb", while "掃描器ABC" begins with a character that has no case and
// ends in "abc".
TEST(ApplicationTitle, FileNameCutAtItsFirstFullStopAndLowered) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Program Files\\ZQX\\ZQXWEB.exe", "Zqxweb"},
      {"/opt/zqx/ZQXWEB", "Zqxweb"},
      {"zqx.web.exe", "zqx"},
      {"/opt/掃描器ABC.exe", "掃描器abc"},  // letters lowered, other characters kept
      {"", ""},
  };
  for (const auto& [path, title] : cases) EXPECT_EQ(ApplicationTitle(path), title) << path;
}

TEST(ConnectionStringEditor, NeverShowsAStoredPassword) {
  const std::string current = "Provider=MSDASQL;DSN=pg;UID=sa;PWD=s3cret";
  const std::string start = EditorStartText(current);
  EXPECT_EQ(start.find("s3cret"), std::string::npos);
  // Confirmed unchanged: the stored string, password included.
  EXPECT_EQ(ConfirmedConnectionString(current, start, ""), current);
  // A string typed anew replaces it.
  EXPECT_EQ(ConfirmedConnectionString(current, "Provider=SQLite;Data Source=/x.db", ""),
            "Provider=SQLite;Data Source=/x.db");
}

// The password's key follows the string: PWD for the ODBC forms, Password for SQLOLEDB, and the
// spelling already there when the string has one. The "pwd=old" case keeps the old pair and gains
// "pwd=new" after it. A value with a semicolon is put in braces, or "p;w" would end at the "p".
TEST(ConnectionStringEditor, ATypedPasswordJoinsTheString) {
  const struct {
    const char* edited;
    const char* password;
    const char* confirmed;
  } cases[] = {
      {"Provider=MSDASQL;DSN=pg;UID=sa", "pw", "Provider=MSDASQL;DSN=pg;UID=sa;PWD=pw"},
      {"DSN=pg;", "p;w", "DSN=pg;PWD={p;w}"},
      {"Provider=SQLOLEDB.1;Data Source=srv;User ID=sa", "pw",
       "Provider=SQLOLEDB.1;Data Source=srv;User ID=sa;Password=pw"},
      {"Provider=SQLOLEDB;Data Source=srv;pwd=old", "new", "Provider=SQLOLEDB;Data Source=srv;pwd=old;pwd=new"},
  };
  for (const auto& c : cases) {
    const std::string confirmed = ConfirmedConnectionString("", c.edited, c.password);
    EXPECT_EQ(confirmed, c.confirmed) << c.edited;
    // The same check has to recognise each key the cases produce: PWD, Password and pwd.
    EXPECT_TRUE(HoldsPassword(confirmed)) << confirmed;
  }
}

TEST(ConnectionStringEditor, ChoicesMakeStrings) {
  EXPECT_EQ(OdbcDataSourceString("pg"), "Provider=MSDASQL;DSN=pg");
  EXPECT_EQ(OdbcDriverString("PostgreSQL Unicode"), "Provider=MSDASQL;Driver={PostgreSQL Unicode};");
  EXPECT_EQ(DataLinkFileString("/data/pg.udl"), "FILE NAME=/data/pg.udl");
}

}  // namespace
}  // namespace zqx
