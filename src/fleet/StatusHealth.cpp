/*
 * Turns a status snapshot into a health level and a one-line reason. The checks that mean down
 * come first and return at once, so the first match alone gives the reason. Lesser faults are
 * collected after them and joined, and a snapshot with none is ok.
 */
#include "fleet/StatusHealth.h"

#include <vector>

namespace zqx {
namespace {

std::string OneLine(std::string text) {
  for (char& c : text) {
    // Replaced one for one, so a CR LF pair leaves two spaces.
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const auto& part : parts) text += (text.empty() ? "" : "; ") + part;
  return text;
}

}  // namespace

Health HealthOf(const StatusSnapshot& s) {
  using Level = Health::Level;
  if (!s.portOpen) return {Level::Down, "the serial port is not open"};
  if (s.sourceAway && !s.copyUsable) {
    return {Level::Down, "the data source is away and no usable local copy answers: " + OneLine(s.sourceAwayReason)};
  }
  if (!s.sourceAway && !s.lastLookupAnswered && !s.copyUsable) {
    return {Level::Down, "the data source failed the last lookup: " + OneLine(s.lastLookupError)};
  }
  // A spool fault counts as down only once records are lost. With 5 held and none lost, it falls
  // through and is listed below as degraded.
  if (!s.spoolFault.empty() && s.recordsLost > 0) {
    return {Level::Down, "scan records cannot be kept: " + OneLine(s.spoolFault)};
  }

  std::vector<std::string> degraded;
  if (s.sourceAway) degraded.push_back("answers come from the local copy: " + OneLine(s.sourceAwayReason));
  // The copy is usable here, because the same case without one has already returned as down.
  if (!s.sourceAway && !s.lastLookupAnswered) {
    degraded.push_back("the local copy answered the last lookup: " + OneLine(s.lastLookupError));
  }
  if (!s.spoolFault.empty()) {
    degraded.push_back("the spool cannot keep records (" + std::to_string(s.heldInMemory) +
                       " held in memory): " + OneLine(s.spoolFault));
  }
  if (s.centralOn && !s.centralUp && s.spoolRows > 0) {
    degraded.push_back(std::to_string(s.spoolRows) + " records wait in the spool for the central server");
  }
  if (!degraded.empty()) return {Level::Degraded, "degraded: " + Joined(degraded)};
  return {Level::Ok, "ok: the port is open and the data source answered"};
}

}  // namespace zqx
