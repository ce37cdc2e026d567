// Connection strings with a password: stored protected for the user, opened
// again, plain strings read as they are, and passwords kept out of texts.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "platform/Error.h"
#include "platform/SecretStore.h"
#include "support/TempDir.h"

namespace zqx {
namespace {

using test::TempDir;

// Checks that a connection string with a password becomes an opaque stored value, comes back byte
// for byte, and shows up in neither stored values nor error texts. The fixture redirects the key
// folder through XDG_CONFIG_HOME, so the first protecting call in a test creates a key there and
// later calls depend on it. Tests therefore protect first, then change the key, its permissions or
// the stored text, and try to open again. The last test needs no key: it runs a table of strings
// through password detection and redaction.
const std::string kSecret = "Pa55;w\xA6\x57rd";  // quoted below; holds a Big5 character
// The semicolon in the secret would end the Password value early, so the value has to be quoted.
// The second byte of the Big5 character, 0x57, is also the ASCII letter W, so the round trip must
// work on bytes.
const std::string kConnection =
    "Provider=SQLOLEDB.1;Password=\"" + kSecret + "\";User ID=sa;Data Source=srv";

#ifndef _WIN32
// The key file of the POSIX build; the Windows build has tests of its own.

// Points the key folder at a temporary folder for the test.
class SecretStore : public ::testing::Test {
 protected:
  // The last argument makes setenv overwrite, so a test can call this again halfway through to
  // switch to another user's keys.
  void UseKeysIn(const TempDir& dir) { setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1); }
  void SetUp() override { UseKeysIn(keys_); }
  void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

  // The error text of opening a stored value.
  std::string OpenError(const std::string& stored) {
    try {
      UnprotectConnectionString(stored);
    } catch (const Error& error) {
      return error.what();
    }
    // Reached only when nothing was thrown. The failure is non-fatal, so the caller goes on with
    // an empty text.
    ADD_FAILURE() << "the value opened";
    return "";
  }

  // A new fixture object is built for each test, so no key carries over from one test to the next.
  TempDir keys_;
};

TEST_F(SecretStore, ProtectsAndOpensAgain) {
  const std::string stored = ProtectConnectionString(kConnection);
  // The prefix names the scheme that sealed the value. The Windows tests expect dpapi1 in the
  // place of box1, which lets a value from the other system be recognised.
  EXPECT_TRUE(stored.starts_with("!protected:box1:"));
  EXPECT_EQ(stored.find("Pa55"), std::string::npos);
  EXPECT_EQ(stored.find("Provider"), std::string::npos);
  EXPECT_EQ(stored.find_first_of(" \t\r\n\"';"), std::string::npos);  // survives the settings file
  EXPECT_EQ(UnprotectConnectionString(stored), kConnection);
  // A fresh nonce each time: equal strings give different stored values.
  EXPECT_NE(ProtectConnectionString(kConnection), stored);
}

TEST_F(SecretStore, KeyFileIsPrivate) {
  // Called for its side effect: protecting a string with a password creates the folder and the
  // key.
  ProtectConnectionString(kConnection);
  const std::filesystem::path folder = keys_.Path() / "zqxbridge";
  struct stat info {};
  ASSERT_EQ(stat((folder / "secret.key").c_str(), &info), 0);
  // The mask drops the file type bits of st_mode and leaves the permissions to compare.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 32);
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Nothing else is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                          std::filesystem::directory_iterator()),
            1);
}

// An empty password counts as none, whether written as PWD= or as a pair of quotes.
TEST_F(SecretStore, StringsWithoutPasswordStayPlain) {
  for (const std::string plain : {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\a.mdb",
                                  "DSN=stock;UID=sa;PWD=", "Password=\"\"", ""}) {
    EXPECT_EQ(ProtectConnectionString(plain), plain);
    EXPECT_EQ(UnprotectConnectionString(plain), plain);
  }
  // Strings that stay plain must not cause a key to be created.
  EXPECT_FALSE(std::filesystem::exists(keys_.Path() / "zqxbridge"));
}

TEST_F(SecretStore, PlainStringFromAnOlderFileIsUsedAsItIs) {
  const std::string legacy = "Provider=SQLOLEDB.1;Password=plain;User ID=sa";
  // Opening goes by the prefix, not by the content: this string holds a password but lacks the
  // prefix, so it comes back unchanged.
  EXPECT_EQ(UnprotectConnectionString(legacy), legacy);
}

