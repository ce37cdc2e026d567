#include <filesystem>

#include "platform/ProgramDirectory.h"

namespace zqx {

std::string ExecutableDirectory() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::filesystem::current_path().string() + "/";
  return self.parent_path().string() + "/";
}

}  // namespace zqx
