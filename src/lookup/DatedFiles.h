#pragma once
// The dated data file and the run log: their names (prefix + start date +
// sequence number + extension, chosen once at start), and the two writes.
// Both files are narrow text, every line ended by CR LF.
//
// Each write keeps the visible result of rewriting the whole file, yet costs
// the same whatever the file's size: while a file is exactly as this object
// left it, the new line is appended; otherwise the file is read back and
// rewritten in full. Either way the line is on disk when the call returns, a
// crash during a full rewrite leaves the old file in place, never a cut-short
// one, and a file made read-only is refused and left as it is. A write whose
// new contents are in place counts as done even when the folder could not be
// flushed afterwards; the run log then says so once per run.

#include <cstddef>
#include <ctime>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/DurableFile.h"
#include "platform/Timestamp.h"
#include "options/Settings.h"

namespace zqx {

// Makes programDir the current directory (throws zqx::Error when it cannot),
// then returns programDir + prefix + "yyyy-mmdd" + "-NN" + extension for the
// first NN (01, 02, ... 99, 100, ...) whose file does not exist. programDir
// is a path as the program holds paths (platform/NarrowPath.h) and ends with
// a separator; prefix is narrow text, put into the name in that path form.
// The returned path has programDir in its short (8.3) form where the file
// system keeps one. `today` is the date to use.
std::string MakeDatedFileName(const std::string& programDir, const std::string& prefix,
                              const std::string& extension, const std::tm& today);
std::string MakeDatedFileName(const std::string& programDir, const std::string& prefix,
                              const std::string& extension);  // today = LocalNow()

class DatedFiles {
 public:
  // clock gives the local time for each timestamp (tests pass a fixed one).
  using Clock = std::tm (*)();
  DatedFiles(std::string runLogName, std::string dataFileName,
             Separators separators = RegionalSeparators(), Clock clock = &LocalNow);

  // Appends "timestamp, message" to the run log. Throws zqx::Error when the
  // file cannot be written or is read-only (the line is kept in memory and
  // reaches the file with the next successful write). Lines are kept in
  // memory only until written, and at most kMaxUnwrittenLines of them or
  // kMaxUnwrittenBytes in all: beyond that the oldest are dropped, and the
  // next successful write begins with a line that says how many.
  void WriteLog(const std::string& message);
  static constexpr std::size_t kMaxUnwrittenLines = 1000;
  static constexpr std::size_t kMaxUnwrittenBytes = 256 * 1024;

  // When settings.WriteEnabled: logs "Write Data = <line>", then appends the
  // line (with "timestamp," before it when settings.DateColumn) to the data
  // file. The line is on disk when it returns. Throws zqx::Error on failure;
  // a read-only data file is refused before anything is logged.
  void RecordLine(const std::string& line, const Settings& settings);

  // Records the lines from now on in another data file.
  void ChooseDataFile(std::string dataFileName);

  const std::string& RunLogName() const { return runLogName_; }
  const std::string& DataFileName() const { return dataFileName_; }
  // Run log lines whose write failed, waiting for the next write, oldest first.
  std::vector<std::string> UnwrittenLogLines() const {
    return {unwrittenLog_.begin(), unwrittenLog_.end()};
  }

 private:
  void HoldBack(std::string line);
  void NoteUnflushedFolder(const durable::Replaced& replaced, const std::string& path);

  std::string runLogName_;
  std::string dataFileName_;
  Separators separators_;
  Clock clock_;
  std::deque<std::string> unwrittenLog_;
  std::size_t unwrittenBytes_ = 0;
  std::size_t droppedLogLines_ = 0;  // dropped since the last successful write
  bool unflushedFolderNoted_ = false;
  // Each file as this object last left it; none when it must be rewritten in
  // full (not written yet, a write failed, or its bytes are not those that a
  // read and rewrite would give).
  std::optional<durable::FileStamp> runLogLeft_;
  std::optional<durable::FileStamp> dataFileLeft_;
};

}  // namespace zqx
