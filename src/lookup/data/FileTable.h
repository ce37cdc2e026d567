#pragma once
// One table of a file source (an Access table or a worksheet) held in memory,
// with the lookup that the file backends run on it. Names and cell texts are
// UTF-8 here; they become narrow only when they leave the backend.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lookup/data/DataBackend.h"
#include "lookup/data/ValueText.h"
#include "platform/Error.h"

namespace zqx::data::filetable {

// How one cell takes part in a lookup.
enum class Match : std::uint8_t {
  None,    // never equal to a searched value (null, binary)
  Text,    // its text, compared without regard to ASCII letter case
  Number,  // its numeric value, compared with the searched value read as a number
};

struct Cell {
  std::string text;  // what a reader sees; empty for a null
  double number = 0;
  Match match = Match::None;
};

// How a column compares a searched value. A database column has one type,
// and a searched value that its type cannot take is an error (as with the
// original provider); a worksheet column is Mixed: every cell decides.
enum class ColumnType : std::uint8_t {
  Mixed,    // text cells by text, number cells by value when the value is a number
  Text,     // text, memo, date and GUID columns: by text
  Number,   // integer, double, currency and decimal columns: by value
  Single,   // single-precision column: by value at single precision
  Boolean,  // yes/no column: the value read as a truth value
  Opaque,   // binary and OLE columns: never equal
};

struct Column {
  std::string name;
  ColumnType type = ColumnType::Mixed;
};

class Table {
 public:
  // cells hold the rows one after another, columns.size() cells each.
  Table(std::string name, std::vector<Column> columns, std::vector<Cell> cells);
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  const std::string& Name() const { return name_; }
  const std::vector<Column>& Columns() const { return columns_; }
  std::size_t RowCount() const { return rowCount_; }
  const Cell& At(std::size_t row, std::size_t column) const;

  // Index of the column whose name equals name without regard to ASCII case.
  std::optional<std::size_t> ColumnIndex(std::string_view name) const;

  // The first row (in file order) whose cell in `column` equals `value`.
  // An index of the column is built on the first lookup and kept, so later
  // lookups do not scan. Throws zqx::Error "Data type mismatch in criteria
  // expression" when a typed column cannot take the value.
  std::optional<std::size_t> FindFirst(std::size_t column, std::string_view value) const;

  // The row as the lookup hands it out: narrow names and texts.
  Row NarrowRow(std::size_t row) const;

 private:
  struct Index;
  const Index& IndexOf(std::size_t column) const;

  std::string name_;
  std::vector<Column> columns_;
  std::vector<std::string> narrowNames_;
  std::vector<Cell> cells_;
  std::size_t rowCount_ = 0;
  mutable std::mutex indexMutex_;
  mutable std::vector<std::unique_ptr<Index>> indexes_;  // one slot per column
};

// "Table 'name' not found in <where>", followed by the tables the source has
// (the first few, then "…") so that a misspelt name can be put right. UTF-8.
Error TableNotFound(std::string_view name, std::string_view where, const std::vector<std::string>& tables);

// Conversions between UTF-8 and the narrow code page; ASCII text, the same
// in both, is not converted (lookups run these for every received line).
std::string ToNarrow(std::string_view utf8);
std::string ToUtf8(std::string_view narrow);

// The value of text as a number: surrounding blanks allowed, an optional sign,
// decimal digits with an optional fraction and exponent; nothing else.
std::optional<double> ParseNumber(std::string_view text);

// Numbers in the one value text (ValueText.h): 15 significant digits for a
// double, 7 for a single.
std::string FormatNumber(double value, const ValueFormat& format);
std::string FormatSingle(float value, const ValueFormat& format);

// A date-time serial (days since 1899-12-30, time as the fraction) in the one
// value text: the date alone when the time is midnight, the time alone when
// the day part is zero (a time of day alone).
std::string FormatDateSerial(double serial, const ValueFormat& format);

}  // namespace zqx::data::filetable
