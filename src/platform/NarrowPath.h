#pragma once
// File paths held as narrow text, handed to std::filesystem. On Windows the
// library reads a char path byte by byte, not in the ANSI code page, so the
// path goes through UTF-16 there; elsewhere the bytes are the path.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/CodePage.h"

namespace zqx {

inline std::filesystem::path PathFromNarrow(std::string_view narrow) {
#ifdef _WIN32
  const std::u16string wide = codepage::NarrowToUtf16(narrow);
  return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
#else
  return std::filesystem::path(narrow);
#endif
}

inline std::string NarrowFromPath(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::wstring& wide = path.native();
  return codepage::Utf16ToNarrow(std::u16string(wide.begin(), wide.end()));
#else
  return path.string();
#endif
}

// A path given as UTF-8 text, as connection strings carry it.
inline std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace zqx
