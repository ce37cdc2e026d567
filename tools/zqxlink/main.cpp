// zqxlink: the bridge without a window. Loads ConFig.INI from the program
// directory as the window's start-up does, connects, and answers the device
// until SIGINT or SIGTERM (on Windows Ctrl-C, Ctrl-Break or the console's
// close); then disconnects. Message-box texts go to standard
// error with a timestamp. It never writes ConFig.INI.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "link/DeviceLink.h"
#include "link/HandOvers.h"
#include "link/LinkState.h"
#include "link/PortNames.h"
#include "lookup/DatedFiles.h"
#include "lookup/LineHandler.h"
#include "lookup/data/Connection.h"
#include "platform/CodePage.h"
#include "platform/NarrowPath.h"
#include "platform/SingleInstance.h"
#include "platform/Timestamp.h"
#include "shell/ConfigFile.h"
#include "shell/Settings.h"
#include "StderrMessages.h"
#include "StopSignals.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);

// The single-instance name of a program folder, given as a canonical path.
// Windows ignores the case of folder names, so there the letters are folded
// (not the second byte of a double-byte character).
std::string FolderLockName(std::string folder) {
#ifdef _WIN32
  for (std::size_t i = 0; i < folder.size(); ++i) {
    const auto c = static_cast<unsigned char>(folder[i]);
    if (zqx::codepage::IsDoubleByte() && zqx::codepage::IsLeadByte(c)) {
      ++i;
    } else if (c >= 'A' && c <= 'Z') {
      folder[i] = static_cast<char>(c - 'A' + 'a');
    }
  }
#endif
  return "ZQXWLDB:" + folder;
}

void PrintUsage(std::FILE* to) {
  std::fputs(
      "usage: zqxlink [--dir DIR]\n"
      "  Runs the bridge without a window, with the settings of DIR/ConFig.INI\n"
      "  (DIR defaults to the folder of this program). Writes the run log and\n"
      "  the data file into DIR. Stops on SIGINT or SIGTERM (Ctrl-C or\n"
      "  Ctrl-Break on Windows).\n",
      to);
}

// The folder of the running executable as narrow text, with a trailing separator.
std::string ExecutableDirectory() {
#ifdef _WIN32
  std::string self(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = GetModuleFileNameA(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (length == 0) return zqx::NarrowFromPath(std::filesystem::current_path()) + kSeparator;
    if (length < self.size()) {
      self.resize(length);
      break;
    }
    self.resize(self.size() * 2);
  }
  return self.substr(0, self.find_last_of("\\/") + 1);
#else
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) self = std::filesystem::current_path() / "zqxlink";
  return self.parent_path().string() + kSeparator;
#endif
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
    programDir = ExecutableDirectory();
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
  zqx::NamedMutex single(FolderLockName(programDir));
  if (single.AlreadyExisted()) {
    std::fprintf(stderr, "zqxlink: another bridge already runs for %s\n", programDir.c_str());
    return 1;
  }

  zqx::Settings settings;
  const zqx::TIniFile ini(zqx::ConfigFilePath(programDir));
  std::string runLogName;
  std::string dataFileName;
  try {
    try {
      zqx::LoadConnectAndPrefix(ini, settings);
    } catch (const std::exception& error) {
      messages.ShowError(error.what());
    }
    runLogName = zqx::MakeDatedFileName(programDir, "ZQXWDB", ".log");
    dataFileName = zqx::MakeDatedFileName(programDir, settings.TextFilePrefix, ".txt");
    zqx::LoadFileAndKind(ini, settings);
    try {
      zqx::LoadGuardedGroup(ini, settings);
    } catch (const std::exception& error) {
      messages.ShowMessage(error.what());
    }
    zqx::LoadPortName(ini, settings);
  } catch (const std::exception& error) {
    messages.ShowError(error.what());
    return 1;
  }

  zqx::data::Connection ADOC1;
  zqx::LinkState link;
  zqx::DatedFiles files(runLogName, dataFileName);
  zqx::LineHandler handler(settings, ADOC1, link, files, messages);
  zqx::MainTaskQueue mainQueue;
  zqx::QueuedHandOver handOver(mainQueue.Poster(), [&](const std::string& line) {
    // An error the handler does not catch (the data file or the run log)
    // is reported; the reader goes on with the next line.
    try {
      handler.HandleLine(line);
    } catch (const std::exception& error) {
      messages.ShowError(error.what());
    }
  });
  const std::string iniPath = ini.FileName();
  zqx::DeviceLink deviceLink(settings, ADOC1, link, files, messages, handOver,
                             [&](int number) { return zqx::DevicePathForPort(number, iniPath); });

  if (!deviceLink.Connect()) {
    if (link.Port) link.Port->Close();
    return 1;
  }
  std::fprintf(stderr, "zqxlink: linked on %s (%s)\n", settings.PortName.c_str(),
               link.Port ? link.Port->DevicePath().c_str() : "");

  // A lookup waiting on a silent data source ends at once as well.
  stopSignals.OnStop([&mainQueue, &ADOC1] {
    mainQueue.Quit();
    ADOC1.Interrupt();
  });
  mainQueue.RunUntilQuit();
  stopSignals.OnStop({});  // a later signal must not reach the queue as it goes away

  deviceLink.Disconnect();
  std::fputs("zqxlink: stopped\n", stderr);
  return 0;
}
