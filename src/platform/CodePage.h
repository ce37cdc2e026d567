#pragma once
// The system's narrow code page: the encoding of received lines, of ConFig.INI,
// of the data file and the run log, and of every option text. On Windows it is
// the system's ANSI code page; elsewhere it is code page 950 (Big5), the code
// page of the Traditional Chinese systems the program is written for.
//
// Convention of the core: a std::string named or documented as "narrow" holds
// bytes in this code page; every message text (errors, message boxes) is UTF-8.

#include <optional>
#include <string>
#include <string_view>

namespace zqx::codepage {

// Name of the narrow code page for iconv (non-Windows builds).
inline constexpr const char* kNarrowName = "CP950";

// True when the narrow code page uses double-byte characters.
bool IsDoubleByte();

// True when b begins a double-byte character of the narrow code page.
bool IsLeadByte(unsigned char b);

// Conversions. Bytes that do not form a character of the source encoding,
// and characters that the target encoding cannot hold, become '?'.
std::u16string NarrowToUtf16(std::string_view narrow);
std::string Utf16ToNarrow(std::u16string_view utf16);
std::string NarrowToUtf8(std::string_view narrow);
std::string Utf8ToNarrow(std::string_view utf8);

// UTF-8 text in the narrow code page when that holds every character of it
// (the text converts back unchanged); nothing when one has no narrow form.
std::optional<std::string> Utf8ToNarrowExactly(std::string_view utf8);

// UTF-16 to UTF-8, whatever the code page; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

// Cuts narrow text to at most maxBytes bytes without splitting a double-byte character.
std::string CutNarrow(std::string_view narrow, std::size_t maxBytes);

}  // namespace zqx::codepage
