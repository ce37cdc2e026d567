#include "platform/FileReplace.h"

#include <windows.h>

#include <filesystem>
#include <random>

namespace zqx {
namespace {

std::string FolderOf(const std::string& path) {
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  return folder.empty() ? std::string(".") : folder.string();
}

// A new file with a name nobody uses, beside the target.
HANDLE CreateTemporary(const std::string& target, std::string& tempPath, DWORD flags) {
  const std::string base =
      FolderOf(target) + "\\" + std::filesystem::path(target).filename().string() + ".tmp-";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath = base + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(random());
    HANDLE handle = CreateFileA(tempPath.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | flags, nullptr);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return handle;
  }
  return INVALID_HANDLE_VALUE;
}

bool WriteAll(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr)) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace

bool CanReplaceFileContents(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return false;
    // Opening for writing changes nothing and tells whether access is granted.
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    CloseHandle(handle);
  } else {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return false;
  }
  // The folder must accept a new file; this one goes away when it is closed.
  std::string probePath;
  HANDLE probe = CreateTemporary(path, probePath, FILE_FLAG_DELETE_ON_CLOSE);
  if (probe == INVALID_HANDLE_VALUE) return false;
  CloseHandle(probe);
  return true;
}

bool ReplaceFileContents(const std::string& path, std::string_view bytes) {
  if (!CanReplaceFileContents(path)) return false;
  const bool exists = GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;

  std::string tempPath;
  HANDLE handle = CreateTemporary(path, tempPath, 0);
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool ok = WriteAll(handle, bytes) && FlushFileBuffers(handle);
  ok = CloseHandle(handle) && ok;
  if (ok && exists) {
    // ReplaceFile keeps the replaced file's attributes and access rights.
    ok = ReplaceFileA(path.c_str(), tempPath.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                      nullptr, nullptr) != 0;
    // This failure can leave the old file gone and the new content only under
    // the temporary name: move it into place rather than lose it.
    if (!ok && GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT &&
        GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
      ok = MoveFileExA(tempPath.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
      if (!ok) return false;  // keep the temporary file: it holds the only copy
    }
  } else if (ok) {
    ok = MoveFileExA(tempPath.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }
  if (!ok) {
    DeleteFileA(tempPath.c_str());
    return false;
  }
  return true;
}

}  // namespace zqx
