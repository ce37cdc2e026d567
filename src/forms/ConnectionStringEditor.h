#pragma once
// The connection-string editor of "定義", apart from its widgets: the string
// field's first text, the two lists of ODBC names that each start a string,
// the data link file's filter, and OK, which closes the editor only on a
// string it can confirm and otherwise says why, staying open. Strings are
// narrow; names, captions and problems UTF-8.

#include <optional>
#include <string>
#include <vector>

#include "forms/UserDialogs.h"

namespace zqx {

class ConnectionStringEditor {
 public:
  // current: the string in effect; dataSources, drivers: the ODBC names
  // installed on this machine.
  ConnectionStringEditor(std::string current, std::vector<std::string> dataSources, std::vector<std::string> drivers);

  // The string field's first text: passwords shown as "***".
  std::string StartText() const;

  // A list as it shows: a blank prompt first, then the names. A list
  // without names is disabled.
  std::vector<std::string> DataSourceEntries() const { return Entries(dataSources_); }
  std::vector<std::string> DriverEntries() const { return Entries(drivers_); }
  bool DataSourcesEnabled() const { return !dataSources_.empty(); }
  bool DriversEnabled() const { return !drivers_.empty(); }
  // The entry at index was chosen: the string field's new text, or nothing
  // for the blank prompt.
  std::optional<std::string> DataSourceChosen(int index) const;
  std::optional<std::string> DriverChosen(int index) const;

  // "資料連結檔...": the open-file dialog's filter, and the string field's
  // new text for the chosen file (its path in the system's form, UTF-8).
  static FileFilter DataLinkFilter();
  static std::string DataLinkFileChosen(const std::string& utf8Path);

  // OK with the string field's and the password field's texts: the
  // confirmed string, or the problem that keeps the editor open, said under
  // the fields in Chinese.
  struct Confirmation {
    std::optional<std::string> string;
    std::string problem;
  };
  Confirmation Confirm(const std::string& edited, const std::string& password) const;

 private:
  static std::vector<std::string> Entries(const std::vector<std::string>& names);

  std::string current_;
  std::vector<std::string> dataSources_;
  std::vector<std::string> drivers_;
};

}  // namespace zqx