TEST_F(SecretStore, ValuesThatDoNotOpenGiveAnErrorWithoutTheSecret) {
  const std::string stored = ProtectConnectionString(kConnection);

  TempDir otherKeys;
  UseKeysIn(otherKeys);
  // Must run while the second folder is still empty. Once a key exists there, opening fails
  // because the key is the wrong one, which is a different case.
  const std::string missingKey = OpenError(stored);
  EXPECT_NE(missingKey.find("secret.key"), std::string::npos) << missingKey;
  ProtectConnectionString("PWD=another");  // makes this folder's own key

  std::string damaged = stored;
  // Swapping A and B always changes the character yet keeps it valid base64, and six from the end
  // lies clear of any padding. The value thus still decodes and has to fail later, when it is
  // opened.
  damaged[damaged.size() - 6] = damaged[damaged.size() - 6] == 'A' ? 'B' : 'A';
  const std::vector<std::string> errors = {
      missingKey,
      OpenError(stored),                     // another user's key
      OpenError("!protected:box1:not*base64"),
      OpenError("!protected:box1:AAAA"),     // too short
      OpenError("!protected:dpapi1:AAAA"),   // sealed by another system
      OpenError("!protected:"),
  };
  // Back to the right key before the damaged value is opened, so that the damage alone can make it
  // fail.
  UseKeysIn(keys_);
  for (const std::string& error : errors) {
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find("Pa55"), std::string::npos) << error;
    EXPECT_EQ(error.find("Provider"), std::string::npos) << error;
  }
  // Index 4 is the dpapi1 entry, counting missingKey as 0.
  EXPECT_NE(errors[4].find("another system"), std::string::npos) << errors[4];
  const std::string damagedError = OpenError(damaged);
  EXPECT_EQ(damagedError.find("Pa55"), std::string::npos) << damagedError;
  EXPECT_EQ(UnprotectConnectionString(stored), kConnection);  // the right key still opens it
}

TEST_F(SecretStore, NestedPasswordsAreNeverStoredInTheClear) {
  // The password sits one level down, in a connection string that is itself the quoted value of
  // Extended Properties.
  const std::string msdasql = "Provider=MSDASQL.1;Extended Properties=\"DSN=pg;UID=sa;PWD=stock9\"";
  const std::string stored = ProtectConnectionString(msdasql);
  EXPECT_TRUE(IsProtectedValue(stored));
  EXPECT_EQ(stored.find("stock9"), std::string::npos);
  EXPECT_EQ(UnprotectConnectionString(stored), msdasql);
}

TEST_F(SecretStore, StringsTooLongToReadBackAreRefused) {
  // The settings file gives back at most 2047 bytes of a value.
  const std::string fits = "PWD=x;Data Source=" + std::string(1400, 'a');
  const std::string stored = ProtectConnectionString(fits);
  EXPECT_LE(stored.size(), 2047u);
  EXPECT_EQ(UnprotectConnectionString(stored), fits);

  // 1618 bytes take 2160 base64 characters, over the limit before anything is added.
  const std::string tooLong = "PWD=x;Data Source=" + std::string(1600, 'a');
  // Stays empty if nothing is thrown, and then the search for "too long" fails the test.
  std::string message;
  try {
    ProtectConnectionString(tooLong);
  } catch (const Error& error) {
    message = error.what();
  }
  EXPECT_NE(message.find("too long"), std::string::npos) << message;
  EXPECT_EQ(message.find("aaaa"), std::string::npos) << message;
  // Without a password nothing is protected.
  EXPECT_EQ(ProtectConnectionString("Data Source=" + std::string(1600, 'a')).size(), 1612u);
}

