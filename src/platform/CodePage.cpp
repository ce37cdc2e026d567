/*
 * Cuts narrow text, tests whether UTF-8 text survives the narrow code page, and encodes UTF-16 as
 * UTF-8 by plain arithmetic. The first two build on the lead byte tests and converters that each
 * platform supplies; the third needs none of them.
 */
#include "platform/CodePage.h"

namespace zqx::codepage {
namespace {

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string CutNarrow(std::string_view narrow, std::size_t maxBytes) {
  std::size_t end = 0;
  while (end < narrow.size()) {
    // The walk starts at the front because a second byte can look like a lead byte. A lead byte
    // that ends the text counts as one byte.
    std::size_t width =
        (IsDoubleByte() && IsLeadByte(static_cast<unsigned char>(narrow[end])) &&
         end + 1 < narrow.size())
            ? 2
            : 1;
    if (end + width > maxBytes) break;
    end += width;
  }
  return std::string(narrow.substr(0, end));
}

std::optional<std::string> Utf8ToNarrowExactly(std::string_view utf8) {
  std::string narrow = Utf8ToNarrow(utf8);
  // A '?' already in the text comes back equal and passes.
  if (NarrowToUtf8(narrow) != utf8) return std::nullopt;
  return narrow;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t unit = text[i];
    bool high = unit >= 0xD800 && unit <= 0xDBFF;
    bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (high || low) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

}  // namespace zqx::codepage
