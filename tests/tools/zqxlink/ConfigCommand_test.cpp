// zqxlink config (set, show, check) and what the bridge says at start: the
// settings file it read, the problems found in it, and why a port did not
// open. Real processes, a real pseudo-terminal and a real SQLite file.

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "support/ChildProcess.h"
#include "support/DeviceEnd.h"
#include "support/MissingPart.h"
#include "support/Pty.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

namespace zqx {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;

// Runs `zqxlink config --dir DIR ARGS...`; its exit code and standard output.
struct ConfigRun {
  int code;
  std::string out;
};
ConfigRun Config(const test::TempDir& dir, std::vector<std::string> args) {
  // Put in front, so args begins with the subcommand and a caller never names the folder itself.
  args.insert(args.begin(), {ZQXLINK_PATH, "config", "--dir", dir.Path().string()});
  ChildProcess child(args);
  std::string out;
  // Each line gets its newline back, which lets a test search for the end of a value too. The loop
  // ends when OutLine gives an empty string, and the exit code is taken after that.
  for (std::string line; !(line = child.OutLine(2s)).empty();) out += line + "\n";
  return {child.Wait(), out};
}

TEST(ZqxlinkConfig, SetThenTheBridgeAnswersWithThoseSettings) {
  test::TempDir dir;
  test::Pty device;
  const std::string database = dir.File("demo.db");
  test::SqliteExec(database,
                   "CREATE TABLE items (code TEXT, name TEXT); INSERT INTO items VALUES ('A1', '烏龍茶');");
  // Each pair is a run of its own, so the file grows over ten runs and each has to keep what the
  // earlier ones wrote. The part before the dot is the section and the rest is the key: Ports.COM7
  // ties the name COM7, chosen by COM.COM, to the test's terminal.
  const std::vector<std::vector<std::string>> sets = {
      {"COM.COM", "COM7"},          {"Ports.COM7", device.PortPath()},
      {"database.dbType", "1"},     {"database.connect", "Provider=SQLite;Data Source=" + database},
      {"database.comp", "1"},       {"database.cmptable", "items"},
      {"database.cmpfield", "code"}, {"database.compret1", "1"},
      {"database.filedName1", "品名:"}, {"database.cmpretfield1", "name"},
  };
  for (const auto& set : sets) {
    std::vector<std::string> args = {"set"};
    args.insert(args.end(), set.begin(), set.end());
    EXPECT_EQ(Config(dir, args).code, 0) << set[0];
  }
  // Exit 0 means that check found nothing to report; with a finding it exits with 1, as
  // CheckNamesEachTrap expects.
  const ConfigRun check = Config(dir, {"check"});
  EXPECT_EQ(check.code, 0) << check.out;
  // Stored in the narrow code page, as the program reads it.
  EXPECT_NE(test::ReadFileBytes(dir.File("ConFig.INI")).find(codepage::Utf8ToNarrow("filedName1=品名:")),
            std::string::npos);

  ChildProcess bridge({ZQXLINK_PATH, "--dir", dir.Path().string()});
  EXPECT_NE(bridge.ErrLineWith("settings from").find(dir.File("ConFig.INI")), std::string::npos);
  // The scan below must not be written before the bridge has linked to the port, so this line is
  // awaited first.
  ASSERT_NE(bridge.ErrLineWith("linked on COM7"), "");
  // A1 is looked up in the code column of items. The answer is the label from filedName1, then the
  // name column of the row found, then a CR: 品名: and 烏龍茶 give "品名:烏龍茶\r".
  device.Write("A1\r\n");
  const auto frames = test::WaitForFrames(device, 1);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].TextUtf8, "品名:烏龍茶\r");
  for (const std::string& line : bridge.SeenErr()) EXPECT_EQ(line.find("warning"), std::string::npos) << line;
}

