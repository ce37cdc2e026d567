// The Excel workbook source: reads the .xls file (Excel 97-2003) with
// FreeXL. Every worksheet is a table named after the sheet with "$" appended
// (quoted as 'My Sheet$' when the name holds blanks or punctuation, the form
// existing settings use; both forms are accepted, and so is the sheet's name
// without the "$"). The first row names the
// columns; an empty heading cell gives F1, F2, ... by position.
//
// Value texts: the one value text of every source (ValueText.h); empty cells
// "". FreeXL hands boolean cells over as the numbers 1 and 0, so they read so.
// Comparison is per cell: text without regard to ASCII case, numbers by value
// when the searched value is a number, dates by their text.

#include <freexl.h>

#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lookup/data/FileBackends.h"
#include "lookup/data/FileCache.h"
#include "lookup/data/FileTable.h"
#include "platform/AsciiCase.h"
#include "platform/CodePage.h"
#include "platform/Error.h"

namespace zqx::data {

namespace {

using filetable::Cell;
using filetable::Column;
using filetable::ColumnType;
using filetable::Match;
using filetable::Table;

std::string Quoted(const std::string& utf8) { return "'" + utf8 + "'"; }

class FreexlHandle {
 public:
  explicit FreexlHandle(const std::string& path) {
    const int rc = freexl_open(path.c_str(), &handle_);
    if (rc != FREEXL_OK) {
      Close();
      throw Error(rc == FREEXL_FILE_NOT_FOUND ? MessageId::FileInUse : MessageId::NotExcelWorkbook,
                  {PathForMessage(path)});
    }
    unsigned int password = 0;
    if (freexl_get_info(handle_, FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK &&
        password == FREEXL_BIFF_OBFUSCATED) {
      Close();
      throw Error(MessageId::WorkbookProtected, {PathForMessage(path)});
    }
  }
  ~FreexlHandle() { Close(); }
  FreexlHandle(const FreexlHandle&) = delete;
  FreexlHandle& operator=(const FreexlHandle&) = delete;

  const void* get() const { return handle_; }

 private:
  void Close() {
    if (handle_) freexl_close(handle_);
    handle_ = nullptr;
  }
  const void* handle_ = nullptr;
};

// FreeXL writes dates as "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" and times as
// "HH:MM:SS"; they read here like the dates of the database sources. Any
// other text is kept as it is.
std::string DateText(const std::string& text, const ValueFormat& format) {
  const std::optional<DateTimeParts> parts = ParseIsoDateTime(text);
  return parts ? FormatDateTime(*parts, format) : text;
}

Cell CellOf(const FreeXL_CellValue& value, const ValueFormat& format) {
  switch (value.type) {
    case FREEXL_CELL_INT:
      return Cell{std::to_string(value.value.int_value), static_cast<double>(value.value.int_value),
                  Match::Number};
    case FREEXL_CELL_DOUBLE:
      return Cell{filetable::FormatNumber(value.value.double_value, format), value.value.double_value,
                  Match::Number};
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
      return Cell{value.value.text_value ? value.value.text_value : "", 0, Match::Text};
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
      return Cell{DateText(value.value.text_value ? value.value.text_value : "", format), 0, Match::Text};
    default:
      return Cell{};
  }
}

// Sheet names that the original provider lists in quotes: those with any
// ASCII character other than a letter, digit or underscore.
bool NeedsQuotes(const std::string& sheet) {
  for (const char c : sheet) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80 && !std::isalnum(u) && c != '_') return true;
  }
  return false;
}

std::string TableNameOf(const std::string& sheet) {
  if (!NeedsQuotes(sheet)) return sheet + "$";
  std::string quoted = "'";
  for (const char c : sheet) quoted += (c == '\'') ? std::string("''") : std::string(1, c);
  return quoted + "$'";
}

// The sheet part of a table name as a user or a settings file writes it:
// "Sheet1$" or "'My Sheet$'".
std::string Unquoted(const std::string& name) {
  if (name.size() < 2 || name.front() != '\'' || name.back() != '\'') return name;
  std::string inner;
  for (std::size_t i = 1; i + 1 < name.size(); ++i) {
    inner += name[i];
    if (name[i] == '\'' && name[i + 1] == '\'' && i + 2 < name.size()) ++i;
  }
  return inner;
}

// One version of a workbook: every worksheet read into memory.
class ExcelFile {
 public:
  static std::shared_ptr<const ExcelFile> Load(const std::string& path, const FileStamp&) {
    auto file = std::make_shared<ExcelFile>();
    const FreexlHandle xls(path);
    unsigned int sheetCount = 0;
    if (freexl_get_info(xls.get(), FREEXL_BIFF_SHEET_COUNT, &sheetCount) != FREEXL_OK) {
      throw Error(MessageId::SheetListUnreadable, {PathForMessage(path)});
    }
    for (unsigned int s = 0; s < sheetCount; ++s) {
      file->sheets_.push_back(ReadSheet(xls.get(), static_cast<unsigned short>(s), path));
    }
    return file;
  }

  const std::vector<std::unique_ptr<Table>>& Sheets() const { return sheets_; }

