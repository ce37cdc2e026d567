// How the bytes of one read become lines, with a single-byte and with a
// double-byte (Big5) code page.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/LineCutter.h"
#include "platform/CodePage.h"

namespace zqx {
namespace {

using Lines = std::vector<std::string>;

bool Big5Lead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

std::string Bytes(const char* text, std::size_t size) { return std::string(text, size); }

struct CutCase {
  const char* what;
  std::string read;
  Lines singleByte;  // lines with a single-byte code page
  Lines doubleByte;  // lines with Big5
};

TEST(LineCutter, CutsOneReadIntoLines) {
  const CutCase cases[] = {
      {"CR LF between lines, text after the last break", "ABC\r\n~x\r\nDEF", {"ABC", "~x", "DEF"}, {"ABC", "~x", "DEF"}},
      {"lone LF and lone CR", "A\nB\rC", {"A", "B", "C"}, {"A", "B", "C"}},
      {"LF CR is two breaks", "A\n\rB", {"A", "", "B"}, {"A", "", "B"}},
      {"CR CR and LF LF are two breaks", "A\r\rB\n\nC", {"A", "", "B", "", "C"}, {"A", "", "B", "", "C"}},
      {"break at the end adds no line", "123\r", {"123"}, {"123"}},
      {"read starting with a break", "\n456\r\n", {"", "456"}, {"", "456"}},
      {"CR LF alone", "\r\n", {""}, {""}},
      {"no break", "1234", {"1234"}, {"1234"}},
      {"NUL ends the read", Bytes("12\0" "34\r\n", 7), {"12"}, {"12"}},
      {"NUL cuts off later lines", Bytes("~AB\0CD\r\n123\r\n", 13), {"~AB"}, {"~AB"}},
      {"NUL first", Bytes("\0AB\r\n", 5), {}, {}},
      {"empty read", "", {}, {}},
      {"lone lead byte before CR LF", "A\xA4\r\n", {"A\xA4"}, {"A\xA4", ""}},
      {"whole double-byte character before CR LF", "\xBF\xF9\r\n", {"\xBF\xF9"}, {"\xBF\xF9"}},
      // With Big5 the LF after a lead byte is copied, not widened, yet still ends the line.
      {"lead byte before a lone LF", "A\xA4\nB", {"A\xA4", "B"}, {"A\xA4", "B"}},
      {"lead byte last in the read", "AB\r\nC\xA4", {"AB", "C\xA4"}, {"AB", "C\xA4"}},
      // Pairing starts at the first byte: A4 A4 is one character, so the last A4 leads the CR.
      {"pairs counted from the first byte", "\xA4\xA4\xA4\r\n", {"\xA4\xA4\xA4"}, {"\xA4\xA4\xA4", ""}},
      {"trail byte that is '~' or '\\\\'", "\xA5\x7E\r\n\xA5\x5C\r\n", {"\xA5\x7E", "\xA5\x5C"}, {"\xA5\x7E", "\xA5\x5C"}},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CutLines(c.read, nullptr), c.singleByte);
    EXPECT_EQ(CutLines(c.read, &Big5Lead), c.doubleByte);
  }
}

TEST(LineCutter, NormalisingTurnsEveryBreakIntoCrLf) {
  EXPECT_EQ(NormaliseLineBreaks("A\r\nB\rC\nD\n\r", nullptr), "A\r\nB\r\nC\r\nD\r\n\r\n");
  EXPECT_EQ(NormaliseLineBreaks(Bytes("\0\n", 2), nullptr), Bytes("\0\r\n", 3));
  EXPECT_EQ(NormaliseLineBreaks("\xA4\r\n", &Big5Lead), "\xA4\r\r\n");
}

TEST(LineCutter, LinesNeverHoldBreaksOrNul) {
  // Every 3-byte read over a small alphabet that holds the special bytes.
  const char alphabet[] = {'A', '\r', '\n', '\0', '\xA4', '~'};
  for (char a : alphabet) {
    for (char b : alphabet) {
      for (char c : alphabet) {
        const std::string read{a, b, c};
        for (LeadByteTest rule : {static_cast<LeadByteTest>(nullptr), &Big5Lead}) {
          for (const std::string& line : CutLines(read, rule)) {
            EXPECT_EQ(line.find_first_of(std::string("\r\n\0", 3)), std::string::npos)
                << "read " << int(a) << ' ' << int(b) << ' ' << int(c);
          }
        }
      }
    }
  }
}

TEST(LineCutter, SystemCodePageIsBig5) {
  ASSERT_TRUE(codepage::IsDoubleByte());
  EXPECT_EQ(CutLines("A\xA4\r\n"), (Lines{"A\xA4", ""}));
}

}  // namespace
}  // namespace zqx
