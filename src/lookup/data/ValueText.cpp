/*
 * Turns typed values into their text form and parses ISO dates and times back into parts. Numbers
 * are first written with a point, which FormatDecimal then replaces by the regional one.
 * ParseIsoDateTime walks the text with a shared position that its small helpers advance, and its
 * result can go straight to FormatDateTime. Neither direction keeps state between calls; the
 * separators come in with each ValueFormat.
 */
#include "lookup/data/ValueText.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/Timestamp.h"

namespace zqx::data {

ValueFormat RegionalValueFormat() {
  const Separators separators = RegionalSeparators();
  return ValueFormat{RegionalDecimalPoint(), separators.date, separators.time};
}

std::string FormatReal(double value, int significantDigits, const ValueFormat& format) {
  if (value == 0) return "0";  // also -0
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char buffer[64];
  // to_chars does not depend on the process locale, unlike printf; the
  // general form drops trailing zeros.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, significantDigits);
  return FormatDecimal(std::string(buffer, result.ptr), format);
}

std::string FormatDecimal(std::string text, const ValueFormat& format) {
  if (format.decimalPoint != '.') {
    for (char& c : text) {
      if (c == '.') c = format.decimalPoint;
    }
  }
  return text;
}

std::string FormatBoolean(bool value) { return value ? "True" : "False"; }

std::string FormatDateTime(const DateTimeParts& value, const ValueFormat& format) {
  char part[16];
  std::string time;
  for (int field : {value.hour, value.minute, value.second}) {
    std::snprintf(part, sizeof part, "%02d", field);
    if (!time.empty()) time += format.timeSeparator;
    time += part;
  }
  // A time of day is returned in full even at midnight, as "00:00:00", because the shortening
  // below applies only to values with a date.
  if (!value.hasDate) return time;
  std::snprintf(part, sizeof part, "%04d", value.year);
  std::string date = part;
  for (int field : {value.month, value.day}) {
    std::snprintf(part, sizeof part, "%02d", field);
    date += format.dateSeparator;
    date += part;
  }
  const bool midnight = value.hour == 0 && value.minute == 0 && value.second == 0;
  return midnight ? date : date + " " + time;
}

namespace {

// Reads exactly `count` digits at `at` into `value`; a sign is no digit.
bool Digits(std::string_view text, std::size_t& at, std::size_t count, int& value) {
  // The position moves only on success, but value may already be overwritten when a later
  // character is no digit.
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  at += count;
  return true;
}

bool Char(std::string_view text, std::size_t& at, char c) {
  // A mismatch consumes nothing, so a caller can try another character at the same place, as
  // ParseIsoDateTime does with ' ' and 'T'.
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

bool Time(std::string_view text, std::size_t& at, DateTimeParts& parts) {
  if (!Digits(text, at, 2, parts.hour) || !Char(text, at, ':') || !Digits(text, at, 2, parts.minute)) return false;
  // Without this part the seconds keep their default, so "13:05" means 13:05:00. Fraction digits
  // are skipped, not rounded: "13:05:09.999" gives second 9.
  if (Char(text, at, ':')) {
    if (!Digits(text, at, 2, parts.second)) return false;
    if (Char(text, at, '.')) {
      const std::size_t start = at;
      while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
      if (at == start) return false;
    }
  }
  // The text must be used up, so a trailing zone such as in "13:05:09Z" makes the parse fail.
  return at == text.size() && parts.hour < 24 && parts.minute < 60 && parts.second < 60;
}

}  // namespace

std::optional<DateTimeParts> ParseIsoDateTime(std::string_view text) {
  DateTimeParts parts;
  std::size_t at = 0;
  // A colon in third place tells "13:05" from a date, which has a digit of the year there.
  if (text.size() > 2 && text[2] == ':') {
    parts.hasDate = false;
    if (Time(text, at, parts)) return parts;
    return std::nullopt;
  }
  if (!Digits(text, at, 4, parts.year) || !Char(text, at, '-') || !Digits(text, at, 2, parts.month) ||
      !Char(text, at, '-') || !Digits(text, at, 2, parts.day) || parts.month < 1 || parts.month > 12 ||
      parts.day < 1 || parts.day > 31) {
    return std::nullopt;
  }
  // A date alone leaves the time at zero, which FormatDateTime reads as midnight and leaves out.
  if (at == text.size()) return parts;
  if (!Char(text, at, ' ') && !Char(text, at, 'T')) return std::nullopt;
  if (Time(text, at, parts)) return parts;
  return std::nullopt;
}

}  // namespace zqx::data