TEST_F(SecretStore, AKeyOthersCanReachIsRefusedWithTheMend) {
  const std::string stored = ProtectConnectionString(kConnection);
  const std::filesystem::path folder = keys_.Path() / "zqxbridge";
  const std::filesystem::path key = folder / "secret.key";
  struct Case {
    // Points at one of the two paths above, so a row can loosen either the key file or its folder.
    const std::filesystem::path* path;
    mode_t mode;
    const char* mend;
  };
  // Each row opens one thing too far: the key readable by others or writable by the group, the
  // folder writable by the group or by others.
  for (const Case& c : {Case{&key, 0644, "chmod 600 "}, Case{&key, 0620, "chmod 600 "},
                        Case{&folder, 0770, "chmod 700 "}, Case{&folder, 0757, "chmod 700 "}}) {
    // The mode appears in decimal here, so 0644 reads as 420.
    SCOPED_TRACE(c.path->string() + " " + std::to_string(c.mode));
    ASSERT_EQ(chmod(c.path->c_str(), c.mode), 0);
    const std::string message = OpenError(stored);
    EXPECT_NE(message.find(c.mend + c.path->string()), std::string::npos) << message;
    EXPECT_THROW(ProtectConnectionString(kConnection), Error);
    // Both modes are restored after each row, so the next one starts with a single wrong
    // permission.
    chmod(key.c_str(), 0600);
    chmod(folder.c_str(), 0700);
  }
  // A folder others may read but not write is fine, as with ssh.
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  EXPECT_EQ(UnprotectConnectionString(stored), kConnection);
}

TEST_F(SecretStore, DamagedKeyFileIsReported) {
  ProtectConnectionString(kConnection);
  test::WriteFileBytes((keys_.Path() / "zqxbridge" / "secret.key").string(), "short");
  // The file now holds 5 bytes instead of 32. Protecting must fail rather than replace the key,
  // since values sealed with the old key could then no longer be opened.
  EXPECT_THROW(ProtectConnectionString(kConnection), Error);
}

#endif

TEST(RedactPasswords, HidesEveryPasswordValue) {
  struct Case {
    const char* connection;
    // False also for a password that is empty or blank; such strings come back from redaction
    // unchanged.
    bool holdsPassword;
    const char* redacted;
  };
  // A braced value ends at a single closing brace and a doubled one belongs to the value, so
  // {a;b}}c} is hidden whole; doubled quotes work alike. An unterminated quote hides everything to
  // the end. Key names match whole, so NoPassword is not a password. A nested string is redacted
  // inside its value when it has no quoting of its own; otherwise the entire Extended Properties
  // value is replaced.
  const std::vector<Case> cases = {
      {"Provider=SQLOLEDB.1;Password=s3cret;User ID=sa", true,
       "Provider=SQLOLEDB.1;Password=***;User ID=sa"},
      {"DRIVER={SQL Server};SERVER=x;UID=sa;PWD={a;b}}c};DATABASE=d", true,
       "DRIVER={SQL Server};SERVER=x;UID=sa;PWD=***;DATABASE=d"},
      {" password = 'it''s;x' ; User ID=sa", true, " password = *** ; User ID=sa"},
      {"Jet OLEDB:Database Password=abc;Data Source=c:\\a.mdb", true,
       "Jet OLEDB:Database Password=***;Data Source=c:\\a.mdb"},
      {"pwd==x;uid=a", true, "pwd=***;uid=a"},
      {"A=1;PASSWORD=one;B=2;Pwd=two", true, "A=1;PASSWORD=***;B=2;Pwd=***"},
      {"Data Source=x;Password=\"unterminated;User ID=sa", true, "Data Source=x;Password=***"},
      {"Password=;User ID=sa", false, "Password=;User ID=sa"},
      {"Password=  ;User ID=sa", false, "Password=  ;User ID=sa"},
      {"PWD={}", false, "PWD={}"},
      {"NoPassword=abc;Persist Security Info=False", false,
       "NoPassword=abc;Persist Security Info=False"},
      {"Data Source=\"a;Password=inside\"", false, "Data Source=\"a;Password=inside\""},
      // An ODBC string inside an OLE DB one (the usual MSDASQL shape).
      {"Provider=MSDASQL;Extended Properties=\"DSN=pg;UID=sa;PWD=stock\"", true,
       "Provider=MSDASQL;Extended Properties=\"DSN=pg;UID=sa;PWD=***\""},
      {"Provider=MSDASQL.1;Extended Properties=DSN=pg", false, "Provider=MSDASQL.1;Extended Properties=DSN=pg"},
      {"Extended Properties='UID=''x'';PWD=y'", true, "Extended Properties=***"},
      {"Extended Properties={Driver={x}};PWD=}}s};Y=1}", true, "Extended Properties=***;Y=1}"},
      {"Extended Properties={DSN=a;PWD=p};Y=1", true, "Extended Properties={DSN=a;PWD=***};Y=1"},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HoldsPassword(c.connection), c.holdsPassword) << c.connection;
    EXPECT_EQ(RedactPasswords(c.connection), c.redacted) << c.connection;
  }
}

}  // namespace
}  // namespace zqx
