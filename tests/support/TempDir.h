#pragma once
// A fresh temporary folder for one test, removed with everything in it.

#include <filesystem>
#include <string>

namespace zqx::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Path of a file inside the folder, as narrow text (name is narrow too).
  std::string File(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

// Whole-file helpers (binary).
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

// Points a symbolic link at target, replacing what it named in one step, as
// udev does for /dev/serial/by-id names when an adapter is plugged in.
void PointLinkAt(const std::filesystem::path& link, const std::string& target);

// "7E 80 90" style hex of bytes, and back.
std::string ToHex(const std::string& bytes);
std::string FromHex(const std::string& hex);

}  // namespace zqx::test
