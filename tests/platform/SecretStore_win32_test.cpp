// Connection strings with a password, protected for the current user with the
// Data Protection API.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/SecretStore.h"

namespace zqx::secret {
namespace {

// Checks the Windows side of protecting connection strings: a string with a password is sealed
// under the dpapi1 prefix and opens again unchanged, while one without stays plain. No fixture or
// key folder is set up, because the system keeps the keys for the current user. Values that fail
// to open go through a helper that returns the error text, which must not reveal the secret.
const std::string kSecret = "Pa55;w\xA6\x57rd";  // holds a Big5 character
const std::string kConnection =
    "Provider=SQLOLEDB.1;Password=\"" + kSecret + "\";User ID=sa;Data Source=srv";

std::string OpenError(const std::string& stored) {
  try {
    UnprotectConnectionString(stored);
  } catch (const Error& error) {
    return error.what();
  }
  // The empty text returned after this also fails the callers' check that each error says
  // something.
  ADD_FAILURE() << "the value opened: " << stored;
  return "";
}

TEST(DataProtection, ProtectsAndOpensAgain) {
  const std::string stored = ProtectConnectionString(kConnection);
  EXPECT_TRUE(stored.starts_with("!protected:dpapi1:")) << stored;
  EXPECT_EQ(stored.find("Pa55"), std::string::npos);
  EXPECT_EQ(stored.find("Provider"), std::string::npos);
  EXPECT_EQ(stored.find_first_of(" \t\r\n\"';"), std::string::npos);  // survives the settings file
  EXPECT_EQ(UnprotectConnectionString(stored), kConnection);
  EXPECT_NE(ProtectConnectionString(kConnection), stored);  // salted anew each time
}

TEST(DataProtection, StringsWithoutPasswordStayPlain) {
  // PWD= with nothing after it counts as having no password.
  for (const std::string plain : {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\a.mdb",
                                  "DSN=stock;UID=sa;PWD=", ""}) {
    EXPECT_EQ(ProtectConnectionString(plain), plain);
    EXPECT_EQ(UnprotectConnectionString(plain), plain);
  }
}

TEST(DataProtection, ValuesThatDoNotOpenGiveAnErrorWithoutTheSecret) {
  const std::string stored = ProtectConnectionString(kConnection);
  std::string damaged = stored;
  // Six from the end is clear of base64 padding, and the A/B swap below keeps the text decodable,
  // so the failure has to come from unsealing it.
  const std::size_t at = damaged.size() - 6;
  damaged[at] = damaged[at] == 'A' ? 'B' : 'A';
  const std::vector<std::string> errors = {
      OpenError(damaged),
      OpenError("!protected:dpapi1:not*base64"),
      OpenError("!protected:dpapi1:AAAA"),
      OpenError("!protected:box1:AAAA"),  // sealed with the key file of another system
  };
  for (const std::string& error : errors) {
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find("Pa55"), std::string::npos) << error;
    EXPECT_EQ(error.find("Provider"), std::string::npos) << error;
  }
  // Index 3 is the box1 entry, which this build must recognise by its prefix.
  EXPECT_NE(errors[3].find("another system"), std::string::npos) << errors[3];
  EXPECT_EQ(UnprotectConnectionString(stored), kConnection);
}

}  // namespace
}  // namespace zqx::secret
