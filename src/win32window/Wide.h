#pragma once
// The window holds UTF-16; the core holds option texts in the narrow code
// page and messages in UTF-8. These convert at the window's edge.

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/CodePage.h"

namespace zqx::win32 {

inline std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

inline std::string Utf8(std::wstring_view wide) {
  return codepage::Utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}

inline std::wstring FromNarrow(const std::string& narrow) {
  const std::u16string text = codepage::NarrowToUtf16(narrow);
  return std::wstring(text.begin(), text.end());
}

inline std::string ToNarrow(std::wstring_view wide) {
  return codepage::Utf16ToNarrow(std::u16string(wide.begin(), wide.end()));
}

}  // namespace zqx::win32