TEST(ZqxlinkConfig, SetRefusesWhatBig5CannotHoldAndProtectsPasswords) {
  test::TempDir dir;
  // The emoji has no Big5 code, and nodot lacks the dot that parts section from key; both are
  // refused as wrong arguments.
  EXPECT_EQ(Config(dir, {"set", "database.filedName1", "😀"}).code, 2);
  EXPECT_EQ(Config(dir, {"set", "nodot", "1"}).code, 2);
  EXPECT_EQ(Config(dir, {"set", "database.connect", "Driver=SQLite3;Database=/x.db;PWD=s3cret"}).code, 0);
  // Searches the raw bytes of the file, so a password kept in plain text would be found wherever
  // it stood.
  EXPECT_EQ(test::ReadFileBytes(dir.File("ConFig.INI")).find("s3cret"), std::string::npos);
  const ConfigRun show = Config(dir, {"show"});
  EXPECT_EQ(show.code, 0);
  EXPECT_EQ(show.out.find("s3cret"), std::string::npos);
  EXPECT_NE(show.out.find("[database] connect = Driver=SQLite3;Database=/x.db;PWD=***"), std::string::npos)
      << show.out;
  // dbType was never set in this folder: show also lists keys the file lacks, with the value that
  // applies and a mark.
  EXPECT_NE(show.out.find("[database] dbType = 2  (default)"), std::string::npos);

  // The file ignores blanks around names and their letter case; so does the
  // choice to protect.
  for (const char* name : {"database.connect ", " DataBase\t. CONNECT"}) {
    // A new folder for each spelling, so that a value protected under the first cannot hide a
    // failure under the second.
    test::TempDir other;
    EXPECT_EQ(Config(other, {"set", name, "Driver=SQLite3;Database=/x.db;PWD=s3cret"}).code, 0) << name;
    const std::string stored = test::ReadFileBytes(other.File("ConFig.INI"));
    EXPECT_EQ(stored.find("s3cret"), std::string::npos) << name << ": " << stored;
    EXPECT_NE(Config(other, {"show"}).out.find("PWD=***  (stored protected)"), std::string::npos) << name;
  }
}

TEST(ZqxlinkConfig, TheCentralServersPasswordIsStoredProtectedAndShownAsStars) {
  test::TempDir dir;
  const std::string central = "Driver={PostgreSQL Unicode};Server=db;Uid=zqx;PWD=s3cret";
  EXPECT_EQ(Config(dir, {"set", "central.connect", central}).code, 0);
  EXPECT_EQ(Config(dir, {"set", "central.station", "till-3"}).code, 0);
  EXPECT_EQ(test::ReadFileBytes(dir.File("ConFig.INI")).find("s3cret"), std::string::npos);
  const ConfigRun show = Config(dir, {"show"});
  EXPECT_EQ(show.out.find("s3cret"), std::string::npos) << show.out;
  // The three lines cover the ways a value can be listed: stored protected with its password
  // starred, absent from the file and shown as the default, and stored plain.
  for (const char* line : {"[central] connect = Driver={PostgreSQL Unicode};Server=db;Uid=zqx;PWD=***  (stored protected)",
                           "[central] table = zqx_scans  (default)", "[central] station = till-3"}) {
    EXPECT_NE(show.out.find(line), std::string::npos) << line << " in\n" << show.out;
  }
  // Only the word central is looked for and the exit code is left open, because this folder has no
  // [database] settings and check may have something to say about that.
  EXPECT_EQ(Config(dir, {"check"}).out.find("central"), std::string::npos) << "every [central] key is known";
}

