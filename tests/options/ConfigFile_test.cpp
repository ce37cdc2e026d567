// The settings file: which option lives under which key, the start-up loads,
// the save at quit in its order, and the immediate writes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <tuple>

#include "platform/Error.h"
#include "platform/SecretStore.h"
#include "options/ConfigFile.h"
#include "platform/ProfileIni.h"
#include "support/TempDir.h"

namespace zqx {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// Checks the settings file by its bytes as well as by its values: what loading makes of missing,
// empty or odd content, what a save writes and in which order, and what remains after a failed
// write. Each test has its own IniFile in a temporary directory. SaveSettings and the immediate
// writers change that file, LoadAll reads it back into a Settings, and SavedFields lets two
// Settings be compared at once. Raw reads through ReadFileBytes or ReadString show the stored
// form, which differs from the loaded one for a protected connection string.
const std::string kBig5Name = "\xA6\x57\xBA\xD9";  // 名稱

// Every field the settings file holds.
auto SavedFields(const Settings& s) {
  // The tuple holds references, so the Settings must outlive the comparison. A field that is saved
  // but not listed here would go unnoticed by the round-trip tests; the offline options are not
  // listed.
  return std::tie(s.PortName, s.AutoConnect, s.Kind, s.ConnectionString, s.DatabaseFile, s.WriteEnabled,
                  s.TextFilePrefix, s.DateColumn, s.CompareEnabled, s.CompareTable,
                  s.CompareField, s.returns[0].enabled, s.returns[0].label, s.returns[0].column,
                  s.returns[1].enabled, s.returns[1].label, s.returns[1].column, s.returns[2].enabled,
                  s.returns[2].label, s.returns[2].column, s.AutoCloseEnabled, s.AutoCloseSeconds,
                  s.LineSpacing);
}

// Everything the start-up reads, in its order.
Settings LoadAll(const IniFile& ini) {
  // Starts from the defaults, and each loader fills in its own part. An Error from the first
  // loader ends the whole sequence, which is why the tests with an unreadable connection string
  // call LoadConnectAndPrefix directly.
  Settings settings;
  LoadConnectAndPrefix(ini, settings);
  LoadFileAndKind(ini, settings);
  LoadGuardedGroup(ini, settings);
  LoadPortName(ini, settings);
  return settings;
}

// The values set here differ from the defaults and lie within the accepted ranges, so a lost key
// shows up and loading does not alter them: 7 seconds is between 1 and 10. ConnectionString and
// TextFilePrefix stay empty; tests that need them set them.
Settings NonDefaultSettings() {
  Settings s;
  s.PortName = "COM12";
  s.AutoConnect = true;
  s.Kind = 3;
  s.DatabaseFile = "C:\\data\\" + kBig5Name + ".xls";
  s.WriteEnabled = true;
  s.DateColumn = true;
  s.CompareEnabled = true;
  s.CompareTable = "Sheet1$";
  s.CompareField = "Code";
  s.returns[0].enabled = true;
  s.returns[0].label = kBig5Name;
  s.returns[0].column = "Name";
  s.returns[1].enabled = true;
  s.returns[1].label = "Qty:";
  s.returns[1].column = "Qty";
  s.returns[2].enabled = true;
  s.returns[2].label = "Where";
  s.returns[2].column = "Place";
  s.AutoCloseEnabled = false;
  s.AutoCloseSeconds = 7;
  s.LineSpacing = 1;
  return s;
}

// Keeps the key of protected strings in a folder of the test's own.
class ConfigFile : public ::testing::Test {
 protected:
#ifndef _WIN32
  // The members are built before SetUp runs, so the folder is already there. The 1 replaces a
  // value the environment may already have.
  void SetUp() override { setenv("XDG_CONFIG_HOME", keys_.Path().c_str(), 1); }
  void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }
#endif

  TempDir keys_;
  TempDir dir_;
  // Must come after dir_, which its initializer uses. No file exists at first; the first write
  // creates it.
  IniFile ini_{dir_.File("ConFig.INI")};
};

// The separator is added only when the directory does not end in one.
TEST_F(ConfigFile, PathInTheProgramDirectory) {
  EXPECT_EQ(ConfigFilePath("/opt/zqx/"), "/opt/zqx/ConFig.INI");
  EXPECT_EQ(ConfigFilePath("/opt/zqx"), "/opt/zqx/ConFig.INI");
}

