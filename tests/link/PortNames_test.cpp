// Port numbers to devices, through the settings file's [Ports] section or the
// default naming rule, and the list of present ports.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "link/PortList.h"
#include "link/PortNames.h"
#include "platform/Error.h"
#include "support/Pty.h"
#include "support/TempDir.h"
#include "platform/CodePage.h"

namespace zqx {
namespace {

namespace fs = std::filesystem;

// Checks the default rule in both directions. COM1 to COM99 give ttyS with the number less 1,
// COM100 to COM199 give ttyUSB less 100, and COM200 to COM299 give ttyACM less 200, so 199 becomes
// /dev/ttyUSB99. A number outside 1 to 299 has no default device and gives an empty path.
TEST(PortNames, DefaultDevicesFollowTheNumberRanges) {
  struct Case {
    int number;
    const char* device;
  } cases[] = {
      {1, "/dev/ttyS0"},     {12, "/dev/ttyS11"},   {99, "/dev/ttyS98"},  {100, "/dev/ttyUSB0"},
      {199, "/dev/ttyUSB99"}, {200, "/dev/ttyACM0"}, {299, "/dev/ttyACM99"}, {0, ""},
      {-1, ""},              {300, ""},             {999, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(DefaultDevicePathForPort(c.number), c.device);
  }
  // The reverse lookup must undo the forward one for the whole range, including the edges at
  // 99/100 and 199/200 where the device family changes.
  for (int number = 1; number < 300; ++number) {
    EXPECT_EQ(PortForDefaultDevicePath(DefaultDevicePathForPort(number)), number);
  }
  // Near misses that must give 0. ttyS99 would be number 100, which belongs to ttyUSB0, and
  // ttyUSB100 would run into the ttyACM range. A leading zero, a sign or a trailing letter is
  // refused too, so that one device has one spelling.
  for (const char* other : {"/dev/ttyS99", "/dev/ttyS01", "/dev/ttyS", "/dev/ttyUSB100", "/dev/ttyS-1",
                            "/dev/ttyS1x", "/dev/pts/3", "/dev/ttyACM+1", "ttyS0"}) {
    EXPECT_EQ(PortForDefaultDevicePath(other), 0) << other;
  }
}

// Section and key names match in any case, and blanks and quotes around a value are dropped. When
// a port is entered twice the first entry wins, so Com7 at the end does not replace COM7. COM07 is
// not a key for port 7.
TEST(PortNames, SettingsFileMapsPortsToDevices) {
  test::TempDir dir;
  const std::string ini = dir.File("ConFig.INI");
  test::WriteFileBytes(ini,
                       "[COM]\r\nCOM=COM7\r\n"
                       "[Other]\r\nCOM9=/dev/elsewhere\r\n"
                       "[ports]\r\n"
                       "COM7=/dev/serial/by-id/usb-reader-if00\r\n"
                       "  com8 = \"/dev/pts/9\"  \r\n"
                       "COM12=\r\n"
                       "COM07=/dev/not-a-port-key\r\n"
                       "Com7=/dev/second-entry\r\n");
  // The mappings read in one pass agree with a read of each port's key.
  const PortMappings mappings = ReadPortMappings(ini);
  // COM12 has an empty value and is left out of the mappings, which is why its lookup below falls
  // back to the default device.
  EXPECT_EQ(mappings, (PortMappings{{7, "/dev/serial/by-id/usb-reader-if00"}, {8, "/dev/pts/9"}}));
  // The numbers cover a mapped port (7, 8), an unmapped one with a default (9, 12, 150) and one
  // with neither (400), where both overloads must give an empty path.
  for (int number : {7, 8, 9, 12, 150, 400}) {
    EXPECT_EQ(DevicePathForPort(number, mappings), DevicePathForPort(number, ini)) << number;
  }
  EXPECT_TRUE(ReadPortMappings("").empty());
  EXPECT_EQ(DevicePathForPort(7, ini), "/dev/serial/by-id/usb-reader-if00");
  EXPECT_EQ(DevicePathForPort(8, ini), "/dev/pts/9");
  EXPECT_EQ(DevicePathForPort(9, ini), "/dev/ttyS8") << "another section does not map ports";
  EXPECT_EQ(DevicePathForPort(12, ini), "/dev/ttyS11") << "an empty entry keeps the default";
  EXPECT_EQ(DevicePathForPort(150, ini), "/dev/ttyUSB50");
  EXPECT_EQ(DevicePathForPort(400, ini), "");
  // A settings file that does not exist counts as one without mappings: no error, just the default
  // device.
  EXPECT_EQ(DevicePathForPort(7, dir.File("missing.INI")), "/dev/ttyS6");
  EXPECT_EQ(DevicePathForPort(7, ""), "/dev/ttyS6");
}

// A device path typed into the port box gets a port name: the one that
// already opens it, else a free number mapped under [Ports].
TEST(PortNames, DevicePathsGetAPortName) {
  for (const char* text : {"/dev/ttyUSB0", "  /dev/pts/3", "/x"}) EXPECT_TRUE(IsDevicePath(text)) << text;
  for (const char* text : {"COM7", "", "  ", "dev/ttyS0", "\\\\.\\COM3", "COM/1"}) {
    EXPECT_FALSE(IsDevicePath(text)) << text;
  }

  test::TempDir dir;
  const std::string ini = dir.File("ConFig.INI");
  const std::string before =
      "[COM]\r\nCOM=COM7\r\n"
      "[Ports]\r\n"
      "COM7=/dev/serial/by-id/usb-reader-if00\r\n"
      "COM100=/dev/elsewhere\r\n"
      "COM300=/dev/taken\r\n";
  test::WriteFileBytes(ini, before);
  // The cases run in order on one file, and each sees the lines added by those before it: "the
  // same path again" finds COM302 only because the previous case wrote it. COM300 is taken from
  // the start, so the first number given out is 301. ttyUSB0 cannot be COM100 here, since that
  // name already opens /dev/elsewhere.
  struct Case {
    const char* what;
    const char* text;
    const char* name;
    const char* added;  // the [Ports] line written, if any
  } cases[] = {
      {"already mapped", "/dev/serial/by-id/usb-reader-if00", "COM7", nullptr},
      {"a default device", "/dev/ttyUSB1", "COM101", nullptr},
      {"a default device whose number maps elsewhere", "/dev/ttyUSB0", "COM301", "COM301=/dev/ttyUSB0"},
      {"another path, blanks around it", " /dev/serial/by-id/usb-other-if00 ",
       "COM302", "COM302=/dev/serial/by-id/usb-other-if00"},
      {"the same path again", "/dev/serial/by-id/usb-other-if00", "COM302", nullptr},
      {"a network address", "rfc2217://10.0.0.5:4001", "COM303", "COM303=rfc2217://10.0.0.5:4001"},
      {"the same address again", " rfc2217://10.0.0.5:4001", "COM303", nullptr},
  };
  std::string expected = before;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = PortNameForDevice(c.text, ini);
    EXPECT_EQ(name, c.name);
    // [Ports] is the last section, so a new line lands at the end of the file. Comparing all bytes
    // also shows that the existing entries stay untouched, and that a name found without a new
    // mapping writes nothing.
    if (c.added != nullptr) expected += std::string(c.added) + "\r\n";
    EXPECT_EQ(test::ReadFileBytes(ini), expected);
    // The name opens the device.
    std::string device = c.text;
    device.erase(0, device.find_first_not_of(' '));
    device.erase(device.find_last_not_of(' ') + 1);
    // Dropping the three letters of "COM" leaves the number, as in COM301 to 301.
    EXPECT_EQ(DevicePathForPort(std::stoi(name.substr(3)), ini), device);
  }

  // Every number that may be given is taken: said, and nothing written.
  std::string full = "[Ports]\r\n";
  for (int number = kFirstFreePortNumber; number <= kLastPortNumber; ++number) {
    full += "COM" + std::to_string(number) + "=/dev/x" + std::to_string(number) + "\r\n";
  }
  test::WriteFileBytes(ini, full);
  try {
    // Reaching the next line means no exception came, which is a failure in itself.
    PortNameForDevice("/dev/serial/by-id/usb-third-if00", ini);
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "No free port number in [Ports] for /dev/serial/by-id/usb-third-if00");
  }
  EXPECT_EQ(test::ReadFileBytes(ini), full);
}

// The pty must live until the ports are listed, because its device path exists only while it is
// open.
TEST(PortList, ListsMappedPortsWhoseDeviceExists) {
  test::Pty pty;
  test::TempDir dir;
  const std::string ini = dir.File("ConFig.INI");
  test::WriteFileBytes(ini,
                       "[Ports]\r\n"
                       "COM150=" + pty.PortPath() + "\r\n"
                       "COM151=/dev/no-such-reader\r\n"
                       "COM1=/dev/no-such-reader\r\n"
                       "COM400=" + pty.PortPath() + "\r\n"
                       "COM401=rfc2217://10.0.0.5:4001\r\n"
                       "[Other]\r\nCOM152=" + pty.PortPath() + "\r\n");
  const std::vector<int> ports = ListSerialPorts(ini);
  EXPECT_TRUE(std::is_sorted(ports.begin(), ports.end()));
  // Looking at neighbours finds every duplicate only because the list is sorted, as checked just
  // before.
  EXPECT_EQ(std::adjacent_find(ports.begin(), ports.end()), ports.end());
  auto listed = [&](int number) { return std::count(ports.begin(), ports.end(), number) == 1; };
  EXPECT_TRUE(listed(150));
  EXPECT_TRUE(listed(400)) << "a mapping may name any number";
  EXPECT_TRUE(listed(401)) << "a network address is listed as it is";
  EXPECT_FALSE(listed(151)) << "its device is missing";
  EXPECT_FALSE(listed(1)) << "a mapping decides alone for its number";
  EXPECT_FALSE(listed(152)) << "only the [Ports] section maps";

  const std::vector<int> withoutFile = ListSerialPorts("");
  EXPECT_EQ(std::count(withoutFile.begin(), withoutFile.end(), 150), 0);
}

TEST(PortList, ScansTtyDevicesThatHaveHardware) {
  // No USB or ACM serial device can be plugged in here, so a folder tree in
  // the kernel's layout stands in for /sys/class/tty and /dev.
  test::TempDir dir;
  const fs::path sys = dir.Path() / "sys";
  const fs::path dev = dir.Path() / "dev";
  fs::create_directories(dev);
  // Builds one device entry. A null type leaves the type file out, which differs from a type of
  // "0"; driver and node add the bound driver and the file under dev.
  auto entry = [&](const std::string& name, const char* type, bool driver, bool node) {
    fs::create_directories(sys / name / "device");
    if (type != nullptr) test::WriteFileBytes((sys / name / "type").string(), std::string(type) + "\n");
    if (driver) fs::create_directories(sys / name / "device" / "driver");
    if (node) test::WriteFileBytes((dev / name).string(), "");
  };
  entry("ttyS0", "4", true, true);      // a UART answered: COM1
  // A type of 0 rules the port out even though a driver is bound; the driver counts only where the
  // type file is missing, as for ttyS2 and ttyS3.
  entry("ttyS1", "0", true, true);      // registered, no hardware
  entry("ttyS2", nullptr, true, true);  // no type file, driver bound: COM3
  entry("ttyS3", nullptr, false, true);
  entry("ttyS4", "4", true, false);     // no device node
  // USB and ACM entries are listed with neither a type file nor a driver, unlike ttyS.
  entry("ttyUSB0", nullptr, false, true);  // COM100
  entry("ttyACM2", nullptr, false, true);  // COM202
  entry("ttyUSB100", nullptr, false, true);  // beyond the naming rule
  entry("tty5", nullptr, true, true);
  fs::create_directories(sys / "ttyS9");  // an entry without a device link

  PortScanRoots roots;
  roots.sysClassTty = sys.string();
  roots.devDir = dev.string();
  EXPECT_EQ(ListSerialPorts("", roots), (std::vector<int>{1, 3, 100, 202}));

  const std::string ini = dir.File("ConFig.INI");
  test::WriteFileBytes(ini, "[Ports]\nCOM100=/dev/no-such-reader\n");
  // COM100 drops out although its ttyUSB0 node is still there: the mapping replaces the default
  // device, and the mapped one is missing.
  EXPECT_EQ(ListSerialPorts(ini, roots), (std::vector<int>{1, 3, 202}));
}

// The one rule for port box texts and [COM] COM=: the same port however
// typed; nothing else is taken for one. Texts are UTF-8 here, narrow to the
// rule.
TEST(PortNumberOfText, APortHoweverTypedAndNothingElse) {
  // A number of 0 means the text names no port, so "COM0" gives the same result as text that
  // cannot be read.
  struct Case {
    const char* what;
    const char* text;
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
    EXPECT_EQ(PortNumberOfText(codepage::Utf8ToNarrow(c.text)), c.number) << c.what << ": " << c.text;
  }
  EXPECT_EQ(PortNameOfNumber(3), "COM3");
}

}  // namespace
}  // namespace zqx
