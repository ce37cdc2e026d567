/*
 * Opens the reader that a connection string calls for and gives access to the columns of a found
 * row by name. Both the opening and the time limits go through ResolveConnectionString, after the
 * narrow string has been converted to UTF-8, and their errors leave through ScrubbedError. Row
 * compares column names in the narrow code page instead, so a name passed to Text must be in that
 * encoding.
 */
#include "lookup/data/DataBackend.h"

#include "lookup/data/ConnectionString.h"
#include "lookup/data/FileBackends.h"
#include "lookup/data/OdbcBackend.h"
#include "lookup/data/TimeLimits.h"
#if ZQX_WITH_SQLITE
#include "lookup/data/SqliteBackend.h"
#endif
#include "platform/AsciiCase.h"
#include "platform/CFilePath.h"
#include "platform/CodePage.h"
#include "platform/Error.h"

namespace zqx::data {
namespace {

// Letter case is ignored for single-byte characters only: the trail byte of a
// double-byte character is compared as it is, so that two different
// characters never match.
bool EqualsNoCaseNarrow(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Both bytes are compared exactly and skipped together, so trail bytes 0x41 and 0x61 stay
    // different although they are 'A' and 'a' in ASCII. A lead byte at the very end has no partner
    // and is compared alone.
    if (codepage::IsLeadByte(static_cast<unsigned char>(a[i])) && i + 1 < a.size()) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
      ++i;
    } else if (AsciiLower(a[i]) != AsciiLower(b[i])) {
      return false;
    }
  }
  return true;
}

#if !ZQX_WITH_SQLITE || !ZQX_WITH_ACCESS || !ZQX_WITH_EXCEL
// A data source whose reader was left out of this build.
[[noreturn]] void NotAvailable(const char* what) {
  throw Error(std::string(what) + " is not available in this build");
}
#endif

}  // namespace

Row::Row(std::vector<std::string> names, std::vector<std::string> texts)
    : names_(std::move(names)), texts_(std::move(texts)) {
  // Makes both vectors equally long, so that Text can use one index for both: missing texts become
  // empty, surplus ones are dropped.
  texts_.resize(names_.size());
}

const std::string& Row::Text(const std::string& column) const {
  for (std::size_t i = 0; i < names_.size(); ++i) {
    // When two columns have the same name, the first one is returned.
    if (EqualsNoCaseNarrow(names_[i], column)) return texts_[i];
  }
  throw FieldMissing(codepage::NarrowToUtf8(column));
}

TimeLimits DataSourceTimeLimits(const std::string& connectionString) {
  const std::string utf8 = codepage::NarrowToUtf8(connectionString);
  try {
    return ResolveConnectionString(utf8).limits;
  } catch (const Error& e) {
    throw ScrubbedError(e, utf8);
  }
}

std::unique_ptr<DataBackend> OpenDataBackend(const std::string& connectionString) {
  FileReads reads;
  return OpenDataBackend(connectionString, reads);
}

std::unique_ptr<DataBackend> OpenDataBackend(const std::string& connectionString,
                                             [[maybe_unused]] FileReads& reads) {
  // Converted outside the try block, because the handler needs the same text to remove the
  // passwords.
  const std::string utf8 = codepage::NarrowToUtf8(connectionString);
  try {
    DataSourceTarget target = ResolveConnectionString(utf8);
    switch (target.kind) {
      case SourceKind::Access:
#if ZQX_WITH_ACCESS
        return OpenAccessBackend(CFilePath(target.path), reads);
#else
        NotAvailable("The Access database reader");
#endif
      case SourceKind::Excel:
#if ZQX_WITH_EXCEL
        return OpenExcelBackend(CFilePath(target.path), reads);
#else
        NotAvailable("The Excel workbook reader");
#endif
      case SourceKind::Sqlite:
#if ZQX_WITH_SQLITE
        return std::make_unique<SqliteBackend>(target.path);
#else
        NotAvailable("The SQLite reader (use the SQLite ODBC driver: Driver=SQLite3;Database=PATH)");
#endif
      case SourceKind::Odbc:
        return std::make_unique<OdbcBackend>(target.odbc, target.limits);
    }
    // Reached only with a kind outside the enumeration, as each case above returns or throws.
    throw Error("Unknown data source kind");
  } catch (const Abort&) {
    // Passed on unchanged, so that a stop request still arrives as Abort and not as an ordinary
    // Error.
    throw;
  } catch (const Error& e) {
    throw ScrubbedError(e, utf8);
  }
}

}  // namespace zqx::data
