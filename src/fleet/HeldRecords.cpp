/*
 * Keeps records in arrival order behind one mutex and copies their count into the shared status
 * after each change. A consumer copies the oldest with Front, then removes as many as were taken
 * with DropFront.
 */
#include "fleet/HeldRecords.h"

#include <algorithm>

namespace zqx {

bool HeldRecords::Hold(MadeRecord record) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (records_.size() >= bound_) return false;
  records_.push_back(std::move(record));
  Show();
  return true;
}

std::vector<MadeRecord> HeldRecords::Front(std::size_t most) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto count = static_cast<std::ptrdiff_t>(std::min(most, records_.size()));
  return {records_.begin(), records_.begin() + count};
}

void HeldRecords::DropFront(std::size_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Clamped because erasing past the end is undefined: a count of 5 with 3 held removes 3.
  const auto dropped = static_cast<std::ptrdiff_t>(std::min(count, records_.size()));
  records_.erase(records_.begin(), records_.begin() + dropped);
  Show();
}

std::size_t HeldRecords::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_.size();
}

// Under the lock, so that the status never shows an older count after a newer one.
void HeldRecords::Show() {
  const std::size_t held = records_.size();
  status_.Update([held](StatusSnapshot& s) { s.heldInMemory = held; });
}

bool ShowSpoolFault(BridgeStatus& status, const std::string& fault) {
  bool changed = false;
  status.Update([&](StatusSnapshot& s) {
    // Only a switch between empty and non-empty counts; a different fault text is stored but
    // returns false.
    changed = s.spoolFault.empty() != fault.empty();
    s.spoolFault = fault;
  });
  return changed;
}

}  // namespace zqx
