// The option values' rules: ranges, the auto-close byte and the test text.

#include <gtest/gtest.h>

#include "options/Settings.h"

namespace zqx {
namespace {

// Checks how raw option values become usable ones. A number already held is pulled to the nearest
// bound or replaced by a default, while typed text outside the rules gives the caller's fallback.
// The other tests check the values derived from the options: one byte for auto-close and a test
// text of limited length.
TEST(Settings, ValueRules) {
  EXPECT_EQ(ClampAutoCloseSeconds(0), 1);
  EXPECT_EQ(ClampAutoCloseSeconds(-7), 1);
  EXPECT_EQ(ClampAutoCloseSeconds(50), 10);
  EXPECT_EQ(ClampAutoCloseSeconds(7), 7);
  EXPECT_EQ(NormaliseLineSpacing(0), 0);
  EXPECT_EQ(NormaliseLineSpacing(1), 1);
  EXPECT_EQ(NormaliseLineSpacing(5), -1);
  EXPECT_EQ(NormaliseLineSpacing(-1), -1);
  for (int k : {0, 1, 2, 3}) EXPECT_EQ(NormaliseKind(k), k);
  EXPECT_EQ(NormaliseKind(4), 2);
  EXPECT_EQ(NormaliseKind(-1), 2);
  const std::pair<const char*, int> counted[] = {{"7", 7}, {"10", 10}, {"010", 10}, {"+5", 5},
                                                 {"0001", 1}};
  for (const auto& [typed, value] : counted) EXPECT_EQ(ParseAutoCloseSeconds(typed, 3), value) << typed;
  // Typed "50" gives the fallback 3, although ClampAutoCloseSeconds(50) gives 10. The 20-digit
  // number does not fit an int and must fall back too.
  for (const char* bad : {"50", "abc", "", "0", " 5", "5x", "-1", "+", "-", "+-5", "99999999999999999999"}) {
    EXPECT_EQ(ParseAutoCloseSeconds(bad, 3), 3) << bad;
  }
}

TEST(Settings, AutoCloseByte) {
  Settings s;
  s.AutoCloseSeconds = 10;
  EXPECT_EQ(AutoCloseByte(s), 0x0A);
  s.AutoCloseEnabled = false;
  EXPECT_EQ(AutoCloseByte(s), 0x80);
}

TEST(Settings, TestTextCutAt58Bytes) {
  EXPECT_EQ(CutTestText(std::string(70, 'a')), std::string(58, 'a'));
  std::string chinese;
  for (int i = 0; i < 40; ++i) chinese += "\xA4\xA4";  // 中
  // 40 characters are 80 bytes; the cut keeps 29 whole pairs.
  EXPECT_EQ(CutTestText(chinese).size(), 58u);
  // 57 single bytes then a double-byte character: the character does not fit.
  EXPECT_EQ(CutTestText(std::string(57, 'a') + "\xA4\xA4"), std::string(57, 'a'));
}

}  // namespace
}  // namespace zqx
