#include "link/LineCutter.h"

#include <algorithm>
#include <utility>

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

LineCutter::LineCutter(LeadByteTest isLeadByte) : isLeadByte_(isLeadByte) {}

LineCutter::LineCutter()
    : LineCutter(codepage::IsDoubleByte() ? &codepage::IsLeadByte : nullptr) {}

std::vector<std::string> LineCutter::Cut(std::string_view read) {
  if (read.empty()) return {};
  // The LF of a CR LF whose CR ended the previous read was part of that break.
  if (std::exchange(endedWithCr_, false) && read.front() == kLF) read.remove_prefix(1);

  // kept_ begins right after a break, so double-byte pairs counted from its
  // first byte are those that counting from the start of the line gives.
  std::string text = std::exchange(kept_, std::string());
  text.append(read);
  if (text.find('\0') != std::string::npos) return CutLines(text, isLeadByte_);

  // Bytes after the last break are copied unchanged by the normalising, so
  // the normalised text's tail is the unfinished line as it arrived.
  const std::string normalised = NormaliseLineBreaks(text, isLeadByte_);
  const std::size_t lastBreak = normalised.find_last_of("\r\n");
  std::vector<std::string> lines;
  if (lastBreak == std::string::npos) {
    kept_ = std::move(text);
  } else {
    lines = SplitLines(std::string_view(normalised).substr(0, lastBreak + 1));
    kept_ = normalised.substr(lastBreak + 1);
    // A lone CR (normalised to CR LF), not the trail byte of a pair.
    endedWithCr_ = kept_.empty() && text.back() == kCR && normalised.back() == kLF;
  }
  LimitKept(lines);
  return lines;
}

std::optional<std::string> LineCutter::Flush() {
  endedWithCr_ = false;
  if (kept_.empty()) return std::nullopt;
  return std::exchange(kept_, std::string());
}

void LineCutter::LimitKept(std::vector<std::string>& lines) {
  while (kept_.size() > kMaxKept) {
    std::size_t piece = 0;
    while (piece < kMaxKept) {
      const bool pair = isLeadByte_ != nullptr && isLeadByte_(static_cast<unsigned char>(kept_[piece]));
      if (pair && piece + 2 > kMaxKept) break;
      piece += pair ? 2 : 1;
    }
    lines.push_back(kept_.substr(0, piece));
    kept_.erase(0, piece);
  }
}

}  // namespace zqx
