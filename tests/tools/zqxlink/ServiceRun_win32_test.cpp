// zqxlink.exe as a Windows service, under the system's service manager
// (Wine's in CI): install for a reader folder, start, a scan answered over
// the joined COM ports, stop, the bridge killed and started again by the
// service, the bridge ended with a killed service's process, list, refusal
// of a second service for the same folder, uninstall. Needs ZQX_TEST_COM_PORT,
// ZQX_TEST_COM_DEVICE and ZQX_TEST_SQLITE_DB as zqxlink_win32_test does.

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "link/ComPort.h"
#include "link/DisplayFrameDecode.h"
#include "platform/CodePage.h"
#include "platform/NarrowPath.h"
#include "support/Eventually.h"
#include "support/JoinedComPorts.h"
#include "support/MissingPart.h"
#include "support/TempDir.h"

namespace zqx {
namespace {

using namespace std::chrono_literals;
using test::Eventually;
using test::Environment;
using test::TempDir;

struct ToolRun {
  DWORD exitCode = 0;
  std::string output;  // standard output and error
};

// zqxlink.exe with these arguments, to its end.
ToolRun Zqxlink(const std::string& arguments, const TempDir& outputs) {
  static int runs = 0;
  const std::string outputFile = outputs.File("run" + std::to_string(++runs) + ".txt");
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE output = CreateFileA(outputFile.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = output;
  startup.hStdError = output;
  std::string commandLine = "\"" + NarrowFromPath(std::filesystem::path(ZQXLINK_PATH)) + "\" " + arguments;
  PROCESS_INFORMATION process{};
  const BOOL started =
      CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  CloseHandle(output);
  ToolRun run;
  if (!started) {
    run.exitCode = 999;
    return run;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &run.exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  run.output = test::ReadFileBytes(outputFile);
  return run;
}

// A service of the manager, for starting, stopping and asking its state.
class Service {
 public:
  explicit Service(const std::string& name)
      : manager_(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT)),
        service_(OpenServiceA(manager_, name.c_str(), SERVICE_START | SERVICE_STOP | SERVICE_QUERY_STATUS |
                                                          SERVICE_QUERY_CONFIG)) {}
  ~Service() {
    if (service_ != nullptr) CloseServiceHandle(service_);
    if (manager_ != nullptr) CloseServiceHandle(manager_);
  }
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  bool Exists() const { return service_ != nullptr; }
  bool Start() const { return StartServiceA(service_, 0, nullptr) != FALSE; }
  bool Stop() const {
    SERVICE_STATUS status{};
    return ControlService(service_, SERVICE_CONTROL_STOP, &status) != FALSE;
  }
  SERVICE_STATUS_PROCESS Status() const {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    QueryServiceStatusEx(service_, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                         &needed);
    return status;
  }
  bool Reaches(DWORD state) const {
    return Eventually([&] { return Status().dwCurrentState == state; }, 30s);
  }
  // The restart delays the service manager keeps for a failure.
  std::vector<DWORD> RestartDelays() const {
    std::vector<DWORD> delays;
    DWORD needed = 0;
    QueryServiceConfig2A(service_, SERVICE_CONFIG_FAILURE_ACTIONS, nullptr, 0, &needed);
    if (needed == 0) return delays;
    std::vector<BYTE> buffer(needed);
    if (!QueryServiceConfig2A(service_, SERVICE_CONFIG_FAILURE_ACTIONS, buffer.data(), needed, &needed)) {
      return delays;
    }
    const auto* actions = reinterpret_cast<const SERVICE_FAILURE_ACTIONSA*>(buffer.data());
    for (DWORD i = 0; i < actions->cActions; ++i) {
      if (actions->lpsaActions[i].Type == SC_ACTION_RESTART) delays.push_back(actions->lpsaActions[i].Delay);
    }
    return delays;
  }

 private:
  SC_HANDLE manager_;
  SC_HANDLE service_;
};

// The device on the other COM port: writes a scan, reads the answer's frames.
class Device {
 public:
  Device() : port_(115200, std::atoi(Environment("ZQX_TEST_COM_DEVICE").c_str())) {
    port_.SetReadTimeout(50);
    if (!port_.Open()) throw std::runtime_error("cannot open " + port_.DevicePath());
  }
  ~Device() { port_.Close(); }

  // The text of the frame that answers `line`, or empty when none came.
  std::string Answer(const std::string& line) {
    while (!port_.Read().empty()) {
    }
    port_.Write(line + "\r\n");
    std::string text;
    Eventually([&] {
      for (const std::string& frame : splitter_.Feed(port_.Read())) text = DecodeDisplayFrame(frame).TextUtf8;
      return !text.empty();
    }, 20s);
    return text;
  }

 private:
  ComPort port_;
  FrameSplitter splitter_;
};

// A reader folder linking COM<ZQX_TEST_COM_PORT> with the goods table; the
// connection string is set for the service (`config --for-service`).
struct ReaderFolder {
  ReaderFolder() {
    test::WriteFileBytes(dir.File("ConFig.INI"),
                         "[COM]\r\nCOM=COM" + Environment("ZQX_TEST_COM_PORT") +
                             "\r\n[database]\r\ndbType=1\r\ncomp=1\r\ncmptable=goods\r\ncmpfield=code\r\n"
                             "compret1=1\r\nfiledName1=" + codepage::Utf8ToNarrow("品名:") +
                             "\r\ncmpretfield1=name\r\ninput=1\r\nWriteFILE=IN\r\n");
  }
  std::string Path() const { return NarrowFromPath(dir.Path()); }
  bool HasFile(const std::string& prefix) const {
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      if (NarrowFromPath(entry.path().filename()).rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
  TempDir dir;
};

// The processes that `parent` started and that still run.
std::vector<DWORD> ChildrenOf(DWORD parent) {
  std::vector<DWORD> children;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return children;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID == parent) children.push_back(entry.th32ProcessID);
  }
  CloseHandle(snapshot);
  return children;
}

std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// Wine's service manager keeps no recovery actions.
bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Service names of this run: another run's services stay untouched.
std::string NameOf(const std::string& role) {
  return "zqxtest-" + role + "-" + std::to_string(GetCurrentProcessId());
}

class Win32ZqxlinkService : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& name : installed_) Zqxlink("service uninstall --name " + name, outputs_);
  }
  ToolRun Install(const ReaderFolder& folder, const std::string& name) {
    installed_.push_back(name);
    return Zqxlink("service install --dir \"" + folder.Path() + "\" --name " + name, outputs_);
  }
  ToolRun Run(const std::string& arguments) { return Zqxlink(arguments, outputs_); }

