// The narrow code page: Big5 both ways, what it cannot hold, lead bytes.

#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "platform/CodePage.h"

namespace zqx {
namespace {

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
      EXPECT_EQ(codepage::NarrowToUtf8(*narrow), utf8);
    }
  }
}

TEST(CodePage, LeadBytes) {
  EXPECT_TRUE(codepage::IsDoubleByte());
  EXPECT_FALSE(codepage::IsLeadByte(0x80));
  EXPECT_TRUE(codepage::IsLeadByte(0x81));
  EXPECT_TRUE(codepage::IsLeadByte(0xFE));
  EXPECT_FALSE(codepage::IsLeadByte(0xFF));
  EXPECT_FALSE(codepage::IsLeadByte('~'));
}

TEST(CodePage, Utf16ToUtf8) {
  EXPECT_EQ(codepage::Utf16ToUtf8(u"abc\r錯誤"), "abc\r錯誤");
  EXPECT_EQ(codepage::Utf16ToUtf8(u"\U0001F600"), "\U0001F600");
  EXPECT_EQ(codepage::Utf16ToUtf8(std::u16string{u'a', char16_t(0xD83D), u'b', char16_t(0xDE00)}), "a\uFFFDb\uFFFD");
  EXPECT_EQ(codepage::Utf16ToUtf8(std::u16string(1, u'\0')), std::string(1, '\0'));
}

}  // namespace
}  // namespace zqx
