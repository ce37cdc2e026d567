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

const std::string kSecret = "Pa55;w\xA6\x57rd";  // quoted below; holds a Big5 character
const std::string kConnection =
    "Provider=SQLOLEDB.1;Password=\"" + kSecret + "\";User ID=sa;Data Source=srv";

#ifndef _WIN32
// The key file of the POSIX build; the Windows build has tests of its own.

// Points the key folder at a temporary folder for the test.
class SecretStore : public ::testing::Test {
 protected:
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
    ADD_FAILURE() << "the value opened";
    return "";
  }

  TempDir keys_;
};

TEST_F(SecretStore, ProtectsAndOpensAgain) {
  const std::string stored = ProtectConnectionString(kConnection);
  EXPECT_TRUE(stored.starts_with("!protected:box1:"));
  EXPECT_EQ(stored.find("Pa55"), std::string::npos);
  EXPECT_EQ(stored.find("Provider"), std::string::npos);
  EXPECT_EQ(stored.find_first_of(" \t\r\n\"';"), std::string::npos);  // survives the settings file
  EXPECT_EQ(UnprotectConnectionString(stored), kConnection);
  // A fresh nonce each time: equal strings give different stored values.
  EXPECT_NE(ProtectConnectionString(kConnection), stored);
}

TEST_F(SecretStore, KeyFileIsPrivate) {
  ProtectConnectionString(kConnection);
  const std::filesystem::path folder = keys_.Path() / "zqxbridge";
  struct stat info {};
  ASSERT_EQ(stat((folder / "secret.key").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 32);
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Nothing else is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(SecretStore, StringsWithoutPasswordStayPlain) {
  for (const std::string plain : {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\a.mdb",
                                  "DSN=stock;UID=sa;PWD=", "Password=\"\"", ""}) {
    EXPECT_EQ(ProtectConnectionString(plain), plain);
    EXPECT_EQ(UnprotectConnectionString(plain), plain);
  }
  EXPECT_FALSE(std::filesystem::exists(keys_.Path() / "zqxbridge"));
}

TEST_F(SecretStore, PlainStringFromAnOlderFileIsUsedAsItIs) {
  const std::string legacy = "Provider=SQLOLEDB.1;Password=plain;User ID=sa";
  EXPECT_EQ(UnprotectConnectionString(legacy), legacy);
}

TEST_F(SecretStore, ValuesThatDoNotOpenGiveAnErrorWithoutTheSecret) {
  const std::string stored = ProtectConnectionString(kConnection);

  TempDir otherKeys;
  UseKeysIn(otherKeys);
  const std::string missingKey = OpenError(stored);
  EXPECT_NE(missingKey.find("secret.key"), std::string::npos) << missingKey;
  ProtectConnectionString("PWD=another");  // makes this folder's own key

  std::string damaged = stored;
  damaged[damaged.size() - 6] = damaged[damaged.size() - 6] == 'A' ? 'B' : 'A';
  const std::vector<std::string> errors = {
      missingKey,
      OpenError(stored),                     // another user's key
      OpenError("!protected:box1:not*base64"),
      OpenError("!protected:box1:AAAA"),     // too short
      OpenError("!protected:dpapi1:AAAA"),   // sealed by another system
      OpenError("!protected:"),
  };
  UseKeysIn(keys_);
  for (const std::string& error : errors) {
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find("Pa55"), std::string::npos) << error;
    EXPECT_EQ(error.find("Provider"), std::string::npos) << error;
  }
  EXPECT_NE(errors[4].find("another system"), std::string::npos) << errors[4];
  const std::string damagedError = OpenError(damaged);
  EXPECT_EQ(damagedError.find("Pa55"), std::string::npos) << damagedError;
  EXPECT_EQ(UnprotectConnectionString(stored), kConnection);  // the right key still opens it
}

TEST_F(SecretStore, DamagedKeyFileIsReported) {
  ProtectConnectionString(kConnection);
  test::WriteFileBytes((keys_.Path() / "zqxbridge" / "secret.key").string(), "short");
  EXPECT_THROW(ProtectConnectionString(kConnection), Error);
}

#endif

TEST(RedactPasswords, HidesEveryPasswordValue) {
  struct Case {
    const char* connection;
    bool holdsPassword;
    const char* redacted;
  };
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
      {"", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HoldsPassword(c.connection), c.holdsPassword) << c.connection;
    EXPECT_EQ(RedactPasswords(c.connection), c.redacted) << c.connection;
  }
}

}  // namespace
}  // namespace zqx
