/*
 * Runs one folder's bridge in a child process that a service steers through two inherited event
 * handles. The arguments are parsed and checked first, and nothing starts unless all of them hold.
 * A side thread then turns the service's stop event into a stop request, while the calling thread
 * stays in RunBridge until the bridge ends.
 */
#include "SupervisedBridge_win32.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "BridgeRun.h"
#include "BridgeSupervisor_win32.h"
#include "platform/NarrowPath.h"

namespace zqxlink {
namespace {

// An event handle inherited from the service's process, as its number on
// the command line; null when the text is not one.
HANDLE InheritedEvent(const std::string& number) {
  std::uintptr_t value = 0;
  for (char c : number) {
    if (c < '0' || c > '9') return nullptr;
    // "284" builds up as 2, 28, 284; a sign, space or hex letter gives null.
    value = value * 10 + static_cast<std::uintptr_t>(c - '0');
  }
  DWORD flags = 0;
  const HANDLE handle = reinterpret_cast<HANDLE>(value);
  // The number must name a handle open in this process; empty text would otherwise pass as 0.
  return !number.empty() && GetHandleInformation(handle, &flags) ? handle : nullptr;
}

}  // namespace

int RunSupervisedBridge(const std::vector<std::string>& args) {
  std::string folder;
  HANDLE stopEvent = nullptr;
  HANDLE linkedEvent = nullptr;
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--dir") folder = args[i + 1];
    if (args[i] == "--stop-event") stopEvent = InheritedEvent(args[i + 1]);
    if (args[i] == "--linked-event") linkedEvent = InheritedEvent(args[i + 1]);
  }
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::canonical(zqx::PathFromNarrow(folder), error);
  // Six arguments are three name and value pairs, so a repeated option leaves another one unset
  // and is refused here.
  if (args.size() != 6 || stopEvent == nullptr || linkedEvent == nullptr || error ||
      !std::filesystem::is_directory(canonical)) {
    std::fputs("zqxlink service bridge: this is what a reader service starts for its folder; to run the bridge "
               "of a folder here, use zqxlink --dir FOLDER\n", stderr);
    return 2;
  }
  std::string programDir = zqx::NarrowFromPath(canonical);
  if (programDir.empty() || programDir.back() != '\\') programDir += '\\';

  StopSignals stopSignals;
  // The service's stop reaches the bridge's own stop path through this
  // thread, which also ends once the bridge has.
  const UniqueHandle finished(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::thread stopWaiter([&] {
    const HANDLE waits[] = {stopEvent, finished.get()};
    // If both events are set, the lower index wins and Request still runs, harmlessly, as
    // RunBridge has cleared its action by then.
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0) stopSignals.Request();
  });
  const int exitCode = RunBridge(programDir, stopSignals, {.linkSettled =
                                                               [linkedEvent](bool linked) {
                                                                 if (linked) SetEvent(linkedEvent);
                                                               },
                                                           .beforeForcedExit = {}});
  // Without this, the join would hang whenever the bridge ends without a stop from the service.
  SetEvent(finished.get());
  stopWaiter.join();
  return exitCode;
}

}  // namespace zqxlink
