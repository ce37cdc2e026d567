#pragma once
// The dated data file and the run log: their names (prefix + start date +
// sequence number + extension, chosen once at start), and the two writes.
// Both files are narrow text, every line ended by CR LF.

#include <ctime>
#include <string>
#include <vector>

#include "platform/Timestamp.h"
#include "shell/Settings.h"

namespace zqx {

// Makes programDir the current directory (throws zqx::Error when it cannot),
// then returns programDir + prefix + "yyyy-mmdd" + "-NN" + extension for the
// first NN (01, 02, ... 99, 100, ...) whose file does not exist. programDir
// ends with a separator. `today` is the date to use.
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
  // file cannot be written (the line is kept in memory and reaches the file
  // with the next successful write).
  void WriteLog(const std::string& message);

  // When settings.WriteEnabled: logs "Write Data = <line>", then appends the
  // line (with "timestamp," before it when settings.DateColumn) to the data
  // file. The line is on disk when it returns. Throws zqx::Error on failure.
  void RecordLine(const std::string& line, const Settings& settings);

  const std::string& RunLogName() const { return runLogName_; }
  const std::string& DataFileName() const { return dataFileName_; }
  const std::vector<std::string>& RunLogLines() const { return runLogLines_; }

 private:
  std::string runLogName_;
  std::string dataFileName_;
  Separators separators_;
  Clock clock_;
  std::vector<std::string> runLogLines_;
};

}  // namespace zqx
