// The Access database source: reads the .mdb file itself with libmdb (no
// driver in between, so a value is only ever compared, never parsed as SQL).
// The file's tables and columns are read once per version of the file; a
// table's rows are read on its first lookup and kept with the file's cache
// entry.
//
// Value texts: the one value text of every source (ValueText.h).
// Comparison follows the column's type: text columns without regard to ASCII
// case, number columns by value (a value that is no number is a data type
// mismatch, an error), yes/no columns by truth value, date columns by their
// text above, binary columns never.

// glib first: mdbtools.h includes it inside extern "C", where its C++ parts
// cannot stand. A libmdb built with its own glib stand-in has no glib.h.
#if __has_include(<glib.h>)
#include <glib.h>
#endif
#include <mdbtools.h>

#include <cstdint>
#include <memory>
#include <mutex>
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

constexpr std::size_t kTextBindSize = 4096;         // a text column holds at most 255 characters
constexpr std::size_t kMemoBindSize = 256 * 1024;  // longer memo texts are cut here

struct MdbCloser {
  void operator()(MdbHandle* mdb) const { mdb_close(mdb); }
};
using MdbPtr = std::unique_ptr<MdbHandle, MdbCloser>;

struct TableDefFree {
  void operator()(MdbTableDef* table) const { mdb_free_tabledef(table); }
};
using TableDefPtr = std::unique_ptr<MdbTableDef, TableDefFree>;

struct GFree {
  void operator()(char* text) const { g_free(text); }
};
using GText = std::unique_ptr<char, GFree>;

// The file's text becomes UTF-8 whatever the environment says: Jet 3 files
// hold text in the system's narrow code page, later ones UCS-2.
void ReadTextAsUtf8(MdbHandle* mdb, const std::string& path) {
#if MDBTOOLS_H_HAVE_ICONV_H
  mdb_iconv_close(mdb);
  const char* stored = IS_JET3(mdb) ? codepage::kNarrowName : "UCS-2LE";
  mdb->iconv_in = iconv_open("UTF-8", stored);
  mdb->iconv_out = iconv_open(stored, "UTF-8");
  if (mdb->iconv_in == reinterpret_cast<iconv_t>(-1)) {
    throw Error(MessageId::AccessTextUnreadable, {PathForMessage(path), stored});
  }
#else
  (void)mdb;
  (void)path;
#endif
}

MdbPtr OpenMdb(const std::string& path) {
  MdbPtr mdb(mdb_open(path.c_str(), MDB_NOFLAGS));
  if (!mdb) throw Error(MessageId::NotAccessDatabase, {PathForMessage(path)});
  ReadTextAsUtf8(mdb.get(), path);
  mdb_set_bind_size(mdb.get(), kTextBindSize);
  return mdb;
}

bool IsSystemName(const char* name) {
  return EqualsIgnoringAsciiCase(std::string_view(name).substr(0, 4), "MSys");
}

// The user tables in the catalog's order.
std::vector<MdbCatalogEntry*> UserTables(MdbHandle* mdb, const std::string& path) {
  GPtrArray* catalog = mdb_read_catalog(mdb, MDB_TABLE);
  if (!catalog) throw Error(MessageId::TableListUnreadable, {PathForMessage(path)});
  std::vector<MdbCatalogEntry*> tables;
  for (guint i = 0; i < catalog->len; ++i) {
    auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(catalog, i));
    if (mdb_is_user_table(entry) && !IsSystemName(entry->object_name)) tables.push_back(entry);
  }
  return tables;
}

ColumnType TypeOf(int mdbType) {
  switch (mdbType) {
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT:
    case MDB_COMPLEX:
    case MDB_DOUBLE:
    case MDB_MONEY:
    case MDB_NUMERIC:
      return ColumnType::Number;
    case MDB_FLOAT:
      return ColumnType::Single;
    case MDB_BOOL:
      return ColumnType::Boolean;
    case MDB_TEXT:
    case MDB_MEMO:
    case MDB_DATETIME:
    case MDB_REPID:
      return ColumnType::Text;
    default:
      return ColumnType::Opaque;
  }
}

