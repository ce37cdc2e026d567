#include "platform/CodePage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>

namespace zqx::codepage {
namespace {

// How many bytes of the source make up the character at `at`; a conversion
// skips that many when it cannot convert the character.
using CharWidth = std::size_t (*)(const char* at, std::size_t left);

std::size_t NarrowWidth(const char*, std::size_t) { return 1; }

std::size_t Utf8Width(const char* at, std::size_t left) {
  unsigned char lead = static_cast<unsigned char>(*at);
  std::size_t width = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return std::min(width, left);
}

std::size_t Utf16Width(const char* at, std::size_t left) {
  if (left < 2) return left;
  unsigned unit = static_cast<unsigned char>(at[0]) | (static_cast<unsigned char>(at[1]) << 8);
  return unit >= 0xD800 && unit <= 0xDBFF && left >= 4 ? 4 : 2;
}

// One iconv conversion. Invalid or unconvertible input is replaced by '?' in
// the target encoding (given as replacement bytes) and the scan resumes after
// the character that could not be converted.
std::string Convert(const char* to, const char* from, std::string_view input,
                    std::string_view replacement, CharWidth charWidth) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    throw std::runtime_error(std::string("No conversion from ") + from + " to " + to);
  }
  std::string out;
  out.resize(input.size() * 4 + 16);
  char* in = const_cast<char*>(input.data());
  std::size_t inLeft = input.size();
  char* outPtr = out.data();
  std::size_t outLeft = out.size();
  while (inLeft > 0) {
    std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    if (rc != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      std::size_t used = out.size() - outLeft;
      out.resize(out.size() * 2);
      outPtr = out.data() + used;
      outLeft = out.size() - used;
      continue;
    }
    // EILSEQ or EINVAL (a truncated sequence at the end): replace and skip.
    if (outLeft < replacement.size()) {
      std::size_t used = out.size() - outLeft;
      out.resize(out.size() * 2);
      outPtr = out.data() + used;
      outLeft = out.size() - used;
    }
    std::copy(replacement.begin(), replacement.end(), outPtr);
    outPtr += replacement.size();
    outLeft -= replacement.size();
    std::size_t skip = std::max<std::size_t>(1, charWidth(in, inLeft));
    in += skip;
    inLeft -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

constexpr std::string_view kUtf16Question("?\0", 2);

}  // namespace

bool IsDoubleByte() { return true; }

bool IsLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

std::u16string NarrowToUtf16(std::string_view narrow) {
  std::string bytes = Convert("UTF-16LE", kNarrowName, narrow, kUtf16Question, NarrowWidth);
  std::u16string result(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < result.size(); ++i) {
    result[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                      (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return result;
}

std::string Utf16ToNarrow(std::u16string_view utf16) {
  std::string bytes;
  bytes.reserve(utf16.size() * 2);
  for (char16_t unit : utf16) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return Convert(kNarrowName, "UTF-16LE", bytes, "?", Utf16Width);
}

std::string NarrowToUtf8(std::string_view narrow) {
  return Convert("UTF-8", kNarrowName, narrow, "?", NarrowWidth);
}

std::string Utf8ToNarrow(std::string_view utf8) {
  return Convert(kNarrowName, "UTF-8", utf8, "?", Utf8Width);
}

}  // namespace zqx::codepage
