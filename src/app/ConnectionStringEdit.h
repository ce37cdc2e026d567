#pragma once
// The rules of the connection-string editor, apart from its widgets: the
// editor never shows a stored password; a password is typed into a field of
// its own and joined to the string when it is confirmed. Texts are narrow.

#include <string>

namespace zqx {

// The text the editor's string field starts with: the current string with
// every password value shown as "***".
std::string EditorStartText(const std::string& current);

// The string the editor confirms: the current one when the string field was
// left as it started, otherwise the field's text; then, when a password was
// typed, that password joined as the string's last property (the last one
// counts), under the key the string already uses for its password, or "PWD"
// for ODBC strings and "Password" otherwise.
std::string ConfirmedConnectionString(const std::string& current, const std::string& edited,
                                      const std::string& password);

// Strings for the editor's choices: an ODBC data source, an ODBC driver, a
// data link file.
std::string OdbcDataSourceString(const std::string& dsn);
std::string OdbcDriverString(const std::string& driver);
std::string DataLinkFileString(const std::string& path);

}  // namespace zqx
