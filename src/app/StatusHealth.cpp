/*
 * Judges health from a status snapshot, checking the port before the last lookup.
 */
#include "app/StatusHealth.h"

namespace zqx {

Health HealthOf(const StatusSnapshot& snapshot) {
  if (!snapshot.portOpen) return {false, "the serial port is not open"};
  if (!snapshot.lastLookupAnswered) {
    std::string reason = snapshot.lastLookupError;
    // Keeps the reason on one line: each line break character becomes a space.
    for (char& c : reason) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    return {false, "the data source failed the last lookup: " + reason};
  }
  return {true, "ok: the port is open and the data source answered"};
}

}  // namespace zqx
