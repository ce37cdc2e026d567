// Connection strings: parsing, the choice of data source, the translation of
// provider strings to ODBC, data link files, and passwords kept out of errors.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lookup/data/ConnectionString.h"
#include "lookup/data/DataBackend.h"
#include "platform/CodePage.h"
#include "platform/Error.h"
#include "support/ErrorText.h"
#include "support/TempDir.h"

namespace zqx::data {
namespace {

using test::TempDir;
using test::WriteFileBytes;

using test::ErrorText;

// The expected pairs are a vector rather than a map because the order of the properties and the
// spelling of their keys are compared too.
struct ParseCase {
  std::string text;
  std::vector<std::pair<std::string, std::string>> expected;
};

// Blanks around keys and values go, and empty parts between semicolons are skipped, so "  Key =
// some value ;; ;" gives one property, while "x=" is kept with an empty value. Within quotes or
// braces a semicolon belongs to the value, and a doubled closing mark stands for one: 'it''s'
// reads as it's, and {a;b}}c} as a;b}c.
TEST(ConnectionString, ParsesKeysValuesAndQuotes) {
  const std::vector<ParseCase> cases = {
      {"a=1;b=2", {{"a", "1"}, {"b", "2"}}},
      {"  Key = some value ;; ;", {{"Key", "some value"}}},
      {"Data Source=C:\\My Files\\db.mdb;Persist Security Info=False",
       {{"Data Source", "C:\\My Files\\db.mdb"}, {"Persist Security Info", "False"}}},
      {"Extended Properties=\"Excel 8.0;HDR=YES;IMEX=0\";Persist Security Info=False",
       {{"Extended Properties", "Excel 8.0;HDR=YES;IMEX=0"}, {"Persist Security Info", "False"}}},
      {"PWD='it''s';User ID=\"say \"\"hi\"\"\"", {{"PWD", "it's"}, {"User ID", "say \"hi\""}}},
      {"Driver={PostgreSQL Unicode};PWD={a;b}}c} ;x=", {{"Driver", "PostgreSQL Unicode"}, {"PWD", "a;b}c"}, {"x", ""}}},
      {"", {}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    ConnectionProperties parsed = ParseConnectionString(c.text);
    // A wrong count has to end the test here, because the loop below indexes both lists by the
    // size of the parsed one.
    ASSERT_EQ(parsed.size(), c.expected.size());
    for (std::size_t i = 0; i < parsed.size(); ++i) {
      EXPECT_EQ(parsed[i].key, c.expected[i].first);
      EXPECT_EQ(parsed[i].value, c.expected[i].second);
    }
  }
}

// The five texts are a key without an equals sign, an unclosed quote, an unclosed brace, text
// after a closing quote and a value without a key. In each, the marker sits where a message that
// quoted the faulty part would show it.
TEST(ConnectionString, MalformedStringsFailWithoutRepeatingValues) {
  for (const std::string text : {"Provider=SQLite;Secr3tValue", "PWD=\"Secr3tValue", "PWD={Secr3tValue",
                                 "PWD=\"Secr3tValue\" tail", "=Secr3tValue"}) {
    SCOPED_TRACE(text);
    std::string message = ErrorText([&] { ParseConnectionString(text); });
    EXPECT_NE(message.find("not well formed"), std::string::npos) << message;
    // The search is for the first six letters of the marker, so a message that cut the value short
    // would be caught as well.
    EXPECT_EQ(message.find("Secr3t"), std::string::npos) << message;
  }
}

// Both spellings of Data Source match the name asked for, so the lookup has to choose between a
// and b. A name that is absent gives a null pointer, not an empty value.
TEST(ConnectionString, FindsPropertiesWithoutRegardToCase) {
  ConnectionProperties properties = ParseConnectionString("data SOURCE=a;Provider=x;DATA source=b");
  ASSERT_NE(FindProperty(properties, "Data Source"), nullptr);
  EXPECT_EQ(*FindProperty(properties, "Data Source"), "b");  // the last one counts
  EXPECT_EQ(FindProperty(properties, "Password"), nullptr);
}

struct ResolveCase {
  std::string text;
  SourceKind kind;
  // Compared with the target's ODBC string when the kind is Odbc, and with its file path for the
  // other kinds.
  std::string pathOrOdbc;
};

// Strings with DSN, Driver or FILEDSN and no provider pass to ODBC unchanged, and a lone Data
// Source becomes a DSN. For MSDASQL the keys are renamed in their given order, so User ID,
// Password, Data Source and Initial Catalog come out as UID, PWD, DSN and DATABASE, and Persist
// Security Info is dropped. When MSDASQL has Extended Properties, their content becomes the whole
// ODBC string and the outer Data Source has no effect.
TEST(ConnectionString, ChoosesTheDataSource) {
  const std::vector<ResolveCase> cases = {
      {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\data\\my db.mdb;Persist Security Info=False",
       SourceKind::Access, "C:\\data\\my db.mdb"},
      {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/srv/book.xls;Extended Properties=\"Excel 8.0;HDR=YES;"
       "IMEX=0\";Persist Security Info=False",
       SourceKind::Excel, "/srv/book.xls"},
      {"provider=microsoft.ace.oledb.12.0;data source=/srv/a.mdb", SourceKind::Access, "/srv/a.mdb"},
      {"Provider=SQLite;Data Source=/srv/資料.db", SourceKind::Sqlite, "/srv/資料.db"},
      {"DSN=Stock;UID=u", SourceKind::Odbc, "DSN=Stock;UID=u"},
      {"Driver={PostgreSQL Unicode};Server=db;Port=5432", SourceKind::Odbc,
       "Driver={PostgreSQL Unicode};Server=db;Port=5432"},
      {"FILEDSN=/etc/stock.dsn", SourceKind::Odbc, "FILEDSN=/etc/stock.dsn"},
      {"Data Source=Stock", SourceKind::Odbc, "DSN=Stock"},
      {"Provider=MSDASQL.1;Persist Security Info=True;User ID=u;Password=p;Data Source=Stock;"
       "Initial Catalog=inv",
       SourceKind::Odbc, "UID=u;PWD=p;DSN=Stock;DATABASE=inv"},
      {"Provider=MSDASQL;Extended Properties=\"Driver={SQLite3};Database=/srv/a b.db\";Data Source=Ignored",
       SourceKind::Odbc, "Driver={SQLite3};Database=/srv/a b.db"},
  };
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE(c.text);
    DataSourceTarget target = ResolveConnectionString(c.text);
    EXPECT_EQ(target.kind, c.kind);
    EXPECT_EQ(c.kind == SourceKind::Odbc ? target.odbc : target.path, c.pathOrOdbc);
  }
}

TEST(ConnectionString, TranslatesSqlServerProvidersToFreeTds) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Provider=SQLOLEDB.1;Password=pw;Persist Security Info=True;User ID=sa;Initial Catalog=Stock;"
       "Data Source=srv",
       "Driver={FreeTDS};Server=srv;Database=Stock;UID=sa;PWD=pw;ClientCharset=UTF-8"},
      {"Provider=SQLNCLI11;Server=srv\\SQLEXPRESS;Database=db;Trusted_Connection=yes",
       "Driver={FreeTDS};Server=srv\\SQLEXPRESS;Database=db;Trusted_Connection=Yes;ClientCharset=UTF-8"},
      {"Provider=MSOLEDBSQL19;Data Source=tcp:10.0.0.5,1444;Integrated Security=SSPI;Initial Catalog=庫存",
       "Driver={FreeTDS};Server=10.0.0.5;Port=1444;Database=庫存;Trusted_Connection=Yes;ClientCharset=UTF-8"},
      {"Provider=SQLOLEDB;Data Source=(local);User ID=u;Password=\"a;b\";Application Name=Bridge",
       "Driver={FreeTDS};Server=localhost;UID=u;PWD={a;b};APP=Bridge;ClientCharset=UTF-8"},
      {"Provider=SQLNCLI;Data Source=.\\SQLEXPRESS;Integrated Security=False;User ID=u;Password=",
       "Driver={FreeTDS};Server=localhost\\SQLEXPRESS;UID=u;PWD=;ClientCharset=UTF-8"},
      // An encrypted link stays encrypted.
      {"Provider=MSOLEDBSQL;Data Source=srv;Encrypt=yes;TrustServerCertificate=no",
       "Driver={FreeTDS};Server=srv;Encryption=require;ClientCharset=UTF-8"},
      {"Provider=SQLNCLI11;Data Source=srv;Use Encryption for Data=True",
       "Driver={FreeTDS};Server=srv;Encryption=require;ClientCharset=UTF-8"},
      {"Provider=MSOLEDBSQL19;Data Source=srv;Encrypt=Strict", "Driver={FreeTDS};Server=srv;Encryption=strict;ClientCharset=UTF-8"},
      {"Provider=MSOLEDBSQL;Data Source=srv;Encrypt=Optional", "Driver={FreeTDS};Server=srv;ClientCharset=UTF-8"},
  };
  for (const auto& [text, odbc] : cases) {
    SCOPED_TRACE(text);
    DataSourceTarget target = ResolveConnectionString(text);
    EXPECT_EQ(target.kind, SourceKind::Odbc);
    EXPECT_EQ(target.odbc, odbc);
  }
  // An Encrypt value that is not understood stops the translation, since dropping it would quietly
  // open an unencrypted link.
  EXPECT_EQ(ErrorText([] { ResolveConnectionString("Provider=SQLOLEDB;Data Source=s;Encrypt=maybe"); }),
            "Encrypt must be yes, no or strict");
}

