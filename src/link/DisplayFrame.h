#pragma once
// The display message frame: what the device's display shows travels as one
// frame of a fixed layout, with a UTF-16 text area, an XOR checksum, byte
// stuffing of six reserved values and 0x7E at each end.

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace zqx {

// The parameters of one frame. Every field is a byte string copied into the
// frame unchanged; Text is narrow text (a CR starts a new display line).
struct DisplayMessage {
  std::string Code;       // 2 bytes, always B6 03
  std::string AutoClose;  // 1 byte: seconds 1..10, or 0x80 for "off"
  std::string StatusA;    // 1 byte: 0x00 text message, 0x04 not-found reply
  std::string StatusB;    // 1 byte: 0x01 text message, 0x03 not-found reply
  std::string Reserved;   // 1 byte, always 0x00
  std::string Text;       // narrow text
};

inline constexpr std::string_view kMessageCode("\xB6\x03", 2);

// The wire format's constants, shared by the builder and the decoder.
inline constexpr std::string_view kFrameHeader("\x80\x90\x02\x00\x00\xB0", 6);
inline constexpr std::size_t kFrameTextArea = 169;  // bytes; zero-filled after a shorter text
inline constexpr unsigned char kFrameDelimiter = 0x7E;
inline constexpr unsigned char kFrameEscape = 0x5C;
// The byte values sent escaped: value kFrameStuffed[i] is sent as 5C i.
inline constexpr std::array<unsigned char, 6> kFrameStuffed = {0x7E, 0x5C, 0x06, 0x15, 0x11, 0x13};

// An in-memory byte stream with a position, like the one a frame is built in.
class ByteStream {
 public:
  void Write(std::string_view bytes);  // appends at the end; position moves to the end
  std::size_t Size() const { return data_.size(); }
  std::size_t Position() const { return position_; }
  void SetPosition(std::size_t position);  // clamped to Size()
  const std::string& Data() const { return data_; }

 private:
  friend std::string StreamToBytes(ByteStream& stream);
  std::string data_;
  std::size_t position_ = 0;
};

// The finished, stuffed and enclosed frame, with the stream's position at its end.
std::unique_ptr<ByteStream> BuildDisplayFrame(std::string_view code, std::string_view autoClose,
                                              std::string_view statusA, std::string_view statusB,
                                              std::string_view reserved, std::string_view text);

// XOR of all bytes (0 for none).
unsigned char FrameChecksum(std::string_view bytes);

// All bytes from the stream's position to its end; the position is then at the end.
std::string StreamToBytes(ByteStream& stream);

// The frame's bytes for a message: BuildDisplayFrame, position 0, StreamToBytes.
std::string DisplayFrameBytes(const DisplayMessage& message);

// A one-byte field holding the low 8 bits of value.
std::string ByteField(unsigned value);

}  // namespace zqx
