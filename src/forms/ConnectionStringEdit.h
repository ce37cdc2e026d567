#pragma once
// The rules of the connection-string editor, apart from its widgets: the
// editor never shows a stored password; a password is typed into a field of
// its own and joined to the string when it is confirmed. Texts are narrow.

#include <string>

namespace zqx {

// The text the editor's string field starts with: the current string with
// every password value shown as "***".
std::string EditorStartText(const std::string& current);

// The string the editor confirms. It starts from the current one when the
// string field was left as it started, otherwise from the field's text, in
// which a password still shown as "***" stands for the stored password under
// the same key (a password property the user removed stays removed). A typed
// password then replaces the value of the string's password property under
// its own key (the key the string already uses, or "PWD" for ODBC strings and
// "Password" otherwise), where the string has none it is added at the end.
// Throws zqx::Error when a "***" stands for no stored password, or when the
// string is longer than the settings file can read back whole.
std::string ConfirmedConnectionString(const std::string& current, const std::string& edited,
                                      const std::string& password);

// Strings for the editor's choices: an ODBC data source, an ODBC driver, a
// data link file.
std::string OdbcDataSourceString(const std::string& dsn);
std::string OdbcDriverString(const std::string& driver);
std::string DataLinkFileString(const std::string& path);

}  // namespace zqx