  // The sheet of a table name, without regard to ASCII case; the sheet's
  // own name without the "$" names it too ("商品" for "商品$"), unless
  // another table has exactly that name.
  const Table* Find(const std::string& utf8Name) const {
    const std::string wanted = Unquoted(utf8Name);
    for (const std::string& name : {wanted, wanted + "$"}) {
      for (const auto& sheet : sheets_) {
        if (EqualsIgnoringAsciiCase(Unquoted(sheet->Name()), name)) return sheet.get();
      }
    }
    return nullptr;
  }

  std::vector<std::string> TableNames() const {
    std::vector<std::string> names;
    for (const auto& sheet : sheets_) names.push_back(sheet->Name());
    return names;
  }

 private:
  static std::unique_ptr<Table> ReadSheet(const void* xls, unsigned short index, const std::string& path) {
    const char* name = nullptr;
    unsigned int rows = 0;
    unsigned short columnCount = 0;
    if (freexl_get_worksheet_name(xls, index, &name) != FREEXL_OK ||
        freexl_select_active_worksheet(xls, index) != FREEXL_OK ||
        freexl_worksheet_dimensions(xls, &rows, &columnCount) != FREEXL_OK) {
      throw Error(MessageId::SheetUnreadable, {std::to_string(index + 1), PathForMessage(path)});
    }
    const std::string sheetName = name ? name : "";
    const ValueFormat format = RegionalValueFormat();
    const auto cell = [&](unsigned int row, unsigned short column) {
      FreeXL_CellValue value{};
      if (freexl_get_cell_value(xls, row, column, &value) != FREEXL_OK) {
        throw Error(MessageId::SheetUnreadable, {Quoted(sheetName), PathForMessage(path)});
      }
      return CellOf(value, format);
    };

    std::vector<Column> columns;
    for (unsigned short c = 0; rows > 0 && c < columnCount; ++c) {
      std::string heading = cell(0, c).text;
      if (heading.empty()) heading = "F" + std::to_string(c + 1);
      columns.push_back(Column{std::move(heading), ColumnType::Mixed});
    }
    std::vector<Cell> cells;
    cells.reserve(static_cast<std::size_t>(rows > 0 ? rows - 1 : 0) * columns.size());
    for (unsigned int r = 1; r < rows; ++r) {
      for (unsigned short c = 0; c < columns.size(); ++c) cells.push_back(cell(r, c));
    }
    return std::make_unique<Table>(TableNameOf(sheetName), std::move(columns), std::move(cells));
  }

  std::vector<std::unique_ptr<Table>> sheets_;
};

}  // namespace

struct ExcelFileCache : FileCache<ExcelFile> {
  ExcelFileCache() : FileCache(&ExcelFile::Load) {}
};

namespace {

class ExcelBackend final : public DataBackend {
 public:
  ExcelBackend(std::string path, std::shared_ptr<ExcelFileCache> cache) : file_(std::move(path), std::move(cache)) {}

  std::vector<std::string> TableNames() override {
    std::vector<std::string> names;
    for (const std::string& name : Current().TableNames()) names.push_back(filetable::ToNarrow(name));
    return names;
  }

  // A name that is no sheet has no fields (as a server's column listing
  // gives), so that typing a table name letter by letter raises nothing.
  std::vector<std::string> FieldNames(const std::string& table) override {
    std::vector<std::string> names;
    const Table* sheet = Current().Find(filetable::ToUtf8(table));
    if (sheet == nullptr) return names;
    for (const Column& column : sheet->Columns()) names.push_back(filetable::ToNarrow(column.name));
    return names;
  }

  std::optional<Row> FindFirst(const std::string& table, const std::string& field,
                               const std::string& value) override {
    const Table& sheet = Sheet(table);
    const std::string fieldName = filetable::ToUtf8(field);
    const auto column = sheet.ColumnIndex(fieldName);
    if (!column) throw Error(MessageId::ColumnNotFound, {fieldName, sheet.Name()});
    const auto row = sheet.FindFirst(*column, filetable::ToUtf8(value));
    if (!row) return std::nullopt;
    return sheet.NarrowRow(*row);
  }

  void ForEachRow(const std::string& table, const std::function<void(const Row&)>& visit) override {
    const Table& sheet = Sheet(table);
    for (std::size_t row = 0; row < sheet.RowCount(); ++row) visit(sheet.NarrowRow(row));
  }

 private:
  const ExcelFile& Current() { return file_.Get(); }

  const Table& Sheet(const std::string& table) {
    const std::string name = filetable::ToUtf8(table);
    const ExcelFile& workbook = Current();
    const Table* sheet = workbook.Find(name);
    if (!sheet) throw filetable::TableNotFound(name, PathForMessage(file_.Path()), workbook.TableNames());
    return *sheet;
  }

  CurrentFile<ExcelFile> file_;
};

}  // namespace

std::unique_ptr<DataBackend> OpenExcelBackend(const std::string& path, FileReads& reads) {
  if (!reads.excel) reads.excel = std::make_shared<ExcelFileCache>();
  return std::make_unique<ExcelBackend>(path, reads.excel);
}

}  // namespace zqx::data
