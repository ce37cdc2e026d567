/*
 * Builds the display frame from its parts and hands it out as bytes. BuildDisplayFrame first lays
 * out the plain frame, from header to checksum, then copies it with the reserved values escaped
 * and a delimiter at each end. The result sits in a ByteStream whose position is at the end, so
 * DisplayFrameBytes rewinds it before StreamToBytes takes the bytes; without that it would get
 * none.
 */
#include "link/DisplayFrame.h"

#include <algorithm>

#include "platform/CodePage.h"

namespace zqx {
namespace {

// The escape's second byte for a reserved value, or -1 when b is sent as itself.
int StuffCode(unsigned char b) {
  for (std::size_t i = 0; i < kFrameStuffed.size(); ++i) {
    if (kFrameStuffed[i] == b) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

void ByteStream::Write(std::string_view bytes) {
  data_.append(bytes);
  position_ = data_.size();
}

void ByteStream::SetPosition(std::size_t position) { position_ = std::min(position, data_.size()); }

std::unique_ptr<ByteStream> BuildDisplayFrame(std::string_view code, std::string_view autoClose,
                                              std::string_view statusA, std::string_view statusB,
                                              std::string_view reserved, std::string_view text) {
  const std::u16string units = codepage::NarrowToUtf16(text);
  const std::size_t n = units.size() * 2;

  std::string frame;
  frame.reserve(kFrameHeader.size() + code.size() + 4 + 1 + std::max(n, kFrameTextArea) + 1);
  frame.append(kFrameHeader);
  frame.append(code);
  frame.append(autoClose);
  frame.append(statusA);
  frame.append(statusB);
  frame.append(reserved);
  // Only the low byte of the text length fits here: 300 bytes (0x12C) are sent as 2C.
  // DecodeDisplayFrame gets the full length of a long text from the frame's size.
  frame.push_back(static_cast<char>(n & 0xFF));
  for (char16_t unit : units) {
    frame.push_back(static_cast<char>(unit & 0xFF));
    frame.push_back(static_cast<char>(unit >> 8));
  }
  // Text lengths are even and the area is odd, so a text of 168 bytes still gets one zero; one of
  // 170 or more gets none and makes the frame longer.
  if (n < kFrameTextArea) frame.append(kFrameTextArea - n, '\0');
  // Taken before stuffing, so it covers the unescaped bytes. The checksum may itself be a reserved
  // value and is escaped below like the rest.
  frame.push_back(static_cast<char>(FrameChecksum(frame)));

  std::string sent;
  sent.reserve(frame.size() + frame.size() / 8 + 2);
  sent.push_back(static_cast<char>(kFrameDelimiter));
  for (char c : frame) {
    int code = StuffCode(static_cast<unsigned char>(c));
    // 0 is a real code (7E goes out as 5C 00), so only a negative result means "send as is".
    if (code < 0) {
      sent.push_back(c);
    } else {
      sent.push_back(static_cast<char>(kFrameEscape));
      sent.push_back(static_cast<char>(code));
    }
  }
  sent.push_back(static_cast<char>(kFrameDelimiter));

  auto stream = std::make_unique<ByteStream>();
  stream->Write(sent);
  return stream;
}

unsigned char FrameChecksum(std::string_view bytes) {
  unsigned char sum = 0;
  for (char c : bytes) sum ^= static_cast<unsigned char>(c);
  return sum;
}

std::string StreamToBytes(ByteStream& stream) {
  std::string bytes = stream.data_.substr(stream.position_);
  stream.position_ = stream.data_.size();
  return bytes;
}

std::string DisplayFrameBytes(const DisplayMessage& message) {
  auto stream = BuildDisplayFrame(message.Code, message.AutoClose, message.StatusA, message.StatusB,
                                  message.Reserved, message.Text);
  stream->SetPosition(0);
  return StreamToBytes(*stream);
}

std::string ByteField(unsigned value) { return std::string(1, static_cast<char>(value & 0xFF)); }

}  // namespace zqx
