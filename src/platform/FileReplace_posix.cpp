#include "platform/FileReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace zqx {
namespace {

// The file a write really goes to: a symbolic link is resolved so that the
// link stays and the file it names is replaced.
std::string ResolveTarget(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string resolved(real);
  std::free(real);
  return resolved;
}

std::string FolderOf(const std::string& path) {
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  return folder.empty() ? std::string(".") : folder.string();
}

// Root passes access(W_OK) on every file, so a file without any write bit
// counts as read-only for everyone, as a read-only file does elsewhere.
bool MayWrite(const std::string& path, const struct stat& info) {
  return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && access(path.c_str(), W_OK) == 0;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// A new file with a name nobody uses, beside the target. Created with 0666 so
// that the umask gives a new settings file the usual permissions.
int CreateTemporary(const std::string& target, std::string& tempPath) {
  const std::string base =
      FolderOf(target) + "/." + std::filesystem::path(target).filename().string() + ".tmp-";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath = base + std::to_string(getpid()) + "-" + std::to_string(random());
    int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

void SyncFolder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);  // the new content is in place either way; this only hastens the rename to disk
  close(fd);
}

}  // namespace

bool CanReplaceFileContents(const std::string& path) {
  const std::string target = ResolveTarget(path);
  struct stat info {};
  if (stat(target.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode) || !MayWrite(target, info)) return false;
  } else if (errno != ENOENT) {
    return false;
  }
  const std::string folder = FolderOf(target);
  struct stat folderInfo {};
  return stat(folder.c_str(), &folderInfo) == 0 && S_ISDIR(folderInfo.st_mode) &&
         MayWrite(folder, folderInfo);
}

bool ReplaceFileContents(const std::string& path, std::string_view bytes) {
  if (!CanReplaceFileContents(path)) return false;
  const std::string target = ResolveTarget(path);
  struct stat old {};
  const bool exists = stat(target.c_str(), &old) == 0;

  std::string tempPath;
  int fd = CreateTemporary(target, tempPath);
  if (fd < 0) return false;
  bool ok = true;
  if (exists) {
    // Owner first: a change of owner may clear mode bits. Only root may give
    // the file back to its owner; for anyone else the owner is already right.
    if (old.st_uid != geteuid() || old.st_gid != getegid()) {
      [[maybe_unused]] int ignored = fchown(fd, old.st_uid, old.st_gid);
    }
    ok = fchmod(fd, old.st_mode & 07777) == 0;
  }
  ok = ok && WriteAll(fd, bytes) && fsync(fd) == 0;
  ok = (close(fd) == 0) && ok;
  ok = ok && rename(tempPath.c_str(), target.c_str()) == 0;
  if (!ok) {
    unlink(tempPath.c_str());
    return false;
  }
  SyncFolder(FolderOf(target));
  return true;
}

}  // namespace zqx
