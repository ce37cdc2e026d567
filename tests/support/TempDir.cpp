/*
 * Gives a test a fresh folder that is deleted together with its object, and helpers for file
 * contents, hex text and symbolic links. Files are read and written in binary mode, so line ends
 * stay as they are on Windows. FromHex reads back what ToHex writes, skipping the spaces between
 * bytes.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/NarrowPath.h"

namespace zqx::test {

TempDir::TempDir() {
#ifdef _WIN32
  // No mkdtemp here: a random name that create_directory takes only when new.
  std::random_device random;
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    std::filesystem::path candidate =
        std::filesystem::temp_directory_path() / ("zqxtest-" + std::to_string(random()));
    // create_directory returns false for a folder that already exists, so a name in use leads to
    // another attempt, up to 100.
    if (std::filesystem::create_directory(candidate)) path_ = candidate;
  }
  if (path_.empty()) throw std::runtime_error("no temporary folder could be made");
#else
  std::string pattern = (std::filesystem::temp_directory_path() / "zqxtest-XXXXXX").string();
  // mkdtemp writes the name it chose over the six X characters, so pattern must be a writable
  // string.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
#endif
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have made files read-only; give write access back first.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  // The loop above visits what is inside path_ but not path_ itself, which must be writable for
  // its entries to be removed.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::File(const std::string& name) const {
  return NarrowFromPath(path_ / PathFromNarrow(name));
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << bytes;
}

std::string ToHex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // unsigned char matters: as a negative char, a byte from 0x80 up would give a negative index.
  // Byte 0x4F gives digits[4] and digits[15], "4F".
  for (unsigned char b : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string FromHex(const std::string& hex) {
  std::string out;
  // The first digit of a pair while it waits for the second; -1 when none waits.
  int high = -1;
  for (char c : hex) {
    int v = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    // Other characters are skipped, even inside a pair, so "0D 0A" and "0d0a" both give bytes 13
    // and 10. A single digit left at the end adds nothing.
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out += static_cast<char>(high * 16 + v);
      high = -1;
    }
  }
  return out;
}

void PointLinkAt(const std::filesystem::path& link, const std::string& target) {
  const std::filesystem::path next = link.string() + ".next";
  std::filesystem::create_symlink(target, next);
  // A symbolic link cannot be created over an existing name, but a POSIX rename replaces it in one
  // step: a reader finds the old target or the new one, not a missing link. The ".next" name lies
  // in the same folder, so the rename stays on one file system.
  std::filesystem::rename(next, link);
}

}  // namespace zqx::test
