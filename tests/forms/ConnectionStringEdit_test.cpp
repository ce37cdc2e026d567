// The connection-string editor's rules: passwords never shown, typed ones
// joining the string, what it cannot confirm, strings made of choices.

#include <gtest/gtest.h>

#include "forms/ConnectionStringEdit.h"
#include "platform/CodePage.h"
#include "platform/Error.h"
#include "platform/ProfileIni.h"
#include "platform/SecretStore.h"

namespace zqx {
namespace {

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
      {"Provider=SQLOLEDB;Data Source=srv;pwd=old", "new", "Provider=SQLOLEDB;Data Source=srv;pwd=new"},
      {"DSN=pg;PWD=;UID=sa", "pw", "DSN=pg;PWD=pw;UID=sa"},
      {"DSN=pg;PWD=a;UID=sa;pwd=b", "pw", "DSN=pg;PWD=pw;UID=sa;"},
      {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=a.mdb;Jet OLEDB:Database Password=x", "y",
       "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=a.mdb;Jet OLEDB:Database Password=y"},
  };
  for (const auto& c : cases) {
    const std::string confirmed = ConfirmedConnectionString("", c.edited, c.password);
    EXPECT_EQ(confirmed, c.confirmed) << c.edited;
    EXPECT_TRUE(HoldsPassword(confirmed)) << confirmed;
  }
}

// Define confirmed again and again with a typed password keeps one password property.
TEST(ConnectionStringEditor, EachTypedPasswordReplacesTheLast) {
  std::string string = "Provider=MSDASQL;DSN=pg;UID=sa";
  for (const char* password : {"one", "two", "three", "four"}) {
    string = ConfirmedConnectionString(string, EditorStartText(string), password);
  }
  EXPECT_EQ(string, "Provider=MSDASQL;DSN=pg;UID=sa;PWD=four");
}

// The field is edited while the stored password shows as "***".
TEST(ConnectionStringEditor, APasswordLeftAsStarsKeepsTheStoredOne) {
  const struct {
    const char* current;
    const char* edited;
    const char* password;
    const char* confirmed;
  } cases[] = {
      {"DSN=pg;UID=sa;PWD=s3cret", "DSN=pg2;UID=sa;PWD=***", "", "DSN=pg2;UID=sa;PWD=s3cret"},
      {"DSN=pg;PWD=s3cret", "Server=db;pwd=***;DSN=pg", "", "Server=db;pwd=s3cret;DSN=pg"},
      {"DSN=pg;PWD={a;b}}c}", "DSN=pg2;PWD=***", "", "DSN=pg2;PWD={a;b}}c}"},
      {"Provider=MSDASQL;Extended Properties=\"DSN=pg;PWD=s3cret\"",
       "Provider=MSDASQL;Extended Properties=\"DSN=pg2;PWD=***\"", "",
       "Provider=MSDASQL;Extended Properties=\"DSN=pg2;PWD=s3cret\""},
      // A typed password still wins.
      {"DSN=pg;UID=sa;PWD=s3cret", "DSN=pg2;UID=sa;PWD=***", "n3w", "DSN=pg2;UID=sa;PWD=n3w"},
      // A password property the user removed stays removed.
      {"DSN=pg;UID=sa;PWD=s3cret", "DSN=pg;UID=sa", "", "DSN=pg;UID=sa"},
      // "***" typed where no password is stored, then a password typed for it.
      {"DSN=pg", "DSN=pg;PWD=***", "n3w", "DSN=pg;PWD=n3w"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConfirmedConnectionString(c.current, c.edited, c.password), c.confirmed) << c.edited;
  }
}

TEST(ConnectionStringEditor, RefusesWhatItCannotConfirm) {
  const struct {
    const char* current;
    const char* edited;
  } stars[] = {
      {"DSN=pg", "DSN=pg;PWD=***"},                  // no password stored
      {"DSN=pg;PWD=s3cret", "DSN=pg;Password=***"},  // stored under another key
      // The stored value cannot stand inside these quotes.
      {"Extended Properties={DSN=pg;PWD=\"x\"}", "Extended Properties=\"DSN=pg;PWD=***\""},
  };
  for (const auto& c : stars) {
    try {
      ConfirmedConnectionString(c.current, c.edited, "");
      ADD_FAILURE() << c.edited << " was confirmed";
    } catch (const Error& error) {
      EXPECT_NE(std::string(error.what()).find("type the password"), std::string::npos) << error.what();
    }
  }

  // What the settings file cannot read back whole.
  const std::string longest = "DSN=" + std::string(kProfileValueMaxBytes - 4, 'x');
  EXPECT_EQ(ConfirmedConnectionString("", longest, ""), longest);
  EXPECT_THROW(ConfirmedConnectionString("", longest + "y", ""), Error);
  EXPECT_THROW(ConfirmedConnectionString(longest + "y", EditorStartText(longest + "y"), ""), Error);
}

TEST(ConnectionStringEditor, ChoicesMakeStrings) {
  EXPECT_EQ(OdbcDataSourceString("pg"), "Provider=MSDASQL;DSN=pg");
  EXPECT_EQ(OdbcDriverString("PostgreSQL Unicode"), "Provider=MSDASQL;Driver={PostgreSQL Unicode};");
  EXPECT_EQ(DataLinkFileString("/data/pg.udl"), "FILE NAME=/data/pg.udl");
}

}  // namespace
}  // namespace zqx
