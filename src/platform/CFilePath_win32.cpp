#include <windows.h>

#include "platform/CFilePath.h"

namespace zqx {

namespace {

// wide in the ANSI code page; lossy when a character had no place there.
std::string ToAnsi(const std::wstring& wide, bool& lossy) {
  BOOL usedDefault = FALSE;
  const int size = static_cast<int>(wide.size());
  const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr, 0, nullptr,
                                         &usedDefault);
  std::string narrow(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) {
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, narrow.data(), length, nullptr,
                        &usedDefault);
  }
  lossy = length <= 0 || usedDefault;
  return narrow;
}

}  // namespace

std::string CFilePath(const std::string& utf8Path) {
  const int size = static_cast<int>(utf8Path.size());
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8Path.data(), size, nullptr, 0);
  if (length <= 0) return utf8Path;  // empty, or no UTF-8: taken as it is
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8Path.data(), size, wide.data(), length);
  bool lossy = false;
  const std::string narrow = ToAnsi(wide, lossy);
  if (!lossy) return narrow;
  const DWORD shortLength = GetShortPathNameW(wide.c_str(), nullptr, 0);
  if (shortLength == 0) return narrow;  // no such file: its error names the path
  std::wstring shortName(shortLength, L'\0');
  shortName.resize(GetShortPathNameW(wide.c_str(), shortName.data(), shortLength));
  const std::string shortNarrow = ToAnsi(shortName, lossy);
  return lossy ? narrow : shortNarrow;
}

}  // namespace zqx
