#pragma once
// Who runs this program and who owns a folder: saved passwords are sealed
// with the key of the user who saves them, and only that user can open them.

#include <optional>
#include <string>

namespace zqx {

// The user running this program, as UTF-8; its number when it has no name.
std::string CurrentUserName();

// The user who owns the folder (narrow path) when it is another user than
// the one running this program; nothing when it is the same user, or when
// the owner cannot be told (a missing folder; on Windows, where folders
// belong to groups as often as to users).
std::optional<std::string> OtherOwnerOf(const std::string& narrowFolder);

}  // namespace zqx
