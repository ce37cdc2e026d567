#pragma once
// A small file system of its own (tmpfs) mounted on a fresh folder, that a
// test fills up to make writes in it fail as on a full disk, and frees
// again. Mounting needs root, as CI has. Linux only.

#include <cstddef>
#include <filesystem>
#include <string>

namespace zqx::test {

class SmallDisk {
 public:
  // Mounts it with room for `bytes` and the mount(2) flags given (MS_NODEV:
  // device nodes in it do not open, even for root); throws
  // std::runtime_error saying why when it cannot (not root, no tmpfs).
  explicit SmallDisk(std::size_t bytes, unsigned long mountFlags = 0);
  // Unmounts it (even while a file in it is still open) and removes the folder.
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

  // Writes a filler file until the file system takes no more byte.
  void Fill();
  // Removes the filler: the room is there again.
  void Free();

 private:
  std::filesystem::path path_;
};

}  // namespace zqx::test
