#include "lookup/data/DataBackend.h"

#include "lookup/data/ConnectionString.h"
#include "lookup/data/FileBackends.h"
#include "lookup/data/OdbcBackend.h"
#include "lookup/data/SqliteBackend.h"
#include "platform/CodePage.h"
#include "platform/Error.h"

namespace zqx::data {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Letter case is ignored for single-byte characters only: the trail byte of a
// double-byte character is compared as it is, so that two different
// characters never match.
bool EqualsNoCaseNarrow(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (codepage::IsLeadByte(static_cast<unsigned char>(a[i])) && i + 1 < a.size()) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
      ++i;
    } else if (Lower(a[i]) != Lower(b[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

Row::Row(std::vector<std::string> names, std::vector<std::string> texts)
    : names_(std::move(names)), texts_(std::move(texts)) {
  texts_.resize(names_.size());
}

const std::string& Row::Text(const std::string& column) const {
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (EqualsNoCaseNarrow(names_[i], column)) return texts_[i];
  }
  throw Error("Field '" + codepage::NarrowToUtf8(column) + "' not found");
}

std::unique_ptr<DataBackend> OpenDataBackend(const std::string& connectionString) {
  const std::string utf8 = codepage::NarrowToUtf8(connectionString);
  try {
    DataSourceTarget target = ResolveConnectionString(utf8);
    switch (target.kind) {
      case SourceKind::Access:
        return OpenAccessBackend(target.path);
      case SourceKind::Excel:
        return OpenExcelBackend(target.path);
      case SourceKind::Sqlite:
        return std::make_unique<SqliteBackend>(target.path);
      case SourceKind::Odbc:
        return std::make_unique<OdbcBackend>(target.odbc);
    }
    throw Error("Unknown data source kind");
  } catch (const Abort&) {
    throw;
  } catch (const Error& e) {
    throw Error(ScrubSecrets(e.what(), utf8));
  }
}

}  // namespace zqx::data