TableDefPtr ReadTableDef(MdbCatalogEntry* entry, const std::string& path) {
  TableDefPtr table(mdb_read_table(entry));
  if (!table || !mdb_read_columns(table.get())) {
    throw Error(MessageId::TableUnreadable, {std::string(entry->object_name), PathForMessage(path)});
  }
  return table;
}

std::vector<Column> ColumnsOf(const MdbTableDef& table) {
  std::vector<Column> columns;
  for (guint i = 0; i < table.num_cols; ++i) {
    const auto* column = static_cast<const MdbColumn*>(g_ptr_array_index(table.columns, i));
    columns.push_back(Column{column->name, TypeOf(column->col_type)});
  }
  return columns;
}

std::string TrimFractionZeros(std::string number) {
  if (number.find('.') == std::string::npos) return number;
  while (!number.empty() && number.back() == '0') number.pop_back();
  if (!number.empty() && number.back() == '.') number.pop_back();
  if (number.empty() || number == "-") return "0";
  return number;
}

// Currency: a 64-bit count of ten-thousandths.
std::string FormatCurrency(std::int64_t units) {
  const bool negative = units < 0;
  const std::uint64_t magnitude =
      negative ? ~static_cast<std::uint64_t>(units) + 1 : static_cast<std::uint64_t>(units);
  std::string text = std::to_string(magnitude / 10000);
  std::string fraction = std::to_string(magnitude % 10000);
  fraction.insert(0, 4 - fraction.size(), '0');
  text = TrimFractionZeros(text + "." + fraction);
  return (negative && text != "0") ? "-" + text : text;
}

Cell NumberCell(double value, std::string text) { return Cell{std::move(text), value, Match::Number}; }

Cell TextCell(std::string text) { return Cell{std::move(text), 0, Match::Text}; }

Cell TextCell(GText text) { return TextCell(std::string(text ? text.get() : "")); }

Cell CellOf(MdbHandle* mdb, const MdbColumn& column, const MdbField& field, const ValueFormat& format) {
  if (column.col_type == MDB_BOOL) {  // stored in the null bit: set means yes
    const bool yes = !field.is_null;
    return NumberCell(yes ? 1 : 0, FormatBoolean(yes));
  }
  if (field.is_null) return Cell{};
  void* page = mdb->pg_buf;
  const int start = field.start;
  switch (column.col_type) {
    case MDB_BYTE: {
      const int value = mdb_get_byte(page, start);
      return NumberCell(value, std::to_string(value));
    }
    case MDB_INT: {
      const auto value = static_cast<std::int16_t>(mdb_get_int16(page, start));
      return NumberCell(value, std::to_string(value));
    }
    case MDB_LONGINT:
    case MDB_COMPLEX: {
      const auto value =
          static_cast<std::int32_t>(static_cast<std::uint32_t>(mdb_get_int32(page, start)));
      return NumberCell(value, std::to_string(value));
    }
    case MDB_FLOAT: {
      const float value = mdb_get_single(page, start);
      return NumberCell(value, filetable::FormatSingle(value, format));
    }
    case MDB_DOUBLE: {
      const double value = mdb_get_double(page, start);
      return NumberCell(value, filetable::FormatNumber(value, format));
    }
    case MDB_MONEY: {
      std::uint64_t bits = 0;
      for (int i = 7; i >= 0; --i) bits = (bits << 8) | mdb_get_byte(page, start + i);
      const auto units = static_cast<std::int64_t>(bits);
      return NumberCell(static_cast<double>(units) / 10000.0, FormatDecimal(FormatCurrency(units), format));
    }
    case MDB_NUMERIC: {
      const GText raw(mdb_numeric_to_string(mdb, start, column.col_scale, column.col_prec));
      std::string text = TrimFractionZeros(raw ? raw.get() : "");
      const auto value = filetable::ParseNumber(text);
      return value ? NumberCell(*value, FormatDecimal(std::move(text), format)) : TextCell(std::move(text));
    }
    case MDB_DATETIME:
      return TextCell(filetable::FormatDateSerial(mdb_get_double(page, start), format));
    case MDB_TEXT:
      return TextCell(GText(mdb_col_to_string(mdb, page, start, MDB_TEXT, field.siz)));
    case MDB_MEMO: {
      mdb_set_bind_size(mdb, kMemoBindSize);
      GText text(mdb_col_to_string(mdb, page, start, MDB_MEMO, field.siz));
      mdb_set_bind_size(mdb, kTextBindSize);
      return TextCell(std::move(text));
    }
    case MDB_REPID:
      return TextCell(GText(mdb_uuid_to_string(page, start)));
    default:  // binary and OLE objects have no text
      return Cell{};
  }
}

