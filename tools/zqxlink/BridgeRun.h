#pragma once
// The bridge of one folder, run until a stop: by zqxlink in a console, and
// by zqxlink as a Windows service.

#include <functional>
#include <string>

#include "StopSignals.h"

namespace zqxlink {

struct BridgeHooks {
  // The port and the data source are up (linked), or have failed or were
  // stopped while coming up (the run then ends).
  std::function<void(bool linked)> linkSettled;
  // A stop outran its deadline: the process ends right after this returns.
  std::function<void()> beforeForcedExit;
};

// programDir: the folder of ConFig.INI, the run log and the records, ending
// in a separator. stopSignals: a stop event ends the run. The exit code.
int RunBridge(const std::string& programDir, StopSignals& stopSignals, const BridgeHooks& hooks);

}  // namespace zqxlink
