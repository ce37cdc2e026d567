#pragma once
// A file's path as a test hands it to an ODBC driver (Driver=SQLite3;...).
// Under Wine, ODBC calls go to the host's driver manager and drivers, which
// open the host's path, not the Windows one; elsewhere the path stays as it is.

#include <string>

#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#endif

namespace zqx::test {

inline std::string OdbcFilePath(const std::string& path) {
#ifdef _WIN32
  // Wine's own export; absent on Windows itself.
  using ToUnix = char*(__cdecl*)(const wchar_t*);
  const auto toUnix = reinterpret_cast<ToUnix>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (toUnix == nullptr) return path;
  // Wine names only what is there: the folders not made yet are added after
  // the host's name of the nearest one that is.
  std::filesystem::path there(path);
  std::string missing;
  for (;;) {
    if (char* unix = toUnix(there.wstring().c_str())) {
      std::string hostPath(unix);
      HeapFree(GetProcessHeap(), 0, unix);
      return hostPath + missing;
    }
    if (there == there.parent_path()) return path;
    missing = "/" + there.filename().string() + missing;
    there = there.parent_path();
  }
#else
  return path;
#endif
}

}  // namespace zqx::test