// Signals that the file changed after its table list was read; the backend
// then takes the file's new cache entry.
struct FileChanged {};

// One version of an .mdb file: its user tables with their columns, and the
// rows of each table once a lookup has needed them.
class AccessFile {
 public:
  struct TableInfo {
    std::string name;  // UTF-8
    std::vector<Column> columns;
  };

  static std::shared_ptr<const AccessFile> Load(const std::string& path, const FileStamp& stamp) {
    auto file = std::make_shared<AccessFile>(path, stamp);
    const MdbPtr mdb = OpenMdb(path);
    for (MdbCatalogEntry* entry : UserTables(mdb.get(), path)) {
      const TableDefPtr table = ReadTableDef(entry, path);
      file->tables_.push_back(TableInfo{entry->object_name, ColumnsOf(*table)});
    }
    file->rows_.resize(file->tables_.size());
    return file;
  }

  AccessFile(std::string path, FileStamp stamp) : path_(std::move(path)), stamp_(stamp) {}

  const std::vector<TableInfo>& Tables() const { return tables_; }

  std::optional<std::size_t> Find(const std::string& utf8Name) const {
    for (std::size_t i = 0; i < tables_.size(); ++i) {
      if (EqualsIgnoringAsciiCase(tables_[i].name, utf8Name)) return i;
    }
    return std::nullopt;
  }

  // The rows of table i, read on first use. Throws FileChanged when the file
  // is no longer the version whose tables this object lists.
  const Table& Rows(std::size_t i) const {
    std::lock_guard lock(mutex_);
    if (!rows_[i]) {
      if (StampOf(path_) != stamp_) throw FileChanged{};
      auto rows = ReadRows(tables_[i]);
      if (StampOf(path_) != stamp_) throw FileChanged{};
      rows_[i] = std::move(rows);
    }
    return *rows_[i];
  }

 private:
  std::unique_ptr<Table> ReadRows(const TableInfo& info) const {
    const MdbPtr mdb = OpenMdb(path_);
    MdbCatalogEntry* entry = nullptr;
    for (MdbCatalogEntry* candidate : UserTables(mdb.get(), path_)) {
      if (info.name == candidate->object_name) entry = candidate;
    }
    if (!entry) throw FileChanged{};
    const TableDefPtr table = ReadTableDef(entry, path_);
    const std::vector<Column> columns = ColumnsOf(*table);
    if (columns.size() != info.columns.size()) throw FileChanged{};
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (columns[c].name != info.columns[c].name || columns[c].type != info.columns[c].type) {
        throw FileChanged{};
      }
    }

    std::vector<MdbField> fields(table->num_cols);
    const ValueFormat format = RegionalValueFormat();
    std::vector<Cell> cells;
    cells.reserve(static_cast<std::size_t>(table->num_rows) * columns.size());
    mdb_rewind_table(table.get());
    // mdb_fetch_row walks the data pages and skips deleted rows; the row it
    // stopped at is cracked again here to see which fields are null.
    while (mdb_fetch_row(table.get())) {
      int rowStart = 0;
      std::size_t rowSize = 0;
      if (mdb_find_row(mdb.get(), static_cast<int>(table->cur_row) - 1, &rowStart, &rowSize) != 0) {
        continue;
      }
      rowStart &= 0x1fff;  // the high bits are flags
      if (mdb_crack_row(table.get(), rowStart, rowSize, fields.data()) < 0) continue;
      for (guint c = 0; c < table->num_cols; ++c) {
        const auto* column = static_cast<const MdbColumn*>(g_ptr_array_index(table->columns, c));
        cells.push_back(CellOf(mdb.get(), *column, fields[c], format));
      }
    }
    return std::make_unique<Table>(info.name, columns, std::move(cells));
  }

  std::string path_;
  FileStamp stamp_;
  std::vector<TableInfo> tables_;
  mutable std::mutex mutex_;
  mutable std::vector<std::unique_ptr<Table>> rows_;
};

}  // namespace