// A missing file, an empty one and one of bare sections all load the
// defaults a first start shows, and loading writes nothing.
TEST_F(ConfigFile, MissingOrEmptyFileGivesEveryDefault) {
  const std::pair<const char*, std::optional<std::string>> files[] = {
      {"missing", std::nullopt},
      {"empty", ""},
      {"sections only", "[COM]\r\n[database]\r\n[Message]\r\n"},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    std::filesystem::remove(ini_.FileName());
    // No value means no file at all, while an empty string creates a file of zero bytes.
    if (bytes) WriteFileBytes(ini_.FileName(), *bytes);
    Settings loaded = LoadAll(ini_);
    // LoadAll does not read the offline options, so the three Offline checks below need this call.
    LoadOfflineCopy(ini_, loaded);
    EXPECT_EQ(SavedFields(loaded), SavedFields(Settings{}));
    // The defaults are spelled out because the comparison with Settings{} alone would still pass
    // if a default changed in both places.
    EXPECT_EQ(loaded.PortName, "COM1");
    EXPECT_FALSE(loaded.AutoConnect);
    EXPECT_EQ(loaded.Kind, 2) << "an Access file";
    EXPECT_EQ(loaded.ConnectionString, "");
    EXPECT_EQ(loaded.DatabaseFile, "");
    EXPECT_FALSE(loaded.WriteEnabled);
    EXPECT_EQ(loaded.TextFilePrefix, "");
    EXPECT_FALSE(loaded.DateColumn);
    EXPECT_FALSE(loaded.CompareEnabled);
    EXPECT_EQ(loaded.CompareTable, "");
    EXPECT_EQ(loaded.CompareField, "");
    for (const ReturnOption& field : loaded.returns) {
      EXPECT_FALSE(field.enabled);
      EXPECT_EQ(field.label, "");
      EXPECT_EQ(field.column, "");
    }
    EXPECT_TRUE(loaded.AutoCloseEnabled);
    EXPECT_EQ(loaded.AutoCloseSeconds, 2);
    EXPECT_EQ(loaded.LineSpacing, 0) << "1行";
    EXPECT_EQ(AutoCloseByte(loaded), 2);
    EXPECT_FALSE(loaded.OfflineEnabled);
    EXPECT_EQ(loaded.OfflineMinutes, 15);
    EXPECT_EQ(loaded.OfflineMaxAgeHours, 24);
    EXPECT_EQ(loaded.TestText, "");
    // Loading must neither create a missing file nor, as the next check shows, rewrite an existing
    // one.
    EXPECT_EQ(std::filesystem::exists(ini_.FileName()), bytes.has_value());
    if (bytes) {
      EXPECT_EQ(ReadFileBytes(ini_.FileName()), *bytes);
    }
  }
}

// Quitting after a first start writes every default the window showed;
// the empty connection string is not written.
TEST_F(ConfigFile, AFirstStartsQuitWritesEveryDefault) {
  SaveSettings(ini_, LoadAll(ini_));
  // Compares bytes, because the order of the keys, the CRLF line ends and the bare "key=" of an
  // empty value are all part of the result.
  EXPECT_EQ(ReadFileBytes(ini_.FileName()),
            "[COM]\r\nCOM=COM1\r\nautoConnect=0\r\n"
            "[database]\r\n"
            "dbfileName=\r\ndbType=2\r\ncomp=0\r\ncompret1=0\r\ncompret2=0\r\ncompret3=0\r\n"
            "input=0\r\nDateField=0\r\ncmptable=\r\ncmpfield=\r\n"
            "cmpretfield1=\r\ncmpretfield2=\r\ncmpretfield3=\r\n"
            "LineSpace=0\r\nfiledName1=\r\nfiledName2=\r\nfiledName3=\r\nWriteFILE=\r\n"
            "[Message]\r\nAUTO=1\r\nAUTOClose=2\r\n");
}

TEST_F(ConfigFile, SavedSettingsLoadAgain) {
  Settings saved = NonDefaultSettings();
  // Fills the two texts that NonDefaultSettings leaves empty, so the round trip covers them too.
  saved.ConnectionString = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\a.xls";
  saved.TextFilePrefix = "LOT" + kBig5Name;
  SaveSettings(ini_, saved);
  EXPECT_EQ(SavedFields(LoadAll(ini_)), SavedFields(saved));
}

