#pragma once
// Answers while the data source is away: a local copy of the compare table's
// compare column and return columns (CopyFile), made when the link comes up
// and made again every few minutes by a worker thread of its own, through a
// data-source connection of its own. The worker first removes the temporary
// files that a making killed midway left. A lookup that fails asks the copy
// instead (Find, on the main thread).
//
// The worker never holds up the main thread: it reads the source on a
// source thread with time limits, and Stop interrupts it and waits only for
// it to notice (a fraction of a second).

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "lookup/CopyFile.h"
#include "lookup/data/DataBackend.h"
#include "platform/Messages.h"
#include "options/Settings.h"

namespace zqx {

// The name of the copy file in the program folder.
inline constexpr const char* kCopyFileName = "ZQXCOPY.db";

// What the copy is made from for these settings and connection string: the
// return columns that a found answer reads (none when return field 1 is off).
CopyIdentity CopyIdentityFor(const Settings& settings, const std::string& connectionString);

class OfflineCopy {
 public:
  struct Plan {
    CopyIdentity identity;           // identity.source is the connection string read
    std::chrono::seconds every{15 * 60};  // from the end of one making to the start of the next
    std::chrono::hours maxAge{24};   // an older copy does not answer
  };
  // From the worker thread: a run log line (narrow), and the time the copy
  // now on disk was made (at start for a usable copy found there, and after
  // each making).
  using LogHook = std::function<void(const std::string& line)>;
  using MadeHook = std::function<void(CopyClock::time_point made)>;

  // path: the copy file (narrow).
  OfflineCopy(std::string path, LogHook log, MadeHook made);
  ~OfflineCopy();  // stops the worker
  OfflineCopy(const OfflineCopy&) = delete;
  OfflineCopy& operator=(const OfflineCopy&) = delete;

  // Starts the worker for plan (stopping one that runs). The first copy is
  // made at once.
  void Start(Plan plan);
  // Ends the worker; a making under way is abandoned (the last copy stays).
  void Stop();
  bool Running() const { return worker_.joinable(); }

  struct Answer {
    bool usable = false;              // the copy answered
    std::optional<data::Row> row;     // the found row (return columns); none: not found
    CopyClock::time_point made;       // when the copy was made
    std::string whyNot;               // when not usable: why (UTF-8)
  };
  // Main thread, while running: the copy's answer for value. Never throws.
  // A copy dated more than a minute ahead of now does not answer.
  Answer Find(const std::string& value, CopyClock::time_point now = CopyClock::now());
  // Main thread: the source itself found value. When the copy in use could
  // not answer it, the run log names it after the next making, if the new
  // copy still cannot (a compare rule the copy does not know). Never throws.
  void NoteSourceFound(const std::string& value, CopyClock::time_point now = CopyClock::now());

 private:
  struct Shared;
  static void Work(std::shared_ptr<Shared> shared, Plan plan, std::string path);

  std::string path_;
  LogHook log_;
  MadeHook made_;
  std::optional<Plan> plan_;  // of the running worker
  std::shared_ptr<Shared> shared_;
  std::thread worker_;
  CopyReader reader_;
};

// Why the copy described by info cannot answer for plan at now (UTF-8);
// empty when it can.
Message CopyUnusableReason(const std::optional<CopyInfo>& info, const OfflineCopy::Plan& plan,
                           CopyClock::time_point now = CopyClock::now());

// "12 min", "3 h 05 min", "2 d 4 h": how old a copy is.
std::string CopyAgeText(std::chrono::seconds age);

}  // namespace zqx
