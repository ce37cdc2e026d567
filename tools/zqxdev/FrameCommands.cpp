// zqxdev encode and decode: build a display frame from its fields, and check
// and show a received one.

#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "Commands.h"
#include "FrameText.h"
#include "link/DisplayFrameDecode.h"
#include "link/DisplayFrame.h"
#include "platform/CodePage.h"
#include "platform/Error.h"

namespace zqxdev {
namespace {

// A frame that fails decoding exits with 1, while bad arguments and empty input exit with 2, so a
// calling script can tell a damaged frame from a wrong command line.
constexpr int kDamaged = 1;
constexpr int kUsage = 2;

const char* const kEncodeUsage =
    "usage: zqxdev encode [--code HEX] [--auto-close N] [--status-a N] [--status-b N]\n"
    "                     [--reserved N] (--text TEXT | --text-hex HEX)\n"
    "  Prints the display frame as hex byte pairs. TEXT is UTF-8 and is converted\n"
    "  to the narrow code page; --text-hex gives the narrow bytes themselves.\n"
    "  N is decimal or 0x hex, 0..255. Defaults: --code B603 --auto-close 2\n"
    "  --status-a 0 --status-b 1 --reserved 0.\n";

// The CR symbol is spelled as its three UTF-8 bytes, so the help text does not depend on the
// encoding the compiler assumes for this source.
const char* const kDecodeUsage =
    "usage: zqxdev decode [HEX...]\n"
    "  Checks one display frame, 7E to 7E, given as hex (whitespace anywhere is\n"
    "  ignored; read from standard input when no argument is given) and prints\n"
    "  its fields and its text in UTF-8. A CR in the text shows as \xE2\x8F\x8E, other\n"
    "  control characters as their control pictures. A damaged frame exits with 1.\n";

bool IsHelp(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }

// Writes to stderr, which leaves stdout for results and help, and returns the exit code so that a
// caller can return the call itself.
int UsageError(const std::string& message, const char* command) {
  std::fprintf(stderr, "zqxdev %s: %s (see zqxdev %s --help)\n", command, message.c_str(), command);
  return kUsage;
}

// A one-byte option value: decimal, or hex after 0x.
unsigned ParseByteOption(const std::string& name, const std::string& value) {
  // A bare "0x" does not count as hex: it goes on as decimal and fails at the 'x'. A leading zero
  // does not mean octal, so "010" is 10.
  const bool hex = value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
  const std::string digits = hex ? value.substr(2) : value;
  if (digits.empty()) throw zqx::Error(name + ": '" + value + "' is not a number (decimal or 0x hex)");
  unsigned number = 0;
  for (char c : digits) {
    const int digit = HexDigit(c);
    // HexDigit serves both bases, so the limit of 10 is what refuses "1F" when the 0x is absent.
    if (digit < 0 || digit >= (hex ? 16 : 10)) {
      throw zqx::Error(name + ": '" + value + "' is not a number (decimal or 0x hex)");
    }
    number = number * (hex ? 16 : 10) + static_cast<unsigned>(digit);
    // Testing after every digit keeps number at 255 or less before the next multiplication, so a
    // long value cannot overflow: "0x1FF" goes 1, 31, 511 and stops there.
    if (number > 255) throw zqx::Error(name + ": " + value + " is over 255");
  }
  return number;
}

}  // namespace

int RunEncode(int argc, char** argv) {
  // These starting values are the defaults that kEncodeUsage states; change both together. A
  // repeated field option overwrites the earlier one.
  zqx::DisplayMessage message{std::string(zqx::kMessageCode), zqx::ByteField(2), zqx::ByteField(0),
                              zqx::ByteField(1), zqx::ByteField(0), ""};
  // Optional, so that an empty text given on purpose differs from no text at all, which is an
  // error after the loop.
  std::optional<std::string> text;
  try {
    for (int i = 0; i < argc; ++i) {
      const std::string option = argv[i];
      // Help is recognised only where an option may stand: in "--text --help" the second word is
      // taken as the text.
      if (IsHelp(argv[i])) {
        std::fputs(kEncodeUsage, stdout);
        return 0;
      }
      // With position 0, rfind matches only at the start, making this a prefix test.
      if (option.rfind("--", 0) != 0) throw zqx::Error("unexpected argument '" + option + "'");
      if (i + 1 >= argc) throw zqx::Error(option + " needs a value");
      const std::string value = argv[++i];
      if (option == "--code") {
        std::string code = ParseHex(value);
        // Counts bytes after parsing, not digits: "B603" gives 2 and passes, "B6" gives 1 and is
        // refused.
        if (code.size() != 2) throw zqx::Error("--code: needs exactly 2 bytes, got " + std::to_string(code.size()));
        message.Code = code;
      } else if (option == "--auto-close") {
        message.AutoClose = zqx::ByteField(ParseByteOption(option, value));
      } else if (option == "--status-a") {
        message.StatusA = zqx::ByteField(ParseByteOption(option, value));
      } else if (option == "--status-b") {
        message.StatusB = zqx::ByteField(ParseByteOption(option, value));
      } else if (option == "--reserved") {
        message.Reserved = zqx::ByteField(ParseByteOption(option, value));
      } else if (option == "--text" || option == "--text-hex") {
        if (text) throw zqx::Error("give the text once, with --text or --text-hex");
        if (option == "--text-hex") {
          text = ParseHex(value);
        } else {
          text = zqx::codepage::Utf8ToNarrow(value);
          // Converting back and comparing finds any loss: a character the code page lacks, or
          // malformed UTF-8, does not return as the same bytes.
          if (zqx::codepage::NarrowToUtf8(*text) != value) {
            throw zqx::Error(std::string("--text: not valid UTF-8, or holds characters that code page ") +
                             zqx::codepage::kNarrowName + " lacks (use --text-hex)");
          }
        }
      } else {
        throw zqx::Error("unknown option '" + option + "'");
      }
    }
    if (!text) throw zqx::Error("no text: give --text TEXT or --text-hex HEX");
  } catch (const zqx::Error& e) {
    return UsageError(e.what(), "encode");
  }
  message.Text = *text;
  std::printf("%s\n", HexBytes(zqx::DisplayFrameBytes(message)).c_str());
  return 0;
}

int RunDecode(int argc, char** argv) {
  std::string hex;
  if (argc == 0) {
    hex.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    for (int i = 0; i < argc; ++i) {
      if (IsHelp(argv[i])) {
        std::fputs(kDecodeUsage, stdout);
        return 0;
      }
      // Joining the arguments lets a frame be typed unquoted, as in 7E B6 03.
      hex += argv[i];
      hex += ' ';
    }
  }
  std::string frame;
  try {
    frame = ParseHex(hex);
    // Empty input is a usage error, so it must be caught here, before the decoder could report it
    // as damage.
    if (frame.empty()) throw zqx::Error("no frame given");
  } catch (const zqx::Error& e) {
    return UsageError(e.what(), "decode");
  }
  try {
    // The report is built in full before anything is printed, so a damaged frame leaves stdout
    // empty.
    std::fputs(FrameReport(zqx::DecodeDisplayFrame(frame)).c_str(), stdout);
  } catch (const zqx::Error& e) {
    std::fprintf(stderr, "zqxdev decode: damaged frame: %s\n", e.what());
    return kDamaged;
  }
  return 0;
}

}  // namespace zqxdev
