/*
 * Takes display frames apart and checks them. DecodeDisplayFrame has UnstuffFrame strip the
 * delimiters and undo the escapes, then tests size, header, checksum and length before it fills a
 * DecodedFrame; the first failed test throws an Error. FrameSplitter does a separate job: Feed
 * cuts a byte stream at the delimiters and keeps an unfinished frame in frame_ for the next call.
 * The frames it returns still carry both delimiters, as UnstuffFrame requires.
 */
#include "link/DisplayFrameDecode.h"

#include "link/DisplayFrame.h"
#include "platform/CodePage.h"
#include "platform/Error.h"

namespace zqx {
namespace {

// The unescaped frame: header, code, four one-byte fields, length byte.
constexpr std::size_t kLengthOffset = 12;
constexpr std::size_t kTextOffset = 13;
// Header, fields and length byte, the text area and the checksum.
constexpr std::size_t kShortFrameSize = kTextOffset + kFrameTextArea + 1;

std::string Hex(unsigned char b) {
  static const char* digits = "0123456789ABCDEF";
  return {digits[b >> 4], digits[b & 15]};
}

std::string Hex(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    if (!out.empty()) out += ' ';
    out += Hex(static_cast<unsigned char>(c));
  }
  return out;
}

unsigned char At(std::string_view bytes, std::size_t i) { return static_cast<unsigned char>(bytes[i]); }

}  // namespace

std::string UnstuffFrame(std::string_view frame) {
  if (frame.empty()) throw Error("empty frame");
  if (At(frame, 0) != kFrameDelimiter) {
    throw Error("frame does not start with 7E (starts with " + Hex(At(frame, 0)) + ")");
  }
  // The size test keeps a lone 7E from counting as both start and end. 7E 7E passes and unstuffs
  // to nothing, which DecodeDisplayFrame then rejects as too short.
  if (frame.size() < 2 || At(frame, frame.size() - 1) != kFrameDelimiter) {
    throw Error("frame does not end with 7E");
  }
  std::string raw;
  raw.reserve(frame.size());
  const std::size_t end = frame.size() - 1;
  for (std::size_t i = 1; i < end; ++i) {
    unsigned char b = At(frame, i);
    if (b == kFrameDelimiter) throw Error("bare 7E inside the frame at offset " + std::to_string(i));
    if (b != kFrameEscape) {
      raw += static_cast<char>(b);
      continue;
    }
    // end is the index of the closing 7E, so an escape right before it has no code byte; without
    // this test the delimiter would be taken for the code.
    if (i + 1 == end) throw Error("escape 5C without a second byte at offset " + std::to_string(i));
    unsigned char code = At(frame, ++i);
    if (code >= kFrameStuffed.size()) {
      // i has already moved on to the code byte, so i - 1 is the offset of the 5C. Offsets count
      // the stuffed frame, opening 7E included.
      throw Error("bad escape 5C " + Hex(code) + " at offset " + std::to_string(i - 1));
    }
    raw += static_cast<char>(kFrameStuffed[code]);
  }
  return raw;
}

DecodedFrame DecodeDisplayFrame(std::string_view frame) {
  const std::string raw = UnstuffFrame(frame);
  // The fixed offsets used below rely on this minimum: 13 bytes before the text, 169 of text area
  // and 1 of checksum make 183.
  if (raw.size() < kShortFrameSize) {
    throw Error("frame too short: " + std::to_string(raw.size()) + " bytes unescaped, at least " +
                std::to_string(kShortFrameSize) + " expected");
  }
  const std::string_view bytes(raw);
  if (bytes.substr(0, kFrameHeader.size()) != kFrameHeader) {
    throw Error("header mismatch: expected " + Hex(kFrameHeader) + ", got " +
                Hex(bytes.substr(0, kFrameHeader.size())));
  }
  const unsigned char stated = At(bytes, bytes.size() - 1);
  const unsigned char computed = FrameChecksum(bytes.substr(0, bytes.size() - 1));
  if (stated != computed) {
    throw Error("checksum mismatch: frame says " + Hex(stated) + ", bytes give " + Hex(computed));
  }

  // A frame of the short size holds its text in the 169-byte area and says
  // its length; a longer one has no fill, so its size gives the text length.
  const unsigned char lengthByte = At(bytes, kLengthOffset);
  std::size_t n = 0;
  if (bytes.size() == kShortFrameSize) {
    n = lengthByte;
    // An even length above 168 would have outgrown the area and made a longer frame, so such a
    // length byte contradicts the frame's size.
    if (n >= kFrameTextArea) {
      throw Error("length byte " + Hex(lengthByte) + " does not fit the " +
                  std::to_string(kFrameTextArea) + "-byte text area");
    }
    for (std::size_t i = kTextOffset + n; i < kTextOffset + kFrameTextArea; ++i) {
      if (At(bytes, i) != 0) {
        throw Error("text area holds " + Hex(At(bytes, i)) + " at offset " + std::to_string(i) +
                    " after a text of " + std::to_string(n) + " bytes");
      }
    }
  } else {
    // This comes to the size less 14: 184 unescaped bytes give a text of 170, whose length byte
    // must be AA.
    n = bytes.size() - kShortFrameSize + kFrameTextArea;
    if ((n & 0xFF) != lengthByte) {
      throw Error("length byte mismatch: frame says " + Hex(lengthByte) + ", a text of " +
                  std::to_string(n) + " bytes gives " + Hex(static_cast<unsigned char>(n & 0xFF)));
    }
  }
  // The loop below takes two bytes a step, so an odd n would pull in the byte after the text as
  // half of a code unit.
  if (n % 2 != 0) throw Error("text of " + std::to_string(n) + " bytes: not whole UTF-16 code units");

  DecodedFrame result;
  result.Code = raw.substr(6, 2);
  result.AutoClose = At(bytes, 8);
  result.StatusA = At(bytes, 9);
  result.StatusB = At(bytes, 10);
  result.Reserved = At(bytes, 11);
  result.LengthByte = lengthByte;
  result.Checksum = stated;
  result.Text.reserve(n / 2);
  for (std::size_t i = 0; i < n; i += 2) {
    // Low byte first, as BuildDisplayFrame writes it: 41 00 gives 0x0041.
    result.Text += static_cast<char16_t>(At(bytes, kTextOffset + i) |
                                         (At(bytes, kTextOffset + i + 1) << 8));
  }
  result.TextUtf8 = codepage::Utf16ToUtf8(result.Text);
  return result;
}

// An empty frame_ means no frame is open; otherwise it begins with the opening 7E. Bytes that come
// while none is open are counted in dropped_ and discarded.
std::vector<std::string> FrameSplitter::Feed(std::string_view bytes) {
  std::vector<std::string> frames;
  for (char c : bytes) {
    const bool delimiter = static_cast<unsigned char>(c) == kFrameDelimiter;
    if (frame_.empty()) {
      if (delimiter) {
        frame_ += c;
      } else {
        ++dropped_;
      }
    } else if (!delimiter) {
      frame_ += c;
    } else if (frame_.size() == 1) {
      // 7E 7E: the first one closed something we never saw open.
      ++dropped_;
    } else {
      frame_ += c;
      frames.push_back(std::move(frame_));
      // A moved-from string has no guaranteed content. Clearing it marks that no frame is open, so
      // the next 7E starts a new one.
      frame_.clear();
    }
  }
  return frames;
}

}  // namespace zqx
