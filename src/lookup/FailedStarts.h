#pragma once
// Failed starts in a row share one run log. A start that fails leaves a
// marker in the program folder naming its run log; the next start on the same
// day writes into that run log again instead of taking the next number, so a
// service that restarts a bridge every few seconds leaves one file with every
// start's reason, not one file per start. A start that succeeds removes the
// marker and so ends the row; the start after it takes a new number again.

#include <ctime>
#include <string>

namespace zqx {

inline constexpr char kRunLogPrefix[] = "ZQXWDB";
inline constexpr char kRunLogExtension[] = ".log";
// The marker's name in the program folder; it holds the run log's file name.
inline constexpr char kFailedStartMarker[] = "ZQXWDB-failed-start";

// The run log for a start on `today`: the one the marker names when that is a
// run log of today that still exists, otherwise the next free name of the day
// (MakeDatedFileName, which also makes programDir the current folder and
// throws zqx::Error when it cannot).
std::string ChooseRunLogName(const std::string& programDir, const std::tm& today);
std::string ChooseRunLogName(const std::string& programDir);  // today = LocalNow()

// Leaves the marker naming runLogName (a path in programDir). Throws
// zqx::Error when it cannot be written; the next start then takes a new name.
void MarkStartFailed(const std::string& programDir, const std::string& runLogName);

// Removes the marker, if any.
void EndFailedStarts(const std::string& programDir);

}  // namespace zqx