  TempDir outputs_;
  std::vector<std::string> installed_;
};

TEST_F(Win32ZqxlinkService, RunsTheReaderStopsRestartsAfterAKillAndIsRemoved) {
  REQUIRE_TEST_SETUP();
  Device device;
  ReaderFolder folder;
  const std::string name = NameOf("run");
  const ToolRun install = Install(folder, name);
  ASSERT_EQ(install.exitCode, 0u) << install.output;
  EXPECT_NE(install.output.find("zqxlink config --for-service " + name), std::string::npos) << install.output;
  // The password is sealed for the service; the bridge opens it there.
  const ToolRun set = Run("config --for-service " + name + " set database.connect \"Driver=SQLite3;Database=" +
                          Environment("ZQX_TEST_SQLITE_DB") + ";PWD=secret\"");
  ASSERT_EQ(set.exitCode, 0u) << set.output;
  EXPECT_EQ(test::ReadFileBytes(folder.dir.File("ConFig.INI")).find("secret"), std::string::npos);

  // The manager removes a service once no handle to it is open.
  std::optional<Service> opened(std::in_place, name);
  Service& service = *opened;
  ASSERT_TRUE(service.Exists());
  if (!UnderWine()) {
    EXPECT_EQ(service.RestartDelays(), (std::vector<DWORD>{5000, 5000, 5000})) << "restarts after a failure";
  }
  ASSERT_TRUE(service.Start());
  ASSERT_TRUE(service.Reaches(SERVICE_RUNNING)) << "state " << service.Status().dwCurrentState;
  EXPECT_EQ(device.Answer("A1"), "品名:蘋果\r");

  // The service's process runs the bridge as its child, whose standard
  // error goes into the service's log in the folder.
  const std::string serviceLog = folder.dir.File("zqxlink-service.log");
  const std::vector<DWORD> bridges = ChildrenOf(service.Status().dwProcessId);
  ASSERT_EQ(bridges.size(), 1u);
  EXPECT_NE(test::ReadFileBytes(serviceLog).find("zqxlink: linked on COM" + Environment("ZQX_TEST_COM_PORT")),
            std::string::npos)
      << test::ReadFileBytes(serviceLog);

  // Killed, the bridge is started again by the service, which runs on.
  HANDLE bridge = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, bridges[0]);
  ASSERT_NE(bridge, nullptr);
  TerminateProcess(bridge, 9);
  WaitForSingleObject(bridge, INFINITE);
  CloseHandle(bridge);
  ASSERT_TRUE(Eventually([&] { return CountOf(test::ReadFileBytes(serviceLog), "the bridge is up") == 2; }, 60s))
      << test::ReadFileBytes(serviceLog);
  const std::string restarted = test::ReadFileBytes(serviceLog);
  EXPECT_NE(restarted.find("the bridge ended without being asked to (exit code 9); starting it again in 1 s"),
            std::string::npos)
      << restarted;
  EXPECT_EQ(service.Status().dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(device.Answer("A1"), "品名:蘋果\r");

  // A stop takes the bridge's own stop path: everything flushed, no kill.
  ASSERT_TRUE(service.Stop());
  ASSERT_TRUE(service.Reaches(SERVICE_STOPPED));
  EXPECT_EQ(service.Status().dwWin32ExitCode, static_cast<DWORD>(NO_ERROR)) << "a stop is no failure";
  const std::string stopped = test::ReadFileBytes(serviceLog);
  EXPECT_NE(stopped.find("zqxlink: stopped\r\n"), std::string::npos) << stopped;
  EXPECT_EQ(stopped.find("did not stop"), std::string::npos) << stopped;
  EXPECT_TRUE(folder.HasFile("ZQXWDB")) << "the run log is in the reader's folder";
  EXPECT_TRUE(folder.HasFile("IN")) << "so are the records";

  // A killed service's process is started again by the service manager,
  // after the delay the install set, and its bridge ends with it. Wine's
  // neither keeps recovery actions nor sees the process end (the service
  // stays "running"), so this part needs Windows.
  ASSERT_TRUE(service.Start());
  ASSERT_TRUE(service.Reaches(SERVICE_RUNNING));
  if (!UnderWine()) {
    const DWORD killed = service.Status().dwProcessId;
    HANDLE orphan = OpenProcess(SYNCHRONIZE, FALSE, ChildrenOf(killed).at(0));
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, killed);
    ASSERT_NE(process, nullptr);
    TerminateProcess(process, 9);
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
    EXPECT_EQ(WaitForSingleObject(orphan, 30000), WAIT_OBJECT_0) << "the bridge ended with its service";
    CloseHandle(orphan);
    ASSERT_TRUE(Eventually([&] {
      const SERVICE_STATUS_PROCESS status = service.Status();
      return status.dwCurrentState == SERVICE_RUNNING && status.dwProcessId != killed;
    }, 60s)) << "state " << service.Status().dwCurrentState;
    EXPECT_EQ(device.Answer("A1"), "品名:蘋果\r");
  }

  // Removed while it runs: stopped first, the folder kept.
  opened.reset();
  const ToolRun uninstall = Run("service uninstall --name " + name);
  EXPECT_EQ(uninstall.exitCode, 0u) << uninstall.output;
  EXPECT_EQ(uninstall.output.find("did not stop"), std::string::npos) << uninstall.output;
  EXPECT_FALSE(Service(name).Exists());
  EXPECT_TRUE(std::filesystem::exists(folder.dir.Path() / "ConFig.INI"));
  EXPECT_TRUE(folder.HasFile("ZQXWDB"));
}

