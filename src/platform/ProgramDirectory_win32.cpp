#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/Error.h"
#include "platform/NarrowPath.h"
#include "platform/ProgramDirectory.h"

namespace zqx {

std::string ExecutableDirectory() {
  std::string self(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = GetModuleFileNameA(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (length == 0) return NarrowFromPath(std::filesystem::current_path()) + "\\";
    if (length < self.size()) {
      self.resize(length);
      break;
    }
    self.resize(self.size() * 2);
  }
  return self.substr(0, self.find_last_of("\\/") + 1);
}

namespace {

// The user may make files in the folder: a probe file is made and removed
// (the folder's attributes do not tell, its access list does).
bool CanWriteIn(const std::string& folder) {
  const std::filesystem::path probe =
      PathFromNarrow(folder) / (L".zqx-write-probe-" + std::to_wstring(GetCurrentProcessId()));
  const HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_EXISTS;
  CloseHandle(file);
  return true;
}

}  // namespace

// A copy in a folder of the user's own (a per-user install, an unpacked
// zip) keeps its files beside itself; one installed for all users, where
// the user cannot write, keeps them in %LOCALAPPDATA%\<name>.
std::string ProgramFilesDirectory(const std::string& executableDirectory, const std::string&,
                                  const std::string& name) {
  if (CanWriteIn(executableDirectory)) return executableDirectory;
  wchar_t localAppData[MAX_PATH] = L"";
  const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", localAppData, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    throw Error(MessageId::ProgramFolderNoLocalAppData, {Utf8FromNarrowPath(executableDirectory)});
  }
  const std::filesystem::path folder = std::filesystem::path(localAppData) / PathFromNarrow(name);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!std::filesystem::is_directory(folder)) {
    throw Error(MessageId::ProgramFolderCannotMake, {Utf8FromNarrowPath(NarrowFromPath(folder)), error.message()});
  }
  return NarrowFromPath(folder) + "\\";
}

}  // namespace zqx