TEST_F(ConfigFile, SaveWritesEveryKeyInItsOrder) {
  SaveSettings(ini_, NonDefaultSettings());
  // There is no "connect" line because the connection string is empty. AUTOClose keeps its 7
  // although AUTO is 0, so the chosen seconds survive switching auto-close off.
  EXPECT_EQ(ReadFileBytes(ini_.FileName()),
            "[COM]\r\nCOM=COM12\r\nautoConnect=1\r\n"
            "[database]\r\n"
            "dbfileName=C:\\data\\" + kBig5Name + ".xls\r\n"
            "dbType=3\r\ncomp=1\r\ncompret1=1\r\ncompret2=1\r\ncompret3=1\r\n"
            "input=1\r\nDateField=1\r\ncmptable=Sheet1$\r\ncmpfield=Code\r\n"
            "cmpretfield1=Name\r\ncmpretfield2=Qty\r\ncmpretfield3=Place\r\n"
            "LineSpace=1\r\nfiledName1=" + kBig5Name + "\r\nfiledName2=Qty:\r\n"
            "filedName3=Where\r\nWriteFILE=\r\n"
            "[Message]\r\nAUTO=0\r\nAUTOClose=7\r\n");
}

// The prefix is saved; "connect" only when the file does not hold that
// string already, protected when it holds a password.
TEST_F(ConfigFile, SaveWritesThePrefixAndAChangedConnectionString) {
  Settings settings;
  settings.TextFilePrefix = "LOT";
  settings.ConnectionString = "DSN=stock;PWD=s3cret";
  SaveSettings(ini_, settings);
  const std::string saved = ReadFileBytes(ini_.FileName());
  EXPECT_EQ(saved.find("s3cret"), std::string::npos);
  // "connect" is written right after filedName3 and before WriteFILE, so in a new file it stands
  // between them.
  EXPECT_NE(saved.find("filedName3=\r\nconnect=!protected:"), std::string::npos);
  EXPECT_NE(saved.find("\r\nWriteFILE=LOT\r\n[Message]"), std::string::npos);
  EXPECT_EQ(SavedFields(LoadAll(ini_)), SavedFields(settings));

  SaveSettings(ini_, settings);  // unchanged: the stored form stays as it was
  EXPECT_EQ(ReadFileBytes(ini_.FileName()), saved);

  // This string has no password, so it is stored as plain text.
  settings.ConnectionString = "DSN=other";
  SaveSettings(ini_, settings);
  EXPECT_EQ(ini_.ReadString("database", "connect", ""), "DSN=other");
}

// A stored string this user cannot open is not replaced by the empty field
// it left; one typed anew replaces it.
TEST_F(ConfigFile, SaveKeepsAnUnreadableConnectionStringUntilOneIsTyped) {
  WriteFileBytes(ini_.FileName(), "[database]\r\nconnect=!protected:box1:AAAA\r\n");
  Settings settings;
  EXPECT_THROW(LoadConnectAndPrefix(ini_, settings), Error);
  // The failed load left ConnectionString empty, and an empty string is never written over
  // "connect"; that rule keeps the stored text.
  SaveSettings(ini_, settings);
  EXPECT_EQ(ini_.ReadString("database", "connect", ""), "!protected:box1:AAAA");
  settings.ConnectionString = "DSN=stock";
  SaveSettings(ini_, settings);
  EXPECT_EQ(ini_.ReadString("database", "connect", ""), "DSN=stock");
}

// A connection string longer than the file reads back is refused before
// anything is written, at quit and at once.
TEST_F(ConfigFile, AConnectionStringTooLongToReadBackIsNotSaved) {
  // The 4 is the length of "DSN=", so the value is exactly kProfileValueMaxBytes long: the longest
  // that must still be saved and read back whole.
  const std::string longest = "DSN=" + std::string(kProfileValueMaxBytes - 4, 'x');
  SaveConnectionString(ini_, longest);
  EXPECT_EQ(LoadAll(ini_).ConnectionString, longest);

  const std::string before = ReadFileBytes(ini_.FileName());
  // These settings differ from what the file holds, so a key written before the refusal would
  // change the bytes compared at the end.
  Settings settings = NonDefaultSettings();
  settings.ConnectionString = longest + ";Port=5432";
  // Caught by hand rather than with EXPECT_THROW, because the message is checked as well.
  try {
    SaveSettings(ini_, settings);
    ADD_FAILURE() << "the save was not refused";
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find("too long"), std::string::npos) << error.what();
  }
  EXPECT_THROW(SaveConnectionString(ini_, settings.ConnectionString), Error);
  EXPECT_EQ(ReadFileBytes(ini_.FileName()), before);
}