// The bridge is in a job that ends with the service's process: killed, that
// process leaves no bridge holding the COM port.
TEST_F(Win32ZqxlinkService, TheBridgeEndsWithTheServicesProcess) {
  REQUIRE_TEST_SETUP();
  ReaderFolder folder;
  const std::string name = NameOf("job");
  ASSERT_EQ(Install(folder, name).exitCode, 0u);
  ASSERT_EQ(Run("config --for-service " + name + " set database.connect \"Driver=SQLite3;Database=" +
                Environment("ZQX_TEST_SQLITE_DB") + "\"").exitCode, 0u);
  const Service service(name);
  ASSERT_TRUE(service.Start());
  ASSERT_TRUE(service.Reaches(SERVICE_RUNNING));
  const DWORD supervisor = service.Status().dwProcessId;
  const std::vector<DWORD> bridges = ChildrenOf(supervisor);
  ASSERT_EQ(bridges.size(), 1u);
  HANDLE bridge = OpenProcess(SYNCHRONIZE, FALSE, bridges[0]);
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, supervisor);
  ASSERT_NE(bridge, nullptr);
  ASSERT_NE(process, nullptr);
  TerminateProcess(process, 9);
  WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
  EXPECT_EQ(WaitForSingleObject(bridge, 30000), WAIT_OBJECT_0) << "the bridge outlived its service's process";
  CloseHandle(bridge);
}

