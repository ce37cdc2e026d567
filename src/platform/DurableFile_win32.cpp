#include "platform/DurableFile.h"

#include <windows.h>

#include <random>

#include "platform/Error.h"

namespace zqx::durable {
namespace {

// The system's text for a Win32 error, in UTF-8.
[[noreturn]] void Fail(DWORD error) {
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' ||
                        text[length - 1] == L' ' || text[length - 1] == L'.')) {
    --length;
  }
  std::string utf8;
  if (length > 0) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                    nullptr, nullptr);
    utf8.resize(static_cast<std::size_t>(bytes));
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), bytes, nullptr,
                        nullptr);
  }
  if (text != nullptr) LocalFree(text);
  if (utf8.empty()) utf8 = "system error " + std::to_string(error);
  throw Error(utf8);
}

// Closes the handle it holds when it goes out of scope.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  bool Close() {
    bool ok = true;
    if (valid()) ok = CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE handle_;
};

std::uint64_t Join(DWORD high, DWORD low) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

std::optional<FileStamp> StampOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandle(handle, &info) ||
      !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    return std::nullopt;
  }
  FileStamp stamp;
  stamp.device = info.dwVolumeSerialNumber;
  stamp.inode = Join(info.nFileIndexHigh, info.nFileIndexLow);
  stamp.size = Join(info.nFileSizeHigh, info.nFileSizeLow);
  // In the file system's own 100 ns units: they serve only to compare.
  stamp.modifiedNs = basic.LastWriteTime.QuadPart;
  stamp.changedNs = basic.ChangeTime.QuadPart;
  stamp.regular = (info.dwFileAttributes &
                   (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
  return stamp;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

// The file a write really goes to: a symbolic link is resolved so that the
// link stays and the file it names is replaced. A dangling link stays as it is.
std::string ResolveTarget(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return path;
  }
  Handle file(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return path;
  char resolved[MAX_PATH + 8];
  const DWORD length =
      GetFinalPathNameByHandleA(file.get(), resolved, sizeof resolved, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= sizeof resolved) return path;
  std::string target(resolved, length);
  if (target.rfind("\\\\?\\", 0) == 0) target.erase(0, 4);
  return target;
}

// Writes all of bytes; 0 on success, otherwise the error.
DWORD WriteAll(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr)) return GetLastError();
    bytes.remove_prefix(written);
  }
  return 0;
}

// Creates a new, empty file beside path with a name no other file has.
HANDLE CreateTemporaryBeside(const std::string& path, std::string& temporaryPath) {
  std::random_device entropy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    wsprintfA(suffix, ".%08lx.tmp", static_cast<unsigned long>(entropy()));
    temporaryPath = path + suffix;
    HANDLE handle = CreateFileA(temporaryPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    if (GetLastError() != ERROR_FILE_EXISTS) Fail(GetLastError());
  }
  Fail(ERROR_FILE_EXISTS);
}

// Renames the closed, flushed temporary over path: a file that is there
// keeps its attributes and access rights. The temporary is removed when it
// did not take the path's place.
Replaced MoveIntoPlace(const std::string& temporaryPath, const std::string& path) {
  DWORD error = 0;
  DWORD attributes = GetFileAttributesA(path.c_str());
  bool hadFile = attributes != INVALID_FILE_ATTRIBUTES;
  // Only a file is replaced, never a folder of that name.
  if (hadFile && (attributes & FILE_ATTRIBUTE_DIRECTORY)) error = ERROR_ACCESS_DENIED;
  if (error == 0 && hadFile) {
    // ReplaceFile keeps the replaced file's attributes and access rights.
    if (!ReplaceFileA(path.c_str(), temporaryPath.c_str(), nullptr,
                      REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
      error = GetLastError();
      // These failures can leave the old file gone and the new contents only
      // under the temporary name: move them into place rather than lose them.
      if ((error == ERROR_UNABLE_TO_MOVE_REPLACEMENT || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) &&
          GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (!MoveFileExA(temporaryPath.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) {
          Fail(GetLastError());  // the temporary file holds the only copy: keep it
        }
        error = 0;
      }
    }
  } else if (error == 0) {
    if (!MoveFileExA(temporaryPath.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      error = GetLastError();
    }
  }
  if (error != 0) {
    DeleteFileA(temporaryPath.c_str());
    Fail(error);
  }
  // The new contents are in place: nothing after this point fails the write.
  // Windows has no folder to flush: making the rename durable is the file
  // system's own work (MOVEFILE_WRITE_THROUGH waits for it). The stamp
  // is taken by name once everything is closed; a stamp of zeros matches no
  // file, so the next write would simply rewrite in full.
  return Replaced{StampOf(path).value_or(FileStamp{}), {}};
}

// Flushes and closes the temporary file (error: the failure of writing it,
// or 0), then moves it into place; a failure on the way removes it.
Replaced FinishTemporary(Handle& file, DWORD error, const std::string& temporaryPath, const std::string& path) {
  if (error == 0 && !FlushFileBuffers(file.get())) error = GetLastError();
  if (!file.Close() && error == 0) error = GetLastError();
  if (error != 0) {
    DeleteFileA(temporaryPath.c_str());
    Fail(error);
  }
  return MoveIntoPlace(temporaryPath, path);
}

}  // namespace

std::optional<FileStamp> StampOf(const std::string& path) {
  Handle file(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                          nullptr));
  if (!file.valid()) return std::nullopt;
  return StampOfHandle(file.get());
}

std::optional<FileStamp> StampOfTarget(const std::string& path) {
  Handle file(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
        error == ERROR_INVALID_NAME) {
      return std::nullopt;
    }
    Fail(error);
  }
  std::optional<FileStamp> stamp = StampOfHandle(file.get());
  if (!stamp) Fail(GetLastError());
  return stamp;
}

