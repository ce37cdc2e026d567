/*
 * Holds a table's cells row after row and answers lookups through a hash index for each column,
 * built when that column is first searched. FindFirst lets the column's type decide how the
 * searched text is read, then asks the index for the lowest matching row; NarrowRow turns that row
 * into narrow text for the caller. The free functions convert between code pages and between text,
 * numbers and date serials, so that cells and searched values follow the same rules.
 */
#include "lookup/data/FileTable.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <unordered_map>

#include "lookup/data/ValueText.h"
#include "platform/AsciiCase.h"
#include "platform/CodePage.h"
#include "platform/Error.h"

namespace zqx::data::filetable {

namespace {

// The result is a view into the caller's text and must not outlive it. Line breaks do not count as
// blanks here.
std::string_view TrimBlanks(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// A truth value as the original provider reads one from text: a number
// (non-zero is true) or one of the words true/false, yes/no, on/off.
std::optional<bool> ParseTruth(std::string_view text) {
  // A number is tried first, so "-1" and "0.5" are true and "0" is false; the words are compared
  // only when the text is no number.
  if (const auto number = ParseNumber(text)) return *number != 0;
  const std::string word = AsciiLowered(TrimBlanks(text));
  if (word == "true" || word == "yes" || word == "on") return true;
  if (word == "false" || word == "no" || word == "off") return false;
  return std::nullopt;
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

[[noreturn]] void ThrowTypeMismatch() { throw Error("Data type mismatch in criteria expression"); }

// -0 and 0 are one key.
double NumberKey(double value) { return value == 0 ? 0.0 : value; }

// Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
void CivilFromDays(long long days, long long& year, unsigned& month, unsigned& day) {
  // Counts from 0000-03-01 instead, so that a leap day is the last day of its year. Day 0 becomes
  // 719468, which is era 4, year 369 of the era and day 306 of that year, and ends as 1970-01-01.
  days += 719468;
  // Integer division rounds toward zero, so a negative count is moved down first to land in the
  // era that contains it.
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
  day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  // January and February close the year that began in March, so they belong to the next calendar
  // year.
  year = static_cast<long long>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace

// A cell that matches nothing is entered in neither map, so no search can find it.
struct Table::Index {
  std::unordered_map<std::string, std::size_t> text;  // folded text -> first row
  std::unordered_map<double, std::size_t> number;     // value -> first row
};

Table::Table(std::string name, std::vector<Column> columns, std::vector<Cell> cells)
    : name_(std::move(name)), columns_(std::move(columns)), cells_(std::move(cells)) {
  // A table without columns has no rows, which also avoids a division by zero.
  rowCount_ = columns_.empty() ? 0 : cells_.size() / columns_.size();
  indexes_.resize(columns_.size());
  // Converted once here, because every row handed out carries the same names.
  for (const Column& column : columns_) narrowNames_.push_back(ToNarrow(column.name));
}

Table::~Table() = default;

const Cell& Table::At(std::size_t row, std::size_t column) const {
  // Nothing checks the range: row must be below RowCount() and column below the number of columns.
  return cells_[row * columns_.size() + column];
}

std::optional<std::size_t> Table::ColumnIndex(std::string_view name) const {
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (EqualsIgnoringAsciiCase(columns_[i].name, name)) return i;
  }
  return std::nullopt;
}

const Table::Index& Table::IndexOf(std::size_t column) const {
  // The lock lets several threads search one shared table. The returned reference stays good after
  // it is released, because a filled slot is not replaced while the table lives.
  std::lock_guard lock(indexMutex_);
  auto& slot = indexes_[column];
  if (!slot) {
    auto index = std::make_unique<Index>();
    for (std::size_t row = 0; row < rowCount_; ++row) {
      const Cell& cell = At(row, column);
      // emplace keeps the first row of equal keys: the first row wins.
      if (cell.match == Match::Text) index->text.emplace(AsciiLowered(cell.text), row);
      if (cell.match == Match::Number) index->number.emplace(NumberKey(cell.number), row);
    }
    // The slot is filled only with a finished index, so an exception during the build leaves it
    // empty and the next lookup starts again.
    slot = std::move(index);
  }
  return *slot;
}

std::optional<std::size_t> Table::FindFirst(std::size_t column, std::string_view value) const {
  const Index& index = IndexOf(column);
  const auto byText = [&]() -> std::optional<std::size_t> {
    const auto it = index.text.find(AsciiLowered(value));
    if (it == index.text.end()) return std::nullopt;
    return it->second;
  };
  const auto byNumber = [&](double number) -> std::optional<std::size_t> {
    const auto it = index.number.find(NumberKey(number));
    if (it == index.number.end()) return std::nullopt;
    return it->second;
  };

  switch (columns_[column].type) {
    case ColumnType::Mixed: {
      const auto textRow = byText();
      const auto number = ParseNumber(value);
      const auto numberRow = number ? byNumber(*number) : std::nullopt;
      // Both maps can hold a match: with the text "12" in row 7 and the number 12 in row 3, a
      // search for "12" gives row 3.
      if (textRow && numberRow) return std::min(*textRow, *numberRow);
      return textRow ? textRow : numberRow;
    }
    case ColumnType::Text:
      return byText();
    case ColumnType::Number: {
      const auto number = ParseNumber(value);
      if (!number) ThrowTypeMismatch();
      return byNumber(*number);
    }
    case ColumnType::Single: {
      const auto number = ParseNumber(value);
      if (!number) ThrowTypeMismatch();
      if (std::fabs(*number) > FLT_MAX) return std::nullopt;  // no single holds it
      // Rounding to single precision first lets "0.1" match a cell whose number was widened from a
      // single, since 0.1 as a double is a different value.
      return byNumber(static_cast<double>(static_cast<float>(*number)));
    }
    case ColumnType::Boolean: {
      const auto truth = ParseTruth(value);
      if (!truth) ThrowTypeMismatch();
      // Every true value is searched as 1, so the cells of a Boolean column must hold 1 for true,
      // not -1.
      return byNumber(*truth ? 1.0 : 0.0);
    }
    case ColumnType::Opaque:
      return std::nullopt;
  }
  return std::nullopt;
}

Row Table::NarrowRow(std::size_t row) const {
  std::vector<std::string> texts;
  texts.reserve(columns_.size());
  for (std::size_t column = 0; column < columns_.size(); ++column) texts.push_back(ToNarrow(At(row, column).text));
  return Row(narrowNames_, std::move(texts));
}

Error TableNotFound(std::string_view name, std::string_view where, const std::vector<std::string>& tables) {
  constexpr std::size_t kShown = 5;
  if (tables.empty()) return Error(MessageId::TableNotFoundNoTables, {name, where});
  std::string list;
  // Six tables give five names and then the ellipsis.
  for (std::size_t i = 0; i < tables.size() && i < kShown; ++i) list += (i > 0 ? ", " : "") + tables[i];
  if (tables.size() > kShown) list += ", …";
  return Error(MessageId::TableNotFound, {name, where, list});
}

std::string ToNarrow(std::string_view utf8) {
  return IsAscii(utf8) ? std::string(utf8) : codepage::Utf8ToNarrow(utf8);
}

std::string ToUtf8(std::string_view narrow) {
  return IsAscii(narrow) ? std::string(narrow) : codepage::NarrowToUtf8(narrow);
}

std::optional<double> ParseNumber(std::string_view text) {
  text = TrimBlanks(text);
  bool negative = false;
  // The sign is taken off by hand because from_chars accepts no leading plus.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // from_chars alone would also take "inf", "nan" and a second sign.
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text.front())) || text.front() == '.')) {
    return std::nullopt;
  }
  double value = 0;
  // from_chars ignores the locale, so the decimal sign is a point: "1,5" stops at the comma and is
  // refused below, as is "1e400", which no double holds.
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value,
                                      std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::string FormatNumber(double value, const ValueFormat& format) {
  return FormatReal(value, kDoubleDigits, format);
}

std::string FormatSingle(float value, const ValueFormat& format) {
  return FormatReal(value, kSingleDigits, format);
}

std::string FormatDateSerial(double serial, const ValueFormat& format) {
  // Years 100 to 9999, the range the date type holds.
  if (!(serial >= -657434.0 && serial < 2958466.0)) return FormatNumber(serial, format);
  // The range check above, which a NaN fails too, keeps this cast within bounds. Truncation goes
  // toward zero: -1.25 gives day -1 and 21600 seconds, which is 1899-12-29 06:00.
  long long days = static_cast<long long>(std::trunc(serial));
  // Before the base day the fraction still counts forward from midnight, so
  // a time that rounds up to midnight is the start of the following day there too.
  long long seconds = std::llround(std::fabs(serial - std::trunc(serial)) * 86400.0);
  // Rounding can reach a full day: 1.999999 gives 86400 seconds and becomes midnight of day 2.
  if (seconds >= 86400) {
    seconds -= 86400;
    days += 1;
  }
  const int secondOfDay = static_cast<int>(seconds);
  DateTimeParts parts;
  parts.hour = secondOfDay / 3600;
  parts.minute = secondOfDay / 60 % 60;
  parts.second = secondOfDay % 60;
  // Serial 0.5 is noon without a date, while serial 0 keeps its date, 1899-12-30. This uses the
  // day after the carry, so 0.999999 counts as day 1 and has a date.
  parts.hasDate = !(days == 0 && seconds != 0);
  long long year = 0;
  unsigned month = 0;
  unsigned day = 0;
  CivilFromDays(days - 25569, year, month, day);  // 1899-12-30 is 25569 days before 1970-01-01
  parts.year = static_cast<int>(year);
  parts.month = static_cast<int>(month);
  parts.day = static_cast<int>(day);
  return FormatDateTime(parts, format);
}

}  // namespace zqx::data::filetable