struct AccessFileCache : FileCache<AccessFile> {
  AccessFileCache() : FileCache(&AccessFile::Load) {}
};

namespace {

class AccessBackend final : public DataBackend {
 public:
  AccessBackend(std::string path, std::shared_ptr<AccessFileCache> cache) : file_(std::move(path), std::move(cache)) {}

  std::vector<std::string> TableNames() override {
    std::vector<std::string> names;
    for (const auto& table : Current().Tables()) names.push_back(filetable::ToNarrow(table.name));
    return names;
  }

  // A name that is no table has no fields (as a server's column listing
  // gives), so that typing a table name letter by letter raises nothing.
  std::vector<std::string> FieldNames(const std::string& table) override {
    const AccessFile& file = Current();
    std::vector<std::string> names;
    const auto index = file.Find(filetable::ToUtf8(table));
    if (!index) return names;
    for (const Column& column : file.Tables()[*index].columns) {
      names.push_back(filetable::ToNarrow(column.name));
    }
    return names;
  }

  std::optional<Row> FindFirst(const std::string& table, const std::string& field,
                               const std::string& value) override {
    // The file may change between listing its tables and reading a table's
    // rows; then the lookup runs once more on the new version.
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        return FindIn(Current(), table, field, value);
      } catch (const FileChanged&) {
      }
    }
    throw Error(MessageId::FileChangedWhileRead, {PathForMessage(file_.Path())});
  }

  void ForEachRow(const std::string& table, const std::function<void(const Row&)>& visit) override {
    // The whole table is read before the first visit, so a file that
    // changed meanwhile is read once more, as a lookup does.
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        const AccessFile& file = Current();
        const Table& rows = file.Rows(TableIndex(file, table));
        for (std::size_t row = 0; row < rows.RowCount(); ++row) visit(rows.NarrowRow(row));
        return;
      } catch (const FileChanged&) {
      }
    }
    throw Error(MessageId::FileChangedWhileRead, {PathForMessage(file_.Path())});
  }

 private:
  const AccessFile& Current() { return file_.Get(); }

  std::size_t TableIndex(const AccessFile& file, const std::string& table) const {
    const std::string name = filetable::ToUtf8(table);
    const auto index = file.Find(name);
    if (!index) {
      std::vector<std::string> names;
      for (const auto& info : file.Tables()) names.push_back(info.name);
      throw filetable::TableNotFound(name, PathForMessage(file_.Path()), names);
    }
    return *index;
  }

  std::optional<Row> FindIn(const AccessFile& file, const std::string& table,
                            const std::string& field, const std::string& value) const {
    const std::size_t index = TableIndex(file, table);
    const std::string fieldName = filetable::ToUtf8(field);
    const auto& info = file.Tables()[index];
    bool known = false;
    for (const Column& column : info.columns) {
      known = known || EqualsIgnoringAsciiCase(column.name, fieldName);
    }
    if (!known) throw Error(MessageId::ColumnNotFound, {fieldName, info.name});
    const Table& rows = file.Rows(index);
    const auto row = rows.FindFirst(*rows.ColumnIndex(fieldName), filetable::ToUtf8(value));
    if (!row) return std::nullopt;
    return rows.NarrowRow(*row);
  }

  CurrentFile<AccessFile> file_;
};

}  // namespace

std::unique_ptr<DataBackend> OpenAccessBackend(const std::string& path, FileReads& reads) {
  if (!reads.access) reads.access = std::make_shared<AccessFileCache>();
  return std::make_unique<AccessBackend>(path, reads.access);
}

}  // namespace zqx::data
