#include "platform/NarrowPath.h"

#include "platform/CodePage.h"

namespace zqx {

// The library reads a char path byte by byte, not in the ANSI code page, so
// the path goes through UTF-16.
std::filesystem::path PathFromNarrow(std::string_view path) {
  const std::u16string wide = codepage::NarrowToUtf16(path);
  return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
}

std::string NarrowFromPath(const std::filesystem::path& path) {
  const std::wstring& wide = path.native();
  return codepage::Utf16ToNarrow(std::u16string(wide.begin(), wide.end()));
}

std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8FromNarrowPath(std::string_view path) { return codepage::NarrowToUtf8(path); }

std::string NarrowPathFromText(std::string_view narrowText) { return std::string(narrowText); }

}  // namespace zqx
