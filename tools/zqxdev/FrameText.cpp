/*
 * Converts both ways between frame bytes and readable text. HexBytes is the base of the hex
 * output: HexByte wraps it for one byte, and FrameLine and FrameReport combine both with
 * AutoCloseText and VisibleText. ParseHex goes the other way, one HexDigit at a time. The
 * functions share no state, and the two frame forms print the fields as they are given, without
 * checking them against each other.
 */
#include "FrameText.h"

#include "link/DisplayFrame.h"
#include "platform/Error.h"

namespace zqxdev {
namespace {

std::string HexByte(unsigned char b) { return HexBytes(std::string_view(reinterpret_cast<const char*>(&b), 1)); }

// A fixed set that does not depend on the locale and, unlike std::isspace, accepts a negative
// char.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string HexBytes(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char c : bytes) {
    // Without the cast a byte such as 0xB6 could be negative and index before the table; as
    // unsigned it gives digits[11] and digits[6], "B6".
    unsigned char b = static_cast<unsigned char>(c);
    if (!out.empty()) out += ' ';
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string ParseHex(std::string_view text) {
  std::string out;
  // The first digit of an open pair, or -1 between pairs. For "7E" it holds 7 until E makes 7 * 16
  // + 14 = 0x7E; "7 E" gives the same byte.
  int high = -1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (IsSpace(c)) continue;
    int v = HexDigit(c);
    if (v < 0) {
      throw zqx::Error("not a hex digit: '" + std::string(1, c) + "' at character " + std::to_string(i + 1));
    }
    if (high < 0) {
      high = v;
    } else {
      out += static_cast<char>(high * 16 + v);
      high = -1;
    }
  }
  if (high >= 0) throw zqx::Error("odd number of hex digits");
  return out;
}

std::string VisibleText(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b == '\r') {
      out += "\xE2\x8F\x8E";  // U+23CE
    } else if (b < 0x20) {
      // U+2400 + b, in UTF-8: E2 90 (80 + b).
      out += "\xE2\x90";
      // LF, 0x0A, ends in 0x8A.
      out += static_cast<char>(0x80 + b);
    } else if (b == 0x7F) {
      out += "\xE2\x90\xA1";  // U+2421
    } else {
      // Bytes from 0x80 up pass unchanged, which keeps multi-byte characters whole.
      out += c;
    }
  }
  return out;
}

std::string AutoCloseText(unsigned char autoClose) {
  if (autoClose == 0x80) return "off";
  return std::to_string(autoClose) + " s";
}

std::string FrameLine(const zqx::DecodedFrame& frame) {
  std::string line;
  if (frame.Code != zqx::kMessageCode) line += "code " + HexBytes(frame.Code) + " ";
  line += "auto-close " + AutoCloseText(frame.AutoClose);
  line += " status " + HexByte(frame.StatusA) + " " + HexByte(frame.StatusB);
  if (frame.Reserved != 0) line += " reserved " + HexByte(frame.Reserved);
  line += " text " + VisibleText(frame.TextUtf8);
  return line;
}

std::string FrameReport(const zqx::DecodedFrame& frame) {
  std::string out;
  out += "code        " + HexBytes(frame.Code) + "\n";
  out += "auto-close  " + HexByte(frame.AutoClose) + " (" + AutoCloseText(frame.AutoClose) + ")\n";
  out += "status-a    " + HexByte(frame.StatusA) + "\n";
  out += "status-b    " + HexByte(frame.StatusB) + "\n";
  out += "reserved    " + HexByte(frame.Reserved) + "\n";
  out += "length      " + HexByte(frame.LengthByte) + " (" + std::to_string(frame.Text.size()) +
         " code units)\n";
  out += "checksum    " + HexByte(frame.Checksum) + "\n";
  out += "text        " + VisibleText(frame.TextUtf8) + "\n";
  return out;
}

}  // namespace zqxdev
