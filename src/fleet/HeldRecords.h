#pragma once
// Scan records the spool could not take (its file cannot be written, or it
// is at its capacity), held in memory until the spool or the central server
// takes them. Bounded: a record beyond the bound is not held, and the caller
// names it as lost. The number held is shown in BridgeStatus::heldInMemory.
//
// The main thread adds at the back; only the forwarder's thread takes from
// the front (and the main thread once the forwarder has ended), so a Front
// read stays the front until its DropFront.

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "fleet/BridgeStatus.h"
#include "fleet/ScanSpool.h"

namespace zqx {

class HeldRecords {
 public:
  static constexpr std::size_t kDefaultBound = 10000;

  HeldRecords(BridgeStatus& status, std::size_t bound = kDefaultBound) : status_(status), bound_(bound) {}

  // Holds the record at the back; false when the bound is reached.
  bool Hold(MadeRecord record);
  // The oldest held, at most `most`.
  std::vector<MadeRecord> Front(std::size_t most) const;
  // Forgets the `count` oldest (taken by the spool or the server).
  void DropFront(std::size_t count);
  std::size_t Size() const;
  std::size_t Bound() const { return bound_; }

 private:
  void Show();

  BridgeStatus& status_;
  std::size_t bound_;
  mutable std::mutex mutex_;
  std::deque<MadeRecord> records_;
};

// Shows why the spool cannot be written (empty: it can); true when that
// changed from can to cannot or back, for the caller to say so once.
bool ShowSpoolFault(BridgeStatus& status, const std::string& fault);

}  // namespace zqx
