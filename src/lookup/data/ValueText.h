#pragma once
// The one text form of a looked-up value, the same whatever the data source:
// every backend hands its typed values to these functions.
//
// - reals in the shortest form that reads back at the column's precision:
//   15 significant digits for doubles, 7 for singles ("3.3", "0.3", "0.1",
//   "1e+21"), with the regional decimal separator;
// - decimals as stored ("12.50"), with the regional decimal separator;
// - dates as year, month and day, and times as 24-hour hour, minute and
//   second, joined by the regional separators ("2024/01/31 13:05:09"); the
//   date alone when the time is midnight, the time alone for a time of day;
// - booleans as "True" or "False"; a null is the empty text.

#include <optional>
#include <string>
#include <string_view>

namespace zqx::data {

// The regional separators the texts use; each a single character (the
// defaults where the region's is longer).
struct ValueFormat {
  char decimalPoint = '.';
  std::string dateSeparator = "/";
  std::string timeSeparator = ":";
};

// The user's regional settings (decimal separator, date and time separators).
ValueFormat RegionalValueFormat();

struct DateTimeParts {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0;
  bool hasDate = true;  // false for a time of day alone
};

inline constexpr int kDoubleDigits = 15;
inline constexpr int kSingleDigits = 7;

std::string FormatReal(double value, int significantDigits, const ValueFormat& format);
std::string FormatDecimal(std::string text, const ValueFormat& format);
std::string FormatBoolean(bool value);
std::string FormatDateTime(const DateTimeParts& value, const ValueFormat& format);

// A date or time written the ISO way, as sources without a date type hold
// them: "YYYY-MM-DD", then optionally " HH:MM:SS" or "THH:MM:SS" (seconds
// and a fraction of them may be left out), or a time "HH:MM:SS" alone.
// Nothing for any other text.
std::optional<DateTimeParts> ParseIsoDateTime(std::string_view text);

// The user's regional decimal separator (a single character; '.' when the
// region's is longer).
char RegionalDecimalPoint();

}  // namespace zqx::data
