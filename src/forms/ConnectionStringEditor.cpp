/*
 * Holds the string in effect and the ODBC names for one run of the editor. Choosing a name or a
 * file builds a fresh string for the field. Confirm joins the field's text and the typed password
 * with the string in effect, and turns a failure into a text to show.
 */
#include "forms/ConnectionStringEditor.h"

#include <exception>

#include "forms/ConnectionStringEdit.h"
#include "platform/CodePage.h"
#include "platform/Error.h"

namespace zqx {
namespace {

// The name at a list's index, past the blank prompt at 0.
std::optional<std::string> NameAt(const std::vector<std::string>& names, int index) {
  // With two names, index 2 gives the second, while 0, 3 and a list's -1 for no selection give
  // nothing.
  if (index < 1 || index > static_cast<int>(names.size())) return std::nullopt;
  return codepage::Utf8ToNarrow(names[static_cast<std::size_t>(index - 1)]);
}

}  // namespace

ConnectionStringEditor::ConnectionStringEditor(std::string current, std::vector<std::string> dataSources,
                                               std::vector<std::string> drivers)
    : current_(std::move(current)), dataSources_(std::move(dataSources)), drivers_(std::move(drivers)) {}

std::string ConnectionStringEditor::StartText() const { return EditorStartText(current_); }

std::vector<std::string> ConnectionStringEditor::Entries(const std::vector<std::string>& names) {
  // The blank first entry shifts each name by one, which NameAt takes back; the two must change
  // together.
  std::vector<std::string> entries{std::string()};
  entries.insert(entries.end(), names.begin(), names.end());
  return entries;
}

std::optional<std::string> ConnectionStringEditor::DataSourceChosen(int index) const {
  const auto name = NameAt(dataSources_, index);
  if (!name) return std::nullopt;
  // A name with a space is put in braces: "My Data" gives Provider=MSDASQL;DSN={My Data}.
  return OdbcDataSourceString(*name);
}

std::optional<std::string> ConnectionStringEditor::DriverChosen(int index) const {
  const auto name = NameAt(drivers_, index);
  if (!name) return std::nullopt;
  return OdbcDriverString(*name);
}

FileFilter ConnectionStringEditor::DataLinkFilter() { return {"Data Link File (*.udl)", "*.udl"}; }

std::string ConnectionStringEditor::DataLinkFileChosen(const std::string& utf8Path) {
  return DataLinkFileString(codepage::Utf8ToNarrow(utf8Path));
}

ConnectionStringEditor::Confirmation ConnectionStringEditor::Confirm(const std::string& edited,
                                                                     const std::string& password) const {
  try {
    // Compares the edited text with the start text of the same current_, so an untouched field
    // without a typed password gives back the stored string.
    return {ConfirmedConnectionString(current_, edited, password), {}};
  } catch (const std::exception& error) {
    return {std::nullopt, TextOf(error, Language::Chinese)};
  }
}

}  // namespace zqx
