#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <system_error>

#include "platform/DurableFile.h"
#include "platform/Error.h"

namespace zqx::durable {
namespace {

[[noreturn]] void Fail(int error) { throw Error(std::generic_category().message(error)); }

// Closes the descriptor it holds when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::int64_t Nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

FileStamp StampFrom(const struct stat& st) {
  FileStamp stamp;
  stamp.device = static_cast<std::uint64_t>(st.st_dev);
  stamp.inode = static_cast<std::uint64_t>(st.st_ino);
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  stamp.modifiedNs = Nanoseconds(st.st_mtim);
  stamp.changedNs = Nanoseconds(st.st_ctim);
  stamp.regular = S_ISREG(st.st_mode);
  return stamp;
}

FileStamp StampOfDescriptor(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) Fail(errno);
  return StampFrom(st);
}

// Writes all of bytes; 0 on success, otherwise the error.
int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file a write really goes to: a symbolic link is resolved so that the
// link stays and the file it names is replaced. A dangling link stays as it is.
std::string ResolveTarget(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string resolved(real);
  std::free(real);
  return resolved;
}

// Root passes access(W_OK) on every file, so a file without any write bit
// counts as read-only for everyone, as a read-only file does elsewhere.
bool MayWrite(const std::string& path, const struct stat& info) {
  return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && ::access(path.c_str(), W_OK) == 0;
}

// Creates a new, empty file beside path with a name no other file has; the
// mode 0666 is narrowed by the umask as for any new file.
int CreateTemporaryBeside(const std::string& path, std::string& temporaryPath) {
  std::random_device entropy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(entropy()));
    temporaryPath = path + suffix;
    int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) Fail(errno);
  }
  Fail(EEXIST);
}

// Gives the open temporary file the replaced file's owner and permission
// bits, flushes it to disk, renames it over path and flushes the folder. The
// temporary is removed when it did not take the path's place.
Replaced MoveIntoPlace(int fd, const std::string& temporaryPath, const std::string& path) {
  struct stat old {};
  const bool hadFile = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  int error = 0;
  if (hadFile) {
    // Owner first: a change of owner may clear mode bits. Only root may give
    // the file back to its owner; for anyone else the owner is already right.
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      [[maybe_unused]] int ignored = ::fchown(fd, old.st_uid, old.st_gid);
    }
    if (::fchmod(fd, old.st_mode & 07777) != 0) error = errno;
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (error == 0 && ::rename(temporaryPath.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporaryPath.c_str());
    Fail(error);
  }

  // Taken after the rename, which changes the file's status-change time.
  Replaced done;
  struct stat st {};
  if (::fstat(fd, &st) == 0) done.stamp = StampFrom(st);

  // The rename is durable only once the folder that holds the name is flushed.
  // The new contents are in place already: a folder that cannot be flushed is
  // told to the caller, not thrown.
  Descriptor folder(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  error = folder.get() < 0 ? errno : ::fsync(folder.get()) != 0 ? errno : 0;
  if (error != 0 && !IsFolderFlushUnsupported(error)) {
    done.folderNotFlushed = std::generic_category().message(error);
  }
  return done;
}

}  // namespace

std::optional<FileStamp> StampOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return StampFrom(st);
}

std::optional<FileStamp> StampOfTarget(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    Fail(errno);
  }
  return StampFrom(st);
}

bool MayReplace(const std::string& path) {
  const std::string target = ResolveTarget(path);
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode) || !MayWrite(target, info)) return false;
  } else if (errno != ENOENT) {
    return false;
  }
  const std::string folder = FolderOf(target);
  struct stat folderInfo {};
  return ::stat(folder.c_str(), &folderInfo) == 0 && S_ISDIR(folderInfo.st_mode) &&
         MayWrite(folder, folderInfo);
}

bool IsReadOnly(const std::string& path) {
  const std::string target = ResolveTarget(path);
  struct stat info {};
  return ::stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode) && !MayWrite(target, info);
}

bool OpenFilesMayBeReplaced() { return true; }

bool IsFolderFlushUnsupported(int error) {
  return error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP;
}

bool ReadWhole(const std::string& path, std::string& bytes) {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno == ENOENT) return false;
    Fail(errno);
  }
  bytes.clear();
  struct stat st {};
  if (::fstat(file.get(), &st) == 0 && st.st_size > 0) {
    bytes.reserve(static_cast<std::size_t>(st.st_size));
  }
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
    }
    if (got == 0) return true;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

Replaced ReplaceWhole(const std::string& givenPath, std::string_view bytes, Links links) {
  const std::string path = links == Links::Follow ? ResolveTarget(givenPath) : givenPath;
  std::string temporaryPath;
  Descriptor file(CreateTemporaryBeside(path, temporaryPath));
  if (const int error = WriteAll(file.get(), bytes); error != 0) {
    ::unlink(temporaryPath.c_str());
    Fail(error);
  }
  return MoveIntoPlace(file.get(), temporaryPath, path);
}

std::string NewTemporaryBeside(const std::string& path) {
  std::string temporaryPath;
  Descriptor file(CreateTemporaryBeside(path, temporaryPath));
  return temporaryPath;
}

Replaced PutInPlace(const std::string& temporaryPath, const std::string& path) {
  Descriptor file(::open(temporaryPath.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0) {
    const int error = errno;
    ::unlink(temporaryPath.c_str());
    Fail(error);
  }
  return MoveIntoPlace(file.get(), temporaryPath, path);
}

std::size_t RemoveTemporariesBeside(const std::string& path) {
  const std::string folder = FolderOf(path);
  const std::size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::unique_ptr<DIR, int (*)(DIR*)> entries(::opendir(folder.c_str()), &::closedir);
  if (!entries) Fail(errno);
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(entries.get())) {
    if (!IsTemporaryNameOf(entry->d_name, name)) continue;
    struct stat info {};
    if (::fstatat(::dirfd(entries.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
      continue;
    }
    if (::unlinkat(::dirfd(entries.get()), entry->d_name, 0) == 0) {
      ++removed;
    } else if (errno != ENOENT) {
      Fail(errno);
    }
  }
  return removed;
}

std::optional<FileStamp> AppendIfUnchanged(const std::string& path, const FileStamp& expected,
                                           std::string_view bytes) {
  Descriptor file(::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  if (StampOfDescriptor(file.get()) != expected) return std::nullopt;

  int error = WriteAll(file.get(), bytes);
  if (error == 0 && ::fdatasync(file.get()) != 0) error = errno;
  if (error != 0) {
    // Leave no partial line behind. Should this fail as well, the caller no
    // longer trusts the file and rewrites it in full next time.
    if (::ftruncate(file.get(), static_cast<off_t>(expected.size)) == 0) ::fdatasync(file.get());
    Fail(error);
  }
  return StampOfDescriptor(file.get());
}

bool HeldByAnotherProgram(const std::string&) { return false; }

}  // namespace zqx::durable
