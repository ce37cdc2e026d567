/*
 * Names users from the system's user database and compares a folder's owner with the effective
 * user.
 */
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/UserNames.h"

namespace zqx {
namespace {

std::string NameOf(uid_t user) {
  // getpwuid may reuse its storage on the next call, so the name goes straight into a string.
  const passwd* entry = getpwuid(user);
  return entry != nullptr && entry->pw_name != nullptr ? entry->pw_name : std::to_string(user);
}

}  // namespace

std::string CurrentUserName() { return NameOf(geteuid()); }

std::optional<std::string> OtherOwnerOf(const std::string& narrowFolder) {
  struct stat info {};
  if (stat(narrowFolder.c_str(), &info) != 0 || info.st_uid == geteuid()) return std::nullopt;
  return NameOf(info.st_uid);
}

}  // namespace zqx
