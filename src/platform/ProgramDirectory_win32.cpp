#include <windows.h>

#include <filesystem>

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

// A Windows user runs the window from a folder of their own.
std::string ProgramFilesDirectory(const std::string& executableDirectory, const std::string&,
                                  const std::string&) {
  return executableDirectory;
}

}  // namespace zqx
