// The narrow code page, the regional timestamp and the option value rules.

#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "platform/CodePage.h"
#include "platform/Timestamp.h"
#include "options/Settings.h"

namespace zqx {
namespace {

// Checks text conversion between Big5, UTF-8 and UTF-16, the timestamp formats, and the rules that
// bring option values into range. The conversion tests expect the narrow code page to be Big5, so
// they depend on the environment they run in. The settings tests cover defaults, clamping, parsing
// of typed text, and the two values derived from settings: the auto-close byte and the shortened
// test text.
const std::string kNarrowWrong = "\xBF\xF9\xBB\x7E";  // 錯誤 in Big5 (its 2nd character holds 0x7E)

TEST(CodePage, ConvertsBig5BothWays) {
  EXPECT_EQ(codepage::NarrowToUtf16(kNarrowWrong), u"\u932F\u8AA4");
  EXPECT_EQ(codepage::NarrowToUtf8(kNarrowWrong), "錯誤");
  EXPECT_EQ(codepage::Utf8ToNarrow("錯誤"), kNarrowWrong);
  EXPECT_EQ(codepage::Utf16ToNarrow(u"abc\u6B63\u78BA"), codepage::Utf8ToNarrow("abc正確"));
}

TEST(CodePage, ReplacesWhatCannotBeConverted) {
  // A lone lead byte at the end, and a character Big5 lacks.
  EXPECT_EQ(codepage::NarrowToUtf16("A\xBF"), u"A?");
  // The character takes four bytes in UTF-8 but is replaced by a single question mark.
  EXPECT_EQ(codepage::Utf8ToNarrow("a\U0001F600b"), "a?b");
}

// Text the narrow code page holds whole, and text it does not.
TEST(CodePage, ExactNarrowText) {
  const std::pair<std::string, bool> cases[] = {
      {"C:\\data\\stock.xls", true},
      {"C:\\商店資料\\價目表.xls", true},
      {"C:\\商店資料\\二〇二六年度\\價目表.xls", false},  // 〇 is not in Big5
      {"a\U0001F600b", false},
      {"", true},
  };
  for (const auto& [utf8, held] : cases) {
    const std::optional<std::string> narrow = codepage::Utf8ToNarrowExactly(utf8);
    EXPECT_EQ(narrow.has_value(), held) << utf8;
    if (narrow) {
      // Converting back proves that nothing was replaced on the way, which a successful result
      // alone would not show.
      EXPECT_EQ(codepage::NarrowToUtf8(*narrow), utf8);
    }
  }
}

TEST(CodePage, LeadBytes) {
  EXPECT_TRUE(codepage::IsDoubleByte());
  // Lead bytes run from 0x81 to 0xFE; the checks sit on both sides of each end.
  EXPECT_FALSE(codepage::IsLeadByte(0x80));
  EXPECT_TRUE(codepage::IsLeadByte(0x81));
  EXPECT_TRUE(codepage::IsLeadByte(0xFE));
  EXPECT_FALSE(codepage::IsLeadByte(0xFF));
  EXPECT_FALSE(codepage::IsLeadByte('~'));
}

TEST(CodePage, Utf16ToUtf8) {
  EXPECT_EQ(codepage::Utf16ToUtf8(u"abc\r錯誤"), "abc\r錯誤");
  EXPECT_EQ(codepage::Utf16ToUtf8(u"\U0001F600"), "\U0001F600");
  // Both surrogates are present, but the b between them keeps them from forming a pair, so each
  // becomes U+FFFD.
  EXPECT_EQ(codepage::Utf16ToUtf8(std::u16string{u'a', char16_t(0xD83D), u'b', char16_t(0xDE00)}), "a\uFFFDb\uFFFD");
  // The length is given explicitly because a plain literal would end at the zero character and
  // test an empty string.
  EXPECT_EQ(codepage::Utf16ToUtf8(std::u16string(1, u'\0')), std::string(1, '\0'));
}

TEST(Timestamp, FormatsWithSeparators) {
  std::tm when{};
  when.tm_year = 2012 - 1900;
  // Months count from 0, so 2 is March.
  when.tm_mon = 2;
  when.tm_mday = 23;
  when.tm_hour = 14;
  when.tm_min = 5;
  when.tm_sec = 9;
  EXPECT_EQ(FormatTimestamp(when, Separators{}), "2012/03/23 14:05:09");
  EXPECT_EQ(FormatTimestamp(when, Separators{".", "."}), "2012.03.23 14.05.09");
  // The file date takes no separators, so regional settings cannot put a slash into a file name.
  EXPECT_EQ(FormatFileDate(when), "2012-0323");
}

TEST(Timestamp, RegionalSeparatorsFromLocale) {
  struct Case {
    const char* locale;
    const char* date;
    const char* time;
  };
  // zh_TW writes 年/月/日 and 時/分/秒: not one character between fields.
  for (Case c : {Case{"C", "/", ":"}, Case{"en_US.UTF-8", "/", ":"},
                 Case{"de_DE.UTF-8", ".", ":"}, Case{"fi_FI.UTF-8", ".", "."},
                 Case{"zh_TW.UTF-8", "/", ":"}, Case{"no_such_locale", "/", ":"}}) {
    // An unknown locale name falls back to the slash and the colon.
    Separators s = RegionalSeparators(c.locale);
    EXPECT_EQ(s.date, c.date) << c.locale;
    EXPECT_EQ(s.time, c.time) << c.locale;
  }
}

TEST(Settings, Defaults) {
  Settings s;
  EXPECT_EQ(s.PortName, "COM1");
  EXPECT_EQ(s.Kind, 2);
  EXPECT_TRUE(s.AutoCloseEnabled);
  EXPECT_EQ(s.AutoCloseSeconds, 2);
  EXPECT_EQ(s.LineSpacing, 0);
  EXPECT_FALSE(s.WriteEnabled);
  EXPECT_FALSE(s.CompareEnabled);
  EXPECT_TRUE(s.TestText.empty());
}

TEST(Settings, ValueRules) {
  EXPECT_EQ(ClampAutoCloseSeconds(0), 1);
  EXPECT_EQ(ClampAutoCloseSeconds(-7), 1);
  // Numbers are pulled to the nearer end of 1 to 10.
  EXPECT_EQ(ClampAutoCloseSeconds(50), 10);
  EXPECT_EQ(ClampAutoCloseSeconds(7), 7);
  EXPECT_EQ(NormaliseLineSpacing(0), 0);
  EXPECT_EQ(NormaliseLineSpacing(1), 1);
  // Values other than 0 and 1 become -1 instead of being clamped to the nearest.
  EXPECT_EQ(NormaliseLineSpacing(5), -1);
  EXPECT_EQ(NormaliseLineSpacing(-1), -1);
  for (int k : {0, 1, 2, 3}) EXPECT_EQ(NormaliseKind(k), k);
  EXPECT_EQ(NormaliseKind(4), 2);
  EXPECT_EQ(NormaliseKind(-1), 2);
  const std::pair<const char*, int> counted[] = {{"7", 7}, {"10", 10}, {"010", 10}, {"+5", 5},
                                                 {"0001", 1}};
  for (const auto& [typed, value] : counted) EXPECT_EQ(ParseAutoCloseSeconds(typed, 3), value) << typed;
  // Typed text is not clamped: 50 gives the fallback 3, not 10. Blanks, trailing letters and
  // numbers too large for an int are rejected the same way.
  for (const char* bad : {"50", "abc", "", "0", " 5", "5x", "-1", "+", "-", "+-5", "99999999999999999999"}) {
    EXPECT_EQ(ParseAutoCloseSeconds(bad, 3), 3) << bad;
  }
}

TEST(Settings, AutoCloseByte) {
  Settings s;
  s.AutoCloseSeconds = 10;
  EXPECT_EQ(AutoCloseByte(s), 0x0A);
  // Switching auto-close off gives 0x80 alone; the 10 seconds still set do not show in the byte.
  s.AutoCloseEnabled = false;
  EXPECT_EQ(AutoCloseByte(s), 0x80);
}

TEST(Settings, TestTextCutAt58Bytes) {
  EXPECT_EQ(CutTestText(std::string(70, 'a')), std::string(58, 'a'));
  std::string chinese;
  for (int i = 0; i < 40; ++i) chinese += "\xA4\xA4";  // 中
  // 40 characters make 80 bytes, and the cut keeps 29 whole ones, exactly 58 bytes.
  EXPECT_EQ(CutTestText(chinese).size(), 58u);
  // 57 single bytes then a double-byte character: the character does not fit.
  EXPECT_EQ(CutTestText(std::string(57, 'a') + "\xA4\xA4"), std::string(57, 'a'));
}

}  // namespace
}  // namespace zqx