// A value longer than a read gives back whole is refused, not cut later.
TEST(ZqxlinkConfig, SetRefusesValuesTheProgramWouldCut) {
  test::TempDir dir;
  // 2047 bytes is the largest value accepted. 1023 Chinese characters make 2046 bytes in Big5 and
  // pass; one more makes 2048 and is refused. Counted in UTF-8, at three bytes each, the accepted
  // value would already have 3069, so this also pins which encoding is counted.
  const std::string longest(2047, 'a');
  std::string chinese;  // counted in Big5 bytes, two a character
  for (int i = 0; i < 1023; ++i) chinese += "品";
  EXPECT_EQ(Config(dir, {"set", "database.cmptable", longest}).code, 0);
  EXPECT_EQ(Config(dir, {"set", "database.filedName1", chinese}).code, 0);
  // Comes to 2062 bytes. A read that stopped at 2047 would end inside the run of d and lose both
  // the end of the file name and the port.
  const std::string connect = "Provider=SQLite;Data Source=/" + std::string(2020, 'd') + ".db;Port=5432";
  ASSERT_GT(connect.size(), 2047u);
  for (const auto& [name, value] : {std::pair<std::string, std::string>{"database.connect", connect},
                                    {"database.cmptable", longest + "b"},
                                    {"database.filedName1", chinese + "品"}}) {
    EXPECT_EQ(Config(dir, {"set", name, value}).code, 2) << name;
  }
  const ConfigRun show = Config(dir, {"show"});
  // A refused set leaves the file as it was: cmptable still has the value accepted earlier, and
  // the newline in the searched text rules out the longer one. connect was never accepted, so it
  // shows its empty default.
  EXPECT_NE(show.out.find("[database] cmptable = " + longest + "\n"), std::string::npos);
  EXPECT_NE(show.out.find("[database] connect =   (default)"), std::string::npos) << show.out;
}

