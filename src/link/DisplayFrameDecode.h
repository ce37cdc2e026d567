#pragma once
// The receiving side of the display frame: checking a frame and taking its
// fields back out, and cutting a byte stream into frames.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zqx {

// The fields of one received frame.
struct DecodedFrame {
  std::string Code;  // 2 bytes
  unsigned char AutoClose = 0;
  unsigned char StatusA = 0;
  unsigned char StatusB = 0;
  unsigned char Reserved = 0;
  unsigned char LengthByte = 0;  // as sent: text bytes modulo 256
  unsigned char Checksum = 0;
  std::u16string Text;           // the code units of the text area, without the zero fill
  std::string TextUtf8;          // Text in UTF-8; an unpaired surrogate becomes U+FFFD
};

// Checks a whole frame, its enclosing 0x7E bytes included, and returns its
// fields. A damaged frame throws zqx::Error whose text names the fault.
DecodedFrame DecodeDisplayFrame(std::string_view frame);

// The frame's bytes between the delimiters with the escapes undone.
// Throws zqx::Error for a missing delimiter, a bare 0x7E or a bad escape.
std::string UnstuffFrame(std::string_view frame);

// Cuts a byte stream into frames. Feed it bytes as they arrive; it returns
// each frame, 0x7E to 0x7E, once its closing 0x7E has arrived. Bytes outside a
// frame are dropped and counted. Two 0x7E in a row are taken as a closing and
// an opening delimiter (an empty frame is never returned), which brings the
// splitter back in step after it started in the middle of a frame.
class FrameSplitter {
 public:
  std::vector<std::string> Feed(std::string_view bytes);
  // Bytes of an unfinished frame held so far.
  std::size_t Pending() const { return frame_.size(); }
  // Bytes dropped because they were outside any frame.
  std::size_t Dropped() const { return dropped_; }

 private:
  std::string frame_;  // from the opening 0x7E on; empty while outside a frame
  std::size_t dropped_ = 0;
};

}  // namespace zqx
