// zqxlink: the bridge without a window. Loads ConFig.INI from the program
// directory as the window's start-up does, connects, and answers the device
// until SIGINT or SIGTERM (on Windows Ctrl-C, Ctrl-Break or the console's
// close), which also end a Connect that waits on the data source; then
// disconnects. Message-box texts go to standard
// error with a timestamp. The bridge never writes ConFig.INI; `zqxlink
// config` writes, shows and checks it. `zqxlink service` runs the bridge of a
// folder as a Windows service.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "BridgeRun.h"
#include "ConfigCommand.h"
#include "ServiceCommand.h"
#include "bridge/Bridge.h"
#include "options/ConfigFile.h"
#include "options/ConfigReport.h"
#include "options/NetAddress.h"
#include "platform/CodePage.h"
#include "link/HandOvers.h"
#include "platform/NarrowPath.h"
#include "platform/ProgramDirectory.h"
#include "platform/SingleInstance.h"
#include "platform/StopDeadline.h"
#include "StderrMessages.h"
#include "StopSignals.h"

namespace {

constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);

void PrintUsage(std::FILE* to) {
  std::fputs(
      "usage: zqxlink [--dir DIR]\n"
      "  Runs the bridge without a window, with the settings of DIR/ConFig.INI\n"
      "  (DIR defaults to the folder of this program). Writes the run log and\n"
      "  the data file into DIR. Stops on SIGINT or SIGTERM (Ctrl-C or\n"
      "  Ctrl-Break on Windows).\n"
      "usage: zqxlink config [--dir DIR | --for-service NAME] set SECTION.KEY VALUE...\n"
      "       zqxlink config [--dir DIR | --for-service NAME] show | check\n"
      "  Writes one key of DIR/ConFig.INI (text in UTF-8, stored in Big5; a\n"
      "  connection string with a password is stored protected), shows the\n"
      "  settings as the bridge reads them, or checks the file (exit 1 when\n"
      "  it finds a problem). --for-service: the folder of that reader\n"
      "  service, its passwords sealed for the service (Windows).\n"
      "usage: zqxlink service install --dir DIR [--name NAME] [--account ACCOUNT]\n"
      "       zqxlink service uninstall --name NAME | --dir DIR | --all\n"
      "       zqxlink service list\n"
      "  The bridge of DIR as a Windows service (Windows only).\n",
      to);
}

// Says which settings file the bridge reads, and what in it will not be
// read as it seems to say; the bridge runs on all the same.
void ReportSettingsFile(const std::string& iniPath) {
  const std::string shown = zqx::Utf8FromNarrowPath(iniPath);
  if (!std::filesystem::exists(zqx::PathFromNarrow(iniPath))) {
    std::fprintf(stderr, "zqxlink: no %s; every option is at its default\n", shown.c_str());
    return;
  }
  std::fprintf(stderr, "zqxlink: settings from %s\n", shown.c_str());
  for (const std::string& finding : zqx::CheckConfigFile(iniPath)) {
    std::fprintf(stderr, "zqxlink: warning: %s\n", finding.c_str());
  }
}

// Why the port did not open, with what the user can do about it.
std::string PortFailure(const zqx::ComPort& port) {
  std::string hint;
  if (port.OpenFailed() == zqx::ComPort::OpenFailure::NoPermission) {
    hint = " (add the user to the group that owns the device, on Debian: sudo usermod -aG dialout "
           "$USER, then log in again)";
  } else if (zqx::IsNetworkAddress(port.DevicePath())) {
    hint = " (is the device server on and reachable from here? check the address under [Ports] in ConFig.INI)";
  } else if (port.OpenFailed() == zqx::ComPort::OpenFailure::NoSuchPort) {
    hint = " (is the reader plugged in? map the port to its device under [Ports] in ConFig.INI)";
  }
  return "cannot open " + port.PortName() + " (" + (port.DevicePath().empty() ? "no device" : port.DevicePath()) +
         "): " + port.OpenError() + hint;
}

// Clears the stop action when it goes out of scope.
struct StopActionCleared {
  zqxlink::StopSignals& signals;
  ~StopActionCleared() { signals.OnStop({}); }
};

// What the command line asks for (the service command aside).
struct CommandLine {
  std::string programDir;  // --dir, as given
  bool configMode = false;
  std::string forService;
  std::vector<std::string> configArgs;
  // Set when the command line was answered already: --help, or a bad argument.
  std::optional<int> exitCode;
};

CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine command;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc && command.configArgs.empty()) {
      command.programDir = argv[++i];
    } else if (command.configMode && std::strcmp(argv[i], "--for-service") == 0 && i + 1 < argc &&
               command.configArgs.empty()) {
      command.forService = argv[++i];
    } else if (i == 1 && std::strcmp(argv[i], "config") == 0) {
      command.configMode = true;
    } else if (command.configMode) {
      command.configArgs.emplace_back(argv[i]);
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      PrintUsage(stdout);
      command.exitCode = 0;
      return command;
    } else {
      std::fprintf(stderr, "zqxlink: unexpected argument '%s'\n", argv[i]);
      PrintUsage(stderr);
      command.exitCode = 2;
      return command;
    }
  }
  return command;
}

