#pragma once
// How one scan changes the bridge's status: its result counted, its answer
// time in the histogram, and whether the data source answered.

#include "fleet/BridgeStatus.h"
#include "lookup/ScanOutcome.h"

namespace zqx {

void CountScan(StatusSnapshot& status, const ScanOutcome& outcome);

}  // namespace zqx
