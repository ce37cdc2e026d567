// zqxlink: the bridge without a window. Loads ConFig.INI from the program
// directory as the window's start-up does, connects, and answers the device
// until SIGINT or SIGTERM (on Windows Ctrl-C, Ctrl-Break or the console's
// close); then disconnects. Message-box texts go to standard
// error with a timestamp. It never writes ConFig.INI.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/Program.h"
#include "link/HandOvers.h"
#include "platform/NarrowPath.h"
#include "platform/ProgramDirectory.h"
#include "platform/SingleInstance.h"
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
      "  Ctrl-Break on Windows).\n",
      to);
}

}  // namespace

int main(int argc, char** argv) {
  std::string programDir;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
      programDir = argv[++i];
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      PrintUsage(stdout);
      return 0;
    } else {
      std::fprintf(stderr, "zqxlink: unexpected argument '%s'\n", argv[i]);
      PrintUsage(stderr);
      return 2;
    }
  }
  if (programDir.empty()) {
    programDir = zqx::ExecutableDirectory();
  } else {
    // One folder has one name, so that the single-instance rule holds
    // however the folder was written.
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::canonical(zqx::PathFromNarrow(programDir), error);
    if (error || !std::filesystem::is_directory(canonical)) {
      std::fprintf(stderr, "zqxlink: '%s' is not a folder\n", programDir.c_str());
      return 2;
    }
    programDir = zqx::NarrowFromPath(canonical);
    if (programDir.empty() || programDir.back() != kSeparator) programDir += kSeparator;
  }

  // SIGINT and SIGTERM are taken by a thread of their own; block them before
  // any other thread starts so that none of those receives them.
  zqxlink::StopSignals stopSignals;

  zqxlink::StderrMessages messages;
  zqx::MainTaskQueue mainQueue;
  zqx::Program program({programDir, {zqx::FolderLockName(programDir)}, mainQueue.Poster(), {}},
                       messages);
  switch (program.Start()) {
    case zqx::Program::StartUp::AlreadyRunning:
      std::fprintf(stderr, "zqxlink: another bridge already runs for %s\n", programDir.c_str());
      return 1;
    case zqx::Program::StartUp::EndedEarly:
      return 1;
    case zqx::Program::StartUp::Ready:
      break;
  }

  if (!program.deviceLink().Connect()) return 1;
  const zqx::Settings& settings = program.settings();
  std::fprintf(stderr, "zqxlink: linked on %s (%s)\n", settings.PortName.c_str(),
               program.link().Port ? program.link().Port->DevicePath().c_str() : "");

  stopSignals.OnStop([&mainQueue] { mainQueue.Quit(); });
  mainQueue.RunUntilQuit();
  stopSignals.OnStop({});  // a later signal must not reach the queue as it goes away

  program.deviceLink().Disconnect();
  std::fputs("zqxlink: stopped\n", stderr);
  return 0;
}
