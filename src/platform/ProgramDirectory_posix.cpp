#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/Error.h"
#include "platform/ProgramDirectory.h"

namespace zqx {
namespace {

namespace fs = std::filesystem;

// Only an absolute XDG_DATA_HOME counts, as the XDG rules say.
fs::path DataHome() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && *xdg != '\0' && fs::path(xdg).is_absolute()) return xdg;
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return fs::path(home) / ".local" / "share";
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return fs::path(entry->pw_dir) / ".local" / "share";
  }
  throw Error(MessageId::ProgramFolderUnset);
}

// Makes each missing folder of the path private to the user (0700), as the
// XDG rules ask for folders they make.
void MakeFolders(const fs::path& folder) {
  fs::path partial;
  for (const fs::path& part : folder) {
    partial /= part;
    if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      throw Error(MessageId::ProgramFolderCannotMake, {folder.string(), std::strerror(errno)});
    }
  }
  if (!fs::is_directory(folder)) {
    throw Error(MessageId::ProgramFolderCannotMake,
                {folder.string(), Compose(MessageId::NotAFolder, {partial.string()})});
  }
}

bool SameFolder(const std::string& a, const std::string& b) {
  std::error_code error;
  return !b.empty() && fs::equivalent(a, b, error) && !error;
}

}  // namespace

std::string ExecutableDirectory() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::filesystem::current_path().string() + "/";
  return self.parent_path().string() + "/";
}

std::string ProgramFilesDirectory(const std::string& executableDirectory,
                                  const std::string& installedDirectory, const std::string& name) {
  // The effective user's rights, as the program's own writes will have them.
  if (faccessat(AT_FDCWD, executableDirectory.c_str(), W_OK | X_OK, AT_EACCESS) == 0 &&
      !SameFolder(executableDirectory, installedDirectory)) {
    return executableDirectory;
  }
  const fs::path folder = DataHome() / name;
  MakeFolders(folder);
  return folder.string() + "/";
}

}  // namespace zqx
