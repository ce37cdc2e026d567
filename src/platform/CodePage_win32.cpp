// The narrow code page on Windows: the system's ANSI code page.

#include <windows.h>

#include <algorithm>

#include "platform/CodePage.h"

namespace zqx::codepage {
namespace {

std::wstring Widen(UINT codePage, DWORD flags, std::string_view text) {
  if (text.empty()) return {};
  const int length =
      MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), wide.data(),
                      length);
  return wide;
}

// Every character that is not valid in the code page becomes '?'. The whole
// text is tried first; only a text with a bad character is taken apart.
std::wstring WidenReplacing(UINT codePage, std::string_view text) {
  if (text.empty()) return {};
  std::wstring wide = Widen(codePage, MB_ERR_INVALID_CHARS, text);
  if (!wide.empty()) return wide;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t width = 1;
    const auto lead = static_cast<unsigned char>(text[at]);
    if (codePage == CP_UTF8) {
      width = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    } else if (IsDBCSLeadByteEx(codePage, lead)) {
      width = 2;
    }
    width = std::min(width, text.size() - at);
    std::wstring one = Widen(codePage, MB_ERR_INVALID_CHARS, text.substr(at, width));
    if (one.empty()) {
      wide += L'?';
      // A character that does not convert as a whole is skipped by its lead
      // byte alone when that byte is no lead byte at all.
      at += (codePage == CP_UTF8 && width > 1 && (lead < 0xC2 || lead > 0xF4)) ? 1 : width;
    } else {
      wide += one;
      at += width;
    }
  }
  return wide;
}

std::string Narrow(UINT codePage, std::wstring_view wide);

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The system replaces each half of a character beyond the BMP on its own;
// one character gives one '?' here, as every other character does.
std::wstring OneMarkPerCharacter(UINT codePage, std::wstring_view wide) {
  std::wstring out;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    if (IsHighSurrogate(wide[i]) && i + 1 < wide.size() && IsLowSurrogate(wide[i + 1])) {
      BOOL usedDefault = FALSE;
      char buffer[8];
      const int length = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data() + i, 2,
                                             buffer, sizeof buffer, "?", &usedDefault);
      if (length <= 0 || usedDefault) {
        out += L'?';
      } else {
        out.append(wide.substr(i, 2));
      }
      ++i;
    } else {
      out += wide[i];
    }
  }
  return out;
}

std::string Narrow(UINT codePage, std::wstring_view wide) {
  if (wide.empty()) return {};
  if (codePage != CP_UTF8 &&
      std::any_of(wide.begin(), wide.end(), [](wchar_t c) { return IsHighSurrogate(c); })) {
    const std::wstring marked = OneMarkPerCharacter(codePage, wide);
    if (marked.size() != wide.size()) return Narrow(codePage, marked);
  }
  // UTF-8 takes no default character; lone surrogates become U+FFFD there.
  const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* fallback = codePage == CP_UTF8 ? nullptr : "?";
  const int length = WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, fallback, nullptr);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()), text.data(),
                      length, fallback, nullptr);
  return text;
}

std::wstring_view AsWide(std::u16string_view utf16) {
  return {reinterpret_cast<const wchar_t*>(utf16.data()), utf16.size()};
}

}  // namespace

bool IsDoubleByte() {
  CPINFO info{};
  return GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1;
}

bool IsLeadByte(unsigned char b) { return IsDBCSLeadByte(b) != 0; }

std::u16string NarrowToUtf16(std::string_view narrow) {
  const std::wstring wide = WidenReplacing(CP_ACP, narrow);
  return {reinterpret_cast<const char16_t*>(wide.data()), wide.size()};
}

std::string Utf16ToNarrow(std::u16string_view utf16) { return Narrow(CP_ACP, AsWide(utf16)); }

std::string NarrowToUtf8(std::string_view narrow) {
  return Narrow(CP_UTF8, WidenReplacing(CP_ACP, narrow));
}

std::string Utf8ToNarrow(std::string_view utf8) {
  return Narrow(CP_ACP, WidenReplacing(CP_UTF8, utf8));
}

}  // namespace zqx::codepage