bool HeldByAnotherProgram(const std::string& path) {
  Handle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.valid()) return false;
  const DWORD error = GetLastError();
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

bool MayReplace(const std::string& givenPath) {
  const std::string path = ResolveTarget(givenPath);
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return false;
    // Opening for writing changes nothing and tells whether access is granted.
    Handle file(CreateFileA(path.c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return false;
  } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
    return false;
  }
  // The folder must accept a new file; this one goes away when it is closed.
  const std::string probePath = FolderOf(path) + "\\~zqx-probe-" +
                                std::to_string(GetCurrentProcessId()) + "-" +
                                std::to_string(GetTickCount64()) + ".tmp";
  Handle probe(CreateFileA(probePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  return probe.valid();
}

bool IsReadOnly(const std::string& givenPath) {
  const std::string path = ResolveTarget(givenPath);
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  if (attributes & FILE_ATTRIBUTE_READONLY) return true;
  Handle file(CreateFileA(path.c_str(), GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return !file.valid() && GetLastError() == ERROR_ACCESS_DENIED;
}

// Windows flushes a rename with MOVEFILE_WRITE_THROUGH; no folder is flushed.
bool IsFolderFlushUnsupported(int) { return false; }

bool OpenFilesMayBeReplaced() { return false; }

bool ReadWhole(const std::string& path, std::string& bytes) {
  Handle file(CreateFileA(path.c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
    Fail(error);
  }
  bytes.clear();
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) Fail(GetLastError());
    if (got == 0) return true;
    bytes.append(buffer, got);
  }
}

Replaced ReplaceWhole(const std::string& givenPath, std::string_view bytes, Links links) {
  const std::string path = links == Links::Follow ? ResolveTarget(givenPath) : givenPath;
  std::string temporaryPath;
  Handle file(CreateTemporaryBeside(path, temporaryPath));
  return FinishTemporary(file, WriteAll(file.get(), bytes), temporaryPath, path);
}

std::string NewTemporaryBeside(const std::string& path) {
  std::string temporaryPath;
  Handle file(CreateTemporaryBeside(path, temporaryPath));
  return temporaryPath;
}

Replaced PutInPlace(const std::string& temporaryPath, const std::string& path) {
  Handle file(CreateFileA(temporaryPath.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  return FinishTemporary(file, file.valid() ? 0 : GetLastError(), temporaryPath, path);
}

std::size_t RemoveTemporariesBeside(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string prefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  WIN32_FIND_DATAA found{};
  HANDLE search = FindFirstFileA((path + ".*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return 0;
    Fail(error);
  }
  std::size_t removed = 0;
  DWORD error = 0;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !IsTemporaryNameOf(found.cFileName, name)) continue;
    if (DeleteFileA((prefix + found.cFileName).c_str())) {
      ++removed;
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
      error = GetLastError();
      break;
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
  if (error != 0) Fail(error);
  return removed;
}

std::optional<FileStamp> AppendIfUnchanged(const std::string& path, const FileStamp& expected,
                                           std::string_view bytes) {
  Handle file(CreateFileA(path.c_str(), GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                          nullptr));
  if (!file.valid()) return std::nullopt;
  std::optional<FileStamp> now = StampOfHandle(file.get());
  if (!now || *now != expected) return std::nullopt;

  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(expected.size);
  DWORD error = 0;
  if (!SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN)) error = GetLastError();
  if (error == 0) error = WriteAll(file.get(), bytes);
  if (error == 0 && !FlushFileBuffers(file.get())) error = GetLastError();
  if (error != 0) {
    // Leave no partial line behind.
    if (SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) && SetEndOfFile(file.get())) {
      FlushFileBuffers(file.get());
    }
    Fail(error);
  }
  file.Close();
  // Taken by name after closing, since closing may still set the write time.
  return StampOf(path).value_or(FileStamp{});
}

}  // namespace zqx::durable