TEST_F(ConfigFile, StoredValuesAreBroughtIntoRange) {
  struct Case {
    const char* file;
    void (*check)(const Settings&);
  };
  // Seconds are held between 1 and 10, so 0 becomes 1 and 50 becomes 10, while an empty or
  // non-numeric value gives the default 2. A dbType outside the known kinds, such as 7 or -1,
  // falls back to 2, but 0 is kept. A LineSpace that matches no choice becomes -1, and an empty
  // one 0. Numbers may be hexadecimal: 0x3 reads as 3.
  const std::vector<Case> cases = {
      {"[COM]\nCOM=\n", [](const Settings& s) { EXPECT_EQ(s.PortName, ""); }},
      {"[COM]\nCOM= COM4 \n", [](const Settings& s) { EXPECT_EQ(s.PortName, "COM4"); }},
      {"[Message]\nAUTOClose=\n", [](const Settings& s) { EXPECT_EQ(s.AutoCloseSeconds, 2); }},
      {"[Message]\nAUTOClose=0\n", [](const Settings& s) { EXPECT_EQ(s.AutoCloseSeconds, 1); }},
      {"[Message]\nAUTOClose=50\n", [](const Settings& s) { EXPECT_EQ(s.AutoCloseSeconds, 10); }},
      {"[Message]\nAUTOClose=abc\n", [](const Settings& s) { EXPECT_EQ(s.AutoCloseSeconds, 2); }},
      {"[Message]\nAUTO=0\n",
       [](const Settings& s) {
         EXPECT_FALSE(s.AutoCloseEnabled);
         EXPECT_EQ(s.AutoCloseSeconds, 2);
       }},
      {"[database]\ncomp=1\n",  // no section "Message": auto-close on, 2 seconds
       [](const Settings& s) {
         EXPECT_TRUE(s.AutoCloseEnabled);
         EXPECT_EQ(s.AutoCloseSeconds, 2);
       }},
      {"[database]\nLineSpace=5\n", [](const Settings& s) { EXPECT_EQ(s.LineSpacing, -1); }},
      {"[database]\nLineSpace=\n", [](const Settings& s) { EXPECT_EQ(s.LineSpacing, 0); }},
      {"[database]\ndbType=0x3\n", [](const Settings& s) { EXPECT_EQ(s.Kind, 3); }},
      {"[database]\ndbType=7\n", [](const Settings& s) { EXPECT_EQ(s.Kind, 2); }},
      {"[database]\ndbType=-1\n", [](const Settings& s) { EXPECT_EQ(s.Kind, 2); }},
      {"[database]\ndbType=0\n", [](const Settings& s) { EXPECT_EQ(s.Kind, 0); }},
      {"[database]\ncomp=2\ninput=yes\nDateField=0x1\n",
       [](const Settings& s) {
         // A flag is on for a number other than 0, so 2 and 0x1 turn it on; "yes" is not a number
         // and leaves it off.
         EXPECT_TRUE(s.CompareEnabled);
         EXPECT_FALSE(s.WriteEnabled);
         EXPECT_TRUE(s.DateColumn);
       }},
      {"[DATABASE]\nCMPTABLE=\"Stock List\"\nfiledname1=A\n",
       [](const Settings& s) {
         // Section and key names match in any letter case, and the quotes around a value are
         // dropped.
         EXPECT_EQ(s.CompareTable, "Stock List");
         EXPECT_EQ(s.returns[0].label, "A");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Replaces the whole file, so no key of the case before is left to affect this one.
    WriteFileBytes(ini_.FileName(), c.file);
    c.check(LoadAll(ini_));
  }
}

TEST_F(ConfigFile, UnselectedLineSpacingIsSavedAsMinusOne) {
  WriteFileBytes(ini_.FileName(), "[database]\r\nLineSpace=5\r\n");
  Settings settings = LoadAll(ini_);
  SaveSettings(ini_, settings);
  EXPECT_EQ(ini_.ReadString("database", "LineSpace", ""), "-1");
  // The -1 loads as itself, so loading and saving again does not change it further.
  EXPECT_EQ(LoadAll(ini_).LineSpacing, -1);
}

TEST_F(ConfigFile, ImmediateWrites) {
  SavePortName(ini_, "COM9");
  // Only the one key is written; the other options do not appear in the file.
  EXPECT_EQ(ReadFileBytes(ini_.FileName()), "[COM]\r\nCOM=COM9\r\n");
  SaveConnectionString(ini_, "DSN=stock");
  SavePortName(ini_, "");
  EXPECT_EQ(ReadFileBytes(ini_.FileName()),
            "[COM]\r\nCOM=\r\n[database]\r\nconnect=DSN=stock\r\n");
  // An empty port name is stored as "COM=" and stays empty, whereas a missing key would load as
  // COM1.
  EXPECT_EQ(LoadAll(ini_).PortName, "");
  SaveAutoConnect(ini_, true);
  EXPECT_TRUE(LoadAll(ini_).AutoConnect);
  EXPECT_EQ(ini_.ReadString("COM", "autoConnect", ""), "1");
}

TEST_F(ConfigFile, PasswordIsStoredProtected) {
  const std::string connection =
      "Provider=SQLOLEDB.1;Password=Sup3rSecret;User ID=sa;Data Source=srv";
  SaveConnectionString(ini_, connection);
  // ReadString gives the text as stored, still protected; only the loader turns it back into the
  // connection string.
  const std::string stored = ini_.ReadString("database", "connect", "");
  EXPECT_TRUE(IsProtectedValue(stored));
  EXPECT_EQ(ReadFileBytes(ini_.FileName()).find("Sup3rSecret"), std::string::npos);
  EXPECT_EQ(LoadAll(ini_).ConnectionString, connection);
}

TEST_F(ConfigFile, UnreadableProtectedStringStillLoadsThePrefix) {
  WriteFileBytes(ini_.FileName(),
                 "[database]\nconnect=!protected:box1:AAAA\nWriteFILE=LOT\n");
  Settings settings;
  // A value set beforehand shows that the failed load clears the field instead of leaving it
  // untouched.
  settings.ConnectionString = "before";
  EXPECT_THROW(LoadConnectAndPrefix(ini_, settings), Error);
  // The prefix must be there although the call threw, so the error may not cut off the reading of
  // WriteFILE.
  EXPECT_EQ(settings.TextFilePrefix, "LOT");
  EXPECT_EQ(settings.ConnectionString, "");
}

TEST_F(ConfigFile, ReadOnlyFileStopsTheSaveAtTheFirstKey) {
  const std::string before = "[COM]\r\nCOM=COM1\r\n";
  WriteFileBytes(ini_.FileName(), before);
  // Replaces the whole mode with the read bits, so not even the owner may write.
  std::filesystem::permissions(ini_.FileName(), std::filesystem::perms::owner_read |
                                                   std::filesystem::perms::group_read |
                                                   std::filesystem::perms::others_read);
  try {
    SaveSettings(ini_, NonDefaultSettings());
    ADD_FAILURE() << "the save was not refused";
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()), "Unable to write to " + ini_.FileName());
  }
  // COM is the first key saved and would have become COM12; the old COM1 shows that nothing was
  // written.
  EXPECT_EQ(ReadFileBytes(ini_.FileName()), before);
}

TEST_F(ConfigFile, FailingWriteStopsTheSaveAtThatKey) {
  // A table name with a line break cannot be written: the keys before
  // "cmptable" are in the file, the keys after it are not.
  Settings settings = NonDefaultSettings();
  settings.CompareTable = "two\nlines";
  EXPECT_THROW(SaveSettings(ini_, settings), Error);
  // DateField comes right before "cmptable" in the save order, so it is the last key to reach the
  // file.
  EXPECT_EQ(ini_.ReadString("database", "DateField", ""), "1");
  for (const char* key : {"cmptable", "cmpfield", "LineSpace", "filedName3"}) {
    // The fallback "absent" tells a key that was never written from one written with an empty
    // value.
    EXPECT_EQ(ini_.ReadString("database", key, "absent"), "absent") << key;
  }
  // The section "Message" is saved last, so a failure in "database" keeps it from being reached.
  EXPECT_EQ(ini_.ReadString("Message", "AUTOClose", "absent"), "absent");
}

}  // namespace
}  // namespace zqx