// The folder the command works in: the reader service's (--for-service),
// the one given (--dir) or this program's, ending with a separator. Returns
// 0, or the exit code after saying why there is none.
int ChooseProgramFolder(CommandLine& command) {
  if (!command.forService.empty()) {
    if (!command.programDir.empty()) {
      std::fputs("zqxlink config: give either --dir or --for-service, not both\n", stderr);
      return 2;
    }
    const std::optional<std::string> folder = zqxlink::ServiceFolder(command.forService);
    if (!folder) return 1;
    command.programDir = *folder;
  }
  if (command.programDir.empty()) {
    command.programDir = zqx::ExecutableDirectory();
    return 0;
  }
  // One folder has one name, so that the single-instance rule holds
  // however the folder was written.
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::canonical(zqx::PathFromNarrow(command.programDir), error);
  if (error || !std::filesystem::is_directory(canonical)) {
    std::fprintf(stderr, "zqxlink: '%s' is not a folder\n", command.programDir.c_str());
    return 2;
  }
  command.programDir = zqx::NarrowFromPath(canonical);
  if (command.programDir.empty() || command.programDir.back() != kSeparator) command.programDir += kSeparator;
  return 0;
}

// The link did not come up: why, on standard error when the port would not
// open, and into the run log too, so that a service restarting the bridge
// keeps why each start failed (in one run log for the day's row).
void ReportLinkFailure(zqx::Bridge& bridge) {
  std::string reason = bridge.deviceLink().ConnectFailure();
  if (bridge.link().Port && !bridge.link().Port->OpenError().empty()) {
    reason = PortFailure(*bridge.link().Port);
    std::fprintf(stderr, "zqxlink: %s\n", reason.c_str());
  }
  bridge.StartFailed(reason.empty() ? "the link did not come up" : reason);
}

// The link is up: on which port, and whether the local copy answers for a
// data source that could not be opened.
void ReportLinked(zqx::Bridge& bridge) {
  // The port's own name: the settings file may name it another way ("3").
  std::fprintf(stderr, "zqxlink: linked on %s (%s)\n",
               bridge.link().Port ? bridge.link().Port->PortName().c_str() : "",
               bridge.link().Port ? bridge.link().Port->DevicePath().c_str() : "");
  if (const zqx::StatusSnapshot status = bridge.status().Snapshot(); status.sourceAway) {
    std::string reason = status.sourceAwayReason;
    std::replace_if(reason.begin(), reason.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    std::fprintf(stderr, "zqxlink: the data source cannot be opened (%s); the local copy answers until it is back\n",
                 reason.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "service") == 0) {
    return zqxlink::RunServiceCommand(std::vector<std::string>(argv + 2, argv + argc));
  }
  CommandLine command = ParseCommandLine(argc, argv);
  if (command.exitCode) return *command.exitCode;
  if (const int failed = ChooseProgramFolder(command); failed != 0) return failed;
  if (command.configMode) {
    return zqxlink::RunConfig(zqx::ConfigFilePath(command.programDir), command.configArgs,
                              command.forService.empty() ? zqx::SealFor::ThisUser : zqx::SealFor::ServiceFolder);
  }
  // SIGINT and SIGTERM are taken by a thread of their own; block them before
  // any other thread starts so that none of those receives them.
  zqxlink::StopSignals stopSignals;
  return zqxlink::RunBridge(command.programDir, stopSignals, {});
}

int zqxlink::RunBridge(const std::string& programDir, StopSignals& stopSignals, const BridgeHooks& hooks) {
  ReportSettingsFile(zqx::ConfigFilePath(programDir));

  zqxlink::StderrMessages messages;
  zqx::MainTaskQueue mainQueue;
  zqx::Bridge bridge({.programDirectory = programDir,
                        .instanceLocks = {zqx::FolderLockName(programDir)},
                        .post = mainQueue.Poster(),
                        .listPorts = {},
                        .portNotice = [&messages](zqx::PortEvent, const std::string& text) {
                          messages.ShowMessage(text);
                        },
                        .scanOutcome = {}},
                       messages);
  // A stop interrupts whatever waits on the data source, Connect included;
  // should the stop still hang, past the deadline or on a second signal the
  // bridge ends at once.
  std::atomic<bool> stopRequested{false};
  zqx::StopDeadline stopDeadline(std::chrono::seconds(3), 0, [&hooks] {
    std::fputs("zqxlink: stopped without waiting for the data source\n", stderr);
    if (hooks.beforeForcedExit) hooks.beforeForcedExit();
  });
  stopSignals.OnStop([&] {
    stopRequested = true;
    mainQueue.Quit();
    bridge.connection().Interrupt();
    stopDeadline.Arm();
  });
  // A later signal must not reach the queue or the program as they go away.
  const StopActionCleared stopActionCleared{stopSignals};

  switch (bridge.Start()) {
    case zqx::Bridge::StartUp::AlreadyRunning:
      std::fprintf(stderr, "zqxlink: another bridge already runs for %s\n", programDir.c_str());
      return 1;
    case zqx::Bridge::StartUp::EndedEarly:
      return 1;
    case zqx::Bridge::StartUp::Ready:
      break;
  }

  const bool linked = !stopRequested && bridge.deviceLink().Connect();
  if (hooks.linkSettled) hooks.linkSettled(linked && !stopRequested);
  if (stopRequested) {
    bridge.deviceLink().Disconnect();
    std::fputs("zqxlink: stopped\n", stderr);
    return 0;
  }
  if (!linked) {
    ReportLinkFailure(bridge);
    return 1;
  }
  ReportLinked(bridge);

  mainQueue.RunUntilQuit();
  bridge.deviceLink().Disconnect();
  std::fputs("zqxlink: stopped\n", stderr);
  return 0;
}