// Reader services are Windows' own: here each form says so and points at
// the systemd unit, and nothing is written.
TEST(ZqxlinkConfig, ServiceCommandsSayTheyAreForWindowsOnly) {
  test::TempDir dir;
  const struct {
    std::vector<std::string> args;
    int code;
  } runs[] = {{{"service", "install", "--dir", dir.Path().string()}, 2},
              {{"service", "list"}, 2},
              {{"config", "--for-service", "zqxlink-counter1", "set", "database.comp", "1"}, 1}};
  for (const auto& run : runs) {
    std::vector<std::string> argv = run.args;
    // From here on argv[1] is the command word, which names the run in the messages.
    argv.insert(argv.begin(), ZQXLINK_PATH);
    ChildProcess child(argv);
    // The line found by its Windows text must itself name the systemd unit; two separate lines
    // would not do.
    EXPECT_NE(child.ErrLineWith("for Windows only").find("zqxlink@NAME"), std::string::npos) << argv[1];
    EXPECT_EQ(child.Wait(), run.code) << argv[1];
  }
  // The install run is the one that was given this folder, so finding it empty shows that the
  // refusal came before any file was made.
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

// Each broken file gives a message that says what to fix.
TEST(ZqxlinkConfig, CheckNamesEachTrap) {
  const struct {
    const char* name;
    std::string ini;  // as bytes
    const char* says;
  } cases[] = {
      {"typo in a key", "[database]\r\ndbType=1\r\nconnect=x\r\ncmpfeild=code\r\n",
       "cmpfeild is not a key the program reads; did you mean cmpfield?"},
      {"typo in a section", "[databse]\r\ndbType=1\r\n", "[databse] is not a section the program reads; did you mean database?"},
      {"typo in a central key", "[database]\r\ndbType=1\r\nconnect=x\r\n[central]\r\ntabel=scans\r\n",
       "[central] tabel is not a key the program reads; did you mean table?"},
      {"a word for a flag", "[database]\r\ndbType=1\r\nconnect=x\r\ncomp=true\r\n",
       "comp=true is not a number, so the program reads 0: write 1 for on, 0 for off"},
      {"connect without dbType", "[database]\r\nconnect=Provider=SQLite;Data Source=/x.db\r\n",
       "dbType is missing, so 2 (Access file) is used, which opens the file in dbfileName, and dbfileName is "
       "empty; connect is used only with dbType 0 or 1: add dbType=1"},
      {"UTF-8 labels", "[database]\r\ndbType=1\r\nconnect=x\r\nfiledName1=品名:\r\n",
       "The file is UTF-8 text, but the program reads it as Big5"},
      {"seconds out of range", "[database]\r\ndbType=1\r\nconnect=x\r\n[Message]\r\nAUTOClose=50\r\n",
       "AUTOClose=50 is brought to 10"},
      {"comparison without a table", "[database]\r\ndbType=1\r\nconnect=x\r\ncomp=1\r\ncmpfield=code\r\n",
       "comparison is on (comp=1) but cmptable is empty"},
      {"copy minutes out of range", "[database]\r\ndbType=1\r\nconnect=x\r\noffline=1\r\ncomp=1\r\nofflineMinutes=0\r\n",
       "offlineMinutes=0 is brought to 1: minutes go from 1 to 1440"},
      {"copy age out of range", "[database]\r\ndbType=1\r\nconnect=x\r\nofflineMaxAgeHours=99999\r\n",
       "offlineMaxAgeHours=99999 is brought to 8760: hours go from 1 to 8760"},
      {"a copy without comparison", "[database]\r\ndbType=1\r\nconnect=x\r\noffline=1\r\n",
       "offline=1 keeps a copy of the compared table, but comparison is off (comp=0): no copy is made"},
      {"a typo in the copy's key", "[database]\r\ndbType=1\r\nconnect=x\r\nofline=1\r\n",
       "ofline is not a key the program reads; did you mean offline?"},
      // Lines the program never reads, each with the line it reads instead.
      {"a repeated section", "[database]\r\ndbType=1\r\nconnect=x\r\n[COM]\r\nCOM=COM3\r\n[Database]\r\ncomp=1\r\n",
       "Line 6: [Database] repeats the section of line 1, and the program reads only that one"},
      {"a repeated key", "[database]\ndbType=1\nconnect=x\ncmptable=items\n\nCmpTable=goods\n",
       "Line 6: [database] CmpTable repeats the key of line 4, and the program reads only that one"},
      {"a key before the first section", "connect=y\n[database]\ndbType=1\nconnect=x\n",
       "Line 1: connect stands before the first section, so the program never reads it; the program reads "
       "[database] connect from line 4 instead"},
      {"a key before any section", "cmptable=items\n",
       "Line 1: cmptable stands before the first section, so the program never reads it; the program reads its "
       "default instead: move the line under [database]"},
      {"a broker without its port", "[database]\r\ndbType=1\r\nconnect=x\r\n[events]\r\nmqtt=broker.local\r\n",
       "[events] mqtt 'broker.local' is not host:port (for example 127.0.0.1:1883) with a port from 1 to 65535: no "
       "events are sent"},
      {"a listen port out of range", "[database]\r\ndbType=1\r\nconnect=x\r\n[status]\r\nlisten=127.0.0.1:70000\r\n",
       "[status] listen '127.0.0.1:70000' is not host:port"},
      {"a typo in the events' keys", "[database]\r\ndbType=1\r\nconnect=x\r\n[events]\r\ntopik=a/b\r\n",
       "[events] topik is not a key the program reads; did you mean topic?"},
      {"TLS without its authority", "[database]\r\ndbType=1\r\nconnect=x\r\n[events]\r\nmqtt=b:8883\r\ntls=1\r\n",
       "[events] tls=1 needs cafile: the file (PEM) of the certificate authority that signed the broker's "
       "certificate: no events are sent"},
      {"TLS switched on with a word", "[database]\r\ndbType=1\r\nconnect=x\r\n[events]\r\nmqtt=b:8883\r\ntls=yes\r\n",
       "[events] tls=yes is not a number, so the program reads 0: write 1 for on, 0 for off"},
      {"a network port without its port number", "[database]\r\ndbType=1\r\nconnect=x\r\n[Ports]\r\nCOM7=rfc2217://10.0.0.5\r\n",
       "[Ports] COM7=rfc2217://10.0.0.5: 'rfc2217://10.0.0.5' needs a port number from 1 to 65535 after the last ':'"},
      {"a network port of an unknown kind", "[database]\r\ndbType=1\r\nconnect=x\r\n[Ports]\r\nCOM7=telnet://10.0.0.5:23\r\n",
       "unknown kind 'telnet://' (use tcp://, rfc2217:// or listen://)"},
      {"a value that a read cuts", "[database]\r\ndbType=1\r\nconnect=" + std::string(2100, 'c') + "\r\n",
       "Line 3: [database] connect is 2100 bytes long, but the program reads at most 2047 bytes"},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    // Written directly and not through set, which would refuse the overlong connect of the last
    // row.
    test::WriteFileBytes(dir.File("ConFig.INI"), c.ini);
    const ConfigRun check = Config(dir, {"check"});
    EXPECT_EQ(check.code, 1) << c.name;
    EXPECT_NE(check.out.find(c.says), std::string::npos) << c.name << ":\n" << check.out;
  }
}

// The warnings of check also come at the bridge's start; a port the user
// may not open is named with its device and the reason.
TEST(ZqxlinkConfig, ThePortsDeviceAndReasonAreNamedWhenItDoesNotOpen) {
  // Root could open the terminal in spite of its mode, so the bridge has to run as another user,
  // and switching to one takes root.
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
    ZQX_MISSING_PART("needs root and setpriv to run the bridge as another user");
  }
  test::TempDir dir;
  test::Pty device;  // owned by root, mode 0620: others may not open it
  // The other user has to reach the settings file, the database and the copied program in here.
  std::filesystem::permissions(dir.Path(), std::filesystem::perms::all);
  const std::string database = dir.File("demo.db");
  test::SqliteExec(database, "CREATE TABLE items (code TEXT);");
  // comp=yes is the deliberate mistake that must come up as a warning at start; the rest is valid,
  // so the bridge gets as far as opening the port.
  test::WriteFileBytes(dir.File("ConFig.INI"),
                       "[COM]\r\nCOM=COM7\r\n[Ports]\r\nCOM7=" + device.PortPath() +
                           "\r\n[database]\r\ndbType=1\r\nconnect=Provider=SQLite;Data Source=" + database +
                           "\r\ncomp=yes\r\n");
  // A copy in the test's folder: the build folder may be closed to others.
  const std::string program = dir.File("zqxlink");
  std::filesystem::copy_file(ZQXLINK_PATH, program);
  // --clear-groups drops the groups inherited from the test, so that no membership opens the port
  // after all. No --dir is given: ConFig.INI stands beside the copied program.
  ChildProcess bridge({"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", program});
  EXPECT_NE(bridge.ErrLineWith("warning: [database] comp=yes is not a number"), "");
  const std::string reason = bridge.ErrLineWith("cannot open COM7");
  // The message is found by the name COM7 but must also give the device that [Ports] puts behind
  // it.
  EXPECT_NE(reason.find("(" + device.PortPath() + "): permission denied"), std::string::npos) << reason;
  EXPECT_NE(reason.find("dialout"), std::string::npos) << reason;
  EXPECT_EQ(bridge.Wait(), 1);
}

