// What `zqxlink config show` lists: every option as the program reads it,
// defaults marked, values brought into range, then the port entries.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "options/ConfigReport.h"
#include "support/TempDir.h"

namespace zqx {
namespace {

// A first start: nothing set yet.
const std::vector<std::string> kEveryDefault = {
    "[database] connect =   (default)",
    "[database] WriteFILE =   (default)",
    "[database] dbfileName =   (default)",
    "[database] dbType = 2  (default)",
    "[database] cmptable =   (default)",
    "[database] cmpfield =   (default)",
    "[database] comp = 0  (default)",
    "[database] compret1 = 0  (default)",
    "[database] compret2 = 0  (default)",
    "[database] compret3 = 0  (default)",
    "[database] input = 0  (default)",
    "[database] DateField = 0  (default)",
    "[database] cmpretfield1 =   (default)",
    "[database] cmpretfield2 =   (default)",
    "[database] cmpretfield3 =   (default)",
    "[database] LineSpace = 0  (default)",
    "[database] filedName1 =   (default)",
    "[database] filedName2 =   (default)",
    "[database] filedName3 =   (default)",
    "[Message] AUTO = 1  (default)",
    "[Message] AUTOClose = 2  (default)",
    "[COM] COM = COM1  (default)",
    "[COM] autoConnect = 0  (default)",
    "[database] offline = 0  (default)",
    "[database] offlineMinutes = 15  (default)",
    "[database] offlineMaxAgeHours = 24  (default)",
    "[events] mqtt =   (default)",
    "[events] topic =   (default)",
    "[events] user =   (default)",
    "[events] password =   (default)",
    "[events] tls = 0  (default)",
    "[events] cafile =   (default)",
    "[status] listen =   (default)",
    "[central] connect =   (default)",
    "[central] table = zqx_scans  (default)",
    "[central] station = (host:folder)  (default)",
};

// Compares the whole list, so the order of the options, the spacing and the default mark count as
// much as the values. An empty default leaves nothing between "= " and the two spaces before the
// mark.
TEST(ConfigReport, AMissingOrEmptyFileShowsEveryOptionAtItsDefault) {
  test::TempDir dir;
  // File only gives the path, so this first call runs before any file exists.
  EXPECT_EQ(EffectiveSettings(dir.File("ConFig.INI")), kEveryDefault) << "missing";
  test::WriteFileBytes(dir.File("ConFig.INI"), "");
  EXPECT_EQ(EffectiveSettings(dir.File("ConFig.INI")), kEveryDefault) << "empty";
}

TEST(ConfigReport, ShowGivesTheValuesTheProgramUses) {
  // The mark depends on what the file holds, not only on the value shown. AUTOClose=abc is no
  // number and counts as unset, so its 2 is marked; dbType=7 is a number out of range, so the 2 it
  // falls back to is not. A key present with an empty value shows as empty and unmarked, even
  // where the default is a text, as for COM and table. Passwords show as ***, inside a connection
  // string too, where the rest stays readable.
  const struct {
    const char* file;
    std::vector<std::string> lines;  // each among the lines shown
  } cases[] = {
      {"[Message]\r\nAUTOClose=50\r\n", {"[Message] AUTOClose = 10"}},
      {"[Message]\r\nAUTOClose=abc\r\n", {"[Message] AUTOClose = 2  (default)"}},
      {"[database]\r\ndbType=7\r\nLineSpace=5\r\n", {"[database] dbType = 2", "[database] LineSpace = -1"}},
      {"[database]\r\ndbType=0x3\r\ncomp=5\r\ninput=yes\r\n",
       {"[database] dbType = 3", "[database] comp = 1", "[database] input = 0  (default)"}},
      {"[COM]\r\nCOM=\r\n", {"[COM] COM = "}},
      {"[central]\r\ntable=\r\n", {"[central] table = "}},
      {"[events]\r\npassword=plain\r\n", {"[events] password = ***"}},
      {"[database]\r\nconnect=DSN=stock;PWD=s3cret\r\n", {"[database] connect = DSN=stock;PWD=***"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // A new directory for each case, so no file carries over.
    test::TempDir dir;
    test::WriteFileBytes(dir.File("ConFig.INI"), c.file);
    const std::vector<std::string> shown = EffectiveSettings(dir.File("ConFig.INI"));
    // Setting options must neither add nor drop a line; each option keeps its one line.
    EXPECT_EQ(shown.size(), kEveryDefault.size());
    for (const std::string& line : c.lines) {
      // The whole line must match, so an expected line without "(default)" also checks that the
      // mark is missing.
      EXPECT_NE(std::find(shown.begin(), shown.end(), line), shown.end()) << line;
    }
  }
}

TEST(ConfigReport, PortEntriesFollowTheOptions) {
  test::TempDir dir;
  // The entries stand before [COM] in the file but must be listed after all options. "notaport" is
  // not a port name and must not appear.
  test::WriteFileBytes(dir.File("ConFig.INI"),
                       "[Ports]\r\nCOM7=/dev/ttyUSB0\r\nnotaport=x\r\nCOM12=tcp://10.0.0.5:4001\r\n"
                       "[COM]\r\nCOM=COM7\r\n");
  // Starts from the default list and changes the one line that the file sets. COM shows the name
  // COM7, not the device that the port entry maps it to.
  std::vector<std::string> expected = kEveryDefault;
  *std::find(expected.begin(), expected.end(), "[COM] COM = COM1  (default)") = "[COM] COM = COM7";
  expected.push_back("[Ports] COM7 = /dev/ttyUSB0");
  expected.push_back("[Ports] COM12 = tcp://10.0.0.5:4001");
  EXPECT_EQ(EffectiveSettings(dir.File("ConFig.INI")), expected);
}

}  // namespace
}  // namespace zqx
