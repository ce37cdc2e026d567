#pragma once
// Text forms of frame bytes and decoded frames, shared by zqxdev's commands.

#include <string>
#include <string_view>

#include "link/DisplayFrameDecode.h"

namespace zqxdev {

// "7E 80 90": upper-case hex pairs separated by single spaces.
std::string HexBytes(std::string_view bytes);

// The value of a hex digit of either case; -1 for any other character.
int HexDigit(char c);

// Bytes from hex digit pairs; whitespace anywhere is ignored. Throws
// zqx::Error for any other character or an odd number of digits.
std::string ParseHex(std::string_view text);

// UTF-8 text with its control characters made visible: a CR (a new display
// line) shows as "⏎", any other C0 control or DEL as its Unicode control
// picture (LF as "␊", NUL as "␀").
std::string VisibleText(std::string_view utf8);

// "2 s" for a number of seconds, "off" for 0x80.
std::string AutoCloseText(unsigned char autoClose);

// One line: "auto-close 2 s status 04 03 text 錯誤". The code and the reserved
// byte are shown only when they differ from B6 03 and 00.
std::string FrameLine(const zqx::DecodedFrame& frame);

// Every field on a line of its own, ending in a newline.
std::string FrameReport(const zqx::DecodedFrame& frame);

}  // namespace zqxdev
