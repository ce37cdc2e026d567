#pragma once
// Connection strings that hold a password are kept protected for the current
// user: the settings file holds a marker and the sealed string in base64, not
// the password. A string without a password is kept as it is, and a plain
// string that a file already holds is read and used as it is.
//
// Connection strings are narrow text; error texts are UTF-8 and never hold
// the connection string or its password.

#include <optional>
#include <string>
#include <string_view>

#include "platform/ConnectionText.h"

namespace zqx {

// Begins every protected value. A connection string's first key cannot begin
// with '!', so no real connection string is taken for a protected one.
inline constexpr std::string_view kProtectedMarker = "!protected:";

// Who can open a value sealed now. ThisUser: the current user alone.
// ServiceFolder: the machine's key, for a Windows service's folder, whose
// access list lets only the service (and administrators) read the file that
// holds the value.
enum class SealFor { ThisUser, ServiceFolder };

// True when the connection string holds a password with a non-empty value
// (IsPasswordKey), also inside its "Extended Properties".
bool HoldsPassword(std::string_view connectionString);

// The connection string with every non-empty password value (quotes or
// braces included) replaced by "***", also inside its "Extended
// Properties"; every other byte is kept. For logs and messages.
std::string RedactPasswords(const std::string& connectionString);

// True when a stored value is a protected one.
bool IsProtectedValue(std::string_view stored);

// The form to store: protected when the string holds a password, otherwise
// the string itself. Throws zqx::Error when it cannot be protected, or when
// its protected form is longer than the settings file reads back.
std::string ProtectConnectionString(const std::string& narrow, SealFor sealFor = SealFor::ThisUser);

// The connection string from its stored form: a protected value is opened,
// any other value is returned as it is. Throws zqx::Error when a protected
// value cannot be opened (another user's or system's, a lost key, damage).
std::string UnprotectConnectionString(const std::string& stored);

// A secret that is not a connection string (a broker's password), always
// stored protected; an empty one is stored empty. Throws zqx::Error as
// ProtectConnectionString does.
std::string ProtectSecret(const std::string& narrow, SealFor sealFor = SealFor::ThisUser);

// The secret from its stored form: a protected value is opened, any other
// value is returned as it is. Throws zqx::Error when it cannot be opened.
std::string UnprotectSecret(const std::string& stored);

namespace secret {

// The platform's sealing for the current user. The scheme names the method
// in stored values, so that a value sealed by another method is recognised.
std::string_view SchemeName();
// Where this user's key is kept, for messages (UTF-8).
std::string KeyLocation();
// Throws zqx::Error when sealing is not possible.
std::string Seal(std::string_view plain, SealFor sealFor = SealFor::ThisUser);
// Nothing when the sealed bytes do not open with this user's key (wrong key
// or damage); throws zqx::Error when the key itself is unavailable.
std::optional<std::string> Open(std::string_view sealed);

}  // namespace secret

}  // namespace zqx
