// How the bytes of one read become lines, with a single-byte and with a
// double-byte (Big5) code page; and how a line cut by the end of a read is
// joined with the next read.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "link/LineCutter.h"
#include "platform/CodePage.h"
#include "support/TempDir.h"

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
  LineCutter cutter;
  EXPECT_EQ(cutter.Cut("A\xBF"), Lines{});
  EXPECT_EQ(cutter.Cut("\xF9\r\n"), Lines{"A\xBF\xF9"});
}

// Feeds reads to a cutter as the reader does: an empty read is a pass that
// brought no bytes, which hands on the unfinished line.
Lines CutReads(LineCutter& cutter, const std::vector<std::string>& reads) {
  Lines lines;
  for (const std::string& read : reads) {
    if (read.empty()) {
      if (auto line = cutter.Flush()) lines.push_back(*line);
    } else {
      for (std::string& line : cutter.Cut(read)) lines.push_back(std::move(line));
    }
  }
  return lines;
}

struct SplitCase {
  const char* what;
  std::vector<std::string> reads;  // "" is a pass without bytes
  Lines singleByte;
  Lines doubleByte;
};

TEST(LineCutter, JoinsALineCutByTheEndOfARead) {
  const SplitCase cases[] = {
      {"line in two reads", {"12", "34\r\n"}, {"1234"}, {"1234"}},
      {"line in three reads", {"A", "B", "C\r\nD\r\n"}, {"ABC", "D"}, {"ABC", "D"}},
      {"CR LF split across reads", {"123\r", "\n456\r\n"}, {"123", "456"}, {"123", "456"}},
      {"lone CR at the end of a read", {"123\r", "456\r"}, {"123", "456"}, {"123", "456"}},
      {"LF CR split: still two breaks", {"A\n", "\rB\r\n"}, {"A", "", "B"}, {"A", "", "B"}},
      {"unfinished line handed on when the device goes quiet", {"1234", ""}, {"1234"}, {"1234"}},
      {"a quiet pass with nothing kept gives nothing", {"", "AB\r\n", ""}, {"AB"}, {"AB"}},
      {"double-byte character split across reads", {"A\xBF", "\xF9\r\n"}, {"A\xBF\xF9"}, {"A\xBF\xF9"}},
      {"trail byte '~' in the next read", {"X\xA5", "\x7E\r\n"}, {"X\xA5\x7E"}, {"X\xA5\x7E"}},
      {"lone lead byte, CR LF in the next read", {"A\xA4", "\r\n"}, {"A\xA4"}, {"A\xA4", ""}},
      {"lead byte and CR, LF in the next read", {"A\xA4\r", "\nB\r\n"}, {"A\xA4", "B"}, {"A\xA4", "", "B"}},
      {"device frame split across reads stays one line", {"~AB", "C\r\nD\r\n"}, {"~ABC", "D"}, {"~ABC", "D"}},
      {"NUL ends the unfinished line and its read", {"12", Bytes("3\0" "45\r\n", 6), "6\r\n"}, {"123", "6"}, {"123", "6"}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.what);
    LineCutter single(nullptr);
    LineCutter big5(&Big5Lead);
    EXPECT_EQ(CutReads(single, c.reads), c.singleByte);
    EXPECT_EQ(CutReads(big5, c.reads), c.doubleByte);
  }
}

TEST(LineCutter, AnySplitGivesTheLinesOfOneRead) {
  // Every text of up to 5 bytes over an alphabet with the special bytes (NUL
  // aside: it ends its own read only), cut into up to three reads at every
  // pair of places, then a quiet pass.
  const char alphabet[] = {'A', '\r', '\n', '\xA4', '~'};
  std::vector<std::string> texts{""};
  for (std::size_t length = 1, first = 0; length <= 5; ++length) {
    const std::size_t last = texts.size();
    for (std::size_t i = first; i < last; ++i) {
      for (char c : alphabet) texts.push_back(texts[i] + c);
    }
    first = last;
  }
  for (const std::string& text : texts) {
    for (LeadByteTest rule : {static_cast<LeadByteTest>(nullptr), &Big5Lead}) {
      const Lines whole = CutLines(text, rule);
      for (std::size_t a = 0; a <= text.size(); ++a) {
        for (std::size_t b = a; b <= text.size(); ++b) {
          std::vector<std::string> reads;
          for (std::string read : {text.substr(0, a), text.substr(a, b - a), text.substr(b)}) {
            if (!read.empty()) reads.push_back(read);
          }
          reads.push_back("");
          LineCutter cutter(rule);
          const Lines split = CutReads(cutter, reads);
          ASSERT_EQ(split, whole) << test::ToHex(text) << " cut at " << a << ", " << b;
        }
      }
    }
  }
}

TEST(LineCutter, KeepsAtMostTheBoundAndNeverSplitsACharacter) {
  // 3,001 bytes without a break, in reads of 1,000: one single-byte letter,
  // then Big5 characters, so that the bound falls inside a character.
  std::string text = "A";
  while (text.size() < 3001) text += "\xA4\x40";
  LineCutter cutter(&Big5Lead);
  Lines lines;
  for (std::size_t at = 0; at < text.size(); at += 1000) {
    for (std::string& line : cutter.Cut(text.substr(at, 1000))) lines.push_back(std::move(line));
    EXPECT_LE(cutter.KeptSize(), LineCutter::kMaxKept);
  }
  if (auto rest = cutter.Flush()) lines.push_back(*rest);
  std::string joined;
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), LineCutter::kMaxKept);
    joined += line;
    // Characters end at odd offsets: "A", then two bytes each.
    EXPECT_EQ(joined.size() % 2, 1u) << "a piece ends inside a double-byte character";
  }
  EXPECT_EQ(joined, text);
}

}  // namespace
}  // namespace zqx