// A saved password opens only with the key of the user who saved it. Root
// setting up a folder that another user's bridge runs in is warned; check
// run as either user names what that user cannot decrypt, and why.
TEST(ZqxlinkConfig, AValueEncryptedByAnotherUserIsWarnedOfWhenSetAndNamedByCheck) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
    ZQX_MISSING_PART("needs root and setpriv to run zqxlink config as another user");
  }
  namespace fs = std::filesystem;
  // programs holds the copy that both users run, folder the settings they share, and the two homes
  // keep their key files apart.
  test::TempDir programs, folder, rootHome, nobodyHome;
  fs::permissions(programs.Path(), fs::perms::all);
  // A copy others can run: the build folder may be closed to them.
  const std::string program = programs.File("zqxlink");
  fs::copy_file(ZQXLINK_PATH, program);
  // Folders are made by root, so nobody could not write its settings or its key without owning
  // these two.
  for (const test::TempDir* owned : {&folder, &nobodyHome}) {
    ASSERT_EQ(chown(owned->Path().c_str(), 65534, 65534), 0) << "nobody:nogroup";
  }
  // Each user with a home of the test's, so that no real key is touched.
  const auto configAs = [&](bool nobody, std::vector<std::string> args) {
    // Like Config, but run as either user. env -i empties the environment and sets HOME alone, so
    // the key file depends on nothing but the home given here. setpriv goes in front for nobody;
    // root runs as the test itself does.
    std::vector<std::string> argv;
    if (nobody) argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    const std::string home = (nobody ? nobodyHome : rootHome).Path().string();
    argv.insert(argv.end(), {"/usr/bin/env", "-i", "HOME=" + home, program, "config", "--dir",
                             folder.Path().string()});
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess child(argv);
    std::string out;
    for (std::string line; !(line = child.OutLine(2s)).empty();) out += line + "\n";
    return ConfigRun{child.Wait(), out};
  };
  // Where each user's key is expected below that user's HOME; the messages checked below have to
  // name these very paths.
  const std::string rootKey = rootHome.Path().string() + "/.config/zqxbridge/secret.key";
  const std::string nobodyKey = nobodyHome.Path().string() + "/.config/zqxbridge/secret.key";
  const std::string connect = "Driver=SQLite3;Database=/x.db;PWD=s3cret";

  // The steps share one folder, so their order counts. After the first two, events.password is
  // under nobody's key and database.connect under root's, which is why each user's check names
  // exactly the other's value. Then nobody sets database.connect again, replacing root's value,
  // and the last check finds both readable. The plain cmptable value shows that root writing in
  // nobody's folder brings no warning unless something was encrypted.
  const struct {
    const char* name;
    bool asNobody;
    std::vector<std::string> args;
    std::vector<std::string> says;     // each in the output
    std::vector<std::string> saysNot;  // none in the output
  } steps[] = {
      {"nobody encrypts in its own folder", true, {"set", "events.password", "broker-secret"}, {},
       {"belongs to the user"}},
      {"root encrypts in nobody's folder", false, {"set", "database.connect", connect},
       {"warning: " + folder.Path().string() + " belongs to the user nobody, but database.connect was encrypted "
        "with the key of the user root (" + rootKey + "): a bridge that runs as nobody cannot decrypt it",
        "sudo -u nobody -H zqxlink config --dir " + folder.Path().string() + " set database.connect VALUE"},
       {}},
      {"root writes a plain value", false, {"set", "database.cmptable", "items"}, {}, {"belongs to the user"}},
      {"nobody cannot decrypt root's value", true, {"check"},
       {"[database] connect is stored encrypted, and this user (nobody) cannot decrypt it with its key " +
        nobodyKey + ": The saved connection string cannot be decrypted (wrong key or damaged value)",
        "Set it as the user the bridge runs as: zqxlink config set database.connect VALUE"},
       {"[events] password is stored"}},
      {"root cannot decrypt nobody's value", false, {"check"},
       {"[events] password is stored encrypted, and this user (root) cannot decrypt it with its key " + rootKey},
       {"[database] connect is stored"}},
      {"nobody sets it again", true, {"set", "database.connect", connect}, {}, {"belongs to the user"}},
      {"then nobody decrypts everything", true, {"check"}, {}, {"cannot decrypt"}},
  };
  for (const auto& step : steps) {
    const ConfigRun run = configAs(step.asNobody, step.args);
    // A check step without expected text has its exit code left open: dbType is not set in this
    // folder, and check reports that by itself.
    if (step.args[0] == "set") {
      EXPECT_EQ(run.code, 0) << step.name << ":\n" << run.out;
    } else if (!step.says.empty()) {
      EXPECT_EQ(run.code, 1) << step.name;
    }
    for (const std::string& text : step.says) {
      EXPECT_NE(run.out.find(text), std::string::npos) << step.name << ": " << text << "\nin:\n" << run.out;
    }
    // These keep the messages off values the user can read: nobody's first check has to name
    // database.connect but stay silent on events.password.
    for (const std::string& text : step.saysNot) {
      EXPECT_EQ(run.out.find(text), std::string::npos) << step.name << ": " << text << "\nin:\n" << run.out;
    }
  }

  // A user without any key is told that its key file is missing.
  fs::remove_all(nobodyHome.Path() / ".config");
  // The stored values are the ones nobody could decrypt a moment ago; only the key is gone. The
  // reason given must now be the absent key file and no longer a wrong key or a damaged value.
  const ConfigRun keyless = configAs(true, {"check"});
  EXPECT_NE(keyless.out.find("this user (nobody) cannot decrypt it with its key " + nobodyKey +
                             ": The saved connection string cannot be decrypted: the key file " + nobodyKey +
                             " is missing"),
            std::string::npos)
      << keyless.out;
}

}  // namespace
}  // namespace zqx
