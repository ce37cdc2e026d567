#pragma once
// Today's count of scans, kept across runs: a small file in the program's
// folder holds the day and the scans handled on it, so that a start later
// the same day counts on instead of starting again at 0. One line,
// "yyyy-mm-dd N" and CR LF; rewritten whole (durably) after every scan.

#include <ctime>
#include <string>

namespace zqx {

inline constexpr const char* kDayCountFileName = "ZQXWDB-today.txt";

// The file's text for `count` scans on the day of `day`.
std::string DayCountText(const std::tm& day, int count);
// The scans that text counts on the day of `now`: 0 for another day, or for
// a text that is not one such line.
int DayCountOn(const std::string& text, const std::tm& now);

class DayCountFile {
 public:
  // folder: narrow, with a trailing separator.
  explicit DayCountFile(const std::string& folder);

  // The scans counted on the day of `now`; 0 when there is no file or it
  // cannot be read (a count is not worth stopping a start for).
  int CountOn(const std::tm& now) const;
  // Rewrites the file. Throws zqx::Error naming the file when it cannot.
  void Save(const std::tm& day, int count) const;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace zqx