// This goes past the translated text to the driver manager, so the machine needs a driver
// registered under the name FreeTDS.
TEST(ConnectionString, TheTranslatedSqlServerStringReachesTheRegisteredDriver) {
  // Nothing listens on port 1 of this machine: the driver is found and loaded,
  // then fails to connect; its message holds no password.
  std::string message = ErrorText([] {
    // The ",1" after the address is the port. The two-second limit keeps the test short where the
    // connection attempt hangs instead of being refused.
    OpenDataBackend("Provider=SQLOLEDB.1;Data Source=127.0.0.1,1;User ID=sa;Password=Secr3t!Pw;"
                    "Initial Catalog=x;Connect Timeout=2");
  });
  // The driver manager gives this message when no driver is registered under the name, and the
  // next one when the registered library cannot be loaded. Either would mean that the failure came
  // before the connection attempt.
  EXPECT_EQ(message.find("Data source name not found"), std::string::npos) << message;
  EXPECT_EQ(message.find("Can't open lib"), std::string::npos) << message;
  EXPECT_EQ(message.find("Secr3t"), std::string::npos) << message;
}

// The text passes through the narrow code page on its way to UTF-16, so it may hold just the
// characters that this code page has. The result contains zero bytes, one for each ASCII
// character, and has to be written by its length, not as a C string.
std::string Utf16LeWithBom(const std::string& utf8) {
  std::u16string units = codepage::NarrowToUtf16(codepage::Utf8ToNarrow(utf8));
  std::string bytes = "\xFF\xFE";
  for (char16_t unit : units) {
    // Low byte first, to agree with the byte order mark above: 庫 is U+5EAB and is written as AB
    // 5E.
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// The same body is stored once as UTF-16 and once as UTF-8, each with its byte order mark, and
// both must give the same UTF-8 string without the section line, the comment and the line end.
// Resolving a File Name then goes on to the data source named inside the file, here SQLite.
TEST(ConnectionString, ReadsDataLinkFiles) {
  TempDir dir;
  const std::string body =
      "[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n"
      "Provider=SQLite;Data Source=/srv/庫存.db\r\n";
  const std::string utf16 = dir.File("utf16.udl");
  // Connection strings carry UTF-8 paths.
  const std::filesystem::path utf8Path = dir.Path() / u8"資料 連結.udl";
  const std::u8string utf8Name = utf8Path.u8string();
  // In C++20 a u8string holds char8_t and does not convert to std::string, so its bytes are copied
  // one by one.
  const std::string utf8(utf8Name.begin(), utf8Name.end());
  WriteFileBytes(utf16, Utf16LeWithBom(body));
  // The stream is opened with the path object, because on Windows a std::string name would be read
  // in the narrow code page, not as UTF-8. The temporary stream closes at the end of the
  // statement, so the file is complete before it is read below.
  std::ofstream(utf8Path, std::ios::binary) << "\xEF\xBB\xBF" + body;
  for (const std::string& file : {utf16, utf8}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(ReadDataLinkFile(file), "Provider=SQLite;Data Source=/srv/庫存.db");
    DataSourceTarget target = ResolveConnectionString("FILE NAME=" + file);
    EXPECT_EQ(target.kind, SourceKind::Sqlite);
    EXPECT_EQ(target.path, "/srv/庫存.db");
  }

  // A file with a section line and a comment but no string must be reported, not resolved as an
  // empty connection string.
  const std::string empty = dir.File("empty.udl");
  WriteFileBytes(empty, Utf16LeWithBom("[oledb]\r\n; only a comment\r\n"));
  EXPECT_NE(ErrorText([&] { ResolveConnectionString("File Name=" + empty); }).find("holds no connection string"),
            std::string::npos);
  const std::string missing = dir.File("missing.udl");
  EXPECT_NE(ErrorText([&] { ResolveConnectionString("File Name=" + missing); }).find(missing),
            std::string::npos);
}

// Connect Timeout and Connection Timeout set the first limit, General Timeout and Command Timeout
// the second. A query limit of 0 does not mean unlimited: it leaves the thirty seconds in place.
// Blanks around the number are ignored.
TEST(ConnectionString, TimeLimitsAreThirtySecondsUnlessTheStringSetsThem) {
  struct Case {
    const char* text;
    int connect;
    int query;
  };
  for (const Case& c : {Case{"DSN=pg", 30, 30}, Case{"DSN=pg;Connect Timeout=5;General Timeout=0", 5, 30},
                        Case{"Provider=SQLOLEDB;Data Source=s;Connection Timeout=7;Command Timeout=9", 7, 9},
                        Case{"Provider=SQLite;Data Source=a.db;General Timeout= 12 ", 30, 12}}) {
    SCOPED_TRACE(c.text);
    const TimeLimits limits = ResolveConnectionString(c.text).limits;
    EXPECT_EQ(limits.connect, std::chrono::seconds(c.connect));
    EXPECT_EQ(limits.query, std::chrono::seconds(c.query));
  }
  // Never handed to the driver: the ODBC string is the same without them.
  EXPECT_EQ(ResolveConnectionString("DSN=pg;Connect Timeout=5;General Timeout=6").odbc, "DSN=pg");
  // An empty value is an error and does not count as unset. The last case is one second above the
  // highest limit, 86400.
  for (const char* bad : {"DSN=pg;Connect Timeout=-1", "DSN=pg;General Timeout=1.5", "DSN=pg;General Timeout=",
                          "DSN=pg;Connect Timeout=86401"}) {
    EXPECT_NE(ErrorText([&] { ResolveConnectionString(bad); }).find("whole number of seconds"), std::string::npos)
        << bad;
  }
}

// The comparisons are exact, so the first one also shows that the password is not repeated.
TEST(ConnectionString, UnknownProvidersAreNamed) {
  EXPECT_EQ(ErrorText([] { OpenDataBackend("Provider=Foo.Bar;Data Source=x;Password=Secr3t"); }),
            "Provider 'Foo.Bar' is not supported");
  EXPECT_EQ(ErrorText([] { OpenDataBackend(""); }), "No connection string is set");
  EXPECT_EQ(ErrorText([] { OpenDataBackend("Provider=SQLite"); }), "The connection string names no Data Source");
}

TEST(ConnectionString, PasswordsStayOutOfErrors) {
  // The driver manager's own message, for a data source name that does not exist.
  std::string message = ErrorText([] { OpenDataBackend("DSN=NoSuchSource;UID=u;PWD=Secr3t!Pw"); });
  // Finding this text shows that the string got as far as the driver manager, so the next check is
  // made on a message from outside the program.
  EXPECT_NE(message.find("Data source name not found"), std::string::npos) << message;
  EXPECT_EQ(message.find("Secr3t"), std::string::npos) << message;

  // The connection string's own text and key=value forms are scrubbed; the
  // password's value elsewhere in a message is left alone, since replacing
  // it there would show what it is.
  struct Case {
    const char* message;
    const char* connection;
    const char* scrubbed;
  };
  // A key=value form is scrubbed even if the connection string has no password, as in the fourth
  // case, where the value ends at the semicolon and x=1 stays. In the fifth, the doubled quote
  // does not end the value, so 'it''s' goes as a whole and "refused" remains. In the sixth, the
  // quote that closes Extended Properties is not part of the password and stays. The bare word
  // password, with no equals sign, is left alone.
  const Case cases[] = {
      {"role \"stock\" does not exist", "DSN=pg;UID=stock;PWD=stock", "role \"stock\" does not exist"},
      {"could not connect to 127.0.0.1", "Server=127.0.0.1;PWD=127.0", "could not connect to 127.0.0.1"},
      {"bad string: DSN=a;PWD={Secr3t!Pw}", "DSN=a;PWD={Secr3t!Pw}", "bad string: DSN=a;PWD=***"},
      {"cannot use DSN=a;PWD=other;x=1", "DSN=a", "cannot use DSN=a;PWD=***;x=1"},
      {"login with pwd = 'it''s' refused", "", "login with pwd = *** refused"},
      {"bad: Provider=MSDASQL;Extended Properties=\"DSN=pg;UID=sa;PWD=abcd1\"",
       "Provider=MSDASQL;Extended Properties=\"DSN=pg;UID=sa;PWD=abcd1\"",
       "bad: Provider=MSDASQL;Extended Properties=\"DSN=pg;UID=sa;PWD=***\""},
      {"no password here", "Password=x", "no password here"},
  };
  for (const Case& c : cases) EXPECT_EQ(ScrubSecrets(c.message, c.connection), c.scrubbed) << c.message;
}

}  // namespace
}  // namespace zqx::data
