#include "link/LineCutter.h"

#include <algorithm>

#include "platform/CodePage.h"

namespace zqx {
namespace {

constexpr char kCR = '\r';
constexpr char kLF = '\n';

}  // namespace

std::string NormaliseLineBreaks(std::string_view read, LeadByteTest isLeadByte) {
  std::string out;
  out.reserve(read.size() * 2);
  std::size_t i = 0;
  while (i < read.size()) {
    const char byte = read[i];
    if (isLeadByte != nullptr && isLeadByte(static_cast<unsigned char>(byte))) {
      // A double-byte character travels whole; a lead byte at the very end alone.
      out += byte;
      if (i + 1 < read.size()) out += read[i + 1];
      i += 2;
    } else if (byte == kCR || byte == kLF) {
      out += kCR;
      out += kLF;
      i += (byte == kCR && i + 1 < read.size() && read[i + 1] == kLF) ? 2 : 1;
    } else {
      out += byte;
      ++i;
    }
  }
  return out;
}

std::vector<std::string> SplitLines(std::string_view normalised) {
  const std::string_view text = normalised.substr(0, normalised.find('\0'));
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
    lines.emplace_back(text.substr(pos, end - pos));
    pos = end;
    if (pos < text.size() && text[pos] == kCR) ++pos;
    if (pos < text.size() && text[pos] == kLF) ++pos;
  }
  return lines;
}

std::vector<std::string> CutLines(std::string_view read, LeadByteTest isLeadByte) {
  return SplitLines(NormaliseLineBreaks(read, isLeadByte));
}

std::vector<std::string> CutLines(std::string_view read) {
  return CutLines(read, codepage::IsDoubleByte() ? &codepage::IsLeadByte : nullptr);
}

}  // namespace zqx
