/*
 * Carries a run log's name from one start to the next in a small marker file, since nothing is
 * kept in memory. MarkStartFailed writes the name, ChooseRunLogName checks it before reuse, and
 * EndFailedStarts deletes it. Paths are joined as plain text, so programDir must end with a
 * separator.
 */
#include "lookup/FailedStarts.h"

#include <filesystem>
#include <system_error>

#include "lookup/DatedFiles.h"
#include "platform/DurableFile.h"
#include "platform/NarrowPath.h"
#include "platform/ShortPath.h"
#include "platform/Timestamp.h"

namespace zqx {
namespace {

// Without a separator, npos + 1 wraps to 0 and the whole path is returned.
std::string FileNameOf(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }

// The run log the marker names, if it names one of today's that exists.
std::string MarkedRunLog(const std::string& programDir, const std::tm& today) {
  std::string name;
  if (!durable::ReadWhole(programDir + kFailedStartMarker, name)) return {};
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  const std::string day = std::string(kRunLogPrefix) + FormatFileDate(today) + "-";
  const std::string extension = kRunLogExtension;
  // The size test comes first so the subtraction below cannot wrap. It is strict: a name ending
  // "-.log" fails, "-2.log" passes.
  const bool ofToday = name.size() > day.size() + extension.size() && name.rfind(day, 0) == 0 &&
                       name.compare(name.size() - extension.size(), extension.size(), extension) == 0 &&
                       name.find_first_of("/\\") == std::string::npos;
  std::error_code error;
  if (!ofToday || !std::filesystem::is_regular_file(PathFromNarrow(programDir + name), error)) return {};
  return name;
}

}  // namespace

std::string ChooseRunLogName(const std::string& programDir, const std::tm& today) {
  // Runs even when the marked name wins, because it also sets the current folder.
  std::string next = MakeDatedFileName(programDir, kRunLogPrefix, kRunLogExtension, today);
  const std::string marked = MarkedRunLog(programDir, today);
  return marked.empty() ? next : ShortDirectoryName(programDir) + marked;
}

std::string ChooseRunLogName(const std::string& programDir) { return ChooseRunLogName(programDir, LocalNow()); }

void MarkStartFailed(const std::string& programDir, const std::string& runLogName) {
  durable::ReplaceWhole(programDir + kFailedStartMarker, FileNameOf(runLogName) + "\n");
}

void EndFailedStarts(const std::string& programDir) {
  std::error_code ignored;  // no marker is the usual case
  std::filesystem::remove(PathFromNarrow(programDir + kFailedStartMarker), ignored);
}

}  // namespace zqx