// A bridge that cannot come up (here: no data source set) ends the start:
// the service stops with its exit code (a failure, which Windows answers
// with a restart), and its log keeps the bridge's own lines on why.
TEST_F(Win32ZqxlinkService, AStartThatCannotComeUpEndsAsAFailure) {
  ReaderFolder folder;
  test::WriteFileBytes(folder.dir.File("ConFig.INI"), "[COM]\r\nCOM=COM200\r\n[database]\r\ndbType=1\r\n");
  const std::string name = NameOf("fails");
  ASSERT_EQ(Install(folder, name).exitCode, 0u);
  const Service service(name);
  ASSERT_TRUE(service.Start());
  ASSERT_TRUE(service.Reaches(SERVICE_STOPPED));
  EXPECT_EQ(service.Status().dwWin32ExitCode, static_cast<DWORD>(ERROR_SERVICE_SPECIFIC_ERROR));
  EXPECT_EQ(service.Status().dwServiceSpecificExitCode, 1u);
  const std::string log = test::ReadFileBytes(folder.dir.File("zqxlink-service.log"));
  EXPECT_NE(log.find("zqxlink: settings from " + folder.Path()), std::string::npos) << log;
  EXPECT_NE(log.find("the bridge did not come up (exit code 1)"), std::string::npos) << log;
  EXPECT_EQ(log.find("starting it again"), std::string::npos) << log;
}

TEST_F(Win32ZqxlinkService, OneServicePerFolderListedAndRemovedByFolder) {
  ReaderFolder shop;
  ReaderFolder depot;
  const std::string first = NameOf("first");
  const std::string second = NameOf("second");
  ASSERT_EQ(Install(shop, first).exitCode, 0u);

  const ToolRun refused = Install(shop, second);
  EXPECT_EQ(refused.exitCode, 1u);
  EXPECT_NE(refused.output.find("the service " + first + " already runs the bridge of " + shop.Path()),
            std::string::npos)
      << refused.output;
  EXPECT_FALSE(Service(second).Exists());

  const ToolRun sameName = Install(depot, first);
  EXPECT_EQ(sameName.exitCode, 1u);
  EXPECT_NE(sameName.output.find("a service named " + first + " exists already"), std::string::npos)
      << sameName.output;

  ASSERT_EQ(Install(depot, second).exitCode, 0u);
  const ToolRun list = Run("service list");
  EXPECT_EQ(list.exitCode, 0u);
  for (const auto& [name, folder] : {std::pair{first, &shop}, std::pair{second, &depot}}) {
    const std::size_t row = list.output.find(name + " ");
    ASSERT_NE(row, std::string::npos) << list.output;
    const std::string line = list.output.substr(row, list.output.find('\n', row) - row);
    EXPECT_NE(line.find("stopped"), std::string::npos) << line;
    EXPECT_NE(line.find("LocalService"), std::string::npos) << line;
    EXPECT_NE(line.find(folder->Path()), std::string::npos) << line;
  }

  const ToolRun byFolder = Run("service uninstall --dir \"" + shop.Path() + "\"");
  EXPECT_EQ(byFolder.exitCode, 0u) << byFolder.output;
  EXPECT_FALSE(Service(first).Exists());
  EXPECT_TRUE(Service(second).Exists());

  // Other services are not the tool's to remove; unknown ones are named.
  const struct {
    const char* arguments;
    const char* says;
  } refusals[] = {{"service uninstall --name RpcSs", "the service RpcSs is not a reader service of zqxlink"},
                  {"service uninstall --name zqxtest-none", "there is no service named zqxtest-none"},
                  {"config --for-service RpcSs show", "the service RpcSs is not a reader service of zqxlink"}};
  for (const auto& refusal : refusals) {
    const ToolRun run = Run(refusal.arguments);
    EXPECT_EQ(run.exitCode, 1u) << refusal.arguments;
    EXPECT_NE(run.output.find(refusal.says), std::string::npos) << refusal.arguments << ": " << run.output;
  }
  EXPECT_TRUE(Service("RpcSs").Exists());
}

}  // namespace
}  // namespace zqx
