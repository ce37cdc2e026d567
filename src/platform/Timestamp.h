#pragma once
// Local date and time in the texts that the data file and the run log carry.

#include <ctime>
#include <string>

namespace zqx {

// The user's regional date and time separators, as narrow text. Each is the
// regional one when that is a single character, otherwise "/" and ":".
struct Separators {
  std::string date = "/";
  std::string time = ":";
};

// Reads the separators of the user's regional settings. On Linux these are the
// LC_TIME date and time formats of the locale named by localeName ("" means the
// user's environment: LC_ALL, LC_TIME, LANG).
Separators RegionalSeparators(const char* localeName = "");

// The current local time.
std::tm LocalNow();

// "yyyy/mm/dd hh:MM:ss" with the given separators in place of "/" and ":".
std::string FormatTimestamp(const std::tm& when, const Separators& separators);

// The local zone's offset from UTC, in minutes, at the local time `local`
// (east of Greenwich positive).
int UtcOffsetMinutes(const std::tm& local);

// "yyyy-mmdd", the date part of the dated file names ("-" is literal).
std::string FormatFileDate(const std::tm& when);

}  // namespace zqx
