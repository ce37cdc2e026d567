/*
 * Recognises a file's leftover temporaries by the exact shape of their names.
 */
#include "platform/DurableFile.h"

namespace zqx::durable {

bool IsTemporaryNameOf(std::string_view entryName, std::string_view fileName) {
  // fileName + "." + eight hex digits + ".tmp"
  constexpr std::string_view kEnd = ".tmp";
  constexpr std::size_t kDigits = 8;
  // The exact length, checked first, keeps the slices and the index below in range; for "a.txt" it
  // is 5 + 1 + 8 + 4 = 18.
  if (entryName.size() != fileName.size() + 1 + kDigits + kEnd.size()) return false;
  if (entryName.substr(0, fileName.size()) != fileName || entryName[fileName.size()] != '.') return false;
  if (entryName.substr(entryName.size() - kEnd.size()) != kEnd) return false;
  for (const char c : entryName.substr(fileName.size() + 1, kDigits)) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    if (!hex) return false;
  }
  return true;
}

}  // namespace zqx::durable
