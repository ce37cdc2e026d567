// The settings-file functions on any file contents: reading keys, and a write
// that must change its own key alone.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Error.h"
#include "platform/ProfileIni.h"

namespace {

std::string iniPath;

void Check(bool holds) {
  if (!holds) std::abort();
}

void RemoveIni() { std::remove(iniPath.c_str()); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Every write flushes to disk; a memory file system makes that cheap.
  const std::filesystem::path folder =
      std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
  iniPath = (folder / ("zqx-fuzz-" + std::to_string(::getpid()) + ".ini")).string();
  std::atexit(&RemoveIni);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream file(iniPath, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const std::string before = zqx::GetProfileString(iniPath, "database", "connect", "-");
  zqx::GetProfileString(iniPath, "Ports", "COM7", "");
  const zqx::IniFile ini(iniPath);
  ini.ReadInteger("COM", "COM", 1);
  ini.ReadBool("database", "comp", false);
  try {
    zqx::WriteProfileString(iniPath, "COM", "COM", "COM7");
  } catch (const zqx::Error&) {
    return 0;
  }
  Check(zqx::GetProfileString(iniPath, "COM", "COM", "") == "COM7");
  Check(zqx::GetProfileString(iniPath, "database", "connect", "-") == before);
  return 0;
}
